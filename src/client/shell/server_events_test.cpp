/*
 * Drives the shell's print paths, server events, subtitles, renames and the game frame's message
 * sink, then checks the console lines, the HUD entries and the statistics they leave behind. The
 * earlier tests call the free functions with a recording `HudFeeds`, so they see exactly what was
 * handed to the HUD. The kill-icon test and the `ShellMessagesTest` fixture go through
 * `ShellHudFeeds` instead and read the result out of `shell.hud_view`. Settings are written as
 * dvars before the call under test, because the print paths read them from the input state at each
 * print.
 */
#include "client/shell/server_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "client/hud/feed.h"
#include "client/hud/message_feeds.h"
#include "client/input/cvar.h"
#include "client/shell/testing/recording_feeds.h"
#include "client/ui/testing/recording_env.h"
#include "client/ui/testing/ui_store.h"
#include "content/registry.h"
#include "logging/capture.h"
#include "net/server_command.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Message;

// A shell with a few localized strings, two Allies players and an Axis one, and a recording HUD.
struct Prints {
  Shell shell;
  input::InputState input;
  testing::RecordingFeeds feeds;
  ui::testing::RecordingEnv env;

  // Several expectations hang on these values. With own team 2, Ann and Bob are team mates and Cid
  // is an opponent, which decides the name colours in chat. `GAME_SPECTATOR` and
  // `CGAME_PLAYERRENAMES` have no entry here, and tests rely on the fallbacks that gives; adding
  // them would change the expected lines.
  Prints() {
    auto& store = shell.ui.assets;
    ui::testing::add_localized(store, "MP_HELLO", "Hello [{+activate}]");
    ui::testing::add_localized(store, "KEY_OR", "or");
    ui::testing::add_localized(store, "KEY_UNBOUND", "Unbound");
    ui::testing::add_localized(store, "KEY_SPACE", "Space");
    ui::testing::add_localized(store, "GAME_DEAD", "DEAD");
    shell.player_names = {"Ann", "Bob", "Cid"};
    shell.player_teams = {2, 2, 1};
    shell.own_team = 2;
    shell.clock_ms = 1234;
  }
  void print(std::uint8_t kind, std::string_view text) { print_message(shell, input, feeds, kind, text); }
  void event(const net::ui::UiEvent& event) { apply_server_event(shell, input, env, feeds, event); }
  std::vector<std::string> lines() const { return {shell.console_lines.begin(), shell.console_lines.end()}; }
};

TEST(PrintMessage, KindsReachTheirWindowsAndNoPrintSparesTheHud) {
  Prints p;
  p.print(0, "console only");
  p.print(1, "game");
  // Kind 7 stands for any value above 1: the kind is not limited to 2, and all the rest fall
  // through to the bold window.
  p.print(7, "bold");
  EXPECT_THAT(p.lines(), ElementsAre("console only", "game", "bold"));
  // The recorded numbers are the shell's clock, 1234, and a display time of 0, since only
  // subtitles bring a time of their own.
  EXPECT_EQ(p.feeds.messages,
            (std::vector<Message>{{kGameMessageWindow, "game", 1234, 0}, {kBoldMessageWindow, "bold", 1234, 0}}));
  // The counters are indexed by window, so the console-only print is counted nowhere.
  EXPECT_EQ(p.shell.hud_view.stats.messages, (std::array<std::uint32_t, 4>{1, 1, 0, 0}));

  // The flag takes effect through the settings refresh inside the next print: `print_console` then
  // returns early, while the window still gets its line.
  input::cvar::set(p.input.dvars, "cl_noprint", "1", false);
  p.print(1, "quiet");
  EXPECT_EQ(p.lines().size(), 3u) << "cl_noprint keeps the console as it was";
  EXPECT_EQ(p.feeds.messages.back().text, "quiet");
}

TEST(PrintMessage, CentrePrintTimeFollowsCheats) {
  struct Case {
    std::string_view cheats;
    std::string_view centre;
    std::int32_t ms;
  };
  // The centre time is seconds turned into whole milliseconds. Without cheats the 10 is ignored
  // and 3000 stays. With them 10 gives 10000, 0.0015 is 1.5 ms and is rounded up to 2, and 1e12 is
  // capped at the largest 32-bit value. A `sv_cheats` of "nan" counts as on, so 2 gives 2000.
  for (const Case c : {Case{"0", "10", 3000}, Case{"1", "10", 10000}, Case{"1", "0.0015", 2},
                       Case{"1", "1e12", 2147483647}, Case{"nan", "2", 2000}}) {
    SCOPED_TRACE(c.cheats);
    Prints p;
    input::cvar::set(p.input.dvars, "sv_cheats", c.cheats, false);
    input::cvar::set(p.input.dvars, "cg_centertime", c.centre, false);
    // A console-only print is enough, because the settings are refreshed whatever the kind.
    p.print(0, "x");
    EXPECT_EQ(p.shell.centre_print_ms, c.ms) << c.centre;
  }
}

TEST(PrintMessage, KeyPlaceholdersNameTheBoundKeys) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> binds;
    std::string_view shown;
  };
  // Letter keys show in upper case and the space key through its localized `KEY_SPACE`. The second
  // case binds three keys but names two, F and G, joined by `KEY_OR`. In the last case F is bound
  // to another command, so the unbound form with the command in parentheses appears.
  const Case cases[] = {
      {{{"f", "+activate"}}, "Hello F"},
      {{{"f", "+activate"}, {"space", "+ACTIVATE"}, {"g", "+activate"}}, "Hello F or G"},
      {{{"space", "+activate"}}, "Hello Space"},
      {{{"f", "+attack"}}, "Hello Unbound(+activate)"},
  };
  for (const Case& c : cases) {
    Prints p;
    for (const auto& [key, command] : c.binds) p.input.binds[key] = command;
    // The text is a reference to a localized string, and the key placeholder sits inside that
    // string. Localizing therefore has to come before the placeholders are replaced, or none would
    // be found.
    p.print(1, "&MP_HELLO");
    EXPECT_THAT(p.lines(), ElementsAre(std::string(c.shown)));
  }
}

TEST(ServerEvents, ChatLinesCarryStatusTeamAndColour) {
  struct Case {
    net::ui::event::Chat chat;
    std::string_view line;
  };
  // A line is built from status, team mark, coloured name and text. Bob shares own team 2 and gets
  // ^8, Cid on team 1 gets ^9. Client 9 lies past the three known names, so the name is empty and
  // the colour the neutral ^7. Tag 2 shows its bare key because the fixture has no text for it.
  const Case cases[] = {
      // A dead team mate's team chat.
      {{.team = true, .client = 1, .tag = 1, .text = "go"}, "^8(DEAD) (Team) ^8Bob^7: go"},
      {{.team = false, .client = 2, .tag = 0, .text = "hi"}, "^9Cid^7: hi"},
      {{.team = false, .client = 9, .tag = 2, .text = "who"}, "^7(GAME_SPECTATOR) ^7^7: who"},
  };
  for (const Case& c : cases) {
    Prints p;
    p.event(c.chat);
    EXPECT_THAT(p.lines(), ElementsAre(std::string(c.line)));
    EXPECT_THAT(p.feeds.chats, ElementsAre(std::string(c.line)));
  }

  // A spectator has neither mates nor opponents: Ann's team 2 differs from own team 3, yet she
  // gets the neutral ^7 and not ^9.
  Prints spectator;
  spectator.shell.own_team = 3;
  spectator.event(net::ui::event::Chat{.team = false, .client = 0, .tag = 0, .text = "x"});
  EXPECT_THAT(spectator.lines(), ElementsAre("^7Ann^7: x"));

  // Open chat is dropped before it reaches the console or the counter, so one of the two events is
  // counted.
  Prints team_only;
  input::cvar::set(team_only.input.dvars, "cg_teamChatsOnly", "1", false);
  team_only.event(net::ui::event::Chat{.team = false, .client = 0, .tag = 0, .text = "dropped"});
  team_only.event(net::ui::event::Chat{.team = true, .client = 0, .tag = 0, .text = "kept"});
  EXPECT_THAT(team_only.lines(), ElementsAre("(Team) ^8Ann^7: kept"));
  EXPECT_EQ(team_only.shell.hud_view.stats.chat, 1u);
}

TEST(ServerEvents, TheBuiltinsTextsPrintAndSetThroughTheServersRule) {
  // The command texts a server script's iprintln, iprintlnbold and setclientdvar send.
  Prints p;
  // Given a value of its own first, so that a refused change can be told from a dvar that was
  // never set.
  input::cvar::set(p.input.dvars, "fs_game", "mods/mine", false);
  const auto events = logging::capture_events([&] {
    for (const net::ui::ServerCommand& sent : std::vector<net::ui::ServerCommand>{
             net::ui::command::Print{net::ui::PrintKind::Normal, "MP_HELLO"},
             net::ui::command::Print{net::ui::PrintKind::Bold, "big news"},
             net::ui::command::SetDvar{"ui_mapname", "mp_ruins"},
             net::ui::command::SetDvar{"fs_game", "mods/evil"},
         }) {
      // Each command is encoded to its wire text and parsed back, so the events applied below are
      // what a client would get from the server, not the structures written above.
      const auto parsed = net::ui::parse_server_command(net::ui::encode_server_command(sent));
      ASSERT_TRUE(parsed);
      std::visit(
          [&](const auto& command) {
            // The visitor is compiled for every alternative of the parsed command, including those
            // a `UiEvent` cannot hold. The compile-time test keeps the call from being built for
            // them; a plain `if` would not compile.
            if constexpr (std::is_constructible_v<net::ui::UiEvent, decltype(command)>) p.event(command);
          },
          *parsed);
    }
  });
  // The first text arrives as a bare key and is still localized. No key is bound in this test, so
  // the placeholder takes its unbound form.
  EXPECT_EQ(p.feeds.messages, (std::vector<Message>{{kGameMessageWindow, "Hello Unbound(+activate)", 1234, 0},
                                                    {kBoldMessageWindow, "big news", 1234, 0}}));
  EXPECT_EQ(input::cvar::text_or_empty(p.input.dvars, "ui_mapname"), "mp_ruins");
  EXPECT_EQ(input::cvar::text_or_empty(p.input.dvars, "fs_game"), "mods/mine");
  // Stops the test here if nothing was logged, since `back()` on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "the server may not set this dvar");
  EXPECT_EQ(events.back().field("cvar"), "fs_game");
}

TEST(ServerEvents, ObituariesTakeThePlayersNamesAndMapsCloseTheMenus) {
  Prints p;
  // Victim 40 has no entry among the three names, so the expected name is empty, while `raw` keeps
  // the number as it was sent.
  const net::ui::event::Obituary obituary{.killer = 0, .victim = 40, .weapon = "ak47_mp", .mean = "MOD_HEAD_SHOT",
                                          .headshot = true};
  p.event(obituary);
  EXPECT_THAT(p.feeds.obituaries,
              ElementsAre(ObituaryLine{.attacker = "Ann", .victim = "", .weapon = "ak47_mp",
                                       .mean = "MOD_HEAD_SHOT", .headshot = true, .raw = obituary}));
  EXPECT_EQ(p.shell.hud_view.stats.obituaries, 1u);

  // A script menu still waiting to open must not survive a map change, so the map event has to
  // clear it as well as the open menus.
  p.shell.ui.pending_script_menu = ui::PendingScriptMenu{"team_marinesopfor", 1};
  p.event(net::ui::event::Map{"mp_ruins"});
  EXPECT_FALSE(p.shell.ui.pending_script_menu);
  EXPECT_THAT(p.shell.ui.open_stack, IsEmpty());
  EXPECT_TRUE(p.shell.ui.active) << "the menus come back once they are closed";
  p.event(net::ui::event::ScoresChanged{});
  // Covers the whole test: neither the obituary, the map change nor the score event writes to the
  // console.
  EXPECT_THAT(p.lines(), IsEmpty());
}

TEST(Subtitles, KeepTheMinimumAndTheCutAndStayOffTheConsole) {
  struct Case {
    std::uint32_t given;
    std::string_view minimum;
    std::uint32_t shown;
  };
  // The minimum is in seconds: 500 ms is raised to 2000 by a minimum of 2, and 3000 stays because
  // it exceeds 1000. 4,000,000,000 does not fit a signed 32-bit time and is cut to 2,147,483,647.
  // A minimum that is no number acts as 0, so 100 stays.
  for (const Case c : {Case{500, "2", 2000}, Case{4000000000u, "0", 2147483647u}, Case{3000, "1", 3000},
                       Case{100, "x", 100}}) {
    Prints p;
    input::cvar::set(p.input.dvars, "cg_subtitleMinTime", c.minimum, false);
    show_subtitle(p.shell, p.input, p.feeds, "line", c.given);
    EXPECT_EQ(p.feeds.messages, (std::vector<Message>{{kSubtitleWindow, "line", 1234, c.shown}})) << c.given;
    EXPECT_THAT(p.lines(), IsEmpty());
  }
}

TEST(Renames, PrintAsGameMessagesWithTheFallbackWord) {
  Prints p;
  // The old name is spelled like a reference to a string that does exist here. If the finished
  // line were localized as other messages are, "Hello" would appear in place of the name.
  p.shell.renames = {{"&MP_HELLO", "Bob"}};
  print_renames(p.shell, p.input, p.feeds);
  EXPECT_THAT(p.lines(), ElementsAre("&MP_HELLO^7 renamed to Bob")) << "a name is never localized";
  EXPECT_EQ(p.feeds.messages.size(), 1u);
  EXPECT_THAT(p.shell.renames, IsEmpty());

  // Once the string exists it replaces the built-in "renamed to", which shows that the wording is
  // looked up at each print.
  ui::testing::add_localized(p.shell.ui.assets, "CGAME_PLAYERRENAMES", "is now");
  p.shell.renames = {{"Ann", "Annie"}};
  print_renames(p.shell, p.input, p.feeds);
  EXPECT_EQ(p.lines().back(), "Ann^7 is now Annie");
}

// The shell's own kill feed draws from the server's obituary: the weapon's icon from the HUD's table, the
// means-of-death icon for a weapon the table lacks.
TEST(ServerEvents, TheShellsKillFeedShowsTheWeaponsIcon) {
  struct Case {
    std::string weapon;
    std::string icon;
    float width;
  };
  // Width 0: the means-of-death icon's own square.
  const Case cases[] = {{"ak47_mp", "hud_icon_ak47", 2.8f}, {"unknown_mp", "killicondied", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    Shell shell;
    // The names go into the HUD view and not into `player_names`, because the kill feed draws from
    // the view.
    shell.hud_view.client_names = {"Ann", "Bob"};
    shell.hud_view.kill_icons.icons["ak47_mp"] = {.material = "hud_icon_ak47", .aspect_class = 1};
    ShellHudFeeds feeds(shell);
    feeds.obituary({.attacker = "Ann", .victim = "Bob", .weapon = c.weapon, .mean = "MOD_RIFLE_BULLET",
                    .raw = {.killer = 0, .victim = 1, .weapon = c.weapon, .mean = "MOD_RIFLE_BULLET"}},
                   500);
    ASSERT_EQ(shell.hud_view.feeds.windows[0].size(), 1u);
    // The pieces are the attacker, the icon and the victim, in that order, so the icon is at index
    // 1. The size is asserted first because the index is unchecked.
    const auto& pieces = shell.hud_view.feeds.windows[0][0].pieces;
    ASSERT_EQ(pieces.size(), 3u);
    const auto* icon = std::get_if<::feed::Icon>(&pieces[1]);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->material, c.icon);
    // A width of 0 in the table means that the width is not compared for that case.
    if (c.width > 0) {
      EXPECT_FLOAT_EQ(icon->width, c.width);
    }
    EXPECT_EQ(shell.hud_view.feeds.windows[0][0].added, 500);
  }
}

// The game frame's messages through the shell's one route: clients 0 "Al" (local) and 1 "Bo" on team 1,
// 2 "C\x14y" on team 2; the content knows one rifle with a kill icon.
class ShellMessagesTest : public ::testing::Test {
 protected:
  ShellMessagesTest() {
    // `messages` was built before this body runs but holds a reference to the registry, so the
    // weapon added here is visible to it.
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .weapon(testkit::rifle("rifle_mp").kill_icon("hud_icon_rifle", 1, false).record());
    // Names and teams are set twice because chat reads the shell's lists and the kill feed the
    // view's. The hex escape ends before "y", which is no hex digit; a following letter from a to
    // f would be swallowed into it.
    shell.player_names = shell.hud_view.client_names = {"Al", "Bo", "C\x14y"};
    shell.player_teams = shell.hud_view.client_teams = {1, 1, 2};
    shell.hud_view.own_client = 0;
    shell.own_team = shell.hud_view.own_team = 1;
    shell.clock_ms = 5000;
    ui::testing::add_localized(shell.ui.assets, "MP_HELLO", "Hello");
  }
  // Flattens each feed entry into one string, with an icon written as its material in brackets, so
  // that a test can compare whole lines. Colour codes stay in the text.
  std::vector<std::string> texts(std::uint32_t window) const {
    std::vector<std::string> out;
    for (const hud::feed::KillFeedEntry& entry : shell.hud_view.feeds.windows[window]) {
      std::string line;
      for (const hud::feed::FeedPiece& piece : entry.pieces) {
        if (const auto* text = std::get_if<std::string>(&piece)) line += *text;
        if (const auto* icon = std::get_if<::feed::Icon>(&piece)) line += "[" + icon->material + "]";
      }
      out.push_back(line);
    }
    return out;
  }

  // The order of these members matters: `messages` keeps references to the three before it, so it
  // must be built last and destroyed first.
  Shell shell;
  input::InputState input;
  content::ContentRegistry registry = content::new_registry();
  ShellMessages messages{shell, input, registry};
};

TEST_F(ShellMessagesTest, PrintsGoToTheirWindowsAndTheConsoleAndAreCounted) {
  messages.print({.kind = net::ui::PrintKind::Console, .text = "console only"});
  messages.print({.kind = net::ui::PrintKind::Normal, .text = "\x14MP_HELLO"});
  messages.print({.kind = net::ui::PrintKind::Bold, .text = "loud"});
  EXPECT_THAT(texts(kGameMessageWindow), ElementsAre("Hello"));
  EXPECT_THAT(texts(kBoldMessageWindow), ElementsAre("loud"));
  EXPECT_EQ(shell.hud_view.feeds.windows[0].front().added, 5000);
  // All three prints reach the console, but just the two that also went to a window are counted
  // below.
  EXPECT_EQ(shell.console_lines.size(), 3u);
  EXPECT_EQ(shell.hud_view.stats.messages, (std::array<std::uint32_t, 4>{1, 1, 0, 0}));
}

TEST_F(ShellMessagesTest, ChatLinesNameTheSpeakerInTeamColoursWithoutItsControlBytes) {
  messages.chat({.team = false, .client = 1, .tag = 0, .text = "hi"});
  messages.chat({.team = true, .client = 2, .tag = 0, .text = "ho"});
  // A client number past the known names speaks without a name, never out of bounds.
  messages.chat({.team = false, .client = 60, .tag = 0, .text = "who"});
  const auto& chat = shell.hud_view.feeds.chat;
  ASSERT_EQ(chat.size(), 3u);
  EXPECT_EQ(chat[0].text, "^8Bo^7: hi");
  EXPECT_EQ(chat[1].text, "(Team) ^9Cy^7: ho");
  EXPECT_EQ(chat[2].text, "^7^7: who");
  EXPECT_EQ(chat[0].time, 5000);
  EXPECT_EQ(shell.hud_view.stats.chat, 3u);
  // Team chat only: the others' open chat is dropped before it is counted.
  input::cvar::set(input.dvars, "cg_teamChatsOnly", "1", false);
  messages.chat({.team = false, .client = 1, .tag = 0, .text = "dropped"});
  EXPECT_EQ(shell.hud_view.stats.chat, 3u);
}

TEST_F(ShellMessagesTest, AFramesObituariesLookTheirWeaponsUpOnceAndShowTheIcon) {
  const std::vector<net::ui::command::Obituary> frame{
      {.killer = 2, .victim = 1, .weapon = "rifle_mp", .mean = "MOD_RIFLE_BULLET", .headshot = false},
      {.killer = 2, .victim = 0, .weapon = "rifle_mp", .mean = "MOD_RIFLE_BULLET", .headshot = false},
      {.killer = 1, .victim = 1, .weapon = "", .mean = "MOD_SUICIDE", .headshot = false},
  };
  messages.obituaries(frame);
  // Two obituaries share the rifle and the third names no weapon, so a single icon is stored; an
  // empty weapon name must not leave an entry.
  EXPECT_EQ(shell.hud_view.kill_icons.icons.size(), 1u);
  const auto lines = texts(kGameMessageWindow);
  ASSERT_EQ(lines.size(), 3u);
  // Killer 2 is on team 2 against own team 1, hence the opponents' ^9, and the control byte in the
  // name is gone.
  EXPECT_TRUE(lines[0].starts_with("^9Cy^7 [hud_icon_rifle]")) << lines[0];
  EXPECT_TRUE(lines[2].find("[killiconsuicide]") != std::string::npos) << lines[2];
  EXPECT_EQ(shell.hud_view.stats.obituaries, 3u);
  // The local player's death is the centre message too.
  EXPECT_TRUE(shell.hud_view.feeds.centre_text.has_value());
  // The second obituary has victim 0, the view's own client, and that one sets the centre text,
  // stamped with the shell's clock.
  EXPECT_EQ(shell.hud_view.feeds.centre_start, 5000);
}

}  // namespace
}  // namespace shell
