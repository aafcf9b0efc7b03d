#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/invoke.h"

namespace app::test {

// What a call was answered with.
struct Answer {
  enum Kind { json, bytes, error } kind = error;
  std::string text;  // the JSON text or the error text
  std::vector<std::uint8_t> data;
};

// Catches the one answer of a call, from whatever thread gives it.
class CaptureSink : public shell::Resolver::Sink {
 public:
  void ok_json(std::string json_text) override { set({Answer::json, std::move(json_text), {}}); }
  void ok_bytes(std::vector<std::uint8_t> bytes) override { set({Answer::bytes, {}, std::move(bytes)}); }
  void err(std::string text) override { set({Answer::error, std::move(text), {}}); }
  // Waits up to 30 s; nullopt when nothing came.
  std::optional<Answer> wait();

 private:
  void set(Answer a);
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

// A data folder of its own for one test, removed afterwards ($XDG_DATA_HOME on Linux).
class TempDataHome {
 public:
  TempDataHome();
  ~TempDataHome();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "net.morvale.papp"; }
  shell::AppHandle& app() { return *app_; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<shell::AppHandle> app_;
};

struct Dispatched {
  bool taken = false;
  std::optional<Answer> answer;
};

// Sends one page call through the dispatcher and waits for its answer when taken.
Dispatched dispatch(shell::AppHandle& app, const std::string& cmd, const shell::json& args,
                    bool bytes_payload = false);

template <class T>
std::string error_of(const shell::Result<T>& r) {
  return r ? std::string() : r.error();
}

// The I/O error texts the cases meet, in the platform's words: nothing at the path, no
// folder on the way to it, a folder where a file is opened, a file where a folder belongs.
std::string no_such_file_text();
std::string no_such_folder_text();
std::string is_a_folder_text();
std::string file_in_the_way_text();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& data);
// Names in dir, sorted; hidden ones included.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

}  // namespace app::test
