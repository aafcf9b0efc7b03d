#include "args.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "core/call_args.h"
#include "texts.h"

namespace app {
namespace {

std::string found_kind(const shell::json& v) {
  using T = shell::json::value_t;
  switch (v.type()) {
    case T::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_float: return "floating point `" + shortest_double_text(v.get<double>()) + "`";
    case T::string: return "string " + quoted_text(v.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
    case T::null:
    case T::discarded: break;
  }
  return "null";
}

}  // namespace

std::string shortest_double_text(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out = "-";
    sci.erase(0, 1);
  }
  if (sci == "inf" || sci == "nan") return out + sci;
  // sci is "d[.ddd]e[+-]XX": take the digits and the exponent of the first digit.
  auto e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp10 = std::atoi(sci.c_str() + e + 1);
  if (digits == "0") return out + "0.0";
  int len = static_cast<int>(digits.size());
  int k = exp10 - (len - 1);  // value = digits * 10^k
  int kk = len + k;           // position of the decimal point
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(k, '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0." + std::string(-kk, '0') + digits;
  } else if (len == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string invalid_type_text(const shell::json& found, std::string_view expected) {
  return "invalid type: " + found_kind(found) + ", expected " + std::string(expected);
}

std::unexpected<std::string> CommandArgs::invalid(std::string_view key, const std::string& reason) const {
  return shell::fail(shell::invalid_arg_text(call_.cmd, key, reason));
}

shell::Result<const shell::json*> CommandArgs::lookup(std::string_view key) const {
  return shell::arg_value(call_, key);
}

shell::Result<std::string> CommandArgs::text(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!(*v)->is_string()) return invalid(key, invalid_type_text(**v, "a string"));
  return (*v)->get<std::string>();
}

shell::Result<std::string> CommandArgs::take_text(shell::Invoke& call, std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!(*v)->is_string()) return invalid(key, invalid_type_text(**v, "a string"));
  return std::move(call.args.find(std::string(key))->get_ref<std::string&>());
}

shell::Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!(*v)->is_array()) return invalid(key, invalid_type_text(**v, "a sequence"));
  std::vector<std::string> out;
  out.reserve((*v)->size());
  for (const auto& item : **v) {
    if (!item.is_string()) return invalid(key, invalid_type_text(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace app
