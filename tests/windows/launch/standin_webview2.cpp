// A stand-in for the WebView2 runtime, for the launch tests under Wine. It serves both
// ways in which the shell reaches a runtime: as WebView2Loader.dll beside the program
// (CreateCoreWebView2EnvironmentWithOptions) and as a registered runtime's
// EmbeddedBrowserWebView.dll (CreateWebViewEnvironmentWithOptionsInternal).
//
// It implements the interfaces the shell calls and writes every call, with its
// arguments and what it can see of the host window, as one JSON line to the file named
// by LARKSPAN_STANDIN_LOG, with the time since it was loaded ("t") and the wall clock
// ("wall", Unix seconds). Completion handlers are called later from the thread's
// message loop, as the real runtime does. Further settings, all optional:
//   LARKSPAN_STANDIN_FAIL       "start": the entry point fails at once; "environment" or
//                               "controller": that completion reports a failure (E_FAIL, or
//                               the HRESULT after "environment:", in hexadecimal);
//                               "recreation": every environment after the first fails;
//                               "interface": the environment refuses its interface;
//                               "silent": the environment's completion never comes;
//                               "internal-start", "internal-environment": the same as
//                               "start" and "environment", for the runtime's own entry
//                               point only (the loader's works)
//   LARKSPAN_STANDIN_FAULT      what goes wrong with the page, as the real runtime reports it;
//                               several, separated by commas:
//                               "navigation:<status>": every navigation to a web address
//                               completes unsuccessfully with that web error status;
//                               "reload:<status>": every Reload completes unsuccessfully with
//                               that status (0, unknown: the server's 404 page, which shows);
//                               "process:<kind>": 300 ms after the first web page has
//                               completed, ProcessFailed of that kind, once; a browser
//                               process's exit on every web view of its environment;
//                               "browser-exits": every browser process exits 300 ms after its
//                               first web view was made, on every web view of it;
//                               "hangs": 300 ms after the first web page has completed, the
//                               render process is unresponsive, reported 4 times 500 ms apart,
//                               then answers again; 6 s later the same once more;
//                               "back": then a step back to a document that is no web
//                               page (the splash page's entry), whose cancel is recorded;
//                               "back-on-own-page": 300 ms after the shell's second document
//                               (the connection page) has completed, the same step back;
//                               "late-redirect": a NavigateToString after a web page is first
//                               met by a redirect of the last web navigation (its id, its URI
//                               with "&redirected=1"), as when the redirect was on its way;
//                               "redirect": a navigation to a web address is redirected once,
//                               to the same URI with "&redirected=1", and completes there;
//                               "html-limit:<bytes>": NavigateToString refuses a document larger
//                               than that (the runtime's own limit is 2 MB);
//                               "minimise": 300 ms after the first web page, the host window
//                               is minimised, and restored 300 ms later ("raiseMinimise",
//                               "raiseRestore");
//                               "foreign-message": 300 ms after the first web page, a web
//                               message of a call to teskOpenExternal whose Source is
//                               https://other.example/ (a frame of another site);
//                               "permissions": 300 ms after the first web page has
//                               completed, PermissionRequested for every kind, first from
//                               the page's origin, then from https://other.example, each
//                               answer recorded as "permissionAnswered";
//                               "session-end-kills": the process ends at once when the first
//                               browser's host window has answered a WM_ENDSESSION that ends
//                               the session ("endSessionAnswered", exit status 229), as
//                               Windows may end it: whatever the program left for later is lost
//   LARKSPAN_STANDIN_DPI_CHANGE "<dpi>:<left>,<top>,<right>,<bottom>": 300 ms after the first
//                               web page has completed, the host window gets WM_DPICHANGED
//                               with that DPI and suggested rectangle, as on a move to a
//                               monitor of that DPI ("raiseDpiChanged", then the host's
//                               geometry as "afterDpiChanged")
//   LARKSPAN_STANDIN_SPLASH_MS  after NavigateToString, wait this long and then post the
//                               splash page's completion call as a web message
//   LARKSPAN_STANDIN_SCRIPT_DELAY_MS how long after AddScriptToExecuteOnDocumentCreated its
//                               completion comes (recorded as "addScriptCompleted");
//                               200 ms without it, later than a shell that does not wait
//                               would navigate
//   LARKSPAN_STANDIN_NEW_WINDOWS "1": 300 ms after the first web page has completed, the
//                               page asks for new windows, 300 ms apart, as NewWindowRequested
//                               (another origin; the page's own origin at 640 x 480; another
//                               scheme; no URL; about:blank), and how each was settled is
//                               recorded ("newWindowSettled"); a browser the shell hands over
//                               as the new window is navigated to the request's URL, and
//                               300 ms after that page has completed its page asks to close
//                               it (WindowCloseRequested); "unprompted": the same requests,
//                               made by the page's script without a user's gesture
//                               (IsUserInitiated FALSE); "kept": as "1", and the second
//                               window's page never asks to close it
//
// As strict as the runtime, always:
//   - a navigation the host cancels, or one a later navigation supersedes, completes
//     unsuccessfully with OPERATION_CANCELED;
//   - a web message's Source is the sending document's URI;
//   - NavigateToString refuses a document above 2 MB (E_INVALIDARG);
//   - put_NewWindow refuses a web view that has navigated (ERROR_INVALID_STATE);
//   - a browser process's exit is raised on every web view of its environment;
//   - references are counted: an object is freed at zero, and its table of methods is
//     replaced by one whose every entry records "useAfterFree" (unexpected), so a
//     reference the shell did not take shows;
//   - a navigation started (Navigate, NavigateToString, Reload) from inside the web view's
//     NavigationStarting is recorded as "reentrant" (unexpected): the navigation being
//     decided is not settled yet.
//   The self-check's page (its HTML holds "larkspan-self-check-page") is played: 100 ms
//                               after NavigateToString, the report of a page that saw its
//                               document script, bindings and settled calls is posted.
//   CallDevToolsProtocolMethod "Page.crash": 100 ms later, ProcessFailed RENDER_PROCESS_EXITED.
// Records of a web view carry its number ("view", from 1 in the order they are made).

#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/webview2/com_object.h"
#include "webview/webview2/webview2_com.h"

namespace {

using namespace larkspan::webview2;
using json = nlohmann::json;

const auto kLoadTime = std::chrono::steady_clock::now();

std::optional<std::wstring> environmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

json textOrNull(const wchar_t* text) { return text == nullptr ? json(nullptr) : json(utf8(text)); }

void record(json entry) {
  static std::mutex mutex;
  // Each line one append of the whole line: a test that reads meanwhile sees whole
  // lines or none of a line.
  static HANDLE file = [] {
    const auto path = environmentValue(L"LARKSPAN_STANDIN_LOG");
    if (!path) return INVALID_HANDLE_VALUE;
    return CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }();
  if (file == INVALID_HANDLE_VALUE) return;
  entry["t"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - kLoadTime).count();
  // The wall clock as Unix seconds, for the test to set the calls beside its own steps.
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const auto ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  entry["wall"] = static_cast<double>(ticks - 116444736000000000ULL) / 1e7;
  entry["thread"] = GetCurrentThreadId();
  const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex);
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The failure LARKSPAN_STANDIN_FAIL asks of `stage`: E_FAIL for "<stage>", the HRESULT of
// "<stage>:<hex>"; none for another stage.
std::optional<HRESULT> failureAsked(const wchar_t* stage) {
  const auto fail = environmentValue(L"LARKSPAN_STANDIN_FAIL");
  if (!fail) return std::nullopt;
  if (*fail == stage) return E_FAIL;
  const std::wstring prefix = std::wstring(stage) + L":";
  if (fail->rfind(prefix, 0) != 0) return std::nullopt;
  return static_cast<HRESULT>(std::wcstoul(fail->c_str() + prefix.size(), nullptr, 16));
}

// The number after "<name>:" in LARKSPAN_STANDIN_FAULT (0 for a bare "<name>"), when that
// fault is one of those asked for.
std::optional<int> faultAsked(const wchar_t* name) {
  const auto faults = environmentValue(L"LARKSPAN_STANDIN_FAULT");
  if (!faults) return std::nullopt;
  const std::wstring wanted(name);
  for (std::size_t start = 0; start <= faults->size();) {
    const std::size_t end = std::min(faults->find(L',', start), faults->size());
    const std::wstring fault = faults->substr(start, end - start);
    if (fault == wanted) return 0;
    if (fault.rfind(wanted + L":", 0) == 0) return _wtoi(fault.c_str() + wanted.size() + 1);
    start = end + 1;
  }
  return std::nullopt;
}

// "session-end-kills": the host window's own procedure answers first, then the process
// ends as Windows may end it once every window has answered.
constexpr UINT kEndedWithTheSession = 229;
WNDPROC hostProcedure = nullptr;

LRESULT CALLBACK endingHostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallWindowProcW(hostProcedure, window, message, wParam, lParam);
  if (message == WM_ENDSESSION && wParam != FALSE) {
    record({{"call", "endSessionAnswered"}});
    TerminateProcess(GetCurrentProcess(), kEndedWithTheSession);
  }
  return result;
}

void endProcessAfterSessionEnd(HWND host) {
  hostProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(host, GWLP_WNDPROC,
                                                              reinterpret_cast<LONG_PTR>(&endingHostProcedure)));
}

// Runs `task` from this thread's message loop after `milliseconds`: a thread timer,
// which any GetMessage loop on the thread dispatches, a message box's included.
std::map<UINT_PTR, std::function<void()>>& pendingTimers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}
void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto found = pendingTimers().find(id);
  if (found == pendingTimers().end()) return;
  auto task = std::move(found->second);
  pendingTimers().erase(found);
  task();
}
void later(UINT milliseconds, std::function<void()> task) {
  if (UINT_PTR id = SetTimer(nullptr, 0, milliseconds, &onTimer)) pendingTimers()[id] = std::move(task);
}

json rectJson(const RECT& rect) { return json::array({rect.left, rect.top, rect.right, rect.bottom}); }

// What the host window shows of itself: the outer and client rectangles and the smallest
// outer size it answers to the system's WM_GETMINMAXINFO question.
json hostGeometry(HWND window) {
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  return {{"rect", rectJson(outer)},
          {"client", json::array({client.right - client.left, client.bottom - client.top})},
          {"minTrack", json::array({limits.ptMinTrackSize.x, limits.ptMinTrackSize.y})}};
}

// And whether it is shown and in front: a navigation the program asked for after a
// later start's hand-over comes after the window's raise.
json hostState(HWND window) {
  json host = hostGeometry(window);
  host["iconic"] = IsIconic(window) != FALSE;
  host["foreground"] = GetForegroundWindow() == window;
  return host;
}

json hostWindow(HWND window) {
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  json host = hostGeometry(window);
  host["valid"] = IsWindow(window) != FALSE;
  host["visible"] = IsWindowVisible(window) != FALSE;
  host["style"] = static_cast<std::uint64_t>(GetWindowLongPtrW(window, GWL_STYLE));
  host["parent"] = reinterpret_cast<std::uintptr_t>(GetParent(window));
  host["title"] = utf8(title);
  host["classBrush"] = static_cast<std::uint64_t>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
  host["classIcon"] = GetClassLongPtrW(window, GCLP_HICON) != 0;
  host["classIconSmall"] = GetClassLongPtrW(window, GCLP_HICONSM) != 0;
  host["screen"] = json::array({GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  return host;
}

// Every window inside the host's client area: its class, text, visibility and place.
json childWindows(HWND parent) {
  json children = json::array();
  struct Walk {
    HWND parent;
    json* children;
  } walk{parent, &children};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* walk = reinterpret_cast<Walk*>(data);
        wchar_t name[128] = {};
        wchar_t text[512] = {};
        GetClassNameW(child, name, 128);
        GetWindowTextW(child, text, 512);
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, walk->parent, reinterpret_cast<POINT*>(&rect), 2);
        walk->children->push_back({{"class", utf8(name)},
                                   {"text", utf8(text)},
                                   {"visible", IsWindowVisible(child) != FALSE},
                                   {"rect", json::array({rect.left, rect.top, rect.right, rect.bottom})}});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return children;
}

LPWSTR copyForCaller(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

HRESULT unexpected(const char* method) {
  record({{"call", method}, {"unexpected", true}});
  return E_NOTIMPL;
}

// What a freed object's table of methods becomes: every entry records the call. The
// calling convention lets the entry ignore the arguments it does not read.
HRESULT STDMETHODCALLTYPE calledAfterFree(void*) {
  record({{"call", "useAfterFree"}, {"unexpected", true}});
  return E_POINTER;
}
using MethodSlot = HRESULT(STDMETHODCALLTYPE*)(void*);
MethodSlot* poisonedMethods() {
  static MethodSlot methods[128];
  static const bool filled = [] {
    std::fill(std::begin(methods), std::end(methods), &calledAfterFree);
    return true;
  }();
  (void)filled;
  return methods;
}

// A runtime object with its references counted as the runtime's are: made with one, for
// its maker; at zero it lets go of what it holds and is freed. Its memory is kept with
// the poisoned table in place of its own, so that a call through a reference the shell
// never took is recorded, not a crash somewhere later.
template <class Interface, const GUID& iid>
class Object : public Interface {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (references_ == 0) {
      record({{"call", "Release"}, {"unexpected", true}, {"freed", true}});
      return 0;
    }
    const ULONG left = --references_;
    if (left == 0) {
      released();
      MethodSlot* const poisoned = poisonedMethods();
      std::memcpy(static_cast<void*>(static_cast<Interface*>(this)), &poisoned, sizeof poisoned);
    }
    return left;
  }

 protected:
  // The object's own references to others, given back when it is freed.
  virtual void released() {}

 private:
  ULONG references_ = 1;
};

// Every object the stand-in makes, kept to the end of the process: a freed one stays
// where it was, with its poisoned table, and its memory is never reused.
std::vector<const void*>& madeObjects() {
  static std::vector<const void*> objects;
  return objects;
}
template <class T, class... Arguments>
T* made(Arguments&&... arguments) {
  T* object = new T(std::forward<Arguments>(arguments)...);
  madeObjects().push_back(object);
  return object;
}

// Holds one reference of a stand-in object for another.
template <class T>
void releaseHeld(T*& held) {
  if (T* object = std::exchange(held, nullptr)) object->Release();
}

#define STANDIN_UNUSED_EVENT(name)                                                    \
  HRESULT STDMETHODCALLTYPE add_##name(IUnknown*, EventRegistrationToken*) override { \
    return unexpected("add_" #name);                                                  \
  }                                                                                   \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken) override { return unexpected("remove_" #name); }

class WebMessage final : public Object<ICoreWebView2WebMessageReceivedEventArgs, iidWebMessageReceivedEventArgs> {
 public:
  // `source`: the URI of the document that posted it; our own pages have no web
  // address (the splash page's document is about:blank).
  explicit WebMessage(std::wstring text, std::wstring source = L"about:blank")
      : text_(std::move(text)), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    record({{"call", "get_Source (web message)"}, {"source", utf8(source_.c_str())}});
    *source = copyForCaller(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message) override {
    const std::string quoted = json(utf8(text_.c_str())).dump();
    const int size = MultiByteToWideChar(CP_UTF8, 0, quoted.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, quoted.c_str(), -1, wide.data(), size);
    *message = copyForCaller(wide);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    record({{"call", "TryGetWebMessageAsString"}});
    *message = copyForCaller(text_);
    return S_OK;
  }

 private:
  std::wstring text_;
  std::wstring source_;
};

class NavigationStarting final
    : public Object<ICoreWebView2NavigationStartingEventArgs, iidNavigationStartingEventArgs> {
 public:
  NavigationStarting(UINT64 id, std::wstring uri, bool redirected = false)
      : id_(id), uri_(std::move(uri)), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copyForCaller(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return unexpected("get_RequestHeaders"); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    record({{"call", "put_Cancel"}, {"id", id_}, {"uri", utf8(uri_.c_str())}, {"value", cancel != FALSE}});
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  UINT64 id_;
  std::wstring uri_;
  bool redirected_;
  BOOL cancel_ = FALSE;
};

class NavigationCompleted final
    : public Object<ICoreWebView2NavigationCompletedEventArgs, iidNavigationCompletedEventArgs> {
 public:
  NavigationCompleted(UINT64 id, bool success, WebErrorStatus status) : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  bool success_;
  WebErrorStatus status_;
};

class ProcessFailed final : public Object<ICoreWebView2ProcessFailedEventArgs, iidProcessFailedEventArgs> {
 public:
  explicit ProcessFailed(ProcessFailedKind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  ProcessFailedKind kind_;
};

class Deferral;
ICoreWebView2Deferral* makeDeferral(std::function<void()> completed);

// One permission request as the runtime raises it: the host's answer, and whether it
// took a deferral and completed it, are recorded.
class PermissionRequested final : public Object<ICoreWebView2PermissionRequestedEventArgs, IID_IUnknown> {
 public:
  PermissionRequested(std::wstring uri, PermissionRequestKind kind) : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copyForCaller(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionRequestKind* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(PermissionRequestState* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(PermissionRequestState state) override {
    state_ = state;
    record({{"call", "permissionAnswered"},
            {"uri", utf8(uri_.c_str())},
            {"kind", static_cast<int>(kind_)},
            {"state", static_cast<int>(state)},
            {"deferred", deferred_},
            {"inEvent", inEvent_}});
    return S_OK;
  }
  // The deferral holds the request until it completes.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    deferred_ = true;
    AddRef();
    *deferral = makeDeferral([this] {
      record({{"call", "permissionDeferralCompleted"}, {"kind", static_cast<int>(kind_)}, {"state", state_}});
      Release();
    });
    return S_OK;
  }
  void eventReturned() { inEvent_ = false; }

 private:
  std::wstring uri_;
  PermissionRequestKind kind_;
  PermissionRequestState state_ = permissionStateDefault;
  bool deferred_ = false;
  bool inEvent_ = true;
};

// Every page fault is raised once per process, whichever web view is current then.
bool& pageFaultRaised() {
  static bool raised = false;
  return raised;
}

// ----- windows the page asks for

class Deferral final : public Object<ICoreWebView2Deferral, IID_IUnknown> {
 public:
  explicit Deferral(std::function<void()> completed) : completed_(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!completed_) return unexpected("Complete (again)");
    std::exchange(completed_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> completed_;
};

ICoreWebView2Deferral* makeDeferral(std::function<void()> completed) { return made<Deferral>(std::move(completed)); }

class WindowFeatures final : public Object<ICoreWebView2WindowFeatures, IID_IUnknown> {
 public:
  WindowFeatures(UINT32 width, UINT32 height) : width_(width), height_(height) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override { return answer(value, FALSE); }
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override { return answer(value, width_ > 0 ? TRUE : FALSE); }
  HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override { return answer(value, 0u); }
  HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override { return answer(value, 0u); }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override { return answer(value, height_); }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override { return answer(value, width_); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) override { return answer(value, FALSE); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) override { return answer(value, FALSE); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) override { return answer(value, FALSE); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) override { return answer(value, TRUE); }

 private:
  template <class T>
  static HRESULT answer(T* out, T value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
  UINT32 width_;
  UINT32 height_;
};

int viewNumber(ICoreWebView2* view);
bool hasNavigated(ICoreWebView2* view);
void openAsNewWindow(ICoreWebView2* view, const std::wstring& uri);

// One request for a new window, as the runtime raises it; settled when the handler
// returns without a deferral, or when the deferral completes.
class NewWindowRequest final : public Object<ICoreWebView2NewWindowRequestedEventArgs, IID_IUnknown> {
 public:
  NewWindowRequest(int index, std::wstring uri, UINT32 width, UINT32 height, bool userInitiated)
      : index_(index), uri_(std::move(uri)), features_(width, height), userInitiated_(userInitiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copyForCaller(uri_);
    return S_OK;
  }
  // The runtime loads the request into the browser it is given: one that has shown a
  // document already is refused.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    const bool refused = view != nullptr && hasNavigated(view);
    record({{"call", "put_NewWindow"}, {"request", index_}, {"view", viewNumber(view)}, {"refused", refused}});
    if (refused) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (view != nullptr) view->AddRef();
    releaseHeld(newWindow_);
    newWindow_ = view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return unexpected("get_NewWindow"); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    record({{"call", "put_Handled"}, {"request", index_}, {"value", handled != FALSE}});
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return unexpected("get_Handled"); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    record({{"call", "get_IsUserInitiated"}, {"request", index_}, {"value", userInitiated_}});
    *value = userInitiated_ ? TRUE : FALSE;
    return S_OK;
  }
  // The deferral holds the request until it completes.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    record({{"call", "GetDeferral"}, {"request", index_}});
    deferred_ = true;
    AddRef();
    *deferral = makeDeferral([this] {
      settle();
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    features_.AddRef();
    *value = &features_;
    return S_OK;
  }

  // After the handlers ran: a request they did not defer is settled at once.
  void handlersDone() {
    if (!deferred_) settle();
  }

 private:
  void released() override { releaseHeld(newWindow_); }

  // What the runtime does with the answer: the shell's browser gets the page's URL;
  // neither a browser nor Handled would be the engine's own bare window.
  void settle() {
    record({{"call", "newWindowSettled"},
            {"request", index_},
            {"uri", utf8(uri_.c_str())},
            {"handled", handled_},
            {"view", newWindow_ != nullptr ? json(viewNumber(newWindow_)) : json(nullptr)},
            {"engineWindow", newWindow_ == nullptr && !handled_}});
    if (newWindow_ != nullptr) openAsNewWindow(newWindow_, uri_);
  }

  int index_;
  std::wstring uri_;
  WindowFeatures features_;
  bool userInitiated_;
  ICoreWebView2* newWindow_ = nullptr;
  bool handled_ = false;
  bool deferred_ = false;
};

bool& newWindowsRaised() {
  static bool raised = false;
  return raised;
}

// "scheme://host:port" of a web address.
std::wstring originOf(const std::wstring& uri) {
  const auto scheme = uri.find(L"://");
  if (scheme == std::wstring::npos) return uri;
  return uri.substr(0, uri.find(L'/', scheme + 3));
}

struct DpiChange {
  UINT dpi = 0;
  RECT suggested{};
};

std::optional<DpiChange> dpiChangeAsked() {
  const auto value = environmentValue(L"LARKSPAN_STANDIN_DPI_CHANGE");
  DpiChange change;
  if (!value || std::swscanf(value->c_str(), L"%u:%ld,%ld,%ld,%ld", &change.dpi, &change.suggested.left,
                             &change.suggested.top, &change.suggested.right, &change.suggested.bottom) != 5) {
    return std::nullopt;
  }
  return change;
}

class Settings final : public Object<ICoreWebView2Settings, iidSettings> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return unexpected("get_IsScriptEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return unexpected("put_IsScriptEnabled"); }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return unexpected("get_IsWebMessageEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return unexpected("put_IsWebMessageEnabled"); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override {
    return unexpected("get_AreDefaultScriptDialogsEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override {
    return unexpected("put_AreDefaultScriptDialogsEnabled");
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return unexpected("get_IsStatusBarEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return unexpected("put_IsStatusBarEnabled"); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return unexpected("get_AreDevToolsEnabled"); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
    record({{"call", "put_AreDevToolsEnabled"}, {"value", enabled != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override {
    return unexpected("get_AreDefaultContextMenusEnabled");
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) override {
    record({{"call", "put_AreDefaultContextMenusEnabled"}, {"value", enabled != FALSE}});
    return S_OK;
  }
};

// The bridge call the self-check's page makes once its four calls have settled.
std::wstring selfCheckPageReport() {
  const json resolved = {{"resolved", true}, {"text", ""}};
  const json rejected = {{"resolved", false}, {"text", "function arguments mismatch"}};
  const json report = {{"early", true},
                       {"open", resolved},
                       {"splash", resolved},
                       {"openRejected", rejected},
                       {"splashRejected", rejected}};
  const std::string call =
      json{{"id", 5}, {"name", "larkspanSelfCheckReport"}, {"args", json::array({report.dump()})}}.dump();
  return std::wstring(call.begin(), call.end());
}

class WebView;
// Every web view made, for the events of a browser process that reach each of its views.
std::vector<WebView*>& allViews() {
  static std::vector<WebView*> views;
  return views;
}

class WebView final : public Object<ICoreWebView2, iidWebView> {
 public:
  WebView(HWND parent, int browser) : parent_(parent), browser_(browser) {
    static int made = 0;
    number_ = ++made;
    allViews().push_back(this);
  }
  int number() const { return number_; }
  int browser() const { return browser_; }
  bool navigated() const { return navigations_ > 0; }
  // A closed view raises nothing any more.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    record({{"call", "get_Settings"}});
    settings_.AddRef();
    *settings = &settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    record({{"call", "get_Source"}, {"uri", utf8(source_.c_str())}});
    *uri = copyForCaller(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"call", "Navigate"}, {"uri", textOrNull(uri)}, {"view", number_}, {"host", hostState(parent_)}});
    checkNotInsideStarting("Navigate");
    if (uri != nullptr) navigation(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    const std::size_t bytes = html != nullptr ? std::wcslen(html) * sizeof(wchar_t) : 0;
    const auto lowered = faultAsked(L"html-limit");
    const std::size_t limit = lowered ? static_cast<std::size_t>(*lowered) : 2u * 1024 * 1024;
    record({{"call", "NavigateToString"},
            {"html", textOrNull(html)},
            {"host", hostGeometry(parent_)},
            {"refused", bytes > limit}});
    checkNotInsideStarting("NavigateToString");
    if (html == nullptr) return E_POINTER;
    if (bytes > limit) return E_INVALIDARG;
    if (faultAsked(L"late-redirect") && lastWebNavigation_ != 0) {
      const UINT64 id = lastWebNavigation_;
      const std::wstring uri = lastWebUri_ + L"&redirected=1";
      later(10, [this, id, uri] {
        if (closed_) return;
        record({{"call", "raiseNavigationStarting"},
                {"id", id},
                {"uri", utf8(uri.c_str())},
                {"view", number_},
                {"redirected", true}});
        raiseStarting(id, uri, true);
      });
    }
    navigation(L"data:text/html;charset=utf-8;base64,c3RhbmQtaW4=");
    if (const auto delay = environmentValue(L"LARKSPAN_STANDIN_SPLASH_MS")) {
      later(static_cast<UINT>(_wtoi(delay->c_str())),
            [this] { postWebMessage(L"{\"id\":1,\"name\":\"teskSplashComplete\",\"args\":[]}"); });
    }
    if (html != nullptr && std::wcsstr(html, L"larkspan-self-check-page") != nullptr) {
      later(100, [this] { postWebMessage(selfCheckPageReport()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    record({{"call", "add_NavigationStarting"}});
    return keep(startingHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return drop("remove_NavigationStarting", startingHandlers_, token);
  }
  STANDIN_UNUSED_EVENT(ContentLoading)
  STANDIN_UNUSED_EVENT(SourceChanged)
  STANDIN_UNUSED_EVENT(HistoryChanged)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    record({{"call", "add_NavigationCompleted"}});
    return keep(completedHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return drop("remove_NavigationCompleted", completedHandlers_, token);
  }
  STANDIN_UNUSED_EVENT(FrameNavigationStarting)
  STANDIN_UNUSED_EVENT(FrameNavigationCompleted)
  STANDIN_UNUSED_EVENT(ScriptDialogOpening)
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    record({{"call", "add_PermissionRequested"}});
    return keep(permissionHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return drop("remove_PermissionRequested", permissionHandlers_, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    record({{"call", "add_ProcessFailed"}});
    return keep(failedHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return drop("remove_ProcessFailed", failedHandlers_, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record({{"call", "AddScriptToExecuteOnDocumentCreated"},
            {"script", textOrNull(script)},
            {"handler", handler != nullptr},
            {"view", number_}});
    if (handler != nullptr) {
      handler->AddRef();
      const std::wstring id = std::to_wstring(++scripts_);
      const auto delay = environmentValue(L"LARKSPAN_STANDIN_SCRIPT_DELAY_MS");
      later(delay ? static_cast<UINT>(_wtoi(delay->c_str())) : 200, [handler, id, view = number_] {
        record({{"call", "addScriptCompleted"}, {"id", utf8(id.c_str())}, {"view", view}});
        handler->Invoke(S_OK, id.c_str());
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return unexpected("RemoveScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record({{"call", "ExecuteScript"}, {"script", textOrNull(script)}, {"handler", handler != nullptr}});
    if (handler != nullptr) {
      handler->AddRef();
      later(0, [handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) override { return unexpected("CapturePreview"); }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record({{"call", "Reload"}, {"uri", utf8(source_.c_str())}});
    checkNotInsideStarting("Reload");
    navigation(source_, true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return unexpected("PostWebMessageAsJson"); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return unexpected("PostWebMessageAsString"); }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    record({{"call", "add_WebMessageReceived"}, {"view", number_}});
    return keep(messageHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return drop("remove_WebMessageReceived", messageHandlers_, token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    record({{"call", "CallDevToolsProtocolMethod"}, {"method", textOrNull(method)}, {"view", number_}});
    if (method == nullptr || std::wcscmp(method, L"Page.crash") != 0) return E_INVALIDARG;
    later(100, [this] { raiseProcessFailed(processFailedKindRenderProcessExited); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return unexpected("get_BrowserProcessId"); }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) override {
    *canGoBack = history_.size() > 1 ? TRUE : FALSE;
    record({{"call", "get_CanGoBack"}, {"value", *canGoBack != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return unexpected("get_CanGoForward"); }
  // One step back through the web pages shown: the one before becomes current again.
  HRESULT STDMETHODCALLTYPE GoBack() override {
    record({{"call", "GoBack"}});
    if (history_.size() < 2) return S_OK;
    history_.pop_back();
    goingBack_ = true;
    navigation(history_.back());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoForward() override { return unexpected("GoForward"); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override {
    return unexpected("GetDevToolsProtocolEventReceiver");
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return unexpected("Stop"); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    record({{"call", "add_NewWindowRequested"}, {"view", number_}});
    return keep(newWindowHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return drop("remove_NewWindowRequested", newWindowHandlers_, token);
  }
  STANDIN_UNUSED_EVENT(DocumentTitleChanged)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return unexpected("get_DocumentTitle"); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return unexpected("AddHostObjectToScript");
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return unexpected("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return unexpected("OpenDevToolsWindow"); }
  STANDIN_UNUSED_EVENT(ContainsFullScreenElementChanged)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override {
    return unexpected("get_ContainsFullScreenElement");
  }
  STANDIN_UNUSED_EVENT(WebResourceRequested)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) override {
    return unexpected("AddWebResourceRequestedFilter");
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, int) override {
    return unexpected("RemoveWebResourceRequestedFilter");
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    record({{"call", "add_WindowCloseRequested"}, {"view", number_}});
    return keep(closeHandlers_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
    return drop("remove_WindowCloseRequested", closeHandlers_, token);
  }

  // The runtime loads a new window's first page into the browser the host gave it.
  void loadAsNewWindow(const std::wstring& uri) {
    record({{"call", "newWindowNavigation"}, {"view", number_}, {"uri", utf8(uri.c_str())}});
    newWindow_ = true;
    navigation(uri);
  }

 private:
  template <class Handler>
  static HRESULT keep(std::vector<Handler*>& handlers, Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    handlers.push_back(handler);
    token->value = static_cast<std::int64_t>(handlers.size());
    return S_OK;
  }

  // A removed handler leaves its slot empty: a removal from inside a raised event
  // changes nothing of the list being walked.
  template <class Handler>
  HRESULT drop(const char* call, std::vector<Handler*>& handlers, EventRegistrationToken token) {
    record({{"call", call}, {"view", number_}, {"token", token.value}});
    if (token.value < 1 || token.value > static_cast<std::int64_t>(handlers.size()) ||
        handlers[token.value - 1] == nullptr) {
      return unexpected(call);
    }
    std::exchange(handlers[token.value - 1], nullptr)->Release();
    return S_OK;
  }

  static bool isWebAddress(const std::wstring& uri) { return uri.rfind(L"http", 0) == 0; }

  void checkNotInsideStarting(const char* call) {
    if (insideStarting_ > 0) record({{"call", "reentrant"}, {"method", call}, {"unexpected", true}});
  }

  // Raises NavigationStarting; whether the host cancelled it.
  bool raiseStarting(UINT64 id, const std::wstring& uri, bool redirected) {
    auto* starting = made<NavigationStarting>(id, uri, redirected);
    ++insideStarting_;
    for (auto* handler : startingHandlers_)
      if (handler != nullptr) handler->Invoke(this, starting);
    --insideStarting_;
    const bool cancelled = starting->cancelled();
    starting->Release();
    if (cancelled) {
      if (inFlight_ == id) inFlight_ = 0;
      later(10, [this, id] { complete(id, false, webErrorStatusOperationCanceled); });
    }
    return cancelled;
  }

  void complete(UINT64 id, bool success, WebErrorStatus status) {
    if (closed_) return;
    auto* completed = made<NavigationCompleted>(id, success, status);
    record({{"call", "raiseNavigationCompleted"},
            {"id", id},
            {"success", success},
            {"status", static_cast<int>(status)},
            {"view", number_}});
    for (auto* handler : completedHandlers_)
      if (handler != nullptr) handler->Invoke(this, completed);
    completed->Release();
  }

  // A navigation as the runtime reports it: it starts (the host may cancel it), a later
  // one supersedes it, then it completes, successfully unless a fault says otherwise.
  void navigation(std::wstring uri, bool reload = false) {
    const UINT64 id = ++navigations_;
    later(20, [this, id, uri, reload] {
      if (closed_) return;
      record({{"call", "raiseNavigationStarting"}, {"id", id}, {"uri", utf8(uri.c_str())}, {"view", number_}});
      if (raiseStarting(id, uri, false)) return;
      if (inFlight_ != 0) {
        const UINT64 superseded = std::exchange(inFlight_, 0);
        complete(superseded, false, webErrorStatusOperationCanceled);
      }
      inFlight_ = id;
      const auto target = std::make_shared<std::wstring>(uri);
      if (isWebAddress(uri)) {
        lastWebNavigation_ = id;
        lastWebUri_ = uri;
      }
      if (isWebAddress(uri) && faultAsked(L"redirect")) {
        later(10, [this, id, target] {
          if (closed_ || inFlight_ != id) return;
          *target += L"&redirected=1";
          record({{"call", "raiseNavigationStarting"},
                  {"id", id},
                  {"uri", utf8(target->c_str())},
                  {"view", number_},
                  {"redirected", true}});
          raiseStarting(id, *target, true);
        });
      }
      later(30, [this, id, target, reload] {
        if (closed_ || inFlight_ != id) return;
        inFlight_ = 0;
        const std::wstring& reached = *target;
        const auto reloadStatus = reload ? faultAsked(L"reload") : std::nullopt;
        const auto status = reloadStatus ? reloadStatus : faultAsked(L"navigation");
        const bool success = !isWebAddress(reached) || !status;
        // The server's own answer (an error status: unknown) is a document that shows.
        if (isWebAddress(reached) && (success || *status == webErrorStatusUnknown)) {
          source_ = reached;
          if (!std::exchange(goingBack_, false)) history_.push_back(reached);
        }
        complete(id, success, static_cast<WebErrorStatus>(success ? 0 : *status));
        if (success && isWebAddress(reached)) afterWebPage();
        if (!isWebAddress(reached) && ++documentsShown_ == 2 && faultAsked(L"back-on-own-page")) {
          later(300, [this] {
            if (closed_) return;
            record({{"call", "raiseNavigationStarting"}, {"uri", "back to the splash page"}});
            raiseStarting(++navigations_, L"data:text/html;charset=utf-8;base64,c3BsYXNo", false);
          });
        }
      });
    });
  }

  void afterWebPage() {
    const auto keptWindows = environmentValue(L"LARKSPAN_STANDIN_NEW_WINDOWS");
    if (newWindow_ && !closeAsked_ && !(keptWindows && *keptWindows == L"kept")) {
      closeAsked_ = true;
      later(300, [this] {
        record({{"call", "raiseWindowCloseRequested"}, {"view", number_}});
        for (auto* handler : closeHandlers_)
          if (handler != nullptr) handler->Invoke(this, nullptr);
      });
    }
    const auto newWindows = environmentValue(L"LARKSPAN_STANDIN_NEW_WINDOWS");
    if (!newWindow_ && newWindows && !newWindowsRaised()) {
      newWindowsRaised() = true;
      requestNewWindows(originOf(source_), *newWindows != L"unprompted");
    }
    if (const auto change = dpiChangeAsked(); change && !dpiChangeRaised_) {
      dpiChangeRaised_ = true;
      later(300, [this, change] {
        RECT suggested = change->suggested;
        record({{"call", "raiseDpiChanged"}, {"dpi", change->dpi}, {"suggested", rectJson(suggested)}});
        SendMessageW(parent_, WM_DPICHANGED, MAKEWPARAM(change->dpi, change->dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        record({{"call", "afterDpiChanged"}, {"host", hostGeometry(parent_)}});
      });
    }
    if (pageFaultRaised()) return;
    if (const auto kind = faultAsked(L"process")) {
      pageFaultRaised() = true;
      later(300, [this, kind] {
        const auto failed = static_cast<ProcessFailedKind>(*kind);
        if (failed == processFailedKindBrowserProcessExited) {
          raiseBrowserExit(browser_);
        } else {
          raiseProcessFailed(failed);
        }
      });
    } else if (faultAsked(L"hangs")) {
      pageFaultRaised() = true;
      for (int hang = 0; hang < 2; ++hang) {
        for (int report = 0; report < 4; ++report) {
          later(static_cast<UINT>(300 + hang * 7500 + report * 500),
                [this] { raiseProcessFailed(processFailedKindRenderProcessUnresponsive); });
        }
      }
    } else if (faultAsked(L"minimise")) {
      pageFaultRaised() = true;
      later(300, [this] {
        record({{"call", "raiseMinimise"}});
        ShowWindow(parent_, SW_MINIMIZE);
        later(300, [this] {
          record({{"call", "raiseRestore"}});
          ShowWindow(parent_, SW_RESTORE);
        });
      });
    } else if (faultAsked(L"foreign-message")) {
      pageFaultRaised() = true;
      later(300, [this] {
        postWebMessage(L"{\"id\":99,\"name\":\"teskOpenExternal\",\"args\":[\"https://news.example/\"]}",
                       L"https://other.example/");
      });
    } else if (faultAsked(L"permissions")) {
      pageFaultRaised() = true;
      later(300, [this] { raisePermissionRequests(); });
    } else if (faultAsked(L"foreign")) {
      pageFaultRaised() = true;
      later(300, [this] { raiseForeignSite(); });
    } else if (faultAsked(L"back")) {
      pageFaultRaised() = true;
      later(300, [this] {
        record({{"call", "raiseNavigationStarting"}, {"uri", "back to the splash page"}});
        raiseStarting(++navigations_, L"data:text/html;charset=utf-8;base64,c3BsYXNo", false);
      });
    }
  }

  // Another site in the window: a message and a permission request from documents
  // that are not the application's, a main-frame navigation to another site, the
  // same from there, then the bar's button pressed and the step back.
  void raiseForeignSite() {
    const std::wstring app = source_;
    postWebMessage(L"{\"id\":7,\"name\":\"teskSplashComplete\",\"args\":[]}", L"https://other.example/pay");
    raisePermission(L"https://ads.example/", permissionKindNotifications);
    navigation(L"https://pay.example/checkout");
    later(400, [this, app] {
      record(
          {{"call", "afterForeignNavigation"}, {"children", childWindows(parent_)}, {"host", hostGeometry(parent_)}});
      raisePermission(app, permissionKindNotifications);
      postWebMessage(L"{\"id\":8,\"name\":\"teskOpenExternal\",\"args\":[\"https://news.example/\"]}",
                     L"https://pay.example/checkout");
      HWND bar = FindWindowExW(parent_, nullptr, L"LarkspanSiteBar", nullptr);
      HWND button = bar != nullptr ? FindWindowExW(bar, nullptr, L"Button", nullptr) : nullptr;
      record({{"call", "pressSiteBarButton"}, {"found", button != nullptr}});
      if (button != nullptr) SendMessageW(button, BM_CLICK, 0, 0);
      later(400, [this] { record({{"call", "afterReturn"}, {"children", childWindows(parent_)}}); });
    });
  }

  void raisePermission(const std::wstring& origin, PermissionRequestKind kind) {
    auto* request = permissionRequests_.emplace_back(std::make_unique<PermissionRequested>(origin, kind)).get();
    record({{"call", "raisePermissionRequested"}, {"uri", utf8(origin.c_str())}, {"kind", kind}});
    for (auto* handler : permissionHandlers_) handler->Invoke(this, request);
    request->eventReturned();
  }

  // Every kind from the page's origin, then from another site's.
  void raisePermissionRequests() {
    const std::size_t pathStart = source_.find(L'/', source_.find(L"//") + 2);
    const std::wstring ownOrigin = source_.substr(0, pathStart) + L"/";
    for (const std::wstring& origin : {ownOrigin, std::wstring(L"https://other.example/")}) {
      for (int kind = permissionKindUnknownPermission; kind <= permissionKindClipboardRead; ++kind) {
        // The host may hold the request past the event, with a reference of its own.
        auto* request = made<PermissionRequested>(origin, static_cast<PermissionRequestKind>(kind));
        record({{"call", "raisePermissionRequested"}, {"uri", utf8(origin.c_str())}, {"kind", kind}});
        for (auto* handler : permissionHandlers_)
          if (handler != nullptr) handler->Invoke(this, request);
        request->eventReturned();
        request->Release();
      }
    }
  }

  // The page's requests for new windows, one every 300 ms.
  void requestNewWindows(const std::wstring& origin, bool userInitiated) {
    struct Asked {
      std::wstring uri;
      UINT32 width;
      UINT32 height;
    };
    const auto asked = std::make_shared<std::vector<Asked>>(std::vector<Asked>{
        {L"https://news.example/article?id=7", 0, 0},
        {origin + L"/windows?from=script", 640, 480},
        {L"mailto:hotro@example.com", 0, 0},
        {L"", 0, 0},
        {L"about:blank", 0, 0},
    });
    for (std::size_t i = 0; i < asked->size(); ++i) {
      later(static_cast<UINT>(300 * (i + 1)), [this, asked, i, userInitiated] {
        if (closed_) return;
        const Asked& one = (*asked)[i];
        auto* request = made<NewWindowRequest>(static_cast<int>(i), one.uri, one.width, one.height, userInitiated);
        record({{"call", "raiseNewWindowRequested"},
                {"request", i},
                {"uri", utf8(one.uri.c_str())},
                {"view", number_},
                {"userInitiated", userInitiated}});
        for (auto* handler : newWindowHandlers_)
          if (handler != nullptr) handler->Invoke(this, request);
        request->handlersDone();
        request->Release();
      });
    }
  }

  int number_ = 0;
  bool newWindow_ = false;  // made by the host for a page's request
  bool closeAsked_ = false;
  std::vector<ICoreWebView2NewWindowRequestedEventHandler*> newWindowHandlers_;
  std::vector<ICoreWebView2WindowCloseRequestedEventHandler*> closeHandlers_;
  std::wstring source_ = L"about:blank";
  // The web pages shown, oldest first, for GoBack.
  std::vector<std::wstring> history_;
  bool goingBack_ = false;
  UINT64 navigations_ = 0;
  bool dpiChangeRaised_ = false;
  std::vector<ICoreWebView2NavigationStartingEventHandler*> startingHandlers_;
  std::vector<ICoreWebView2NavigationCompletedEventHandler*> completedHandlers_;
  std::vector<ICoreWebView2ProcessFailedEventHandler*> failedHandlers_;
  std::vector<ICoreWebView2PermissionRequestedEventHandler*> permissionHandlers_;
  std::vector<std::unique_ptr<PermissionRequested>> permissionRequests_;
  // `source`: the sending document's URI; by default one of our own pages, which have no
  // web address.
  void postWebMessage(const std::wstring& text, const std::wstring& source = L"about:blank") {
    if (closed_) return;
    record({{"call", "postWebMessage"},
            {"message", utf8(text.c_str())},
            {"source", utf8(source.c_str())},
            {"handlers", messageHandlers_.size()}});
    for (auto* handler : messageHandlers_) {
      if (handler == nullptr) continue;
      auto* message = made<WebMessage>(text, source);
      handler->Invoke(this, message);
      message->Release();
    }
  }

 public:
  void raiseProcessFailed(ProcessFailedKind kind) {
    if (closed_) return;
    auto* failed = made<ProcessFailed>(kind);
    record({{"call", "raiseProcessFailed"}, {"kind", static_cast<int>(kind)}, {"view", number_}});
    for (auto* handler : failedHandlers_)
      if (handler != nullptr) handler->Invoke(this, failed);
    failed->Release();
  }
  // A browser process's exit reaches every web view of it.
  static void raiseBrowserExit(int browser) {
    record({{"call", "raiseBrowserExit"}, {"browser", browser}});
    const std::vector<WebView*> views = allViews();
    for (WebView* view : views) {
      if (view->browser_ == browser) view->raiseProcessFailed(processFailedKindBrowserProcessExited);
    }
    for (WebView* view : views) {
      if (view->browser_ == browser) view->close();
    }
  }

 private:
  void released() override { closed_ = true; }

  Settings settings_;
  HWND parent_ = nullptr;
  int browser_;
  bool closed_ = false;
  int insideStarting_ = 0;
  UINT64 inFlight_ = 0;  // the navigation started and not yet completed
  UINT64 lastWebNavigation_ = 0;
  int documentsShown_ = 0;  // the shell's own documents that have completed
  std::wstring lastWebUri_;
  int scripts_ = 0;
  std::vector<ICoreWebView2WebMessageReceivedEventHandler*> messageHandlers_;
};

class Controller final : public Object<ICoreWebView2Controller, iidController> {
 public:
  Controller(HWND parent, int browser) : parent_(parent), webView_(made<WebView>(parent, browser)) {}

  // Visible until told otherwise, as the runtime's controller is.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record({{"call", "put_IsVisible"},
            {"value", visible != FALSE},
            {"view", webView_->number()},
            {"minimised", IsIconic(parent_) != FALSE}});
    visible_ = visible != FALSE ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return unexpected("get_Bounds"); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record({{"call", "put_Bounds"},
            {"bounds", rectJson(bounds)},
            {"host", hostGeometry(parent_)},
            {"minimised", IsIconic(parent_) != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return unexpected("get_ZoomFactor"); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return unexpected("put_ZoomFactor"); }
  STANDIN_UNUSED_EVENT(ZoomFactorChanged)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    return unexpected("SetBoundsAndZoomFactor");
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
    record({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}});
    return S_OK;
  }
  STANDIN_UNUSED_EVENT(MoveFocusRequested)
  STANDIN_UNUSED_EVENT(GotFocus)
  STANDIN_UNUSED_EVENT(LostFocus)
  STANDIN_UNUSED_EVENT(AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return unexpected("get_ParentWindow"); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return unexpected("put_ParentWindow"); }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record({{"call", "NotifyParentWindowPositionChanged"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Where the window is as its browser closes: the place the program keeps.
    record({{"call", "Close"}, {"view", webView_->number()}, {"host", hostGeometry(parent_)}});
    webView_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    record({{"call", "get_CoreWebView2"}});
    webView_->AddRef();
    *webView = webView_;
    return S_OK;
  }

 private:
  void released() override {
    webView_->close();
    releaseHeld(webView_);
  }

  BOOL visible_ = TRUE;
  HWND parent_;
  WebView* webView_;
};

int viewNumber(ICoreWebView2* view) { return view != nullptr ? static_cast<WebView*>(view)->number() : 0; }

bool hasNavigated(ICoreWebView2* view) { return static_cast<WebView*>(view)->navigated(); }

void openAsNewWindow(ICoreWebView2* view, const std::wstring& uri) {
  static_cast<WebView*>(view)->loadAsNewWindow(uri);
}

// One browser process and what it made.
class Environment final : public Object<ICoreWebView2Environment, iidEnvironment> {
 public:
  Environment() {
    static int made = 0;
    number_ = ++made;
  }
  // "interface": asked for the environment interface, it answers as an environment of
  // another interface version would.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, iidEnvironment) && object != nullptr && failureAsked(L"interface")) {
      record({{"call", "QueryInterface"}, {"result", "E_NOINTERFACE"}});
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2Environment, iidEnvironment>::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record({{"call", "CreateCoreWebView2Controller"}, {"host", hostWindow(parent)}, {"browser", number_}});
    if (handler == nullptr) return E_POINTER;
    handler->AddRef();
    const int browser = number_;
    const bool first = controllers_++ == 0;
    if (first && faultAsked(L"session-end-kills")) endProcessAfterSessionEnd(parent);
    later(50, [handler, parent, browser, first] {
      if (failureAsked(L"controller")) {
        record({{"call", "controllerCompleted"}, {"result", "E_FAIL"}});
        handler->Invoke(E_FAIL, nullptr);
      } else {
        auto* controller = made<Controller>(parent, browser);
        record({{"call", "controllerCompleted"}, {"result", "S_OK"}});
        handler->Invoke(S_OK, controller);
        controller->Release();
        if (first && faultAsked(L"browser-exits")) later(300, [browser] { WebView::raiseBrowserExit(browser); });
      }
      handler->Release();
    });
    return S_OK;
  }

 private:
  int number_ = 0;
  int controllers_ = 0;
};

HRESULT startEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                         bool failCompletion = false) {
  if (const auto failure = failureAsked(L"start")) return *failure;
  if (handler == nullptr) return E_POINTER;
  if (failureAsked(L"silent")) return S_OK;
  handler->AddRef();
  static int environments = 0;
  const bool again = ++environments > 1;
  later(50, [handler, again, failCompletion] {
    auto failure = failureAsked(L"environment");
    if (!failure && again) failure = failureAsked(L"recreation");
    if (!failure && failCompletion) failure = E_FAIL;
    if (failure) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(*failure));
      record({{"call", "environmentCompleted"}, {"result", *failure == E_FAIL ? "E_FAIL" : code}});
      handler->Invoke(*failure, nullptr);
    } else {
      // A new environment each time, as a new browser process gives.
      auto* environment = made<Environment>();
      record({{"call", "environmentCompleted"}, {"result", "S_OK"}});
      handler->Invoke(S_OK, environment);
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                             IUnknown* environmentOptions,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"browserExecutableFolder", textOrNull(browserExecutableFolder)},
          {"userDataFolder", textOrNull(userDataFolder)},
          {"options", environmentOptions != nullptr}});
  return startEnvironment(handler);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder,
                                                IUnknown* environmentOptions,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"checkRunningInstance", checkRunningInstance},
          {"runtimeType", runtimeType},
          {"userDataFolder", textOrNull(userDataFolder)},
          {"options", environmentOptions != nullptr}});
  if (failureAsked(L"internal-start")) return E_FAIL;
  return startEnvironment(handler, failureAsked(L"internal-environment").has_value());
}
