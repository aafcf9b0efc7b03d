// The main window's own behaviour, run under Wine: its first size, its minimum across
// minimising, maximising and full screen, and the top band that resizes it beside the
// page. A plain child window stands in for the web view's, placed where the window says
// the page goes. The program carries the executable's manifest, so it is DPI aware as
// the application is; sizes follow the prefix's scale, and the run given
// --expect-dpi=144 holds the prefix to 150 %.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "win32_window.h"

namespace shell::windows {
namespace {

UINT expected_dpi = 0;  // 0: whatever the prefix has

struct Box {
  LONG x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& b, std::ostream* os) { *os << b.w << "x" << b.h << " at " << b.x << "," << b.y; }
struct Extent {
  LONG w = 0, h = 0;
  bool operator==(const Extent&) const = default;
};
void PrintTo(const Extent& e, std::ostream* os) { *os << e.w << "x" << e.h; }
Box box(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The application's window: 1024 by 650, which is also its minimum, without decorations.
WindowConfig main_window() {
  WindowConfig c;
  c.title = "morvale window test";
  c.width = 1024;
  c.height = 650;
  c.min_width = 1024;
  c.min_height = 650;
  c.decorations = false;
  c.shadow = true;
  return c;
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

class Shown {
 public:
  Shown() {
    Win32Window::Hooks hooks;
    hooks.resized = [this](RECT r) {
      page_ = r;
      place_view();
    };
    window_ = std::make_unique<Win32Window>(main_window(), std::move(hooks));
    view_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd(), nullptr, nullptr, nullptr);
    page_ = window_->page_bounds();  // what the engine is given once it is ready
    place_view();
    window_->show();
    pump();
  }

  Win32Window& window() { return *window_; }
  HWND hwnd() const { return window_->hwnd(); }
  HWND view() const { return view_; }
  int px(int dip) const { return MulDiv(dip, int(GetDpiForWindow(hwnd())), USER_DEFAULT_SCREEN_DPI); }
  Box page() const { return box(page_); }
  Box frame() const {
    RECT r;
    GetWindowRect(hwnd(), &r);
    return box(r);
  }
  // The client area, on the screen.
  Box client() const {
    RECT r;
    GetClientRect(hwnd(), &r);
    MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    return box(r);
  }
  Extent client_size() const {
    const Box c = client();
    return {c.w, c.h};
  }
  Box monitor(bool work) const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &info);
    return box(work ? info.rcWork : info.rcMonitor);
  }
  void resize_to_client(int w, int h) {
    const Box f = frame(), c = client();
    SetWindowPos(hwnd(), nullptr, 0, 0, w + f.w - c.w, h + f.h - c.h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump();
  }
  void command(WPARAM sc) {
    SendMessageW(hwnd(), WM_SYSCOMMAND, sc, 0);
    pump();
  }
  // Which window a press at this client point lands on, and what the window's own
  // hit test answers there.
  HWND window_at(POINT client_point) const {
    return ChildWindowFromPointEx(hwnd(), client_point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
  }
  LRESULT hit_at(POINT client_point) const {
    ClientToScreen(hwnd(), &client_point);
    return SendMessageW(hwnd(), WM_NCHITTEST, 0, MAKELPARAM(client_point.x, client_point.y));
  }

 private:
  void place_view() {
    if (view_)
      SetWindowPos(view_, nullptr, page_.left, page_.top, page_.right - page_.left, page_.bottom - page_.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  std::unique_ptr<Win32Window> window_;
  HWND view_ = nullptr;
  RECT page_{};
};

TEST(Win32Window, RunsAtThePrefixScale) {
  Shown s;
  const UINT dpi = GetDpiForWindow(s.hwnd());
  if (expected_dpi) {
    EXPECT_EQ(dpi, expected_dpi);
  }
  EXPECT_DOUBLE_EQ(s.window().scale_factor(), dpi / 96.0);
}

TEST(Win32Window, OpensWithTheConfiguredClientAreaAndThePageBelowTheTopBand) {
  Shown s;
  EXPECT_EQ(s.client_size(), (Extent{s.px(1024), s.px(650)}));
  EXPECT_EQ(s.window().inner_size().width, s.px(1024));
  EXPECT_EQ(s.window().inner_size().height, s.px(650));
  // The page fills the client area but for a band at the top, thinner than half the
  // page's title bar.
  const Box page = s.page();
  EXPECT_EQ(page.x, 0);
  EXPECT_EQ(page.w, s.px(1024));
  EXPECT_GT(page.y, 0);
  EXPECT_LT(page.y, s.px(14));
  EXPECT_EQ(page.y + page.h, s.px(650));
}

TEST(Win32Window, CannotBeMadeSmallerThanItsFirstSize) {
  Shown s;
  s.resize_to_client(s.px(600), s.px(400));
  EXPECT_EQ(s.client_size(), (Extent{s.px(1024), s.px(650)}));
}

// Minimises and restores three times; the window comes back where and as large as it
// was.
void minimise_and_restore(Shown& s, void (*minimise)(Shown&), void (*restore)(Shown&)) {
  const Box frame = s.frame(), page = s.page();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    minimise(s);
    EXPECT_TRUE(s.window().is_minimized());
    restore(s);
    EXPECT_FALSE(s.window().is_minimized());
    EXPECT_EQ(s.frame(), frame);
    EXPECT_EQ(s.page(), page);
  }
}

// Its minimum is still its first size.
void expect_first_minimum(Shown& s) {
  s.resize_to_client(s.px(600), s.px(400));
  EXPECT_EQ(s.client_size(), (Extent{s.px(1024), s.px(650)}));
}

void page_button(Shown& s) {
  s.window().minimize();
  pump();
}
void system_minimise(Shown& s) { s.command(SC_MINIMIZE); }
void taskbar_restore(Shown& s) { s.command(SC_RESTORE); }
void show_restored(Shown& s) {
  ShowWindow(s.hwnd(), SW_RESTORE);
  pump();
}

TEST(Win32Window, MinimiseAndRestoreAtTheMinimumKeepTheSizeAndTheMinimum) {
  struct Case {
    const char* name;
    void (*minimise)(Shown&);
    void (*restore)(Shown&);
  };
  const Case cases[] = {
      {"the page's button, then the taskbar", page_button, taskbar_restore},
      {"the system menu, then the taskbar", system_minimise, taskbar_restore},
      {"the page's button, then a restore", page_button, show_restored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s;
    minimise_and_restore(s, c.minimise, c.restore);
    expect_first_minimum(s);
  }
}

TEST(Win32Window, MinimisedWhileMaximisedComesBackOnTheWorkArea) {
  Shown s;
  s.window().toggle_maximize();
  pump();
  ASSERT_TRUE(s.window().is_maximized());
  minimise_and_restore(s, page_button, taskbar_restore);
  EXPECT_TRUE(s.window().is_maximized());
  EXPECT_EQ(s.client(), s.monitor(true));
  s.window().unmaximize();
  pump();
  expect_first_minimum(s);
}

TEST(Win32Window, MaximisedFillsTheWorkArea) {
  Shown s;
  s.window().toggle_maximize();
  pump();
  ASSERT_TRUE(s.window().is_maximized());
  EXPECT_EQ(s.client(), s.monitor(true));
  EXPECT_EQ(s.page(), (Box{0, 0, s.monitor(true).w, s.monitor(true).h}));
  s.window().toggle_maximize();
  pump();
  EXPECT_FALSE(s.window().is_maximized());
  EXPECT_EQ(s.client_size(), (Extent{s.px(1024), s.px(650)}));
}

TEST(Win32Window, LeavingFullScreenGivesBackTheStateBefore) {
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    Shown s;
    // A normal place of its own, away from the monitor's corner.
    SetWindowPos(s.hwnd(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump();
    const Box normal = s.frame();
    if (maximised) {
      s.window().toggle_maximize();
      pump();
      ASSERT_TRUE(s.window().is_maximized());
    }
    const Box before = s.frame(), client = s.client(), page = s.page();

    s.window().set_fullscreen(true);
    pump();
    EXPECT_TRUE(s.window().is_fullscreen());
    EXPECT_EQ(s.frame(), s.monitor(false));
    EXPECT_EQ(s.client(), s.monitor(false));
    EXPECT_EQ(s.page(), (Box{0, 0, s.monitor(false).w, s.monitor(false).h}));

    s.window().set_fullscreen(false);
    pump();
    EXPECT_FALSE(s.window().is_fullscreen());
    EXPECT_EQ(s.window().is_maximized(), maximised);
    EXPECT_EQ(s.frame(), before);
    EXPECT_EQ(s.client(), client);
    EXPECT_EQ(s.page(), page);
    if (maximised) {
      EXPECT_EQ(s.client(), s.monitor(true));
      s.window().unmaximize();
      pump();
      EXPECT_EQ(s.frame(), normal);
    }
  }
}

TEST(Win32Window, TheTopEdgeResizesBesideThePageUnlessMaximisedOrFullScreen) {
  struct Case {
    const char* name;
    void (*enter)(Win32Window&);
    bool band;
  };
  const Case cases[] = {
      {"normal", [](Win32Window&) {}, true},
      {"maximised", [](Win32Window& w) { w.toggle_maximize(); }, false},
      {"full screen", [](Win32Window& w) { w.set_fullscreen(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s;
    c.enter(s.window());
    pump();
    const Extent size = s.client_size();
    const LONG x = size.w / 2;
    const Box page = s.page();
    EXPECT_EQ(page.y + page.h, size.h);
    EXPECT_EQ(page.w, size.w);
    if (c.band) {
      ASSERT_GT(page.y, 0);
      for (const LONG y : {LONG(0), page.y - 1}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(s.window_at({x, y}), s.hwnd());
        EXPECT_EQ(s.hit_at({x, y}), HTTOP);
      }
    } else {
      EXPECT_EQ(page.y, 0);
    }
    // Below the band, or from the top row without one, presses reach the page.
    EXPECT_EQ(s.window_at({x, page.y}), s.view());
    EXPECT_EQ(s.hit_at({x, page.y}), HTCLIENT);
  }
}

// The null display driver's screen is 1024 by 768, which at 150 % holds no more than the
// minimum: the run at that scale leaves these out.
TEST(Win32WindowWithRoom, GrowsBeyondItsFirstSize) {
  Shown s;
  s.resize_to_client(s.px(1024), s.px(650) + 100);
  EXPECT_EQ(s.client_size(), (Extent{s.px(1024), s.px(650) + 100}));
}

TEST(Win32WindowWithRoom, MinimiseAndRestoreKeepALargerSizeAndTheMinimum) {
  Shown s;
  s.resize_to_client(s.px(1024), s.px(650) + 100);
  ASSERT_EQ(s.client_size(), (Extent{s.px(1024), s.px(650) + 100}));
  minimise_and_restore(s, page_button, taskbar_restore);
  expect_first_minimum(s);
}

}  // namespace
}  // namespace shell::windows

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--expect-dpi=", 13) == 0) shell::windows::expected_dpi = UINT(std::atoi(argv[i] + 13));
  return RUN_ALL_TESTS();
}
