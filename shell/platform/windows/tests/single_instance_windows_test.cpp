// The Windows single-instance mechanism across real processes: this program also plays
// the later launch when started with --later-launch, and reports its outcome as its
// exit code. Each test uses identifiers of its own, since tests share one wineserver.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "command_line.h"
#include "plugins/single_instance/handover.h"
#include "plugins/single_instance/instance_claim.h"
#include "wide_text.h"

namespace shell::single_instance {
namespace {

namespace fs = std::filesystem;
using windows::widen;

constexpr int kExitStandalone = 3, kExitFirst = 4;

std::string unique_id(const char* test) {
  return "net.morvale.test." + std::string(test) + "." + std::to_string(GetCurrentProcessId());
}

fs::path self_path() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

struct Child {
  DWORD exit_code = STILL_ACTIVE;
  bool finished = false;
};

// Starts this program as a later launch in `cwd` and serves this thread's messages
// (the hidden window lives here) until it ends, or kills it after the time limit.
Child later_launch(const std::string& id, const std::vector<std::wstring>& extra, const fs::path& cwd) {
  std::wstring cmd = quoted(self_path().wstring()) + L" --later-launch " + quoted(widen(id));
  for (const auto& a : extra) cmd += L" " + quoted(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child child;
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi)) return child;
  CloseHandle(pi.hThread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) {
      child.finished = true;
      break;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  if (!child.finished) TerminateProcess(pi.hProcess, 99);
  WaitForSingleObject(pi.hProcess, 5000);
  GetExitCodeProcess(pi.hProcess, &child.exit_code);
  CloseHandle(pi.hProcess);
  return child;
}

class SingleInstanceWindows : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    folder_ = fs::path(tmp) / widen(unique_id(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  Receiver receiver() {
    return [this](Handover h) { received_.push_back(std::move(h)); };
  }
  std::string id() const { return unique_id(testing::UnitTest::GetInstance()->current_test_info()->name()); }

  fs::path folder_;
  std::vector<Handover> received_;
};

TEST_F(SingleInstanceWindows, a_later_launch_hands_its_record_over_and_ends_with_0) {
  auto first = claim_instance(id(), handover_text("C:\\", {"m.exe"}), receiver());
  ASSERT_EQ(first.outcome, Outcome::first);

  const Child child = later_launch(id(), {L"mrvl://anime?id=5", L"\u0441\u0435\u0440\u0438\u044f 2"}, folder_);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0u);
  ASSERT_EQ(received_.size(), 1u);
  const Handover& h = received_[0];
  EXPECT_TRUE(fs::equivalent(fs::path(widen(h.cwd)), folder_)) << h.cwd;
  ASSERT_EQ(h.args.size(), 5u);
  EXPECT_TRUE(fs::equivalent(fs::path(widen(h.args[0])), self_path())) << h.args[0];
  EXPECT_EQ(h.args[1], "--later-launch");
  EXPECT_EQ(h.args[2], id());
  EXPECT_EQ(h.args[3], "mrvl://anime?id=5");
  EXPECT_EQ(h.args[4], "серия 2");
}

TEST_F(SingleInstanceWindows, two_later_launches_are_handled_one_after_the_other) {
  auto first = claim_instance(id(), "", receiver());
  ASSERT_EQ(first.outcome, Outcome::first);
  EXPECT_EQ(later_launch(id(), {L"one"}, folder_).exit_code, 0u);
  EXPECT_EQ(later_launch(id(), {L"two"}, folder_).exit_code, 0u);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].args.back(), "one");
  EXPECT_EQ(received_[1].args.back(), "two");
}

TEST_F(SingleInstanceWindows, a_mutex_without_its_window_lets_both_run) {
  HANDLE held = CreateMutexW(nullptr, TRUE, widen(id() + "-sim").c_str());
  ASSERT_NE(held, nullptr);
  const Child child = later_launch(id(), {}, folder_);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, static_cast<DWORD>(kExitStandalone));
  CloseHandle(held);
}

// A window under the running instance's names that is not the running instance: it
// answers the record with `answer`, or, when `hung`, lives on a thread that never
// serves its messages.
class StandIn {
 public:
  StandIn(const std::string& id, LRESULT answer, bool hung) : answer_(answer) {
    if (!hung) {
      window_ = create(id);
      return;
    }
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, id, ready] {
      window_ = create(id);
      SetEvent(ready);
      WaitForSingleObject(release_, INFINITE);  // no message loop: the window never answers
      DestroyWindow(window_);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~StandIn() {
    if (thread_.joinable()) {
      SetEvent(release_);
      thread_.join();
      CloseHandle(release_);
    } else {
      DestroyWindow(window_);
    }
    UnregisterClassW(class_.c_str(), GetModuleHandleW(nullptr));
  }

 private:
  HWND create(const std::string& id) {
    class_ = widen(id + "-sic");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_.c_str();
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, class_.c_str(), widen(id + "-siw").c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             wc.hInstance, nullptr);
    SetWindowLongPtrW(w, GWLP_USERDATA, static_cast<LONG_PTR>(answer_));
    return w;
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  LRESULT answer_;
  std::wstring class_;
  HWND window_ = nullptr;
  HANDLE release_ = nullptr;
  std::thread thread_;
};

TEST_F(SingleInstanceWindows, a_later_launch_whose_record_is_not_taken_runs_on_its_own) {
  struct Case {
    const char* what;
    LRESULT answer;
    bool hung;
  };
  const Case cases[] = {
      {"answers 0", 0, false},
      {"answers 2", 2, false},
      {"never answers", 1, true},
  };
  for (const Case& c : cases) {
    const std::string name = id() + "." + std::to_string(&c - cases);
    HANDLE held = CreateMutexW(nullptr, TRUE, widen(name + "-sim").c_str());
    ASSERT_NE(held, nullptr);
    {
      StandIn window(name, c.answer, c.hung);
      const Child child = later_launch(name, {L"mrvl://anime?id=5"}, folder_);
      ASSERT_TRUE(child.finished) << c.what;
      EXPECT_EQ(child.exit_code, static_cast<DWORD>(kExitStandalone)) << c.what;
    }
    CloseHandle(held);
  }
}

TEST_F(SingleInstanceWindows, the_hidden_window_has_the_names_and_styles_and_answers_other_kinds_with_1) {
  auto first = claim_instance(id(), "", receiver());
  ASSERT_EQ(first.outcome, Outcome::first);
  HWND w = FindWindowW(widen(id() + "-sic").c_str(), widen(id() + "-siw").c_str());
  ASSERT_NE(w, nullptr);
  const auto ex = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE));
  for (DWORD s : std::initializer_list<DWORD>{WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT}) EXPECT_TRUE(ex & s) << s;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);

  char data[] = "C:\\|x.exe|mrvl://a";
  COPYDATASTRUCT other{7, sizeof data, data};
  EXPECT_EQ(SendMessageW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 1);
  EXPECT_TRUE(received_.empty());
  COPYDATASTRUCT record{kHandoverKind, sizeof data, data};
  EXPECT_EQ(SendMessageW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), 1);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"x.exe", "mrvl://a"}));
}

TEST_F(SingleInstanceWindows, ending_the_instance_frees_the_names_for_the_next_one) {
  {
    auto first = claim_instance(id(), "", receiver());
    ASSERT_EQ(first.outcome, Outcome::first);
  }
  EXPECT_EQ(FindWindowW(widen(id() + "-sic").c_str(), widen(id() + "-siw").c_str()), nullptr);
  const Child child = later_launch(id(), {}, folder_);
  EXPECT_EQ(child.exit_code, static_cast<DWORD>(kExitFirst));
}

// The later launch: claims with its own working folder and command line. It gives up
// on its own if the running instance never answers, so no test leaves it behind.
int later_launch_main(const std::string& id) {
  std::thread([] {
    Sleep(30000);
    ExitProcess(98);
  }).detach();
  auto claim = claim_instance(id, handover_text(working_folder(), windows::command_line_args()), {});
  switch (claim.outcome) {
    case Outcome::handed_over: return 0;
    case Outcome::standalone: return kExitStandalone;
    case Outcome::first: return kExitFirst;
  }
  return 1;
}

}  // namespace
}  // namespace shell::single_instance

int main(int argc, char** argv) {
  const auto args = shell::windows::command_line_args();
  if (args.size() >= 3 && args[1] == "--later-launch") return shell::single_instance::later_launch_main(args[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
