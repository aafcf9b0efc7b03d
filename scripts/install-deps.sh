#!/usr/bin/env bash
# Brings the Debian and npm packages the build and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev
  libsodium-dev libsoup-3.0-dev libgtest-dev libgmock-dev minisign
  xvfb xauth webkit2gtk-driver x11-utils xcompmgr libx11-dev openbox xdotool  # a window manager and real pointer events for the title bar's tests
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-plugins-good libgstreamer1.0-dev
  chromium ffmpeg nodejs fonts-noto-color-emoji
  g++-mingw-w64-x86-64-posix wine wine64 icoutils nsis  # nsis: the Windows installer
  dpkg-dev autoconf automake libtool  # the Windows build compiles libsodium and brotli from source
)
missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# The Windows build takes libsodium and brotli from Debian's own source packages, which
# apt reaches only through a deb-src entry.
need_update=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  echo "Adding Debian source entries for $VERSION_CODENAME"
  $SUDO tee /etc/apt/sources.list.d/morvale-deb-src.sources >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  need_update=1
fi
if ((${#missing[@]})) || ((need_update)); then
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, exactly as locked.
bash scripts/npm-packages.sh

# The WebView2 SDK for the Windows cross build, restored with dotnet into build/.
bash scripts/webview2-sdk.sh
