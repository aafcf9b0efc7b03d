// Start-up failures end the process with 101 and a fixed line, before any window exists.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/build_context.h"
#include "core/builder.h"
#include "run.h"

namespace {

struct Outcome {
  int exit_code = -1;
  std::string err;
};

// Runs start-up in a child so its exit is observable; stderr goes to a file.
Outcome run_child(std::function<shell::Result<shell::Context>()> build) {
  const auto dir = std::filesystem::temp_directory_path() / ("startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto err_path = dir / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(err_path.c_str(), "w", stderr);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // no Discord socket there
    unsetenv("DISPLAY");                          // a window would fail loudly instead
    const int rc = app::run_with(std::move(build));
    std::fflush(stderr);
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(err_path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove_all(dir);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
}

TEST(startup, failing_context_builder_exits_101_with_the_fixed_line) {
  struct Case {
    const char* name;
    std::function<shell::Result<shell::Context>()> build;
  };
  const Case cases[] = {
      {"reports an error", [] { return shell::Result<shell::Context>(shell::fail("boom")); }},
      {"throws", []() -> shell::Result<shell::Context> { throw std::runtime_error("boom"); }},
      {"malformed built-in value", [] { return app::context_from("{\"productName\": 5}", "{}"); }},
  };
  for (const auto& c : cases) {
    const Outcome o = run_child(c.build);
    EXPECT_EQ(o.exit_code, 101) << c.name;
    EXPECT_EQ(o.err, "the generated application context failed during creation\n") << c.name;
  }
}

TEST(startup, context_thread_carries_its_name_from_its_first_step) {
  const Outcome o = run_child([]() -> shell::Result<shell::Context> {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(stderr, "[%s]", name);
    return shell::fail("stop here");
  });
  EXPECT_EQ(o.exit_code, 101);
  EXPECT_TRUE(o.err.starts_with("[gen-app-context]")) << o.err;
}

TEST(startup, failing_plugin_setup_fails_the_build_with_its_description) {
  struct Failing final : shell::Plugin {
    std::string_view name() const override { return "broken"; }
    shell::Result<> setup(shell::AppHandle&, const shell::json&) override { return shell::fail("no socket"); }
  };
  shell::Builder builder;
  builder.plugin(std::make_unique<Failing>());
  auto ctx = app::build_context();
  ASSERT_TRUE(ctx) << ctx.error();
  auto app = builder.build(std::move(*ctx));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "failed to setup plugin `broken`: no socket");
}

TEST(startup, built_in_context_matches_the_configuration) {
  auto ctx = app::build_context();
  ASSERT_TRUE(ctx) << ctx.error();
  const auto& w = ctx->config.window;
  EXPECT_EQ(ctx->config.identifier, "net.morvale.papp");
  EXPECT_EQ(ctx->config.version, "1.0.0");
  EXPECT_EQ(ctx->package.name, "morvale");
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1024, 650, 1024, 650));
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.title.ends_with(" - аниме платформа"));
  EXPECT_EQ(ctx->default_icon.rgba.size(), 4096u);
  EXPECT_EQ(ctx->default_icon.rgba[3], 0) << "corners are transparent";
  EXPECT_EQ(ctx->config.plugins["deep-link"]["desktop"]["schemes"], shell::json::array({"mrvl"}));
  EXPECT_TRUE(ctx->config.plugins["updater"]["endpoints"][0].get<std::string>().ends_with(
      "/rozav/{{target}}/{{arch}}/manifest.json"));
  EXPECT_EQ(ctx->global_script_hash.size(), 53u);
}

}  // namespace
