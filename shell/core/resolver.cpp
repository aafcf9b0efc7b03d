#include <atomic>

#include "invoke.h"

namespace shell {

struct Resolver::Shared {
  std::shared_ptr<Sink> sink;
  std::atomic<bool> done{false};
  bool claim() { return sink && !done.exchange(true); }
};

Resolver::Resolver(std::shared_ptr<Sink> sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Resolver::resolve(const json& value) const {
  if (shared_ && shared_->claim()) shared_->sink->ok_json(value.dump());
}

void Resolver::resolve_bytes(std::vector<std::uint8_t> bytes) const {
  if (shared_ && shared_->claim()) shared_->sink->ok_bytes(std::move(bytes));
}

void Resolver::reject(std::string text) const {
  if (shared_ && shared_->claim()) shared_->sink->err(std::move(text));
}

bool Resolver::answered() const { return shared_ && shared_->done.load(); }

}  // namespace shell
