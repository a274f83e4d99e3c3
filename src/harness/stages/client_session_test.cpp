// The run checks every controlled client stage applies, one changed member of a passing document at a time.
#include "harness/stages/client_session.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testkit/match_report.h"

namespace harness::client_session {
namespace {

using Json = nlohmann::json;

// Runs the whole judgement for each case and compares the complete failure text, so both the
// wording and the order of the rules are fixed here. A change must leave the sections judged
// earlier intact, or an earlier rule answers in place of the one under test. Rewording a message
// in the checks means updating the expected text in this table.
TEST(RunReportChecks, APassingDocumentAndOneFaultAtATime) {
  struct Case {
    std::string label;
    // Edits the document in place, so a case can replace a value, erase a member or alter several
    // members that belong together.
    std::function<void(Json&)> change;
    // Nothing here means that the changed document must still pass, which marks the tolerated side
    // of a rule.
    std::optional<std::string> failure;
  };
  // Number kinds matter in these cases. The perk bits are written 0x400u because a plain int
  // literal is stored as signed, and the sprint check takes only unsigned perks. The sprint values
  // sit near the limits: 7999 is within 1 of 8000, 4002 is 2 away from 4000, and scale 10 with the
  // perk computes 80000 but is capped at 16383. Braces give an object when every element is a pair
  // starting with a string, as for the materials, and an array otherwise.
  const Case cases[] = {
      {"as it is", [](Json&) {}, std::nullopt},
      {"graphics errors", [](Json& d) { d["gpu_health"]["errors"] = {"lost device", 3, "oom"}; },
       "graphics errors: lost device; oom"},
      {"no errors list", [](Json& d) { d.erase("gpu_health"); }, std::nullopt},
      {"material failures as a list", [](Json& d) { d["render"]["material_failures"] = Json::array(); },
       "the run reported no render record, so material and image failures were not checked"},
      {"materials", [](Json& d) { d["render"]["material_failures"] = {{"b", 3}, {"a", "no technique"}}; },
       "2 material(s) the renderer could not prepare, their draws skipped: a (no technique), b (?)"},
      {"images", [](Json& d) { d["render"]["image_failures"] = {"x.zqi"}; },
       R"(1 image(s) did not load, drawn as placeholders: ["x.zqi"])"},
      {"no steps", [](Json& d) { d["steps"] = Json::array(); }, "the run reported no steps, so nothing was exercised"},
      {"a failed step", [](Json& d) { d["steps"].push_back({{"step", "b"}, {"ok", "true"}, {"note", "n"}}); },
       R"(steps failed: "b" ("n"))"},
      {"not spawned", [](Json& d) { d["net"]["spawned"] = 1; },
       "the player never spawned (left floating as a spectator)"},
      {"no draw counters", [](Json& d) { d["net"].erase("players_drawn"); },
       "the run reported no per-player draw counters"},
      {"player faults", [](Json& d) { d["net"]["player_faults"] = {"bad skin", 2}; },
       R"(other players could not be drawn: [String("bad skin"), Number(2)])"},
      {"nobody announced", [](Json& d) { d["net"]["players_seen"] = Json::array(); },
       "the server announced no other player to draw"},
      {"one never drawn", [](Json& d) { d["net"]["players_seen"] = {1, 2, 3}; d["net"]["players_drawn"] = {3, 1}; },
       "2 of the 3 other players the server announced were ever drawn (never drawn: [Number(2)])"},
      {"no torso clips counter", [](Json& d) { d["net"].erase("torso_clips"); }, "the run reported no torso clips counter"},
      {"weapons without torso clips", [](Json& d) { d["net"]["torso_clips"] = Json::array(); },
       "other players handled weapons for 40 frames but none ever played a torso animation"},
      {"no weapon frames", [](Json& d) { d["net"]["torso_clips"] = Json::array(); d["net"]["remote_weapon_frames"] = 0; },
       std::nullopt},
      {"HUD not live", [](Json& d) { d["hud"]["live"] = false; }, "the HUD facts never went live"},
      {"no max health", [](Json& d) { d["hud"].erase("max_health"); }, "health did not reach the client (100 of null)"},
      {"a negative clip is ammunition", [](Json& d) { d["hud"]["weapon"]["clip"] = -1; }, std::nullopt},
      {"an empty clip", [](Json& d) { d["hud"]["weapon"]["clip"] = 0; }, "the HUD has no ammunition for the held weapon"},
      {"a float clip", [](Json& d) { d["hud"]["weapon"]["clip"] = 12.0; }, "the HUD has no ammunition for the held weapon"},
      {"no minimap", [](Json& d) { d["hud"]["map"] = ""; }, "the map's minimap (setMiniMap) never reached the client"},
      {"sprint with the perk", [](Json& d) { d["hud"]["sprint_facts"]["perks"] = 0x400u; d["hud"]["sprint"][1] = 7999; },
       std::nullopt},
      {"sprint capped", [](Json& d) { d["hud"]["sprint_facts"]["perks"] = 0x400u; d["hud"]["sprint_facts"]["scale"] = 10; d["hud"]["sprint"][1] = 16383; },
       std::nullopt},
      {"sprint off", [](Json& d) { d["hud"]["sprint"][1] = 4002; },
       R"(sprint budget 4002 ms, but "m4_mp" x scale 1 x 4 s x perk 1 is 4000 (perks 0x0))"},
      {"sprint time not stock", [](Json& d) { d["hud"]["sprint_facts"]["player_sprint_time"] = 4.5; },
       "player_sprintTime 4.5 / perk_sprintMultiplier 2 are not the stock 4 / 2"},
      {"no sprint inputs", [](Json& d) { d["hud"]["sprint_facts"]["perks"] = -1; },
       "the HUD reported no sprint budget or its inputs"},
      {"an owner-draw missing", [](Json& d) { d["hud"]["drawn"]["159"] = 0; }, "owner-draw 159 never drew"},
  };
  for (const Case& c : cases) {
    // All cases share one test body, so the label is what tells which of them a failed comparison
    // belongs to.
    SCOPED_TRACE(c.label);
    // Built anew for each case, because the change modifies it and must not leak into the next
    // one.
    Json document = testkit::passing_run_document();
    c.change(document);
    // Comparing the optionals catches a missing failure, an unexpected one and a wrong text alike,
    // and EXPECT lets the remaining cases run after a mismatch.
    EXPECT_EQ(check_run_report(document), c.failure);
  }
}

}  // namespace
}  // namespace harness::client_session
