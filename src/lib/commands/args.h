#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/invoke.h"
#include "core/json.h"
#include "core/result.h"

namespace app {

// Reads one command's arguments from a page call, one key at a time, through the shell's
// argument lookup (core/call_args.h). Every failure is the full rejection text the page
// sees for that key; a mistyped value is named the way the JSON reader names it.
class CommandArgs {
 public:
  explicit CommandArgs(const shell::Invoke& call) : call_(call) {}

  shell::Result<std::string> text(std::string_view key) const;
  // The text argument itself, moved out of `call` (the call these arguments read)
  // rather than copied: a cache file's whole text can be megabytes.
  shell::Result<std::string> take_text(shell::Invoke& call, std::string_view key) const;
  shell::Result<std::vector<std::string>> text_list(std::string_view key) const;

 private:
  shell::Result<const shell::json*> lookup(std::string_view key) const;
  std::unexpected<std::string> invalid(std::string_view key, const std::string& reason) const;

  const shell::Invoke& call_;
};

// The JSON reader's wording for a value of the wrong kind, e.g.
// "invalid type: integer `5`, expected a string".
std::string invalid_type_text(const shell::json& found, std::string_view expected);

// Shortest round-trip form of a double in the reader's style: 1.5, 1.0, 1e20, 1.5e-7.
std::string shortest_double_text(double value);

}  // namespace app
