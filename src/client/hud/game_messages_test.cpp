/*
 * Drives GameMessages through its print, chat and obituary entry points and checks what lands in
 * the HudView it was given. Each test feeds commands and then reads the windows, the chat lines or
 * the kill icon table back out of that view. The fixture fixes the clock at 5000, so the time
 * stamped on an entry can be compared exactly.
 */
#include "client/hud/game_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/hud/message_feeds.h"
#include "client/ui/testing/menus.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using namespace hud::feed;
namespace command = net::ui::command;

// The first text piece of each entry of a window, and the material of its first icon.
struct Line {
  std::string text;
  std::string icon;
  bool operator==(const Line&) const = default;
};
// Flattens a window to what the tests compare. The emptiness checks make the first piece of each
// kind win, and an entry without an icon keeps an empty icon name, as plain prints do.
std::vector<Line> lines(const MessageFeeds& feeds, std::uint32_t window) {
  std::vector<Line> out;
  for (const KillFeedEntry& entry : feeds.windows[window]) {
    Line line;
    for (const FeedPiece& piece : entry.pieces) {
      if (const auto* text = std::get_if<std::string>(&piece); text && line.text.empty()) line.text = *text;
      if (const auto* icon = std::get_if<::feed::Icon>(&piece); icon && line.icon.empty()) line.icon = icon->material;
    }
    out.push_back(line);
  }
  return out;
}

// Clients 0 "Al" (local) and 1 "Bo" on team 1, 2 "C\x14y" on team 2; the content knows one rifle with a kill icon.
class GameMessagesTest : public ::testing::Test {
 protected:
  GameMessagesTest() : ui(ui::testing::state_of({})) {
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .weapon(testkit::rifle("rifle_mp").kill_icon("hud_icon_rifle", 1, false).record());
    view.client_names = {"Al", "Bo", "C\x14y"};
    view.client_teams = {1, 1, 2};
    view.own_client = 0;
    view.own_team = 1;
    view.clock_ms = 5000;
    ui.assets.localized["MP_HELLO"] = std::make_shared<const std::string>("Hello");
  }

  ui::UiState ui;
  content::ContentRegistry registry = content::new_registry();
  hud::HudView view;
  // Declared last because it is built from the three members above. It is constructed before the
  // fixture's constructor body fills them in, so the tests rely on it seeing names, teams and
  // strings that were added later.
  GameMessages messages{view, ui.assets, registry};
};

TEST_F(GameMessagesTest, PrintsGoToTheirWindowsLocalized) {
  messages.print({.kind = net::ui::PrintKind::Console, .text = "console only"});
  // The control byte in front marks the text as a key into the localized strings, so the window
  // shows Hello and not MP_HELLO.
  messages.print({.kind = net::ui::PrintKind::Normal, .text = "\x14MP_HELLO"});
  messages.print({.kind = net::ui::PrintKind::Bold, .text = "loud"});
  // Comparing the whole window also proves that the console print did not reach it.
  EXPECT_EQ(lines(view.feeds, 0), (std::vector<Line>{{"Hello", ""}}));
  EXPECT_EQ(lines(view.feeds, 1), (std::vector<Line>{{"loud", ""}}));
  EXPECT_EQ(view.feeds.windows[0].front().added, 5000);
}

TEST_F(GameMessagesTest, ChatLinesNameTheSpeakerInTeamColours) {
  messages.chat({.team = false, .client = 1, .tag = 0, .text = "hi"});
  messages.chat({.team = true, .client = 2, .tag = 0, .text = "ho"});
  // A client number past the known names speaks without a name, never out of bounds.
  messages.chat({.team = false, .client = 60, .tag = 0, .text = "who"});
  ASSERT_EQ(view.feeds.chat.size(), 3u);
  // Bo shares team 1 with the local player and gets ^8, client 2 on team 2 gets ^9, and client 60
  // has neither team nor name, which leaves two ^7 codes side by side.
  EXPECT_EQ(view.feeds.chat[0].text, "^8Bo^7: hi");
  EXPECT_EQ(view.feeds.chat[1].text, "(Team) ^9Cy^7: ho");  // the control byte of the name dropped
  EXPECT_EQ(view.feeds.chat[2].text, "^7^7: who");
  EXPECT_EQ(view.feeds.chat[0].time, 5000);
}

TEST_F(GameMessagesTest, ObituariesLookTheirWeaponsUpOnceAndShowTheIcon) {
  const std::vector<command::Obituary> frame{
      {.killer = 2, .victim = 1, .weapon = "rifle_mp", .mean = "MOD_RIFLE_BULLET", .headshot = false},
      {.killer = 2, .victim = 0, .weapon = "rifle_mp", .mean = "MOD_RIFLE_BULLET", .headshot = false},
      {.killer = 1, .victim = 1, .weapon = "", .mean = "MOD_SUICIDE", .headshot = false},
  };
  messages.obituaries(frame);
  // Two deaths share rifle_mp and the third names no weapon, so one entry is enough for the frame.
  EXPECT_EQ(view.kill_icons.icons.size(), 1u);
  // A kill line starts with the killer's name. Bo killed himself, so his line has no killer and
  // starts with the victim's text, with the suicide icon in place of a weapon's.
  EXPECT_EQ(lines(view.feeds, 0), (std::vector<Line>{{"^9Cy^7 ", "hud_icon_rifle"},
                                                     {"^9Cy^7 ", "hud_icon_rifle"},
                                                     {" ^8Bo", "killiconsuicide"}}));
  // The local player's death is the centre message too.
  EXPECT_TRUE(view.feeds.centre_text.has_value());
  EXPECT_EQ(view.feeds.centre_start, 5000);
}

}  // namespace
