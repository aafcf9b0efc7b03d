// The updater through the dispatcher against a loopback update server: the check,
// the progress events on the page's channel, and that only a package signed with the
// configured key reaches the installer.
#ifdef _WIN32
#include <windows.h>

#include "main_dispatcher.h"
#else
#include <glib.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "context/build_context.h"
#include "core/builder.h"
#include "core/dispatch.h"
#include "installer.h"
#include "loopback_server.h"
#include "manifest.h"
#include "minisign_fixture.h"
#include "plugins/plugins.h"
#include "test_app.h"
#include "test_shell.h"

namespace shell::updater::test {
namespace {

using app::test::LoopbackServer;
using app::test::Request;
using app::test::Response;

// The platform key as manifests write it, in the same form as "linux-x86_64".
const std::string kPlatform = std::string(os_target()) + "-" + std::string(os_arch());

// Runs what is waiting on the main loop; false when nothing was.
bool run_main_loop_once() {
#ifdef _WIN32
  MSG msg;
  // Takes one message for this thread without blocking.
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  DispatchMessageW(&msg);
  return true;
#else
  // FALSE asks GLib not to block, so the caller can keep checking its deadline.
  return g_main_context_iteration(nullptr, FALSE);
#endif
}

struct Published {
  std::string version = "1.0.1";
  // 300000 bytes makes the download arrive in more than one chunk, so several Progress events are
  // sent.
  std::string package = std::string(300000, 'p');  // several chunks
  // An empty served means the server sends package. Setting served gives bytes that differ from
  // the ones the signature was made for.
  std::string served;                              // what the server sends; the package unless set
  std::string signature;
  int manifest_status = 200;
  int package_status = 200;
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // This thread is the main loop's: progress events and the exit arrive through it.
    static const bool dispatcher = (windows::start_main_dispatcher(), true);
    (void)dispatcher;
#endif
    installed_.clear();
    // The installer hook records the bytes instead of installing them. The install check returns
    // install_check_, which is success unless a case sets a failure.
    set_installer([this](std::span<const std::uint8_t> p) {
      std::lock_guard lock(mu_);
      installed_.assign(p.begin(), p.end());
      return Result<>{};
    });
    set_install_check([this] {
      std::lock_guard lock(mu_);
      return install_check_;
    });
    // The signature is made for the default package, so cases that change served keep a valid
    // signature over different bytes.
    pub_.signature = key_.signature(bytes(pub_.package));
  }
  void TearDown() override {
    // Clearing both hooks keeps later tests from calling into this fixture's members after it is
    // destroyed.
    set_installer(nullptr);
    set_install_check(nullptr);
  }

  // Runs for each request the loopback server receives. It records the target under mu_ and serves
  // the manifest path, the package path, or 404.
  Response route(const Request& r) {
    std::lock_guard lock(mu_);
    asked_.push_back(r.target);
    // The configured endpoint writes arch percent-encoded, so a request that reaches this path
    // shows both placeholders were substituted.
    if (r.target == "/rozav/" + std::string(os_target()) + "/" + std::string(os_arch()) + "/manifest.json") {
      // A non-200 status comes with a body that is not a manifest.
      if (pub_.manifest_status != 200) return {.status = pub_.manifest_status, .body = "nothing here"};
      json m = {{"version", pub_.version},
                {"notes", "Новая версия"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{kPlatform, {{"url", server_.url("/packages/morvale")}, {"signature", pub_.signature}}}}}};
      return {.body = m.dump()};
    }
    if (r.target == "/packages/morvale") {
      if (pub_.package_status != 200) return {.status = pub_.package_status, .body = "no such package"};
      return {.body = pub_.served.empty() ? pub_.package : pub_.served};
    }
    return {.status = 404};
  }

  // Builds an app with only the updater plugin, configured with this server's endpoint and the
  // given key. quit is replaced by a flag, so an install that ends the app does not end the test
  // process. window_ stays valid only while the returned app lives.
  std::unique_ptr<AppHandle> make(const std::string& pubkey) {
    auto context = app::build_context();
    EXPECT_TRUE(context);
    context->config.plugins["updater"] = {
        {"endpoints", {server_.url("/rozav/{{target}}/%7B%7Barch%7D%7D/manifest.json")}}, {"pubkey", pubkey}};
    Builder builder;
    builder.plugin(updater_plugin());
    auto app = builder.build(std::move(*context));
    EXPECT_TRUE(app) << app.error();
    auto window = std::make_unique<shell::test::FakeWindow>();
    window_ = window.get();
    (*app)->set_window(std::move(window));
    (*app)->quit = [this] { quit_ = true; };
    return std::move(*app);
  }

  struct Outcome {
    std::optional<shell::test::Answer> answer;
    bool quit = false;
  };

  // Dispatches one call and runs the main loop until it is answered or the app quits.
  Outcome call(AppHandle& app, const std::string& cmd, const json& args = json::object()) {
    // The sink is shared with the resolver, so an answer that arrives late still has somewhere to
    // land.
    auto sink = std::make_shared<Sink>();
    Invoke c;
    c.cmd = cmd;
    c.args = args;
    c.resolver = Resolver(sink);
    // quit_ is reset on each call so a quit from an earlier install does not end this wait at
    // once.
    quit_ = false;
    dispatch(app, std::move(c));
    // The wait ends on an answer, a quit, or after 30 seconds. It sleeps 1 ms only when the loop
    // had nothing to run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!sink->answer() && !quit_ && std::chrono::steady_clock::now() < deadline)
      if (!run_main_loop_once()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Drains work still queued after the answer, so events posted with it are in the window's
    // scripts before events() reads them.
    while (run_main_loop_once()) {}
    return {sink->answer(), quit_};
  }

  // The channel's payloads, in delivery order.
  std::vector<json> events(long long channel) const {
    std::vector<json> out;
    const std::string prefix = "window.__MORVALE_SHELL__.deliver(" + std::to_string(channel) + ",";
    for (const auto& s : window_->scripts)
      if (s.starts_with(prefix)) out.push_back(json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 1)));
    return out;
  }

  // Answers can be set from another thread while the test thread polls, hence the mutex. A bytes
  // answer is recorded only as "<bytes>".
  struct Sink final : Resolver::Sink {
    void ok_json(std::string t) override { set({true, std::move(t)}); }
    void ok_bytes(std::vector<std::uint8_t>) override { set({true, "<bytes>"}); }
    void err(std::string t) override { set({false, std::move(t)}); }
    void set(shell::test::Answer a) {
      std::lock_guard lock(mu);
      value = std::move(a);
    }
    std::optional<shell::test::Answer> answer() {
      std::lock_guard lock(mu);
      return value;
    }
    std::mutex mu;
    std::optional<shell::test::Answer> value;
  };

  // Guards what the server thread and the installer hooks share with the test thread: pub_,
  // installed_, install_check_ and asked_.
  std::mutex mu_;
  Published pub_;
  TestKey key_ = TestKey::make();
  std::vector<std::uint8_t> installed_;
  Result<> install_check_;
  std::vector<std::string> asked_;  // request targets, in order
  // Members are destroyed in reverse order, so the server goes first and stops before the state
  // route reads is gone.
  LoopbackServer server_{[this](const Request& r) { return route(r); }};
  shell::test::FakeWindow* window_ = nullptr;
  bool quit_ = false;
};

TEST_F(Updater, CheckOffersOnlyANewerVersion) {
  auto app = make(key_.setting());
  pub_.version = "1.0.0";
  auto none = call(*app, "plugin:updater|check");
  ASSERT_TRUE(none.answer);
  // The app's own version is 1.0.0, so an equal offer is answered with null.
  EXPECT_EQ(*none.answer, shell::test::ok(nullptr));

  pub_.version = "1.0.1";
  auto some = call(*app, "plugin:updater|check");
  ASSERT_TRUE(some.answer && some.answer->ok) << some.answer->text;
  const json update = json::parse(some.answer->text);
  EXPECT_EQ(update.at("available"), true);
  EXPECT_EQ(update.at("currentVersion"), "1.0.0");
  EXPECT_EQ(update.at("version"), "1.0.1");
  EXPECT_EQ(update.at("date"), "2026-12-01T10:00:00Z");
  EXPECT_EQ(update.at("body"), "Новая версия");
  // The entry chosen for this platform, as the manifest gave it.
  EXPECT_EQ(update.at("rawJson"), json({{"url", server_.url("/packages/morvale")}, {"signature", pub_.signature}}));
  // rid is the handle that later download and install calls pass back.
  EXPECT_TRUE(update.at("rid").is_number_integer());
}

TEST_F(Updater, FailedCheckIsAnError) {
  auto app = make(key_.setting());
  pub_.manifest_status = 404;
  auto r = call(*app, "plugin:updater|check");
  ASSERT_TRUE(r.answer);
  EXPECT_FALSE(r.answer->ok);
  // A 404 is an error carrying the status; a 204 is read as nothing published and answered with
  // null.
  EXPECT_TRUE(r.answer->text.starts_with("Could not fetch a valid release JSON from the remote: the update server answered 404"))
      << r.answer->text;
  pub_.manifest_status = 204;  // published nothing for this platform
  EXPECT_EQ(*call(*app, "plugin:updater|check").answer, shell::test::ok(nullptr));
}

TEST_F(Updater, SignedPackageIsDownloadedWithProgressThenInstalledAndTheAppEnds) {
  auto app = make(key_.setting());
  const json update = json::parse(call(*app, "plugin:updater|check").answer->text);
  // onEvent picks the channel number that progress is delivered on.
  auto r = call(*app, "plugin:updater|download_and_install", {{"rid", update.at("rid")}, {"onEvent", 7}});
  EXPECT_TRUE(r.quit);
  EXPECT_FALSE(r.answer) << "the install ends the application before the call returns";
  EXPECT_EQ(installed_, bytes(pub_.package));

  const auto ev = events(7);
  // Started carries contentLength, every event between is Progress, and the chunk lengths must add
  // up to the package size.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front(), json({{"event", "Started"}, {"data", {{"contentLength", pub_.package.size()}}}}));
  EXPECT_EQ(ev.back(), json({{"event", "Finished"}}));
  std::size_t total = 0;
  for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
    EXPECT_EQ(ev[i].at("event"), "Progress");
    total += ev[i].at("data").at("chunkLength").get<std::size_t>();
  }
  EXPECT_EQ(total, pub_.package.size());
}

// A tampered download, a different configured key, or a signature cut to 120 characters must each
// stop before the installer hook is called.
TEST_F(Updater, NothingUnverifiedReachesTheInstaller) {
  const auto other = TestKey::make();
  struct Case {
    const char* name;
    std::string pubkey, served;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"tampered package", key_.setting(), pub_.package + "!", "signature verification failed: the package does not match"},
      {"another key configured", other.setting(), "", "signature verification failed: the package was signed with another key"},
      {"signature cut short", key_.setting(), "", "invalid signature"},
  };
  const std::string good_signature = pub_.signature;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pub_.served = c.served;
    // Only the cut-short case gets a damaged signature; the others keep the good one, so their
    // failure comes from the package or the key.
    pub_.signature = std::string(c.name) == "signature cut short" ? good_signature.substr(0, 120) : good_signature;
    auto app = make(c.pubkey);
    const json update = json::parse(call(*app, "plugin:updater|check").answer->text);
    auto r = call(*app, "plugin:updater|download_and_install", {{"rid", update.at("rid")}, {"onEvent", 3}});
    EXPECT_FALSE(r.quit);
    ASSERT_TRUE(r.answer);
    EXPECT_FALSE(r.answer->ok);
    EXPECT_TRUE(r.answer->text.starts_with(c.error_start)) << r.answer->text;
    EXPECT_TRUE(installed_.empty());
    // The download was reported, the install step never: the page is not told "Finished".
    const auto ev = events(3);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().at("event"), "Started");
    for (const auto& e : ev) EXPECT_NE(e.at("event"), "Finished");
  }
}

// The check answers null and writes exactly one stderr line in each case. asks_the_server is false
// throughout, so a key problem or an install check failure is found before any request.
TEST_F(Updater, NoUpdateIsOfferedThatCouldNeverBeInstalled) {
  struct Case {
    const char* name;
    std::string pubkey;
    Result<> install_check;
    std::string line;       // the one line written
    bool asks_the_server;   // a key problem is known before any request
  };
  const std::vector<Case> cases = {
      {"no key", "", {}, "updater: no update public key is configured; no update is offered\n", false},
      {"key that cannot be read", "bm90IGEga2V5", {}, "updater: the update public key is unusable: invalid public key", false},
      {"folder that cannot be written", key_.setting(),
       fail("failed to install the update: /usr/bin: Permission denied (os error 13)"),
       "updater: an update could not be installed here (failed to install the update: /usr/bin: Permission denied "
       "(os error 13)); no update is offered\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_check_ = c.install_check;
    asked_.clear();
    auto app = make(c.pubkey);
    ::testing::internal::CaptureStderr();
    auto r = call(*app, "plugin:updater|check");
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.answer);
    EXPECT_EQ(*r.answer, shell::test::ok(nullptr));
    EXPECT_TRUE(written.starts_with(c.line)) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    // asked_ is cleared per case, so any recorded target means this check reached the server.
    EXPECT_EQ(!asked_.empty(), c.asks_the_server);
  }
}

// After a failed download or install, the same version is not offered again by that app; a freshly
// built app offers it again.
TEST_F(Updater, AFailedVersionIsNotOfferedAgainUntilTheNextStart) {
  struct Case {
    const char* name;
    std::string served;
    int package_status;
    bool install_fails;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"refused package", pub_.package + "!", 200, false, "signature verification failed"},
      {"package not found", "", 404, false, "Download request failed with status: 404"},
      {"install failed", "", 200, true, "failed to install the update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pub_.served = c.served;
    pub_.package_status = c.package_status;
    // Each case installs its own hook; capturing c by reference is valid because the hook is only
    // called within this iteration.
    set_installer([&c](std::span<const std::uint8_t>) -> Result<> {
      if (c.install_fails) return fail("failed to install the update: /opt/morvale: Read-only file system (os error 30)");
      return {};
    });
    auto app = make(key_.setting());
    const json update = json::parse(call(*app, "plugin:updater|check").answer->text);
    auto r = call(*app, "plugin:updater|download_and_install", {{"rid", update.at("rid")}, {"onEvent", 5}});
    ASSERT_TRUE(r.answer);
    EXPECT_FALSE(r.quit);
    EXPECT_FALSE(r.answer->ok);
    EXPECT_TRUE(r.answer->text.starts_with(c.error_start)) << r.answer->text;

    ::testing::internal::CaptureStderr();
    auto again = call(*app, "plugin:updater|check");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(*again.answer, shell::test::ok(nullptr));
    EXPECT_EQ(written, "updater: 1.0.1 failed earlier in this run; not offered again until the next start\n");
    // The next start offers it again.
    auto restarted = make(key_.setting());
    auto fresh = call(*restarted, "plugin:updater|check");
    ASSERT_TRUE(fresh.answer);
    EXPECT_TRUE(fresh.answer->ok && fresh.answer->text != "null") << fresh.answer->text;
  }
}

// Install before download is refused, download alone installs nothing, and install after download
// installs and quits. An unknown rid and a missing onEvent are rejected with their own errors.
TEST_F(Updater, DownloadThenInstallAndUnknownResources) {
  auto app = make(key_.setting());
  const json update = json::parse(call(*app, "plugin:updater|check").answer->text);
  const json rid = update.at("rid");
  auto early = call(*app, "plugin:updater|install", {{"rid", rid}});
  EXPECT_EQ(*early.answer, shell::test::err("the update has not been downloaded yet"));
  EXPECT_EQ(*call(*app, "plugin:updater|download", {{"rid", rid}, {"onEvent", 4}}).answer, shell::test::ok(nullptr));
  EXPECT_TRUE(installed_.empty());
  EXPECT_TRUE(call(*app, "plugin:updater|install", {{"rid", rid}}).quit);
  EXPECT_EQ(installed_, bytes(pub_.package));

  EXPECT_EQ(*call(*app, "plugin:updater|download_and_install", {{"rid", 999}, {"onEvent", 1}}).answer,
            shell::test::err("resource id 999 is invalid"));
  auto missing = call(*app, "plugin:updater|download_and_install", {{"rid", rid}});
  EXPECT_FALSE(missing.answer->ok);
  EXPECT_TRUE(missing.answer->text.starts_with("invalid args `onEvent`")) << missing.answer->text;
}

// Linux replaces the executable itself; the Windows installer is started by
// windows_plugins_test, since a test here must not start one.
#ifndef _WIN32
TEST(UpdaterInstall, ReplacesTheExecutableInOneStepKeepingItsMode) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("morvale-install-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path exe = dir / "morvale";
  app::test::write_file(exe, "old version");
  fs::permissions(exe, fs::perms(0755));
  // The content is replaced and mode 0755 is kept. The folder listing shows no temporary file was
  // left beside it.
  ASSERT_TRUE(replace_executable(bytes("new version"), exe));
  EXPECT_EQ(app::test::read_file(exe), "new version");
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(app::test::list_dir(dir), std::vector<std::string>{"morvale"});  // no temporary left

  // A folder that cannot be written: the old file stays as it was.
  if (::geteuid() != 0) {
    // Write permission is restored before the assertions, so a failing assertion still leaves the
    // folder removable.
    fs::permissions(dir, fs::perms(0555));
    auto r = replace_executable(bytes("newer"), exe);
    fs::permissions(dir, fs::perms(0755));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("failed to install the update: ")) << r.error();
    EXPECT_EQ(app::test::read_file(exe), "new version");
  }
  // A target that does not exist is refused with ENOENT's error number.
  auto missing = replace_executable(bytes("x"), dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
  fs::remove_all(dir);
}

TEST(UpdaterInstall, AFolderTakesFilesOnlyWhenANewOneCanBeMadeThere) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("morvale-folder-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The folder counts as writable only if a new file can be made there, and the probe file is
  // removed again.
  EXPECT_TRUE(folder_takes_files(dir));
  EXPECT_EQ(app::test::list_dir(dir), std::vector<std::string>{});  // the probe leaves nothing
  auto absent = folder_takes_files(dir / "absent");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().find("(os error 2)"), std::string::npos) << absent.error();
  if (::geteuid() != 0) {  // mode bits do not hold root back
    fs::permissions(dir, fs::perms(0555));
    EXPECT_FALSE(folder_takes_files(dir));
    fs::permissions(dir, fs::perms(0755));
  }
  // The test binary's build folder is writable, so the running executable counts as replaceable.
  EXPECT_TRUE(running_is_replaceable());  // the test binary's own build folder
  fs::remove_all(dir);
}

TEST(UpdaterInstall, TheNewVersionStartsOnlyOnceTheProcessHasEnded) {
  namespace fs = std::filesystem;
  // The death test's process runs this body again: it takes the folder from here.
  const char* given = std::getenv("MORVALE_TEST_RELAUNCH_DIR");
  // The threadsafe death test runs this body again in a new process, where a pid-based name would
  // differ. The environment variable makes both processes use the same folder.
  const fs::path dir = given ? fs::path(given) : fs::temp_directory_path() / ("morvale-relaunch-" + std::to_string(::getpid()));
  ::setenv("MORVALE_TEST_RELAUNCH_DIR", dir.c_str(), 1);
  fs::create_directories(dir);
  const fs::path marker = dir / "started", exe = dir / "morvale";
  // The script writes the marker only when it actually runs.
  app::test::write_file(exe, "#!/bin/sh\necho started > " + marker.string() + "\n");
  fs::permissions(exe, fs::perms(0755));
  // A fresh process of its own: a fork of this one would inherit the pools' state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child registers the relaunch and waits 300 ms. It exits 3 if the marker already exists,
  // meaning the new version started while the process was still running, and 0 otherwise.
  EXPECT_EXIT(
      {
        relaunch_at_exit(exe);
        ::usleep(300000);
        std::exit(fs::exists(marker) ? 3 : 0);  // 3: it started too early
      },
      ::testing::ExitedWithCode(0), "");
  // The parent then waits up to 100 × 50 ms = 5 s for the relaunched script to write the marker.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) ::usleep(50000);
  EXPECT_TRUE(fs::exists(marker));
  ::unsetenv("MORVALE_TEST_RELAUNCH_DIR");
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace shell::updater::test
