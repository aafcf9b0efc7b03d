#include "second_instance.h"

#include <algorithm>

#include "core/console.h"
#include "plugins/deep_link/deep_link.h"
#include "url/whatwg_url.h"

namespace app {
namespace {

// "mrvl://auth?access=…#x" -> "mrvl://auth?…#…". In any URL the first "?" or "#"
// starts the query or the fragment, so the raw text is cut there.
std::string without_secrets(const std::string& arg, const std::vector<std::string>& schemes) {
  const auto url = shell::url::parse_url(arg);
  if (!url || std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) return arg;
  const auto cut = arg.find_first_of("?#");
  if (cut == std::string::npos) return arg;
  std::string out = arg.substr(0, cut);
  if (arg[cut] == '?') out += "?…";
  if (arg.find('#', cut) != std::string::npos) out += "#…";
  return out;
}

}  // namespace

std::string argument_list(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::string list = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) list += ", ";
    list += '"';
    for (char c : without_secrets(args[i], schemes)) {
      if (c == '"' || c == '\\') list += '\\';
      list += c;
    }
    list += '"';
  }
  return list + "]";
}

void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string&) {
  std::vector<std::string> schemes;
  if (auto* deep_link = app.plugin<shell::DeepLinkPlugin>()) {
    deep_link->handle_args(app, args);
    schemes = deep_link->schemes().value_or(std::vector<std::string>{});
  }
  // Nothing else happens here: the window is neither shown nor focused.
  const std::string line = "A new app instance was opened with " + argument_list(args, schemes) +
                           " and the deep link event was already triggered\n";
  shell::write_stdout(line);
}

}  // namespace app
