#include "base/file_event_log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace larkspan {
namespace {

using namespace std::chrono_literals;

constexpr auto kLastLinesWait = 1s;

struct Line {
  spdlog::log_clock::time_point time;
  LogLevel level;
  std::string text;  // "area: message", one line
};

spdlog::level::level_enum levelOf(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warning:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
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

// The writer thread's file: opened at the first batch, and again after a failure.
class Writer {
 public:
  explicit Writer(const Shared& shared) : shared_(shared) {}

  void write(const std::deque<Line>& lines) {
    try {
      if (!sink_) open();
      for (const Line& line : lines) {
        const spdlog::details::log_msg message(line.time, {}, {}, levelOf(line.level), line.text);
        sink_->log(message);
      }
      sink_->flush();
    } catch (const std::exception& failure) {
      // The disk said no (no folder, no right, no room): these lines are lost, and
      // the next batch tries a fresh file. Said once where a terminal may see it, as
      // the log cannot hold its own failure.
      if (!reported_) std::fprintf(stderr, "larkspan: the log cannot be written: %s\n", failure.what());
      reported_ = true;
      sink_.reset();
    }
  }

 private:
  void open() {
    std::error_code error;
    if (std::filesystem::create_directories(shared_.folder, error)) {
      std::filesystem::permissions(shared_.folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
    }
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_st>(
        (shared_.folder / kEventLogFileName).native(), static_cast<std::size_t>(shared_.limits.fileBytes), 1);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %l %v",
                                                                    spdlog::pattern_time_type::utc));
    sink_ = std::move(sink);
  }

  const Shared& shared_;
  std::shared_ptr<spdlog::sinks::rotating_file_sink_st> sink_;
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
          {spdlog::log_clock::now(), LogLevel::warning,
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
  Line line{spdlog::log_clock::now(), level, oneLine(area, message)};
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
