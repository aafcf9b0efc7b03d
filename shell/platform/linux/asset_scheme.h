#pragma once
#include <webkit2/webkit2.h>

#include <functional>

#include "core/app.h"

namespace shell::linux_backend {

// The scheme the embedded pages are served under; the origin never changes.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://localhost";

// Registers the scheme on the context: secure and CORS-enabled, so the page gets
// local storage, crypto.subtle and the clipboard. Not document.cookie: WebKit keeps no
// cookies for a document outside http(s), whatever the scheme's registration.
// `calls` sees each request first and takes those of the page bridge's call route.
void register_asset_scheme(WebKitWebContext* context, AppHandle& app,
                           std::function<bool(WebKitURISchemeRequest*)> calls = {});

}  // namespace shell::linux_backend
