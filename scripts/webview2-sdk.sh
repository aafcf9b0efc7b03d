#!/usr/bin/env bash
# Restores the pinned WebView2 SDK package with the machine's dotnet into
# build/webview2-sdk (never committed) and links the files the Windows build takes
# from it: include/WebView2.h, x64/WebView2Loader.dll and, for its target version only,
# include/WebView2EnvironmentOptions.h. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
command -v dotnet >/dev/null || { echo "dotnet (the .NET SDK) is needed to restore the WebView2 SDK" >&2; exit 1; }
project=packaging/windows/webview2-sdk/webview2-sdk.csproj
out=build/webview2-sdk
version="$(sed -n 's:.*<WebView2SdkVersion>\(.*\)</WebView2SdkVersion>.*:\1:p' "$project")"
package="$out/packages/microsoft.web.webview2/$version"
if [ ! -f "$package/build/native/include/WebView2.h" ]; then
  # The restore's own intermediate files stay in the build folder too.
  dotnet restore "$project" --packages "$out/packages" -p:BaseIntermediateOutputPath="$PWD/$out/obj/" \
    --verbosity quiet -nologo
fi
mkdir -p "$out/include" "$out/x64"
ln -sfn "$PWD/$package/build/native/include/WebView2.h" "$out/include/WebView2.h"
# Read at configure time for the SDK's target version, never included.
ln -sfn "$PWD/$package/build/native/include/WebView2EnvironmentOptions.h" "$out/include/WebView2EnvironmentOptions.h"
ln -sfn "$PWD/$package/build/native/x64/WebView2Loader.dll" "$out/x64/WebView2Loader.dll"
echo "$version" > "$out/version"
