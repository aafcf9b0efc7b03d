#pragma once
// The update manifest: where it is fetched from and what it offers. Either one entry
// for every platform ({version, notes, pub_date, url, signature}) or a `platforms`
// object keyed by "<target>-<arch>" holding {url, signature} each.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "version.h"

namespace shell::updater {

struct Release {
  std::string version;  // as the manifest gives it
  std::string date;     // pub_date, or empty
  std::string notes;
  std::string url;
  std::string signature;
  json raw;             // the manifest's entry chosen for this platform, as received
};

// The operating system and processor names put into the endpoint.
std::string_view os_target();
std::string_view os_arch();

// Replaces {{target}} and {{arch}}, plain or percent-encoded, in an endpoint template.
std::string endpoint_url(std::string_view templ, std::string_view target, std::string_view arch);

// The release the manifest offers to this platform when its version is greater than
// current; none when it is not. A newer release without an entry for the platform,
// or one without a package address or signature, is an error.
Result<std::optional<Release>> offered_release(std::string_view manifest, std::string_view current,
                                               std::string_view platform_key);

}  // namespace shell::updater
