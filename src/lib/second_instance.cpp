#include "second_instance.h"

#include <algorithm>
#include <cctype>

#include "core/console.h"
#include "plugins/deep_link/deep_link.h"
#include "url/whatwg_url.h"

namespace app {
namespace {

// The argument as a reader would see it once every escape is undone: "%61ccess%3D"
// reads "access=". Escapes of escapes are undone too.
std::string decoded_lower(std::string text) {
  for (int round = 0; round < 4 && text.find('%') != std::string::npos; ++round) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    if (out == text) break;
    text = std::move(out);
  }
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Where a token may begin: the first "access" or "refresh" in the raw text, or, when
// only escapes spell one out, the first escape.
std::size_t secret_start(const std::string& arg) {
  std::string lower = arg;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t raw = std::min(lower.find("access"), lower.find("refresh"));
  if (raw != std::string::npos) return raw;
  const std::string decoded = decoded_lower(arg);
  if (decoded.find("access") != std::string::npos || decoded.find("refresh") != std::string::npos)
    return arg.find('%');
  return std::string::npos;
}

// "mrvl://auth?access=…#x" -> "mrvl://auth?…#…". In any URL the first "?" or "#"
// starts the query or the fragment, so the raw text is cut there. Whatever the
// argument is, a text that names a token is cut before the name, parsed or not.
std::string without_secrets(const std::string& arg, const std::vector<std::string>& schemes) {
  std::string out = arg;
  const auto url = shell::url::parse_url(arg);
  if (url && std::find(schemes.begin(), schemes.end(), url->scheme) != schemes.end()) {
    if (const auto cut = arg.find_first_of("?#"); cut != std::string::npos) {
      out = arg.substr(0, cut);
      if (arg[cut] == '?') out += "?…";
      if (arg.find('#', cut) != std::string::npos) out += "#…";
    }
  }
  if (const auto cut = secret_start(out); cut != std::string::npos) out = out.substr(0, cut) + "…";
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
