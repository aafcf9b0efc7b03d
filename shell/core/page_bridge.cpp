#include "page_bridge.h"

#include <atomic>

#include "dispatch.h"
#include "runtime.h"

namespace shell {

struct PageBridge::Shared {
  AppHandle& app;
  std::atomic<BridgeEngine*> engine;
  unsigned calls_away = 0;  // main thread only
};

namespace {

using Shared = PageBridge::Shared;

void on_main_thread(std::function<void()> fn) {
  if (runtime::is_main_thread()) fn();
  else runtime::on_main(std::move(fn));
}

// Runs fn with the engine on the main thread, unless the bridge has gone by then.
void with_engine(const std::shared_ptr<Shared>& shared, std::function<void(BridgeEngine&)> fn) {
  on_main_thread([shared, fn = std::move(fn)] {
    if (BridgeEngine* engine = shared->engine.load()) fn(*engine);
  });
}

// Answers one page call; the page's bridge turns the envelope into a resolved value or
// a rejection with the plain text.
class ReplySink final : public Resolver::Sink {
 public:
  // shared: bytes may take the engine's shared route.
  ReplySink(std::shared_ptr<Shared> state, long long id, bool shared = true)
      : state_(std::move(state)), id_(id), shared_(shared) {}

  void ok_json(std::string json_text) override { send("{\"ok\":" + json_text + "}"); }
  void err(std::string text) override { send(json{{"err", text}}.dump()); }

  // A file the engine takes as it is goes over unread, so its bytes are copied once.
  void ok_file(int fd, std::size_t size) override {
    if (size > 0 && shared_route(true)) return share(ByteAnswer{fd, size, {}});
    Sink::ok_file(fd, size);
  }
  // Bytes in memory are readied for the shared route here (usually on a pool thread), or
  // encoded as Base64 here, so the main loop only hands them over.
  void ok_bytes(std::vector<std::uint8_t> bytes) override {
    if (!bytes.empty() && shared_route(false)) {
      BridgeEngine* engine = state_->engine.load();
      ByteAnswer sealed = engine ? engine->seal(ByteAnswer{-1, bytes.size(), std::move(bytes)}) : ByteAnswer{};
      if (sealed.fd >= 0 || !sealed.bytes.empty()) return share(std::move(sealed));
      return;  // the bridge went meanwhile
    }
    auto text = std::make_shared<std::string>(base64_encode(bytes.data(), bytes.size()));
    bytes = {};
    with_engine(state_, [id = id_, text](BridgeEngine& e) { e.send_base64(id, *text); });
  }

 private:
  bool shared_route(bool file) const {
    BridgeEngine* engine = state_->engine.load();
    return shared_ && engine && engine->shares_bytes() && (!file || engine->shares_files());
  }
  void send(std::string envelope) {
    with_engine(state_, [id = id_, envelope = std::move(envelope)](BridgeEngine& e) { e.send_answer(id, envelope); });
  }
  // Refused bytes go the text way, read and encoded on the pool.
  void share(ByteAnswer bytes) {
    auto held = std::make_shared<ByteAnswer>(std::move(bytes));
    with_engine(state_, [state = state_, id = id_, held](BridgeEngine& e) {
      e.share_bytes(id, std::move(*held), [state, id](ByteAnswer back) {
        runtime::spawn_blocking([state, id, back = std::make_shared<ByteAnswer>(std::move(back))]() mutable {
          ReplySink text_route(state, id, false);
          if (back->fd >= 0) text_route.ok_file(back->fd, back->size);
          else text_route.ok_bytes(std::move(back->bytes));
        });
      });
    });
  }

  std::shared_ptr<Shared> state_;
  long long id_;
  bool shared_;
};

void dispatch_parsed(const std::shared_ptr<Shared>& shared, ParsedCall parsed) {
  if (!parsed.id) return;  // names no call, so there is nothing to answer
  Invoke call;
  call.resolver = Resolver(std::make_shared<ReplySink>(shared, *parsed.id));
  if (!parsed.call) return call.resolver.reject(std::move(parsed.call.error()));
  call.cmd = std::move(parsed.call->cmd);
  call.bytes_payload = parsed.call->bytes;
  call.args = std::move(parsed.call->args);
  dispatch(shared->app, std::move(call));
}

}  // namespace

PageBridge::PageBridge(AppHandle& app, BridgeEngine& engine)
    : app_(app), shared_(std::make_shared<Shared>(app, &engine)) {}

PageBridge::~PageBridge() { shared_->engine.store(nullptr); }

void PageBridge::dispatch_call(ParsedCall parsed) { dispatch_parsed(shared_, std::move(parsed)); }

void PageBridge::take_call(std::string text) {
  // Calls keep their order: once one is away, every later one follows it there until
  // it has been dispatched.
  if (text.size() < kParseOnMainLimit && shared_->calls_away == 0) return dispatch_call(parse_call_message(text));
  auto owned = std::make_shared<std::string>(std::move(text));
  parse_off_main([owned] {
    auto parsed = parse_call_message(*owned);
    owned->clear();
    owned->shrink_to_fit();
    return parsed;
  });
}

void PageBridge::take_large_call(std::function<std::optional<std::string>()> read, std::function<void(bool)> taken) {
  parse_off_main([read = std::move(read), taken = std::move(taken)] {
    auto text = read();
    runtime::on_main([taken, ok = text.has_value()] { taken(ok); });
    return text ? parse_call_message(*text) : ParsedCall{};
  });
}

void PageBridge::parse_off_main(std::function<ParsedCall()> parse) {
  ++shared_->calls_away;
  runtime::spawn_ordered("page-bridge", [shared = shared_, parse = std::move(parse)] {
    auto parsed = std::make_shared<ParsedCall>(parse());
    runtime::on_main([shared, parsed] {
      --shared->calls_away;
      if (shared->engine.load()) dispatch_parsed(shared, std::move(*parsed));
    });
  });
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < size) {
    const unsigned v = unsigned(data[i]) << 16 | (i + 1 < size ? unsigned(data[i + 1]) << 8 : 0u);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace shell
