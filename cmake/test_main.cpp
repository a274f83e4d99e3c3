// The test programs' main: GoogleMock's own, but for a run of which every test skipped, which exits with 77
// so that CTest (which runs a program a test suite) tells it skipped. Nothing else does: a program's output
// alone cannot say whether a failure came beside the skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (failed == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return 77;
  return failed;
}
