#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// Parses the host part of an authority and answers its serialized form
// ("[::1]", "1.2.3.4", "example.com", an opaque host) or nothing on failure.
// Opaque hosts are what non-special schemes get; special schemes get the
// domain, IPv4 and IPv6 forms.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace shell::url::detail
