#pragma once
// How records of a page channel (a socket's frames, say) reach the page's callback, in
// the order given. The page bridge registers one as managed state; a plugin finds it
// with app.state<PageChannel>(). Every call happens on the main thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "json.h"

namespace shell {

// Bytes held by whoever made them (a GBytes, a vector); `owner` keeps them alive and
// may be let go on any thread.
struct HeldBytes {
  std::shared_ptr<const void> owner;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // A record as it is.
  virtual void deliver(long long callback, json record) = 0;
  // The record {type, data} whose data is the bytes: their UTF-8 text with `text`, else
  // an array of byte values. The bytes go to the page by the bridge's byte route,
  // readied off the main thread, so a large frame costs the main loop no copy.
  virtual void deliver_bytes(long long callback, std::string type, bool text, HeldBytes bytes) = 0;
};

}  // namespace shell
