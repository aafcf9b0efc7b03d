#pragma once
#include "app.h"
#include "invoke.h"

namespace shell {

// Routes one page call: "plugin:" names pass the grant check and go to their group,
// everything else goes to the application's invoke handler.
void dispatch(AppHandle& app, Invoke call);

// The grant decision alone: the scope that applies when allowed, else the refusal text.
struct CallScope {
  std::vector<json> allow, deny;
};
Result<CallScope> check_grant(const Grants& grants, const std::string& cmd, const std::string& window_label,
                              bool local_origin);

// Glob over window labels: '*' any run, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
