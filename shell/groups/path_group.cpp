/*
 * Answers the page's path commands, converting native filesystem paths to and from UTF-8 text.
 * Numeric directory ids become base folders through base_directory. join and resolve fold a list
 * of parts. Every other command shares one required path argument, which is read after the list
 * and directory commands have been checked. An unknown command without a path argument is
 * therefore refused rather than returned as unhandled.
 */
#include <filesystem>

#include "args.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/path_text.h"
#include "groups.h"

namespace shell::groups {
namespace fs = std::filesystem;
namespace {

// Base folders by the numbers the page's path module uses.
Result<fs::path> base_directory(AppHandle& app, int id) {
  // Any id not listed, such as 999, fails with "unknown path".
  switch (id) {
    case 1: return user_folder(UserFolder::cache);       // Cache
    case 2: return user_folder(UserFolder::config);      // Config
    case 3: return user_folder(UserFolder::data);        // Data
    case 4: return user_folder(UserFolder::local_data);  // LocalData
    case 11: return user_folder(UserFolder::home);       // Home
    case 12: return fs::temp_directory_path();           // Temp
    // AppConfig, AppData and AppLocalData all answer the same app data folder.
    case 14: return app.app_data_dir();                  // AppConfig
    case 15: return app.app_data_dir();                  // AppData
    case 16: return app.app_data_dir();                  // AppLocalData
    case 17: {                                           // AppCache
      auto cache = user_folder(UserFolder::cache);
      // A failed cache lookup passes its error on unchanged.
      if (!cache) return cache;
      // AppCache is the user cache folder joined with the app identifier.
      return *cache / path_from_utf8(app.config().identifier);
    }
    default: return fail("unknown path");
  }
}

class PathGroup final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }

  bool handle(AppHandle& app, std::string_view c, Invoke& call) override {
    if (c == "join" || c == "resolve") {
      auto parts = arg<std::vector<std::string>>(call, "paths", "a sequence");
      if (!parts) return call.resolver.reject(parts.error()), true;
      // operator/= replaces the path built so far when a part is absolute, so resolve of
      // ["/x","y","..","z"] builds /x/y/../z, and normalizing gives /x/z.
      fs::path out = c == "resolve" ? fs::current_path() : fs::path();
      for (auto& p : *parts) out /= path_from_utf8(p);
      if (c == "resolve") out = out.lexically_normal();
      return call.resolver.resolve(path_to_utf8(out)), true;
    }
    if (c == "resolve_directory") {
      // The id is read as an int, although the refusal text names a u16; a fraction such as 1.5
      // fails the integer check.
      auto dir = arg<int>(call, "directory", "a u16");
      if (!dir) return call.resolver.reject(dir.error()), true;
      auto base = base_directory(app, *dir);
      if (!base) return call.resolver.reject(base.error()), true;
      auto rel = opt_arg_checked<std::string>(call, "path", "a string");
      if (!rel) return call.resolver.reject(rel.error()), true;
      fs::path out = *base;
      // An absent or null path leaves the base folder as it is.
      if (*rel) out /= path_from_utf8(**rel);
      return call.resolver.resolve(path_to_utf8(out)), true;
    }
    auto path = arg<std::string>(call, "path", "a string");
    if (!path) return call.resolver.reject(path.error()), true;
    const fs::path p = path_from_utf8(*path);
    if (c == "normalize") return call.resolver.resolve(path_to_utf8(p.lexically_normal())), true;
    if (c == "is_absolute") return call.resolver.resolve(p.is_absolute()), true;
    if (c == "basename") {
      // A path with neither a filename nor a parent, such as an empty one, is refused before ext
      // is read.
      if (!p.has_filename() && !p.has_parent_path()) return call.resolver.reject("Could not get file name"), true;
      auto ext = opt_arg_checked<std::string>(call, "ext", "a string");
      if (!ext) return call.resolver.reject(ext.error()), true;
      std::string base = path_to_utf8(p.filename());
      // For a path ending in a separator, such as /a/b/, the filename is empty, so the last
      // directory name b is used instead.
      if (base.empty()) base = path_to_utf8(p.parent_path().filename());
      // The suffix is cut only on an exact match at the end: b.txt with .txt gives b, and with .md
      // it stays b.txt.
      if (*ext && base.ends_with(**ext)) base.resize(base.size() - (*ext)->size());
      return call.resolver.resolve(base), true;
    }
    if (c == "dirname") {
      if (!p.has_parent_path()) return call.resolver.reject("Could not get parent"), true;
      return call.resolver.resolve(path_to_utf8(p.parent_path())), true;
    }
    if (c == "extname") {
      const std::string ext = path_to_utf8(p.extension());
      // The extension of /a/b is empty, and that of a name ending in a dot is just ".", so both
      // are refused. Otherwise the leading dot is dropped, so b.tar.gz gives gz.
      if (ext.size() <= 1) return call.resolver.reject("Could not get extension"), true;
      return call.resolver.resolve(ext.substr(1)), true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> path_group() { return std::make_unique<PathGroup>(); }

}  // namespace shell::groups
