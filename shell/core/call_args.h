#pragma once
#include <string>
#include <string_view>

#include "invoke.h"
#include "json.h"
#include "result.h"

// Reading one argument of a page call, for the platform groups and the application's
// commands alike: the lookup and the refusal texts, which the page sees.
namespace shell {

// "invalid args `<key>` for command `<command>`: <reason>".
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason);

// The value of `key` in the call's arguments object, or the refusal when the call
// carried raw bytes instead of arguments or has no such key.
Result<const json*> arg_value(const Invoke& call, std::string_view key);

}  // namespace shell
