#include "base/one_shot_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace larkspan {
namespace {

TEST(OneShotTimer, RunsOnceOnAThreadOfItsOwnAfterTheDelay) {
  using namespace std::chrono;
  std::promise<std::thread::id> fired;
  const auto start = steady_clock::now();
  startOneShotTimer(milliseconds(20), [&] { fired.set_value(std::this_thread::get_id()); });
  auto future = fired.get_future();
  ASSERT_EQ(future.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_GE(steady_clock::now() - start, milliseconds(20));
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace larkspan
