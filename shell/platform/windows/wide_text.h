#pragma once
#include <string>
#include <string_view>

// The system speaks UTF-16; everything above it speaks UTF-8.
namespace shell::windows {

std::wstring widen(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// False when the text holds an unpaired surrogate, which has no UTF-8 form.
bool is_valid_utf16(std::wstring_view utf16);

}  // namespace shell::windows
