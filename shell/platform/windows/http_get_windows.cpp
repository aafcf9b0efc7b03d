// The download client on WinHTTP, in its asynchronous mode: a waiting transfer is a
// pending call, not a thread, and closing the application closes every request. The
// proxy is chosen in proxy_choice_windows.cpp, addresses read in url_target_windows.cpp.
#include <windows.h>
// after windows.h, which it needs
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "http_get.h"
#include "http_text.h"
#include "proxy_choice_windows.h"
#include "stall_limit.h"
#include "url_target_windows.h"
#include "wide_text.h"
#include "winhttp_handle.h"

namespace app {
namespace {

using shell::windows::narrow;
using shell::windows::widen;
using winhttp::error_text;
using winhttp::Handle;
using winhttp::proxy_for;
using winhttp::proxy_variable;
using winhttp::internet_settings_look_up;
using winhttp::resolve;
using winhttp::target_of;
using winhttp::without_fragment;

constexpr DWORD kMaxRedirects = 9;  // in a row; the tenth fails

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The words libcurl uses for the same end, so both platforms report a stall alike.
std::string stalled_text(const StallLimit& limit) {
  return "Operation too slow. Less than " + std::to_string(limit.bytes_per_second) + " bytes/sec transferred the last " +
         std::to_string(limit.window.count()) + " seconds";
}

bool is_followed_redirect(DWORD status) { return status >= 300 && status < 400 && status != 304; }

// The handles of one request; a redirect gets a new set.
struct Hop {
  Handle session, connection, request;
  void close() {
    request.reset();  // first: it cancels what is pending on it
    connection.reset();
    session.reset();
  }
};

class Transfer;

// What a request handle carries as its context: the transfer and which of its hops
// the handle belongs to. Owned by the handle, freed when WinHTTP says it is closing.
struct HopRef {
  std::shared_ptr<Transfer> transfer;
  unsigned hop;
};

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, void* info, DWORD length);

// A completion as a step reads it. What WinHTTP pointed at is copied, since one that
// arrives inside a call of ours is taken up only once that call has returned.
struct Completion {
  unsigned hop;
  DWORD status;
  DWORD number = 0;            // bytes available, or the error
  const char* data = nullptr;  // bytes read, in the transfer's buffer
  DWORD length = 0;
};

// The transfer whose step this thread runs, and the completions that came in meanwhile.
struct Stepping {
  Transfer* transfer = nullptr;
  std::deque<Completion>* later = nullptr;
};
thread_local Stepping t_stepping;

// Every transfer that has not been answered yet, so that closing can end them.
struct Live {
  std::mutex mu;
  std::condition_variable answered;
  std::unordered_set<std::shared_ptr<Transfer>> transfers;
  bool stopping = false;
  bool hooked = false;
};

// Never destroyed: WinHTTP may still call back while the process ends.
Live& live() {
  static Live* l = new Live;
  return *l;
}

// One GET driven by WinHTTP's completions: each step issues the next call and returns,
// so a transfer that waits holds no thread. Steps run on WinHTTP's threads (or, for the
// first, on the caller's); one at a time, except that the close may come at any moment.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(std::wstring url, HttpSink sink, std::function<void(const HttpOutcome&)> done)
      : current_(std::move(url)), sink_(std::move(sink)), done_(std::move(done)) {
    auto target = target_of(current_, at());
    secure_start_ = target && target->https;
  }

  void start() {
    if (!enter()) return;
    run([this] { begin_hop(); });
    leave();
  }

  void on(unsigned hop, DWORD status, void* info, DWORD length) {
    Completion c{hop, status};
    if (status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) c.number = *static_cast<DWORD*>(info);
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) c.number = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
    if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) c.data = static_cast<const char*>(info), c.length = length;
    // WinHTTP may complete a call inside it, on the same thread: that completion waits
    // for the step that made the call, rather than a stack growing with the body.
    if (t_stepping.transfer == this) return t_stepping.later->push_back(c);
    if (!enter()) return;
    run([&] { take(c); });
    leave();
  }

  // Ends the transfer as aborted: at once when no step runs, else as the step returns.
  void abort() { end_early(Early::aborted); }

  // Called about once a second by the stall watch: ends a transfer that has moved less
  // than the stall limit's share of bytes over a whole window. Each window that
  // brought enough starts the next one.
  void check_stall(std::chrono::steady_clock::time_point now) {
    std::uint64_t got = progress_.load();
    {
      std::lock_guard lock(mu_);
      if (window_start_ == std::chrono::steady_clock::time_point{}) window_start_ = now;
      if (now - window_start_ < stall_.window) return;
      const auto wanted = static_cast<std::uint64_t>(stall_.bytes_per_second) * stall_.window.count();
      if (got - window_bytes_ >= wanted) {
        window_start_ = now;
        window_bytes_ = got;
        return;
      }
    }
    end_early(Early::stalled);
  }

 private:
  template <class First>
  void run(First first) {
    std::deque<Completion> later;
    const Stepping outer = std::exchange(t_stepping, Stepping{this, &later});
    first();
    while (!later.empty() && open()) {
      const Completion c = later.front();
      later.pop_front();
      take(c);
    }
    t_stepping = outer;
  }

  void take(const Completion& c) {
    if (c.hop == hop_.load()) step(c);  // else a closed hop's last word
  }

  bool open() {
    std::lock_guard lock(mu_);
    return !answered_ && !abort_;
  }

  enum class Early { aborted, stalled };

  // Ends the transfer for `why`: at once when no step runs, else as the step returns.
  // The first reason stands. No step runs after it, so the answer may read their state.
  void end_early(Early why) {
    {
      std::lock_guard lock(mu_);
      if (answered_ || abort_) return;
      abort_ = true;
      early_ = why;
      if (busy_ > 0) return;
    }
    answer(std::unexpected(early_failure()));
  }

  HttpFailure early_failure() const {
    if (early_ == Early::aborted) return {HttpStage::aborted, {}};
    if (head_done_) return {HttpStage::body, body_error_text(stalled_text(stall_))};
    return {HttpStage::request, sending_text(ERROR_WINHTTP_TIMEOUT)};
  }

  bool enter() {
    std::lock_guard lock(mu_);
    if (answered_ || abort_) return false;
    ++busy_;
    return true;
  }

  void leave() {
    {
      std::lock_guard lock(mu_);
      if (--busy_ > 0 || !abort_ || answered_) return;
    }
    answer(std::unexpected(early_failure()));
  }

  // Answers once: closes the handles (cancelling what is pending), then tells the caller.
  void answer(const HttpOutcome& outcome) {
    Hop closing;
    {
      std::lock_guard lock(mu_);
      if (answered_) return;
      answered_ = true;
      closing = std::move(hop_handles_);
    }
    closing.close();
    done_(outcome);
    Live& l = live();
    {
      std::lock_guard lock(l.mu);
      l.transfers.erase(shared_from_this());
    }
    l.answered.notify_all();
  }

  std::string at() const { return narrow(current_); }

  void fail(HttpStage stage, std::string text) { answer(std::unexpected(HttpFailure{stage, std::move(text)})); }
  // A send or receive that saw nothing for the stall window: WinHTTP's time-out, or
  // the socket's under Wine.
  bool timed_out(DWORD e) const { return e == ERROR_WINHTTP_TIMEOUT || e == WSAETIMEDOUT; }
  std::string sending_text(DWORD e) const {
    return http_error_text("error sending request", at(), timed_out(e) ? stalled_text(stall_) : error_text(e));
  }
  std::string body_error_text(std::string cause) const {
    return http_error_text("request or response body error", at(), std::move(cause));
  }
  void sending(DWORD e) { fail(HttpStage::request, sending_text(e)); }
  void body_error(DWORD e) { body_error(timed_out(e) ? stalled_text(stall_) : error_text(e)); }
  void body_error(std::string cause) { fail(HttpStage::body, body_error_text(std::move(cause))); }

  HINTERNET request() const { return hop_handles_.request.get(); }

  // Opens the handles for the current address and sends the request.
  void begin_hop() {
    const std::string url = at();
    auto target = target_of(current_, url);
    if (!target) {
      if (redirects_ == 0) return fail(HttpStage::request, target.error());
      return fail(HttpStage::request, http_error_text("error following redirect", url, "URL scheme is not allowed"));
    }
    // A configuration script or discovery is a network wait of its own, which WinHTTP
    // offers no completion for here: it is looked up on the system's pool, never on the
    // caller's thread or one of WinHTTP's.
    if (!proxy_variable(target->https) && internet_settings_look_up()) {
      auto* self = new std::shared_ptr<Transfer>(shared_from_this());
      auto run = [](PTP_CALLBACK_INSTANCE, void* data) {
        std::unique_ptr<std::shared_ptr<Transfer>> t(static_cast<std::shared_ptr<Transfer>*>(data));
        if (!(*t)->enter()) return;
        (*t)->run([&] { (*t)->open_hop(); });
        (*t)->leave();
      };
      if (TrySubmitThreadpoolCallback(run, self, nullptr)) return;
      delete self;
      return sending(GetLastError());
    }
    open_hop();
  }

  void open_hop() {
    auto target = target_of(current_, at());
    if (!target) return;  // checked by begin_hop
    const auto proxy = proxy_for(current_, target->https);
    Hop next;
    // No user agent: the request carries no header of ours but Accept.
    next.session.reset(WinHttpOpen(nullptr, proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                   proxy ? proxy->server.c_str() : WINHTTP_NO_PROXY_NAME,
                                   proxy && !proxy->bypass.empty() ? proxy->bypass.c_str() : WINHTTP_NO_PROXY_BYPASS,
                                   WINHTTP_FLAG_ASYNC));
    if (!next.session) return sending(GetLastError());
    // No time-out as such (0: as long as the connection lives), but a send or a receive
    // that sees nothing for the stall window ends; a trickle is caught by the stall watch.
    const int window_ms = static_cast<int>(stall_.window.count() * 1000);
    WinHttpSetTimeouts(next.session.get(), 0, 0, window_ms, window_ms);
    if (WinHttpSetStatusCallback(next.session.get(), on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return sending(GetLastError());
    next.connection.reset(WinHttpConnect(next.session.get(), target->host.c_str(), target->port, 0));
    if (!next.connection) return sending(GetLastError());
    const wchar_t* accept[] = {L"*/*", nullptr};
    next.request.reset(WinHttpOpenRequest(next.connection.get(), L"GET", target->path.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, accept, target->https ? WINHTTP_FLAG_SECURE : 0));
    if (!next.request) return sending(GetLastError());
    auto* ref = new HopRef{shared_from_this(), hop_.load()};
    auto context = reinterpret_cast<DWORD_PTR>(ref);
    if (!WinHttpSetOption(next.request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      delete ref;
      return sending(GetLastError());
    }
    // No connection outlives its request: what an answer left on it past its length
    // never reaches a later one. (A session of its own is not enough: Wine pools
    // connections across sessions.)
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(next.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    HINTERNET request = next.request.get();
    {
      std::lock_guard lock(mu_);
      hop_handles_ = std::move(next);
    }
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context))
      sending(GetLastError());
  }

  void step(const Completion& c) {
    switch (c.status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        if (!WinHttpReceiveResponse(request(), nullptr)) sending(GetLastError());
        return;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        return on_head();
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
        if (c.number == 0) return on_end();
        const DWORD want = std::min<DWORD>(c.number, static_cast<DWORD>(buf_.size()));
        if (!WinHttpReadData(request(), buf_.data(), want, nullptr)) body_error(GetLastError());
        return;
      }
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        if (c.length == 0) return on_end();
        received_ += c.length;
        progress_ += c.length;
        if (!sink_.body({c.data, c.length})) return fail(HttpStage::stopped, {});
        return more();
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        if (head_done_) return body_error(c.number);
        return sending(c.number);
      default:
        return;
    }
  }

  void more() {
    if (!WinHttpQueryDataAvailable(request(), nullptr)) body_error(GetLastError());
  }


  // Redirects are followed here rather than by WinHTTP, so that the count, the schemes
  // allowed and the address reported are the same as on every other platform.
  void on_head() {
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (is_followed_redirect(status)) {
      if (auto location = header(request(), WINHTTP_QUERY_LOCATION); location && !location->empty()) {
        if (redirects_ == kMaxRedirects)
          return fail(HttpStage::request, http_error_text("error following redirect", at(), "too many redirects"));
        auto next = resolve(current_, *location);
        if (!next)
          return fail(HttpStage::request, http_error_text("error following redirect", at(), "invalid Location"));
        if (auto to = target_of(*next, narrow(*next)); secure_start_ && to && !to->https)
          return fail(HttpStage::request, http_error_text("error following redirect", narrow(*next),
                                                          kInsecureRedirectText));
        Hop old;
        {
          std::lock_guard lock(mu_);
          old = std::move(hop_handles_);
          ++hop_;
        }
        old.close();
        current_ = std::move(*next);
        ++redirects_;
        return begin_hop();
      }
    }
    head_done_ = true;
    // A body that ends before its announced length did not arrive whole. A 204 or 304
    // has no body whatever its Content-Length says (libcurl reports 0 for them too).
    if (status == 204 || status == 304)
      announced_ = 0;
    else if (auto length = header(request(), WINHTTP_QUERY_CONTENT_LENGTH);
             length && !header(request(), WINHTTP_QUERY_TRANSFER_ENCODING))
      announced_ = std::wcstoull(length->c_str(), nullptr, 10);
    if (!sink_.head({static_cast<long>(status), at(), announced_})) return fail(HttpStage::stopped, {});
    buf_.resize(256 * 1024);
    more();
  }

  void on_end() {
    if (announced_ && received_ < *announced_) return body_error("connection closed before the whole body arrived");
    answer({});
  }

  std::wstring current_;
  HttpSink sink_;
  std::function<void(const HttpOutcome&)> done_;
  DWORD redirects_ = 0;
  bool head_done_ = false;
  std::optional<std::uint64_t> announced_;
  std::uint64_t received_ = 0;
  std::vector<char> buf_;
  const StallLimit stall_ = stall_limit();
  bool secure_start_ = false;  // an https start: redirects to http are refused
  // What the stall watch reads from its own thread, and its window (under mu_).
  std::atomic<std::uint64_t> progress_{0};
  std::chrono::steady_clock::time_point window_start_{};  // the window under way
  std::uint64_t window_bytes_ = 0;                         // progress_ when it began

  std::mutex mu_;  // guards what the close may touch from another thread
  Hop hop_handles_;
  std::atomic<unsigned> hop_{0};
  int busy_ = 0;  // steps under way (a call may deliver the next one on the same thread)
  bool abort_ = false;
  Early early_ = Early::aborted;  // why an early end came
  bool answered_ = false;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  if (!context) return;  // the session and connection handles carry none
  auto* ref = reinterpret_cast<HopRef*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;
    return;
  }
  // Held here: a close inside the step may free the handle's context under it.
  const std::shared_ptr<Transfer> transfer = ref->transfer;
  transfer->on(ref->hop, status, info, length);
}

// Once a second on the system's pool, for the whole process: each live transfer checks
// whether it has stalled. Never closed, like the set it reads.
void start_stall_watch() {
  PTP_TIMER timer = CreateThreadpoolTimer(
      [](PTP_CALLBACK_INSTANCE, void*, PTP_TIMER) {
        Live& l = live();
        std::vector<std::shared_ptr<Transfer>> running;
        {
          std::lock_guard lock(l.mu);
          if (l.stopping) return;
          running.assign(l.transfers.begin(), l.transfers.end());
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto& t : running) t->check_stall(now);
      },
      nullptr, nullptr);
  if (!timer) return;
  ULARGE_INTEGER due;
  due.QuadPart = static_cast<ULONGLONG>(-10000000LL);  // one second from now
  FILETIME ft{due.LowPart, due.HighPart};
  SetThreadpoolTimer(timer, &ft, 1000, 0);
}

// Aborts every transfer. A step under way answers as it returns, which a slow sink may
// delay past the deadline: then the transfer is still live, and the answer says so.
bool stop_transfers(std::chrono::steady_clock::time_point deadline) {
  Live& l = live();
  std::vector<std::shared_ptr<Transfer>> running;
  {
    std::lock_guard lock(l.mu);
    l.stopping = true;
    running.assign(l.transfers.begin(), l.transfers.end());
  }
  for (auto& t : running) t->abort();
  running.clear();
  std::unique_lock lock(l.mu);
  return l.answered.wait_until(lock, deadline, [&l] { return l.transfers.empty(); });
}

}  // namespace

void http_get_async(std::string url, HttpSink sink, std::function<void(const HttpOutcome&)> done) {
  std::wstring wide = without_fragment(widen(url));
  Live& l = live();
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(l.mu);
    if (!l.hooked) {
      l.hooked = true;
      shell::runtime::on_shutdown(stop_transfers);
      start_stall_watch();
    }
    if (!l.stopping && !shell::runtime::stopping()) {
      t = std::make_shared<Transfer>(std::move(wide), std::move(sink), std::move(done));
      l.transfers.insert(t);
    }
  }
  if (!t) return done(std::unexpected(HttpFailure{HttpStage::aborted, {}}));
  t->start();
}

HttpOutcome http_get(const std::string& url, const HttpSink& sink) {
  auto result = std::make_shared<std::promise<HttpOutcome>>();
  auto outcome = result->get_future();
  http_get_async(url, {.head = [&sink](const HttpHead& h) { return sink.head(h); },
                       .body = [&sink](std::string_view piece) { return sink.body(piece); }},
                 [result](const HttpOutcome& o) { result->set_value(o); });
  return outcome.get();
}

}  // namespace app
