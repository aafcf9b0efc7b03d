#include "asset_scheme.h"

#include <libsoup/soup.h>

#include "assets/asset_server.h"
#include "glib/gobject_ptr.h"

namespace shell::linux_backend {
namespace {

struct SchemeData {
  AppHandle& app;
  std::function<bool(WebKitURISchemeRequest*)> calls;
};

// The path as requested, still percent-encoded: the asset rules decode it themselves.
std::string raw_path(const char* uri) {
  std::string_view u(uri ? uri : "");
  if (auto p = u.find("://"); p != std::string_view::npos) u.remove_prefix(p + 3);
  const auto slash = u.find('/');
  if (slash == std::string_view::npos) return "";
  u.remove_prefix(slash);
  if (auto q = u.find_first_of("?#"); q != std::string_view::npos) u = u.substr(0, q);
  return std::string(u);
}

void respond(WebKitURISchemeRequest* request, std::vector<std::uint8_t> bytes, const std::string& mime) {
  const auto size = gssize(bytes.size());
  auto* heap = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  g_bytes_unref(data);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // Set here too, or fetch() sees no Content-Type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer user) {
  auto* data = static_cast<SchemeData*>(user);
  if (data->calls && data->calls(request)) return;
  const std::string path = raw_path(webkit_uri_scheme_request_get_uri(request));
  const AssetTable* table = data->app.context().assets;
  auto asset = table ? serve_asset(*table, path) : Result<Asset>(fail("asset not found: " + path));
  if (!asset) {
    GErrorPtr err(g_error_new_literal(g_quark_from_static_string("asset"), 404, asset.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, err.get());
    return;
  }
  respond(request, std::move(asset->bytes), asset->mime);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AppHandle& app,
                           std::function<bool(WebKitURISchemeRequest*)> calls) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, new SchemeData{app, std::move(calls)},
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // Only documents of the app's own scheme may load anything from it. A frame of another
  // origin (or its worker) is refused in the web process, before WebKit copies a form's
  // or a POST's body to the shell, whose main loop that copy held for seconds.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kScheme);
}

}  // namespace shell::linux_backend
