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
#include "core/app_paths.h"
#include "core/builder.h"
#include "core/runtime.h"
#include "main_dispatcher.h"
#include "message_box.h"
#include "web_host.h"
#include "webview2_engine.h"
#include "win32_window.h"
#include "wide_text.h"

namespace shell {
namespace windows {
namespace {

constexpr const char* kRuntimeMissing =
    "Для работы приложения нужна среда выполнения Microsoft Edge WebView2, а на этом компьютере её нет "
    "или она повреждена. Установите WebView2 Runtime с сайта Microsoft и запустите приложение снова.";
constexpr const char* kReinstall =
    " Запустите приложение снова; если это повторится, переустановите WebView2 Runtime с сайта Microsoft.";

// What the user is told, in the app's own words, for each way the web view can fail.
std::string failure_text(const ViewError& error, const std::filesystem::path& folder) {
  switch (error.kind) {
    case ViewFailure::runtime_missing: return kRuntimeMissing;
    case ViewFailure::folder:
      return "Приложению не удалось записать свои данные в папку " + narrow(folder.wstring()) +
             ". Проверьте, что на диске есть свободное место и что папка доступна для записи, и запустите "
             "приложение снова.";
    case ViewFailure::timeout:
      return std::string("Среда выполнения Microsoft Edge WebView2 не ответила за минуту.") + kReinstall;
    case ViewFailure::crashed:
      return std::string("Среда выполнения Microsoft Edge WebView2 несколько раз подряд завершилась с ошибкой.") +
             kReinstall;
    case ViewFailure::other: break;
  }
  return std::string("Не удалось запустить среду выполнения Microsoft Edge WebView2.") + kReinstall;
}

// The start-up failure the user can do something about: one line for whoever started
// the process, and a box for the user. The process then ends with 101.
void report_view_failure(AppHandle& app, HWND owner, const ViewError& error, const std::filesystem::path& folder) {
  std::fprintf(stderr, "running the application failed: %s\n", error.detail.c_str());
  std::fflush(stderr);
  show_message(owner, app.config().product_name, failure_text(error, folder), true);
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
    report_view_failure(app, nullptr, {ViewFailure::runtime_missing, loaded.error()}, {});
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
  hooks.focused = [&engine] { engine->focus(); };
  hooks.shown = [&engine](bool shown) { engine->set_visible(shown); };
  hooks.moved = [&engine] { engine->parent_moved(); };
  // The runtime goes while its parent window still exists.
  hooks.closing = [&engine] { engine->close(); };
  auto window = std::make_unique<Win32Window>(config, std::move(hooks));
  HWND hwnd = window->hwnd();
  if (!hwnd) {
    std::fprintf(stderr, "running the application failed: the window could not be created\n");
    app.exit(101);
    return shut_down(app);
  }
  Win32Window* shown = window.get();
  app.quit = [hwnd, shown] {
    if (IsWindow(hwnd)) shown->destroy();
    else PostQuitMessage(0);
  };
  app.set_window(std::move(window));
  shown->show();

  std::vector<std::string> scripts;
  for (auto& p : app.plugins()) scripts.push_back(p->page_script());
  WebViewSettings settings;
  // The web view's profile is this machine's (Local AppData), apart from the app's own
  // roaming data folder and out of reach of its start-up sweep.
  std::filesystem::path local = std::filesystem::temp_directory_path();
  if (auto dir = user_folder(UserFolder::local_data)) local = *dir;
  settings.user_data = local / widen(app.config().identifier);
  settings.devtools = config.devtools;
  settings.app_name = app.config().product_name;
  engine->create(
      hwnd, settings,
      [&] {
        // The page leaves the window's top resize band free.
        engine->resize(shown->page_bounds());
        // A new view (the first, or one after a failed process) gets a host of its own.
        host.reset();
        host = std::make_unique<WebHost>(app, *engine, asset_server(app), scripts);
        engine->set_host(host.get());
        host->start(config.url);
      },
      [&app, &engine, hwnd, folder = settings.user_data](ViewError error) {
        // Reported from the main loop, not inside the runtime's callback.
        runtime::on_main([&app, &engine, hwnd, folder, error = std::move(error)] {
          engine->close();
          report_view_failure(app, hwnd, error, folder);
        });
      });

  message_loop();
  const int code = shut_down(app);
  engine->close();
  host.reset();
  app.set_window(nullptr);
  return code;
}

}  // namespace shell
