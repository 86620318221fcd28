#pragma once

// One running copy of the Linux program per user and profile. The first copy is the one
// that holds the profile's lock (linux/profile_lock.h), which answers at once, with no
// wait on the session bus before the view exists. That copy then takes the program's
// name on the session bus in the background and takes later starts' links through its
// "hand-over" action (org.gtk.Actions, as a GApplication exports it); a later start hands
// its link over through the bus and ends, and never opens the profile. The session's end
// (logout's SIGTERM, a hang-up, Ctrl+C) ends the running copy like a close. UI thread only.

#include <functional>
#include <memory>
#include <string>

#include "base/event_log.h"

namespace larkspan {

class LinuxSingleInstance {
 public:
  enum class Start {
    first,         // this copy runs the program
    handedOver,    // a running copy took the request: end with 0
    notAnswering,  // a running copy holds the profile but could not be given the request
  };

  // The application's id on the bus: "com.larkspan.Larkspan" for the profile at its
  // usual place, the same with the profile's key for any other, so that copies on other
  // profiles (a test run of its own) never meet.
  static std::string applicationIdFor(const std::string& profileFolder);

  // Takes the profile's lock. The first copy returns at once and owns its name once the
  // UI thread's loop runs; a later one hands `link` (empty: none) over, waiting for the
  // running copy at most two seconds. A lock that cannot be taken at all is written to
  // the log, and the bus is asked once whether a copy runs.
  static std::unique_ptr<LinuxSingleInstance> start(const std::string& profileFolder, const std::string& link,
                                                    EventLog& log, Start* outcome);
  ~LinuxSingleInstance();
  LinuxSingleInstance(const LinuxSingleInstance&) = delete;
  LinuxSingleInstance& operator=(const LinuxSingleInstance&) = delete;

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
