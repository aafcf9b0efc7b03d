#pragma once
#include <cstddef>
#include <cstdint>

namespace shell::linux_backend {

// Byte answers reach the page as a file descriptor (the file itself, or a sealed memfd)
// that the web process reads into an ArrayBuffer, so nothing goes through text.
// The names carry the hand-over's version: an executable updated without its module
// then finds no match and keeps to the text route.
inline constexpr const char* kBytesMessage = "morvale:bytes/1";
// Sent by the web process once its page can take such hand-overs.
inline constexpr const char* kBytesReadyMessage = "morvale:bytes-ready/1";

// Large page calls go the other way: the relay in the bridge's script world gives their
// text, as UTF-8 bytes, to kHandOverFunction, which the module defines in that world of
// the app's top frame alone. The text reaches the shell as a sealed memfd in a
// kCallMessage (its size as the parameter); the reply (a boolean) says whether the
// shell took it.
inline constexpr const char* kCallMessage = "morvale:call/1";
inline constexpr const char* kHandOverFunction = "__morvaleHandOver";

// A sealed (no grow, shrink or write) memfd holding a copy of data; -1 on failure.
int make_sealed_memfd(const std::uint8_t* data, std::size_t size);

}  // namespace shell::linux_backend
