#pragma once
#include <nlohmann/json.hpp>

namespace shell {
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
}  // namespace shell
