#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace shell {

class AssetTable;

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, fullscreen = false, maximized = false;
  bool visible = true, focus = true, center = false, incognito = false;
  bool drag_drop_enabled = true, zoom_hotkeys_enabled = false;
  bool devtools = false;  // the web inspector; off unless the profile asks for it
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  json plugins = json::object();  // plugin name -> its settings
};

struct SemVer {
  int major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
};

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // straight alpha, top row first
};

// One grant: which windows may call a command key, and the optional command scope.
struct GrantEntry {
  std::vector<std::string> windows;  // glob patterns over window labels
  std::string context = "local";
  std::optional<int> scope_id;
};

struct Scope {
  std::vector<json> allow, deny;
};

struct Grants {
  std::map<std::string, std::vector<GrantEntry>> commands;  // full command name (context local)
  std::map<int, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // group name -> scope
};

// Everything the shell is built from; fixed at build time.
struct Context {
  Config config;
  PackageInfo package;
  Icon default_icon;
  const AssetTable* assets = nullptr;
  std::string global_script_hash;
  Grants grants;
};

}  // namespace shell
