#pragma once
#include <expected>
#include <string>

namespace shell {
// Errors that cross a boundary are plain texts: they are what the page sees.
template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }
}  // namespace shell
