#include "page_bridge.h"

#include <atomic>
#include <deque>

#include "dispatch.h"
#include "page_channel.h"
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
      e.share_bytes(
          id, std::move(*held),
          [state, id](ByteAnswer back) {
            runtime::spawn_blocking([state, id, back = std::make_shared<ByteAnswer>(std::move(back))]() mutable {
              ReplySink text_route(state, id, false);
              if (back->fd >= 0) text_route.ok_file(back->fd, back->size);
              else text_route.ok_bytes(std::move(back->bytes));
            });
          },
          [] {});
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

// Bytes the page refused on the shared route, back as Base64 of the same bytes.
class FrameTextSink final : public Resolver::Sink {
 public:
  explicit FrameTextSink(std::function<void(std::optional<std::string>)> done) : done_(std::move(done)) {}
  void ok_json(std::string) override {}
  void ok_bytes(std::vector<std::uint8_t> bytes) override { done_(base64_encode(bytes.data(), bytes.size())); }
  void err(std::string) override { done_(std::nullopt); }

 private:
  std::function<void(std::optional<std::string>)> done_;
};

}  // namespace

struct PageBridge::Channel final : PageChannel, std::enable_shared_from_this<PageBridge::Channel> {
  explicit Channel(std::shared_ptr<Shared> s) : shared(std::move(s)) {}

  struct Record {
    std::string envelope;  // what goes first, as the answer to the record's id
    bool bytes = false;    // bytes follow the envelope
    bool ready = true;     // the bytes are readied (main thread only)
    bool shared_route = false;
    ByteAnswer sealed;     // for the shared route
    std::string base64;    // or as text
  };

  void deliver(long long callback, json record) override {
    auto r = std::make_shared<Record>();
    // Invalid UTF-8 must not throw on the main loop; it reaches the page replaced.
    r->envelope = json{{"to", callback}, {"record", std::move(record)}}.dump(-1, ' ', false,
                                                                              json::error_handler_t::replace);
    queue.push_back(std::move(r));
    pump();
  }

  void deliver_bytes(long long callback, std::string type, bool text, HeldBytes bytes) override {
    auto r = std::make_shared<Record>();
    r->envelope = json{{"to", callback}, {"type", std::move(type)}, {"text", text}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    r->bytes = true;
    r->ready = false;
    BridgeEngine* engine = shared->engine.load();
    r->shared_route = engine && engine->shares_bytes() && bytes.size > 0;
    queue.push_back(r);
    // Copied, sealed or encoded on the pool; the record keeps its place meanwhile.
    runtime::spawn_blocking([self = shared_from_this(), r, bytes = std::move(bytes)]() mutable {
      if (r->shared_route) {
        BridgeEngine* e = self->shared->engine.load();
        ByteAnswer copy{-1, bytes.size, std::vector<std::uint8_t>(bytes.data, bytes.data + bytes.size)};
        r->sealed = e ? e->seal(std::move(copy)) : ByteAnswer{};
      } else {
        r->base64 = base64_encode(bytes.data, bytes.size);
      }
      bytes = {};
      runtime::on_main([self, r] {
        r->ready = true;
        self->pump();
      });
    });
  }

  // Sends what is ready at the front, up to a record whose bytes are still on their way.
  void pump() {
    BridgeEngine* engine = shared->engine.load();
    while (engine && !busy && !queue.empty() && queue.front()->ready) {
      auto r = std::move(queue.front());
      queue.pop_front();
      const long long id = next_id--;
      engine->send_answer(id, r->envelope);
      if (!r->bytes) continue;
      if (!r->shared_route) {
        engine->send_base64(id, r->base64);
        continue;
      }
      busy = true;
      auto self = shared_from_this();
      auto resume = [self] {
        self->busy = false;
        self->pump();
      };
      engine->share_bytes(
          id, std::move(r->sealed),
          [self, id, resume](ByteAnswer back) {
            auto held = std::make_shared<ByteAnswer>(std::move(back));
            runtime::spawn_blocking([self, id, resume, held] {
              FrameTextSink sink([self, id, resume](std::optional<std::string> text) {
                runtime::on_main([self, id, resume, text = std::move(text)] {
                  BridgeEngine* e = self->shared->engine.load();
                  if (e && text) e->send_base64(id, *text);
                  resume();
                });
              });
              if (held->fd >= 0) sink.ok_file(held->fd, held->size);
              else sink.ok_bytes(std::move(held->bytes));
            });
          },
          resume);
    }
  }

  std::shared_ptr<Shared> shared;
  std::deque<std::shared_ptr<Record>> queue;
  bool busy = false;     // the front record's bytes are being handed over
  long long next_id = -1;
};

PageBridge::PageBridge(AppHandle& app, BridgeEngine& engine)
    : app_(app),
      shared_(std::make_shared<Shared>(app, &engine)),
      channel_(std::make_shared<Channel>(shared_)) {
  app.manage<PageChannel>(std::static_pointer_cast<PageChannel>(channel_));
}

PageBridge::~PageBridge() {
  shared_->engine.store(nullptr);
  if (app_.state<PageChannel>() == channel_.get()) app_.manage<PageChannel>(nullptr);
}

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
