#include "base/thread_checker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace larkspan {
namespace {

// A thread's id can be reused once it has been joined, so every thread that asks stays
// alive until the test has its answers.
class Asker {
 public:
  explicit Asker(const ThreadChecker& checker)
      : thread_([&] {
          answer_.set_value(checker.isCalledOnBoundThread());
          release_.get_future().wait();
        }) {}
  ~Asker() {
    release_.set_value();
    thread_.join();
  }
  bool answer() { return answered_.get(); }

 private:
  std::promise<void> release_;
  std::promise<bool> answer_;
  std::future<bool> answered_ = answer_.get_future();
  std::thread thread_;
};

TEST(ThreadChecker, BindsToTheFirstThreadThatChecks) {
  ThreadChecker checker;
  Asker first(checker);
  EXPECT_TRUE(first.answer());
  // The making thread and any later one are strangers now.
  EXPECT_FALSE(checker.isCalledOnBoundThread());
  Asker second(checker);
  EXPECT_FALSE(second.answer());
}

TEST(ThreadChecker, DetachLetsTheNextThreadBind) {
  ThreadChecker checker;
  ASSERT_TRUE(checker.isCalledOnBoundThread());
  checker.detach();
  Asker next(checker);
  EXPECT_TRUE(next.answer());
  EXPECT_FALSE(checker.isCalledOnBoundThread());
}

TEST(ThreadCheckerDeathTest, AWrongThreadAbortsWithItsPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadChecker checker;
  ASSERT_TRUE(checker.isCalledOnBoundThread());
  EXPECT_DEATH(std::thread([&] { checker.check("window.cpp", 42); }).join(),
               "window.cpp:42: called on the wrong thread");
}

}  // namespace
}  // namespace larkspan
