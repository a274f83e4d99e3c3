// The test programs' main: GoogleMock's own, but for a run of which every test skipped, which exits with 77
// so that CTest (which runs a program a test suite) tells it skipped. Nothing else does: a program's output
// alone cannot say whether a failure came beside the skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// What the leak checker of the checked trees is told to pass over, by library, and only these: SDL's X11
// video starts D-Bus, whose library keeps a buffer for the life of the process by design, and the Vulkan
// validation layer of the GPU tests keeps some of its state when its last instance goes (the GPU test kit
// keeps it loaded, so that its blocks are still named).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libVkLayer_khronos_validation.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (failed == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return 77;
  return failed;
}
