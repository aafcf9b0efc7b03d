// The bridge's byte routes over the GLib main loop, against a double of the engine: a
// file goes over as its descriptor where the engine takes one, and whatever the page
// refuses, or an engine without the shared route, goes as Base64 of the same bytes.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/json.h"
#include "core/page_bridge.h"
#include "core/page_channel.h"
#include "core/runtime.h"

namespace shell {
namespace {

struct FakeEngine final : BridgeEngine {
  bool shared = true, take = true;
  std::vector<std::string> base64, answers;
  std::vector<ByteAnswer> taken;

  void send_answer(long long, const std::string& e) override { answers.push_back(e); }
  void send_base64(long long, const std::string& b) override { base64.push_back(b); }
  bool shares_bytes() const override { return shared; }
  bool shares_files() const override { return true; }
  void share_bytes(long long, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                   std::function<void()> done) override {
    if (!take) return refused(std::move(bytes));
    if (bytes.fd >= 0) {
      close(bytes.fd);
      bytes.fd = -2;  // came as a descriptor
    }
    taken.push_back(std::move(bytes));
    done();
  }
};

int file_with(const std::string& text) {
  char name[] = "/tmp/bridge-routes-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) return -1;
  return fd;
}

TEST(BridgeRoutes, FilesAndBytesTakeTheSharedRouteOrFallBackToBase64) {
  g_main_context_acquire(nullptr);  // this thread runs the main loop
  struct Case { bool file, shared, take; bool expect_shared; };
  const Case cases[] = {{true, true, true, true},   {true, true, false, false}, {true, false, true, false},
                        {false, true, true, true}, {false, true, false, false}, {false, false, true, false}};
  for (const Case c : cases) {
    AppHandle app{Context{}};
    app.invoke_handler() = [&c](AppHandle&, Invoke& call) {
      if (c.file) call.resolver.resolve_file(file_with("abcde"), 5);
      else call.resolver.resolve_bytes({'a', 'b', 'c', 'd', 'e'});
      return true;
    };
    FakeEngine engine;
    engine.shared = c.shared;
    engine.take = c.take;
    PageBridge bridge(app, engine);
    bridge.take_call(R"({"id":1,"cmd":"get","args":{},"bytes":false})");
    while (engine.taken.empty() && engine.base64.empty()) g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(engine.taken.size(), c.expect_shared ? 1u : 0u) << c.file << c.shared << c.take;
    if (c.expect_shared) {
      EXPECT_EQ(engine.taken[0].size, 5u);
      if (c.file) {
        EXPECT_EQ(engine.taken[0].fd, -2);  // the file itself, unread
      }
    } else {
      EXPECT_EQ(engine.base64, std::vector<std::string>{"YWJjZGU="});
    }
    EXPECT_TRUE(engine.answers.empty());
  }
  g_main_context_release(nullptr);
}

// Logs what reaches the page, in order; a shared hand-over is held until the test lets
// it be taken or refused.
struct ChannelEngine final : BridgeEngine {
  bool shared = true;
  std::vector<std::string> log;
  std::vector<long long> ids;
  std::function<void()> take;
  std::function<void()> refuse;

  void send_answer(long long id, const std::string& e) override { ids.push_back(id), log.push_back(e); }
  void send_base64(long long id, const std::string& b) override { ids.push_back(id), log.push_back("b64 " + b); }
  bool shares_bytes() const override { return shared; }
  void share_bytes(long long id, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                   std::function<void()> taken) override {
    ids.push_back(id);
    log.push_back("shared " + std::string(bytes.bytes.begin(), bytes.bytes.end()));
    auto held = std::make_shared<ByteAnswer>(std::move(bytes));
    take = [taken] { taken(); };
    refuse = [held, refused] { refused(std::move(*held)); };
  }
};

HeldBytes held(const std::string& text) {
  auto owner = std::make_shared<const std::string>(text);
  return {owner, reinterpret_cast<const std::uint8_t*>(owner->data()), owner->size()};
}

void spin_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(BridgeRoutes, ChannelRecordsKeepTheirOrderAcrossTheByteRoutes) {
  g_main_context_acquire(nullptr);
  AppHandle app{Context{}};
  ChannelEngine engine;
  PageBridge bridge(app, engine);
  PageChannel* channel = app.state<PageChannel>();
  ASSERT_NE(channel, nullptr);

  // A small record goes at once; large bytes go once readied on the pool, and the
  // record after them waits until the page has taken them.
  channel->deliver(3, json{{"type", "Text"}, {"data", "a"}});
  channel->deliver_bytes(3, "Binary", false, held("BBBB"));
  channel->deliver(3, "websocket error: x");
  EXPECT_EQ(engine.log.size(), 1u);
  spin_until([&] { return engine.log.size() == 3; });
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(engine.log.size(), 3u) << "the record after the bytes went before they were taken";
  engine.take();
  EXPECT_EQ(engine.log, (std::vector<std::string>{R"({"record":{"data":"a","type":"Text"},"to":3})",
                                                  R"({"text":false,"to":3,"type":"Binary"})", "shared BBBB",
                                                  R"({"record":"websocket error: x","to":3})"}));

  // Bytes the page refuses come again as Base64, still ahead of the next record; without
  // the shared route they go as Base64 from the start.
  engine.log.clear();
  channel->deliver_bytes(4, "Text", true, held("\xd0\xb6!"));
  channel->deliver(4, json{{"type", "Close"}, {"data", nullptr}});
  spin_until([&] { return bool(engine.refuse) && engine.log.size() == 2; });
  engine.refuse();
  spin_until([&] { return engine.log.size() == 4; });
  engine.shared = false;
  channel->deliver_bytes(5, "Binary", false, held("xyz"));
  spin_until([&] { return engine.log.size() == 6; });
  EXPECT_EQ(engine.log, (std::vector<std::string>{R"({"text":true,"to":4,"type":"Text"})", "shared \xd0\xb6!",
                                                  "b64 0LYh", R"({"record":{"data":null,"type":"Close"},"to":4})",
                                                  R"({"text":false,"to":5,"type":"Binary"})", "b64 eHl6"}));

  // Every record has an id of its own below zero, the ids no call of the page has; a
  // record's bytes answer its id.
  for (long long id : engine.ids) EXPECT_LT(id, 0);
  EXPECT_EQ(engine.ids[1], engine.ids[2]);
  EXPECT_NE(engine.ids[0], engine.ids[1]);
  g_main_context_release(nullptr);
}

TEST(BridgeRoutes, Base64IsStandardWithPadding) {
  struct Case { std::string in, out; };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"\xff\xfe\xfd", "//79"}})
    EXPECT_EQ(base64_encode(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size()), c.out);
}

}  // namespace
}  // namespace shell
