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
std::vector<std::string> launch_args() {
  std::vector<std::string> out;
  const auto& a = args();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (i == 0 || a[i] != "--automation") out.push_back(a[i]);
  return out;
}
}  // namespace shell
