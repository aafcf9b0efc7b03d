#pragma once
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "rich_presence_client.h"

namespace app {

// Managed state: the one rich-presence connection, opened at start-up and never
// replaced. Empty when Discord could not be reached then.
struct DiscordRPC {
  explicit DiscordRPC(std::optional<RichPresenceClient> c = std::nullopt) : client(std::move(c)) {}
  DiscordRPC(const DiscordRPC&) = delete;
  DiscordRPC& operator=(const DiscordRPC&) = delete;

  std::mutex mutex;
  std::optional<RichPresenceClient> client;
  // Set when a holder of the lock left it by an exception: the client may be
  // half-written to, so nobody uses it afterwards.
  bool poisoned = false;
};

// Holds the DiscordRPC lock; marks the state poisoned when released during unwinding.
class DiscordRPCLock {
 public:
  explicit DiscordRPCLock(DiscordRPC& state)
      : state_(state), lock_(state.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~DiscordRPCLock() {
    if (std::uncaught_exceptions() > exceptions_) state_.poisoned = true;
  }
  DiscordRPCLock(const DiscordRPCLock&) = delete;
  DiscordRPCLock& operator=(const DiscordRPCLock&) = delete;

  bool poisoned() const { return state_.poisoned; }
  std::optional<RichPresenceClient>& client() { return state_.client; }

 private:
  DiscordRPC& state_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

}  // namespace app
