#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include <memory>

#include "core/app_paths.h"
#include "wide_text.h"

namespace shell {
namespace {
struct TaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};
}  // namespace

Result<std::filesystem::path> app_data_dir_for(std::string_view identifier) {
  wchar_t* raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, TaskMemFree> folder(raw);
  if (FAILED(hr) || !folder) return fail("unknown path");
  return std::filesystem::path(folder.get()) / windows::widen(identifier);
}

}  // namespace shell
