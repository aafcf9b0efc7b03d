#pragma once
#include <optional>
#include <string>

#include "core/invoke.h"
#include "core/json.h"
#include "core/result.h"

namespace shell::groups {

// Reads one argument of a platform command, with a refusal text naming the key.
template <class T>
Result<T> arg(const Invoke& call, const char* key, const char* expected) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + call.cmd + "`: ";
  if (!call.args.is_object() || !call.args.contains(key))
    return fail(prefix + "command " + call.cmd + " missing required key " + key);
  try {
    return call.args.at(key).get<T>();
  } catch (const json::exception&) {
    return fail(prefix + "invalid type: " + std::string(call.args.at(key).type_name()) + ", expected " + expected);
  }
}

template <class T>
std::optional<T> opt_arg(const Invoke& call, const char* key) {
  if (!call.args.is_object() || !call.args.contains(key) || call.args.at(key).is_null()) return std::nullopt;
  try {
    return call.args.at(key).get<T>();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Answers a result: the value, or the refusal text.
template <class T>
void answer(const Invoke& call, const Result<T>& r) {
  if (r)
    call.resolver.resolve(json(*r));
  else
    call.resolver.reject(r.error());
}

}  // namespace shell::groups
