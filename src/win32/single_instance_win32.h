#pragma once

// One running copy of the Windows program per user and profile: a named mutex in the
// session's Local\ namespace keyed by the data folder, and a message-only window of the
// running copy that takes a later start's request (WM_COPYDATA). A later start lets the
// running copy take the foreground (AllowSetForegroundWindow), hands its link over and
// ends; a running copy that does not answer within two seconds is told of in a box.
// UI thread (the process's main thread) only.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/event_log.h"

namespace larkspan {

class Win32SingleInstance {
 public:
  enum class Start {
    first,         // this copy runs the program
    handedOver,    // the running copy took the request: end with 0
    notAnswering,  // a copy holds the name but did not take the request in time
  };

  // The named objects' names for a data folder: the mutex's and the window's.
  static std::wstring mutexNameFor(const std::string& dataFolder);
  static std::wstring windowNameFor(const std::string& dataFolder);

  static std::unique_ptr<Win32SingleInstance> start(const std::string& dataFolder, const std::string& link,
                                                    EventLog& log, Start* outcome);
  ~Win32SingleInstance();
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  // Each later start's link (empty: none), on the UI thread from its message loop; those
  // that came before the handler is set are given to it at once.
  void receiveSecondStarts(std::function<void(const std::string& link)> handler);

  struct State;

 private:
  explicit Win32SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The box a start shows when the running copy does not answer.
void showNotAnsweringNotice();

}  // namespace larkspan
