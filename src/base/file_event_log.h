#pragma once

// The program's diagnostic log: one file in the platform's folder for such files, one
// line an event ("2026-12-30T18:45:41.123Z info start: ..."), the time in UTC. A file
// holds at most `fileBytes`; the one before it is kept beside it (larkspan.1.log) and
// any older one goes. Writing never waits for the disk: lines go to a bounded queue,
// and a writer thread of its own, started with the first line, takes them to the
// file. A folder or a file that cannot be written costs the lines, never the program.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/event_log.h"

namespace larkspan {

struct FileEventLogLimits {
  std::uint64_t fileBytes = 1024 * 1024;
  // Lines waiting for the writer; a line beyond them is dropped and counted, and the
  // count is written once the writer catches up.
  std::size_t queuedLines = 1024;
};

// The log in `folder` (UTF-8; made when missing, for this user only), larkspan.log.
// An empty folder keeps nothing. The lines still queued when the last reference goes
// are written first, for at most a second.
std::shared_ptr<EventLog> openFileEventLog(const std::string& folder, FileEventLogLimits limits = {});

// The file's name in its folder.
inline constexpr char kEventLogFileName[] = "larkspan.log";

}  // namespace larkspan
