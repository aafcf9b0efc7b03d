// The reference for the start-up and memory benchmarks: the least a WebKitGTK 4.1
// window can do. One 1024x650 undecorated window loading a small static page from a
// custom scheme, default web context settings. With --automation it accepts a
// WebKitWebDriver session, so both programs can be timed through the same driver.
// With --player DIR it is the player's floor: it serves DIR's files (the bench page and
// hls.js) from the same scheme, lets media with sound start without a click, as the
// application's window does, and trusts the certificates in MORVALE_TEST_TLS_TRUST for
// loopback, so the page can play from the bench's TLS media host.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title></head>"
    "<body style=\"margin:0;background:#0d0d0d;color:#fff;height:100vh;display:flex;"
    "align-items:center;justify-content:center;font-family:sans-serif\">minimal</body></html>";

static WebKitWebView* view;
static const char* served_dir;

static const char* content_type(const char* path) {
  if (g_str_has_suffix(path, ".html")) return "text/html";
  if (g_str_has_suffix(path, ".js") || g_str_has_suffix(path, ".mjs")) return "text/javascript";
  return "application/octet-stream";
}

// A file of DIR by its name; "/" is index.html.
static void serve_file(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* name = path && path[0] == '/' && path[1] ? path + 1 : "index.html";
  gchar* file = strchr(name, '/') ? NULL : g_build_filename(served_dir, name, NULL);
  gchar* data = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (!file || !g_file_get_contents(file, &data, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(data, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type(name));
  g_object_unref(stream);
  g_free(file);
}

static void trust_test_certificates(WebKitWebContext* context) {
  const char* file = g_getenv("MORVALE_TEST_TLS_TRUST");
  if (!file || !*file) return;
  GList* certificates = g_tls_certificate_list_new_from_file(file, NULL);
  for (GList* c = certificates; c; c = c->next)
    webkit_web_context_allow_tls_certificate_for_host(context, G_TLS_CERTIFICATE(c->data), "127.0.0.1");
  g_list_free_full(certificates, g_object_unref);
}

static void on_request(WebKitURISchemeRequest* request, gpointer user) {
  (void)user;
  if (served_dir) {
    serve_file(request);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static WebKitWebView* on_create_view(WebKitAutomationSession* session, gpointer user) {
  (void)session;
  (void)user;
  return view;
}

// The driver ends a session by closing the view.
static void on_close(WebKitWebView* v, gpointer window) {
  (void)v;
  gtk_widget_destroy(GTK_WIDGET(window));
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer user) {
  (void)context;
  (void)user;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), NULL);
}

int main(int argc, char** argv) {
  gboolean automation = FALSE;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
    if (strcmp(argv[i], "--player") == 0 && i + 1 < argc) served_dir = argv[++i];
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", on_request, NULL, NULL);
  if (served_dir) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    trust_test_certificates(context);
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 650);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  // The start-up and memory references keep every default.
  WebKitWebsitePolicies* policies =
      served_dir ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL) : NULL;
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation, policies ? "website-policies" : NULL, policies, NULL));
  if (policies) {
    g_object_unref(policies);
    webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(view), FALSE);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
