#include "web_window.h"

#include "asset_scheme.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace shell::linux_backend {
namespace {

Monitor monitor_info(GdkMonitor* m) {
  Monitor out;
  if (!m) return out;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const int scale = gdk_monitor_get_scale_factor(m);
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.position = {r.x * scale, r.y * scale};
  out.size = {r.width * scale, r.height * scale};
  out.scale_factor = scale;
  return out;
}

// Whether client-side shadows show here: a compositor runs and, on X11, the window
// manager leaves room for them (GTK draws a flat frame otherwise).
bool desktop_draws_shadows(GdkScreen* screen) {
  if (!gdk_screen_is_composited(screen)) return false;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS"));
#endif
  return true;
}

// Frames inside the page (the outside player's among them) get no way to read the
// clipboard: the readers refuse at once and a scripted paste does nothing. Nor may their
// scripts send anything to the app's scheme, whose bodies WebKit would otherwise copy
// onto the shell's main loop before the shell could turn them away. The methods cannot
// be put back, since their slots are fixed. The client's own page reads nothing from the
// clipboard either; it only writes, on a click. "@ORIGIN@" is the app's origin.
constexpr const char* kFrameGuard = R"js((() => {
  if (window === window.top) return;
  const refuse = () => Promise.reject(new DOMException('Clipboard reads are not allowed here', 'NotAllowedError'));
  const fix = (target, name, value) => {
    try { Object.defineProperty(target, name, { value, writable: false, configurable: false }); } catch {}
  };
  if (window.Clipboard) for (const m of ['read', 'readText']) fix(Clipboard.prototype, m, refuse);
  const exec = Document.prototype.execCommand;
  fix(Document.prototype, 'execCommand', function (command, ...rest) {
    return String(command).toLowerCase() === 'paste' ? false : exec.call(this, command, ...rest);
  });
  const scheme = new URL('@ORIGIN@').protocol;
  const ours = (target) => {
    try { return new URL(target instanceof Request ? target.url : String(target), document.baseURI).protocol === scheme; }
    catch { return false; }
  };
  const fetch = window.fetch;
  fix(window, 'fetch', function (input, init) {
    return ours(input) ? Promise.reject(new TypeError('Load failed')) : fetch.call(this, input, init);
  });
  const open = XMLHttpRequest.prototype.open;
  fix(XMLHttpRequest.prototype, 'open', function (method, url, ...rest) {
    if (ours(url)) throw new DOMException('Not allowed here', 'SecurityError');
    return open.call(this, method, url, ...rest);
  });
  const beacon = Navigator.prototype.sendBeacon;
  if (beacon) fix(Navigator.prototype, 'sendBeacon', function (url, data) { return ours(url) ? false : beacon.call(this, url, data); });
})();)js";

std::string frame_guard() {
  std::string script = kFrameGuard;
  const std::string mark = "@ORIGIN@";
  script.replace(script.find(mark), mark.size(), kOrigin);
  return script;
}

}  // namespace

WebWindow::WebWindow(WebKitWebContext* context, WebKitUserContentManager* content, const WindowConfig& config,
                     const Icon& icon, bool automation)
    : label_(config.label), devtools_(config.devtools) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.resizable);
  decorated_ = config.decorations;
  if (!config.decorations && config.shadow && desktop_draws_shadows(gtk_window_get_screen(window_))) {
    // No desktop frame for an undecorated window means no shadow either: GTK's own
    // client-side frame draws one, around a title bar that is an empty, never shown
    // widget. Without a compositor there is nothing to draw it with, so nothing is.
    GtkWidget* bar = gtk_event_box_new();
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_window_set_titlebar(window_, bar);
  } else {
    gtk_window_set_decorated(window_, config.decorations);
  }
  gtk_window_set_deletable(window_, config.closable);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (icon.width > 0 && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                              icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, pix);
    g_object_unref(pix);
  }

  // The player starts its video once the source lists have arrived, well after the click
  // that opened it; WebKit's default lets only silent media start without a fresh click.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", automation, "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, devtools_);
  // Scripts write to the clipboard only on a click and never read it without the
  // user's own paste; frames of other origins cannot read it at all, nor post to the
  // app's scheme (the guard above).
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  WebKitUserScript* guard = webkit_user_script_new(frame_guard().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, guard);
  webkit_user_script_unref(guard);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) set_fullscreen(true);
}

WebWindow::~WebWindow() = default;  // GTK owns the widgets; destroying the window frees them

void WebWindow::load(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_button_ = event->button;
    w->press_x_ = gint(event->x_root);
    w->press_y_ = gint(event->y_root);
    w->press_time_ = event->time;
  }
  return FALSE;  // the page still gets the press
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->state_ = event->new_window_state;
  w->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void WebWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void WebWindow::minimize() { gtk_window_iconify(window_); }
void WebWindow::toggle_maximize() {
  if (is_maximized())
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}
void WebWindow::unmaximize() { gtk_window_unmaximize(window_); }
void WebWindow::close() { gtk_window_close(window_); }
void WebWindow::set_fullscreen(bool on) {
  fullscreen_ = on;
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
}
void WebWindow::start_dragging() {
  if (press_button_ == 0) return;
  gtk_window_begin_move_drag(window_, gint(press_button_), press_x_, press_y_, press_time_);
}
void WebWindow::toggle_devtools() {
  if (!devtools_) return;  // a build without the inspector answers and opens nothing
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_attached_height(inspector) > 0)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

std::string WebWindow::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}
bool WebWindow::is_maximized() const { return gtk_window_is_maximized(window_); }
bool WebWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool WebWindow::is_focused() const { return gtk_window_is_active(window_); }
bool WebWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool WebWindow::is_decorated() const { return decorated_; }
bool WebWindow::is_resizable() const { return gtk_window_get_resizable(window_); }
double WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

Position WebWindow::inner_position() const {
  int x = 0, y = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view_))) gdk_window_get_origin(gw, &x, &y);
  const int s = int(scale_factor());
  return {x * s, y * s};
}
Position WebWindow::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  const int s = int(scale_factor());
  return {x * s, y * s};
}
Size WebWindow::inner_size() const {
  const int s = int(scale_factor());
  return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * s, gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * s};
}
Size WebWindow::outer_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const int s = int(scale_factor());
  return {w * s, h * s};
}
Position WebWindow::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}
std::optional<Monitor> WebWindow::current_monitor() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
  if (!m) return std::nullopt;
  return monitor_info(m);
}
std::optional<Monitor> WebWindow::primary_monitor() const {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  return monitor_info(m);
}
std::vector<Monitor> WebWindow::available_monitors() const {
  std::vector<Monitor> out;
  if (GdkDisplay* d = gdk_display_get_default())
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(monitor_info(gdk_display_get_monitor(d, i)));
  return out;
}
std::string WebWindow::theme() const {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

}  // namespace shell::linux_backend
