#pragma once
#include <filesystem>
#include <string>

#include "core/app.h"
#include "core/result.h"

namespace app {

// The page's JSON caches: whole texts in files under <app data>/cache. The native side
// never looks inside them.

// Path of the cache file `filename`, after making sure the cache folder exists.
shell::Result<std::filesystem::path> cache_file_path(const shell::AppHandle& app, const std::string& filename);

// The file's whole content, exactly as stored.
shell::Result<std::string> read_json(const shell::AppHandle& app, const std::string& filename);

// Replaces the file's content with data. The new content is written beside the file
// and renamed over it, so the file holds either the old or the new text, never a mix.
shell::Result<> write_json(const shell::AppHandle& app, const std::string& filename, const std::string& data);

// The application data directory as text; it is not created.
shell::Result<std::string> get_appdata_dir(const shell::AppHandle& app);

}  // namespace app
