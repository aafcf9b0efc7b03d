#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "result.h"

namespace shell {

// One page call as the bridge script posts it: {"id":N,"cmd":...,"args":...,"bytes":...}.
struct CallMessage {
  long long id = 0;
  std::string cmd;
  json args;
  bool bytes = false;
};

// What a posted text holds. `id` is set whenever the text names a call, so even a
// malformed call can be answered (with `call`'s error) rather than left pending.
struct ParsedCall {
  std::optional<long long> id;
  Result<CallMessage> call = fail("");
};

// Texts cut in the middle of a character pair reach us with a lone UTF-16 half
// (JSON.stringify writes it as a \uD8xx escape); it becomes U+FFFD, as the page's
// own TextEncoder would make it.
ParsedCall parse_call_message(std::string_view text);

// The JSON text with every lone surrogate escape replaced by \ufffd and every invalid
// UTF-8 sequence by U+FFFD; other text is left as it is.
std::string repair_json_text(std::string_view text);

}  // namespace shell
