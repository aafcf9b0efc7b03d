#include "dispatch.h"

namespace shell {

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi, ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++, mark = ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1, ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

Result<CallScope> check_grant(const Grants& grants, const std::string& cmd, const std::string& window_label,
                              bool local_origin) {
  const std::string refused = "Command " + cmd + " not allowed by ACL";
  auto it = grants.commands.find(cmd);
  if (it == grants.commands.end() || !local_origin) return fail(refused);
  for (const GrantEntry& e : it->second) {
    if (e.context != "local") continue;
    bool window_ok = false;
    for (const auto& pat : e.windows) window_ok = window_ok || glob_match(pat, window_label);
    if (!window_ok) continue;
    CallScope scope;
    if (e.scope_id)
      if (auto s = grants.command_scopes.find(*e.scope_id); s != grants.command_scopes.end())
        scope.allow = s->second.allow, scope.deny = s->second.deny;
    const auto bar = cmd.find('|');
    const std::string group = cmd.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    if (auto g = grants.global_scopes.find(group); g != grants.global_scopes.end()) {
      scope.allow.insert(scope.allow.end(), g->second.allow.begin(), g->second.allow.end());
      scope.deny.insert(scope.deny.end(), g->second.deny.begin(), g->second.deny.end());
    }
    return scope;
  }
  return fail(refused);
}

void dispatch(AppHandle& app, Invoke call) {
  static constexpr std::string_view kPlugin = "plugin:";
  if (call.cmd.starts_with(kPlugin)) {
    auto scope = check_grant(app.context().grants, call.cmd, call.window_label, call.local_origin);
    if (!scope) return call.resolver.reject(scope.error());
    const std::string_view rest = std::string_view(call.cmd).substr(kPlugin.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view group = rest.substr(0, bar), command = rest.substr(bar + 1);
      call.scope_allow = std::move(scope->allow);
      call.scope_deny = std::move(scope->deny);
      for (auto& p : app.plugins())
        if (p->name() == group && p->handle(app, command, call)) return;
    }
    return call.resolver.reject("Command " + call.cmd + " not found");
  }
  if (auto& handler = app.invoke_handler(); handler && handler(app, call)) return;
  call.resolver.reject("Command " + call.cmd + " not found");
}

}  // namespace shell
