#include "base/file_event_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ports/files.h"

namespace larkspan {
namespace {

using namespace std::chrono_literals;

constexpr auto kLastLinesWait = 1s;
// The file kept beside the current one, with the lines before them.
constexpr char kOlderFileName[] = "larkspan.1.log";
// Windows' editors expect CR LF.
#ifdef _WIN32
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

struct Line {
  std::chrono::system_clock::time_point time;
  LogLevel level;
  std::string text;  // "area: message", one line
};

std::string_view nameOf(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return "info";
    case LogLevel::warning:
      return "warning";
    case LogLevel::error:
      return "error";
  }
  return "error";
}

// "2026-12-30T18:45:41.123Z warning area: message" and the line end.
std::string formatted(const Line& line) {
  using namespace std::chrono;
  const auto day = floor<days>(line.time);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(line.time - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  const std::string_view level = nameOf(line.level);
  std::string text;
  text.reserve(sizeof stamp + level.size() + 1 + line.text.size() + kLineEnd.size());
  text.append(stamp).append(level).append(" ").append(line.text).append(kLineEnd);
  return text;
}

// "area: message" with every control character a space, so that no message can end
// its line early or write one of its own.
std::string oneLine(std::string_view area, std::string_view message) {
  std::string text;
  text.reserve(area.size() + 2 + message.size());
  text.append(area).append(": ").append(message);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return text;
}

}  // namespace

// What the callers and the writer thread share; the thread holds it too, so that a
// writer still busy when the log goes never touches freed memory.
struct FileEventLog::Shared {
  const std::string folder;  // UTF-8
  const FileEventLogLimits limits;

  std::mutex mutex;
  std::condition_variable wake;  // lines came, or the log is going
  std::condition_variable idle;  // the queue was taken to the file
  std::deque<Line> queue;        // guarded by mutex
  std::size_t dropped = 0;       // guarded by mutex
  bool writing = false;          // guarded by mutex: the writer holds a batch
  bool going = false;            // guarded by mutex

  Shared(std::string f, FileEventLogLimits l) : folder(std::move(f)), limits(l) {}
};

namespace {

using Shared = FileEventLog::Shared;

// The writer thread's file: opened at the first batch, and again after a failure. A
// line that would take the file past its limit first moves it aside as the older file.
class Writer {
 public:
  explicit Writer(const Shared& shared)
      : shared_(shared),
        current_(pathInFolder(shared.folder, kEventLogFileName)),
        older_(pathInFolder(shared.folder, kOlderFileName)) {}

  void write(const std::deque<Line>& lines) {
    std::string failure;
    if (!file_.isOpen()) open(failure);
    // A batch goes to the file in one write, or in two around a rotation.
    std::string pending;
    for (const Line& line : lines) {
      if (!failure.empty()) break;
      const std::string text = formatted(line);
      if (size_ + pending.size() > 0 && size_ + pending.size() + text.size() > shared_.limits.fileBytes) {
        if (flush(pending, failure)) rotate(failure);
      }
      pending += text;
    }
    if (failure.empty()) flush(pending, failure);
    if (failure.empty()) return;
    // The disk said no (no folder, no right, no room): these lines are lost, and the
    // next batch tries a fresh file. Said once where a terminal may see it, as the log
    // cannot hold its own failure.
    if (!reported_) std::fprintf(stderr, "larkspan: the log cannot be written: %s\n", failure.c_str());
    reported_ = true;
    file_.close();
  }

 private:
  static std::string describe(std::string_view what, const std::string& path, const FileError& error) {
    std::string text(what);
    text.append(" ").append(path).append(": ").append(error.message);
    return text;
  }

  void open(std::string& failure) {
    // A folder that cannot be made shows in the file that cannot be opened.
    FileError ignored;
    makeFolders(shared_.folder, FolderAccess::ownerOnly, ignored);
    if (!reopen(false, failure)) return;
    FileError error;
    size_ = fileSize(current_, error).value_or(0);
  }

  bool reopen(bool emptied, std::string& failure) {
    file_.close();
    size_ = 0;
    FileError error;
    if (file_.open(current_, emptied, error)) return true;
    failure = describe("cannot open", current_, error);
    return false;
  }

  bool flush(std::string& pending, std::string& failure) {
    if (pending.empty()) return true;
    FileError error;
    if (!file_.append(pending, error)) {
      failure = describe("cannot write", current_, error);
      return false;
    }
    size_ += pending.size();
    pending.clear();
    return true;
  }

  // The current file becomes the older one and any older one goes. A file that cannot
  // be moved (another program holds it) is started afresh all the same, so that it
  // never grows past its limit.
  void rotate(std::string& failure) {
    file_.close();
    bool moved = moveAside();
    if (!moved) {
      // A scanner may hold the file it just saw closed for a moment.
      std::this_thread::sleep_for(100ms);
      moved = moveAside();
    }
    if (reopen(true, failure) && !moved) failure = "cannot move " + current_ + " aside";
  }

  bool moveAside() {
    FileError error;
    removeFile(older_, error);
    return moveFile(current_, older_, error) || error.missing;
  }

  const Shared& shared_;
  const std::string current_;
  const std::string older_;
  AppendedFile file_;
  std::uint64_t size_ = 0;  // of the current file
  bool reported_ = false;
};

void runWriter(const std::shared_ptr<Shared>& shared) {
  Writer writer(*shared);
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock, [&] { return !shared->queue.empty() || shared->dropped > 0 || shared->going; });
    if (shared->queue.empty() && shared->dropped == 0) return;
    std::deque<Line> batch;
    batch.swap(shared->queue);
    if (shared->dropped > 0) {
      batch.push_back(
          {std::chrono::system_clock::now(), LogLevel::warning,
           oneLine("log", std::to_string(shared->dropped) + " lines dropped: the file kept up too slowly")});
      shared->dropped = 0;
    }
    shared->writing = true;
    lock.unlock();
    writer.write(batch);
    lock.lock();
    shared->writing = false;
    shared->idle.notify_all();
  }
}

}  // namespace

FileEventLog::FileEventLog(const std::string& folder, FileEventLogLimits limits)
    : shared_(folder.empty() ? nullptr : std::make_shared<Shared>(folder, limits)) {}

FileEventLog::~FileEventLog() {
  drain(kLastLinesWait);
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->going = true;
  shared_->wake.notify_all();
}

void FileEventLog::drain(std::chrono::milliseconds limit) {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  if (!started_) return;
  shared_->idle.wait_for(lock, limit,
                         [&] { return shared_->queue.empty() && shared_->dropped == 0 && !shared_->writing; });
}

void FileEventLog::write(LogLevel level, std::string_view area, std::string_view message) {
  if (!shared_) return;
  Line line{std::chrono::system_clock::now(), level, oneLine(area, message)};
  std::lock_guard lock(shared_->mutex);
  if (failedToStart_) return;
  if (shared_->queue.size() >= shared_->limits.queuedLines) {
    ++shared_->dropped;
    return;
  }
  shared_->queue.push_back(std::move(line));
  if (!started_) start();
  shared_->wake.notify_one();
}

// Under the mutex, with the first line.
void FileEventLog::start() {
  started_ = true;
  try {
    std::thread([shared = shared_] { runWriter(shared); }).detach();
  } catch (const std::system_error&) {
    // No thread, no log; the program goes on without one.
    failedToStart_ = true;
    shared_->queue.clear();
  }
}

std::shared_ptr<FileEventLog> openFileEventLog(const std::string& folder, FileEventLogLimits limits) {
  return std::make_shared<FileEventLog>(folder, limits);
}

}  // namespace larkspan
