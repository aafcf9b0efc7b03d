// The grant table resolved into the context, and the order in which a call is decided.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "context/build_context.h"
#include "core/dispatch.h"
#include "plugins/plugins.h"
#include "test_shell.h"

namespace shell::test {
namespace {

// Every command granted to window main, written out by hand: the table must be exactly this.
const std::set<std::string> kGranted = {
    "plugin:app|name", "plugin:app|version", "plugin:app|shell_version",
    "plugin:deep-link|get_current",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:opener|open_path", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    "plugin:os|arch", "plugin:os|exe_extension", "plugin:os|family", "plugin:os|locale", "plugin:os|os_type",
    "plugin:os|platform", "plugin:os|version",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:websocket|connect", "plugin:websocket|send",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors", "plugin:window|close", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_closable",
    "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|minimize", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|set_fullscreen", "plugin:window|start_dragging",
    "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize", "plugin:window|unmaximize",
};

// The profile this build resolved its sites from.
json site_settings() {
  // Parses the settings file and takes the profile's object; at() throws if that profile is
  // absent.
  std::ifstream in(SETTINGS_JSON);
  return json::parse(in).at(SETTINGS_PROFILE);
}

const Grants& grants() {
  // The context is built once and shared by every test here; the dereference assumes build_context
  // succeeded.
  static const Context ctx = *app::build_context();
  return ctx.grants;
}

TEST(Grants, TableIsExactlyTheGrantedCommands) {
  // Pins the hand-written list itself, so a line dropped from kGranted, or merged because it was
  // duplicated in the set, shows up as a count mismatch.
  ASSERT_EQ(kGranted.size(), 106u);
  std::set<std::string> keys;
  for (const auto& [key, entries] : grants().commands) {
    keys.insert(key);
    // Every table entry must be a single grant for window main from local pages, and only
    // open_path carries a command scope, with id 1.
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_EQ(entries[0].context, "local") << key;
    if (key == "plugin:opener|open_path")
      EXPECT_EQ(entries[0].scope_id, 1) << key;
    else
      EXPECT_FALSE(entries[0].scope_id) << key;
  }
  // Comparing the sets catches both extra and missing commands, beyond the per-entry checks above.
  EXPECT_EQ(keys, kGranted);
}

TEST(Grants, OpenerScopesFollowTheSiteSettings) {
  const json sites = site_settings();
  // The allowed paths are built from the same settings the context was built from, so a change of
  // site needs no edit here.
  const std::vector<json> paths = {{{"path", "https://" + sites["shortLinkSite"].get<std::string>() + "/**"}},
                                   {{"path", "https://" + sites["productSite"].get<std::string>() + "/**"}}};
  const std::vector<json> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // There is exactly one command scope and one group scope, and each has allow entries only.
  ASSERT_EQ(grants().command_scopes.size(), 1u);
  EXPECT_EQ(grants().command_scopes.at(1).allow, paths);
  EXPECT_TRUE(grants().command_scopes.at(1).deny.empty());
  ASSERT_EQ(grants().global_scopes.size(), 1u);
  EXPECT_EQ(grants().global_scopes.at("opener").allow, urls);
  EXPECT_TRUE(grants().global_scopes.at("opener").deny.empty());

  // A call carries its command scope followed by the group's.
  auto scope = check_grant(grants(), "plugin:opener|open_path", "main", true);
  ASSERT_TRUE(scope);
  std::vector<json> both = paths;
  both.insert(both.end(), urls.begin(), urls.end());
  // The order matters: the command scope's paths come first, then the opener group's URLs.
  EXPECT_EQ(scope->allow, both);
  scope = check_grant(grants(), "plugin:window|minimize", "main", true);
  ASSERT_TRUE(scope);
  // A granted command with no scope still passes, with an empty allow list.
  EXPECT_TRUE(scope->allow.empty());
}

TEST(Grants, OnlyWindowMainOfTheLocalPages) {
  EXPECT_TRUE(check_grant(grants(), "plugin:app|version", "main", true));
  // Another window, or window main outside the local pages, gets the same refusal text.
  EXPECT_EQ(check_grant(grants(), "plugin:app|version", "other", true).error(),
            "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(check_grant(grants(), "plugin:app|version", "main", false).error(),
            "Command plugin:app|version not allowed by ACL");
}

// A plugin that would take any command: reaching it means the grant check let the call through.
class Recorder final : public Plugin {
 public:
  // Keeps a reference to the caller's vector, which must outlive the plugin.
  Recorder(std::string name, std::vector<std::string>& seen) : name_(std::move(name)), seen_(seen) {}
  std::string_view name() const override { return name_; }
  bool handle(AppHandle&, std::string_view c, Invoke& call) override {
    seen_.push_back(name_ + "|" + std::string(c));
    call.resolver.resolve("ran");
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string>& seen_;
};

TEST(Grants, RefusalComesBeforeAnyHandler) {
  std::vector<std::string> seen;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Recorders stand in for process, nothing and window, so any refused call that got past the
  // check would leave a trace in seen.
  for (const char* n : {"process", "nothing", "window"}) plugins.push_back(std::make_unique<Recorder>(n, seen));
  auto app = make_app(std::move(plugins), false);
  // The app's own handler records too, so a plugin call that fell through to it would show as
  // well.
  app->invoke_handler() = [&](AppHandle&, Invoke& c) {
    seen.push_back("own " + c.cmd);
    c.resolver.resolve("own");
    return true;
  };
  // Covers an ungranted command of a granted group, groups with no grants, a group with no plugin,
  // and malformed names such as "plugin:" and "plugin:window".
  for (const char* cmd : {"plugin:window|set_title", "plugin:process|restart", "plugin:process|exit",
                          "plugin:nothing|x", "plugin:window|maximize", "plugin:window|set_size",
                          "plugin:webview|set_webview_size", "plugin:log|log", "plugin:", "plugin:window"})
    EXPECT_EQ(call(*app, cmd), err("Command " + std::string(cmd) + " not allowed by ACL"));
  // Nothing ran at all: refusal is decided before any plugin or the app's own handler is reached.
  EXPECT_TRUE(seen.empty());
}

TEST(Grants, OwnCommandsNeedNoGrant) {
  std::vector<std::string> seen;
  auto app = make_app({}, false);
  app->invoke_handler() = [&](AppHandle&, Invoke& c) {
    seen.push_back(c.cmd);
    c.resolver.resolve(nullptr);
    return true;
  };
  const std::vector<std::string> own = {"read_json",          "write_json",          "get_appdata_dir",
                                        "read_local_file",    "delete_files_async", "update_rich_presence",
                                        "download_file_from_url"};
  // Names without the plugin: prefix skip the grant table and go straight to the app's own
  // handler.
  for (const auto& cmd : own) EXPECT_EQ(call(*app, cmd), ok(nullptr)) << cmd;
  // Each own command reached the handler once, in the order it was called.
  EXPECT_EQ(seen, own);

  // With the real handler: an own command runs, an unknown name is not found.
  auto real = make_app();
  EXPECT_TRUE(call(*real, "get_appdata_dir").ok);
  // Without the prefix, set_title is not a plugin command, and the real handler does not know it,
  // so it is not found rather than refused by ACL.
  EXPECT_EQ(call(*real, "set_title"), err("Command set_title not found"));
}

TEST(Grants, ProcessPluginIsRegisteredButNothingOfItRuns) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(process_plugin());
  auto app = make_app(std::move(plugins));
  ASSERT_NE(app->plugin<Plugin>(), nullptr);
  bool registered = false;
  // Registration is checked by the plugin's name.
  for (auto& p : app->plugins()) registered = registered || p->name() == "process";
  EXPECT_TRUE(registered);
  // Although the plugin is registered, its command is refused, because no process command is in
  // the grant table.
  EXPECT_EQ(call(*app, "plugin:process|restart"), err("Command plugin:process|restart not allowed by ACL"));
}

}  // namespace
}  // namespace shell::test
