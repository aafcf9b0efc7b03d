// The bridge's byte routes over the GLib main loop, against a double of the engine: a
// file goes over as its descriptor where the engine takes one, and whatever the page
// refuses, or an engine without the shared route, goes as Base64 of the same bytes.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/page_bridge.h"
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
  void share_bytes(long long, ByteAnswer bytes, std::function<void(ByteAnswer)> refused) override {
    if (!take) return refused(std::move(bytes));
    if (bytes.fd >= 0) {
      close(bytes.fd);
      bytes.fd = -2;  // came as a descriptor
    }
    taken.push_back(std::move(bytes));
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

TEST(BridgeRoutes, Base64IsStandardWithPadding) {
  struct Case { std::string in, out; };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"\xff\xfe\xfd", "//79"}})
    EXPECT_EQ(base64_encode(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size()), c.out);
}

}  // namespace
}  // namespace shell
