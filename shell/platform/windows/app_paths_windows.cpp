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

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, TaskMemFree> folder(raw);
  if (FAILED(hr) || !folder) return fail("unknown path");
  return std::filesystem::path(folder.get());
}
}  // namespace

Result<std::filesystem::path> app_data_dir_for(std::string_view identifier) {
  auto roaming = known_folder(FOLDERID_RoamingAppData);
  if (!roaming) return roaming;
  return *roaming / windows::widen(identifier);
}

// Caches and machine-bound data stay on this machine; settings and data roam with the user.
Result<std::filesystem::path> user_folder(UserFolder which) {
  switch (which) {
    case UserFolder::cache:
    case UserFolder::local_data: return known_folder(FOLDERID_LocalAppData);
    case UserFolder::config:
    case UserFolder::data: return known_folder(FOLDERID_RoamingAppData);
    case UserFolder::home: return known_folder(FOLDERID_Profile);
  }
  return fail("unknown path");
}

}  // namespace shell
