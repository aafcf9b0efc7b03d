#include "manifest.h"

#include <array>
#include <utility>

namespace shell::updater {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// Percent-encoding may use either case for its hex digits.
void replace_placeholder(std::string& s, std::string_view name, std::string_view value) {
  replace_all(s, "{{" + std::string(name) + "}}", value);
  for (const char* open : {"%7B%7B", "%7b%7b"})
    for (const char* close : {"%7D%7D", "%7d%7d"})
      replace_all(s, std::string(open) + std::string(name) + close, value);
}

Result<std::string> text_field(const json& entry, const char* key, std::string_view where) {
  if (!entry.contains(key) || !entry.at(key).is_string() || entry.at(key).get<std::string>().empty())
    return fail("the release manifest has no `" + std::string(key) + "` for " + std::string(where));
  return entry.at(key).get<std::string>();
}

}  // namespace

std::string_view os_target() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view os_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::string endpoint_url(std::string_view templ, std::string_view target, std::string_view arch) {
  std::string url(templ);
  replace_placeholder(url, "target", target);
  replace_placeholder(url, "arch", arch);
  return url;
}

Result<std::optional<Release>> offered_release(std::string_view manifest, std::string_view current,
                                               std::string_view platform_key) {
  json doc = json::parse(manifest, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("the release manifest is not a JSON object");
  if (!doc.contains("version") || !doc.at("version").is_string())
    return fail("the release manifest has no `version`");
  auto offered = parse_version(doc.at("version").get<std::string>());
  if (!offered) return fail("the release manifest's " + offered.error());
  auto running = parse_version(current);
  if (!running) return fail("the running " + running.error());
  if (compare(*offered, *running) != std::strong_ordering::greater) return std::optional<Release>();

  Release r;
  r.version = doc.at("version").get<std::string>();
  if (doc.contains("pub_date") && doc.at("pub_date").is_string()) r.date = doc.at("pub_date").get<std::string>();
  if (doc.contains("notes") && doc.at("notes").is_string()) r.notes = doc.at("notes").get<std::string>();
  const json* entry = &doc;
  std::string where = "this release";
  if (doc.contains("platforms")) {
    const json& platforms = doc.at("platforms");
    const std::string key(platform_key);
    if (!platforms.is_object() || !platforms.contains(key) || !platforms.at(key).is_object())
      return fail("the release manifest has no entry for the platform `" + key + "`");
    entry = &platforms.at(key);
    where = "the platform `" + key + "`";
  }
  auto url = text_field(*entry, "url", where);
  if (!url) return fail(url.error());
  auto signature = text_field(*entry, "signature", where);
  if (!signature) return fail(signature.error());
  r.url = std::move(*url);
  r.signature = std::move(*signature);
  r.raw = *entry;
  return std::optional<Release>(std::move(r));
}

}  // namespace shell::updater
