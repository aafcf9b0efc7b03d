// Putting a verified update in place on Windows: the package is an installer, started
// in passive mode (progress shown, nothing asked) with its option to start the new
// version when it is done; the caller then ends the application with exit code 0.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/os_error.h"
#include "installer_windows.h"
#include "plugins/updater/installer.h"
#include "wide_text.h"

namespace shell::updater {
namespace {

std::unexpected<std::string> install_failed(const std::string& what, DWORD code) {
  return fail("failed to install the update: " + what + ": " + os_error_text(static_cast<int>(code)));
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

// A folder of this launch's own under the user's temporary folder: nobody else can have
// put a file where the installer is written.
Result<std::wstring> fresh_folder() {
  wchar_t tmp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
  if (n == 0 || n > MAX_PATH) return install_failed("the temporary folder", GetLastError());
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring dir = std::wstring(tmp) + L"morvale-update-" + std::to_wstring(random());
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return install_failed(windows::narrow(dir), GetLastError());
  }
  return install_failed("the temporary folder", ERROR_ALREADY_EXISTS);
}

Result<> write_file(const std::wstring& path, std::span<const std::uint8_t> bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return install_failed(windows::narrow(path), GetLastError());
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(f, bytes.data(), chunk, &put, nullptr)) {
      const DWORD code = GetLastError();
      CloseHandle(f);
      DeleteFileW(path.c_str());
      return install_failed(windows::narrow(path), code);
    }
    bytes = bytes.subspan(put);
  }
  CloseHandle(f);
  return {};
}

}  // namespace

PackageKind package_kind(std::span<const std::uint8_t> package) {
  static constexpr std::uint8_t kCompoundFile[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (package.size() >= 2 && package[0] == 'M' && package[1] == 'Z') return PackageKind::program;
  if (package.size() >= sizeof kCompoundFile && std::equal(std::begin(kCompoundFile), std::end(kCompoundFile), package.begin()))
    return PackageKind::database;
  return PackageKind::unknown;
}

InstallerLaunch installer_launch(PackageKind kind, const std::wstring& package_path, const std::wstring& system_dir) {
  if (kind == PackageKind::database)
    return {system_dir + L"\\msiexec.exe", L"/i " + quoted(package_path) + L" /passive AUTOLAUNCHAPP=True"};
  return {package_path, L"/P /R"};
}

Result<> install_over_running(std::span<const std::uint8_t> package) {
  const PackageKind kind = package_kind(package);
  if (kind == PackageKind::unknown)
    return fail("failed to install the update: the package is neither an installer program nor an installer database");
  auto dir = fresh_folder();
  if (!dir) return std::unexpected(dir.error());
  const std::wstring path = *dir + (kind == PackageKind::database ? L"\\morvale-setup.msi" : L"\\morvale-setup.exe");
  if (auto written = write_file(path, package); !written) return written;
  wchar_t system_dir[MAX_PATH];
  if (!GetSystemDirectoryW(system_dir, MAX_PATH)) return install_failed("the system folder", GetLastError());
  const InstallerLaunch launch = installer_launch(kind, path, system_dir);
  // Through the shell, not CreateProcess: an installer that asks for elevation gets the
  // system's prompt instead of a refusal. The call returns once the installer has been
  // started (or the prompt refused); the installer outlives this process, which it replaces.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = launch.file.c_str();
  info.lpParameters = launch.parameters.c_str();
  info.lpDirectory = dir->c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&info);
  const DWORD code = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started) return install_failed(windows::narrow(path), code);
  return {};
}

// The installer asks for what it needs itself (elevation included): nothing to check here.
Result<> running_is_replaceable() { return {}; }

}  // namespace shell::updater
