// One instance per desktop log-on: a named mutex marks the running instance, whose
// hidden window takes each later launch's record as a WM_COPYDATA message. The later
// launch waits until the running instance has handled it, and ends only when that
// instance answered 1.
#include <windows.h>

#include <span>

#include "plugins/single_instance/instance_claim.h"
#include "wide_text.h"

namespace shell::single_instance {
namespace {

// A running instance answers within its message loop's next turn; one that does not
// answer in this time is hung, and the later launch runs on its own rather than hang too.
constexpr UINT kHandoverWaitMs = 5000;

constexpr DWORD kHiddenExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;

struct Names {
  std::wstring mutex, window_class, title;
  explicit Names(const std::string& identifier)
      : mutex(windows::widen(identifier + "-sim")),
        window_class(windows::widen(identifier + "-sic")),
        title(windows::widen(identifier + "-siw")) {}
};

class WindowsInstance final : public InstanceGuard {
 public:
  WindowsInstance(HANDLE mutex, std::wstring window_class, Receiver receive)
      : mutex_(mutex), class_(std::move(window_class)), receive_(std::move(receive)) {}

  ~WindowsInstance() override {
    if (window_) DestroyWindow(window_);
    UnregisterClassW(class_.c_str(), GetModuleHandleW(nullptr));
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

  bool create_window(const std::wstring& title) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    window_ = CreateWindowExW(kHiddenExStyle, class_.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                              wc.hInstance, this);
    if (!window_) return false;
    SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    return true;
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      const std::span data(static_cast<const std::uint8_t*>(cds->lpData), cds->lpData ? cds->cbData : 0);
      if (auto record = read_handover(static_cast<std::uint32_t>(cds->dwData), data); record && self->receive_)
        self->receive_(std::move(*record));
      return 1;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HANDLE mutex_;
  std::wstring class_;
  Receiver receive_;
  HWND window_ = nullptr;
};

}  // namespace

Claim claim_instance(const std::string& identifier, const std::string& text, Receiver receive) {
  const Names names(identifier);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (!mutex) return {};
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    HWND running = FindWindowW(names.window_class.c_str(), names.title.c_str());
    // A mutex without its window: the running instance cannot take records, run beside it.
    if (!running) return {};
    COPYDATASTRUCT cds{};
    cds.dwData = kHandoverKind;
    cds.cbData = static_cast<DWORD>(text.size());
    cds.lpData = const_cast<char*>(text.data());
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandoverWaitMs, &answer);
    // Only 1 says the record was taken; a closing, hung or foreign window did not take it.
    if (sent == 0 || answer != 1) return {};
    return {Outcome::handed_over, nullptr};
  }
  auto instance = std::make_unique<WindowsInstance>(mutex, names.window_class, std::move(receive));
  if (!instance->create_window(names.title)) return {};
  return {Outcome::first, std::move(instance)};
}

std::string working_folder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);
  }
  return windows::is_valid_utf16(buf) ? windows::narrow(buf) : std::string();
}

}  // namespace shell::single_instance
