#include "webview/webview2/runtime_loader.h"

#include <softpub.h>
#include <wintrust.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/webview2/com_object.h"
#include "win32/hresult_text.h"
#include "win32/runtime_check.h"
#include "win32/runtime_version.h"
#include "win32/system_functions.h"

namespace larkspan::webview2 {
namespace {

using EnvironmentHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;

// The runtime's own entry point for a runtime at a folder of its own, not registered
// (a fixed-version runtime); kInstalledRuntimeType is the registered one's.
constexpr int kFixedVersionRuntimeType = 1;

// The subject of the certificates Microsoft signs its binaries with.
constexpr wchar_t kMicrosoftSigner[] = L"Microsoft Corporation";

constexpr char kLogArea[] = "webview2";

HRESULT lastErrorResult() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

std::wstring executableFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      std::wstring full(path.data(), length);
      const auto slash = full.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
    }
    path.resize(path.size() * 2);
  }
}

// One way to a runtime. `start` answers nothing when the route has nothing to call,
// else the result of the call that starts the creation.
struct Route {
  std::string name;
  std::function<std::optional<HRESULT>(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)> start;
};

// A runtime's EmbeddedBrowserWebView.dll, loaded by its full path with its dependencies
// from its own folder and the system folder only (never the program's folder or the
// current one). Loaded modules stay loaded for the life of the process: the
// environment lives in them.
Route runtimeRoute(std::string name, std::wstring dllPath, int runtimeType, const std::wstring& userDataFolder,
                   EventLog& log) {
  auto start = [dllPath = std::move(dllPath), runtimeType, userDataFolder, name,
                &log](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> std::optional<HRESULT> {
    if (GetFileAttributesW(dllPath.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    const HMODULE module = LoadLibraryExW(dllPath.c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      const HRESULT failed = lastErrorResult();
      log.write(LogLevel::warning, kLogArea, name + ": the runtime's DLL did not load (" + hresultText(failed) + ")");
      return failed;
    }
    const auto create = lookUpFunction<CreateRuntimeEnvironmentFunction>(module, kRuntimeEntryPoint);
    if (create == nullptr) {
      log.write(LogLevel::warning, kLogArea, name + ": the runtime's DLL has no " + kRuntimeEntryPoint);
      return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    return create(true, runtimeType, userDataFolder.c_str(), nullptr, handler);
  };
  return Route{std::move(name), std::move(start)};
}

// The loader beside the program is the last resort: a file there may have been put
// there by anyone who could write to the Downloads folder, so it runs only with
// Microsoft's signature. The file stays open, shared for reading only, from the check
// until it is loaded: nobody can change it in between.
Route loaderRoute(const std::wstring& userDataFolder, EventLog& log) {
  auto start = [userDataFolder,
                &log](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> std::optional<HRESULT> {
    const std::wstring folder = executableFolder();
    if (folder.empty()) return std::nullopt;
    const std::wstring path = folder + L"WebView2Loader.dll";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const HRESULT failed = lastErrorResult();
      log.write(LogLevel::warning, kLogArea,
                "WebView2Loader.dll beside the program: not readable (" + hresultText(failed) + ")");
      return failed;
    }
    const HRESULT trusted = checkMicrosoftSignature(path, file);
    if (FAILED(trusted)) {
      CloseHandle(file);
      // Not a runtime of ours: it is never run, and its refusal is no route's failure.
      log.write(LogLevel::warning, kLogArea,
                "WebView2Loader.dll beside the program is not run: no valid signature by Microsoft (" +
                    hresultText(trusted) + ")");
      return std::nullopt;
    }
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HRESULT loadFailure = module == nullptr ? lastErrorResult() : S_OK;
    CloseHandle(file);
    if (module == nullptr) {
      log.write(LogLevel::warning, kLogArea,
                "WebView2Loader.dll beside the program did not load (" + hresultText(loadFailure) + ")");
      return loadFailure;
    }
    const auto create = lookUpFunction<CreateEnvironmentWithOptionsFunction>(module, kLoaderEntryPoint);
    if (create == nullptr) {
      log.write(LogLevel::warning, kLogArea,
                std::string("WebView2Loader.dll beside the program has no ") + kLoaderEntryPoint);
      return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    return create(nullptr, userDataFolder.c_str(), nullptr, handler);
  };
  return Route{"WebView2Loader.dll beside the program", std::move(start)};
}

// Every route in the order they are tried: the usable fixed-version runtime, each
// registration whose version is usable, the loader.
std::vector<Route> routesTo(const std::wstring& userDataFolder, EventLog& log) {
  std::vector<Route> routes;
  if (const auto dll = usableFixedVersionRuntimeDll()) {
    routes.push_back(runtimeRoute("the fixed-version runtime", *dll, kFixedVersionRuntimeType, userDataFolder, log));
  }
  for (const RuntimeRegistration& registration : kRuntimeRegistrations) {
    const auto version = registrationText(registration, L"pv");
    const auto location = registrationText(registration, L"location");
    if (!version || !location || !isUsableRuntimeVersion(*version)) continue;
    routes.push_back(runtimeRoute("the registered runtime", registeredRuntimeDll(*location, *version),
                                  kInstalledRuntimeType, userDataFolder, log));
  }
  routes.push_back(loaderRoute(userDataFolder, log));
  return routes;
}

// The routes tried one after another until one gives an environment. Kept alive by
// the completion handler of the route being tried; the caller's handler is answered
// at most once.
class RouteWalk : public std::enable_shared_from_this<RouteWalk> {
 public:
  RouteWalk(std::vector<Route> routes, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
            EventLog& log)
      : routes_(std::move(routes)), handler_(handler), log_(log) {
    handler_->AddRef();
  }
  RouteWalk(const RouteWalk&) = delete;
  RouteWalk& operator=(const RouteWalk&) = delete;
  ~RouteWalk() { handler_->Release(); }

  // Starts the next route that has something to call: S_OK once one has started, else
  // the failure of the last route tried.
  HRESULT startNext() {
    while (next_ < routes_.size()) {
      const std::size_t index = next_++;
      auto* completion = new EnvironmentHandler([self = shared_from_this(),
                                                 index](HRESULT result, ICoreWebView2Environment* environment) {
        return self->completed(index, result, environment);
      });
      current_ = index;
      starting_ = true;
      const std::optional<HRESULT> started = routes_[index].start(completion);
      starting_ = false;
      completion->Release();
      if (answered_) return S_OK;
      // A route may answer inside its own call; a failure so answered is written down already.
      if (current_ != index) continue;
      if (!started) {
        current_ = kNone;
        continue;
      }
      if (SUCCEEDED(*started)) return S_OK;
      current_ = kNone;
      failed(index, "its start", *started);
    }
    return lastFailure_.value_or(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  HRESULT completed(std::size_t index, HRESULT result, ICoreWebView2Environment* environment) {
    // A route whose start failed, or one that answers twice, is no longer listened to.
    if (answered_ || index != current_) return S_OK;
    current_ = kNone;
    if (SUCCEEDED(result) && environment != nullptr) {
      answered_ = true;
      return handler_->Invoke(result, environment);
    }
    failed(index, "its completion", FAILED(result) ? result : E_POINTER);
    if (starting_) return S_OK;
    const HRESULT next = startNext();
    if (FAILED(next) && !answered_) {
      answered_ = true;
      handler_->Invoke(next, nullptr);
    }
    return S_OK;
  }

  void failed(std::size_t index, const char* stage, HRESULT result) {
    lastFailure_ = result;
    const bool last = index + 1 == routes_.size();
    log_.write(LogLevel::warning, kLogArea,
               routes_[index].name + ": " + stage + " failed (" + hresultText(result) + ")" +
                   (last ? "" : ", trying the next route"));
  }

  std::vector<Route> routes_;
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler_;
  EventLog& log_;
  std::size_t next_ = 0;
  std::size_t current_ = kNone;
  bool starting_ = false;
  bool answered_ = false;
  std::optional<HRESULT> lastFailure_;
};

}  // namespace

HRESULT checkMicrosoftSignature(const std::wstring& path, HANDLE file) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  fileInfo.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is not asked about, and nothing is fetched: the check runs before the
  // window, offline as well.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const auto noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  HRESULT result = static_cast<HRESULT>(DynWinVerifyTrust(noWindow, &action, &data));
  if (SUCCEEDED(result)) {
    // The signer is the first certificate of the first signature's chain, the one
    // WinVerifyTrust has just checked.
    CRYPT_PROVIDER_DATA* provider = DynWTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider != nullptr ? DynWTHelperGetProvSignerFromChain(provider, 0, FALSE, 0)
                                                      : nullptr;
    const CERT_CONTEXT* certificate = signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain != nullptr
                                          ? signer->pasCertChain[0].pCert
                                          : nullptr;
    wchar_t name[256] = {};
    const DWORD length = certificate != nullptr ? DynCertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                                                        nullptr, name, std::size(name))
                                                : 0;
    if (length <= 1 || std::wstring(name) != kMicrosoftSigner) result = TRUST_E_SUBJECT_NOT_TRUSTED;
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  DynWinVerifyTrust(noWindow, &action, &data);
  return result;
}

HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, EventLog& log) {
  if (handler == nullptr) return E_POINTER;
  const auto walk = std::make_shared<RouteWalk>(routesTo(userDataFolder, log), handler, log);
  return walk->startNext();
}

}  // namespace larkspan::webview2
