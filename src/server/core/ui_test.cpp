/*
 * Exercises the network side of the level: config strings and their change marks, precache
 * numbering, info publishing, scoreboard rows, HUD elements, objectives and text cleaning. Tests
 * that need a server build their own UiFixture, so no state passes from one to the next. Most of
 * them act through netsv functions and then read back the config strings or the list of changed
 * indexes. Taking that list also empties it, so each check sees just what happened since the
 * previous take. Literal indexes such as 831 or 2315 are deliberate: moving a base in the table or
 * in the net constants shows up here.
 */
#include "server/core/ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "logging/capture.h"
#include "net/ui_text.h"
#include "server/core/helpers.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using testing::ServerFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starting the map writes config strings of its own. The constructor drains those marks, so the
// index lists the tests expect hold only their own changes.
struct UiFixture : ServerFixture {
  UiFixture() {
    start_map();
    take_changes();
  }
  std::vector<std::uint16_t> take_changes() { return netsv::take_changed_config_strings(*server); }
  Server& s() { return *server; }
};

// Index 3 is written three times, twice with a new text, yet it is listed once and ahead of 9,
// because its place comes from its first change.
TEST(ConfigStrings, ChangesAreMarkedOnceAndEmptyRemoves) {
  UiFixture f;
  netsv::set_config_string(f.s(), 3, "hello");
  netsv::set_config_string(f.s(), 3, "hello");
  netsv::set_config_string(f.s(), 9, "fog");
  netsv::set_config_string(f.s(), 3, "again");
  EXPECT_THAT(f.take_changes(), ElementsAre(3, 9));
  EXPECT_EQ(netsv::config_string(f.s(), 3), "again");

  // Neither call changes anything: index 3 already holds this text and index 17 has no entry to
  // remove, so no index is marked.
  netsv::set_config_string(f.s(), 3, "again");
  netsv::set_config_string(f.s(), 17, "");
  EXPECT_THAT(f.take_changes(), IsEmpty());
  // Removing an existing entry is a change like any other and must be marked, or clients would
  // keep the old text.
  netsv::set_config_string(f.s(), 3, "");
  EXPECT_THAT(f.take_changes(), ElementsAre(3));
  EXPECT_FALSE(f.s().ui.config_strings.contains(3));
}

// A number maps to base + number, except for script menus, where number 1 sits on the base itself.
// Models number 1 is therefore at 831 (base 830) and localized string 2 at 311 (base 309), while
// script menu 1 is at 1970, its base. An empty name gives 0 and takes no slot.
TEST(Precache, NumbersNamesAndTheirConfigStrings) {
  UiFixture f;
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::Models, ""), 0);
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::Models, "Foo"), 1);
  // Models ignore ASCII case, so this finds the first entry, and the config string keeps the
  // spelling registered first. Localized strings compare exactly, so there the same two spellings
  // get numbers 1 and 2.
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::Models, "foo"), 1);
  EXPECT_EQ(netsv::config_string(f.s(), 831), "Foo");
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::LocalizedStrings, "Foo"), 1);
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::LocalizedStrings, "foo"), 2);
  EXPECT_EQ(netsv::config_string(f.s(), 311), "foo");
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::ScriptMenus, "team_select"), 1);
  EXPECT_EQ(netsv::config_string(f.s(), 1970), "team_select");
  EXPECT_EQ(netsv::precache(f.s(), PrecacheKind::Materials, "hud_icon"), 1);
  EXPECT_EQ(netsv::config_string(f.s(), 2003), "hud_icon");
  EXPECT_THAT(f.take_changes(), ElementsAre(831, 310, 311, 1970, 2003));
}

TEST(Precache, AFullTableRefusesTheName) {
  struct Case {
    PrecacheKind kind;
    std::string_view error;
  };
  // Both tables ignore ASCII case, which the closing lookup of "NAME1" needs in order to find
  // "name1". An exact table such as the localized strings would not match it.
  for (const Case c : {Case{PrecacheKind::Models, "too many models (max 511)"},
                       Case{PrecacheKind::ScriptMenus, "too many script menus (max 32)"}}) {
    UiFixture f;
    const auto& table = precache_table(c.kind);
    // Numbers count from 1, so i runs up to and including the capacity; the last name that fits
    // gets the number 511 or 32. This also needs the tables to be empty after the map start.
    for (std::size_t i = 1; i <= table.capacity; ++i) {
      ASSERT_EQ(netsv::precache(f.s(), c.kind, fmt::format("name{}", i)), i);
    }
    f.take_changes();
    std::expected<std::uint16_t, std::string> refused;
    // A refusal has to be free of side effects: the table keeps its size, no config string is
    // marked, and exactly one log event names the table and the refused name.
    const auto events = logging::capture_events([&] { refused = netsv::precache(f.s(), c.kind, "one_more"); });
    EXPECT_EQ(refused, std::unexpected(std::string(c.error)));
    EXPECT_EQ(f.s().ui.precache[static_cast<std::size_t>(c.kind)].size(), table.capacity);
    EXPECT_THAT(f.take_changes(), IsEmpty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "precache table is full; name not registered");
    EXPECT_EQ(events[0].field("table"), table.name);
    EXPECT_EQ(events[0].field("name"), "one_more");
    // A name already there still has its number.
    EXPECT_EQ(netsv::precache(f.s(), c.kind, "NAME1"), 1);
  }
}

TEST(Precache, TextsAreCutBetweenCharactersAndLocalizedStringsCutBack) {
  UiFixture f;
  const std::string ascii(500, 'a');
  ASSERT_EQ(netsv::precache_text(f.s(), ascii), 1);
  EXPECT_EQ(netsv::config_string(f.s(), 310).size(), 400u);
  // The two-byte character covers bytes 400 and 401, so a plain cut at 400 would split it. The
  // whole character goes and 399 bytes remain.
  const std::string wide = std::string(399, 'b') + "\xC3\xA9" + std::string(100, 'c');
  ASSERT_EQ(netsv::precache_text(f.s(), wide), 2);
  EXPECT_EQ(netsv::config_string(f.s(), 311), std::string(399, 'b'));

  for (const char* name : {"c", "d", "e"}) ASSERT_TRUE(netsv::precache_text(f.s(), name).has_value());
  f.take_changes();
  // The argument works as the count of names kept: with five names and start 3, numbers 1 to 3
  // stay and numbers 4 and 5 (309 + 4 = 313 and 314) are cleared. A start past the end, such as 9
  // below, changes nothing.
  netsv::clear_localized_from(f.s(), 3);
  EXPECT_THAT(f.take_changes(), ElementsAre(313, 314));
  EXPECT_EQ(f.s().ui.precache[3].size(), 3u);
  netsv::clear_localized_from(f.s(), 9);
  EXPECT_THAT(f.take_changes(), IsEmpty());
}

TEST(PublishInfo, OnlyWhatChangedIsRewritten) {
  UiFixture f;
  int movement_syncs = 0;
  // Each call gives a different text, so config string 2 changes whenever the callback runs. An
  // index list without 2 thus proves that the movement sync was skipped.
  const netsv::MovementSync movement = [&](Server&) {
    ++movement_syncs;
    return fmt::format("gravity {}", movement_syncs);
  };
  netsv::publish_info_cvars(f.s(), true, movement);
  EXPECT_NE(netsv::config_string(f.s(), 0), "");
  EXPECT_EQ(netsv::config_string(f.s(), 2), "gravity 1");
  f.take_changes();

  netsv::publish_info_cvars(f.s(), false, movement);
  EXPECT_THAT(f.take_changes(), IsEmpty());

  cvar::register_cvar(f.s().cvars, {"pm_tunable", "1", CvarDomain::text(), CvarFlags::cheat});
  cvar::set(f.s().cvars, "pm_tunable", "2");
  netsv::publish_info_cvars(f.s(), false, movement);
  EXPECT_THAT(f.take_changes(), ElementsAre(2));

  // Only the server info at index 0 may follow from this cvar; a 2 in the list would mean that the
  // movement sync ran needlessly.
  cvar::set(f.s().cvars, "sv_hostname", "Other");
  netsv::publish_info_cvars(f.s(), false, movement);
  EXPECT_THAT(f.take_changes(), ElementsAre(0));
  EXPECT_THAT(std::string(netsv::config_string(f.s(), 0)), ::testing::HasSubstr("Other"));

  // A tunable without any flag, as the sprint threshold is, still reaches movement.
  cvar::register_cvar(f.s().cvars, {"pm_free_tunable", "1", CvarDomain::text(), 0});
  cvar::set(f.s().cvars, "pm_free_tunable", "2");
  netsv::publish_info_cvars(f.s(), false, movement);
  EXPECT_THAT(f.take_changes(), ElementsAre(2));
  netsv::publish_info_cvars(f.s(), false, movement);
  EXPECT_THAT(f.take_changes(), IsEmpty());
}

TEST(PublishInfo, AtMost128ScriptInfoCvars) {
  UiFixture f;
  // Zero-padded names sort the same by text as by registration, so the expected slots hold under
  // either order. Names fill 20 to 147 and values 148 to 275, 128 of each.
  for (int i = 0; i < 129; ++i) {
    cvar::register_cvar(f.s().cvars, {fmt::format("si_{:03}", i), fmt::format("v{}", i), CvarDomain::text(), CvarFlags::script_info});
  }
  netsv::publish_info_cvars(f.s(), true);
  EXPECT_EQ(netsv::config_string(f.s(), 20), "si_000");
  EXPECT_EQ(netsv::config_string(f.s(), 148), "v0");
  EXPECT_EQ(netsv::config_string(f.s(), 147), "si_127");
  EXPECT_EQ(netsv::config_string(f.s(), 275), "v127");
  // The 129th cvar must be dropped entirely: its name would land on 20 + 128 = 148, the slot of
  // the first value.
  for (const auto& [index, text] : f.s().ui.config_strings) EXPECT_NE(text, "si_128");
}

TEST(PublishInfo, TeamScoresAndClientInfoOfPlayersInGame) {
  UiFixture f;
  f.s().level.team_scores[GameClient::kTeamAllies] = -3;
  f.s().level.team_scores[GameClient::kTeamAxis] = 12;
  GameClient& playing = f.client_in_game(0, "Ann");
  playing.team = GameClient::kTeamAxis;
  playing.score = 7;
  // A slot that is still connecting counts as not in game, so its info text at 2315 + 1 stays
  // empty.
  f.s().level.clients[1].connection_state = GameClient::kConnecting;
  netsv::publish_scores_and_client_info(f.s());
  EXPECT_EQ(netsv::config_string(f.s(), 4), "-3");
  EXPECT_EQ(netsv::config_string(f.s(), 5), "12");
  const auto info = net::ui::parse_client_info(netsv::config_string(f.s(), 2315));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "Ann");
  EXPECT_EQ(info->score, 7);
  EXPECT_EQ(info->team, GameClient::kTeamAxis);
  EXPECT_EQ(netsv::config_string(f.s(), 2316), "");
}

// The spectator comes last despite a score of 100. The other three tie at 5 points: client 1 falls
// behind with 4 deaths, and clients 2 and 3, level at 2 deaths, are ordered by client number. The
// connecting client 4 gets no row.
TEST(Scoreboard, RowsSortAndCarryTheirIcons) {
  UiFixture f;
  ASSERT_EQ(netsv::precache(f.s(), PrecacheKind::Materials, "Icon_Dead"), 1);
  GameClient& watcher = f.client_in_game(0);
  watcher.team = GameClient::kTeamSpectator;
  watcher.score = 100;
  watcher.session_state = GameClient::kSpectator;
  GameClient& a = f.client_in_game(1);
  a.score = 5;
  a.deaths = 4;
  GameClient& b = f.client_in_game(2);
  b.score = 5;
  b.deaths = 2;
  b.status_icon = "icon_dead";
  b.session_state = GameClient::kDead;
  GameClient& bot = f.bot_in_game(3);
  bot.score = 5;
  bot.deaths = 2;
  f.s().level.clients[4].connection_state = GameClient::kConnecting;
  const auto rows = netsv::collect_scores(f.s());
  std::vector<std::uint16_t> order;
  for (const auto& row : rows) order.push_back(row.client);
  EXPECT_THAT(order, ElementsAre(2, 3, 1, 0));
  // The status icon is sent as its material number, found without regard to case: "icon_dead"
  // matches the registered "Icon_Dead". The checks below use sorted positions, so rows[1] is the
  // bot, whose ping is -1.
  EXPECT_EQ(rows[0].status_icon, 1);
  EXPECT_EQ(rows[0].state, 1);
  EXPECT_EQ(rows[1].ping, -1);
  EXPECT_EQ(rows[2].ping, 0);
  EXPECT_EQ(rows[3].state, 2);
}

TEST(Scoreboard, ScoreLimitFallsBackToTheRoundLimit) {
  UiFixture f;
  // The game type is upper case while the cvar names are lower case, so building the name must not
  // depend on case. A score limit of 0 means none and lets the round limit answer.
  cvar::set(f.s().cvars, "g_gametype", "WAR");
  cvar::set(f.s().cvars, "scr_war_scorelimit", "0");
  cvar::set(f.s().cvars, "scr_war_roundlimit", "4");
  EXPECT_EQ(netsv::score_limit(f.s()), 4);
  cvar::set(f.s().cvars, "scr_war_scorelimit", "750");
  EXPECT_EQ(netsv::score_limit(f.s()), 750);
}

// Slots 0 to 2 are hidden from client 0, slots 3 to 43 are visible archived elements and 44 to 83
// visible others. Each group stops at 31: archived 3 to 33, then others 44 to 74, which makes 62.
TEST(HudElems, TwoGroupsOf31AndOnlyTheClientsOwn) {
  UiFixture f;
  f.client_in_game(0).team = GameClient::kTeamAllies;
  auto& elems = f.s().ui.hud_elems;
  const auto add = [&](bool archived, std::uint8_t team, std::uint8_t scope, std::uint16_t owner) {
    HudElem elem;
    elem.in_use = true;
    elem.state.flags = archived ? kHudArchived : 0;
    elem.team = team;
    elem.scope = scope;
    elem.owner_client = owner;
    // The size before the push is the index the element is about to get, which keeps the rule that
    // a slot's number is its index.
    elem.state.number = static_cast<std::uint16_t>(elems.size());
    elems.push_back(elem);
  };
  add(true, 0, 1, 1);                      // another client's
  add(true, GameClient::kTeamAxis, 0, 0);  // the other team's
  elems.push_back(HudElem{});        // not in use
  add(true, 0, 1, 0);
  for (int i = 0; i < 40; ++i) add(true, 0, 0, 0);
  for (int i = 0; i < 40; ++i) add(false, GameClient::kTeamAllies, 0, 0);
  std::vector<net::HudElemState> seen;
  netsv::hud_elems_for_client(f.s(), 0, seen);
  ASSERT_EQ(seen.size(), 62u);
  EXPECT_EQ(seen[0].number, 3u);
  EXPECT_EQ(seen[30].number, 33u);
  EXPECT_EQ(seen[31].number, 44u);
}

TEST(Names, ControlCharactersGoColourCodesStay) {
  EXPECT_EQ(sanitize_name("^1Bad\tGuy\x7F"), "^1BadGuy");
  // The bytes C2 85 are one C1 control character and must go together. The literal is split after
  // \x85 because the following b would otherwise be read as another hex digit.
  EXPECT_EQ(sanitize_name("a\xC2\x85" "b\\c\xC3\xA9"), "ab\\c\xC3\xA9");
  // The explicit length keeps the embedded zero byte in the input; built from the bare literal,
  // the string would end at "x".
  EXPECT_EQ(sanitize_name(std::string("x\0y", 3)), "xy");
}

TEST(CvarPairs, PublicPairsNeverHoldThePassword) {
  UiFixture f;
  cvar::register_cvar(f.s().cvars, {"G_PASSWORD", "secret", CvarDomain::text(), CvarFlags::serverinfo});
  // This name only begins like the password's. It has to come through, which shows that the
  // exclusion compares whole names, ignoring case.
  cvar::register_cvar(f.s().cvars, {"g_passwordHint", "ask", CvarDomain::text(), CvarFlags::serverinfo});
  bool hint = false;
  for (const auto& [name, value] : netsv::public_cvar_pairs(f.s().cvars, CvarFlags::serverinfo)) {
    EXPECT_FALSE(util::iequals(name, "g_password"));
    hint = hint || name == "g_passwordHint";
  }
  EXPECT_TRUE(hint);
  const auto limited = netsv::info_cvar_pairs(f.s().cvars, CvarFlags::serverinfo, 2);
  EXPECT_EQ(limited.size(), 2u);
}

// The extension is matched with its case, so b.GSC is left out along with the csv, and the second
// source is c.gsc. Its stray byte FF becomes U+FFFD (EF BF BD), which leaves valid UTF-8.
TEST(ScriptSources, OnlyScriptsAndTheirTextMadeWhole) {
  const RawFileView files[] = {{"maps/mp/a.gsc", "main() {}"}, {"maps/mp/b.GSC", "x"}, {"c.gsc", "bad\xff"},
                               {"d.csv", "1,2"}};
  const auto sources = netsv::script_sources(files);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0], (std::pair<std::string, std::string>{"maps/mp/a.gsc", "main() {}"}));
  EXPECT_EQ(sources[1].second, "bad\xEF\xBF\xBD");
}

// Slot 0 belongs to the axis team and has a fixed origin; slots 1 and 2 are for every team and
// follow entities. Entity 3 is a client, whose position comes from its player state, while entity
// 80 takes the origin of its level entity. Both replace the origin stored in the slot.
TEST(Objectives, TeamsAndFollowedEntities) {
  UiFixture f;
  auto& slots = f.s().level.objectives;
  slots[0] = {{1, 2, 3}, kNoEntity, 7, 1, GameClient::kTeamAxis};
  slots[1] = {{4, 5, 6}, 3, 8, 2, 0};
  slots[2] = {{0, 0, 0}, 80, 9, 3, 0};
  f.client_in_game(3).ps.origin[0] = 99.0f;
  f.s().level.entities.resize(100);
  f.s().level.entities[80] = game::new_entity(EntityKind::General, "flag");
  f.s().level.entities[80].origin = {7, 7, 7};
  const auto axis = netsv::objectives_for_team(slots, GameClient::kTeamAxis, f.s());
  EXPECT_EQ(axis[0].icon, 7);
  EXPECT_EQ(axis[0].origin[2], 3.0f);
  EXPECT_EQ(axis[1].origin[0], 99.0f);
  EXPECT_EQ(axis[1].entity, 3);
  EXPECT_EQ(axis[2].origin[1], 7.0f);
  // A viewer with team 0 is treated like the opposing team: the axis slot comes back blank, entity
  // number included, while the slot without a team stays visible.
  for (const std::uint8_t team : {std::uint8_t{0}, GameClient::kTeamAllies}) {
    const auto other = netsv::objectives_for_team(slots, team, f.s());
    EXPECT_EQ(other[0].icon, 0);
    EXPECT_EQ(other[0].entity, 0);
    EXPECT_EQ(other[0].state, 0);
    EXPECT_EQ(other[1].icon, 8);
  }
}

}  // namespace
}  // namespace server
