// A console program around the runtime loader, for the tests of its routes under Wine.
//   runtime_loader_probe start       starts an environment's creation as the program does
//                                    and waits for its outcome
//   runtime_loader_probe signature F what the signature check says of file F
//   runtime_loader_probe trust F     adds the DER certificate in F to the user's root
//                                    store (a test prefix's only)
// Every line it prints is one of "log <level> <area> <message>", "started 0x...",
// "environment 0x... present|absent", "signature 0x...", "trusted 0x...".

#include <windows.h>
#include <objbase.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"
#include "webview/webview2/com_object.h"
#include "webview/webview2/runtime_loader.h"

namespace {

using namespace larkspan;
using namespace larkspan::webview2;

class PrintingLog final : public EventLog {
 public:
  void write(LogLevel level, std::string_view area, std::string_view message) override {
    const char* name = level == LogLevel::error ? "error" : level == LogLevel::warning ? "warning" : "info";
    std::printf("log %s %.*s %.*s\n", name, static_cast<int>(area.size()), area.data(),
                static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
  }
};

void printResult(const char* what, HRESULT result, const char* tail = "") {
  std::printf("%s 0x%08lX%s\n", what, static_cast<unsigned long>(result), tail);
  std::fflush(stdout);
}

int start() {
  PrintingLog log;
  bool answered = false;
  auto* handler =
      new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [&answered](HRESULT result, ICoreWebView2Environment* environment) {
            printResult("environment", result, environment != nullptr ? " present" : " absent");
            answered = true;
            return S_OK;
          });
  const HRESULT started = startEnvironmentCreation(L"C:\\runtime-loader-probe\\WebView2", handler, log);
  handler->Release();
  printResult("started", started);
  if (FAILED(started)) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG message;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  return answered ? 0 : 2;
}

int signature(const wchar_t* path) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  printResult("signature", checkMicrosoftSignature(path, file));
  CloseHandle(file);
  return 0;
}

int trust(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const BOOL added = CertAddEncodedCertificateToSystemStoreW(L"Root", reinterpret_cast<const BYTE*>(der.data()),
                                                             static_cast<DWORD>(der.size()));
  printResult("trusted", added ? S_OK : HRESULT_FROM_WIN32(GetLastError()));
  return added ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"start") return start();
  if (mode == L"signature" && argc > 2) return signature(argv[2]);
  if (mode == L"trust" && argc > 2) return trust(argv[2]);
  return 64;
}
