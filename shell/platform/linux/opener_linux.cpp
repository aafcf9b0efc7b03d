// Opening and revealing through GIO and the desktop's file manager.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/os_error.h"
#include "platform/linux/glib/gobject_ptr.h"
#include "plugins/opener/opener.h"

namespace shell::opener {
namespace {

using linux_backend::GCharPtr;
using linux_backend::GPtr;
using ErrorPtr = linux_backend::GErrorPtr;

Result<> launch_default(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  ErrorPtr err(raw);
  return fail(err ? err->message : "no application can open " + uri);
}

// Asks the file manager to select the item; without one on the bus, opens the folder.
Result<> reveal(const std::string& file_uri) {
  GError* raw = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr bus_err(raw);
  if (bus) {
    const char* uris[] = {file_uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    ErrorPtr call_err(raw);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  GPtr<GFile> file(g_file_new_for_uri(file_uri.c_str()));
  GPtr<GFile> parent(g_file_get_parent(file.get()));
  if (!parent) return launch_default(file_uri);
  GCharPtr parent_uri(g_file_get_uri(parent.get()));
  return launch_default(parent_uri.get());
}

}  // namespace

// A target with a scheme is handed over as is; a local path becomes a file:// URI.
Result<std::string> to_uri(const std::string& target) {
  GCharPtr scheme(g_uri_parse_scheme(target.c_str()));
  if (scheme) return target;
  GError* raw = nullptr;
  GCharPtr uri(g_filename_to_uri(target.c_str(), nullptr, &raw));
  ErrorPtr err(raw);
  if (!uri) return fail(err ? err->message : "not an absolute path: " + target);
  return std::string(uri.get());
}

Result<> existing(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return {};
  const int code = errno;
  return fail(os_error_text(code));
}

Result<> desktop_launch(std::string_view action, const std::string& uri) {
  return action == "reveal" ? reveal(uri) : launch_default(uri);
}

}  // namespace shell::opener
