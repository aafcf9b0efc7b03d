#pragma once
#include <filesystem>
#include <string_view>

#include "result.h"

namespace shell {
// The per-user data folder for an application identifier:
// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
Result<std::filesystem::path> app_data_dir_for(std::string_view identifier);

// The user's own folders that the page's path module names by number.
enum class UserFolder { cache, config, data, local_data, home };
Result<std::filesystem::path> user_folder(UserFolder which);
}  // namespace shell
