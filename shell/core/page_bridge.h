#pragma once
// The page bridge: how the page's script and the shell talk, the same on every engine.
// Each backend adapts its web view to it and only moves text and bytes.
//
// Calls come in. The bridge script in the app's top frame turns invoke(cmd, args) into
// the text {"id":N,"cmd":...,"args":...,"bytes":...}. The engine adapter takes calls only
// from the top frame of the app's own origin and hands each text to take_call. A short
// text is parsed and dispatched at once on the main thread; a long one (a cache file's
// whole text) is parsed on a pool thread, and every call after it waits behind it, so
// calls reach dispatch() in the order the page made them. An engine with a route of its
// own for large texts (a handed-over file, a POST body) gives take_large_call a reader,
// which runs on the pool in the call's place.
//
// Answers go out. Each call's Resolver answers once, from any thread. A value or an
// error becomes the envelope {"ok":value} or {"err":"text"}, handed to the engine on the
// main thread. Bytes take the engine's shared route when it has one open (a descriptor
// on Linux, a shared buffer in WebView2); otherwise, or when the page refuses a shared
// hand-over, they go as Base64 text, encoded off the main thread. Events and channel
// messages are scripts calling window.__MORVALE_SHELL__.deliver(id, payload), which the
// groups run through Window::eval.
//
// Channel records (a socket's frames) go out through the bridge's PageChannel, in order,
// as answers to ids below zero, which no call of the page has: {"to":callback,"record":r}
// is delivered as it is; {"to":callback,"type":t,"text":b} says that the bytes answering
// the same id make the record {type, data}, and those bytes take the byte routes above.
// A record waits until the one before it has been handed over.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "call_message.h"

namespace shell {

// Bytes for the page: an open file (fd, size; the answer owns fd) or bytes in memory.
struct ByteAnswer {
  int fd = -1;
  std::size_t size = 0;
  std::vector<std::uint8_t> bytes;
};

// What the bridge needs of a web engine; one adapter per backend.
class BridgeEngine {
 public:
  virtual ~BridgeEngine() = default;
  // The envelope for the page's pending call `id` (main thread).
  virtual void send_answer(long long id, const std::string& envelope) = 0;
  // Bytes as Base64 text, the route every engine has (main thread).
  virtual void send_base64(long long id, const std::string& base64) = 0;
  // Whether bytes may take the shared route now, and whether that route takes an open
  // file as it is (without reading it first). Any thread.
  virtual bool shares_bytes() const { return false; }
  virtual bool shares_files() const { return false; }
  // Readies bytes for the shared route on the answering thread (say, into shared
  // memory), so the main thread only hands them over.
  virtual ByteAnswer seal(ByteAnswer bytes) { return bytes; }
  // Hands bytes over by the shared route (main thread); when the page cannot take them,
  // `refused` gets them back and they go as text, else `taken` hears that the page has
  // them (either may come later, on the main thread).
  virtual void share_bytes(long long /*id*/, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                           std::function<void()> /*taken*/) {
    refused(std::move(bytes));
  }
};

class PageBridge {
 public:
  PageBridge(AppHandle& app, BridgeEngine& engine);
  // Answers still on their way are dropped from here on.
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // One call's text, as the page posted it (main thread).
  void take_call(std::string text);
  // A call whose text `read` brings, on a pool thread, in the call's place; `taken`
  // hears on the main thread whether it was read. The call is dispatched either way
  // (an unreadable text names no call and is dropped).
  void take_large_call(std::function<std::optional<std::string>()> read, std::function<void(bool)> taken);

  // Calls at least this long are parsed off the main thread.
  static constexpr std::size_t kParseOnMainLimit = 64 * 1024;

  struct Shared;  // what answers in flight hold: the engine, until the bridge goes
  struct Channel;

 private:
  void dispatch_call(ParsedCall parsed);
  void parse_off_main(std::function<ParsedCall()> parse);

  AppHandle& app_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Channel> channel_;
  unsigned calls_away_ = 0;  // calls being parsed off the main thread (main thread only)
};

// Base64 (RFC 4648, with padding) of data.
std::string base64_encode(const std::uint8_t* data, std::size_t size);

}  // namespace shell
