#include "test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "core/app_paths.h"
#include "core/os_error.h"
#include "invoke_handler.h"

namespace app::test {

std::optional<Answer> CaptureSink::wait() {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(30), [this] { return answer_.has_value(); });
  return answer_;
}

void CaptureSink::set(Answer a) {
  {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  cv_.notify_all();
}

#ifdef _WIN32
// The data folder is the roaming application data folder joined with the identifier:
// a folder of the test's own there, named in the identifier, stands in for it.
TempDataHome::TempDataHome() {
  auto roaming = shell::user_folder(shell::UserFolder::data);
  if (!roaming) throw std::runtime_error("no roaming application data folder");
  const std::string own = "morvale-cmdtest-" + std::to_string(std::random_device{}());
  root_ = *roaming / own;
  std::filesystem::create_directories(root_);
  shell::Context ctx;
  ctx.config.identifier = own + "\\net.morvale.papp";
  app_ = std::make_unique<shell::AppHandle>(std::move(ctx));
}

TempDataHome::~TempDataHome() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}
#else
TempDataHome::TempDataHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "cmdtest-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  shell::Context ctx;
  ctx.config.identifier = "net.morvale.papp";
  app_ = std::make_unique<shell::AppHandle>(std::move(ctx));
}

TempDataHome::~TempDataHome() {
  std::error_code ec;
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
  ::unsetenv("XDG_DATA_HOME");
}
#endif

Dispatched dispatch(shell::AppHandle& app, const std::string& cmd, const shell::json& args, bool bytes_payload) {
  auto sink = std::make_shared<CaptureSink>();
  shell::Invoke call;
  call.cmd = cmd;
  call.args = args;
  call.bytes_payload = bytes_payload;
  call.resolver = shell::Resolver(sink);
  Dispatched d;
  d.taken = invoke_handler(app, call);
  if (d.taken) d.answer = sink->wait();
  return d;
}

#ifdef _WIN32
std::string no_such_file_text() { return shell::os_error_text(2); }    // ERROR_FILE_NOT_FOUND
std::string no_such_folder_text() { return shell::os_error_text(3); }  // ERROR_PATH_NOT_FOUND
std::string is_a_folder_text() { return shell::os_error_text(5); }     // ERROR_ACCESS_DENIED
std::string file_in_the_way_text() { return shell::os_error_text(183); }  // ERROR_ALREADY_EXISTS
#else
std::string no_such_file_text() { return "No such file or directory (os error 2)"; }
std::string no_such_folder_text() { return no_such_file_text(); }
std::string is_a_folder_text() { return "Is a directory (os error 21)"; }
std::string file_in_the_way_text() { return "File exists (os error 17)"; }
#endif

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace app::test
