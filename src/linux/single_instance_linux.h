#pragma once

// One running copy of the Linux program per user and profile: the GTK convention, a
// GApplication that owns its name on the session bus. A later start finds the name
// taken, hands its link over and ends; with no session bus every copy runs on its own.
// The session's end (logout's SIGTERM, a hang-up, Ctrl+C) ends it like a close.
// UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/event_log.h"

namespace larkspan {

class LinuxSingleInstance {
 public:
  enum class Start {
    first,         // this copy runs the program
    handedOver,    // a running copy took the request: end with 0
    notAnswering,  // a running copy holds the name but did not answer in time
  };

  // The application's id on the bus: "com.larkspan.Larkspan" for the profile at its
  // usual place, the same with the profile's key for any other, so that copies on other
  // profiles (a test run of its own) never meet.
  static std::string applicationIdFor(const std::string& profileFolder);

  // Registers on the session bus, waiting for a running copy at most two seconds;
  // hands `link` (empty: none) over when one runs.
  static std::unique_ptr<LinuxSingleInstance> start(const std::string& profileFolder, const std::string& link,
                                                    EventLog& log, Start* outcome);
  ~LinuxSingleInstance();

  // Each later start's link (empty: none), on the UI thread; those that came before
  // the handler is set are given to it at once.
  void receiveSecondStarts(std::function<void(const std::string& link)> handler);
  // The session's end, once; before the handler is set it is kept for it.
  void receiveSessionEnd(std::function<void()> handler);

  struct State;

 private:
  explicit LinuxSingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The box a start shows when the running copy does not answer.
void showNotAnsweringNotice();

}  // namespace larkspan
