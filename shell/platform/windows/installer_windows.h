#pragma once
#include <cstdint>
#include <span>
#include <string>

// The two kinds of Windows package the updater installs, and how each is started.
namespace shell::updater {

enum class PackageKind {
  program,   // an installer program ("MZ"): run with /P (passive) and /R (start the app after)
  database,  // a Windows Installer database: msiexec /passive, AUTOLAUNCHAPP=True starts the app after
  unknown,
};
PackageKind package_kind(std::span<const std::uint8_t> package);

// What the shell is asked to open for the package at package_path, and with which
// options; system_dir is where msiexec is.
struct InstallerLaunch {
  std::wstring file;
  std::wstring parameters;
};
InstallerLaunch installer_launch(PackageKind kind, const std::wstring& package_path, const std::wstring& system_dir);

}  // namespace shell::updater
