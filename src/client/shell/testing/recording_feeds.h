// HUD feeds for tests of the shell's print paths: every message, chat line and obituary the shell hands the
// HUD, in order, with the window, the clock and the display time.
//
//   shell::testing::RecordingFeeds feeds;
//   shell::print_message(shell, input, feeds, 1, "hello");
//   EXPECT_EQ(feeds.messages, (std::vector<shell::testing::Message>{{0, "hello", 0, 0}}));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shell/server_events.h"

namespace shell::testing {

struct Message {
  std::uint32_t window = 0;
  std::string text;
  std::int32_t clock_ms = 0;
  std::uint32_t display_ms = 0;
  bool operator==(const Message&) const = default;
};

class RecordingFeeds final : public HudFeeds {
 public:
  void message(std::uint32_t window, std::string_view text, std::int32_t clock_ms,
               std::uint32_t display_ms) override {
    messages.push_back({window, std::string(text), clock_ms, display_ms});
  }
  void chat(std::string_view line, std::int32_t) override { chats.emplace_back(line); }
  void obituary(const ObituaryLine& line, std::int32_t) override { obituaries.push_back(line); }

  std::vector<Message> messages;
  std::vector<std::string> chats;
  std::vector<ObituaryLine> obituaries;
};

}  // namespace shell::testing
