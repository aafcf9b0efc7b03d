#pragma once
#include <string_view>

#include "core/context.h"
#include "core/result.h"

namespace app {

// The application context from the data fixed at build time.
shell::Result<shell::Context> build_context();

// The same, from given texts (tests feed malformed ones).
shell::Result<shell::Context> context_from(std::string_view config_json, std::string_view grants_json);

}  // namespace app
