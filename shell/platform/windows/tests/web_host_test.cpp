// The Windows host's logic against a double of its engine interface: what WebView2
// would bring in (requests, posted messages) and what goes out to the page.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/json.h"
#include "core/page_channel.h"
#include "core/runtime.h"
#include "main_dispatcher.h"
#include "web_host.h"

namespace shell::windows {
namespace {

struct Posted {
  std::string json;           // post_json's text, or the meta of a shared buffer
  std::vector<std::uint8_t> buffer;
  bool shared = false;
};

class FakeEngine final : public WebEngine {
 public:
  bool shared_buffers = true, take_buffers = true;
  std::vector<std::string> scripts, navigations;
  std::vector<Posted> posted;

  void add_document_script(const std::string& s) override { scripts.push_back(s); }
  void navigate(const std::string& url) override { navigations.push_back(url); }
  void post_json(const std::string& j) override { posted.push_back({j, {}, false}); }
  bool has_shared_buffers() const override { return shared_buffers; }
  bool post_shared_buffer(const std::vector<std::uint8_t>& bytes, const std::string& meta) override {
    if (!take_buffers) return false;
    posted.push_back({meta, bytes, true});
    return true;
  }
};

// Runs the main thread's messages until done() holds.
void pump_until(const std::function<bool()>& done) {
  MSG msg;
  while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// A gate that pool jobs wait at until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  bool answered = false;  // main thread
  void wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return open; });
  }
  void release() {
    { std::lock_guard lock(mu); open = true; }
    cv.notify_all();
  }
};

std::string call(long long id, const std::string& cmd, const json& args = json::object()) {
  return json{{"id", id}, {"cmd", cmd}, {"args", args}, {"bytes", false}}.dump();
}

Context test_context() {
  Context c;
  c.config.product_name = "morvale";
  return c;
}

WebMessage from_page(std::string text) { return {"http://app.localhost/index.html", true, std::move(text)}; }

class WebHostTest : public ::testing::Test {
 protected:
  WebHostTest() : app(test_context()) {
    app.invoke_handler() = [this](AppHandle&, Invoke& c) {
      ran.push_back(c.cmd);
      if (c.cmd == "echo") c.resolver.resolve(c.args);
      else if (c.cmd == "fail") c.resolver.reject("no such file");
      else if (c.cmd == "bytes")
        runtime::spawn([r = c.resolver, n = c.args.value("n", 0)] { r.resolve_bytes(std::vector<std::uint8_t>(n, 7)); });
      else if (c.cmd == "held")
        runtime::spawn([r = c.resolver, gate = gate] {
          gate->wait();
          r.resolve("late");
          runtime::on_main([gate] { gate->answered = true; });  // after the answer's own hand-off
        });
      else return false;
      return true;
    };
    host = std::make_unique<WebHost>(app, engine, assets, std::vector<std::string>{"window.plugin = 1;"});
  }

  AssetServer assets = [](std::string_view path) -> Result<Asset> {
    if (path == "/" || path.empty() || path == "/index.html") return Asset{"/index.html", {'<', 'p', '>'}, "text/html"};
    if (path == "/assets/x.css") return Asset{"/assets/x.css", {'a'}, "text/css"};
    return fail("asset not found: " + std::string(path));
  };
  FakeEngine engine;
  AppHandle app;
  std::vector<std::string> ran;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::unique_ptr<WebHost> host;
};

TEST_F(WebHostTest, StartPutsTheBridgeIntoTheAppsTopFrameOnlyAndOpensThePage) {
  host->start("index.html");
  EXPECT_EQ(engine.navigations, std::vector<std::string>{"http://app.localhost/index.html"});
  ASSERT_EQ(engine.scripts.size(), 3u);  // bridge, drag regions, the plugin's script
  for (const auto& s : engine.scripts)
    EXPECT_EQ(s.rfind("if (window === window.top && location.origin === \"http://app.localhost\") {", 0), 0u) << s;
  EXPECT_NE(engine.scripts[2].find("window.plugin = 1;"), std::string::npos);
}

TEST_F(WebHostTest, RequestsAreAnsweredFromTheTableWithTheirTypeAndA404Otherwise) {
  struct Case { const char* uri; int status; const char* type; std::string body; };
  const Case cases[] = {
      {"http://app.localhost/", 200, "text/html", "<p>"},
      {"http://app.localhost", 200, "text/html", "<p>"},
      {"http://app.localhost/index.html?x=1#top", 200, "text/html", "<p>"},
      {"http://app.localhost/assets/x.css", 200, "text/css", "a"},
      {"http://app.localhost/nothing.js", 404, "text/plain; charset=utf-8", "asset not found: /nothing.js"},
      // Another origin that merely starts with ours is not ours.
      {"http://app.localhost.example.com/index.html", 404, "text/plain; charset=utf-8",
       "asset not found: http://app.localhost.example.com/index.html"},
      {"https://app.localhost/index.html", 404, "text/plain; charset=utf-8",
       "asset not found: https://app.localhost/index.html"},
  };
  for (const auto& c : cases) {
    const WebResponse r = host->on_request(c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.content_type, c.type) << c.uri;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body) << c.uri;
  }
}

TEST(WebHostNavigation, TheTopFrameStaysOnTheAppsOwnPages) {
  struct Case { const char* uri; bool allowed; };
  for (const Case c : {Case{"http://app.localhost/index.html", true}, Case{"http://app.localhost", true},
                       Case{"http://app.localhost/anime/5?x#y", true}, Case{"https://app.localhost/", false},
                       Case{"http://app.localhost.example.com/", false}, Case{"http://example.com/", false},
                       Case{"file:///C:/Windows/win.ini", false}, Case{"", false}})
    EXPECT_EQ(WebHost::allows_navigation(c.uri), c.allowed) << c.uri;
}

TEST_F(WebHostTest, MessagesFromElsewhereOrNotCallTextsRunNothing) {
  const WebMessage refused[] = {
      {"http://evil.localhost/index.html", true, call(1, "echo")},
      {"http://app.localhost.example.com/", true, call(2, "echo")},
      {"https://app.localhost/index.html", true, call(3, "echo")},
      {"http://app.localhost/index.html", false, call(4, "echo")},  // a child frame
      {"http://app.localhost/index.html", true, std::nullopt},      // not a string
      {"http://app.localhost/index.html", true, std::string("not json")},
      {"http://app.localhost/index.html", true, std::string("{\"cmd\":\"echo\"}")},  // no id
  };
  for (const auto& m : refused) host->on_message(m);
  host->on_message(from_page(call(9, "echo", {{"a", 1}})));
  EXPECT_EQ(ran, std::vector<std::string>{"echo"});
  ASSERT_EQ(engine.posted.size(), 1u);
  EXPECT_EQ(engine.posted[0].json, R"({"answer":9,"r":{"ok":{"a":1}}})");
}

TEST_F(WebHostTest, AnswersAndScriptsReachThePageInTheOrderTheyWereGiven) {
  host->on_message(from_page(call(1, "echo", "first")));
  host->run_script("window.__MORVALE_SHELL__.deliver(3,\"event\")");
  host->on_message(from_page(call(2, "fail")));
  host->on_message(from_page(R"({"id":5,"cmd":)"));  // cut short: answered with the reason
  host->on_message(from_page(call(6, "nothing")));
  std::vector<std::string> texts;
  for (const auto& p : engine.posted) texts.push_back(p.json);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"answer":1,"r":{"ok":"first"}})",
                       R"x({"run":"window.__MORVALE_SHELL__.deliver(3,\"event\")"})x",
                       R"({"answer":2,"r":{"err":"no such file"}})",
                       R"({"answer":5,"r":{"err":"invalid args: the call is not valid JSON"}})",
                       R"({"answer":6,"r":{"err":"Command nothing not found"}})",
                   }));
}

TEST_F(WebHostTest, ALargeCallIsParsedOffTheMainThreadAndTheCallsAfterItWait) {
  const std::string big(PageBridge::kParseOnMainLimit + 10, 'x');
  host->on_message(from_page(call(1, "echo", big)));
  host->on_message(from_page(call(2, "echo", "small")));
  EXPECT_TRUE(engine.posted.empty());  // both wait for the large one's parse
  pump_until([&] { return engine.posted.size() == 2; });
  EXPECT_EQ(engine.posted[0].json, R"({"answer":1,"r":{"ok":")" + big + "\"}}");
  EXPECT_EQ(engine.posted[1].json, R"({"answer":2,"r":{"ok":"small"}})");
}

TEST_F(WebHostTest, ByteAnswersTakeTheSharedBufferAndOtherwiseBase64) {
  struct Case { bool shared_buffers, take_buffers; bool expect_shared; };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    FakeEngine e;
    e.shared_buffers = c.shared_buffers;
    e.take_buffers = c.take_buffers;
    WebHost h(app, e, assets, {});
    h.start("index.html");
    h.on_message(from_page(call(4, "bytes", {{"n", 5}})));
    pump_until([&] { return !e.posted.empty(); });
    ASSERT_EQ(e.posted.size(), 1u);
    EXPECT_EQ(e.posted[0].shared, c.expect_shared);
    if (c.expect_shared) {
      EXPECT_EQ(e.posted[0].json, R"({"answer":4})");
      EXPECT_EQ(e.posted[0].buffer, std::vector<std::uint8_t>(5, 7));
    } else {
      EXPECT_EQ(e.posted[0].json, R"({"answer":4,"r":{"b64":"BwcHBwc="}})");
    }
  }
}

TEST_F(WebHostTest, ChannelRecordsGoInOrderWithLargeBytesInASharedBufferOrAsBase64) {
  struct Case { bool take_buffers; std::vector<std::string> expect; };
  const Case cases[] = {
      {true,
       {R"({"answer":-1,"r":{"record":"small","to":7}})", R"({"answer":-2,"r":{"text":false,"to":7,"type":"Binary"}})",
        "shared {\"answer\":-2} abc", R"({"answer":-3,"r":{"record":null,"to":7}})"}},
      {false,
       {R"({"answer":-1,"r":{"record":"small","to":7}})", R"({"answer":-2,"r":{"text":false,"to":7,"type":"Binary"}})",
        R"({"answer":-2,"r":{"b64":"YWJj"}})", R"({"answer":-3,"r":{"record":null,"to":7}})"}},
  };
  for (const Case& c : cases) {
    FakeEngine e;
    e.take_buffers = c.take_buffers;
    AppHandle a(test_context());
    WebHost h(a, e, assets, {});
    h.start("index.html");
    PageChannel* channel = a.state<PageChannel>();
    ASSERT_NE(channel, nullptr);
    auto bytes = std::make_shared<const std::string>("abc");
    channel->deliver(7, "small");
    channel->deliver_bytes(7, "Binary", false, {bytes, reinterpret_cast<const std::uint8_t*>(bytes->data()), 3});
    channel->deliver(7, nullptr);
    pump_until([&] { return e.posted.size() == 4; });
    std::vector<std::string> texts;
    for (const auto& p : e.posted)
      texts.push_back(p.shared ? "shared " + p.json + " " + std::string(p.buffer.begin(), p.buffer.end()) : p.json);
    EXPECT_EQ(texts, c.expect);
  }
}

TEST_F(WebHostTest, AnswersOfCallsInFlightAreDroppedOnceTheHostHasGone) {
  host->on_message(from_page(call(1, "held")));
  const std::string big(PageBridge::kParseOnMainLimit, 'y');
  host->on_message(from_page(call(2, "echo", big)));  // still being parsed
  host.reset();
  gate->release();
  // Both answers would come back through the main loop: let everything queued run.
  bool drained = false;
  runtime::spawn_ordered("page-bridge", [&] { runtime::on_main([&] { drained = true; }); });
  pump_until([&] { return drained; });
  pump_until([&] { return gate->answered; });
  EXPECT_TRUE(engine.posted.empty());
  EXPECT_EQ(ran, std::vector<std::string>{"held"});
}

}  // namespace
}  // namespace shell::windows

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  shell::windows::start_main_dispatcher();
  return RUN_ALL_TESTS();
}
