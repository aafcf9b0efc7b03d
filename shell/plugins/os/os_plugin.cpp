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

namespace {

class OsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "os"; }

  bool handle(AppHandle&, std::string_view c, Invoke& call) override {
    if (c == "arch") return call.resolver.resolve(kArch), true;
    const OsFacts os = os_facts();
    if (c == "exe_extension") return call.resolver.resolve(os.exe_extension), true;
    if (c == "family") return call.resolver.resolve(os.family), true;
    if (c == "os_type" || c == "platform") return call.resolver.resolve(os.type), true;
    if (c == "version") return call.resolver.resolve(os.version), true;
    if (c == "locale") return call.resolver.resolve(os.locale ? json(*os.locale) : json(nullptr)), true;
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
