#pragma once

// The program's diagnostic log: one file in the platform's folder for such files, one
// line an event ("2026-12-30T18:45:41.123Z info start: ..."), the time in UTC. A file
// holds at most `fileBytes`; the one before it is kept beside it (larkspan.1.log) and
// any older one goes. Writing never waits for the disk: lines go to a bounded queue,
// and a writer thread of its own, started with the first line, takes them to the
// file. A folder or a file that cannot be written costs the lines, never the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/event_log.h"

namespace larkspan {

struct FileEventLogLimits {
  std::uint64_t fileBytes = 1024 * 1024;
  // Lines waiting for the writer; a line beyond them is dropped and counted, and the
  // count is written once the writer catches up.
  std::size_t queuedLines = 1024;
};

class FileEventLog final : public EventLog {
 public:
  // An empty folder keeps nothing.
  FileEventLog(const std::string& folder, FileEventLogLimits limits);
  // Drains, for at most a second.
  ~FileEventLog() override;
  FileEventLog(const FileEventLog&) = delete;
  FileEventLog& operator=(const FileEventLog&) = delete;

  void write(LogLevel level, std::string_view area, std::string_view message) override;
  // Waits at most `limit` for the lines written so far to reach the file: for the
  // program's end, which would otherwise take the last lines with it.
  void drain(std::chrono::milliseconds limit);

  struct Shared;

 private:
  void start();

  const std::shared_ptr<Shared> shared_;  // null for a log that keeps nothing
  bool started_ = false;                  // guarded by the shared mutex
  bool failedToStart_ = false;            // guarded by the shared mutex
};

// The log in `folder` (UTF-8; made when missing, for this user only), larkspan.log.
std::shared_ptr<FileEventLog> openFileEventLog(const std::string& folder, FileEventLogLimits limits = {});

// The file's name in its folder.
inline constexpr char kEventLogFileName[] = "larkspan.log";

}  // namespace larkspan
