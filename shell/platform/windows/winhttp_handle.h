#pragma once
#include <windows.h>
// after windows.h, which it needs
#include <winhttp.h>

#include <memory>

namespace app::winhttp {

struct InternetClose {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
// A session, connection or request handle, closed when it goes.
using Handle = std::unique_ptr<void, InternetClose>;

}  // namespace app::winhttp
