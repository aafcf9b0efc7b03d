#pragma once
#include <optional>
#include <string>

// Which proxy a WinHTTP request goes through: the proxy variables when one is set for
// the address's scheme, otherwise the user's Internet Settings (a fixed proxy, or the
// configuration script or discovery those settings ask for).
namespace app::winhttp {

struct Proxy {
  std::wstring server, bypass;
};

// The proxy the variables name for this scheme, as curl reads them.
std::optional<std::string> proxy_variable(bool https);

// Whether the Internet Settings ask for a configuration script or discovery, a network
// wait of its own.
bool internet_settings_look_up();

// The proxy for one address; none means the request goes direct. May wait on the
// network (a configuration script): never call it on a thread that must not wait.
std::optional<Proxy> proxy_for(const std::wstring& url, bool https);

}  // namespace app::winhttp
