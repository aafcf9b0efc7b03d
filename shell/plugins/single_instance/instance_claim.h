#pragma once
#include <functional>
#include <memory>
#include <string>

#include "handover.h"

// The platform mechanism behind the single-instance plugin. One implementation per
// platform (shell/platform/<os>/single_instance_<os>.cpp); the plugin sees only this.
namespace shell::single_instance {

// Held by the running instance: keeps the claim and serves later launches.
// Destroying it stops listening and releases the claim.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // Closing has begun: later launches get no answer any more and wait for the claim,
  // which stays held until the guard goes.
  virtual void stop_serving() {}
};

// Runs on the main thread for each record a later launch hands over; that launch
// waits until this has returned.
using Receiver = std::function<void(Handover)>;

enum class Outcome {
  first,        // this process is the running instance now
  handed_over,  // the running instance has handled our record: end this process
  standalone,   // the claim cannot be made here at all (no usable runtime folder): run on our own
  refused,      // the running instance will not take our record: end this process with an error
};

struct Claim {
  Outcome outcome = Outcome::standalone;
  std::unique_ptr<InstanceGuard> guard;  // set for Outcome::first
  std::string refusal{};                 // why, for Outcome::refused
};

// Claims the one instance of `identifier` for this user session, or hands `text`
// (the data of a handover record) to the instance that holds it. While the claim is
// held by an instance that does not answer (one that is closing), this waits until
// either the claim is ours or a new instance has taken it and handled the record.
Claim claim_instance(const std::string& identifier, const std::string& text, Receiver receive);

// The folder this launch was started in, as UTF-8; empty when unreadable or not valid text.
std::string working_folder();

}  // namespace shell::single_instance
