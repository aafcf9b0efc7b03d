#pragma once
#include <string>
#include <string_view>

namespace app {

// The cause given when an https address redirects to an http one, which is not followed.
inline constexpr std::string_view kInsecureRedirectText = "redirect from https to http is not allowed";

// "404 Not Found"; codes without a standard reason read "<unknown status code>".
std::string status_line_text(long code);

// The HTTP client's error texts: the kind of failure, " for url (<url>)" and,
// when known, ": " and the cause.
std::string http_error_text(std::string_view kind, std::string_view url, std::string_view cause = {});

// "HTTP status client error (404 Not Found) for url (<url>)", or "server error" for 5xx.
std::string http_status_error_text(long code, std::string_view url);

}  // namespace app
