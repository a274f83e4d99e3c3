/*
 * Runs message_window_settings against a map that stands in for the dvars, first empty to see the
 * defaults, then with one dvar set per case to see limits and rounding.
 */
#include "client/ui/message_window.h"

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace ui {
namespace {

// A name missing from the map becomes nullopt, which selects the default. std::less<> lets find
// take the string_view without building a string.
MessageWindowSettings settings(std::uint32_t window, const std::map<std::string, double, std::less<>>& dvars) {
  return message_window_settings(
      [&](std::string_view name) -> std::optional<double> {
        const auto found = dvars.find(name);
        if (found == dvars.end()) return std::nullopt;
        return found->second;
      },
      window);
}

TEST(MessageWindow, DefaultsPerWindow) {
  // The values are the line count, then message, scroll, fade-in and fade-out times in
  // milliseconds.
  EXPECT_EQ(settings(0, {}), (MessageWindowSettings{4, 5000, 250, 250, 500}));
  EXPECT_EQ(settings(1, {}), (MessageWindowSettings{5, 8000, 250, 250, 10}));
  EXPECT_EQ(settings(2, {}), (MessageWindowSettings{7, 5000, 250, 750, 500}));
  EXPECT_EQ(settings(3, {}), (MessageWindowSettings{5, 5000, 250, 250, 500}));
}

TEST(MessageWindow, LimitsAndRounding) {
  struct Case {
    std::uint32_t window;
    std::string dvar;
    double value;
    // A pointer to member lets each row name the one field it checks.
    std::int32_t MessageWindowSettings::*field;
    std::int32_t want;
  };
  using S = MessageWindowSettings;
  // The window number must agree with the digit in the dvar name, or the row would read a default
  // instead. 0.0004 seconds is 0.4 ms and rounds to 0, while 0.0005 is 0.5 ms and rounds up to 1;
  // 1e12 seconds stops at the largest 32-bit value.
  const Case cases[] = {
      {0, "con_gameMsgWindow0LineCount", 0, &S::line_count, 1},
      {0, "con_gameMsgWindow0LineCount", 1.9, &S::line_count, 1},
      {0, "con_gameMsgWindow0LineCount", 2, &S::line_count, 2},
      {0, "con_gameMsgWindow0LineCount", 3.9, &S::line_count, 3},
      {0, "con_gameMsgWindow0LineCount", 12.7, &S::line_count, 9},
      {0, "con_gameMsgWindow0LineCount", 1e30, &S::line_count, 9},
      {0, "con_gameMsgWindow0LineCount", NAN, &S::line_count, 1},
      {1, "con_gameMsgWindow1FadeOutTime", 0, &S::fade_out_ms, 10},
      {1, "con_gameMsgWindow1FadeOutTime", -5, &S::fade_out_ms, 10},
      {1, "con_gameMsgWindow1FadeOutTime", NAN, &S::fade_out_ms, 10},
      {2, "con_gameMsgWindow2MsgTime", -3, &S::msg_time_ms, 0},
      {2, "con_gameMsgWindow2MsgTime", 0.0004, &S::msg_time_ms, 0},
      {2, "con_gameMsgWindow2MsgTime", 0.0005, &S::msg_time_ms, 1},
      {2, "con_gameMsgWindow2MsgTime", 1e12, &S::msg_time_ms, 2147483647},
      {3, "con_gameMsgWindow3ScrollTime", 1.5, &S::scroll_time_ms, 1500},
      {3, "con_gameMsgWindow3FadeInTime", 0.1234, &S::fade_in_ms, 123},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings(c.window, {{c.dvar, c.value}}).*c.field, c.want) << c.dvar << " " << c.value;
  }
}

}  // namespace
}  // namespace ui
