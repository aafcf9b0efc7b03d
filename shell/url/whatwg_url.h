#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Absolute URLs parsed and serialized the way browsers do (the WHATWG URL
// rules, without a base URL). Used to recognise deep links handed to the app.
namespace shell::url {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized: "[::1]", opaque or domain
  std::optional<int> port;
  std::vector<std::string> path;  // segments, when the path is not opaque
  bool opaque_path = false;
  std::string opaque;  // the path when opaque_path is set ("mrvl:anime")
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  std::string href() const;
};

bool is_special_scheme(std::string_view scheme);

// Input is UTF-8; ill-formed sequences read as U+FFFD. Nothing on failure.
std::optional<Url> parse_url(std::string_view input);

}  // namespace shell::url
