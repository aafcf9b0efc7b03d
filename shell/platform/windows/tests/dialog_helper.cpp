// Test helper: waits until a dialog box with the given title is shown, then leaves it
// ("wait") or closes it ("close"), as a user dismissing it would.
//   dialog_helper <title> wait|close
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "wide_text.h"

namespace {

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  wchar_t cls[64] = {}, title[256] = {};
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 256);
  // A box is shown only once its dialog procedure has set its title and message; before
  // that the title can already match while the message is still empty.
  if (std::wstring(cls) == L"#32770" && s->title == title && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The title from the command line as given, Cyrillic included (argv has the ANSI page's).
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide || n != 3) return 2;
  Search s{wide[1]};
  LocalFree(wide);
  // No limit of its own: the test's time-out ends a wait for a box that never comes.
  while (EnumWindows(visit, reinterpret_cast<LPARAM>(&s)), !s.found) Sleep(50);
  // The box's message, for the test to read: its children may come a moment after it.
  wchar_t text[1024] = {};
  while (!text[0]) {
    EnumChildWindows(
        s.found,
        [](HWND child, LPARAM out) -> BOOL {
          wchar_t t[1024] = {};
          GetWindowTextW(child, t, 1024);
          if (wcslen(t) > wcslen(reinterpret_cast<wchar_t*>(out))) wcscpy(reinterpret_cast<wchar_t*>(out), t);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(text));
    if (!text[0]) Sleep(50);
  }
  if (std::string(argv[2]) == "close") PostMessageW(s.found, WM_CLOSE, 0, 0);
  std::printf("%s\n", shell::windows::narrow(text).c_str());
  return 0;
}
