#include "base/file_event_log.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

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

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// What the callers and the writer thread share; the thread holds it too, so that a
// writer still busy when the log goes never touches freed memory.
struct FileEventLog::Shared {
  const std::filesystem::path folder;
  const FileEventLogLimits limits;

  std::mutex mutex;
  std::condition_variable wake;  // lines came, or the log is going
  std::condition_variable idle;  // the queue was taken to the file
  std::deque<Line> queue;        // guarded by mutex
  std::size_t dropped = 0;       // guarded by mutex
  bool writing = false;          // guarded by mutex: the writer holds a batch
  bool going = false;            // guarded by mutex

  Shared(std::filesystem::path f, FileEventLogLimits l) : folder(std::move(f)), limits(l) {}
};

namespace {

using Shared = FileEventLog::Shared;

// The writer thread's file: opened at the first batch, and again after a failure. A
// line that would take the file past its limit first moves it aside as the older file.
class Writer {
 public:
  explicit Writer(const Shared& shared)
      : shared_(shared), current_(shared.folder / kEventLogFileName), older_(shared.folder / kOlderFileName) {}

  void write(const std::deque<Line>& lines) {
    try {
      if (!file_.is_open()) open();
      for (const Line& line : lines) {
        const std::string text = formatted(line);
        if (size_ > 0 && size_ + text.size() > shared_.limits.fileBytes) rotate();
        file_.write(text.data(), static_cast<std::streamsize>(text.size()));
        size_ += text.size();
      }
      file_.flush();
      if (!file_) throw std::system_error(errno, std::generic_category(), "cannot write " + utf8Of(current_));
    } catch (const std::exception& failure) {
      // The disk said no (no folder, no right, no room): these lines are lost, and
      // the next batch tries a fresh file. Said once where a terminal may see it, as
      // the log cannot hold its own failure.
      if (!reported_) std::fprintf(stderr, "larkspan: the log cannot be written: %s\n", failure.what());
      reported_ = true;
      file_.close();
      file_.clear();
    }
  }

 private:
  void open() {
    std::error_code error;
    if (std::filesystem::create_directories(shared_.folder, error)) {
      std::filesystem::permissions(shared_.folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
    }
    reopen(std::ios::app);
    const auto size = std::filesystem::file_size(current_, error);
    size_ = error ? 0 : size;
  }

  void reopen(std::ios::openmode mode) {
    file_.close();
    file_.clear();
    errno = 0;
    file_.open(current_, std::ios::binary | std::ios::out | mode);
    if (!file_.is_open()) throw std::system_error(errno, std::generic_category(), "cannot open " + utf8Of(current_));
    size_ = 0;
  }

  // The current file becomes the older one and any older one goes. A file that cannot
  // be moved (another program holds it) is started afresh all the same, so that it
  // never grows past its limit.
  void rotate() {
    file_.close();
    bool moved = moveAside();
    if (!moved) {
      // A scanner may hold the file it just saw closed for a moment.
      std::this_thread::sleep_for(100ms);
      moved = moveAside();
    }
    reopen(std::ios::trunc);
    if (!moved) throw std::runtime_error("cannot move " + utf8Of(current_) + " aside");
  }

  bool moveAside() {
    std::error_code error;
    std::filesystem::remove(older_, error);
    std::filesystem::rename(current_, older_, error);
    return !error || error == std::errc::no_such_file_or_directory;
  }

  const Shared& shared_;
  const std::filesystem::path current_;
  const std::filesystem::path older_;
  std::ofstream file_;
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
    : shared_(folder.empty() ? nullptr : std::make_shared<Shared>(pathOf(folder), limits)) {}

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
