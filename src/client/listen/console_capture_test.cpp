#include "client/listen/console_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace listen {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ConsoleCapture, KeepsLinesOnlyWhileSwitchedOn) {
  set_console_capture(false);
  (void)take_captured_console_lines();

  capture_console_line("set before \"1\"");
  EXPECT_THAT(take_captured_console_lines(), IsEmpty()) << "the capture starts off";

  set_console_capture(true);
  capture_console_line("set a \"1\"");
  capture_console_line("seta b \"2\"");
  set_console_capture(false);
  capture_console_line("set after \"3\"");
  EXPECT_THAT(take_captured_console_lines(), ElementsAre("set a \"1\"", "seta b \"2\"")) << "kept past switching off";
  EXPECT_THAT(take_captured_console_lines(), IsEmpty()) << "taken once";
}

}  // namespace
}  // namespace listen
