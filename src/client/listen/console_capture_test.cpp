/*
 * Checks the capture's switch and both ways of emptying it. The capture is process-wide, so each
 * test sets the switch and drains leftovers before its first line.
 */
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

TEST(ConsoleCapture, TheServersShareLeavesOutMaskedSecrets) {
  set_console_capture(true);
  (void)take_captured_console_lines();
  capture_console_line("set bot_idle \"1\"");
  // The filter goes by the name alone; the masked value plays no part.
  capture_console_line("set rconpassword \"*\"");
  capture_console_line("seta scr_war_scorelimit \"3\"");
  // It has no blank, so the filter finds no name and drops it.
  capture_console_line("junk");
  set_console_capture(false);
  EXPECT_THAT(take_settings_for_server(), ElementsAre("set bot_idle \"1\"", "seta scr_war_scorelimit \"3\""));
  EXPECT_THAT(take_captured_console_lines(), IsEmpty()) << "taken with them";
}

}  // namespace
}  // namespace listen
