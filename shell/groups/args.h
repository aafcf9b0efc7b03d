#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/call_args.h"
#include "core/invoke.h"
#include "core/json.h"
#include "core/result.h"

namespace shell::groups {

// What a mistyped value was, as the refusal text names it.
inline std::string found_kind(const json& v) { return v.type_name(); }

// Strict JSON kinds: a number is never read as a flag, nor a fraction as an integer.
template <class T>
bool has_kind(const json& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v.is_boolean();
  } else if constexpr (std::is_integral_v<T>) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<T>::max());
    if (v.is_number_integer())
      return v.get<std::int64_t>() >= std::int64_t(std::numeric_limits<T>::min()) &&
             v.get<std::int64_t>() <= std::int64_t(std::numeric_limits<T>::max());
    return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    return v.is_number();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.is_string();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!v.is_array()) return false;
    for (const auto& item : v)
      if (!item.is_string()) return false;
    return true;
  } else {
    return true;  // json: anything goes
  }
}

// Reads one argument of a platform command, with a refusal text naming the key.
template <class T>
Result<T> arg(const Invoke& call, const char* key, const char* expected) {
  auto found = arg_value(call, key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  const std::string prefix = invalid_arg_text(call.cmd, key, "");
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    // A list with a stray item names the item, as a JSON reader would.
    if (v.is_array())
      for (const auto& item : v)
        if (!item.is_string()) return fail(prefix + "invalid type: " + found_kind(item) + ", expected a string");
  }
  if (!has_kind<T>(v))
    return fail(prefix + "invalid type: " + found_kind(v) + ", expected " + expected);
  return v.get<T>();
}

// An optional argument: absent or null is nullopt; present with the wrong kind is refused.
template <class T>
Result<std::optional<T>> opt_arg_checked(const Invoke& call, const char* key, const char* expected) {
  if (!call.args.is_object() || !call.args.contains(key) || call.args.at(key).is_null())
    return std::optional<T>();
  auto v = arg<T>(call, key, expected);
  if (!v) return fail(v.error());
  return std::optional<T>(std::move(*v));
}

template <class T>
std::optional<T> opt_arg(const Invoke& call, const char* key) {
  if (!call.args.is_object() || !call.args.contains(key)) return std::nullopt;
  const json& v = call.args.at(key);
  if (v.is_null() || !has_kind<T>(v)) return std::nullopt;
  return v.get<T>();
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
