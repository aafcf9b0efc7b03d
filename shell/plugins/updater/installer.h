#pragma once
// Putting a verified update in place. On Windows the package is an installer run in
// passive mode; on Linux the package is the new executable itself: it replaces the
// running one in a single rename, and the new version starts once this process has
// ended and let go of its single-instance claim.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/result.h"

namespace shell::updater {

// Installs a package whose signature has been verified. On success the caller ends
// the application with exit code 0.
using Installer = std::function<Result<>(std::span<const std::uint8_t> package)>;

// The platform's installer: replace the running executable and start it at exit.
Result<> install_over_running(std::span<const std::uint8_t> package);

// Writes package beside target and renames it over target, keeping target's mode;
// target is left as it was when anything fails.
Result<> replace_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target);

// Whether a package could be put in place at all, asked before an update is offered:
// on Linux the running executable's folder must take a new file (a system-wide install
// belongs to the package manager).
using InstallCheck = std::function<Result<>()>;
Result<> running_is_replaceable();
Result<> folder_takes_files(const std::filesystem::path& dir);

// Starts exe, in a session of its own, when the process exits.
void relaunch_at_exit(std::filesystem::path exe);

// Tests replace the installer and its check; null restores the platform's.
void set_installer(Installer installer);
const Installer& installer();
void set_install_check(InstallCheck check);
const InstallCheck& install_check();

}  // namespace shell::updater
