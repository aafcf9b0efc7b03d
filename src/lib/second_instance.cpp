#include "second_instance.h"

#include <cstdio>

namespace app {

void on_second_instance(shell::AppHandle&, const std::vector<std::string>& args, const std::string&) {
  std::string list = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) list += ", ";
    list += '"';
    for (char c : args[i]) {
      if (c == '"' || c == '\\') list += '\\';
      list += c;
    }
    list += '"';
  }
  list += "]";
  std::printf("A new app instance was opened with %s and the deep link event was already triggered\n", list.c_str());
  std::fflush(stdout);
}

}  // namespace app
