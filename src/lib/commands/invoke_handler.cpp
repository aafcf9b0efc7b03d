#include "invoke_handler.h"

#include <array>
#include <type_traits>

#include "args.h"
#include "cache_files.h"
#include "core/runtime.h"
#include "download.h"
#include "local_files.h"
#include "rich_presence/update_rich_presence.h"

namespace app {
namespace {

template <class T>
void answer(const shell::Resolver& r, const shell::Result<T>& result) {
  if (!result) return r.reject(result.error());
  if constexpr (std::is_void_v<T>) r.resolve(nullptr);
  else r.resolve(*result);
}

// Each body reads its arguments and answers the call, itself or through the work it
// starts; the first argument that fails answers the call with its text.
void read_json_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  auto filename = args.text("filename");
  if (!filename) return call.resolver.reject(filename.error());
  answer(call.resolver, read_json(app, *filename));
}

void write_json_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  auto filename = args.text("filename");
  if (!filename) return call.resolver.reject(filename.error());
  auto data = args.take_text(call, "data");
  if (!data) return call.resolver.reject(data.error());
  start_write_json(app, std::move(*filename), std::move(*data), call.resolver);
}

void set_aside_json_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  auto filename = args.text("filename");
  if (!filename) return call.resolver.reject(filename.error());
  start_set_aside_json(app, std::move(*filename), call.resolver);
}

void get_appdata_dir_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs&) {
  answer(call.resolver, get_appdata_dir(app));
}

void update_rich_presence_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  const auto& r = call.resolver;
  auto details = args.text("details");
  if (!details) return r.reject(details.error());
  auto state_text = args.text("stateText");
  if (!state_text) return r.reject(state_text.error());
  auto large_image = args.text("largeImage");
  if (!large_image) return r.reject(large_image.error());
  auto* state = app.state<DiscordRPC>();
  if (!state) return r.reject("Discord RPC client is not initialized");
  // The write waits on Discord, so it leaves the main loop; one queue keeps the
  // updates in the page's order, so the activity shown is the one sent last.
  shell::runtime::spawn_ordered("rich presence", [state, r, details = std::move(*details),
                                                  state_text = std::move(*state_text),
                                                  large_image = std::move(*large_image)] {
    answer(r, update_rich_presence(*state, details, state_text, large_image));
  });
}

void read_local_file_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return call.resolver.reject(path.error());
  read_local_file(app.app_data_dir(), std::move(*path), call.resolver);
}

void delete_files_async_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  auto paths = args.text_list("paths");
  if (!paths) return call.resolver.reject(paths.error());
  delete_files_async(app.app_data_dir(), std::move(*paths), call.resolver);
}

void download_file_from_url_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  const auto& r = call.resolver;
  auto relative_path = args.text("relativePath");
  if (!relative_path) return r.reject(relative_path.error());
  auto filename = args.text("filename");
  if (!filename) return r.reject(filename.error());
  auto url = args.text("url");
  if (!url) return r.reject(url.error());
  start_download(app.app_data_dir(), std::move(*relative_path), std::move(*filename), std::move(*url), r);
}

void list_download_files_body(shell::AppHandle& app, shell::Invoke& call, const CommandArgs& args) {
  auto relative_path = args.text("relativePath");
  if (!relative_path) return call.resolver.reject(relative_path.error());
  list_download_files(app.app_data_dir(), std::move(*relative_path), call.resolver);
}

enum class Runs { inline_, in_task };

// The page's commands: name, where the body runs, the body. One row per command, so a
// name cannot reach another command's body or none at all.
struct Command {
  std::string_view name;
  Runs runs;
  void (*body)(shell::AppHandle&, shell::Invoke&, const CommandArgs&);
};

constexpr std::array kCommands{
    Command{"read_json", Runs::inline_, read_json_body},
    Command{"write_json", Runs::inline_, write_json_body},
    Command{"set_aside_json", Runs::inline_, set_aside_json_body},
    Command{"get_appdata_dir", Runs::inline_, get_appdata_dir_body},
    Command{"update_rich_presence", Runs::inline_, update_rich_presence_body},
    Command{"read_local_file", Runs::in_task, read_local_file_body},
    Command{"delete_files_async", Runs::in_task, delete_files_async_body},
    Command{"download_file_from_url", Runs::in_task, download_file_from_url_body},
    Command{"list_download_files", Runs::in_task, list_download_files_body},
};

// Exact, case-sensitive match.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

void run(shell::AppHandle& app, shell::Invoke& call, const Command& command) {
  const CommandArgs args(call);
  command.body(app, call, args);
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  return names;
}

bool invoke_handler(shell::AppHandle& app, shell::Invoke& call) {
  const Command* command = find_command(call.cmd);
  if (!command) return false;
  if (command->runs == Runs::inline_) {
    run(app, call, *command);
    return true;
  }
  // A task of its own reads the arguments and hands the work on. The app handle lives
  // as long as the process; the call moves into the task.
  shell::runtime::spawn([&app, call = std::move(call), command]() mutable { run(app, call, *command); });
  return true;
}

}  // namespace app
