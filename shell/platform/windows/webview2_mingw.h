#pragma once
// The WebView2 SDK header, as the WebView2 adapter alone includes it. The header is
// written for MSVC; under mingw-w64 two of its assumptions need help:
// - it includes "EventToken.h", a name mingw-w64 ships in lower case (<eventtoken.h>):
//   the build links that name to mingw's header in a folder of its own (CMakeLists.txt);
// - MSVC finds interface IDs through __uuidof and the SDK's import libraries, which
//   mingw has neither of: the pinned header defines each IID_ constant itself
//   (selectany), so the adapter passes those to QueryInterface and never uses __uuidof
//   (nor ComPtr::As, which needs it); the one it only declares (LIBID_WebView2, the
//   type library's) is never used.
#include <windows.h>

#include <eventtoken.h>

#include <WebView2.h>
