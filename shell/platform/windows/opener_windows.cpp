// Opening and revealing through the shell: a URL or file goes to its default handler
// with ShellExecuteExW, an item is shown selected in its folder.
#include <windows.h>
// after windows.h, which they need
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "core/os_error.h"
#include "plugins/opener/opener.h"
#include "wide_text.h"

namespace shell::opener {
namespace {

using windows::narrow;
using windows::widen;

Result<> system_failure(DWORD code) { return fail(os_error_text(static_cast<int>(code))); }

// A file:// URI as the path it names; anything else as it is.
std::wstring shell_target(const std::string& uri) {
  std::wstring wide = widen(uri);
  if (!UrlIsFileUrlW(wide.c_str())) return wide;
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (FAILED(PathCreateFromUrlW(wide.c_str(), path.data(), &size, 0))) return wide;
  path.resize(size);
  return path;
}

Result<> open_default(const std::string& uri) {
  const std::wstring target = shell_target(uri);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Wait until the handler has been started: this thread may end right after.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return system_failure(GetLastError());
  return {};
}

Result<> reveal(const std::string& uri) {
  const std::wstring path = shell_target(uri);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
  HRESULT shown = E_FAIL;
  if (item) {
    shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  if (SUCCEEDED(shown)) return {};
  // Without a shell that selects items, the folder itself opens.
  const std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
  return open_default(narrow(folder));
}

}  // namespace

Result<std::string> to_uri(const std::string& target) {
  const std::wstring wide = widen(target);
  // "C:\…" would read as the scheme "c": a path is told apart first.
  if (!PathIsURLW(wide.c_str()) || (wide.size() >= 2 && wide[1] == L':')) {
    if (PathIsRelativeW(wide.c_str())) return fail("not an absolute path: " + target);
    std::wstring url(32768, L'\0');
    DWORD size = static_cast<DWORD>(url.size());
    if (FAILED(UrlCreateFromPathW(wide.c_str(), url.data(), &size, 0))) return fail("not an absolute path: " + target);
    url.resize(size);
    return narrow(url);
  }
  return target;
}

Result<> existing(const std::string& path) {
  if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  return system_failure(GetLastError());
}

Result<> desktop_launch(std::string_view action, const std::string& uri) {
  return action == "reveal" ? reveal(uri) : open_default(uri);
}

}  // namespace shell::opener
