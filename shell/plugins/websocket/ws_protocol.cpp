#include "ws_protocol.h"

#include <algorithm>
#include <string_view>

#include "groups/args.h"

namespace shell::websocket {
namespace {

using groups::arg;

// RFC 9110 token characters: anything else in a header name would let the page
// forge a different request.
bool is_token(std::string_view s) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(char(c)) != std::string_view::npos;
  });
}

bool is_field_value(std::string_view s) {
  return std::ranges::none_of(s, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

Result<std::vector<std::uint8_t>> byte_array(const json& data, std::string_view type) {
  const auto bad = [&] { return fail("invalid websocket message: " + std::string(type) + " data must be an array of bytes"); };
  if (data.is_null()) return std::vector<std::uint8_t>{};
  if (!data.is_array()) return bad();
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (const auto& b : data) {
    if (!b.is_number_integer()) return bad();
    const auto v = b.get<long long>();
    if (v < 0 || v > 255) return bad();
    out.push_back(std::uint8_t(v));
  }
  return out;
}

// Codes a client may put on the wire (RFC 6455 section 7.4).
bool sendable_close_code(long long code) {
  if (code >= 3000 && code <= 4999) return true;
  return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

Result<Outgoing> parse_message(const json& m) {
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
    return fail("invalid websocket message: expected an object with a string `type`");
  const std::string type = m["type"].get<std::string>();
  const json data = m.contains("data") ? m["data"] : json();
  Outgoing out;
  if (type == "Text") {
    if (!data.is_string()) return fail("invalid websocket message: Text data must be a string");
    out.kind = Kind::Text;
    out.text = data.get<std::string>();
    return out;
  }
  if (type == "Binary" || type == "Ping" || type == "Pong") {
    auto bytes = byte_array(data, type);
    if (!bytes) return fail(bytes.error());
    out.kind = type == "Binary" ? Kind::Binary : type == "Ping" ? Kind::Ping : Kind::Pong;
    if (out.kind != Kind::Binary && bytes->size() > kMaxControlPayload)
      return fail("invalid websocket message: " + type + " data is longer than 125 bytes");
    out.bytes = std::move(*bytes);
    return out;
  }
  if (type == "Close") {
    out.kind = Kind::Close;
    if (data.is_null()) return out;
    if (!data.is_object() || !data.contains("code") || !data["code"].is_number_integer())
      return fail("invalid websocket message: Close data must be null or {code, reason}");
    const auto code = data["code"].get<long long>();
    if (!sendable_close_code(code)) return fail("invalid websocket message: close code " + std::to_string(code) + " cannot be sent");
    out.code = std::uint16_t(code);
    if (data.contains("reason") && !data["reason"].is_null()) {
      if (!data["reason"].is_string()) return fail("invalid websocket message: close reason must be a string");
      out.reason = data["reason"].get<std::string>();
      if (out.reason.size() > kMaxControlPayload - 2)
        return fail("invalid websocket message: close reason is longer than 123 bytes");
    }
    return out;
  }
  return fail("invalid websocket message: unknown type `" + type + "`");
}

}  // namespace

Result<ConnectRequest> parse_connect(const Invoke& call) {
  auto url = arg<std::string>(call, "url", "a string");
  if (!url) return fail(url.error());
  auto on_message = arg<long long>(call, "onMessage", "a u32");
  if (!on_message) return fail(on_message.error());
  ConnectRequest req{*url, *on_message, {}};

  const json& config = call.args.contains("config") ? call.args["config"] : json();
  if (config.is_null()) return req;
  if (!config.is_object()) return fail(invalid_arg_text(call.cmd, "config", "expected an object"));
  const json& headers = config.contains("headers") ? config["headers"] : json();
  if (headers.is_null()) return req;
  if (!headers.is_object())
    return fail(invalid_arg_text(call.cmd, "config", "headers must be an object of strings"));
  for (const auto& [name, value] : headers.items()) {
    if (!is_token(name)) return fail("invalid websocket header name `" + name + "`");
    // The value is never repeated back: it is often a token.
    if (!value.is_string() || !is_field_value(value.get_ref<const std::string&>()))
      return fail("invalid websocket header value for `" + name + "`");
    req.headers.emplace_back(name, value.get<std::string>());
  }
  return req;
}

Result<SendRequest> parse_send(const Invoke& call) {
  auto id = arg<long long>(call, "id", "a u32");
  if (!id) return fail(id.error());
  auto message = arg<json>(call, "message", "a websocket message");
  if (!message) return fail(message.error());
  auto out = parse_message(*message);
  if (!out) return fail(out.error());
  return SendRequest{*id, std::move(*out)};
}

json text_message(std::string_view text) { return {{"type", "Text"}, {"data", std::string(text)}}; }

json binary_message(const std::uint8_t* data, std::size_t size) {
  return {{"type", "Binary"}, {"data", std::vector<std::uint8_t>(data, data + size)}};
}

json pong_message(const std::uint8_t* data, std::size_t size) {
  return {{"type", "Pong"}, {"data", std::vector<std::uint8_t>(data, data + size)}};
}

json close_message(std::uint16_t code, std::string_view reason) {
  if (code == 0 || code == 1005) return {{"type", "Close"}, {"data", nullptr}};
  return {{"type", "Close"}, {"data", {{"code", code}, {"reason", std::string(reason)}}}};
}

std::string deliver_script(long long callback, const json& payload) {
  // Invalid UTF-8 must not throw on the main loop; it reaches the page replaced.
  return "window.__MORVALE_SHELL__.deliver(" + std::to_string(callback) + "," +
         payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
}

void deliver(AppHandle& app, long long callback, const json& payload) {
  if (auto* channel = app.state<PageChannel>()) return channel->deliver(callback, payload);
  if (Window* w = app.main_window()) w->eval(deliver_script(callback, payload));
}

void deliver_frame(AppHandle& app, long long callback, bool text, HeldBytes bytes) {
  auto* channel = app.state<PageChannel>();
  if (channel && bytes.size >= kByteRouteFrame)
    return channel->deliver_bytes(callback, text ? "Text" : "Binary", text, std::move(bytes));
  deliver(app, callback,
          text ? text_message({reinterpret_cast<const char*>(bytes.data), bytes.size})
               : binary_message(bytes.data, bytes.size));
}

}  // namespace shell::websocket
