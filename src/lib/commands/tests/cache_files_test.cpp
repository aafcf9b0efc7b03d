#include <gtest/gtest.h>
#ifndef _WIN32
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cache_files.h"
#include "files/file_ops.h"
#include "invoke_handler.h"
#include "test_app.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

TEST(command_cache_files, ReadOfMissingFileCreatesTheFolders) {
  TempDataHome home;
  ASSERT_FALSE(fs::exists(home.data_dir()));
  auto r = read_json(home.app(), "animes.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Файл не найден");
  EXPECT_TRUE(fs::is_directory(home.data_dir() / "cache"));
}

TEST(command_cache_files, WritesReadBackExactly) {
  TempDataHome home;
  const std::pair<const char*, std::string> writes[] = {
      {"a.json", "{\n  \"x\": [1, 2],\t\"имя\": \"значение\"\r\n}\n"},
      {"a.json", "[]"},  // shorter rewrite: no trace of the longer text
      {"empty.json", ""},
      {"sub/dir/deep.json", "{\"deep\":true}"},
      {"bom.json", "\xEF\xBB\xBF{}"},
  };
  for (const auto& [name, data] : writes) {
    SCOPED_TRACE(name);
    auto written = write_json(home.app(), name, data);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(home.data_dir() / "cache" / name), data);
    auto back = read_json(home.app(), name);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, data);
  }
  // Nothing but the files themselves is left in the folder.
  EXPECT_EQ(list_dir(home.data_dir() / "cache"),
            (std::vector<std::string>{"a.json", "bom.json", "empty.json", "sub"}));
}

TEST(command_cache_files, FailureTexts) {
  TempDataHome home;
  fs::create_directories(home.data_dir() / "cache" / "folder.json");
  write_file(home.data_dir() / "cache" / "bad.json", "{\"a\":\"\xff\xfe\"}");

  auto r = read_json(home.app(), "folder.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), is_a_folder_text());
  auto w = write_json(home.app(), "folder.json", "{}");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), is_a_folder_text());
  EXPECT_TRUE(fs::is_directory(home.data_dir() / "cache" / "folder.json"));

  auto bad = read_json(home.app(), "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");

  // A file where a sub-folder of the name belongs.
  auto sub = write_json(home.app(), "bad.json/x.json", "{}");
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error(), file_in_the_way_text());

  // A file where the cache folder belongs (a second home takes over XDG_DATA_HOME).
  TempDataHome blocked;
  write_file(blocked.data_dir() / "cache", "not a folder");
  for (auto res : {error_of(read_json(blocked.app(), "a.json")),
                   error_of(write_json(blocked.app(), "a.json", "{}"))})
    EXPECT_EQ(res, "Не удалось создать папку cache");

}

#ifndef _WIN32
// Drops this thread's power to read what its mode forbids (tests may run as root).
bool drop_file_override_on_this_thread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}
#endif

// Whatever keeps a cache file from being read, it can be moved aside whole and the
// name written afresh.
TEST(command_cache_files, UnreadableFilesAreSetAsideWholeAndTheNameStartsAfresh) {
  TempDataHome home;
  const fs::path cache = home.data_dir() / "cache";
  fs::create_directories(cache);
  struct Case {
    const char* name;
    std::string bytes;  // empty: a folder stands there
    std::string read_error;
    bool unreadable_mode = false;
  };
  const std::string cyrillic = "[{\"title\": \"Ата";  // cut inside the "к" that followed
  const Case cases[] = {
      {"latin1.json", "[{\"title\": \"caf\xe9\"}]", "stream did not contain valid UTF-8"},
      {"cut.json", cyrillic + "\xd0", "stream did not contain valid UTF-8"},
      {"folder.json", "", is_a_folder_text()},
#ifndef _WIN32  // modes and capabilities are POSIX's
      {"locked.json", "[]", "Permission denied (os error 13)", true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.empty()) fs::create_directories(cache / c.name / "inner");
    else write_file(cache / c.name, c.bytes);
    if (c.unreadable_mode) fs::permissions(cache / c.name, fs::perms::none);
    std::string error;
    bool moved = false;
    std::thread([&] {
#ifndef _WIN32
      if (c.unreadable_mode) {
        ASSERT_TRUE(drop_file_override_on_this_thread());
      }
#endif
      error = error_of(read_json(home.app(), c.name));
      moved = static_cast<bool>(set_aside_json(home.app(), c.name));
    }).join();
    EXPECT_EQ(error, c.read_error);
    ASSERT_TRUE(moved);
    EXPECT_EQ(error_of(read_json(home.app(), c.name)), "Файл не найден");
    const fs::path copy = cache / (std::string(c.name) + ".damaged");
    if (c.bytes.empty()) {
      EXPECT_TRUE(fs::is_directory(copy / "inner"));
    } else {
      fs::permissions(copy, fs::perms::owner_read);
      EXPECT_EQ(read_file(copy), c.bytes) << "the bytes are kept exactly";
    }
    ASSERT_TRUE(write_json(home.app(), c.name, "[]"));
    EXPECT_EQ(*read_json(home.app(), c.name), "[]");
  }
  // Later damage keeps the older copies and numbers the new ones; nothing there is no copy.
  write_file(cache / "cut.json", "\xff");
  ASSERT_TRUE(set_aside_json(home.app(), "cut.json"));
  write_file(cache / "cut.json", "\xfe");
  ASSERT_TRUE(set_aside_json(home.app(), "cut.json"));
  EXPECT_EQ(read_file(cache / "cut.json.damaged"), cyrillic + "\xd0");
  EXPECT_EQ(read_file(cache / "cut.json.damaged.2"), "\xff");
  EXPECT_EQ(read_file(cache / "cut.json.damaged.3"), "\xfe");
  EXPECT_EQ(error_of(set_aside_json(home.app(), "never.json")), "Файл не найден");
  EXPECT_FALSE(set_aside_json(home.app(), "../outside.json"));
}

#ifndef _WIN32  // needs fork; the Windows sweep has its own test in commands_files_windows_test
TEST(command_cache_files, CrashBeforeTheRenameKeepsTheOldText) {
  TempDataHome home;
  ASSERT_TRUE(write_json(home.app(), "tasks.json", "[\"old\"]"));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The process dies with the new text fully written but not yet in place.
    g_before_replace_hook = [] { _exit(0); };
    (void)write_json(home.app(), "tasks.json", "[\"new, and much longer than before\"]");
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the hook did not run";

  EXPECT_EQ(read_json(home.app(), "tasks.json").value_or("?"), "[\"old\"]");
  EXPECT_EQ(list_dir(home.data_dir() / "cache").size(), 2u);  // the file and the orphaned temporary
  ASSERT_TRUE(write_json(home.app(), "tasks.json", "[\"next\"]"));
  EXPECT_EQ(read_json(home.app(), "tasks.json").value_or("?"), "[\"next\"]");

  // The next start sweeps the orphan (its writer is gone) from every folder, and only
  // it: a writer that still runs, our own temporaries and names of other shapes stay.
  const auto orphan = list_dir(home.data_dir() / "cache");
  const auto frags = home.data_dir() / "frags" / "deep";
  std::string dead_pid = std::to_string(pid);
  write_file(frags / (".piece.ts." + dead_pid + "-3-123456.tmp"), "partial body");
  const std::vector<std::string> kept = {
      ".live.json.1-0-5.tmp",                                      // pid 1 runs
      ".mine.json." + std::to_string(::getpid()) + "-0-5.tmp",     // this process
      "piece.ts." + dead_pid + "-0-5.tmp",                         // not hidden
      ".piece.ts." + dead_pid + "-x-5.tmp",                        // not our pattern
      ".piece.ts." + dead_pid + "-0-5.part",
  };
  for (const auto& k : kept) write_file(frags / k, "x");
  write_file(home.data_dir() / "webview" / (".db." + dead_pid + "-0-1.tmp"), "the web view's");
  EXPECT_EQ(sweep_stale_temporaries(home.data_dir()), 2u);
  EXPECT_EQ(list_dir(home.data_dir() / "cache"), std::vector<std::string>{"tasks.json"});
  auto sorted = kept;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(list_dir(frags), sorted);
  EXPECT_EQ(list_dir(home.data_dir() / "webview").size(), 1u);
}
#endif

// The command hands the write on and returns; the page's writes of one file land in
// the order it made them, whatever the other files do meanwhile.
TEST(command_cache_files, WritesRunOffTheCallerAndKeepTheirOrderPerFile) {
  TempDataHome home;
  static std::atomic<bool> release{false};
  release = false;
  g_before_replace_hook = [] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::vector<std::shared_ptr<CaptureSink>> sinks;
  auto call = [&](const std::string& name, const std::string& data) {
    auto sink = std::make_shared<CaptureSink>();
    shell::Invoke c;
    c.cmd = "write_json";
    c.args = {{"filename", name}, {"data", data}};
    c.resolver = shell::Resolver(sink);
    EXPECT_TRUE(invoke_handler(home.app(), c));  // taken while the rename is held back
    sinks.push_back(sink);
  };
  for (int i = 0; i < 40; ++i) {
    call(i % 2 ? "./frags.json" : "frags.json", std::to_string(i));
    call("other_" + std::to_string(i % 5) + ".json", std::to_string(i));
  }
  release = true;
  for (auto& s : sinks) {
    auto a = s->wait();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "null");
  }
  g_before_replace_hook = nullptr;
  EXPECT_EQ(read_json(home.app(), "frags.json").value_or("?"), "39");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(read_json(home.app(), "other_" + std::to_string(k) + ".json").value_or("?"), std::to_string(35 + k));
}

TEST(command_cache_files, AppDataDirIsAnsweredAndNotCreated) {
  TempDataHome home;
  auto dir = get_appdata_dir(home.app());
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home.data_dir().string());
  EXPECT_FALSE(fs::exists(home.data_dir()));

#ifndef _WIN32
  ::setenv("XDG_DATA_HOME", (home.root().string() + "/").c_str(), 1);
  EXPECT_EQ(get_appdata_dir(home.app()).value_or(""), home.data_dir().string());
#endif
}

#ifndef _WIN32  // the folder comes from the environment on Linux only
TEST(command_cache_files, AppDataDirThatCannotBeResolved) {
  TempDataHome home;
  ::unsetenv("XDG_DATA_HOME");
  const char* saved = std::getenv("HOME");
  std::string keep = saved ? saved : "";
  ::unsetenv("HOME");
  auto dir = get_appdata_dir(home.app());
  auto read = read_json(home.app(), "a.json");
  if (!keep.empty()) ::setenv("HOME", keep.c_str(), 1);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "Не удалось получить appdata directory: unknown path");
  EXPECT_EQ(error_of(read), "Не удалось получить путь к AppData");
}
#endif

}  // namespace
}  // namespace app::test
