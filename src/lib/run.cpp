#include "run.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "files/file_ops.h"
#include "commands/invoke_handler.h"
#include "core/runtime.h"
#include "context/build_context.h"
#include "core/builder.h"
#include "plugins/plugins.h"
#include "rich_presence/discord_rpc.h"
#include "rich_presence/rich_presence_client.h"
#include "second_instance.h"

namespace app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "gen-app-context";  // at most 15 characters

struct ContextJob {
  std::function<shell::Result<shell::Context>()> build;
  std::optional<shell::Result<shell::Context>> result;
};

void* build_context_on_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  // Named before any of its work runs, so every sample of it carries the name.
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->result = job->build();
  } catch (...) {
    job->result.reset();  // counts as the thread failing
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and joins it at once.
// Fails with 101 as start-up's fatal report when the thread cannot run or the build fails.
std::optional<shell::Context> context_on_thread(std::function<shell::Result<shell::Context>()> build) {
  ContextJob job{std::move(build), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(rc), rc);
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fputs("the generated application context failed during creation\n", stderr);
    return std::nullopt;
  }
  return std::move(**job.result);
}

}  // namespace

int run_with(std::function<shell::Result<shell::Context>()> build) {
  shell::Builder builder;
  builder.plugin(shell::os_plugin())
      .plugin(shell::websocket_plugin())
      .plugin(shell::process_plugin())
      .plugin(shell::updater_plugin())
      .plugin(shell::opener_plugin())
      .plugin(shell::deep_link_plugin())
      .plugin(shell::single_instance_plugin(on_second_instance));

  // Rich presence stays off for this run when Discord is not there now.
  builder.manage(std::make_shared<DiscordRPC>(connect_rich_presence()));
  builder.invoke_handler(invoke_handler);
  builder.setup([](shell::AppHandle&) { return shell::Result<>{}; });

  auto context = context_on_thread(std::move(build));
  if (!context) return 101;

  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "error while running the application: %s\n", app.error().c_str());
    return 101;
  }
  // Temporaries left by a crashed write or download go, off the main thread.
  if (auto dir = (*app)->app_data_dir())
    shell::runtime::spawn_blocking([dir = std::move(*dir)] { sweep_stale_temporaries(dir); });
  return shell::run(**app);
}

int run() { return run_with(build_context); }

}  // namespace app
