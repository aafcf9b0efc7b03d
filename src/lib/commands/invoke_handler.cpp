#include "invoke_handler.h"

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

#include "args.h"
#include "cache_files.h"
#include "core/runtime.h"
#include "download.h"
#include "local_files.h"
#include "rich_presence/update_rich_presence.h"

namespace app {
namespace {

enum class Command {
  read_json,
  write_json,
  get_appdata_dir,
  read_local_file,
  delete_files_async,
  update_rich_presence,
  download_file_from_url,
  list_download_files,
};

struct Name {
  std::string_view text;
  Command command;
};

constexpr std::array kNames{
    Name{"read_json", Command::read_json},
    Name{"write_json", Command::write_json},
    Name{"get_appdata_dir", Command::get_appdata_dir},
    Name{"read_local_file", Command::read_local_file},
    Name{"delete_files_async", Command::delete_files_async},
    Name{"update_rich_presence", Command::update_rich_presence},
    Name{"download_file_from_url", Command::download_file_from_url},
    Name{"list_download_files", Command::list_download_files},
};

// Exact, case-sensitive match; names outside 9..22 bytes cannot be ours.
std::optional<Command> match(std::string_view name) {
  if (name.size() < 9 || name.size() > 22) return std::nullopt;
  for (const auto& n : kNames)
    if (n.text.size() == name.size() && n.text == name) return n.command;
  return std::nullopt;
}

template <class T>
void answer(const shell::Resolver& r, const shell::Result<T>& result) {
  if (!result) return r.reject(result.error());
  if constexpr (std::is_void_v<T>) r.resolve(nullptr);
  else r.resolve(*result);
}

void run_inline(shell::AppHandle& app, shell::Invoke& call, Command command, std::string_view name) {
  const CommandArgs args(call, name);
  const auto& r = call.resolver;
  switch (command) {
    case Command::read_json: {
      auto filename = args.text("filename");
      if (!filename) return r.reject(filename.error());
      return answer(r, read_json(app, *filename));
    }
    case Command::write_json: {
      auto filename = args.text("filename");
      if (!filename) return r.reject(filename.error());
      auto data = args.take_text(call, "data");
      if (!data) return r.reject(data.error());
      return start_write_json(app, std::move(*filename), std::move(*data), r);
    }
    case Command::get_appdata_dir:
      return answer(r, get_appdata_dir(app));
    case Command::update_rich_presence: {
      auto details = args.text("details");
      if (!details) return r.reject(details.error());
      auto state_text = args.text("stateText");
      if (!state_text) return r.reject(state_text.error());
      auto large_image = args.text("largeImage");
      if (!large_image) return r.reject(large_image.error());
      auto* state = app.state<DiscordRPC>();
      if (!state) return r.reject("Discord RPC client is not initialized");
      return answer(r, update_rich_presence(*state, *details, *state_text, *large_image));
    }
    default:
      return;
  }
}

// Runs in a task of its own: reads the arguments there and hands the work on.
void run_async(shell::AppHandle& app, const shell::Invoke& call, Command command, std::string_view name) {
  const CommandArgs args(call, name);
  const auto& r = call.resolver;
  switch (command) {
    case Command::read_local_file: {
      auto path = args.text("path");
      if (!path) return r.reject(path.error());
      return read_local_file(app.app_data_dir(), std::move(*path), r);
    }
    case Command::delete_files_async: {
      auto paths = args.text_list("paths");
      if (!paths) return r.reject(paths.error());
      return delete_files_async(app.app_data_dir(), std::move(*paths), r);
    }
    case Command::download_file_from_url: {
      auto relative_path = args.text("relativePath");
      if (!relative_path) return r.reject(relative_path.error());
      auto filename = args.text("filename");
      if (!filename) return r.reject(filename.error());
      auto url = args.text("url");
      if (!url) return r.reject(url.error());
      return start_download(app.app_data_dir(), std::move(*relative_path), std::move(*filename),
                            std::move(*url), r);
    }
    case Command::list_download_files: {
      auto relative_path = args.text("relativePath");
      if (!relative_path) return r.reject(relative_path.error());
      return list_download_files(app.app_data_dir(), std::move(*relative_path), r);
    }
    default:
      return;
  }
}

}  // namespace

bool invoke_handler(shell::AppHandle& app, shell::Invoke& call) {
  const auto command = match(call.cmd);
  if (!command) return false;
  const auto name = kNames[static_cast<std::size_t>(*command)].text;
  switch (*command) {
    case Command::read_local_file:
    case Command::delete_files_async:
    case Command::download_file_from_url:
    case Command::list_download_files:
      // The app handle lives as long as the process; the call moves into the task.
      shell::runtime::spawn([&app, call = std::move(call), command = *command, name] {
        run_async(app, call, command, name);
      });
      return true;
    default:
      run_inline(app, call, *command, name);
      return true;
  }
}

}  // namespace app
