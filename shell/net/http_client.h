#pragma once
// The HTTP client every network transfer of the application uses (downloads and the
// updater alike), set up in this one place.
#include <curl/curl.h>

#include <memory>

namespace shell::net {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// A new handle with the client's rules: http and https only, at most 9 redirects in
// a row, the proxy variables honoured, no time-out but an end to a stalled transfer
// (net/stall_limit.h), a connection of its own that is not kept, Accept "*/*" and no
// other header of ours, the system's certificate store. Null when the library cannot
// make one.
Easy new_easy();

}  // namespace shell::net
