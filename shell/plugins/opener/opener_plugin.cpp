// The opener: scopes decide, then the platform's desktop (opener_linux.cpp,
// opener_windows.cpp) opens or reveals.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "groups/args.h"
#include "opener.h"
#include "opener_scope.h"
#include "plugins/plugins.h"

namespace shell {
namespace opener {
namespace {

Launcher g_launcher = nullptr;

#ifdef MORVALE_TEST_HOOKS
// Test builds only: with MORVALE_TEST_OPENER_LOG set, targets are written there
// ("<action> <uri>" a line) instead of reaching the desktop.
Result<> log_launch(std::string_view action, const std::string& uri) {
  std::ofstream out(std::getenv("MORVALE_TEST_OPENER_LOG"), std::ios::app);
  out << action << ' ' << uri << '\n';
  if (!out) return fail("cannot write the opener log");
  return {};
}
#endif

Result<> launch(std::string_view action, const std::string& uri) {
  if (g_launcher) return g_launcher(action, uri);
#ifdef MORVALE_TEST_HOOKS
  if (const char* log = std::getenv("MORVALE_TEST_OPENER_LOG"); log && *log) return log_launch(action, uri);
#endif
  return desktop_launch(action, uri);
}

Result<> reveal_paths(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (auto there = existing(p); !there) return there;
    auto uri = to_uri(p);
    if (!uri) return fail(uri.error());
    if (auto r = launch("reveal", *uri); !r) return r;
  }
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  bool handle(AppHandle&, std::string_view c, Invoke& call) override {
    using groups::arg;
    if (c == "open_path") {
      auto path = arg<std::string>(call, "path", "a string");
      if (!path) return call.resolver.reject(path.error()), true;
      if (!scope_allows(call.scope_allow, call.scope_deny, "path", *path))
        return call.resolver.reject("Not allowed to open path " + *path), true;
      auto uri = to_uri(*path);
      return finish(call, uri ? launch("open", *uri) : Result<>(fail(uri.error()))), true;
    }
    if (c == "open_url") {
      auto url = arg<std::string>(call, "url", "a string");
      if (!url) return call.resolver.reject(url.error()), true;
      if (!scope_allows(call.scope_allow, call.scope_deny, "url", *url))
        return call.resolver.reject("Not allowed to open url " + *url), true;
      return finish(call, launch("open", *url)), true;
    }
    if (c == "reveal_item_in_dir") {
      std::vector<std::string> paths;
      if (call.args.is_object() && call.args.contains("path")) {
        auto one = arg<std::string>(call, "path", "a string");
        if (!one) return call.resolver.reject(one.error()), true;
        paths.push_back(*one);
      } else {
        auto many = arg<std::vector<std::string>>(call, "paths", "a sequence");
        if (!many) return call.resolver.reject(many.error()), true;
        paths = std::move(*many);
      }
      return finish(call, reveal_paths(paths)), true;
    }
    return false;
  }

  std::string page_script() const override { return link_click_script(); }

 private:
  static void finish(const Invoke& call, const Result<>& r) {
    if (r)
      call.resolver.resolve(nullptr);
    else
      call.resolver.reject(r.error());
  }
};

}  // namespace

void set_launcher(Launcher launcher) { g_launcher = launcher; }

std::string link_click_script() {
  return R"JS((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  // Bubble phase on window: the page's own handlers get the click first.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const a = e.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement);
    if (!a || !a.href) return;
    let url;
    try { url = new URL(a.href, window.location.href); } catch { return; }
    if (url.origin === window.location.origin || !schemes.includes(url.protocol)) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    e.preventDefault();
    window.__MORVALE_SHELL__.invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });
})();)JS";
}

}  // namespace opener

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<opener::OpenerPlugin>(); }

}  // namespace shell
