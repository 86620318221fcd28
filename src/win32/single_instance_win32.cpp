#include "win32/single_instance_win32.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "base/instance_key.h"
#include "base/shell_identity.h"
#include "win32/system_functions.h"
#include "win32/user_texts.h"
#include "win32/wide_text.h"

namespace larkspan {

namespace {

constexpr wchar_t kWindowClass[] = L"LarkspanRunningCopy";
// Marks a request of this program: WM_COPYDATA reaches the window from any program of
// the session that the system lets send to it.
constexpr ULONG_PTR kHandOverMark = 0x4C4B5331;  // "LKS1"
constexpr LRESULT kTaken = 0x4C4B;
// No link is longer (the mapping refuses longer ones); a longer request is not read.
constexpr DWORD kLongestRequest = 64 * 1024;
constexpr UINT kDeliver = WM_APP + 1;
constexpr auto kAnswerWait = std::chrono::milliseconds(2000);

std::wstring wide(const std::string& text) { return toUtf16(text).value_or(std::wstring()); }

}  // namespace

struct Win32SingleInstance::State {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  EventLog* log = nullptr;
  std::function<void(const std::string&)> onSecondStart;
  std::vector<std::string> waiting;

  // The request is copied and answered at once; the sender waits for the answer only,
  // and the link is opened from the loop afterwards.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data == nullptr || data->dwData != kHandOverMark || data->cbData > kLongestRequest ||
          (data->cbData > 0 && data->lpData == nullptr)) {
        self->log->write(LogLevel::warning, "start",
                         "a request to the running copy that is not a later start's: ignored");
        return FALSE;
      }
      self->waiting.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
      PostMessageW(window, kDeliver, 0, 0);
      return kTaken;
    }
    if (message == kDeliver && self != nullptr) {
      self->deliver();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void deliver() {
    if (!onSecondStart) return;
    for (const std::string& link : std::exchange(waiting, {})) onSecondStart(link);
  }

  bool createWindow(const std::wstring& name) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    window = CreateWindowExW(0, kWindowClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                             nullptr);
    if (window == nullptr) return false;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }
};

std::wstring Win32SingleInstance::mutexNameFor(const std::string& dataFolder) {
  return L"Local\\Larkspan-" + wide(singleInstanceKey(dataFolder, true));
}

std::wstring Win32SingleInstance::windowNameFor(const std::string& dataFolder) {
  return L"Larkspan-" + wide(singleInstanceKey(dataFolder, true));
}

std::unique_ptr<Win32SingleInstance> Win32SingleInstance::start(const std::string& dataFolder, const std::string& link,
                                                                EventLog& log, Start* outcome) {
  auto state = std::make_unique<State>();
  state->log = &log;
  *outcome = Start::first;
  const std::wstring windowName = windowNameFor(dataFolder);
  state->mutex = CreateMutexW(nullptr, FALSE, mutexNameFor(dataFolder).c_str());
  const DWORD created = GetLastError();
  if (state->mutex == nullptr) {
    // Another user's object of the name (access denied) or no object at all: this copy
    // runs on its own rather than not at all.
    log.write(LogLevel::warning, "start",
              "the running copy's name could not be claimed (error " + std::to_string(created) +
                  "): this copy runs on its own");
    return std::unique_ptr<Win32SingleInstance>(new Win32SingleInstance(std::move(state)));
  }
  if (created != ERROR_ALREADY_EXISTS) {
    if (!state->createWindow(windowName)) {
      log.write(LogLevel::warning, "start",
                "the window for later starts could not be made (error " + std::to_string(GetLastError()) +
                    "): they will find this copy not answering");
    }
    return std::unique_ptr<Win32SingleInstance>(new Win32SingleInstance(std::move(state)));
  }

  // A copy runs: its window may not be there yet when it has only just started.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  HWND running = nullptr;
  while ((running = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, windowName.c_str())) == nullptr &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *outcome = Start::notAnswering;
  if (running == nullptr) {
    log.write(LogLevel::error, "start", "a copy runs but its window for later starts is not there: not handed over");
    return std::unique_ptr<Win32SingleInstance>(new Win32SingleInstance(std::move(state)));
  }
  DWORD runningProcess = 0;
  GetWindowThreadProcessId(running, &runningProcess);
  // This start came from the user, so it may take the foreground; the running copy may
  // take it in its stead.
  if (runningProcess != 0) AllowSetForegroundWindow(runningProcess);
  // A link longer than the running copy reads is no link it could open: the window
  // still comes to the front.
  std::string handed = link;
  if (handed.size() > kLongestRequest) {
    log.write(LogLevel::warning, "link", "a larkspan: link of the command line was ignored: too long");
    handed.clear();
  }
  COPYDATASTRUCT request{kHandOverMark, static_cast<DWORD>(handed.size()), handed.data()};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                                           SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                           static_cast<UINT>(std::max<long long>(left.count(), 100)), &answer);
  if (sent == 0 || answer != static_cast<DWORD_PTR>(kTaken)) {
    log.write(LogLevel::error, "start",
              "the running copy did not take the request within two seconds (error " + std::to_string(GetLastError()) +
                  ")");
    return std::unique_ptr<Win32SingleInstance>(new Win32SingleInstance(std::move(state)));
  }
  log.write(LogLevel::info, "start",
            handed.empty() ? "handed over to the running copy" : "handed over to the running copy with a link");
  *outcome = Start::handedOver;
  return std::unique_ptr<Win32SingleInstance>(new Win32SingleInstance(std::move(state)));
}

Win32SingleInstance::Win32SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

Win32SingleInstance::~Win32SingleInstance() {
  if (state_->window != nullptr) DestroyWindow(state_->window);
  // The mutex is the system's to let go with the process: a later start that comes
  // during the end finds the copy not answering rather than starting a second one.
}

void Win32SingleInstance::receiveSecondStarts(std::function<void(const std::string& link)> handler) {
  state_->onSecondStart = std::move(handler);
  state_->deliver();
}

void showNotAnsweringNotice() {
  const std::wstring text = wide(std::string(kNotAnsweringMessage));
  const std::wstring caption = wide(std::string(kCaption));
  DynMessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

}  // namespace larkspan
