// The installer the updater uses: the platform's own (installer_linux.cpp,
// installer_windows.cpp) unless a test has put another in its place.
#include "installer.h"

namespace shell::updater {
namespace {

Installer& current() {
  static Installer installer;
  return installer;
}

InstallCheck& current_check() {
  static InstallCheck check;
  return check;
}

}  // namespace

void set_installer(Installer installer) { current() = std::move(installer); }

const Installer& installer() {
  static const Installer platform = install_over_running;
  return current() ? current() : platform;
}

void set_install_check(InstallCheck check) { current_check() = std::move(check); }

const InstallCheck& install_check() {
  static const InstallCheck platform = running_is_replaceable;
  return current_check() ? current_check() : platform;
}

}  // namespace shell::updater
