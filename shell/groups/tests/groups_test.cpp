// The shell's command groups and the os plugin as the page calls them.
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/utsname.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>

#include "core/path_text.h"
#include "plugins/os/os_info.h"
#include "plugins/plugins.h"
#include "test_shell.h"

namespace shell::test {
namespace {

namespace fs = std::filesystem;

// Holds an app together with a raw pointer to its fake window, so a test can inspect what the
// window recorded after the app owns it.
struct WithWindow {
  std::unique_ptr<AppHandle> app;
  FakeWindow* window;
};

// Adds the os and opener plugins and installs one fake window.
WithWindow app_with_window() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(os_plugin());
  plugins.push_back(opener_plugin());
  auto app = make_app(std::move(plugins));
  auto w = std::make_unique<FakeWindow>();
  // The pointer is taken before the move and stays valid as long as the app holds the window.
  FakeWindow* raw = w.get();
  app->set_window(std::move(w));
  return {std::move(app), raw};
}

TEST(AppGroup, NamesAndVersions) {
  auto app = make_app();
  // name and version come from the app's context and config; shell_version is the app group's
  // fixed value.
  EXPECT_EQ(call(*app, "plugin:app|name"), ok("morvale"));
  EXPECT_EQ(call(*app, "plugin:app|version"), ok("1.0.0"));
  EXPECT_EQ(call(*app, "plugin:app|shell_version"), ok("1.0.0"));
}

TEST(ArgumentTexts, MissingOrMistypedKeysAreNamed) {
  auto [app, window] = app_with_window();
  struct Case {
    std::string cmd;
    json args;
    bool bytes;
    std::string text;
  };
  // Each case pins the whole refusal text: a prefix naming the key and command, then either the
  // missing key or the found and expected kinds. Args given as an array count as missing the key.
  // A bytes payload gets its own text. A 2 inside paths names the item's kind, not the list's. A
  // 1.5 fails the integer check, a -1 is below u32's range, and a null event is refused as a kind
  // instead of as missing.
  const std::vector<Case> cases = {
      {"plugin:window|set_fullscreen", json::object(), false,
       "invalid args `value` for command `plugin:window|set_fullscreen`: command plugin:window|set_fullscreen missing required key value"},
      {"plugin:window|set_fullscreen", {{"value", 1}}, false,
       "invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: number, expected a boolean"},
      {"plugin:window|set_fullscreen", json::array(), false,
       "invalid args `value` for command `plugin:window|set_fullscreen`: command plugin:window|set_fullscreen missing required key value"},
      {"plugin:window|set_fullscreen", json(), true,
       "invalid args `value` for command `plugin:window|set_fullscreen`: command plugin:window|set_fullscreen expected a value for key value but "
       "the IPC call used a bytes payload"},
      {"plugin:path|join", {{"paths", {"a", 2}}}, false,
       "invalid args `paths` for command `plugin:path|join`: invalid type: number, expected a string"},
      {"plugin:path|join", {{"paths", "a/b"}}, false,
       "invalid args `paths` for command `plugin:path|join`: invalid type: string, expected a sequence"},
      {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", 3}}, false,
       "invalid args `ext` for command `plugin:path|basename`: invalid type: number, expected a string"},
      {"plugin:path|resolve_directory", {{"directory", 1.5}}, false,
       "invalid args `directory` for command `plugin:path|resolve_directory`: invalid type: number, expected a u16"},
      {"plugin:event|listen", {{"event", "x"}}, false,
       "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing required key handler"},
      {"plugin:event|listen", {{"event", nullptr}, {"handler", 1}}, false,
       "invalid args `event` for command `plugin:event|listen`: invalid type: null, expected a string"},
      {"plugin:event|unlisten", {{"eventId", -1}}, false,
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: number, expected a u32"},
      {"plugin:event|emit", {{"payload", 1}}, false,
       "invalid args `event` for command `plugin:event|emit`: command plugin:event|emit missing required key event"},
      {"plugin:opener|open_url", {{"url", true}}, false,
       "invalid args `url` for command `plugin:opener|open_url`: invalid type: boolean, expected a string"},
  };
  // The fourth argument sends the call as a bytes payload instead of JSON args.
  for (const auto& c : cases) EXPECT_EQ(call(*app, c.cmd, c.args, c.bytes), err(c.text)) << c.cmd << c.args;
  // No refused call reached the window.
  EXPECT_TRUE(window->actions.empty());
}

TEST(PathGroup, JoinIsTheNativeJoinOfDownloads) {
  auto app = make_app();
  auto dir = app->app_data_dir();
  ASSERT_TRUE(dir);
  // download_file_from_url writes to <appdata> / <relative path> / <file name>.
  const std::string name = "ep1-720-00003.ts";
  // The page's join must give the same text as the native join, so that paths the page builds
  // point where download_file_from_url writes.
  EXPECT_EQ(call(*app, "plugin:path|join", {{"paths", {path_to_utf8(*dir), "frags", name}}}),
            ok(path_to_utf8(*dir / "frags" / name)));
#ifdef _WIN32
  // On Windows, a part's own forward slash is kept, while the separators the join adds are
  // backslashes.
  EXPECT_EQ(call(*app, "plugin:path|join", {{"paths", {"a/", "b", "c.txt"}}}), ok("a/b\\c.txt"));
#else
  EXPECT_EQ(call(*app, "plugin:path|join", {{"paths", {"a/", "b", "c.txt"}}}), ok("a/b/c.txt"));
#endif
  // An empty list joins to an empty string, not the current directory.
  EXPECT_EQ(call(*app, "plugin:path|join", {{"paths", json::array()}}), ok(""));
}

TEST(PathGroup, Components) {
  auto app = make_app();
  struct Case {
    std::string cmd;
    json args;
    Answer want;
  };
  // Component cases; extname of /a/b is refused because there is no extension, and the unknown
  // directory id 999 is refused.
  const std::vector<Case> cases = {
      {"basename", {{"path", "/a/b.txt"}}, ok("b.txt")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, ok("b")},
      {"dirname", {{"path", "/a/b.txt"}}, ok("/a")},
      {"dirname", {{"path", "b.txt"}}, err("Could not get parent")},
      {"extname", {{"path", "/a/b.tar.gz"}}, ok("gz")},
      {"extname", {{"path", "/a/b"}}, err("Could not get extension")},
      {"is_absolute", {{"path", "a"}}, ok(false)},
      {"resolve_directory", {{"directory", 999}}, err("unknown path")},
#ifdef _WIN32
      // Only a drive makes a path absolute; normal forms use the system's separator.
      {"basename", {{"path", "C:\\a\\b.txt"}}, ok("b.txt")},
      {"dirname", {{"path", "C:\\a\\b.txt"}}, ok("C:\\a")},
      {"is_absolute", {{"path", "C:\\a"}}, ok(true)},
      {"is_absolute", {{"path", "/a"}}, ok(false)},
      {"normalize", {{"path", "C:/a/./b/../c"}}, ok("C:\\a\\c")},
      {"resolve", {{"paths", {"C:\\x", "y", "..", "z"}}}, ok("C:\\x\\z")},
#else
      {"is_absolute", {{"path", "/a"}}, ok(true)},
      {"normalize", {{"path", "/a/./b/../c"}}, ok("/a/c")},
      {"resolve", {{"paths", {"/x", "y", "..", "z"}}}, ok("/x/z")},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(call(*app, "plugin:path|" + c.cmd, c.args), c.want) << c.cmd << c.args;
  // Directory 15 is AppData; the relative path is appended to the app data folder.
  const auto data = call(*app, "plugin:path|resolve_directory", {{"directory", 15}, {"path", "cache"}});
  EXPECT_EQ(data, ok(path_to_utf8(*app->app_data_dir() / "cache")));
}

TEST(EventGroup, PageEmitReachesPageListenersOnly) {
  auto [app, window] = app_with_window();
  // listen answers the new listener id; its text is used below to build the expected script.
  const auto id = call(*app, "plugin:event|listen", {{"event", "deep-link"}, {"handler", 7}});
  ASSERT_TRUE(id.ok);
  call(*app, "plugin:event|listen", {{"event", "other"}, {"handler", 8}});
  EXPECT_EQ(call(*app, "plugin:event|emit", {{"event", "deep-link"}, {"payload", {"mrvl://x"}}}), ok(nullptr));
  // Only handler 7 got a script; handler 8 listens to another event.
  ASSERT_EQ(window->scripts.size(), 1u);
  EXPECT_EQ(window->scripts[0], "window.__MORVALE_SHELL__.deliver(7,{\"event\":\"deep-link\",\"id\":" + id.text +
                                    ",\"payload\":[\"mrvl://x\"]})");
  // The extra event key is ignored, because unlisten reads only eventId.
  EXPECT_EQ(call(*app, "plugin:event|unlisten", {{"event", "deep-link"}, {"eventId", std::stoll(id.text)}}),
            ok(nullptr));
  // A native emit after unlisten runs no new script in the window.
  app->emit("deep-link", "again");
  EXPECT_EQ(window->scripts.size(), 1u);
}

TEST(WindowGroup, GrantedActionsReachTheWindow) {
  auto [app, window] = app_with_window();
  // internal_toggle_maximize is recorded as toggle_maximize, as the expected actions below show.
  for (const char* c : {"minimize", "toggle_maximize", "internal_toggle_maximize", "unmaximize", "start_dragging"})
    EXPECT_EQ(call(*app, std::string("plugin:window|") + c), ok(nullptr)) << c;
  EXPECT_EQ(call(*app, "plugin:window|set_fullscreen", {{"value", true}}), ok(nullptr));
  EXPECT_EQ(call(*app, "plugin:window|is_fullscreen"), ok(true));
  EXPECT_EQ(call(*app, "plugin:window|close"), ok(nullptr));
  // Actions are recorded in call order; set_fullscreen with true shows as fullscreen, and the
  // query commands add nothing.
  EXPECT_EQ(window->actions, (std::vector<std::string>{"minimize", "toggle_maximize", "toggle_maximize",
                                                        "unmaximize", "start_dragging", "fullscreen", "close"}));
  // These answers come from the fake window's state.
  EXPECT_EQ(call(*app, "plugin:window|inner_size"), ok({{"width", 1024}, {"height", 650}}));
  EXPECT_EQ(call(*app, "plugin:window|is_decorated"), ok(false));
  EXPECT_EQ(call(*app, "plugin:window|get_all_windows"), ok({"main"}));
  EXPECT_EQ(call(*app, "plugin:webview|internal_toggle_devtools"), ok(nullptr));
}

TEST(WindowGroup, WithoutAWindowEveryCommandAnswers) {
  auto app = make_app();
  // Without a window, window and webview commands each reject with a text instead of being left
  // unanswered.
  EXPECT_EQ(call(*app, "plugin:window|minimize"), err("window not found"));
  EXPECT_EQ(call(*app, "plugin:webview|webview_size"), err("webview not found"));
}

TEST(IdleGroups, AnswerWithAClearText) {
  auto app = make_app();
  // The refusal text is built as `group.command` followed by a fixed phrase.
  EXPECT_EQ(call(*app, "plugin:tray|new"), err("`tray.new` is not supported on this platform"));
  EXPECT_EQ(call(*app, "plugin:menu|popup"), err("`menu.popup` is not supported on this platform"));
  EXPECT_EQ(call(*app, "plugin:image|size"), err("`image.size` is not supported on this platform"));
  EXPECT_EQ(call(*app, "plugin:resources|close"), err("`resources.close` is not supported on this platform"));
}

// The os plugin's answers as this system gives them, asked of the system directly.
struct SystemFacts {
  // Expected answers of the os plugin, gathered from the system directly rather than through the
  // plugin.
  std::string family, type, exe_extension, version;
  json locale;
};

#ifdef _WIN32
// The running system's version (GetVersionEx would answer what the manifest claims) and
// the user's locale name, which is already a BCP-47 tag.
SystemFacts system_facts() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion is looked up by name in ntdll; a status of 0 means success.
  const auto get = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  EXPECT_TRUE(get && get(&v) == 0);
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // The return value counts the terminator, so a value above 1 means a non-empty name.
  EXPECT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 1);
  // Family, type and exe extension are fixed values on Windows; the version is major.minor.build.
  return {"windows", "windows", "exe",
          std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
              std::to_string(v.dwBuildNumber),
          std::string(name, name + wcslen(name))};
}
#else
// The kernel release, and the locale from the environment, set here for the test.
SystemFacts system_facts() {
  utsname u{};
  // uname supplies the kernel release that the version answer must match.
  EXPECT_EQ(uname(&u), 0);
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  // The test sets LC_ALL before the os plugin is asked, so locale must answer ru-RU; the exe
  // extension is empty here.
  return {"unix", "linux", "", u.release, "ru-RU"};
}
#endif

TEST(OsPlugin, SevenAnswers) {
  auto [app, window] = app_with_window();
  const SystemFacts sys = system_facts();
  // The expected arch is fixed, so this test holds only on an x86_64 host.
  EXPECT_EQ(call(*app, "plugin:os|arch"), ok("x86_64"));
  EXPECT_EQ(call(*app, "plugin:os|exe_extension"), ok(sys.exe_extension));
  EXPECT_EQ(call(*app, "plugin:os|family"), ok(sys.family));
  EXPECT_EQ(call(*app, "plugin:os|os_type"), ok(sys.type));
  // platform is expected to equal os_type on both systems.
  EXPECT_EQ(call(*app, "plugin:os|platform"), ok(sys.type));
  EXPECT_EQ(call(*app, "plugin:os|version"), ok(sys.version));
  EXPECT_EQ(call(*app, "plugin:os|locale"), ok(sys.locale));
#ifndef _WIN32
  ::unsetenv("LC_ALL");
#endif
}

TEST(OsPlugin, LocaleTags) {
  // The codeset is dropped and the underscore becomes a hyphen; an @modifier is dropped; a bare
  // language stays; C, POSIX and the empty string give no tag.
  EXPECT_EQ(bcp47_locale("ru_RU.UTF-8"), "ru-RU");
  EXPECT_EQ(bcp47_locale("en_US"), "en-US");
  EXPECT_EQ(bcp47_locale("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(bcp47_locale("de"), "de");
  EXPECT_EQ(bcp47_locale("C.UTF-8"), std::nullopt);
  EXPECT_EQ(bcp47_locale("POSIX"), std::nullopt);
  EXPECT_EQ(bcp47_locale(""), std::nullopt);
}

}  // namespace
}  // namespace shell::test
