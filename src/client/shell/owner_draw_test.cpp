/*
 * Tests the owner-draw items through two calls: info_text, judged by what a recording draw context
 * captured, and owner_draw_key, judged by the dvars, selection and refresh state it leaves behind.
 * The Items fixture builds a fresh shell, item, rectangle and colour, so a table case that makes
 * its own Items can't inherit state from the one before. Dvars, localized strings and tables must
 * be set before the draw or key call, because that call reads them. Time comes from the fixture's
 * clock, which moves only when a test advances it.
 */
#include "client/shell/owner_draw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "client/shell/frame.h"
#include "client/shell/testing/browser_shell.h"
#include "client/ui/roles.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace shell {
namespace {

using client::serverlist::BrowserSource;
using client::serverlist::LastRefresh;
using client::serverlist::testing::v4;
using ::testing::ElementsAre;

// Builds on BrowserShell, which supplies the shell, the environment and the clock. The scales,
// offsets and rectangle are all different numbers, so a mixed-up axis or a forgotten scale shows
// in the expected positions.
struct Items : testing::BrowserShell {
  testkit::RecordingUi2d ctx;
  ::assets::zone::MenuItem item;
  ui::PixelRect rect{100, 200, 40, 20};
  ui::Rgba colour{1, 0.5f, 0.25f, 1};

  Items() {
    shell.ui.placement.scale_x = 2;
    shell.ui.placement.scale_y = 2;
    testkit::add_test_fonts(shell.ui.assets, 48);
    item.text_scale = 0.5f;
    item.text_align_x = 3;
    item.text_align_y = 4;
  }
  // The texts the item draws now.
  std::vector<std::string> draw(std::uint32_t id) {
    // Clearing first makes each call's recording stand alone, so one fixture can draw several ids
    // in a row. Only menu texts are returned. A picture never appears in the result, so tests of
    // pictures look at the context itself.
    ctx.clear();
    ui::menu_roles::owner_draw(item.window) = id;
    info_text(env, shell.ui, ctx, item, rect, colour);
    return ctx.texts_of(testkit::DrawKind::MenuText);
  }
  bool key(std::int32_t id, std::uint32_t event) { return owner_draw_key(env, shell.ui, id, event); }
};

TEST(OwnerDrawText, LabelsOfTheBrowserAndThePickers) {
  struct Case {
    const char* name;
    std::uint32_t id;
    std::vector<std::pair<const char*, const char*>> dvars;
    std::string text;
  };
  // Labels whose key was not localized come out as the key itself, which is why EXE_FAVORITES and
  // EXE_KEYCHANGE appear in the expected texts. The two pickers number their types differently: 2
  // is Search and Destroy for id 205, but id 253 has the entry for every type at 0, so there it is
  // 3.
  const Case cases[] = {
      {"game type by ui_gametype", 205, {{"ui_gametype", "2"}}, "Search and Destroy"},
      {"game type beyond the table", 205, {{"ui_gametype", "7"}}, "Every type"},
      {"game type below 1", 205, {{"ui_gametype", "-3"}}, "Team Deathmatch"},
      {"local", 220, {{"ui_netSource", "0"}}, "Source: Local"},
      {"internet", 220, {{"ui_netSource", " 1 "}}, "Source: Internet"},
      {"favourites", 220, {{"ui_netSource", "2"}}, "Source: EXE_FAVORITES"},
      // The label follows the list's whole-number rule: 1.5 lists the local network.
      {"1.5 names the list it shows", 220, {{"ui_netSource", "1.5"}}, "Source: Local"},
      {"filter", 222, {}, "Filter: Every type"},
      {"current game type, localized", 245, {{"ui_netGametypeName", "dm"}}, "Deathmatch!"},
      {"current game type falls back to war", 245, {{"ui_netGametypeName", "ctf"}}, "Team Deathmatch"},
      {"key change", 250, {}, "EXE_KEYCHANGE"},
      {"join type", 253, {{"ui_joinGameType", "3"}}, "Search and Destroy"},
      {"join type of every game type", 253, {{"ui_joinGameType", "0"}}, "Every type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items f;
    f.localize("EXE_ALL", "Every type");
    f.localize("EXE_NETSOURCE", "Source: &&1");
    f.localize("EXE_LOCAL", "Local");
    f.localize("EXE_INTERNET", "Internet");
    f.localize("EXE_SERVERFILTER", "Filter: &&1");
    f.localize("FREE-FOR-ALL", "Deathmatch!");
    for (const auto& [name, value] : c.dvars) f.set(name, value);
    EXPECT_THAT(f.draw(c.id), ElementsAre(c.text));
  }
}

TEST(OwnerDrawText, PlacedByTheItemsTextOffsetInPixels) {
  Items f;
  f.draw(222);
  ASSERT_EQ(f.ctx.texts().size(), 1u);
  const auto& text = *f.ctx.texts()[0];
  // The item's offset is scaled before it is added to the rectangle's corner: 100 + 3 * 2 = 106
  // across and 200 + 4 * 2 = 208 down.
  EXPECT_EQ(text.x, 106);
  EXPECT_EQ(text.y, 208);
  EXPECT_EQ(text.align_x, 5);
  EXPECT_EQ(text.align_y, 5);
  EXPECT_EQ(text.scale, 0.5f);
  EXPECT_EQ(text.colour, f.colour);
}

TEST(OwnerDrawText, KeyWaitAndNothingForOtherIds) {
  Items f;
  // With a bind wait set, id 250 changes its text from the change prompt to the wait prompt.
  f.shell.ui.bind_wait = std::pair<std::size_t, std::size_t>{0, 0};
  EXPECT_THAT(f.draw(250), ElementsAre("EXE_KEYWAIT"));
  EXPECT_TRUE(f.draw(999).empty());
  // An empty game-type table still yields one text, an empty one. That differs from id 999 above,
  // which draws no text at all.
  f.shell.tables.game_types.clear();
  EXPECT_THAT(f.draw(245), ElementsAre(""));
}

// Id 247 picks its text from the source, the master setting and the age of the last refresh. A
// blank cl_masters wins over a running Internet refresh. For the other sources the server count
// shows at 1 s and has given way to the stored stamp at 2 s, and a refresh of a different source
// counts as none.
TEST(OwnerDrawText, RefreshState) {
  struct Case {
    const char* name;
    const char* net_source;
    const char* masters;
    std::optional<BrowserSource> refreshed;
    std::chrono::milliseconds ago;
    std::string text;
    bool pulses;
  };
  const Case cases[] = {
      {"no master set", "1", "  ", BrowserSource::Internet, std::chrono::seconds(1), "No master server set (cl_masters)",
       false},
      {"waiting for the master", "1", "master.example", BrowserSource::Internet, std::chrono::seconds(4),
       "Waiting for the master", true},
      {"local, 1 s in", "0", "", BrowserSource::Local, std::chrono::seconds(1), "Getting info for 2 servers", true},
      {"favourites, 1 s in", "2", "", BrowserSource::Favorites, std::chrono::seconds(1), "Getting info for 1 servers",
       true},
      {"local, 2 s in", "0", "", BrowserSource::Local, std::chrono::seconds(2), "Refreshed Jan 5", false},
      {"another source's refresh", "0", "", BrowserSource::Favorites, std::chrono::seconds(1), "Refreshed Jan 5", false},
      {"internet stamp", "1", "master.example", std::nullopt, {}, "Refreshed Feb 6", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items f;
    f.localize("EXE_WAITINGFORMASTERSERVERRESPONSE", "Waiting for the master");
    f.localize("EXE_GETTINGINFOFORSERVERS", "Getting info for &&1 servers");
    f.localize("EXE_REFRESHTIME", "Refreshed &&1");
    f.set("ui_lastServerRefresh_0", "Jan 5");
    f.set("ui_lastServerRefresh_1", "Feb 6");
    f.set("ui_netSource", c.net_source);
    f.set("cl_masters", c.masters);
    // Two local rows against one favourite make the count in the text reveal which list was read.
    f.shell.server_list.local_rows = {testing::answered_server("a", "mp_ruins"), testing::answered_server("b", "mp_yard")};
    f.shell.server_list.favorites = {testing::answered_server("c", "mp_ruins")};
    // The refresh is stamped with the present time and the clock moves on afterwards, so `ago` is
    // exactly the age the item sees. In the other order every refresh would look brand new.
    if (c.refreshed) f.shell.server_list.last_refresh = LastRefresh{f.clock.now(), *c.refreshed};
    f.clock.advance(c.ago);
    EXPECT_THAT(f.draw(247), ElementsAre(c.text));
    const ui::Rgba drawn = f.ctx.texts()[0]->colour;
    if (!c.pulses) {
      EXPECT_EQ(drawn, f.colour);
      continue;
    }
    // The division comes before the conversion to double, so the phase moves in whole steps of 75
    // ms. The sine is squeezed into 0 to 1, which keeps the fade between 0.8 and 1.0, and it
    // multiplies alpha as well as the three colours.
    const double t = static_cast<double>(clock_ms(f.shell) / 75);
    const float fade = static_cast<float>(1.0 - 0.2 * (std::sin(t) * 0.5 + 0.5));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(drawn[i], f.colour[i] * fade) << i;
  }
  Items lost;
  lost.set("ui_netSource", "1");
  lost.set("cl_masters", "master.example");
  // The failure flag alone brings up this text: a master is set and no refresh was recorded.
  lost.shell.server_list.no_master = true;
  EXPECT_THAT(lost.draw(247), ElementsAre("Cannot find the master server (cl_masters)"));
}

TEST(OwnerDrawText, MapPreviewOnlyForASelectedMap) {
  Items f;
  f.shell.tables.selected_map = 3;
  f.draw(254);
  ASSERT_EQ(f.ctx.quads().size(), 1u);
  const auto& quad = *f.ctx.quads()[0];
  EXPECT_EQ(f.ctx.image_name(quad.image), "loadscreen_mp_yard");
  // The rectangle is used as given, without the placement's scale of 2, since it is already in
  // pixels. The picture is drawn in plain white, not in the item's colour.
  EXPECT_EQ(testkit::rect_values(quad.rect), (std::array<float, 4>{100, 200, 40, 20}));
  EXPECT_EQ(quad.colour, (ui::Rgba{1, 1, 1, 1}));
  f.shell.tables.selected_map = 4;
  f.draw(254);
  EXPECT_TRUE(f.ctx.draws().empty());
}

TEST(OwnerDrawText, CentredMessageFromTheFeedRecord) {
  Items f;
  hud::feed::MessageFeeds feeds;
  feeds.centre_text = "You killed Bob";
  feeds.centre_start = 1000;
  // The message started at 1000, so it is 1000 ms old here and still shown.
  f.shell.game.hud_time = 2000;
  ui::menu_roles::owner_draw(f.item.window) = 90;
  info_text(f.env, f.shell.ui, f.ctx, f.item, f.rect, f.colour, {.feeds = &feeds});
  EXPECT_THAT(f.ctx.texts_of(testkit::DrawKind::MenuText), ElementsAre("You killed Bob"));
  // These calls bypass the fixture's draw to pass the feeds, so the context has to be cleared by
  // hand. Otherwise the first message would still be recorded at the last check.
  f.ctx.clear();
  info_text(f.env, f.shell.ui, f.ctx, f.item, f.rect, f.colour);
  EXPECT_TRUE(f.ctx.draws().empty()) << "no HUD: nothing";
}

TEST(OwnerDrawKey, CyclingDvars) {
  struct Case {
    const char* name;
    std::int32_t id;
    const char* dvar;
    const char* before;
    std::uint32_t key;
    const char* after;
  };
  // Mouse1 and Enter step forward, Mouse2 steps back, and both directions wrap. Id 205 runs over 0
  // to 2, id 253 over 0 to 3. A value outside the range, such as 7, lands back inside it.
  const Case cases[] = {
      {"game type forward", 205, "ui_gametype", "0", kKeyMouse1, "1"},
      {"game type back", 205, "ui_gametype", "0", kKeyMouse2, "2"},
      {"game type wraps", 205, "ui_gametype", "2", kKeyEnter, "0"},
      {"game type from beyond", 205, "ui_gametype", "7", kKeyMouse1, "2"},
      {"net source forward", 220, "ui_netSource", "2", kKeyMouse1, "0"},
      {"net source back", 220, "ui_netSource", "2", kKeyMouse2, "1"},
      {"net source from 0 back", 220, "ui_netSource", "0", kKeyMouse2, "2"},
      {"join type forward", 253, "ui_joinGameType", "3", kKeyMouse1, "0"},
      {"join type back", 253, "ui_joinGameType", "3", kKeyMouse2, "2"},
      {"join type from every", 253, "ui_joinGameType", "0", kKeyMouse2, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items f;
    f.set(c.dvar, c.before);
    // A server is selected beforehand so that clearing the selection can be seen.
    f.shell.selected_server = v4(10, 0, 0, 5);
    EXPECT_TRUE(f.key(c.id, c.key));
    EXPECT_EQ(f.dvar(c.dvar), c.after);
    EXPECT_EQ(f.shell.selected_server.has_value(), c.id == 205) << "220 and 253 clear the selection";
    if (c.id == 220) {
      ASSERT_TRUE(f.shell.server_list.last_refresh) << "and 220 refreshes";
      // Ties the BrowserSource enumerators to the numbers ui_netSource holds: reordering the enum
      // would refresh a different list than the label names.
      EXPECT_EQ(static_cast<int>(f.shell.server_list.last_refresh->source), std::stoi(c.after));
    }
  }
}

TEST(OwnerDrawKey, KeysTheButtonsLeaveToTheMenus) {
  Items f;
  f.set("ui_gametype", "0");
  f.shell.selected_server = v4(10, 0, 0, 5);
  EXPECT_FALSE(f.key(205, 'a'));
  // 0x110005 lies above the last Unicode code point, 0x10FFFF, so it is a key code and not a typed
  // character. It is refused just like the letter.
  EXPECT_FALSE(f.key(205, 0x110000 + 5));
  EXPECT_FALSE(f.key(247, kKeyEnter));
  EXPECT_FALSE(f.key(999, kKeyEnter));
  EXPECT_EQ(f.dvar("ui_gametype"), "0");
  EXPECT_TRUE(f.key(222, kKeyMouse2));
  EXPECT_FALSE(f.shell.selected_server);
  ui::UiEnv& env = f.env;  // the menus reach the keys through the shell's UiEnv
  EXPECT_TRUE(env.owner_draw_key(f.shell.ui, 205, kKeyEnter));
  EXPECT_EQ(f.dvar("ui_gametype"), "1");
  EXPECT_FALSE(env.owner_draw_key(f.shell.ui, 205, 'a'));

  f.shell.tables.game_types.clear();
  EXPECT_FALSE(f.key(205, kKeyEnter)) << "an empty table leaves the key";
  EXPECT_TRUE(f.key(245, kKeyEnter)) << "245 takes it all the same";
  EXPECT_FALSE(f.frame.pending_map_row);
}

TEST(OwnerDrawKey, CyclingTheCurrentGameTypeKeepsOrMovesTheMap) {
  struct Case {
    const char* name;
    const char* from;
    std::uint32_t key;
    std::size_t selected_before;
    const char* to;
    std::size_t selected_after;
    // The row within the new type's own list, while selected_after is an index into the whole map
    // table. For mp_yard under sd these are 1 and 3.
    std::int64_t pending;
  };
  // war lists mp_alpha and mp_ruins; dm mp_alpha, mp_bravo, mp_ruins; sd mp_alpha and mp_yard.
  const Case cases[] = {
      {"the map stays where the new list has it", "war", kKeyMouse1, 2, "dm", 2, 2},
      {"a map the new list lacks: its first", "dm", kKeyMouse1, 1, "sd", 0, 0},
      {"backward wraps", "war", kKeyMouse2, 3, "sd", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items f;
    f.set("ui_netGametypeName", c.from);
    f.shell.tables.selected_map = c.selected_before;
    EXPECT_TRUE(f.key(245, c.key));
    EXPECT_EQ(f.dvar("ui_netGametypeName"), c.to);
    EXPECT_EQ(f.dvar("g_gametype"), c.to);
    EXPECT_EQ(f.shell.tables.selected_map, c.selected_after);
    EXPECT_EQ(f.dvar("ui_currentMap"), std::to_string(c.selected_after));
    EXPECT_EQ(f.dvar("ui_currentNetMap"), std::to_string(c.selected_after));
    EXPECT_EQ(f.frame.pending_map_row, c.pending);
  }
  Items none;
  none.shell.tables.game_types.push_back({"ctf", "Capture the Flag", "", ""});
  none.shell.tables.maps[0].gametypes = {"war"};  // now no map lists ctf
  none.set("ui_netGametypeName", "sd");
  none.shell.tables.selected_map = 3;
  // The appended ctf sits at index 3, right after sd, so the forward step reaches it instead of
  // wrapping to war.
  EXPECT_TRUE(none.key(245, kKeyEnter));
  EXPECT_EQ(none.dvar("ui_netGametype"), "3");
  EXPECT_EQ(none.shell.tables.selected_map, 3u) << "a game type without maps leaves the selected map";
  EXPECT_EQ(none.frame.pending_map_row, 0) << "but still queues row 0";
}

}  // namespace
}  // namespace shell
