#include "ws_protocol.h"

#include <gtest/gtest.h>

namespace shell::websocket {
namespace {

Invoke call(std::string cmd, json args) {
  Invoke c;
  c.cmd = std::move(cmd);
  c.args = std::move(args);
  return c;
}

TEST(WebsocketConnectArgs, TakesUrlCallbackAndHeadersInOrder) {
  auto r = parse_connect(call("plugin:websocket|connect",
                              {{"url", "wss://h/x"},
                               {"onMessage", 7},
                               {"config", {{"headers", {{"Authorization", "Bearer t"}, {"MorVale-From", "desktop/win/1"}}}}}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->url, "wss://h/x");
  EXPECT_EQ(r->on_message, 7);
  ASSERT_EQ(r->headers.size(), 2u);
  EXPECT_EQ(r->headers[0].first, "Authorization");
  EXPECT_EQ(r->headers[0].second, "Bearer t");

  auto bare = parse_connect(call("plugin:websocket|connect", {{"url", "ws://h/"}, {"onMessage", 1}}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->headers.empty());
}

TEST(WebsocketConnectArgs, RefusesMissingOrMistypedArguments) {
  struct Case {
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"onMessage", 1}},
       "invalid args `url` for command `plugin:websocket|connect`: command plugin:websocket|connect missing required key url"},
      {{{"url", 5}, {"onMessage", 1}},
       "invalid args `url` for command `plugin:websocket|connect`: invalid type: number, expected a string"},
      {{{"url", "ws://h"}}, "invalid args `onMessage` for command `plugin:websocket|connect`: command "
                            "plugin:websocket|connect missing required key onMessage"},
      {{{"url", "ws://h"}, {"onMessage", 1}, {"config", "x"}},
       "invalid args `config` for command `plugin:websocket|connect`: expected an object"},
      {{{"url", "ws://h"}, {"onMessage", 1}, {"config", {{"headers", {1, 2}}}}},
       "invalid args `config` for command `plugin:websocket|connect`: headers must be an object of strings"},
  };
  for (const auto& c : cases) {
    auto r = parse_connect(call("plugin:websocket|connect", c.args));
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST(WebsocketConnectArgs, RefusesHeadersThatWouldSplitTheRequestWithoutEchoingValues) {
  const auto with = [](json headers) {
    return parse_connect(call("c", {{"url", "ws://h"}, {"onMessage", 1}, {"config", {{"headers", headers}}}}));
  };
  auto bad_value = with({{"Authorization", "Bearer secret\r\nX-Evil: 1"}});
  ASSERT_FALSE(bad_value);
  EXPECT_EQ(bad_value.error(), "invalid websocket header value for `Authorization`");
  EXPECT_EQ(bad_value.error().find("secret"), std::string::npos);

  EXPECT_FALSE(with({{"Bad Name", "v"}}));
  EXPECT_FALSE(with({{"", "v"}}));
  EXPECT_FALSE(with({{"X-Number", 5}}));
  EXPECT_TRUE(with({{"X-Empty", ""}}));
}

TEST(WebsocketSendArgs, MapsEachMessageType) {
  const auto send = [](json message) { return parse_send(call("plugin:websocket|send", {{"id", 3}, {"message", message}})); };

  auto text = send({{"type", "Text"}, {"data", "привет"}});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->id, 3);
  EXPECT_EQ(text->message.kind, Kind::Text);
  EXPECT_EQ(text->message.text, "привет");

  auto bin = send({{"type", "Binary"}, {"data", {0, 1, 255}}});
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->message.kind, Kind::Binary);
  EXPECT_EQ(bin->message.bytes, (std::vector<std::uint8_t>{0, 1, 255}));

  auto ping = send({{"type", "Ping"}, {"data", json::array()}});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->message.kind, Kind::Ping);
  auto pong = send({{"type", "Pong"}, {"data", {9}}});
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->message.kind, Kind::Pong);

  auto close = send({{"type", "Close"}, {"data", {{"code", 1000}, {"reason", "Disconnected by client"}}}});
  ASSERT_TRUE(close);
  EXPECT_EQ(close->message.kind, Kind::Close);
  EXPECT_EQ(close->message.code, 1000);
  EXPECT_EQ(close->message.reason, "Disconnected by client");

  auto bare_close = send({{"type", "Close"}, {"data", nullptr}});
  ASSERT_TRUE(bare_close);
  EXPECT_FALSE(bare_close->message.code);
}

TEST(WebsocketSendArgs, RefusesMalformedMessages) {
  const std::vector<json> bad = {
      {{"type", "Text"}, {"data", 5}},
      {{"type", "Binary"}, {"data", {256}}},
      {{"type", "Binary"}, {"data", {-1}}},
      {{"type", "Binary"}, {"data", "abc"}},
      {{"type", "Ping"}, {"data", std::vector<int>(126, 1)}},
      {{"type", "Close"}, {"data", {{"code", 1005}, {"reason", ""}}}},
      {{"type", "Close"}, {"data", {{"code", 999}}}},
      {{"type", "Close"}, {"data", {{"code", 1000}, {"reason", std::string(124, 'x')}}}},
      {{"type", "Close"}, {"data", "bye"}},
      {{"type", "Frame"}, {"data", nullptr}},
      {{"data", "no type"}},
      "Text",
  };
  for (const auto& m : bad) {
    auto r = parse_send(call("plugin:websocket|send", {{"id", 1}, {"message", m}}));
    ASSERT_FALSE(r) << m.dump();
    EXPECT_NE(r.error().find("invalid websocket message"), std::string::npos) << r.error();
  }
  auto no_id = parse_send(call("plugin:websocket|send", {{"message", {{"type", "Text"}, {"data", ""}}}}));
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error(), "invalid args `id` for command `plugin:websocket|send`: command plugin:websocket|send missing required key id");
}

TEST(WebsocketIncoming, RecordsAsThePageReadsThem) {
  EXPECT_EQ(text_message("hi"), (json{{"type", "Text"}, {"data", "hi"}}));
  const std::uint8_t bytes[] = {1, 2, 250};
  EXPECT_EQ(binary_message(bytes, 3), (json{{"type", "Binary"}, {"data", {1, 2, 250}}}));
  EXPECT_EQ(pong_message(bytes, 0), (json{{"type", "Pong"}, {"data", json::array()}}));
  EXPECT_EQ(close_message(4001, "kicked"), (json{{"type", "Close"}, {"data", {{"code", 4001}, {"reason", "kicked"}}}}));
  EXPECT_EQ(close_message(1005, ""), (json{{"type", "Close"}, {"data", nullptr}}));
}

TEST(WebsocketIncoming, DeliveryScriptSurvivesInvalidUtf8) {
  EXPECT_EQ(deliver_script(4, json("a")), "window.__MORVALE_SHELL__.deliver(4,\"a\")");
  const std::string broken = "x\xff";
  const std::string script = deliver_script(2, text_message(broken));
  EXPECT_NE(script.find("\"type\":\"Text\""), std::string::npos);
  EXPECT_NE(script.find("\xEF\xBF\xBD"), std::string::npos);  // replacement character
}

// Records what the page's channel was handed.
struct Channel final : PageChannel {
  std::vector<std::string> got;
  void deliver(long long cb, json record) override { got.push_back(std::to_string(cb) + " " + record.dump()); }
  void deliver_bytes(long long cb, std::string type, bool text, HeldBytes bytes) override {
    got.push_back(std::to_string(cb) + " " + type + (text ? " text " : " bytes ") + std::to_string(bytes.size));
  }
};

TEST(WebsocketIncoming, LargeFramesGoToTheChannelAsBytesAndSmallOnesAsRecords) {
  AppHandle app{Context{}};
  auto channel = std::make_shared<Channel>();
  app.manage<PageChannel>(channel);
  const std::string big(kByteRouteFrame, 'a');
  struct Case { bool text; std::size_t size; std::string expect; };
  const Case cases[] = {
      {true, 2, R"(5 {"data":"aa","type":"Text"})"},
      {false, 2, R"(5 {"data":[97,97],"type":"Binary"})"},
      {true, kByteRouteFrame - 1, "5 " + text_message(std::string(kByteRouteFrame - 1, 'a')).dump()},
      {true, kByteRouteFrame, "5 Text text " + std::to_string(kByteRouteFrame)},
      {false, kByteRouteFrame, "5 Binary bytes " + std::to_string(kByteRouteFrame)},
  };
  for (const Case& c : cases) {
    channel->got.clear();
    deliver_frame(app, 5, c.text, HeldBytes{nullptr, reinterpret_cast<const std::uint8_t*>(big.data()), c.size});
    EXPECT_EQ(channel->got, std::vector<std::string>{c.expect}) << c.size;
  }
  channel->got.clear();
  deliver(app, 6, close_message(1000, "bye"));
  EXPECT_EQ(channel->got, std::vector<std::string>{R"(6 {"data":{"code":1000,"reason":"bye"},"type":"Close"})"});
}

}  // namespace
}  // namespace shell::websocket
