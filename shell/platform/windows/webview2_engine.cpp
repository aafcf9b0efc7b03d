// The WebView2 adapter: the only file that includes the SDK's header. It moves text
// and bytes between the runtime and the host (web_host.h) and decides nothing itself.
#include "webview2_engine.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <atomic>
#include <optional>

#include "core/runtime.h"
#include "webview2_mingw.h"
#include "web_host.h"
#include "wide_text.h"
#include "message_box.h"

namespace shell::windows {
namespace {

using Microsoft::WRL::ComPtr;

// The IUnknown part of a COM object of ours that offers the one interface I.
template <class I>
class ComObject : public I {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// A COM object for one of the SDK's handler interfaces, calling fn.
template <class I, class Sig>
class Handler;
template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public ComObject<I> {
 public:
  Handler(const IID& iid, std::function<HRESULT(A...)> fn) : ComObject<I>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(A...)> fn_;
};

template <class I, class F>
ComPtr<I> handler(const IID& iid, F fn) {
  ComPtr<I> p;
  p.Attach(new Handler<I, decltype(&I::Invoke)>(iid, std::move(fn)));
  return p;
}

// Text the runtime allocated, freed as it asks.
std::string take_text(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

LPWSTR copy_text(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

std::string system_text(HRESULT hr) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 DWORD(hr), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = text ? narrow(text) : "unknown error";
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return out + " (" + code + ")";
}

// The runtime starts with these arguments: media plays with sound without a fresh click.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions() : ComObject(IID_ICoreWebView2EnvironmentOptions) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    *value = copy_text(L"--autoplay-policy=no-user-gesture-required");
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    *value = copy_text(L"");
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  // The SDK's own target version, as the documented format asks; features beyond the
  // first release are still asked for one by one (QueryInterface) and done without.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = copy_text(L"" MORVALE_WEBVIEW2_TARGET_VERSION);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
};

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

template <class Fn>
Fn export_of(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

constexpr UINT_PTR kCreationTimer = 0x6d76;
constexpr UINT kCreationLimitMs = 60 * 1000;
// New views after failed browser or page processes, before the user is told instead.
constexpr int kRecreationLimit = 3;

// Errors of the data folder itself, whoever met them.
bool folder_error(HRESULT hr) {
  for (DWORD e : {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS,
                  ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_WRITE_PROTECT, ERROR_SHARING_VIOLATION})
    if (hr == HRESULT_FROM_WIN32(e)) return true;
  return false;
}

// The runtime writes its profile there: it must exist and take a file.
HRESULT prepare_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::wstring probe = (folder / L".morvale-write-probe").wstring();
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  CloseHandle(h);
  return S_OK;
}

}  // namespace

struct WebView2Engine::Impl {
  HMODULE loader = nullptr;
  CreateEnvironmentFn create_environment = nullptr;
  HWND parent = nullptr;
  WebViewSettings settings;
  std::function<void()> ready;
  std::function<void(ViewError)> failed;
  WebHost* host = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  ComPtr<ICoreWebView2Environment12> buffers_environment;
  ComPtr<ICoreWebView2_17> buffers_view;
  bool devtools_open = false;
  // From the start of a view's creation until its page was asked for.
  bool starting = false;
  // Each view's callbacks carry its number; those of a view gone are ignored.
  unsigned generation = 0;
  int scripts_pending = 0;
  HRESULT scripts_error = S_OK;
  std::optional<std::wstring> navigation;  // waits for the document scripts
  bool visible = true;
  int recreations = 0;

  void give_up(ViewError error) {
    starting = false;
    KillTimer(parent, kCreationTimer);
    teardown();
    if (failed) failed(std::move(error));
  }
  void fail(HRESULT hr, const char* what) {
    const ViewFailure kind = folder_error(hr)                                 ? ViewFailure::folder
                             : hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? ViewFailure::runtime_missing
                                                                              : ViewFailure::other;
    give_up({kind, std::string(what) + ": " + system_text(hr)});
  }
  void begin();
  void teardown();
  void recreate();
  void navigate_when_ready();
  void script_added(unsigned gen, HRESULT hr);
  HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env);
  HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller);
  void wire_events();
};

Result<std::unique_ptr<WebView2Engine>> WebView2Engine::load() {
  wchar_t exe[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, exe, DWORD(std::size(exe)));
  if (n == 0 || n >= std::size(exe)) return fail("the executable's own path is unknown");
  std::wstring path(exe, n);
  path.resize(path.find_last_of(L"\\/") + 1);
  path += L"WebView2Loader.dll";
  // By its full path, and its own dependencies from the system folder alone.
  HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader) return fail("WebView2Loader.dll could not be loaded: " + system_text(HRESULT_FROM_WIN32(GetLastError())));
  auto impl = std::make_unique<Impl>();
  impl->loader = loader;
  impl->create_environment = export_of<CreateEnvironmentFn>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  const auto version = export_of<VersionFn>(loader, "GetAvailableCoreWebView2BrowserVersionString");
  if (!impl->create_environment || !version) {
    FreeLibrary(loader);
    return fail("WebView2Loader.dll is damaged: it lacks the loader's functions");
  }
  LPWSTR found = nullptr;
  const HRESULT hr = version(nullptr, &found);
  const std::string installed = take_text(found);
  if (FAILED(hr) || installed.empty()) {
    FreeLibrary(loader);
    return fail("no WebView2 runtime is installed: " + system_text(FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  }
  return std::unique_ptr<WebView2Engine>(new WebView2Engine(std::move(impl)));
}

WebView2Engine::WebView2Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebView2Engine::~WebView2Engine() {
  close();
  // The loader stays: the runtime's threads may still be inside it.
}

void WebView2Engine::create(HWND parent, const WebViewSettings& settings, std::function<void()> ready,
                            std::function<void(ViewError)> failed) {
  Impl& d = *impl_;
  d.parent = parent;
  d.settings = settings;
  d.ready = std::move(ready);
  d.failed = std::move(failed);
  SetPropW(parent, L"morvale-webview", &d);
  d.begin();
}

void WebView2Engine::Impl::begin() {
  starting = true;
  // A runtime that never answers must not leave the window blank for ever.
  SetTimer(parent, kCreationTimer, kCreationLimitMs, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    auto* d = reinterpret_cast<Impl*>(GetPropW(hwnd, L"morvale-webview"));
    if (d && d->starting) d->give_up({ViewFailure::timeout, "the WebView2 runtime did not answer within a minute"});
  });
  if (const HRESULT hr = prepare_folder(settings.user_data); FAILED(hr)) {
    give_up({ViewFailure::folder, "the web view's folder " + narrow(settings.user_data.wstring()) +
                                      " cannot be written: " + system_text(hr)});
    return;
  }
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions());
  const std::wstring folder = settings.user_data.wstring();
  const unsigned gen = generation;
  const HRESULT hr = create_environment(
      nullptr, folder.c_str(), options.Get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this, gen](HRESULT r, ICoreWebView2Environment* env) { return gen == generation ? on_environment(r, env) : S_OK; })
          .Get());
  if (FAILED(hr) && starting && gen == generation) fail(hr, "the WebView2 environment could not be created");
}

HRESULT WebView2Engine::Impl::on_environment(HRESULT hr, ICoreWebView2Environment* env) {
  if (!starting) return S_OK;  // given up on already
  if (FAILED(hr) || !env) {
    fail(FAILED(hr) ? hr : E_FAIL, "the WebView2 environment could not be created");
    return S_OK;
  }
  environment = env;
  const unsigned gen = generation;
  const HRESULT r = env->CreateCoreWebView2Controller(
      parent, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  [this, gen](HRESULT r, ICoreWebView2Controller* c) {
                    if (gen == generation) return on_controller(r, c);
                    if (c) c->Close();
                    return S_OK;
                  })
                  .Get());
  if (FAILED(r)) fail(r, "the web view could not be created");
  return S_OK;
}

HRESULT WebView2Engine::Impl::on_controller(HRESULT hr, ICoreWebView2Controller* created) {
  if (!starting) {
    if (created) created->Close();
    return S_OK;
  }
  if (FAILED(hr) || !created) {
    fail(FAILED(hr) ? hr : E_FAIL, "the web view could not be created");
    return S_OK;
  }
  controller = created;
  controller->get_CoreWebView2(&view);
  if (!view) {
    fail(E_NOINTERFACE, "the web view could not be created");
    return S_OK;
  }
  ComPtr<ICoreWebView2Settings> s;
  if (SUCCEEDED(view->get_Settings(&s))) {
    s->put_AreDevToolsEnabled(settings.devtools);
    s->put_AreDefaultContextMenusEnabled(settings.devtools);
    s->put_AreDefaultScriptDialogsEnabled(FALSE);  // ours carry the application's name
    s->put_IsStatusBarEnabled(FALSE);
    s->put_IsZoomControlEnabled(FALSE);
    s->put_IsWebMessageEnabled(TRUE);
    s->put_IsBuiltInErrorPageEnabled(TRUE);
    // F5, Ctrl+R and the browser's other keys would reload the whole app mid-episode;
    // editing keys (copy, paste, undo) stay with the page's text fields.
    ComPtr<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(s->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(keys.GetAddressOf()))))
      keys->put_AreBrowserAcceleratorKeysEnabled(settings.devtools);
  }
  // Shared buffers came with later runtimes; without them bytes go as text.
  environment->QueryInterface(IID_ICoreWebView2Environment12, reinterpret_cast<void**>(buffers_environment.GetAddressOf()));
  view->QueryInterface(IID_ICoreWebView2_17, reinterpret_cast<void**>(buffers_view.GetAddressOf()));
  wire_events();
  RECT bounds;
  GetClientRect(parent, &bounds);
  controller->put_Bounds(bounds);
  visible = !IsIconic(parent);
  controller->put_IsVisible(visible);
  // Keys reach the page from the first moment, without a click into it.
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  if (ready) ready();
  return S_OK;
}

void WebView2Engine::Impl::script_added(unsigned gen, HRESULT hr) {
  if (gen != generation || !starting) return;
  --scripts_pending;
  if (FAILED(hr) && SUCCEEDED(scripts_error)) scripts_error = hr;
  navigate_when_ready();
}

// The page is asked for only once every document script is in place: a document that
// began before them would have no bridge, and no call of it would ever be answered.
void WebView2Engine::Impl::navigate_when_ready() {
  if (!navigation || scripts_pending > 0 || !view) return;
  if (FAILED(scripts_error)) return fail(scripts_error, "the page's scripts could not be added");
  const std::wstring url = std::move(*navigation);
  navigation.reset();
  starting = false;
  KillTimer(parent, kCreationTimer);
  if (const HRESULT hr = view->Navigate(url.c_str()); FAILED(hr)) give_up({ViewFailure::other, "the page could not be opened: " + system_text(hr)});
}

void WebView2Engine::Impl::teardown() {
  ++generation;
  host = nullptr;
  buffers_view.Reset();
  buffers_environment.Reset();
  view.Reset();
  if (controller) controller->Close();
  controller.Reset();
  environment.Reset();
  scripts_pending = 0;
  scripts_error = S_OK;
  navigation.reset();
}

// The browser or the page's process ended, and the page with it: a new view loads the
// app again (the host starts anew on it), unless that keeps happening.
void WebView2Engine::Impl::recreate() {
  if (++recreations > kRecreationLimit) {
    give_up({ViewFailure::crashed, "the WebView2 runtime's processes kept failing"});
    return;
  }
  teardown();
  begin();
}

void WebView2Engine::Impl::wire_events() {
  EventRegistrationToken token;
  const std::wstring filter = widen(std::string(kOrigin) + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            LPWSTR uri = nullptr;
            if (!host || FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return S_OK;
            const WebResponse r = host->on_request(take_text(uri));
            ComPtr<IStream> body;
            body.Attach(SHCreateMemStream(r.body.empty() ? nullptr : r.body.data(), UINT(r.body.size())));
            const std::wstring headers = widen("Content-Type: " + r.content_type + "\r\nCache-Control: no-store");
            const std::wstring reason = widen(r.reason);
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (SUCCEEDED(environment->CreateWebResourceResponse(body.Get(), r.status, reason.c_str(), headers.c_str(),
                                                                  &response)))
              args->put_Response(response.Get());
            return S_OK;
          })
          .Get(),
      &token);
  // Only the top frame's document reaches this event; frames post to their own.
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (!host) return S_OK;
            WebMessage message;
            LPWSTR source = nullptr, text = nullptr;
            if (SUCCEEDED(args->get_Source(&source))) message.source = take_text(source);
            if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text) message.text = take_text(text);
            host->on_message(message);
            return S_OK;
          })
          .Get(),
      &token);
  view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri)) || !WebHost::allows_navigation(take_text(uri))) args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // Neither the page nor a frame opens windows of its own: links out go to the opener.
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  view->add_ScriptDialogOpening(
      handler<ICoreWebView2ScriptDialogOpeningEventHandler>(
          IID_ICoreWebView2ScriptDialogOpeningEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
            COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
            LPWSTR text = nullptr;
            ComPtr<ICoreWebView2Deferral> deferral;
            if (FAILED(args->get_Kind(&kind)) || FAILED(args->get_Message(&text)) ||
                FAILED(args->GetDeferral(&deferral)))
              return S_OK;
            // Shown from the main loop rather than inside the runtime's event, as the
            // runtime asks of anything that runs a loop of its own.
            ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> held(args);
            runtime::on_main([this, kind, held, deferral, message = take_text(text)] {
              if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT) {
                show_message(parent, settings.app_name, message);
                held->Accept();
              } else if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM) {
                if (ask(parent, settings.app_name, message)) held->Accept();
              }
              // Prompts and leave-page questions are declined: the page asks neither.
              deferral->Complete();
            });
            return S_OK;
          })
          .Get(),
      &token);
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this, gen = generation](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind;
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            // With either of these the page is gone; frames, helpers and the GPU process
            // come back by themselves, and a page that hangs may recover.
            if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
                kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
              return S_OK;
            // Not inside the runtime's event: the view it came from goes away.
            runtime::on_main([this, gen] {
              if (gen == generation) recreate();
            });
            return S_OK;
          })
          .Get(),
      &token);
}

void WebView2Engine::set_host(WebHost* host) { impl_->host = host; }

void WebView2Engine::resize(RECT bounds) {
  if (impl_->controller) impl_->controller->put_Bounds(bounds);
}

void WebView2Engine::focus() {
  if (impl_->controller) impl_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2Engine::set_visible(bool visible) {
  Impl& d = *impl_;
  if (!d.controller || visible == d.visible) return;
  d.visible = visible;
  d.controller->put_IsVisible(visible);
}

void WebView2Engine::parent_moved() {
  if (impl_->controller) impl_->controller->NotifyParentWindowPositionChanged();
}

void WebView2Engine::toggle_devtools() {
  if (impl_->view && impl_->settings.devtools) impl_->view->OpenDevToolsWindow();
}

void WebView2Engine::close() {
  Impl& d = *impl_;
  d.ready = nullptr;
  d.failed = nullptr;
  d.starting = false;
  if (d.parent) {
    KillTimer(d.parent, kCreationTimer);
    RemovePropW(d.parent, L"morvale-webview");
  }
  d.teardown();
}

void WebView2Engine::add_document_script(const std::string& script) {
  Impl& d = *impl_;
  if (!d.view) return;
  ++d.scripts_pending;
  const HRESULT hr = d.view->AddScriptToExecuteOnDocumentCreated(
      widen(script).c_str(), handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                 IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                 [&d, gen = d.generation](HRESULT r, LPCWSTR) {
                                   d.script_added(gen, r);
                                   return S_OK;
                                 })
                                 .Get());
  if (FAILED(hr)) d.script_added(d.generation, hr);
}

void WebView2Engine::navigate(const std::string& url) {
  impl_->navigation = widen(url);
  impl_->navigate_when_ready();
}

void WebView2Engine::post_json(const std::string& json) {
  if (impl_->view) impl_->view->PostWebMessageAsJson(widen(json).c_str());
}

bool WebView2Engine::has_shared_buffers() const { return impl_->buffers_environment && impl_->buffers_view; }

bool WebView2Engine::post_shared_buffer(const std::vector<std::uint8_t>& bytes, const std::string& meta) {
  Impl& d = *impl_;
  if (!has_shared_buffers() || bytes.empty()) return false;
  ComPtr<ICoreWebView2SharedBuffer> buffer;
  BYTE* memory = nullptr;
  if (FAILED(d.buffers_environment->CreateSharedBuffer(bytes.size(), &buffer)) || FAILED(buffer->get_Buffer(&memory)) ||
      !memory)
    return false;
  std::copy(bytes.begin(), bytes.end(), memory);
  const bool posted = SUCCEEDED(d.buffers_view->PostSharedBufferToScript(
      buffer.Get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY, widen(meta).c_str()));
  // Once posted, the page's ArrayBuffer holds the memory by itself (the page copies it
  // and releases it); our side goes at once rather than whenever the object does.
  buffer->Close();
  return posted;
}

}  // namespace shell::windows
