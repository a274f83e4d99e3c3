// The judgement of a match's client.json, one changed member of a passing report at a time.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/client_match/client_match.h"
#include "testkit/match_report.h"

namespace harness::client_match {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// Passes no frame costs, so the cases below differ from each other only in the report they hand
// over.
MatchVerdict judge(const Json& report) { return check_match_report(report, {}, read_phase_table("", {})); }

// Each case compares the complete lists, so it shows that its own text appears and also that the
// change sets off no other check. That is why some cases alter several members: the extra ones
// keep neighbouring checks quiet.
TEST(MatchChecks, APassingReportAndOneFaultAtATime) {
  // A case edits a passing report in place through change. The two lists are the exact texts
  // expected, in the order check_match_report writes them; empty lists mean the change must go
  // unnoticed.
  struct Case {
    std::string label;
    std::function<void(Json&)> change;
    Texts failures;
    Texts notes;
  };
  // Several cases come in pairs around a limit, or put a value just past it: 1799.5 snapshots
  // against 1800, a median of -36 against 35, 89 weapon frames against 90. Moving a limit in
  // check_match_report means moving these numbers too. Others use a wrong type on purpose, such as
  // "true" as text for connected, to show that it does not count as the real value. The stamps and
  // eye_speed cases replace an object by a number and expect opposite results, since only the
  // stamps are required.
  const Case cases[] = {
      {"as it is", [](Json&) {}, {}, {}},
      {"little moved but a long path", [](Json& r) { r["net"]["moved"] = 50; r["net"]["path"] = 600; }, {}, {}},
      {"little moved, short path", [](Json& r) { r["net"]["moved"] = 50; r["net"]["path"] = 400; },
       {"the player barely moved (400 units walked)"}, {}},
      {"not connected, no body", [](Json& r) { r["net"]["connected"] = "true"; r["net"].erase("spawned"); },
       {"the client never connected", "the server never gave the player a body"}, {}},
      {"three players seen", [](Json& r) { r["net"]["players_seen_max"] = 3; },
       {"at most 3 other players drawn of 9 bots"}, {}},
      {"too few snapshots", [](Json& r) { r["net"]["snapshots"] = 1799.5; }, {"only 1799.5 snapshots in 90 s"}, {}},
      {"14 of 100 corrected", [](Json& r) { r["net"]["predictions"] = 100; r["net"]["prediction_corrections"] = 14; },
       {}, {}},
      {"15 of 100 corrected", [](Json& r) { r["net"]["predictions"] = 100; r["net"]["prediction_corrections"] = 15; },
       {"the server corrected 15 of 100 predictions"}, {}},
      {"no predictions", [](Json& r) { r["net"]["predictions"] = 0; r["net"]["prediction_corrections"] = 0; },
       {"the server corrected 0 of 0 predictions"}, {}},
      {"stamps given as a number", [](Json& r) { r["net"]["cmd_minus_drawn_ms"] = 0; },
       {"the usercmds were stamped a median 0 ms (95th percentile 0) from the time the others were drawn at (antilag "
        "judges shots at the stamp)"},
       {}},
      {"stamps far off", [](Json& r) { r["net"]["cmd_minus_drawn_ms"]["median"] = -36; },
       {"the usercmds were stamped a median -36 ms (95th percentile 40) from the time the others were drawn at "
        "(antilag judges shots at the stamp)"},
       {}},
      {"a jerky eye", [](Json& r) { r["net"]["eye_speed"]["over_twice_median"] = 0.025; },
       {"2.5% of the drawn frames moved the eye over twice as fast as the median: the view is jerky"}, {}},
      {"a jerky eye without its object", [](Json& r) { r["net"]["eye_speed"] = 0.5; }, {}, {}},
      {"clock jumps", [](Json& r) { r["net"]["clock_jumps"] = {2, 2}; },
       {"the view's clock jumped 4 times to catch up with the server's: the server runs off the client's pace"}, {}},
      {"warm-up in play", [](Json& r) { r["precache"] = {{"in_game_entries", 3}, {"in_game_ms", 41.6}}; },
       {"frames of play prepared 3 warm-up entries of the server's precache list (42 ms): the load screen left them"},
       {}},
      {"no precache counts", [](Json& r) { r.erase("precache"); },
       {"the client reported no precache counts (precache.in_game_entries in client.json)"}, {}},
      {"stairs snapped", [](Json& r) { r["net"]["view"]["stair_snaps"] = 2; r["net"]["view"]["stair_last_snap"] = {18, 18, 0, 0.016}; },
       {"2 of 30 stair steps jumped the drawn eye instead of easing it (last: logical jump, drawn jump, offset, dt = "
        "[18,18,0,0.016])"},
       {}},
      {"view smoothing, lean and dip",
       [](Json& r) {
         // Three checks fail together and must appear in the order step, lean, dip. The lean
         // frames are set above zero so that the lean check applies at all, and 0.5 lies under its
         // limit of 1.
         r["net"]["view"]["step_max"] = 0; r["net"]["view"]["lean_frames"] = 5; r["net"]["view"]["lean_max"] = 0.5;
         // The landing count is left as the passing report has it, so the dip check still applies
         // and sees a maximum of 0.
         r["net"]["view"]["dip_max"] = 0;
       },
       {"the player climbed steps but the camera never smoothed one", "the player leaned but the camera did not move sideways",
        "the player landed from a jump but the view never dipped"},
       {}},
      {"weapon models", [](Json& r) { r["net"]["viewmodel_frames"] = 89; r["net"]["weapons_without_models"] = {{"ak47_mp", 1}}; },
       {"the first-person weapon was hardly drawn", R"(weapons without a model: {"ak47_mp":1})"}, {}},
      {"no script models", [](Json& r) { r["net"]["script_models_seen"] = 0; r["net"]["script_models_drawn"] = 0; },
       {"the server published no script_model for the client to draw"}, {}},
      {"script models undrawn",
       [](Json& r) { r["net"]["script_models_drawn"] = 1; r["net"]["script_models_unloaded"] = {"xmodel/a"}; },
       {R"(1 of 3 script_models drawn; models missing: ["xmodel/a"])"}, {}},
      {"no attachments", [](Json& r) { r["net"]["player_attachments"] = Json::array(); },
       {"players were drawn but none carried a model the scripts attached"}, {}},
      {"frag suicide errors are excused as far as suicides were counted",
       [](Json& r) {
         // Must equal the message and place that frag_suicide_errors compares, character for
         // character; a changed line number in the script would stop the match.
         const Json site = {{"message", "cannot cast undefined to bool"},
                            {"at", "maps\\mp\\gametypes\\_missions::ch_kills line 545"}};
         // Two entries match in full. The third has the right place but another message, so it is
         // not counted and the number of sites is 2.
         r["server"]["script_error_sites"] = {site, site, {{"message", "x"}, {"at", site["at"]}}};
         // One suicide caps the 2 sites at 1 excused error. Of the 2 script errors 1 is left,
         // which gives both a failure and a note, each naming a count of 1.
         r["server"]["stats"]["frag_suicides"] = 1; r["server"]["script_errors"] = 2;
       },
       {"1 script runtime errors on the server"},
       {"1 stock-script error(s) at maps\\mp\\gametypes\\_missions::ch_kills line 545 from a frag suicide, which the "
        "stock scripts raise too (#539)"}},
      {"no shots: nothing that needs them",
       [](Json& r) {
         // With no shots, a view kick of 0 must not be reported. The weapon fire count is cleared
         // as well, so that the muzzle flash check, which depends on the events and not on the
         // shots, does not apply.
         r["server"]["person"]["shots"] = 0; r["net"]["view_kick_max"] = 0; r["net"]["events"]["weapon_fire"] = 0;
         // Clearing the impact events switches off the checks that an impact was heard and played
         // an effect. The missing flash goes unreported because no fire event asks for it.
         r["net"]["events"]["bullet_impact"] = 0; r["net"]["fx"]["played"]["muzzle_flash"] = 0;
       },
       {"the player never fired a shot the server ran (900 frames alive with an enemy in sight, 300 attack cmds)"}, {}},
      {"kick", [](Json& r) { r["net"]["view_kick_max"] = 0; r["net"]["view_kick_in_cmd_max"] = 0; r["net"]["view_kick_settled"] = 0.5; },
       {"shots were fired but the view never kicked", "shots were fired but no cmd carried the kick",
        "the view kicked but never came back to rest"},
       {}},
      {"recoil never moved (and its settling is not asked)",
       [](Json& r) { r["net"]["gun_recoil_max"] = 0; r["net"]["gun_recoil_settled"] = 0; },
       {"shots kicked the gun but its recoil never moved"}, {}},
      {"recoil never settled", [](Json& r) { r["net"]["gun_recoil_settled"] = 0; },
       {"the gun recoiled but never came back to rest"}, {}},
      {"a gun without a spring", [](Json& r) { r["net"]["gun_has_spring"] = false; r["net"]["gun_recoil_max"] = 0; }, {}, {}},
      {"damage unseen", [](Json& r) { r["net"]["damage_flash_max"] = 0; r["net"]["damage_wedges_max"] = 0.5; },
       {"the player state counted 3 hits but the HUD showed neither a flash nor a damage wedge"}, {}},
      {"no sound tables: the sound checks stop but the impact sound check runs",
       [](Json& r) { r["net"]["sound"] = {{"ready", false}}; },
       {"the sound tables never loaded: null", "40 bullet impacts reached the client but none was heard: null"}, {}},
      {"sound faults",
       [](Json& r) {
         // A reference into the report, so the assignments below change the report itself and not
         // a copy.
         Json& s = r["net"]["sound"];
         // 49 is one short of the limit of 50. The channel table is replaced as a whole: weapon2d
         // alone satisfies weapon fire, music alone satisfies the ambience check and bulletimpact
         // keeps the later impact check quiet. Neither body channel is present, so footsteps are
         // the one kind reported as unheard.
         s["started"] = 49; s["by_channel"] = {{"weapon2d", 1}, {"music", 1}, {"bulletimpact", 1}};
         // The number 3 among the missing names is there to be skipped: the expected text is "b,
         // c". One lost command is enough for the overflow failure.
         s["lost_commands"] = 1; s["failed"] = {"a.wav"}; s["missing"] = {"b", 3, "c"};
       },
       {"only 49 sounds started", "no footsteps were heard", "the mixer's command queue overflowed",
        R"(sound files failed: ["a.wav"])", "sound names missing: b, c"},
       {}},
      {"impacts and blood",
       [](Json& r) { r["net"]["fx"]["played"]["blood"] = 0; r["server"]["person"]["hits"] = 10; r["net"]["fx"]["flesh_hits"] = 0; },
       {"enemies were hit but the client saw no bullet impact on flesh"}, {}},
      {"flesh without blood", [](Json& r) { r["net"]["fx"]["played"]["blood"] = 0; },
       {"10 impacts on players drew no blood"}, {}},
      {"more blood than flesh", [](Json& r) { r["net"]["fx"]["played"]["blood"] = 11; },
       {"11 blood effects for 10 impacts on players: one impact draws one"}, {}},
      {"no impact event", [](Json& r) { r["net"]["events"]["bullet_impact"] = 0; },
       {"shots were fired but the client saw no bullet impact event"}, {}},
      {"fire without flash", [](Json& r) { r["net"]["fx"]["played"]["muzzle_flash"] = 0; },
       {"weapons fired but no muzzle flash played"}, {}},
      {"no fire event", [](Json& r) { r["net"]["events"]["weapon_fire"] = 0; },
       {"shots were fired but the client saw no weapon fire event"}, {}},
      {"impacts without effects", [](Json& r) { r["net"]["fx"]["played"]["bullet_impact"] = 0; },
       {"bullet impacts happened but none played an effect"}, {}},
      {"effects without sprites", [](Json& r) { r["net"]["fx"]["quads_max"] = 0; },
       {"impact effects played but no sprite was ever drawn"}, {}},
      {"effect files",
       [](Json& r) { r["net"]["fx"]["look_missing"] = {"vision/x"}; r["net"]["fx"]["missing"] = {{"b", 1}, {"a", 2}}; },
       {R"(vision or shock files the scripts named are missing: ["vision/x"])", "effect names missing: a, b"}, {}},
      {"effects named late", [](Json& r) { r["net"]["fx"]["names_at_gamestate"] = 39; },
       {"the gamestate did not name every effect: 39 named when it completed, 40 by the end"}, {}},
      {"no effect named", [](Json& r) { r["net"]["fx"]["names_at_gamestate"] = 0; r["net"]["fx"].erase("names"); },
       {"the gamestate did not name every effect: 0 named when it completed, null by the end"}, {}},
      {"skin faults", [](Json& r) { r["net"]["skin_faults"] = 2; },
       {"2 skinned surfaces had vertices outside their model (stretched triangles)"}, {}},
      {"a missing counter passes its threshold but is named", [](Json& r) { r["net"].erase("snapshots"); },
       {"the client report lacks the counter(s) net.snapshots"}, {}},
      {"a server counter that is text", [](Json& r) { r["server"]["script_errors"] = "0"; },
       {"the client report lacks the counter(s) server.script_errors"}, {}},
  };
  for (const Case& c : cases) {
    // Adds the label to a failed expectation, since the line number is the same for all cases in
    // the loop.
    SCOPED_TRACE(c.label);
    // Built anew for each case, so that one case's edits cannot leak into the next.
    Json report = testkit::passing_match_report();
    c.change(report);
    const MatchVerdict verdict = judge(report);
    // Compares whole vectors, so an extra text, a missing one or a different order fails the case.
    EXPECT_EQ(verdict.failures, c.failures);
    EXPECT_EQ(verdict.notes, c.notes);
  }
}

// With both sections absent the counters read as NaN and slip past their thresholds. What remains
// are the checks on flags, objects and plain numbers, followed by the two missing lists.
TEST(MatchChecks, AReportWithoutItsSectionsNamesEveryCounterInTheOrderRead) {
  // The precache count is supplied as 0 so that its own failure text stays out of the list.
  const MatchVerdict verdict = judge(Json::parse(R"({"precache": {"in_game_entries": 0}})"));
  // An ASSERT, because the indexing below, from the front and from the back, would run outside a
  // shorter vector.
  ASSERT_GE(verdict.failures.size(), 4u);
  EXPECT_EQ(verdict.failures[0], "the client never connected");
  EXPECT_EQ(verdict.failures[1], "the server never gave the player a body");
  // Third in the list although movement, players, snapshots and corrections are judged before it:
  // those rest on missing counters and stay silent, while the stamp check asks for an object and
  // finds none.
  EXPECT_TRUE(verdict.failures[2].starts_with("the usercmds were stamped")) << verdict.failures[2];
  // The net list comes just before the server list at the end. Only its start is compared: these
  // six are the counters read up front, and the names after them depend on which later checks are
  // reached.
  EXPECT_TRUE(verdict.failures[verdict.failures.size() - 2].starts_with(
      "the client report lacks the counter(s) net.snapshots, net.prediction_corrections, net.predictions, net.moved, "
      "net.path, net.players_seen_max, "))
      << verdict.failures[verdict.failures.size() - 2];
  // The server list is compared in full. The errors counter comes last because it is read at its
  // own check, long after shots and hits.
  EXPECT_EQ(verdict.failures.back(),
            "the client report lacks the counter(s) server.person.shots, server.person.hits, server.script_errors");
  // The numbers handed to the caller stay NaN, so an absent count can be told apart from a real
  // zero.
  EXPECT_TRUE(std::isnan(verdict.shots));
  EXPECT_TRUE(std::isnan(verdict.damage_events));
}

// The one path reader: what it finds, and null wherever the path leaves the objects; a flag is only true.
TEST(MatchChecks, ThePathReaderAndItsFlag) {
  // Holds one member of each kind a flag could be mistaken for: a real true, the text "true", the
  // number 1 and a null, plus a list and a number to run into on the way.
  const Json value = Json::parse(R"({"a": {"b": [1], "t": true, "s": "true", "one": 1, "n": null}, "x": 3})");
  // Each path is read both ways: expected is what json_at returns and flag is what flag_at makes
  // of the same place.
  struct Case {
    std::vector<std::string_view> keys;
    Json expected;
    bool flag;
  };
  // The empty path gives back the whole value. An explicit null and an absent member give the same
  // answer, so callers cannot tell them apart. Of all these paths, just the one ending at the real
  // true is a set flag.
  const Case cases[] = {
      {{}, value, false},
      {{"a", "b"}, Json::parse("[1]"), false},
      {{"a", "t"}, true, true},
      {{"a", "s"}, "true", false},
      {{"a", "one"}, 1, false},
      {{"a", "n"}, nullptr, false},
      {{"a", "missing"}, nullptr, false},
      {{"x", "y"}, nullptr, false},        // through a number
      {{"a", "b", "0"}, nullptr, false},   // an array is no object
      {{"a", "t", "deeper"}, nullptr, false},
  };
  for (const Case& c : cases) {
    // A case has no label here, so its keys serve to identify it.
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_EQ(json_at(value, c.keys), c.expected);
    EXPECT_EQ(flag_at(value, c.keys), c.flag);
  }
  // The root itself may be something other than an object. The parsed temporary lives until the
  // end of the statement, which is long enough for the reference json_at returns.
  EXPECT_TRUE(json_at(Json::parse("[1]"), {"a"}).is_null());
}

TEST(MatchChecks, SmallReaders) {
  const Json value = Json::parse(R"({"a": {"b": 2.5, "c": "3", "d": -1}})");
  EXPECT_EQ(number_at(value, {"a", "b"}), 2.5);
  // A negative number is passed through as it is; number_at does not restrict the range, unlike
  // the count reader behind precache_warmup.
  EXPECT_EQ(number_at(value, {"a", "d"}), -1);
  // Text holding digits is not converted, so "3" reads as 0.
  EXPECT_EQ(number_at(value, {"a", "c"}), 0);
  // Going on past a number ends in null, which reads as 0 as well.
  EXPECT_EQ(number_at(value, {"a", "b", "x"}), 0);
  EXPECT_EQ(number_at(Json(), {"a"}), 0);
  // A list with entries but no text among them produces no message, the same as an empty object or
  // a bare string.
  EXPECT_EQ(names_missing("x", Json::parse("[1, null]")), std::nullopt);
  EXPECT_EQ(names_missing("x", Json::parse("{}")), std::nullopt);
  EXPECT_EQ(names_missing("x", Json::parse(R"("a")")), std::nullopt);
  // A negative count is treated like an absent one, not as a number of entries.
  EXPECT_EQ(precache_warmup(Json::parse(R"({"precache": {"in_game_entries": -1}})")),
            "the client reported no precache counts (precache.in_game_entries in client.json)");
  // 2.0 is parsed as a floating value, and a count has to be an integer, so it is refused too.
  EXPECT_EQ(precache_warmup(Json::parse(R"({"precache": {"in_game_entries": 2.0}})")),
            "the client reported no precache counts (precache.in_game_entries in client.json)");
  const Json site = {{"message", "cannot cast undefined to bool"},
                     {"at", "maps\\mp\\gametypes\\_missions::ch_kills line 545"}};
  // One matching site and 5 suicides: the smaller number wins, so the result cannot exceed the
  // errors found.
  EXPECT_EQ(frag_suicide_errors({{"script_error_sites", {site}}, {"stats", {{"frag_suicides", 5}}}}), 1u);
  // A negative suicide count is unreadable and excuses nothing, even though the site matches.
  EXPECT_EQ(frag_suicide_errors({{"script_error_sites", {site}}, {"stats", {{"frag_suicides", -1}}}}), 0u);
  // No stats at all gives the same 0: an error is excused only with a suicide count to back it.
  EXPECT_EQ(frag_suicide_errors({{"script_error_sites", {site}}}), 0u);
}

}  // namespace
}  // namespace harness::client_match
