// write_json of a 5 MB text: how long the call holds the thread it arrives on (the
// main loop's share) and how long until it is answered (the write, flush and rename
// off that thread). Also what the page bridge spends reading such a call's envelope.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/call_message.h"
#include "core/invoke.h"
#include "invoke_handler.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Sink final : shell::Resolver::Sink {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string error;
  void ok_json(std::string) override { finish({}); }
  void ok_bytes(std::vector<std::uint8_t>) override { finish({}); }
  void err(std::string text) override { finish(std::move(text)); }
  void finish(std::string e) {
    std::lock_guard lock(mu);
    error = std::move(e);
    done = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return done; });
  }
};

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %8.3f ms, min %8.3f ms, max %8.3f ms\n", what, ms[ms.size() / 2], ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench-write-json-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  ::setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  shell::Context ctx;
  ctx.config.identifier = "net.morvale.papp";
  shell::AppHandle app(std::move(ctx));

  // A JSON-looking text of 5,000,000 bytes.
  std::string data = "[";
  while (data.size() < 5'000'000 - 64) data += "{\"id\":12345,\"title\":\"Название серии\",\"ok\":true},";
  data.resize(5'000'000 - 1);
  data += "]";
  const std::string envelope =
      shell::json{{"id", 1}, {"cmd", "write_json"}, {"args", {{"filename", "download_tasks.json"}, {"data", data}}}}
          .dump();

  std::vector<double> held, answered, parsed;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    auto call = shell::parse_call_message(envelope);
    parsed.push_back(ms_since(t0));

    auto sink = std::make_shared<Sink>();
    shell::Invoke invoke;
    invoke.cmd = "write_json";
    invoke.args = std::move(call.call->args);
    invoke.resolver = shell::Resolver(sink);
    const auto start = Clock::now();
    app::invoke_handler(app, invoke);
    held.push_back(ms_since(start));
    sink->wait();
    answered.push_back(ms_since(start));
    if (!sink->error.empty()) {
      std::fprintf(stderr, "%s\n", sink->error.c_str());
      return 1;
    }
  }
  std::printf("write_json 5 MB into %s, %d rounds:\n", tmpl.c_str(), rounds);
  report("handler on the calling (main) thread", held);
  report("call to answer (write, flush, rename)", answered);
  report("bridge: envelope parse (off the main thread)", parsed);
  std::filesystem::remove_all(tmpl);
  return 0;
}
