#include "context/build_context.h"

#include <cstdint>

#include "assets/embedded.h"
#include "core/json.h"

namespace app {
namespace generated {
extern const char kConfig[];
extern const char kGrants[];
extern const std::uint8_t kIconRgba[4096];
}  // namespace generated

namespace {

using shell::json;

shell::SemVer parse_version(const std::string& text) {
  shell::SemVer v;
  if (std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch) != 3)
    throw std::invalid_argument("bad version " + text);
  return v;
}

shell::WindowConfig window_from(const json& w) {
  shell::WindowConfig c;
  c.label = w.at("label");
  c.url = w.at("url");
  c.title = w.at("title");
  c.width = w.at("width");
  c.height = w.at("height");
  c.min_width = w.value("minWidth", 0);
  c.min_height = w.value("minHeight", 0);
  c.resizable = w.value("resizable", true);
  c.maximizable = w.value("maximizable", true);
  c.minimizable = w.value("minimizable", true);
  c.closable = w.value("closable", true);
  c.decorations = w.value("decorations", true);
  c.shadow = w.value("shadow", true);
  c.fullscreen = w.value("fullscreen", false);
  c.maximized = w.value("maximized", false);
  c.visible = w.value("visible", true);
  c.focus = w.value("focus", true);
  c.center = w.value("center", false);
  c.incognito = w.value("incognito", false);
  c.drag_drop_enabled = w.value("dragDropEnabled", true);
  c.zoom_hotkeys_enabled = w.value("zoomHotkeysEnabled", false);
  c.devtools = w.value("devtools", false);
  return c;
}

shell::Grants grants_from(const json& g) {
  shell::Grants grants;
  const std::string window = g.at("window"), context = g.at("context");
  std::map<std::string, int> scope_of;
  for (auto& [cmd, scope] : g.at("commandScopes").items()) {
    const int id = scope.at("id");
    scope_of[cmd] = id;
    grants.command_scopes[id] = {scope.at("allow").get<std::vector<json>>(), scope.at("deny").get<std::vector<json>>()};
  }
  for (auto& [group, cmds] : g.at("commands").items())
    for (const std::string cmd : cmds) {
      const std::string key = "plugin:" + group + "|" + cmd;
      shell::GrantEntry e{{window}, context, std::nullopt};
      if (auto it = scope_of.find(key); it != scope_of.end()) e.scope_id = it->second;
      grants.commands[key].push_back(e);
    }
  for (auto& [group, scope] : g.at("globalScopes").items())
    grants.global_scopes[group] = {scope.at("allow").get<std::vector<json>>(), scope.at("deny").get<std::vector<json>>()};
  return grants;
}

}  // namespace

shell::Result<shell::Context> context_from(std::string_view config_json, std::string_view grants_json) {
  try {
    const json cfg = json::parse(config_json);
    shell::Context ctx;
    ctx.config.product_name = cfg.at("productName");
    ctx.config.version = cfg.at("version");
    ctx.config.identifier = cfg.at("identifier");
    ctx.config.window = window_from(cfg.at("window"));
    ctx.config.plugins = cfg.at("plugins");
    ctx.package = {cfg.at("productName"), parse_version(cfg.at("version")), cfg.at("package").at("authors"),
                   cfg.at("package").at("description")};
    ctx.default_icon = {32, 32, std::span<const std::uint8_t>(generated::kIconRgba, 4096)};
    ctx.grants = grants_from(json::parse(grants_json));
    return ctx;
  } catch (const std::exception& e) {
    return shell::fail(e.what());
  }
}

shell::Result<shell::Context> build_context() {
  auto ctx = context_from(generated::kConfig, generated::kGrants);
  if (!ctx) return ctx;
  ctx->assets = &embedded_assets();
  ctx->global_script_hash = std::string(embedded_script_hash());
  return ctx;
}

}  // namespace app
