#include <sys/utsname.h>

#include <cstdlib>

#include "os_info.h"
#include "plugins/plugins.h"

namespace shell {

std::optional<std::string> bcp47_locale(std::string_view posix) {
  // "ru_RU.UTF-8@latin" -> "ru-RU"; "C" and "POSIX" name no language.
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return std::nullopt;
  std::string out(posix);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

std::optional<std::string> system_locale() {
  // The same precedence as the C library: LC_ALL, then LC_MESSAGES, then LANG.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return bcp47_locale(v);
  return std::nullopt;
}

namespace {

std::string kernel_release() {
  utsname u{};
  return uname(&u) == 0 ? u.release : "";
}

class OsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "os"; }

  bool handle(AppHandle&, std::string_view c, Invoke& call) override {
    if (c == "arch") return call.resolver.resolve(kArch), true;
    if (c == "exe_extension") return call.resolver.resolve(""), true;
    if (c == "family") return call.resolver.resolve("unix"), true;
    if (c == "os_type" || c == "platform") return call.resolver.resolve("linux"), true;
    if (c == "version") return call.resolver.resolve(kernel_release()), true;
    if (c == "locale") {
      auto l = system_locale();
      return call.resolver.resolve(l ? json(*l) : json(nullptr)), true;
    }
    return false;
  }

 private:
#if defined(__x86_64__)
  static constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
  static constexpr const char* kArch = "aarch64";
#else
  static constexpr const char* kArch = "unknown";
#endif
};

}  // namespace

std::unique_ptr<Plugin> os_plugin() { return std::make_unique<OsPlugin>(); }

}  // namespace shell
