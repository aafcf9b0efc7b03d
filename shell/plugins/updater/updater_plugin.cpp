// The updater: checks the configured manifest endpoint, downloads the package with
// progress on the page's channel, verifies its minisign signature against the
// configured public key and only then installs it and ends the application.
// Transfers run on the transfer loop, file work and the signature check on the
// blocking pool; the page hears from the main loop.
// An update that could never be installed is not offered: without a usable key, when
// the executable cannot be replaced, or when this run already failed on that version.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

using Package = Result<std::vector<std::uint8_t>>;

// Fetches the package on the transfer loop, then checks its signature on the blocking
// pool (it hashes the whole package); `done` runs there with the verified bytes.
void download_verified(AppHandle* app, long long channel, const Release& release, const std::string& pubkey,
                       std::function<void(Package)> done) {
  BodyProgress progress{
      [app, channel](std::optional<std::uint64_t> length) {
        send_event(app, channel,
                   {{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
      },
      [app, channel](std::size_t chunk) {
        send_event(app, channel, {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      }};
  http_get_async(release.url, std::move(progress),
                 [app, channel, signature = release.signature, pubkey, done = std::move(done)](Result<Fetched> fetched) {
                   if (!fetched) return done(fail(fetched.error()));
                   if (fetched->status < 200 || fetched->status > 299)
                     return done(fail("Download request failed with status: " + std::to_string(fetched->status)));
                   auto body = std::make_shared<std::vector<std::uint8_t>>(std::move(fetched->body));
                   runtime::spawn_blocking([app, channel, signature, pubkey, body, done] {
                     // Nothing downloaded goes further unless it carries the configured key's
                     // signature; the page hears "Finished" only for a package that does.
                     if (auto ok = verify_package(pubkey, signature, *body); !ok) return done(fail(ok.error()));
                     send_event(app, channel, {{"event", "Finished"}});
                     done(std::move(*body));
                   });
                 });
}

// The one line the updater writes when it keeps an update back.
void note(const std::string& line) { std::fprintf(stderr, "updater: %s\n", line.c_str()); }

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
    if (pubkey_.empty()) key_problem_ = "no update public key is configured";
    else if (auto key = parse_public_key(pubkey_); !key) key_problem_ = "the update public key is unusable: " + key.error();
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
    if (!key_problem_.empty()) return note(key_problem_ + "; no update is offered"), call.resolver.resolve(nullptr);
    runtime::spawn_blocking([this, endpoints = endpoints_, current = app.config().version, resolver = call.resolver] {
      if (auto ok = install_check()(); !ok)
        return note("an update could not be installed here (" + ok.error() + "); no update is offered"),
               resolver.resolve(nullptr);
      auto c = std::make_shared<Check>();
      c->endpoints = endpoints;
      c->current = current;
      c->resolver = resolver;
      try_endpoint(c);
    });
  }

  // One check walking the endpoints in turn; each GET waits on the transfer loop.
  struct Check {
    std::vector<std::string> endpoints;
    std::size_t next = 0;
    std::string current, last_error;
    Resolver resolver;
  };

  void try_endpoint(std::shared_ptr<Check> c) {
    if (c->next >= c->endpoints.size())
      return c->resolver.reject("Could not fetch a valid release JSON from the remote: " + c->last_error);
    const std::string url = endpoint_url(c->endpoints[c->next++], os_target(), os_arch());
    http_get_async(url, {}, [this, c, url](Result<Fetched> fetched) {
      const std::string platform = std::string(os_target()) + "-" + std::string(os_arch());
      if (!fetched) {
        c->last_error = fetched.error();
        return try_endpoint(c);
      }
      if (fetched->status == 204) return c->resolver.resolve(nullptr);  // nothing published for us
      if (fetched->status < 200 || fetched->status > 299) {
        c->last_error = "the update server answered " + std::to_string(fetched->status) + " for url (" + url + ")";
        return try_endpoint(c);
      }
      const std::string body(fetched->body.begin(), fetched->body.end());
      auto offered = offered_release(body, c->current, platform);
      if (!offered) {
        c->last_error = offered.error();
        return try_endpoint(c);
      }
      if (!*offered) return c->resolver.resolve(nullptr);
      if (refused((*offered)->version))
        return note((*offered)->version + " failed earlier in this run; not offered again until the next start"),
               c->resolver.resolve(nullptr);
      auto pending = std::make_shared<Pending>();
      pending->release = std::move(**offered);
      pending->current_version = c->current;
      c->resolver.resolve(describe(remember(pending), *pending));
    });
  }

  void download(AppHandle& app, Invoke& call, bool then_install) {
    auto rid = groups::arg<long long>(call, "rid", "a u32");
    if (!rid) return call.resolver.reject(rid.error());
    auto channel = groups::arg<long long>(call, "onEvent", "a channel id");
    if (!channel) return call.resolver.reject(channel.error());
    auto pending = find(*rid);
    if (!pending) return call.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
    download_verified(&app, *channel, pending->release, pubkey_,
                      [this, &app, pending, then_install, resolver = call.resolver](Package package) {
                        if (!package) return refuse(pending->release.version), resolver.reject(package.error());
                        if (!then_install) {
                          std::lock_guard lock(pending->mu);
                          pending->verified = std::move(*package);
                          pending->downloaded = true;
                          return resolver.resolve(nullptr);
                        }
                        finish_install(app, *pending, *package, resolver);
                      });
  }

  void install(AppHandle& app, Invoke& call) {
    auto rid = groups::arg<long long>(call, "rid", "a u32");
    if (!rid) return call.resolver.reject(rid.error());
    auto pending = find(*rid);
    if (!pending) return call.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
    runtime::spawn_blocking([this, &app, pending, resolver = call.resolver] {
      std::vector<std::uint8_t> package;
      {
        std::lock_guard lock(pending->mu);
        if (!pending->downloaded) return resolver.reject("the update has not been downloaded yet");
        package = pending->verified;
      }
      finish_install(app, *pending, package, resolver);
    });
  }

  // Like the Windows installer, a successful install ends the application before the
  // call returns; the page's promise is left to the process's end.
  void finish_install(AppHandle& app, const Pending& pending, std::span<const std::uint8_t> package,
                      const Resolver& resolver) {
    // Closed meanwhile: an update installs only while the application runs, never
    // behind a window the user has already closed.
    if (runtime::stopping()) return;
    if (auto r = installer()(package); !r) return refuse(pending.release.version), resolver.reject(r.error());
    runtime::on_main([&app] { app.exit(0); });
  }

  void refuse(const std::string& version) {
    std::lock_guard lock(mu_);
    refused_.insert(version);
  }

  bool refused(const std::string& version) {
    std::lock_guard lock(mu_);
    return refused_.contains(version);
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
  std::string key_problem_;  // why no package could ever verify, or empty
  std::mutex mu_;            // guards updates_, next_rid_ and refused_
  std::map<long long, std::shared_ptr<Pending>> updates_;
  std::set<std::string> refused_;  // versions whose download or install failed in this run
  long long next_rid_ = 1;
};

}  // namespace
}  // namespace updater

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<updater::UpdaterPlugin>(); }

}  // namespace shell
