#include "test_shell.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "commands/invoke_handler.h"
#include "context/build_context.h"
#include "core/builder.h"
#include "core/dispatch.h"

namespace shell::test {
namespace {

class Capture final : public Resolver::Sink {
 public:
  void ok_json(std::string t) override { set({true, std::move(t)}); }
  void ok_bytes(std::vector<std::uint8_t>) override { set({true, "<bytes>"}); }
  void err(std::string t) override { set({false, std::move(t)}); }
  std::optional<Answer> wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return answer_.has_value(); });
    return answer_;
  }

 private:
  void set(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

}  // namespace

void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "ok " : "err ") << a.text; }

std::unique_ptr<AppHandle> make_app(std::vector<std::unique_ptr<Plugin>> plugins, bool own_commands) {
  auto context = app::build_context();
  EXPECT_TRUE(context) << context.error();
  Builder builder;
  for (auto& p : plugins) builder.plugin(std::move(p));
  if (own_commands) builder.invoke_handler(app::invoke_handler);
  auto app = builder.build(std::move(*context));
  EXPECT_TRUE(app) << app.error();
  return std::move(*app);
}

Answer call(AppHandle& app, const std::string& cmd, const json& args, bool bytes) {
  auto sink = std::make_shared<Capture>();
  Invoke c;
  c.cmd = cmd;
  c.args = args;
  c.bytes_payload = bytes;
  c.resolver = Resolver(sink);
  dispatch(app, std::move(c));
  auto a = sink->wait();
  return a ? *a : err("<no answer>");
}

}  // namespace shell::test
