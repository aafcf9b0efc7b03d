// The reference for the start-up and memory benchmarks: the least a WebKitGTK 4.1
// window can do. One 1024x650 undecorated window loading a small static page from a
// custom scheme, default web context settings. With --automation it accepts a
// WebKitWebDriver session, so both programs can be timed through the same driver.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title></head>"
    "<body style=\"margin:0;background:#0d0d0d;color:#fff;height:100vh;display:flex;"
    "align-items:center;justify-content:center;font-family:sans-serif\">minimal</body></html>";

static WebKitWebView* view;

static void on_request(WebKitURISchemeRequest* request, gpointer user) {
  (void)user;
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
  gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", on_request, NULL, NULL);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 650);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
