#pragma once
#include <gio/gio.h>

#include <optional>
#include <string>

namespace shell::linux_backend {

// How a large call's text reaches the shell without passing the message handler: a
// POST to the app's scheme, or a sealed file from the web process.

// A fresh random key (32 hex digits) for the relay's posts; a new one every launch.
std::string random_key();

// Whether `given` is the key: same length and bytes, compared in time that does not
// depend on where they differ.
bool same_key(const char* given, const std::string& key);

// The whole of a request body, or nothing when the stream fails part-way.
std::optional<std::string> read_all(GInputStream* in);

// The whole text of a file handed over from the web process, or nothing unless it is
// sealed against change (so it stays what it was while it is read) and reads whole.
std::optional<std::string> read_sealed_file(int fd);

}  // namespace shell::linux_backend
