#pragma once
#include <filesystem>
#include <string>

#include "files/confine.h"
#include "core/app.h"
#include "core/invoke.h"
#include "core/result.h"

namespace app {

// The page's JSON caches: whole texts in files under <app data>/cache. The native side
// never looks inside them.

// The cache file `filename`: the data folder held open and the file's place below it,
// after making sure the cache folder exists.
struct CacheFile {
  UniqueFd base;
  std::filesystem::path rel;  // "cache/<filename>"
};
shell::Result<CacheFile> cache_file(const shell::AppHandle& app, const std::string& filename);

// The file's whole content, exactly as stored.
shell::Result<std::string> read_json(const shell::AppHandle& app, const std::string& filename);

// Replaces the file's content with data. The new content is written beside the file
// and renamed over it, so the file holds either the old or the new text, never a mix.
shell::Result<> write_json(const shell::AppHandle& app, const std::string& filename, const std::string& data);

// The write_json command: the write, flush and rename run off the main thread, one
// at a time per file in the order the page asked for them; resolver is answered once
// the new text is in place.
void start_write_json(const shell::AppHandle& app, std::string filename, std::string data,
                      shell::Resolver resolver);

// What a cache file that cannot be read or used becomes, beside it: "<name>.damaged".
inline constexpr const char* kDamagedSuffix = ".damaged";

// The n-th copy's name beside `name`: "<name>.damaged" for the first, then
// "<name>.damaged.2" and so on.
std::string damaged_name(const std::string& name, int n);
inline constexpr int kMaxDamagedCopies = 1000;

// Moves the cache file `filename` (whatever it holds, a folder too) to the first free
// copy name, keeping every older copy, so that the page can start the file afresh
// without losing what was there. Fails with "Файл не найден" when nothing is there, and
// with the text of an existing file when all kMaxDamagedCopies names are taken.
shell::Result<> set_aside_json(const shell::AppHandle& app, const std::string& filename);

// The set_aside_json command: runs in the same per-file order as write_json.
void start_set_aside_json(const shell::AppHandle& app, std::string filename, shell::Resolver resolver);

// The application data directory as text; it is not created.
shell::Result<std::string> get_appdata_dir(const shell::AppHandle& app);

}  // namespace app
