#pragma once
#include <string_view>

#include "asset_table.h"

// The front end compiled into this program; defined by the source that
// morvale_embed_assets generates from the front end's build output.
const shell::AssetTable& embedded_assets();

// The one global script hash, "'sha256-<Base64 of SHA-256>'" (53 characters).
std::string_view embedded_script_hash();
