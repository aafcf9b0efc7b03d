#include "command_line.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "wide_text.h"

namespace shell::windows {

std::vector<std::string> command_line_args() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  if (!argv) return out;
  for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace shell::windows
