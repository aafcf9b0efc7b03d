// The updater: checks the configured manifest endpoint, downloads the package with
// progress on the page's channel, verifies its minisign signature against the
// configured public key and only then installs it and ends the application.
// Network and file work run on the blocking pool; the page hears from the main loop.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/app.h"
#include "core/runtime.h"
#include "groups/args.h"
#include "installer.h"
#include "manifest.h"
#include "minisign.h"
#include "plugins/plugins.h"
#include "update_http.h"

namespace shell {
namespace updater {
namespace {

struct Pending {
  Release release;
  std::string current_version;
  std::vector<std::uint8_t> verified;  // the package once its signature held
  bool downloaded = false;
  std::mutex mu;  // guards verified and downloaded
};

// Answers the page's channel from the main loop, in the order the events were made.
void send_event(AppHandle* app, long long channel, json payload) {
  runtime::on_main([app, channel, payload = std::move(payload)] {
    if (Window* w = app->main_window())
      w->eval("window.__MORVALE_SHELL__.deliver(" + std::to_string(channel) + "," +
              payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")");
  });
}

Result<std::vector<std::uint8_t>> download_verified(AppHandle* app, long long channel, const Release& release,
                                                    const std::string& pubkey) {
  BodyProgress progress{
      [app, channel](std::optional<std::uint64_t> length) {
        send_event(app, channel,
                   {{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
      },
      [app, channel](std::size_t chunk) {
        send_event(app, channel, {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      }};
  auto fetched = http_get(release.url, &progress);
  if (!fetched) return fail(fetched.error());
  if (fetched->status < 200 || fetched->status > 299)
    return fail("Download request failed with status: " + std::to_string(fetched->status));
  send_event(app, channel, {{"event", "Finished"}});
  // Nothing downloaded goes further unless it carries the configured key's signature.
  if (auto ok = verify_package(pubkey, release.signature, fetched->body); !ok) return fail(ok.error());
  return std::move(fetched->body);
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Result<> setup(AppHandle&, const json& config) override {
    if (config.is_object()) {
      if (config.contains("endpoints") && config.at("endpoints").is_array())
        for (const auto& e : config.at("endpoints"))
          if (e.is_string()) endpoints_.push_back(e.get<std::string>());
      if (config.contains("pubkey") && config.at("pubkey").is_string()) pubkey_ = config.at("pubkey").get<std::string>();
    }
#ifdef MORVALE_TEST_HOOKS
    // Test builds only: whole-application tests sign with a key made at test time.
    if (const char* key = std::getenv("MORVALE_TEST_UPDATE_PUBKEY"); key && *key) pubkey_ = key;
#endif
    return {};
  }

  bool handle(AppHandle& app, std::string_view command, Invoke& call) override {
    if (command == "check") return check(app, call), true;
    if (command == "download") return download(app, call, false), true;
    if (command == "download_and_install") return download(app, call, true), true;
    if (command == "install") return install(app, call), true;
    return false;
  }

 private:
  void check(AppHandle& app, Invoke& call) {
    if (endpoints_.empty()) return call.resolver.reject("Updater does not have any endpoints set.");
    runtime::spawn_blocking([this, endpoints = endpoints_, current = app.config().version, resolver = call.resolver] {
      const std::string platform = std::string(os_target()) + "-" + std::string(os_arch());
      std::string last_error;
      for (const auto& templ : endpoints) {
        const std::string url = endpoint_url(templ, os_target(), os_arch());
        auto fetched = http_get(url);
        if (!fetched) {
          last_error = fetched.error();
          continue;
        }
        if (fetched->status == 204) return resolver.resolve(nullptr);  // nothing published for us
        if (fetched->status < 200 || fetched->status > 299) {
          last_error = "the update server answered " + std::to_string(fetched->status) + " for url (" + url + ")";
          continue;
        }
        const std::string body(fetched->body.begin(), fetched->body.end());
        auto offered = offered_release(body, current, platform);
        if (!offered) {
          last_error = offered.error();
          continue;
        }
        if (!*offered) return resolver.resolve(nullptr);
        auto pending = std::make_shared<Pending>();
        pending->release = std::move(**offered);
        pending->current_version = current;
        return resolver.resolve(describe(remember(pending), *pending));
      }
      resolver.reject("Could not fetch a valid release JSON from the remote: " + last_error);
    });
  }

  void download(AppHandle& app, Invoke& call, bool then_install) {
    auto rid = groups::arg<long long>(call, "rid", "a u32");
    if (!rid) return call.resolver.reject(rid.error());
    auto channel = groups::arg<long long>(call, "onEvent", "a channel id");
    if (!channel) return call.resolver.reject(channel.error());
    auto pending = find(*rid);
    if (!pending) return call.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
    runtime::spawn_blocking([&app, pending, channel = *channel, pubkey = pubkey_, then_install,
                             resolver = call.resolver] {
      auto package = download_verified(&app, channel, pending->release, pubkey);
      if (!package) return resolver.reject(package.error());
      if (!then_install) {
        std::lock_guard lock(pending->mu);
        pending->verified = std::move(*package);
        pending->downloaded = true;
        return resolver.resolve(nullptr);
      }
      finish_install(app, *package, resolver);
    });
  }

  void install(AppHandle& app, Invoke& call) {
    auto rid = groups::arg<long long>(call, "rid", "a u32");
    if (!rid) return call.resolver.reject(rid.error());
    auto pending = find(*rid);
    if (!pending) return call.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
    runtime::spawn_blocking([&app, pending, resolver = call.resolver] {
      std::vector<std::uint8_t> package;
      {
        std::lock_guard lock(pending->mu);
        if (!pending->downloaded) return resolver.reject("the update has not been downloaded yet");
        package = pending->verified;
      }
      finish_install(app, package, resolver);
    });
  }

  // Like the Windows installer, a successful install ends the application before the
  // call returns; the page's promise is left to the process's end.
  static void finish_install(AppHandle& app, std::span<const std::uint8_t> package, const Resolver& resolver) {
    if (auto r = installer()(package); !r) return resolver.reject(r.error());
    runtime::on_main([&app] { app.exit(0); });
  }

  static json describe(long long rid, const Pending& p) {
    return {{"rid", rid},
            {"available", true},
            {"currentVersion", p.current_version},
            {"version", p.release.version},
            {"date", p.release.date.empty() ? json(nullptr) : json(p.release.date)},
            {"body", p.release.notes.empty() ? json(nullptr) : json(p.release.notes)},
            {"rawJson", p.release.raw}};
  }

  long long remember(std::shared_ptr<Pending> p) {
    std::lock_guard lock(mu_);
    const long long rid = next_rid_++;
    updates_.emplace(rid, std::move(p));
    return rid;
  }

  std::shared_ptr<Pending> find(long long rid) {
    std::lock_guard lock(mu_);
    auto it = updates_.find(rid);
    return it == updates_.end() ? nullptr : it->second;
  }

  std::vector<std::string> endpoints_;
  std::string pubkey_;
  std::mutex mu_;
  std::map<long long, std::shared_ptr<Pending>> updates_;
  long long next_rid_ = 1;
};

}  // namespace
}  // namespace updater

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<updater::UpdaterPlugin>(); }

}  // namespace shell
