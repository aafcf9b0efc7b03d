#!/usr/bin/env bash
# Brings the Debian and npm packages the build and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev
  libsodium-dev libsoup-3.0-dev libgtest-dev libgmock-dev minisign
  xvfb xauth webkit2gtk-driver x11-utils xcompmgr libx11-dev
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-plugins-good
  chromium ffmpeg nodejs
  g++-mingw-w64-x86-64-posix wine wine64 icoutils
)
missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, exactly as locked.
for dir in frontend testing; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

# The WebView2 SDK for the Windows cross build, restored with dotnet into build/.
bash scripts/webview2-sdk.sh
