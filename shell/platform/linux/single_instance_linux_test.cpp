// The Linux mechanism end to end inside one process: flock conflicts between two
// opens of the lock file, so a "later launch" is a claim made from another thread
// while this thread runs the GLib loop that serves the running instance.
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <future>
#include <thread>

#include "plugins/single_instance/instance_claim.h"

namespace shell::single_instance {
namespace {

namespace fs = std::filesystem;
const std::string kId = "net.morvale.test";

class SingleInstanceLinux : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/si-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path socket_path() const { return dir_ / (kId + "-sic.sock"); }

  // Processes' claims on the lock file, as the kernel lists them.
  int lock_holders() const {
    struct stat st{};
    if (stat((dir_ / (kId + "-sim.lock")).c_str(), &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    int n = 0;
    for (std::string line; std::getline(locks, line);)
      if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) ++n;
    return n;
  }

  // A later launch, made on another thread while this one serves the loop.
  template <class F>
  auto from_other_process(F f) {
    auto fut = std::async(std::launch::async, std::move(f));
    while (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      g_main_context_iteration(nullptr, FALSE);
    return fut.get();
  }

  Outcome later_launch(const std::string& text) {
    return from_other_process([&] { return claim_instance(kId, text, {}).outcome; });
  }

  fs::path dir_;
  std::vector<Handover> received_;
  Receiver receiver() {
    return [this](Handover h) { received_.push_back(std::move(h)); };
  }
};

// A raw client: sends bytes, answers the u32 that came back (or -1 on close).
long long raw_exchange(const fs::path& path, const std::string& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  long long out = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    std::uint32_t answer;
    if (recv(fd, &answer, sizeof answer, MSG_WAITALL) == sizeof answer) out = answer;
  }
  close(fd);
  return out;
}

TEST_F(SingleInstanceLinux, later_launches_hand_over_and_wait_for_the_running_instance) {
  auto first = claim_instance(kId, handover_text("/", {"/bin/m"}), receiver());
  ASSERT_EQ(first.outcome, Outcome::first);
  struct stat st{};
  ASSERT_EQ(stat(socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(later_launch(handover_text("/home/u", {"/bin/m", "mrvl://a"})), Outcome::handed_over);
  EXPECT_EQ(later_launch(handover_text("", {"/bin/m"})), Outcome::handed_over);
  ASSERT_EQ(received_.size(), 2u) << "each handled before its launch returned";
  EXPECT_EQ(received_[0].cwd, "/home/u");
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"/bin/m", "mrvl://a"}));
  EXPECT_EQ(received_[1].args, (std::vector<std::string>{"/bin/m"}));

  // Once the running instance has gone, the next launch is the instance.
  first.guard.reset();
  EXPECT_FALSE(fs::exists(socket_path()));
  auto next = claim_instance(kId, handover_text("/", {"/bin/m"}), receiver());
  EXPECT_EQ(next.outcome, Outcome::first);
}

TEST_F(SingleInstanceLinux, other_kinds_are_answered_and_malformed_frames_dropped) {
  auto first = claim_instance(kId, "", receiver());
  ASSERT_EQ(first.outcome, Outcome::first);
  const auto path = socket_path();
  EXPECT_EQ(from_other_process([&] { return raw_exchange(path, frame(7, "/w|/bin/m\0")); }), 1);
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(from_other_process([&] { return raw_exchange(path, frame(kHandoverKind, "")); }), 1);
  ASSERT_EQ(received_.size(), 1u) << "an empty record is the empty working folder alone";
  EXPECT_EQ(received_[0].cwd, "");
  EXPECT_TRUE(received_[0].args.empty());

  std::string huge(kFrameHeader, '\0');
  const std::uint32_t kind = kHandoverKind, length = kMaxRecord + 1;
  std::memcpy(huge.data(), &kind, 4);
  std::memcpy(huge.data() + 4, &length, 4);
  EXPECT_EQ(from_other_process([&] { return raw_exchange(path, huge); }), 0) << "refused out loud";
  EXPECT_EQ(received_.size(), 1u);
}

// A record over the limit ends the launch with its reason, never a launch that tries
// again and again; one at the limit is taken.
TEST_F(SingleInstanceLinux, a_record_too_long_to_take_ends_the_launch) {
  auto first = claim_instance(kId, "", receiver());
  ASSERT_EQ(first.outcome, Outcome::first);
  const std::string at_limit(kMaxRecord, 'a');
  EXPECT_EQ(later_launch(at_limit), Outcome::handed_over);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].cwd, at_limit);

  auto over = from_other_process([&] { return claim_instance(kId, at_limit + "a", {}); });
  EXPECT_EQ(over.outcome, Outcome::refused);
  EXPECT_EQ(over.refusal, "the running instance cannot take this launch's command line: 1048577 bytes, more than 1048576");
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(SingleInstanceLinux, stale_files_are_taken_over_and_an_unreachable_instance_is_waited_for) {
  // A socket file left by an instance that crashed: nobody holds the lock.
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socket_path().string().copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  auto first = claim_instance(kId, "", receiver());
  ASSERT_EQ(first.outcome, Outcome::first);
  EXPECT_EQ(later_launch(handover_text("/", {"/bin/m"})), Outcome::handed_over);

  // The lock is held but its socket is gone: the later launch waits for the lock
  // instead of running beside the holder, and is the instance once the holder goes.
  fs::remove(socket_path());
  auto later = std::async(std::launch::async, [&] { return claim_instance(kId, "", receiver()); });
  EXPECT_EQ(later.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  first.guard.reset();
  auto claim = later.get();
  EXPECT_EQ(claim.outcome, Outcome::first);
  EXPECT_TRUE(fs::exists(socket_path()));
  EXPECT_EQ(received_.size(), 1u);
}

// An instance that is closing holds the lock but answers nobody. Two launches made
// meanwhile end as one instance with the lock and one launch handed over to it.
TEST_F(SingleInstanceLinux, launches_during_a_close_end_as_one_instance_and_one_hand_over) {
  auto closing = claim_instance(kId, "", receiver());
  ASSERT_EQ(closing.outcome, Outcome::first);
  // Its loop no longer runs: nothing here iterates it until the lock is gone.
  std::vector<Handover> got_b, got_c;
  auto b = std::async(std::launch::async, [&] {
    return claim_instance(kId, handover_text("/b", {"/bin/m", "b"}), [&](Handover h) { got_b.push_back(h); });
  });
  auto c = std::async(std::launch::async, [&] {
    return claim_instance(kId, handover_text("/c", {"/bin/m", "c"}), [&](Handover h) { got_c.push_back(h); });
  });
  closing.guard->stop_serving();
  EXPECT_FALSE(fs::exists(socket_path()));
  EXPECT_EQ(b.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "no answer, no lock: waits";
  EXPECT_EQ(lock_holders(), 1) << "the closing instance still holds the lock";
  closing.guard.reset();

  std::optional<Claim> cb, cc;
  while (!cb || !cc) {
    g_main_context_iteration(nullptr, FALSE);
    if (!cb && b.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) cb = b.get();
    if (!cc && c.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) cc = c.get();
  }
  const bool b_won = cb->outcome == Outcome::first;
  const Claim& winner = b_won ? *cb : *cc;
  const Claim& loser = b_won ? *cc : *cb;
  EXPECT_EQ(winner.outcome, Outcome::first);
  EXPECT_EQ(loser.outcome, Outcome::handed_over);
  const auto& winner_got = b_won ? got_b : got_c;
  ASSERT_EQ(winner_got.size(), 1u);
  EXPECT_EQ(winner_got[0].args[1], b_won ? "c" : "b");
  EXPECT_TRUE((b_won ? got_c : got_b).empty());
  EXPECT_EQ(lock_holders(), 1);
}

TEST_F(SingleInstanceLinux, without_a_runtime_folder_a_private_one_under_tmp_is_used) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string id = "net.morvale.test-" + std::to_string(getpid());
  const fs::path fallback = "/tmp/" + id + "-" + std::to_string(getuid());
  auto first = claim_instance(id, "", receiver());
  EXPECT_EQ(first.outcome, Outcome::first);
  struct stat st{};
  ASSERT_EQ(stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(fallback / (id + "-sic.sock")));
  first.guard.reset();
  fs::remove_all(fallback);

  // A folder there that others may write to is not used.
  ASSERT_EQ(mkdir(fallback.c_str(), 0777), 0);
  chmod(fallback.c_str(), 0777);
  EXPECT_EQ(claim_instance(id, "", receiver()).outcome, Outcome::standalone);
  fs::remove_all(fallback);
}

}  // namespace
}  // namespace shell::single_instance
