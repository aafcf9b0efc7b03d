#include "process_args.h"

#include <algorithm>

namespace shell {
namespace {
std::vector<std::string>& args() {
  static std::vector<std::string> a;
  return a;
}
}  // namespace

void set_process_args(int argc, char** argv) { args().assign(argv, argv + argc); }
const std::vector<std::string>& process_args() { return args(); }
bool automation_requested() {
  const auto& a = args();
  return std::find(a.begin() + (a.empty() ? 0 : 1), a.end(), "--automation") != a.end();
}
}  // namespace shell
