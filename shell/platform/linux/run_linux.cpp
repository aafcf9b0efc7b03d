// The Linux backend's event loop: GTK3 main loop, one WebKitGTK window, the asset
// scheme, the page bridge and, under WebKitWebDriver, the automation session.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "asset_scheme.h"
#include "heap_trim.h"
#include "core/builder.h"
#include "core/os_error.h"
#include "core/process_args.h"
#include "core/runtime.h"
#include "script_dialogs.h"
#include "webkit_bridge.h"
#include "web_window.h"

namespace shell {
namespace linux_backend {
namespace {

struct Session {
  AppHandle& app;
  WebKitWebContext* context = nullptr;
  std::unique_ptr<WebKitBridge> bridge{};
  WebWindow* window = nullptr;
  bool automation = false;
};

#ifdef MORVALE_TEST_HOOKS
// Test builds only: the fake service's TLS hosts present certificates made for the run.
// The web view accepts the ones in MORVALE_TEST_TLS_TRUST (a PEM file) from loopback,
// so neither the demo nor the tests touch the system's trust store; libcurl reads the
// same file through SSL_CERT_FILE.
void trust_test_certificates(WebKitWebContext* context) {
  const char* file = std::getenv("MORVALE_TEST_TLS_TRUST");
  if (!file || !*file) return;
  GError* error = nullptr;
  GList* certificates = g_tls_certificate_list_new_from_file(file, &error);
  if (error) {
    g_warning("MORVALE_TEST_TLS_TRUST: %s", error->message);
    g_clear_error(&error);
    return;
  }
  for (GList* c = certificates; c; c = c->next)
    webkit_web_context_allow_tls_certificate_for_host(context, G_TLS_CERTIFICATE(c->data), "127.0.0.1");
  g_list_free_full(certificates, g_object_unref);
}

// Test builds only: MORVALE_TEST_LOOP_TRACE names a file that gets a line for every pass
// of the main loop that took over 1 ms ("<end> <length>", milliseconds, the end on the
// monotonic clock), for the stall benchmark.
void trace_main_loop() {
  const char* file = std::getenv("MORVALE_TEST_LOOP_TRACE");
  if (!file || !*file) return;
  static FILE* out = std::fopen(file, "w");
  if (!out) return;
  static GPollFunc poll = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, [](GPollFD* fds, guint n, gint timeout) -> gint {
    static gint64 left = g_get_monotonic_time();
    const gint64 now = g_get_monotonic_time();
    if (now - left > 1000) {
      std::fprintf(out, "%.3f %.3f\n", now / 1000.0, (now - left) / 1000.0);
      std::fflush(out);
    }
    const gint ready = poll(fds, n, timeout);
    left = g_get_monotonic_time();
    return ready;
  });
}
#endif

// Where the web view keeps its data: the application data folder, or a folder of its
// own under the temporary folder when there is none.
std::filesystem::path web_view_base(AppHandle& app) {
  if (auto dir = app.app_data_dir()) return *dir;
  return std::filesystem::temp_directory_path() / app.config().identifier;
}

// The web view's folders, made now. The web process's sandbox cannot start without
// them (it ends the application by a signal, saying nothing), so a file in the way
// ends start-up here instead, naming it.
std::optional<std::string> make_web_view_folders(const std::filesystem::path& base) {
  for (const char* sub : {"data", "cache"}) {
    const auto dir = base / "webview" / sub;
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec), !ec && std::filesystem::is_directory(dir, ec)) continue;
    // Name the first part of the path that is there but is not a folder.
    std::filesystem::path at;
    for (const auto& part : dir) {
      at /= part;
      std::error_code probe;
      if (std::filesystem::exists(at, probe) && !std::filesystem::is_directory(at, probe))
        return "the data folder cannot be made: " + at.string() + " is a file, not a folder";
    }
    return "the data folder cannot be made: " + dir.string() + ": " + os_error_text(ec ? ec.value() : ENOTDIR);
  }
  return std::nullopt;
}

WebKitWebContext* make_context(AppHandle& app) {
  const std::filesystem::path base = web_view_base(app);
  const auto data = (base / "webview" / "data").string(), cache = (base / "webview" / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The sandbox lets the web process keep GStreamer's plugin registry only in a folder
  // that already exists; without it every launch builds the registry again.
  gchar* registry_dir = g_build_filename(g_get_user_cache_dir(), "gstreamer-1.0", nullptr);
  g_mkdir_with_parents(registry_dir, 0700);
  g_free(registry_dir);
  // The document-viewer model turns the HTTP disk cache off; the outside font service's
  // stylesheet and icon font must outlive a start without network.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  const auto cookies = (base / "webview" / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
#ifdef MORVALE_TEST_HOOKS
  trust_test_certificates(context);
#endif
  return context;
}

// The byte hand-over module lives in "web-extensions" beside the executable; without
// it byte answers take the slower text route.
std::filesystem::path web_extensions_dir() {
  GError* error = nullptr;
  gchar* exe = g_file_read_link("/proc/self/exe", &error);
  if (!exe) {
    g_clear_error(&error);
    return {};
  }
  auto dir = std::filesystem::path(exe).parent_path() / "web-extensions";
  g_free(exe);
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

void load_web_extensions(WebKitWebContext* context) {
  static const std::string dir = web_extensions_dir().string();
  if (dir.empty()) return;
  // The sandboxed web process sees only what it is given.
  webkit_web_context_add_path_to_sandbox(context, dir.c_str(), TRUE);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_directory(c, dir.c_str());
                     webkit_web_context_set_web_extensions_initialization_user_data(c, g_variant_new_string(kOrigin));
                   }),
                   nullptr);
}

gboolean create_window(gpointer user);

// The driver may ask before the loop has made the window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user) {
  auto* s = static_cast<Session*>(user);
  if (!s->window) create_window(s);
  return s->window->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "morvale");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), user);
}

// The window and its page come up once the loop runs.
gboolean create_window(gpointer user) {
  auto* s = static_cast<Session*>(user);
  if (s->window) return G_SOURCE_REMOVE;
  AppHandle& app = s->app;
  std::vector<std::string> scripts;
  for (auto& p : app.plugins()) scripts.push_back(p->page_script());
  s->bridge = std::make_unique<WebKitBridge>(app, kOrigin, std::move(scripts));
#ifdef MORVALE_TEST_HOOKS
  // Test builds: "handover" or "all" turns large calls away from the first route or both.
  if (const char* refuse = std::getenv("MORVALE_TEST_REFUSE_LARGE_CALLS"))
    s->bridge->refuse_large_calls(std::string_view(refuse) == "all"
                                      ? WebKitBridge::kRefuseHandOver | WebKitBridge::kRefusePost
                                      : std::string_view(refuse) == "handover" ? WebKitBridge::kRefuseHandOver : 0);
#endif
  register_asset_scheme(s->context, app,
                        [bridge = s->bridge.get()](WebKitURISchemeRequest* r) { return bridge->take_posted_call(r); });

  auto window = std::make_unique<WebWindow>(s->context, s->bridge->content_manager(), app.config().window,
                                            app.context().default_icon, s->automation);
  s->window = window.get();
  s->bridge->attach(window->view());
  trim_heaps_once_settled(window->view());
  show_script_dialogs_as_app(window->view(), window->gtk(), app.config().product_name);
  g_signal_connect(window->gtk(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  // window.close() from the page or the driver ends the application like the close button.
  g_signal_connect(window->view(), "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  app.set_window(std::move(window));
  s->window->load(std::string(kOrigin) + "/" + app.config().window.url);
  return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace linux_backend

int run(AppHandle& app) {
  using namespace linux_backend;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: cannot open a display\n");
    return 101;
  }
  if (auto problem = make_web_view_folders(web_view_base(app))) {
    std::fprintf(stderr, "error while running the application: %s\n", problem->c_str());
    return 101;
  }
#ifdef MORVALE_TEST_HOOKS
  trace_main_loop();
#endif
  Session session{app};
  session.automation = automation_requested();
  session.context = make_context(app);
  load_web_extensions(session.context);
  if (session.automation) {
    webkit_web_context_set_automation_allowed(session.context, TRUE);
    g_signal_connect(session.context, "automation-started", G_CALLBACK(on_automation_started), &session);
  }
  app.quit = [] { gtk_main_quit(); };
  g_idle_add(create_window, &session);
  gtk_main();

  // The window is gone. Transfers are aborted and queued jobs dropped first, while
  // everything an answer might touch still exists; only then does the instance claim
  // go, so a next launch never runs beside a process that is still closing.
  const bool settled = runtime::shutdown(std::chrono::seconds(1));
  for (auto& p : app.plugins()) p->on_exit(app);
  if (!settled) {
    // A job is stuck in the kernel (a slow disk): end without freeing what it may use.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(app.exit_code());
  }
  app.set_window(nullptr);
  session.bridge.reset();
  g_object_unref(session.context);
  return app.exit_code();
}

}  // namespace shell
