#include "rich_presence_client.h"

#include <random>

#include "app/build_settings.h"
#include "core/json.h"
#include "core/text.h"

namespace app {
namespace {

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::string encode_rpc_frame(RpcOpcode opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(8 + payload.size());
  put_le32(frame, static_cast<std::uint32_t>(opcode));
  put_le32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

std::string random_uuid_v4() {
  // A nonce only has to differ from the others; the standard source reads the system's.
  static thread_local std::random_device source;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    const auto word = source();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(shell::kHexLower[b[i] >> 4]);
    s.push_back(shell::kHexLower[b[i] & 0x0f]);
  }
  return s;
}

shell::Result<> RichPresenceClient::connect(std::chrono::milliseconds answer_limit) {
  pipe_ = RpcPipe::open_first();
  if (!pipe_) return shell::fail("no Discord socket found");

  auto result = [&]() -> shell::Result<> {
    shell::ordered_json hello = {{"v", 1}, {"client_id", application_id_}};
    auto deadline = std::chrono::steady_clock::now() + answer_limit;
    if (auto w = pipe_.write_all(encode_rpc_frame(RpcOpcode::handshake, hello.dump()), deadline); !w) return w;

    std::string header;
    if (auto r = pipe_.read_exact(header, 8, deadline); !r) return r;
    auto length = get_le32(reinterpret_cast<const unsigned char*>(header.data()) + 4);
    std::string payload;
    if (auto r = pipe_.read_exact(payload, length, deadline); !r) return r;
    // The parser rejects ill-formed UTF-8 as well as anything that is not JSON.
    if (!shell::json::accept(payload)) return shell::fail("Discord's answer is not JSON");
    return {};
  }();
  if (!result) pipe_.close();
  return result;
}

shell::Result<> RichPresenceClient::set_activity(const std::string& details, const std::string& state,
                                                 const std::string& large_image, const std::string& large_text) {
  if (!pipe_) return shell::fail("not connected to Discord");
  shell::ordered_json message = {
      {"cmd", "SET_ACTIVITY"},
      {"args",
       {{"pid", current_process_id()},
        {"activity",
         {{"details", details},
          {"state", state},
          {"assets", {{"large_image", large_image}, {"large_text", large_text}}}}}}},
      {"nonce", random_uuid_v4()},
  };
  std::string payload;
  try {
    payload = message.dump();
  } catch (const shell::json::type_error&) {
    // Texts are sent unchanged or not at all; never with replaced characters.
    return shell::fail("activity text is not valid UTF-8");
  }
  return pipe_.write_all(encode_rpc_frame(RpcOpcode::frame, payload), std::chrono::steady_clock::now() + kWriteLimit);
}

std::optional<RichPresenceClient> connect_rich_presence() {
  RichPresenceClient client{std::string(settings::kDiscordAppId)};
  if (!client.connect()) return std::nullopt;
  return client;
}

}  // namespace app
