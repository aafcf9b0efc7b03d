// The Windows backend's event loop: one Win32 window holding the WebView2 web view, the
// asset scheme and the page bridge (web_host.h), on the main thread's message loop.
#include <windows.h>
// after windows.h, which it needs
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "assets/asset_server.h"
#include "core/builder.h"
#include "core/runtime.h"
#include "main_dispatcher.h"
#include "message_box.h"
#include "web_host.h"
#include "webview2_engine.h"
#include "win32_window.h"

namespace shell {
namespace windows {
namespace {

constexpr const char* kRuntimeMissing =
    "Для работы приложения нужна среда выполнения Microsoft Edge WebView2, а на этом компьютере её нет "
    "или она повреждена. Установите WebView2 Runtime с сайта Microsoft и запустите приложение снова.";

// The start-up failure the user can do something about: one line for whoever started
// the process, and a box for the user. The process then ends with 101.
void report_runtime_failure(AppHandle& app, HWND owner, const std::string& error) {
  std::fprintf(stderr, "running the application failed: %s\n", error.c_str());
  std::fflush(stderr);
  show_message(owner, app.config().product_name, kRuntimeMissing, true);
  app.exit(101);
}

AssetServer asset_server(const AppHandle& app) {
  const AssetTable* table = app.context().assets;
  return [table](std::string_view path) -> Result<Asset> {
    if (!table) return fail("asset not found: " + std::string(path));
    return serve_asset(*table, path);
  };
}

// The window is gone: the same order as on Linux. Transfers are aborted and queued
// jobs dropped first, while everything an answer might touch still exists; only then
// does the instance claim go, so a next launch never runs beside a closing process.
int shut_down(AppHandle& app) {
  const bool settled = runtime::shutdown(std::chrono::seconds(1));
  for (auto& p : app.plugins()) p->on_exit(app);
  std::fflush(stdout);
  std::fflush(stderr);
  if (!settled) std::_Exit(app.exit_code());  // a job is stuck: free nothing it may use
  return app.exit_code();
}

int message_loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return int(msg.wParam);
}

}  // namespace
}  // namespace windows

void prepare_environment() {
  // The web view's COM objects live in the main thread's apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  windows::start_main_dispatcher();
}

int run(AppHandle& app) {
  using namespace windows;
  auto loaded = WebView2Engine::load();
  if (!loaded) {
    report_runtime_failure(app, nullptr, loaded.error());
    return shut_down(app);
  }
  std::unique_ptr<WebView2Engine> engine = std::move(*loaded);
  std::unique_ptr<WebHost> host;
  const WindowConfig& config = app.config().window;

  Win32Window::Hooks hooks;
  hooks.resized = [&engine](RECT r) { engine->resize(r); };
  hooks.eval = [&host](const std::string& script) {
    if (host) host->run_script(script);
  };
  hooks.toggle_devtools = [&engine] { engine->toggle_devtools(); };
  auto window = std::make_unique<Win32Window>(config, std::move(hooks));
  HWND hwnd = window->hwnd();
  if (!hwnd) {
    std::fprintf(stderr, "running the application failed: the window could not be created\n");
    app.exit(101);
    return shut_down(app);
  }
  app.quit = [hwnd] {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    else PostQuitMessage(0);
  };
  Win32Window* shown = window.get();
  app.set_window(std::move(window));
  shown->show();

  std::vector<std::string> scripts;
  for (auto& p : app.plugins()) scripts.push_back(p->page_script());
  WebViewSettings settings;
  std::filesystem::path base = std::filesystem::temp_directory_path() / app.config().identifier;
  if (auto dir = app.app_data_dir()) base = *dir;
  settings.user_data = base / "EBWebView";
  settings.devtools = config.devtools;
  settings.app_name = app.config().product_name;
  engine->create(hwnd, settings, [&, hwnd](Result<> ready) {
    if (!ready) {
      // Reported from the main loop, not inside the runtime's callback.
      runtime::on_main([&app, &engine, hwnd, error = ready.error()] {
        engine->close();
        report_runtime_failure(app, hwnd, error);
      });
      return;
    }
    // The page leaves the window's top resize band free.
    engine->resize(shown->page_bounds());
    host = std::make_unique<WebHost>(app, *engine, asset_server(app), scripts);
    engine->set_host(host.get());
    host->start(config.url);
  });

  message_loop();
  const int code = shut_down(app);
  engine->close();
  host.reset();
  app.set_window(nullptr);
  return code;
}

}  // namespace shell
