/*
 * Keeps the page's event listeners, keyed by numeric id, and delivers events to them by running
 * script in the main window. Setup installs the app's event sink, so native emits and the page's
 * emit commands both go through deliver. A handler fires only if its listen call came before the
 * emit. Listener ids only grow from 1, and the map keeps them in id order, which is also the order
 * of delivery.
 */
#include <cstdint>
#include <map>

#include "args.h"
#include "core/app.h"
#include "groups.h"

namespace shell::groups {
namespace {

// Page listeners by event name; native emits and page emits reach the same ones.
class EventGroup final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  Result<> setup(AppHandle& app, const json&) override {
    // The sink captures this group and the app by reference, so both must outlive any use of the
    // sink.
    app.event_sink = [this, &app](const std::string& event, const json& payload) { deliver(app, event, payload); };
    return {};
  }

  bool handle(AppHandle& app, std::string_view command, Invoke& call) override {
    if (command == "listen") {
      auto event = arg<std::string>(call, "event", "a string");
      if (!event) return call.resolver.reject(event.error()), true;
      auto handler = arg<std::uint32_t>(call, "handler", "a u32");
      if (!handler) return call.resolver.reject(handler.error()), true;
      // The handler is read as a u32 but stored as long long; the page gets the new listener id as
      // its answer.
      const long long id = next_id_++;
      listeners_.emplace(id, Listener{*event, *handler});
      return call.resolver.resolve(id), true;
    }
    if (command == "unlisten") {
      auto id = arg<std::uint32_t>(call, "eventId", "a u32");
      if (!id) return call.resolver.reject(id.error()), true;
      // Erasing an id that is not listened is a no-op and still resolves null.
      listeners_.erase(*id);
      return call.resolver.resolve(nullptr), true;
    }
    if (command == "emit" || command == "emit_to") {
      auto event = arg<std::string>(call, "event", "a string");
      if (!event) return call.resolver.reject(event.error()), true;
      // A missing payload, or args that are not an object, is delivered as JSON null; emit_to goes
      // through exactly the same path as emit.
      deliver(app, *event, call.args.is_object() && call.args.contains("payload") ? call.args["payload"] : json());
      return call.resolver.resolve(nullptr), true;
    }
    return false;
  }

 private:
  struct Listener {
    std::string event;
    long long handler;
  };

  void deliver(AppHandle& app, const std::string& event, const json& payload) {
    Window* w = app.main_window();
    // With no main window, events are dropped without error.
    if (!w) return;
    for (auto& [id, l] : listeners_) {
      if (l.event != event) continue;
      // For listener id 3 with handler 7 on event x, the script run is
      // deliver(7,{"event":"x","id":3,"payload":...}).
      const json message = {{"event", event}, {"id", id}, {"payload", payload}};
      w->eval("window.__MORVALE_SHELL__.deliver(" + std::to_string(l.handler) + "," + message.dump() + ")");
    }
  }

  std::map<long long, Listener> listeners_;
  long long next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> event_group() { return std::make_unique<EventGroup>(); }

}  // namespace shell::groups
