// A stand-in WebView2 runtime for tests. The shipped WebView2Loader.dll finds it through
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER as EBWebView\x64\EmbeddedBrowserWebView.dll and hands
// it the environment's creation. It plays the runtime and the page at once: it serves
// itself the app's page through the host's resource handler, posts the page's calls,
// raises dialogs and failures, and moves the window as a user would. Every call it gets
// and everything it sees becomes one line of the record file (MORVALE_STANDIN_RECORD);
// the test reads the lines. MORVALE_STANDIN_SESSION picks what it plays:
//   full    a current runtime, the whole session, ending with the page's close button
//   old     a runtime without shared buffers: the page, one file read, close
//   silent  a runtime that never answers the environment's creation
//   refusing  a runtime that fails to add the second document script
//   link    the page listens for links, waits (30 s at most) for one from outside, close
// The interfaces are filled from the SDK header's C vtables; a slot the stand-in does not
// know records itself as "unimplemented" and answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
// after windows.h, which they need
#include <commctrl.h>
#include <eventtoken.h>
#include <wincrypt.h>
#include <shlobj.h>

#include <WebView2.h>

#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

#ifndef RO_E_CLOSED
#define RO_E_CLOSED _HRESULT_TYPEDEF_(0x80000013L)
#endif

std::string narrow(const wchar_t* w) {
  if (!w) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
  return out;
}

LPWSTR task_text(const std::string& s) {
  const std::wstring w = widen(s);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
  return out;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ---- the record ----

FILE* g_record = nullptr;

void fact(const std::string& line) {
  if (!g_record) {
    const std::string path = env("MORVALE_STANDIN_RECORD");
    g_record = _wfopen(widen(path.empty() ? "standin.record" : path).c_str(), L"ab");
  }
  if (!g_record) return;
  std::fprintf(g_record, "%s\n", line.c_str());
  std::fflush(g_record);
}

// ---- COM objects over the header's C vtables ----

struct Obj {
  const void* vtbl;
  const char* kind;
  std::vector<const IID*> iids;  // what QueryInterface answers besides IUnknown
  ULONG refs = 1;
};

template <std::size_t N>
HRESULT STDMETHODCALLTYPE unimplemented(Obj* self) {
  fact(std::string("unimplemented ") + self->kind + " slot " + std::to_string(N));
  return E_NOTIMPL;
}

template <std::size_t... N>
std::array<void*, sizeof...(N)> unimplemented_slots(std::index_sequence<N...>) {
  return {reinterpret_cast<void*>(&unimplemented<N>)...};
}

const auto kUnimplemented = unimplemented_slots(std::make_index_sequence<320>());

template <class T>
HRESULT STDMETHODCALLTYPE query(T* self, REFIID riid, void** out) {
  auto* o = reinterpret_cast<Obj*>(self);
  bool known = IsEqualIID(riid, IID_IUnknown);
  for (const IID* iid : o->iids) known = known || IsEqualIID(riid, *iid);
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ++o->refs;
  *out = self;
  return S_OK;
}

template <class T>
ULONG STDMETHODCALLTYPE add_ref(T* self) {
  return ++reinterpret_cast<Obj*>(self)->refs;
}

// Objects live until the process ends: the record, not the memory, is what counts here.
template <class T>
ULONG STDMETHODCALLTYPE release(T* self) {
  auto* o = reinterpret_cast<Obj*>(self);
  return o->refs ? --o->refs : 0;
}

template <class V>
V vtable() {
  V v;
  static_assert(sizeof(V) / sizeof(void*) <= 320);
  auto** slots = reinterpret_cast<void**>(&v);
  for (std::size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) slots[i] = kUnimplemented[i];
  v.QueryInterface = query;
  v.AddRef = add_ref;
  v.Release = release;
  return v;
}

template <class I, class D>
I* as(D* d) {
  return reinterpret_cast<I*>(static_cast<Obj*>(d));
}
template <class D, class I>
D* of(I* i) {
  return static_cast<D*>(reinterpret_cast<Obj*>(i));
}

template <class H>
void keep(H* h) {
  if (h) h->lpVtbl->AddRef(h);
}

// ---- the main loop's timers ----

HWND g_timers = nullptr;
std::map<UINT_PTR, std::function<void()>> g_due;
UINT_PTR g_next_timer = 1;

void later(UINT ms, std::function<void()> fn) {
  const UINT_PTR id = g_next_timer++;
  g_due[id] = std::move(fn);
  SetTimer(g_timers, id, ms, nullptr);
}

LRESULT CALLBACK timer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wp);
    auto it = g_due.find(wp);
    if (it == g_due.end()) return 0;
    auto fn = std::move(it->second);
    g_due.erase(it);
    fn();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void start_timers() {
  if (g_timers) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = timer_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"standin-runtime-timers";
  RegisterClassW(&wc);
  g_timers = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Calls `done(true)` once `ready()` holds, or `done(false)` after `limit_ms`.
void wait_for(std::function<bool()> ready, UINT limit_ms, std::function<void(bool)> done) {
  if (ready()) return done(true);
  if (limit_ms == 0) return done(false);
  const UINT step = 50;
  later(step, [ready = std::move(ready), limit_ms, step, done = std::move(done)]() mutable {
    wait_for(std::move(ready), limit_ms > step ? limit_ms - step : 0, std::move(done));
  });
}

// ---- state of the run ----

struct Script {
  std::string text;
  bool added = false;  // its completion has been delivered
};

struct Session {
  std::string name = env("MORVALE_STANDIN_SESSION");
  std::string phase = "creating";
  HWND parent = nullptr;
  WNDPROC parent_proc = nullptr;
  bool parent_destroyed = false;
  int environments = 0;
  std::vector<Script> scripts;
  std::vector<std::pair<std::string, IUnknown*>> handlers;  // (event, handler) of the current view
  std::string app_data;
  std::string user_data;
  int next_call = 1;
  std::map<int, std::function<void(const json&)>> pending;
  std::vector<std::string> runs;  // scripts the host posted to run in the page
  int shared_posted = 0, shared_closed = 0;
  bool closing = false;
} S;

bool shared_buffers() { return S.name != "old"; }

std::string hr_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return code;
}

// ---- small objects: requests, responses, event arguments ----

struct Deferral : Obj {
  bool completed = false;
};
ICoreWebView2DeferralVtbl g_deferral_vt = [] {
  auto v = vtable<ICoreWebView2DeferralVtbl>();
  v.Complete = [](ICoreWebView2Deferral* self) -> HRESULT {
    of<Deferral>(self)->completed = true;
    return S_OK;
  };
  return v;
}();
Deferral* new_deferral() {
  auto* d = new Deferral;
  d->vtbl = &g_deferral_vt;
  d->kind = "Deferral";
  d->iids = {&IID_ICoreWebView2Deferral};
  return d;
}

struct Request : Obj {
  std::string uri;
};
ICoreWebView2WebResourceRequestVtbl g_request_vt = [] {
  auto v = vtable<ICoreWebView2WebResourceRequestVtbl>();
  v.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* uri) -> HRESULT {
    *uri = task_text(of<Request>(self)->uri);
    return S_OK;
  };
  v.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* method) -> HRESULT {
    *method = task_text("GET");
    return S_OK;
  };
  return v;
}();

struct Response : Obj {
  int status = 0;
  std::string reason, headers;
  std::vector<std::uint8_t> body;
};
ICoreWebView2WebResourceResponseVtbl g_response_vt = [] {
  auto v = vtable<ICoreWebView2WebResourceResponseVtbl>();
  v.get_StatusCode = [](ICoreWebView2WebResourceResponse* self, int* status) -> HRESULT {
    *status = of<Response>(self)->status;
    return S_OK;
  };
  return v;
}();

struct ResourceArgs : Obj {
  Request* request = nullptr;
  Response* response = nullptr;
};
ICoreWebView2WebResourceRequestedEventArgsVtbl g_resource_args_vt = [] {
  auto v = vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
  v.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceRequest** out) -> HRESULT {
    auto* r = of<ResourceArgs>(self)->request;
    ++r->refs;
    *out = as<ICoreWebView2WebResourceRequest>(r);
    return S_OK;
  };
  v.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceResponse* r) -> HRESULT {
    keep(r);
    of<ResourceArgs>(self)->response = r ? of<Response>(r) : nullptr;
    return S_OK;
  };
  v.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) -> HRESULT {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  };
  return v;
}();

struct MessageArgs : Obj {
  std::string source, text;
};
ICoreWebView2WebMessageReceivedEventArgsVtbl g_message_args_vt = [] {
  auto v = vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
  v.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* source) -> HRESULT {
    *source = task_text(of<MessageArgs>(self)->source);
    return S_OK;
  };
  v.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* text) -> HRESULT {
    *text = task_text(of<MessageArgs>(self)->text);
    return S_OK;
  };
  v.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* text) -> HRESULT {
    *text = task_text(json(of<MessageArgs>(self)->text).dump());
    return S_OK;
  };
  return v;
}();

struct NavigationArgs : Obj {
  std::string uri;
  bool cancel = false;
};
ICoreWebView2NavigationStartingEventArgsVtbl g_navigation_args_vt = [] {
  auto v = vtable<ICoreWebView2NavigationStartingEventArgsVtbl>();
  v.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) -> HRESULT {
    *uri = task_text(of<NavigationArgs>(self)->uri);
    return S_OK;
  };
  v.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) -> HRESULT {
    of<NavigationArgs>(self)->cancel = cancel;
    return S_OK;
  };
  v.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* cancel) -> HRESULT {
    *cancel = of<NavigationArgs>(self)->cancel;
    return S_OK;
  };
  v.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* value) -> HRESULT {
    *value = FALSE;
    return S_OK;
  };
  return v;
}();

struct DialogArgs : Obj {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND dialog{};
  std::string message;
  bool accepted = false;
  Deferral* deferral = nullptr;
};
ICoreWebView2ScriptDialogOpeningEventArgsVtbl g_dialog_args_vt = [] {
  auto v = vtable<ICoreWebView2ScriptDialogOpeningEventArgsVtbl>();
  v.get_Kind = [](ICoreWebView2ScriptDialogOpeningEventArgs* self, COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) -> HRESULT {
    *kind = of<DialogArgs>(self)->dialog;
    return S_OK;
  };
  v.get_Message = [](ICoreWebView2ScriptDialogOpeningEventArgs* self, LPWSTR* text) -> HRESULT {
    *text = task_text(of<DialogArgs>(self)->message);
    return S_OK;
  };
  v.get_Uri = [](ICoreWebView2ScriptDialogOpeningEventArgs*, LPWSTR* uri) -> HRESULT {
    *uri = task_text("http://app.localhost/index.html");
    return S_OK;
  };
  v.Accept = [](ICoreWebView2ScriptDialogOpeningEventArgs* self) -> HRESULT {
    of<DialogArgs>(self)->accepted = true;
    return S_OK;
  };
  v.GetDeferral = [](ICoreWebView2ScriptDialogOpeningEventArgs* self, ICoreWebView2Deferral** out) -> HRESULT {
    auto* d = of<DialogArgs>(self)->deferral;
    ++d->refs;
    *out = as<ICoreWebView2Deferral>(d);
    return S_OK;
  };
  return v;
}();

struct FailureArgs : Obj {
  COREWEBVIEW2_PROCESS_FAILED_KIND failure{};
};
ICoreWebView2ProcessFailedEventArgsVtbl g_failure_args_vt = [] {
  auto v = vtable<ICoreWebView2ProcessFailedEventArgsVtbl>();
  v.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
    *kind = of<FailureArgs>(self)->failure;
    return S_OK;
  };
  return v;
}();

struct SharedBuffer : Obj {
  std::vector<BYTE> memory;
  bool closed = false;
};
ICoreWebView2SharedBufferVtbl g_buffer_vt = [] {
  auto v = vtable<ICoreWebView2SharedBufferVtbl>();
  v.get_Size = [](ICoreWebView2SharedBuffer* self, UINT64* size) -> HRESULT {
    *size = of<SharedBuffer>(self)->memory.size();
    return S_OK;
  };
  v.get_Buffer = [](ICoreWebView2SharedBuffer* self, BYTE** memory) -> HRESULT {
    auto* b = of<SharedBuffer>(self);
    if (b->closed) return RO_E_CLOSED;
    *memory = b->memory.data();
    return S_OK;
  };
  v.Close = [](ICoreWebView2SharedBuffer* self) -> HRESULT {
    auto* b = of<SharedBuffer>(self);
    if (!b->closed) ++S.shared_closed;
    b->closed = true;
    return S_OK;
  };
  return v;
}();

// ---- settings ----

struct Settings : Obj {};
ICoreWebView2Settings3Vtbl g_settings_vt = [] {
  auto v = vtable<ICoreWebView2Settings3Vtbl>();
#define STANDIN_SETTING(name)                                                   \
  v.put_##name = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {          \
    fact(std::string("setting " #name " ") + (value ? "1" : "0"));              \
    return S_OK;                                                                \
  };                                                                            \
  v.get_##name = [](ICoreWebView2Settings3*, BOOL* value) -> HRESULT {         \
    *value = TRUE;                                                              \
    return S_OK;                                                                \
  };
  STANDIN_SETTING(IsScriptEnabled)
  STANDIN_SETTING(IsWebMessageEnabled)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
  STANDIN_SETTING(IsStatusBarEnabled)
  STANDIN_SETTING(AreDevToolsEnabled)
  STANDIN_SETTING(AreDefaultContextMenusEnabled)
  STANDIN_SETTING(AreHostObjectsAllowed)
  STANDIN_SETTING(IsZoomControlEnabled)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled)
#undef STANDIN_SETTING
  return v;
}();

// ---- the view, the controller and the environment ----

struct View : Obj {};
struct Controller : Obj {
  View* view = nullptr;
  bool closed = false;
};
struct Environment : Obj {};

View* g_view = nullptr;
Controller* g_controller = nullptr;
Environment* g_environment = nullptr;

template <class H>
H* handler_of(const char* event) {
  for (auto& [name, h] : S.handlers)
    if (name == event) return reinterpret_cast<H*>(h);
  return nullptr;
}

HRESULT add_handler(const char* event, IUnknown* h, EventRegistrationToken* token) {
  if (!h) return E_INVALIDARG;
  h->lpVtbl->AddRef(h);
  S.handlers.emplace_back(event, h);
  if (token) token->value = static_cast<INT64>(S.handlers.size());
  return S_OK;
}

void load_document(const std::string& url);
void take_posted(const json& message);
void take_shared(SharedBuffer* buffer, const json& meta);
std::wstring profile_marker(const std::string& user_data);

ICoreWebView2_17Vtbl g_view_vt = [] {
  auto v = vtable<ICoreWebView2_17Vtbl>();
  v.get_Settings = [](ICoreWebView2_17*, ICoreWebView2Settings** out) -> HRESULT {
    auto* s = new Settings;
    s->vtbl = &g_settings_vt;
    s->kind = "Settings";
    s->iids = {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3};
    *out = as<ICoreWebView2Settings>(s);
    return S_OK;
  };
  v.AddScriptToExecuteOnDocumentCreated = [](ICoreWebView2_17*, LPCWSTR script,
                                             ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
    const std::size_t index = S.scripts.size();
    S.scripts.push_back({narrow(script)});
    fact("script " + std::to_string(index + 1) + " added handler=" + (done ? "1" : "0"));
    // Late on purpose: a real runtime answers from its browser process, after the host
    // may already have asked for the page.
    keep(done);
    later(300 * UINT(index + 1), [index, done] {
      S.scripts[index].added = true;
      fact("script " + std::to_string(index + 1) + " completed");
      if (done) {
        const std::wstring id = std::to_wstring(index + 1);
        const bool refused = S.name == "refusing" && index == 1;
        done->lpVtbl->Invoke(done, refused ? E_FAIL : S_OK, refused ? nullptr : id.c_str());
      }
    });
    return S_OK;
  };
  v.AddWebResourceRequestedFilter = [](ICoreWebView2_17*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) -> HRESULT {
    fact("resource-filter " + narrow(uri));
    return S_OK;
  };
  v.Navigate = [](ICoreWebView2_17*, LPCWSTR uri) -> HRESULT {
    int ready = 0;
    for (auto& s : S.scripts) ready += s.added;
    const std::string url = narrow(uri);
    fact("navigate " + url + " scripts-ready=" + std::to_string(ready) + "/" + std::to_string(S.scripts.size()));
    later(20, [url] { load_document(url); });
    return S_OK;
  };
  v.PostWebMessageAsJson = [](ICoreWebView2_17*, LPCWSTR text) -> HRESULT {
    const json m = json::parse(narrow(text), nullptr, false);
    if (m.is_discarded()) fact("posted text that is not JSON");
    else take_posted(m);
    return S_OK;
  };
  v.PostSharedBufferToScript = [](ICoreWebView2_17*, ICoreWebView2SharedBuffer* buffer, COREWEBVIEW2_SHARED_BUFFER_ACCESS,
                                  LPCWSTR meta) -> HRESULT {
    auto* b = of<SharedBuffer>(buffer);
    if (b->closed) return RO_E_CLOSED;
    ++S.shared_posted;
    // The page's copy: taken now, as getBuffer() would hand it out.
    auto* copy = new SharedBuffer(*b);
    later(10, [copy, m = json::parse(narrow(meta), nullptr, false)] { take_shared(copy, m); });
    return S_OK;
  };
  v.OpenDevToolsWindow = [](ICoreWebView2_17*) -> HRESULT {
    fact("devtools opened");
    return S_OK;
  };
  v.Reload = [](ICoreWebView2_17*) -> HRESULT {
    fact("reload phase=" + S.phase);
    return S_OK;
  };
#define STANDIN_EVENT(name, type)                                                                      \
  v.add_##name = [](ICoreWebView2_17*, type* h, EventRegistrationToken* token) -> HRESULT {           \
    return add_handler(#name, reinterpret_cast<IUnknown*>(h), token);                                 \
  };                                                                                                   \
  v.remove_##name = [](ICoreWebView2_17*, EventRegistrationToken) -> HRESULT { return S_OK; };
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
#undef STANDIN_EVENT
  return v;
}();

ICoreWebView2ControllerVtbl g_controller_vt = [] {
  auto v = vtable<ICoreWebView2ControllerVtbl>();
  v.get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) -> HRESULT {
    auto* view = of<Controller>(self)->view;
    ++view->refs;
    *out = as<ICoreWebView2>(view);
    return S_OK;
  };
  v.put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) -> HRESULT {
    fact(std::string("visible ") + (visible ? "1" : "0") + " phase=" + S.phase);
    return S_OK;
  };
  v.get_IsVisible = [](ICoreWebView2Controller*, BOOL* visible) -> HRESULT {
    *visible = TRUE;
    return S_OK;
  };
  v.put_Bounds = [](ICoreWebView2Controller*, RECT r) -> HRESULT {
    fact("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " phase=" + S.phase);
    return S_OK;
  };
  v.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
    const char* names[] = {"programmatic", "next", "previous"};
    fact(std::string("focus ") + (reason >= 0 && reason <= 2 ? names[reason] : "?") + " phase=" + S.phase);
    return S_OK;
  };
  v.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) -> HRESULT {
    fact("parent-moved phase=" + S.phase);
    return S_OK;
  };
  v.Close = [](ICoreWebView2Controller* self) -> HRESULT {
    auto* c = of<Controller>(self);
    if (c->closed) return S_OK;
    c->closed = true;
    if (S.name != "full")
      fact(std::string("profile-marker present=") +
           (GetFileAttributesW(profile_marker(S.user_data).c_str()) != INVALID_FILE_ATTRIBUTES ? "1" : "0"));
    fact(std::string("controller closed window=") + (S.parent_destroyed ? "destroyed" : "alive") + " phase=" + S.phase);
    return S_OK;
  };
  v.get_ParentWindow = [](ICoreWebView2Controller*, HWND* parent) -> HRESULT {
    *parent = S.parent;
    return S_OK;
  };
  return v;
}();

// The stand-in watches the frame window's messages from inside, as the runtime's own
// child window would feel them.
LRESULT CALLBACK watch_parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    S.parent_destroyed = true;
    fact("window destroyed phase=" + S.phase);
  }
  return CallWindowProcW(S.parent_proc, hwnd, msg, wp, lp);
}

ICoreWebView2Environment12Vtbl g_environment_vt = [] {
  auto v = vtable<ICoreWebView2Environment12Vtbl>();
  v.CreateCoreWebView2Controller = [](ICoreWebView2Environment12*, HWND parent,
                                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
    fact("controller requested");
    if (!done) return E_POINTER;
    if (!S.parent_proc) {
      S.parent = parent;
      S.parent_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(parent, GWLP_WNDPROC, LONG_PTR(&watch_parent)));
    }
    keep(done);
    later(50, [done] {
      auto* view = new View;
      view->vtbl = &g_view_vt;
      view->kind = "ICoreWebView2";
      view->iids = {&IID_ICoreWebView2};
      if (shared_buffers())
        for (const IID* iid : {&IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4, &IID_ICoreWebView2_5,
                               &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8, &IID_ICoreWebView2_9,
                               &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
                               &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17})
          view->iids.push_back(iid);
      auto* c = new Controller;
      c->vtbl = &g_controller_vt;
      c->kind = "ICoreWebView2Controller";
      c->iids = {&IID_ICoreWebView2Controller};
      c->view = view;
      g_view = view;
      g_controller = c;
      S.scripts.clear();
      S.handlers.clear();
      S.phase = "created";
      done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(c));
      if (S.phase == "created") S.phase = "running";
    });
    return S_OK;
  };
  v.CreateWebResourceResponse = [](ICoreWebView2Environment12*, IStream* content, int status, LPCWSTR reason,
                                   LPCWSTR headers, ICoreWebView2WebResourceResponse** out) -> HRESULT {
    auto* r = new Response;
    r->vtbl = &g_response_vt;
    r->kind = "WebResourceResponse";
    r->iids = {&IID_ICoreWebView2WebResourceResponse};
    r->status = status;
    r->reason = narrow(reason);
    r->headers = narrow(headers);
    if (content) {
      BYTE chunk[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->lpVtbl->Read(content, chunk, sizeof chunk, &got)) && got > 0)
        r->body.insert(r->body.end(), chunk, chunk + got);
    }
    *out = as<ICoreWebView2WebResourceResponse>(r);
    return S_OK;
  };
  v.get_BrowserVersionString = [](ICoreWebView2Environment12*, LPWSTR* version) -> HRESULT {
    *version = task_text(STANDIN_VERSION);
    return S_OK;
  };
  v.CreateSharedBuffer = [](ICoreWebView2Environment12*, UINT64 size, ICoreWebView2SharedBuffer** out) -> HRESULT {
    auto* b = new SharedBuffer;
    b->vtbl = &g_buffer_vt;
    b->kind = "SharedBuffer";
    b->iids = {&IID_ICoreWebView2SharedBuffer};
    b->memory.resize(size);
    *out = as<ICoreWebView2SharedBuffer>(b);
    return S_OK;
  };
  return v;
}();

// ---- the page ----

constexpr const char* kOrigin = "http://app.localhost";
// Hang bounds, generous for a loaded machine: an answer, a box or a completion that has
// not come by then never will; the whole session ends by the second.
constexpr UINT kAnswerLimitMs = 20000;
constexpr UINT kSessionLimitMs = 120000;

void post_message(const std::string& source, const std::string& text) {
  auto* h = handler_of<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived");
  if (!h) return fact("no message handler");
  auto* args = new MessageArgs;
  args->vtbl = &g_message_args_vt;
  args->kind = "WebMessageReceivedEventArgs";
  args->iids = {&IID_ICoreWebView2WebMessageReceivedEventArgs};
  args->source = source;
  args->text = text;
  h->lpVtbl->Invoke(h, as<ICoreWebView2>(g_view), as<ICoreWebView2WebMessageReceivedEventArgs>(args));
}

// A call as the bridge script posts it; `answered` hears the answer's "r".
void call(const std::string& cmd, json args, std::function<void(const json&)> answered) {
  const int id = S.next_call++;
  S.pending[id] = std::move(answered);
  post_message(std::string(kOrigin) + "/index.html",
               json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}, {"bytes", false}}.dump());
}

void take_posted(const json& m) {
  if (m.contains("run") && m["run"].is_string()) {
    S.runs.push_back(m["run"]);
    return;
  }
  if (!m.contains("answer") || !m["answer"].is_number_integer()) return fact("posted message of no known kind");
  auto it = S.pending.find(m["answer"].get<int>());
  if (it == S.pending.end()) return fact("answer to no pending call " + m["answer"].dump());
  auto fn = std::move(it->second);
  S.pending.erase(it);
  fn(m.contains("r") ? m["r"] : json());
}

std::vector<std::uint8_t> g_file_bytes;

void take_shared(SharedBuffer* copy, const json& meta) {
  if (!meta.is_object() || !meta.contains("answer")) return fact("shared buffer without its answer");
  auto it = S.pending.find(meta["answer"].get<int>());
  if (it == S.pending.end()) return fact("shared buffer for no pending call");
  auto fn = std::move(it->second);
  S.pending.erase(it);
  fn(json{{"buf", copy->memory}});
}

bool raise_navigation(const std::string& url) {
  auto* h = handler_of<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting");
  if (!h) return true;
  auto* args = new NavigationArgs;
  args->vtbl = &g_navigation_args_vt;
  args->kind = "NavigationStartingEventArgs";
  args->iids = {&IID_ICoreWebView2NavigationStartingEventArgs};
  args->uri = url;
  h->lpVtbl->Invoke(h, as<ICoreWebView2>(g_view), as<ICoreWebView2NavigationStartingEventArgs>(args));
  fact("navigation " + url + " cancelled=" + (args->cancel ? "1" : "0"));
  return !args->cancel;
}

// Asks the host for one resource of the page; answers the body.
std::string fetch(const std::string& url) {
  auto* h = handler_of<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested");
  if (!h) {
    fact("no resource handler for " + url);
    return {};
  }
  auto* request = new Request;
  request->vtbl = &g_request_vt;
  request->kind = "WebResourceRequest";
  request->iids = {&IID_ICoreWebView2WebResourceRequest};
  request->uri = url;
  auto* args = new ResourceArgs;
  args->vtbl = &g_resource_args_vt;
  args->kind = "WebResourceRequestedEventArgs";
  args->iids = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
  args->request = request;
  h->lpVtbl->Invoke(h, as<ICoreWebView2>(g_view), as<ICoreWebView2WebResourceRequestedEventArgs>(args));
  const Response* r = args->response;
  const std::string path = url.substr(std::string(kOrigin).size());
  if (!r) {
    fact("asset " + path + " unanswered");
    return {};
  }
  std::string type;
  std::smatch m;
  if (std::regex_search(r->headers, m, std::regex("Content-Type: ([^\r\n]*)"))) type = m[1];
  fact("asset " + path + " " + std::to_string(r->status) + " " + type + " " + std::to_string(r->body.size()));
  return std::string(r->body.begin(), r->body.end());
}

void run_session();

void load_document(const std::string& url) {
  if (!raise_navigation(url)) return;
  bool bridge = false;
  int present = 0;
  for (auto& s : S.scripts) {
    if (!s.added) continue;
    ++present;
    bridge = bridge || s.text.find("__MORVALE_SHELL__") != std::string::npos;
  }
  fact("document scripts=" + std::to_string(present) + "/" + std::to_string(S.scripts.size()) +
       " bridge=" + (bridge ? "1" : "0"));
  // The page and everything it names of its own origin, each once: links of the page,
  // and the chunks a module imports ("./name.js", beside it) or lists ("assets/name.js").
  std::deque<std::string> queue{url};
  std::set<std::string> seen{url};
  const std::regex named(R"re((?:src|href)="(/[^"]*)"|["'`]/?(assets/[A-Za-z0-9_.-]+\.(?:js|css))["'`]|["'`]\./([A-Za-z0-9_.-]+\.(?:js|css))["'`])re");
  while (!queue.empty()) {
    const std::string at = queue.front();
    queue.pop_front();
    const std::string body = fetch(at);
    const std::string folder = at.substr(0, at.rfind('/') + 1);
    for (std::sregex_iterator it(body.begin(), body.end(), named), end; it != end; ++it) {
      const auto& m = *it;
      const std::string next = m[1].matched   ? std::string(kOrigin) + m[1].str()
                               : m[2].matched ? std::string(kOrigin) + "/" + m[2].str()
                                              : folder + m[3].str();
      if (seen.insert(next).second) queue.push_back(next);
    }
  }
  if (!bridge) {
    fact("page without its bridge: no call can reach the shell");
    // The user gives up on the dead window.
    later(500, [] { PostMessageW(S.parent, WM_CLOSE, 0, 0); });
    return;
  }
  later(50, run_session);
}

// ---- the session, one step after the other ----

using Step = std::function<void(std::function<void()> next)>;
std::deque<Step> g_steps;

void next_step() {
  if (g_steps.empty()) return;
  Step s = std::move(g_steps.front());
  g_steps.pop_front();
  s([] { later(100, next_step); });
}

// A page call whose answer is recorded as "answer <label> <r>".
Step call_step(const std::string& label, const std::string& cmd, json args, std::function<void(const json&)> then = {}) {
  return [=](std::function<void()> next) {
    bool* got = new bool(false);
    call(cmd, args, [=](const json& r) {
      *got = true;
      fact("answer " + label + " " + r.dump());
      if (then) then(r);
    });
    wait_for([got] { return *got; }, kAnswerLimitMs, [label, next](bool ok) {
      if (!ok) fact("answer " + label + " none");
      next();
    });
  };
}

std::string box_text(HWND box) {
  std::wstring longest;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM out) -> BOOL {
        wchar_t t[1024] = {};
        GetWindowTextW(child, t, 1024);
        auto* l = reinterpret_cast<std::wstring*>(out);
        if (wcslen(t) > l->size()) *l = t;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return narrow(longest.c_str());
}

HWND dialog_of_thread() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(hwnd, cls, 64);
        if (std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) {
          *reinterpret_cast<HWND*>(out) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The page raises alert() or confirm(); the user reads the box and presses its first button.
Step dialog_step(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::string& label, const std::string& message) {
  return [=](std::function<void()> next) {
    auto* h = handler_of<ICoreWebView2ScriptDialogOpeningEventHandler>("ScriptDialogOpening");
    if (!h) {
      fact("dialog " + label + " no handler");
      return next();
    }
    auto* args = new DialogArgs;
    args->vtbl = &g_dialog_args_vt;
    args->kind = "ScriptDialogOpeningEventArgs";
    args->iids = {&IID_ICoreWebView2ScriptDialogOpeningEventArgs};
    args->dialog = kind;
    args->message = message;
    args->deferral = new_deferral();
    h->lpVtbl->Invoke(h, as<ICoreWebView2>(g_view), as<ICoreWebView2ScriptDialogOpeningEventArgs>(args));
    wait_for([] { return dialog_of_thread() != nullptr; }, kAnswerLimitMs, [=](bool shown) {
      if (shown) {
        HWND box = dialog_of_thread();
        wchar_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        fact("dialog " + label + " box title=" + narrow(caption) + " text=" + box_text(box));
        SendMessageW(box, TDM_CLICK_BUTTON, IDOK, 0);
      } else {
        fact("dialog " + label + " no box");
      }
      wait_for([args] { return args->deferral->completed; }, kAnswerLimitMs, [=](bool completed) {
        fact("dialog " + label + " accepted=" + (args->accepted ? "1" : "0") + " completed=" + (completed ? "1" : "0"));
        next();
      });
    });
  };
}

Step phase(const std::string& name, std::function<void()> act) {
  return [=](std::function<void()> next) {
    S.phase = name;
    act();
    later(400, std::move(next));
  };
}

std::string g_piece;  // the file the page reads back

Step read_piece_step() {
  return call_step("get_appdata_dir", "get_appdata_dir", json::object(), [](const json& r) {
    if (!r.contains("ok")) return;
    S.app_data = r["ok"].get<std::string>();
    g_piece = S.app_data + "\\frags\\standin-piece.bin";
    CreateDirectoryW(widen(S.app_data).c_str(), nullptr);
    CreateDirectoryW(widen(S.app_data + "\\frags").c_str(), nullptr);
    g_file_bytes.resize(70000);
    for (std::size_t i = 0; i < g_file_bytes.size(); ++i) g_file_bytes[i] = std::uint8_t(i * 7 + 3);
    FILE* f = _wfopen(widen(g_piece).c_str(), L"wb");
    if (f) {
      std::fwrite(g_file_bytes.data(), 1, g_file_bytes.size(), f);
      std::fclose(f);
    }
  });
}

Step read_back_step() {
  return [](std::function<void()> next) {
    bool* got = new bool(false);
    call("read_local_file", json{{"path", g_piece}}, [got](const json& r) {
      *got = true;
      std::vector<std::uint8_t> bytes;
      std::string route = "none";
      if (r.contains("buf")) {
        route = "shared";
        bytes = r["buf"].get<std::vector<std::uint8_t>>();
      } else if (r.contains("b64")) {
        route = "base64";
        DWORD n = 0;
        const std::string b64 = r["b64"];
        CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, nullptr, &n, nullptr, nullptr);
        bytes.resize(n);
        CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, bytes.data(), &n, nullptr, nullptr);
      } else if (r.contains("err")) {
        route = "error " + r["err"].dump();
      }
      fact("bytes route=" + route + " size=" + std::to_string(bytes.size()) + " same=" + (bytes == g_file_bytes ? "1" : "0"));
    });
    wait_for([got] { return *got; }, kAnswerLimitMs, [got, next](bool ok) {
      if (!ok) fact("bytes none");
      // Whatever was shared, the host lets it go once it is posted.
      later(300, [next] {
        if (shared_buffers())
          fact("shared-buffers posted=" + std::to_string(S.shared_posted) + " closed=" + std::to_string(S.shared_closed));
        next();
      });
    });
  };
}

// The last event the host posted to the page since its run `from`: name and payload.
std::string delivered_since(std::size_t from) {
  std::string delivered = "none";
  for (std::size_t i = from; i < S.runs.size(); ++i) {
    std::smatch m;
    if (std::regex_search(S.runs[i], m, std::regex(R"re("event":"([^"]+)".*"payload":(\[[^\]]*\]))re")))
      delivered = m[1].str() + " " + m[2].str();
  }
  return delivered;
}

// A second launch of the same executable with a link, as the system starts it for a
// click on an mrvl: link.
Step second_launch_step(const std::string& link) {
  return [=](std::function<void()> next) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" " + widen(link);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      fact("second-launch not started");
      return next();
    }
    CloseHandle(pi.hThread);
    const std::size_t runs_before = S.runs.size();
    wait_for([h = pi.hProcess] { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }, 30000, [=](bool ended) {
      DWORD code = 259;
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hProcess);
      fact("second-launch ended=" + std::string(ended ? "1" : "0") + " exit=" + std::to_string(code));
      wait_for([runs_before] { return S.runs.size() > runs_before; }, 3000, [runs_before, next](bool) {
        fact("event " + delivered_since(runs_before));
        next();
      });
    });
  };
}

// A link from outside (the system opening an mrvl: link): the page's event, once it comes.
Step outside_link_step() {
  return [](std::function<void()> next) {
    const std::size_t runs_before = S.runs.size();
    fact("listening for a link");
    wait_for([runs_before] { return delivered_since(runs_before) != "none"; }, 30000, [runs_before, next](bool) {
      fact("event " + delivered_since(runs_before));
      next();
    });
  };
}

Step foreign_call_step() {
  return [](std::function<void()> next) {
    const int id = 900;
    bool* answered = new bool(false);
    S.pending[id] = [answered](const json&) { *answered = true; };
    post_message("https://example.com/", json{{"id", id}, {"cmd", "get_appdata_dir"}, {"args", json::object()}, {"bytes", false}}.dump());
    later(800, [answered, next] {
      fact(std::string("foreign-call answered=") + (*answered ? "1" : "0"));
      S.pending.erase(900);
      next();
    });
  };
}

Step crash_step(COREWEBVIEW2_PROCESS_FAILED_KIND failure) {
  return [failure](std::function<void()> next) {
    auto* h = handler_of<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed");
    S.phase = "crashed";
    if (!h) {
      fact("process-failed no handler");
      return next();
    }
    auto* args = new FailureArgs;
    args->vtbl = &g_failure_args_vt;
    args->kind = "ProcessFailedEventArgs";
    args->iids = {&IID_ICoreWebView2ProcessFailedEventArgs};
    args->failure = failure;
    h->lpVtbl->Invoke(h, as<ICoreWebView2>(g_view), as<ICoreWebView2ProcessFailedEventArgs>(args));
    // Nothing more on this view: a recreated one loads the page again and carries on
    // (run_session); without one, the watchdog ends the run.
  };
}

HWND g_other = nullptr;

void run_session() {
  g_steps.clear();
  if (S.environments > 1) {
    // The view after a crash: the page is back and answers.
    g_steps.push_back(call_step("version-after-crash", "plugin:app|version", json::object()));
    g_steps.push_back(phase("closing", [] {}));
    g_steps.push_back(call_step("close", "plugin:window|close", json::object()));
    return next_step();
  }
  S.phase = "page";
  g_steps.push_back(call_step("version", "plugin:app|version", json::object()));
  g_steps.push_back([](std::function<void()> next) {
    raise_navigation("https://example.com/elsewhere");
    next();
  });
  g_steps.push_back(foreign_call_step());
  g_steps.push_back(read_piece_step());
  g_steps.push_back(read_back_step());
  if (S.name == "full") {
    g_steps.push_back(call_step("listen", "plugin:event|listen", json{{"event", "deep-link://new-url"}, {"handler", 41}}));
    g_steps.push_back(second_launch_step("mrvl://anime?id=5"));
    g_steps.push_back(dialog_step(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, "alert", "Серия загружена"));
    g_steps.push_back(dialog_step(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, "confirm", "Удалить загрузку?"));
    g_steps.push_back(phase("minimised", [] { call("plugin:window|minimize", json::object(), [](const json&) {}); }));
    g_steps.push_back(phase("restored", [] { ShowWindow(S.parent, SW_RESTORE); }));
    g_steps.push_back(phase("moved", [] {
      RECT r;
      GetWindowRect(S.parent, &r);
      SetWindowPos(S.parent, nullptr, r.left + 40, r.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }));
    g_steps.push_back(phase("away", [] {
      g_other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
      SetForegroundWindow(g_other);
      SetActiveWindow(g_other);
    }));
    g_steps.push_back(phase("back", [] {
      SetForegroundWindow(S.parent);
      SetActiveWindow(S.parent);
    }));
    g_steps.push_back(crash_step(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
    // The recreated view's page runs the rest (run_session in its "recovered" form).
    return next_step();
  }
  if (S.name == "link") {
    g_steps.push_back(call_step("listen", "plugin:event|listen", json{{"event", "deep-link://new-url"}, {"handler", 41}}));
    g_steps.push_back(outside_link_step());
  }
  g_steps.push_back(phase("closing", [] {}));
  g_steps.push_back(call_step("close", "plugin:window|close", json::object()));
  next_step();
}

// A web view's profile holds files whose names look like the app's own stale temporaries;
// the app's start-up sweep must never reach them. The full session leaves one in the
// profile; the next run, once its start-up is long over, says whether it is still there.
std::wstring profile_marker(const std::string& user_data) {
  return widen(user_data + "\\EBWebView\\Default\\.Cookies.41-2-7.tmp");
}

void mark_profile(const std::string& user_data) {
  const std::wstring marker = profile_marker(user_data);
  SHCreateDirectoryExW(nullptr, marker.substr(0, marker.rfind(L'\\')).c_str(), nullptr);
  if (FILE* f = _wfopen(marker.c_str(), L"wb")) std::fclose(f);
}

std::string known_folder(const KNOWNFOLDERID& id) {
  wchar_t* raw = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw))) out = narrow(raw);
  CoTaskMemFree(raw);
  return out;
}

bool starts_with_folder(const std::string& path, const std::string& folder) {
  return !folder.empty() && CompareStringOrdinal(widen(path.substr(0, folder.size())).c_str(), -1,
                                                  widen(folder).c_str(), -1, TRUE) == CSTR_EQUAL &&
         (path.size() == folder.size() || path[folder.size()] == '\\');
}

// What the runtime does first with the user data folder: it must be able to write there.
HRESULT prepare_user_data(const std::string& folder) {
  const std::wstring w = widen(folder);
  const int made = SHCreateDirectoryExW(nullptr, w.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return HRESULT_FROM_WIN32(made);
  const std::wstring probe = w + L"\\standin-probe";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  CloseHandle(h);
  return S_OK;
}

}  // namespace

// What the loader calls, with the app's user data folder and options.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, PCWSTR user_data_folder, IUnknown* options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  start_timers();
  if (++S.environments == 1)
    later(kSessionLimitMs, [] {
      fact("session ran out of time phase=" + S.phase);
      if (S.parent) PostMessageW(S.parent, WM_CLOSE, 0, 0);
    });
  const std::string user_data = narrow(user_data_folder);
  std::string target = "(none)", arguments = "(none)";
  ICoreWebView2EnvironmentOptions* o = nullptr;
  if (options && SUCCEEDED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions,
                                                           reinterpret_cast<void**>(&o)))) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(o->lpVtbl->get_TargetCompatibleBrowserVersion(o, &text))) target = "\"" + narrow(text) + "\"";
    CoTaskMemFree(text);
    text = nullptr;
    if (SUCCEEDED(o->lpVtbl->get_AdditionalBrowserArguments(o, &text))) arguments = narrow(text);
    CoTaskMemFree(text);
    o->lpVtbl->Release(o);
  }
  fact("environment " + std::to_string(S.environments) + " target=" + target + " arguments=" + arguments);
  fact("user-data " + user_data);
  const std::string local = known_folder(FOLDERID_LocalAppData), roaming = known_folder(FOLDERID_RoamingAppData);
  fact(std::string("user-data local=") + (starts_with_folder(user_data, local) ? "1" : "0") +
       " roaming=" + (starts_with_folder(user_data, roaming) ? "1" : "0"));
  S.user_data = user_data;
  if (!done) return E_POINTER;
  if (S.name == "silent") return S_OK;  // and never a word
  keep(done);
  later(50, [done, user_data] {
    const HRESULT hr = prepare_user_data(user_data);
    if (FAILED(hr)) {
      fact("environment failed " + hr_text(hr));
      done->lpVtbl->Invoke(done, hr, nullptr);
      return;
    }
    if (S.name == "full" && S.environments == 1) mark_profile(user_data);
    auto* e = new Environment;
    e->vtbl = &g_environment_vt;
    e->kind = "ICoreWebView2Environment";
    e->iids = {&IID_ICoreWebView2Environment};
    if (shared_buffers())
      for (const IID* iid : {&IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                             &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6, &IID_ICoreWebView2Environment7,
                             &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10,
                             &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12})
        e->iids.push_back(iid);
    g_environment = e;
    if (S.environments > 1) S.phase = "recovering";
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Environment>(e));
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_record) {
    fact("unloaded phase=" + S.phase);
    std::fclose(g_record);
    g_record = nullptr;
  }
  return TRUE;
}
