// The Windows entry point: a windowed program, so no console opens. Its arguments are
// read as UTF-16 from the system and carried as UTF-8; main's own argv holds them in
// the ANSI code page, which cannot carry every character of a link or a path.
#include <vector>

#include "command_line.h"
#include "core/builder.h"
#include "core/process_args.h"
#include "run.h"

int main() {
  shell::prepare_environment();
  std::vector<std::string> args = shell::windows::command_line_args();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  shell::set_process_args(int(args.size()), argv.data());
  return app::run();
}
