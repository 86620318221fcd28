// The entry point of the unit-test programs in the cross build, where -municode asks
// every program for wmain.

#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
