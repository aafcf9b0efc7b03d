#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"
#include "core/result.h"

namespace shell {

// What the custom scheme answers for a request: the key actually served.
struct Asset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

// Resolves a request path against the table: exact key, then path + ".html",
// path + "/index.html", then the page template. No caching.
Result<Asset> serve_asset(const AssetTable& table, std::string_view request_path);

// Percent-decodes (malformed escapes stay as written) and then replaces each
// invalid UTF-8 sequence with U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Content type by the key's extension.
std::string mime_for_key(std::string_view key);

}  // namespace shell
