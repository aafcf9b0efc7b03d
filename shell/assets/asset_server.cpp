#include "asset_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "core/text.h"

namespace shell {
namespace {

// Bytes of the first character of valid UTF-8.
std::size_t first_char_length(std::string_view s) {
  std::size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

std::string mime_for_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".webmanifest", "application/manifest+json"},
  }};
  for (const auto& [ext, mime] : kTypes)
    if (ends_with_ci(key, ext)) return std::string(mime);
  return "application/octet-stream";
}

Result<Asset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);

  std::string path = percent_decode_lossy(trimmed);
  if (path.empty())
    path = "index.html";
  else
    path.erase(0, first_char_length(path));

  const std::array<std::string, 4> candidates{
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    if (auto bytes = table.lookup(key)) return Asset{key, std::move(*bytes), mime_for_key(key)};
  }
  return fail("asset not found: " + path);
}

}  // namespace shell
