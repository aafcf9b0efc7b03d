// The WebView2 adapter: the only file that includes the SDK's header. It moves text
// and bytes between the runtime and the host (web_host.h) and decides nothing itself.
#include "webview2_engine.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <atomic>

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
  // Empty: any installed runtime will do; the features beyond the first release are
  // asked for one by one (QueryInterface) and done without when absent.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = copy_text(L"");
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

}  // namespace

struct WebView2Engine::Impl {
  HMODULE loader = nullptr;
  CreateEnvironmentFn create_environment = nullptr;
  HWND parent = nullptr;
  WebViewSettings settings;
  std::function<void(Result<>)> done;
  WebHost* host = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  ComPtr<ICoreWebView2Environment12> buffers_environment;
  ComPtr<ICoreWebView2_17> buffers_view;
  bool devtools_open = false;

  void finish(Result<> result) {
    if (!done) return;
    KillTimer(parent, kCreationTimer);
    auto fn = std::move(done);
    done = nullptr;
    fn(std::move(result));
  }
  void fail(HRESULT hr, const char* what) { finish(shell::fail(std::string(what) + ": " + system_text(hr))); }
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

void WebView2Engine::create(HWND parent, const WebViewSettings& settings, std::function<void(Result<>)> done) {
  Impl& d = *impl_;
  d.parent = parent;
  d.settings = settings;
  d.done = std::move(done);
  // A runtime that never answers must not leave the window blank for ever.
  SetTimer(parent, kCreationTimer, kCreationLimitMs, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    if (auto* d = reinterpret_cast<Impl*>(GetPropW(hwnd, L"morvale-webview"))) {
      d->finish(shell::fail("the WebView2 runtime did not answer within a minute"));
    }
  });
  SetPropW(parent, L"morvale-webview", &d);
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions());
  const std::wstring folder = settings.user_data.wstring();
  const HRESULT hr = d.create_environment(
      nullptr, folder.c_str(), options.Get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [&d](HRESULT r, ICoreWebView2Environment* env) { return d.on_environment(r, env); })
          .Get());
  if (FAILED(hr)) d.fail(hr, "the WebView2 environment could not be created");
}

HRESULT WebView2Engine::Impl::on_environment(HRESULT hr, ICoreWebView2Environment* env) {
  if (!done) return S_OK;  // given up on already
  if (FAILED(hr) || !env) {
    fail(FAILED(hr) ? hr : E_FAIL, "the WebView2 environment could not be created");
    return S_OK;
  }
  environment = env;
  const HRESULT r = env->CreateCoreWebView2Controller(
      parent, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  [this](HRESULT r, ICoreWebView2Controller* c) { return on_controller(r, c); })
                  .Get());
  if (FAILED(r)) fail(r, "the web view could not be created");
  return S_OK;
}

HRESULT WebView2Engine::Impl::on_controller(HRESULT hr, ICoreWebView2Controller* created) {
  if (!done) {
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
  }
  // Shared buffers came with later runtimes; without them bytes go as text.
  environment->QueryInterface(IID_ICoreWebView2Environment12, reinterpret_cast<void**>(buffers_environment.GetAddressOf()));
  view->QueryInterface(IID_ICoreWebView2_17, reinterpret_cast<void**>(buffers_view.GetAddressOf()));
  wire_events();
  RECT bounds;
  GetClientRect(parent, &bounds);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(TRUE);
  finish({});
  return S_OK;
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
}

void WebView2Engine::set_host(WebHost* host) { impl_->host = host; }

void WebView2Engine::resize(RECT bounds) {
  if (impl_->controller) impl_->controller->put_Bounds(bounds);
}

void WebView2Engine::toggle_devtools() {
  if (impl_->view && impl_->settings.devtools) impl_->view->OpenDevToolsWindow();
}

void WebView2Engine::close() {
  Impl& d = *impl_;
  d.host = nullptr;
  d.done = nullptr;
  if (d.parent) {
    KillTimer(d.parent, kCreationTimer);
    RemovePropW(d.parent, L"morvale-webview");
  }
  d.buffers_view.Reset();
  d.buffers_environment.Reset();
  d.view.Reset();
  if (d.controller) d.controller->Close();
  d.controller.Reset();
  d.environment.Reset();
}

void WebView2Engine::add_document_script(const std::string& script) {
  if (impl_->view) impl_->view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);
}

void WebView2Engine::navigate(const std::string& url) {
  if (impl_->view) impl_->view->Navigate(widen(url).c_str());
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
  // The page's ArrayBuffer keeps the memory; our reference goes with this function.
  return SUCCEEDED(d.buffers_view->PostSharedBufferToScript(buffer.Get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY,
                                                           widen(meta).c_str()));
}

}  // namespace shell::windows
