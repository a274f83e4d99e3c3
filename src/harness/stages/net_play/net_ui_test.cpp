/*
 * Checks the judging half of the net-ui stage without a server, a socket or a thread. The
 * NetUiChecks tests start from a record that passes each check, change a few fields and compare
 * the exact failure texts or the report. The NetUiObserve tests go the other way: they build a
 * game state by hand and look at what the recording functions take from it. Because whole lists
 * are compared, an extra text or a changed order fails a test as well.
 */
#include "harness/stages/net_play/net_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ui_text.h"

namespace harness::net_ui {
namespace {

namespace ev = net::ui::event;

// Writes the client's slot in the config strings, which is where client_info looks; a slot never
// written counts as an unknown player.
void name_player(net::ui::GameState& state, std::uint16_t client, std::string name, std::int32_t score = 0) {
  state.config_strings[net::ui::kClientInfoBase + client] =
      net::ui::write_client_info({.name = std::move(name), .score = score});
}

// What a client that played the whole match well observed.
UiObservations passing() {
  // Must trip no check in failures, since the tests attribute each text they see to the field they
  // changed. A new check there needs a passing value here.
  UiObservations seen;
  seen.events = {ev::OpenMenu{.name = "team_marinesopfor"}, ev::OpenMenu{.name = "changeclass_marines"},
                 ev::SetDvar{.name = "ui_3dwaypointtext", .value = "1"},
                 ev::Print{.kind = net::ui::PrintKind::Normal, .text = "uiclient connected"}};
  seen.hud_kinds = {1, 6};
  seen.max_hud_elems = 4;
  seen.texts_resolved = 10;
  seen.texts = {"MP_DOMINATION"};
  seen.objective_icons = {"compass_waypoint_captureneutral"};
  seen.players_named = 7;
  seen.obituaries = 3;
  seen.max_rows = 7;
  seen.named_rows = 7;
  seen.bytes_since_body = 6000;
  seen.seconds_since_body = 2;
  seen.max_score = 10;
  seen.got_snapshot = true;
  seen.got_body = true;
  seen.rows_sorted = true;
  return seen;
}

// The rate is 6000 bytes / 2 s = 3000. Of the four events one is a print, and it is not of the
// console kind.
TEST(NetUiChecks, APassingMatchReportsItsMetrics) {
  const StageReport report = report_for(passing());
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.metrics.at("client.down_bytes_per_sec"), 3000);
  EXPECT_EQ(report.metrics.at("ui.prints"), 1);
  EXPECT_EQ(report.metrics.at("ui.events"), 4);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_EQ(report.notes[0], "hud kinds {1, 6}, texts {\"MP_DOMINATION\"}, objective icons "
                             "{\"compass_waypoint_captureneutral\"}, menus [\"team_marinesopfor\", "
                             "\"changeclass_marines\"]");
}

// An empty record fails the snapshot, menu, dvar and print checks; the body checks are not
// reached, so there are exactly four texts.
TEST(NetUiChecks, AClientThatNeverConnectedGetsFourTextsAndNoRate) {
  const StageReport report = report_for(UiObservations{});
  EXPECT_EQ(report.reason, "the client never received a snapshot; the team menu must open before the class menu, "
                           "got []; setclientdvar ui_3dwaypointtext 1 never arrived; no iprintln line arrived (the "
                           "stock connect message)");
  EXPECT_FALSE(report.metrics.contains("client.down_bytes_per_sec"));
  UiObservations bodiless = passing();
  bodiless.got_body = false;
  bodiless.seconds_since_body = 0;
  // Would add a text of its own if there were a body; its absence below shows that the body checks
  // are skipped.
  bodiless.max_hud_elems = 0;
  const StageReport without_body = report_for(bodiless);
  EXPECT_EQ(without_body.reason, "the client was never given a body; the scripts opened [\"team_marinesopfor\", "
                                 "\"changeclass_marines\"]");
  EXPECT_FALSE(without_body.metrics.contains("client.down_bytes_per_sec"));
}

TEST(NetUiChecks, TheTeamMenuMustOpenFirst) {
  const std::string fault =
      "the team menu must open before the class menu, got [\"changeclass_marines\", \"team_marinesopfor\"]";
  UiObservations seen = passing();
  // Puts the class menu at index 0 and the team menu at index 1, the reverse of the required
  // order.
  std::swap(seen.events[0], seen.events[1]);
  EXPECT_EQ(failures(seen), std::vector<std::string>{fault});
  seen = passing();
  // A longer name is not the team menu, so the check fails as if it had never opened.
  std::get<ev::OpenMenu>(seen.events[0]).name = "team_marinesopfor_x";
  EXPECT_EQ(failures(seen).size(), 1u);
}

// The second case shows that the name ignores case. The values "1 " and "01" show that the value
// is neither trimmed nor read as a number.
TEST(NetUiChecks, TheWaypointDvarMustBeExactlyOne) {
  struct Case {
    const char* name;
    const char* value;
    bool passes;
  };
  for (const Case& c : {Case{"ui_3dwaypointtext", "1", true}, Case{"UI_3DWaypointText", "1", true},
                        Case{"ui_3dwaypointtext", "1 ", false}, Case{"ui_3dwaypointtext", "01", false},
                        Case{"ui_3dwaypoint", "1", false}}) {
    UiObservations seen = passing();
    seen.events[2] = ev::SetDvar{.name = c.name, .value = c.value};
    EXPECT_EQ(failures(seen).empty(), c.passes) << c.name << " = \"" << c.value << '"';
  }
}

TEST(NetUiChecks, OneUnnamedRowAmongSevenIsAllowed) {
  struct Case {
    std::uint64_t rows, named;
    bool sorted;
    std::vector<std::string> expected;
  };
  // With 7 rows, 6 named passes because 6 + 1 is not below 7, and 5 named fails. In the last case
  // all six rows are named and sorted, so only the row count is reported.
  const std::vector<Case> cases = {
      {7, 6, true, {}},
      {7, 5, true, {"scoreboard rows unnamed or not sorted best first"}},
      {7, 7, false, {"scoreboard rows unnamed or not sorted best first"}},
      {6, 6, true, {"the scoreboard listed 6 rows for 7 players"}},
  };
  for (const Case& c : cases) {
    UiObservations seen = passing();
    seen.max_rows = c.rows;
    seen.named_rows = c.named;
    seen.rows_sorted = c.sorted;
    EXPECT_EQ(failures(seen), c.expected) << c.rows << " rows, " << c.named << " named";
  }
}

TEST(NetUiChecks, BodyChecksNameWhatWasMissing) {
  UiObservations seen = passing();
  // passing() leaves materials_resolved at 0, so clearing the texts alone brings the resolved
  // total to 0.
  seen.texts_resolved = 0;
  // Added to the 0 unresolved texts, this gives the 2 in the expected message.
  seen.materials_unresolved = 2;
  seen.objective_icons.clear();
  seen.icons_unnamed = 1;
  seen.obituaries_bad = 1;
  seen.stat_205 = 3;
  seen.max_score = 0;
  seen.players_named = 5;
  // The vector is compared in order, so the texts must come in the order in which failures runs
  // its checks.
  EXPECT_EQ(failures(seen),
            (std::vector<std::string>{"no hud element text or shader name resolved through the configstrings",
                                      "2 hud elements named a string or material the client has no configstring for",
                                      "Domination's flag objectives never became visible",
                                      "1 objective icons had no material name",
                                      "3 obituaries arrived, 1 without a known victim, weapon or means of death",
                                      "stat 205 is 3 on the client: the join announced the server's stand-in",
                                      "no kill ever raised a score in the client info configstrings",
                                      "the client info configstrings named 5 players, expected at least 6"}));
}

TEST(NetUiObserve, ObituariesNeedAVictimAWeaponAndAMeans) {
  net::ui::GameState state = net::ui::new_game_state();
  name_player(state, 1, "bot1");
  struct Case {
    std::uint16_t victim;
    const char* weapon;
    const char* mean;
    bool good;
  };
  // One good case, then one fault at a time: a bare "MOD_", an empty weapon, a victim without
  // client info, and a prefix in the wrong case.
  for (const Case& c : {Case{1, "m16_mp", "MOD_RIFLE_BULLET", true}, Case{1, "m16_mp", "MOD_", false},
                        Case{1, "", "MOD_HEAD_SHOT", false}, Case{2, "m16_mp", "MOD_RIFLE_BULLET", false},
                        Case{1, "m16_mp", "mod_rifle", false}}) {
    EXPECT_EQ(good_obituary(state, {.killer = 0, .victim = c.victim, .weapon = c.weapon, .mean = c.mean}), c.good)
        << c.victim << " " << c.weapon << " " << c.mean;
  }
  UiObservations seen;
  // The obituary is both counted and judged bad, for its bare "MOD_". The console print touches
  // neither counter, yet both events are kept.
  record_events(seen, state,
                {ev::Obituary{.killer = 0, .victim = 1, .weapon = "m16_mp", .mean = "MOD_"},
                 ev::Print{.kind = net::ui::PrintKind::Console, .text = "x"}});
  EXPECT_EQ(seen.obituaries, 1u);
  EXPECT_EQ(seen.obituaries_bad, 1u);
  EXPECT_EQ(seen.events.size(), 2u);
}

TEST(NetUiObserve, HudObjectivesAndScoresResolveThroughConfigStrings) {
  net::ui::GameState state = net::ui::new_game_state();
  state.config_strings[net::ui::kLocalizedBase + 3] = "MP_DOM_FLAG";
  state.config_strings[net::ui::kMaterialBase + 2] = "compass_flag";
  // Text 3 and material 2 have config strings; text 4 and material 9 do not. The last element has
  // text 0 and is in neither count, though it still makes the total 5.
  state.hud_elems = {net::HudElemState{.text = 3, .type = 1}, net::HudElemState{.text = 4, .type = 1},
                     net::HudElemState{.material = 2, .type = 6}, net::HudElemState{.material = 9, .type = 6},
                     net::HudElemState{.type = 1}};
  state.objectives[0] = {.icon = 2, .state = 1};
  // Visible but with icon 0, so it counts as the one unnamed icon.
  state.objectives[1] = {.icon = 0, .state = 3};
  state.objectives[2] = {.icon = 300, .state = 2};  // hidden: not looked at
  name_player(state, 0, "uiclient", 5);
  // An empty name still counts as a player here, and its 7 becomes the highest score.
  name_player(state, 1, "", 7);
  // Client 2 has no config string. The tie at 5 still counts as sorted best first.
  state.scores = {{.client = 1, .score = 7}, {.client = 0, .score = 5}, {.client = 2, .score = 5}};
  state.stats[kStandInStat] = 9;
  UiObservations seen;
  record_state(seen, state);
  EXPECT_EQ(seen.max_hud_elems, 5u);
  EXPECT_EQ(seen.texts_resolved, 1u);
  EXPECT_EQ(seen.texts_unresolved, 1u);
  EXPECT_EQ(seen.texts, std::set<std::string>{"MP_DOM_FLAG"});
  EXPECT_EQ(seen.materials_resolved, 1u);
  EXPECT_EQ(seen.materials_unresolved, 1u);
  EXPECT_EQ(seen.objective_icons, std::set<std::string>{"compass_flag"});
  EXPECT_EQ(seen.icons_unnamed, 1u);
  EXPECT_EQ(seen.players_named, 2u);
  EXPECT_EQ(seen.max_score, 7);
  EXPECT_EQ(seen.max_rows, 3u);
  EXPECT_EQ(seen.named_rows, 1u);  // the empty name and the slot without a string do not count
  EXPECT_TRUE(seen.rows_sorted);
  EXPECT_EQ(seen.stat_205, 9u);
  // The rows now ascend from 5 to 7, so the second pass must overwrite rows_sorted, while max_rows
  // keeps its earlier peak of 3 over the present 2.
  state.scores = {{.client = 0, .score = 5}, {.client = 1, .score = 7}};
  record_state(seen, state);
  EXPECT_FALSE(seen.rows_sorted);
  EXPECT_EQ(seen.max_rows, 3u);
}

}  // namespace
}  // namespace harness::net_ui
