/*
 * Builds the refusal texts the page sees for a bad argument, and reads one argument from a call's
 * JSON object.
 */
#include "call_args.h"

namespace shell {

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<const json*> arg_value(const Invoke& call, std::string_view key) {
  const std::string& cmd = call.cmd;
  const std::string k(key);
  // A bytes payload is refused before any lookup, even if args holds the key.
  if (call.bytes_payload)
    return fail(invalid_arg_text(
        cmd, key, "command " + cmd + " expected a value for key " + k + " but the IPC call used a bytes payload"));
  // Arguments that are not an object, such as an array or null, count as missing the key.
  if (call.args.is_object()) {
    if (auto it = call.args.find(k); it != call.args.end()) return &*it;
  }
  return fail(invalid_arg_text(cmd, key, "command " + cmd + " missing required key " + k));
}

}  // namespace shell
