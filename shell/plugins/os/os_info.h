#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace shell {
// A POSIX locale name ("ru_RU.UTF-8") as a BCP-47 tag ("ru-RU"); none for C/POSIX.
std::optional<std::string> bcp47_locale(std::string_view posix);
// The user's locale from the environment, as a BCP-47 tag.
std::optional<std::string> system_locale();
}  // namespace shell
