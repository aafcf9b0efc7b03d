#pragma once
#include <gio/gio.h>

#include <optional>
#include <string>

namespace shell::linux_backend {

// A fresh random key (32 hex digits) for the relay's posts; a new one every launch.
std::string random_key();

// Whether `given` is the key: same length and bytes, compared in time that does not
// depend on where they differ.
bool same_key(const char* given, const std::string& key);

// The whole of a request body, or nothing when the stream fails part-way.
std::optional<std::string> read_all(GInputStream* in);

}  // namespace shell::linux_backend
