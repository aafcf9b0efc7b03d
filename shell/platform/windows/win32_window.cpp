#include "win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>

#include "wide_text.h"

namespace shell::windows {
namespace {

constexpr wchar_t kClassName[] = L"morvale-main-window";

UINT dpi_of(HWND hwnd) {
  const UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int scaled(int dip, UINT dpi) { return MulDiv(dip, int(dpi), USER_DEFAULT_SCREEN_DPI); }

Monitor monitor_info(HMONITOR m) {
  Monitor out;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!m || !GetMonitorInfoW(m, &info)) return out;
  out.name = narrow(info.szDevice);
  out.position = {info.rcMonitor.left, info.rcMonitor.top};
  out.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
  UINT dx = USER_DEFAULT_SCREEN_DPI, dy = USER_DEFAULT_SCREEN_DPI;
  if (FAILED(GetDpiForMonitor(m, MDT_EFFECTIVE_DPI, &dx, &dy))) dx = USER_DEFAULT_SCREEN_DPI;
  out.scale_factor = dx / double(USER_DEFAULT_SCREEN_DPI);
  return out;
}

// The band at the top where the caption's frame would be: it resizes the window.
int top_band(UINT dpi) {
  return GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// The top band shows the title bar's colour above the page, and the window's background
// before the page draws.
HBRUSH band_brush() {
  static const HBRUSH brush = CreateSolidBrush(RGB(0x19, 0x19, 0x19));
  return brush;
}

}  // namespace

Win32Window::Win32Window(const WindowConfig& config, Hooks hooks)
    : label_(config.label), hooks_(std::move(hooks)), min_size_{config.min_width, config.min_height},
      decorated_(config.decorations), resizable_(config.resizable), maximized_at_start_(config.maximized) {
  before_fullscreen_.length = sizeof before_fullscreen_;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = band_brush();
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);

  // The caption style stays, so the window keeps the system's snapping, shadow, minimise
  // animation and taskbar behaviour; WM_NCCALCSIZE takes the caption and frame away.
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!config.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!config.minimizable) style &= ~WS_MINIMIZEBOX;
  const std::wstring title = widen(config.title);
  hwnd_ = CreateWindowExW(0, kClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return;
  // The configured size is the client area's.
  const UINT dpi = dpi_of(hwnd_);
  const RECT frame = frame_insets(dpi);
  SetWindowPos(hwnd_, nullptr, 0, 0, scaled(config.width, dpi) + frame.left + frame.right,
               scaled(config.height, dpi) + frame.top + frame.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (!config.decorations && config.shadow) {
    // A one-pixel sheet of frame inside the client area is what makes DWM draw the
    // shadow around a window without a visible frame.
    const MARGINS margins{0, 0, 1, 0};
    DwmExtendFrameIntoClientArea(hwnd_, &margins);
  }
  if (!config.closable) EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

Win32Window::~Win32Window() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void Win32Window::show() {
  ShowWindow(hwnd_, maximized_at_start_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

LRESULT CALLBACK Win32Window::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCALCSIZE:
      if (wp && !decorated_) {
        // The system's frame stays on the left, right and bottom, where Windows draws it
        // invisible and keeps it as the resize border; the caption goes. Maximised, the
        // frame hangs off the screen, so the top loses as much.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
        const LONG top = params->rgrc[0].top;
        const LRESULT r = DefWindowProcW(hwnd_, msg, wp, lp);
        if (r != 0) return r;
        params->rgrc[0].top = top;
        if (IsZoomed(hwnd_) && !fullscreen_) params->rgrc[0].top += top_band(dpi_of(hwnd_));
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      // The top edge resizes too, in the band above the page where the caption's frame
      // would be.
      const LRESULT hit = DefWindowProcW(hwnd_, msg, wp, lp);
      if (hit != HTCLIENT || !has_top_band()) return hit;
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(hwnd_, &p);
      return p.y < top_band(dpi_of(hwnd_)) ? HTTOP : HTCLIENT;
    }
    case WM_GETMINMAXINFO: {
      // Maximised, the window fills the work area, even one smaller than the minimum.
      if (IsZoomed(hwnd_)) return 0;
      // The minimum is the client area's; the frame the window keeps adds to it. Taken
      // from the frame's metrics, not from the window's rectangles: minimised, those are
      // the taskbar's stub, and before the caption goes they still hold it.
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      const UINT dpi = dpi_of(hwnd_);
      const RECT frame = frame_insets(dpi);
      if (min_size_.cx > 0) info->ptMinTrackSize.x = scaled(min_size_.cx, dpi) + frame.left + frame.right;
      if (min_size_.cy > 0) info->ptMinTrackSize.y = scaled(min_size_.cy, dpi) + frame.top + frame.bottom;
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (hooks_.shown) hooks_.shown(wp != SIZE_MINIMIZED);
      if (hooks_.resized && wp != SIZE_MINIMIZED) {
        hooks_.resized(page_bounds());
      }
      return 0;
    case WM_MOVE:
      if (hooks_.moved) hooks_.moved();
      return 0;
    // Activation gives the window the focus (DefWindowProc); the keys belong to the page.
    case WM_SETFOCUS:
      if (hooks_.focused) hooks_.focused();
      return 0;
    case WM_CLOSE:
      destroy();
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void Win32Window::eval(const std::string& script) {
  if (hooks_.eval) hooks_.eval(script);
}

void Win32Window::destroy() {
  if (!hwnd_) return;
  if (hooks_.closing) hooks_.closing();
  DestroyWindow(hwnd_);
}

void Win32Window::minimize() { ShowWindow(hwnd_, SW_MINIMIZE); }
void Win32Window::toggle_maximize() { ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }
void Win32Window::unmaximize() {
  if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
}
void Win32Window::close() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

void Win32Window::set_fullscreen(bool on) {
  if (on == fullscreen_ || !hwnd_) return;
  if (on) {
    GetWindowPlacement(hwnd_, &before_fullscreen_);
    style_before_fullscreen_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
    fullscreen_ = true;
    // Not maximised while it covers the monitor, so that leaving maximises it again.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, (style_before_fullscreen_ & ~(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE)) | WS_POPUP);
    const RECT& r = info.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    fullscreen_ = false;
    // The placement shows the window as it was: maximised to the work area with its
    // normal place kept, or at that place.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style_before_fullscreen_ & ~WS_MAXIMIZE);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    SetWindowPlacement(hwnd_, &before_fullscreen_);
  }
}

// The press that asked for this is still down: the system's own move loop takes it over,
// as if it had landed on a caption. Posted, so that loop runs from the main loop and not
// inside the web view's event that brought the call.
void Win32Window::start_dragging() {
  if (!hwnd_ || fullscreen_) return;
  ReleaseCapture();
  POINT p;
  GetCursorPos(&p);
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
}

void Win32Window::toggle_devtools() {
  if (hooks_.toggle_devtools) hooks_.toggle_devtools();
}

std::string Win32Window::title() const {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd_, text, 512);
  return narrow(text);
}

RECT Win32Window::frame_insets(UINT dpi) const {
  RECT r{};
  AdjustWindowRectExForDpi(&r, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
  return {-r.left, decorated_ ? -r.top : 0, r.right, r.bottom};
}

bool Win32Window::has_top_band() const {
  return !decorated_ && resizable_ && !fullscreen_ && !IsZoomed(hwnd_);
}

RECT Win32Window::page_bounds() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  if (has_top_band()) r.top = std::min(r.bottom, r.top + LONG(top_band(dpi_of(hwnd_))));
  return r;
}

bool Win32Window::is_maximized() const { return hwnd_ && IsZoomed(hwnd_); }
bool Win32Window::is_minimized() const { return hwnd_ && IsIconic(hwnd_); }
bool Win32Window::is_focused() const { return hwnd_ && GetForegroundWindow() == hwnd_; }
bool Win32Window::is_visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
double Win32Window::scale_factor() const { return dpi_of(hwnd_) / double(USER_DEFAULT_SCREEN_DPI); }

Position Win32Window::inner_position() const {
  POINT p{0, 0};
  ClientToScreen(hwnd_, &p);
  return {p.x, p.y};
}

Position Win32Window::outer_position() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.left, r.top};
}

Size Win32Window::inner_size() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return {r.right, r.bottom};
}

// Without a visible frame, the window is what the client area shows.
Size Win32Window::outer_size() const { return inner_size(); }

Position Win32Window::cursor_position() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

std::optional<Monitor> Win32Window::current_monitor() const {
  return monitor_info(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
}

std::optional<Monitor> Win32Window::primary_monitor() const {
  return monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::vector<Monitor> Win32Window::available_monitors() const {
  std::vector<Monitor> out;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<Monitor>*>(list)->push_back(monitor_info(m));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::string Win32Window::theme() const {
  DWORD light = 1, size = sizeof light;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light ? "light" : "dark";
}

}  // namespace shell::windows
