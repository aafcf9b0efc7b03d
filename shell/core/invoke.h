#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "json.h"

namespace shell {

// Answers one page call exactly once. Copies share the same call; answers after the
// first are dropped. Safe to use from any thread: the answer is handed to the main loop.
class Resolver {
 public:
  struct Sink {
    virtual ~Sink() = default;
    virtual void ok_json(std::string json_text) = 0;   // serialized JSON value
    virtual void ok_bytes(std::vector<std::uint8_t> bytes) = 0;
    // The page sees the bytes of an open regular file of `size` bytes; the sink owns
    // fd. A backend can pass the descriptor on instead of copying; this one reads it.
    virtual void ok_file(int fd, std::size_t size);
    virtual void err(std::string text) = 0;
  };

  Resolver() = default;
  explicit Resolver(std::shared_ptr<Sink> sink);

  void resolve(const json& value) const;                 // null, text, number, ...
  void resolve_bytes(std::vector<std::uint8_t> bytes) const;  // page sees a byte array
  void resolve_file(int fd, std::size_t size) const;          // the same, from a file; takes fd
  void reject(std::string text) const;                    // page sees the plain text
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// One call from the page.
struct Invoke {
  std::string cmd;
  json args = json::object();    // the arguments object as sent (may be any JSON value)
  bool bytes_payload = false;    // the call carried raw bytes instead of JSON arguments
  std::string window_label = "main";
  bool local_origin = true;      // served from the embedded assets
  Resolver resolver;
  // For granted platform commands: the scope entries that apply (command + group scope).
  std::vector<json> scope_allow{}, scope_deny{};
};

// Returns false when the handler does not take the command name.
class AppHandle;
using InvokeHandler = std::function<bool(AppHandle&, Invoke&)>;

}  // namespace shell
