// The checks every controlled client stage applies to its run document.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/stages/client_session.h"

namespace harness::client_session {
namespace {

using nlohmann::json;

// A run document on which every rule holds.
json sound_run() {
  // The players_drawn list holds the numbers of players_seen in another order, so the sound case
  // also shows that order does not matter. The sprint budget of 4000 is 4 s times scale 1 in
  // milliseconds, with no perk bit set. The drawn counters are keyed by text, which is why the
  // cases reach them as "/hud/drawn/159".
  return {
      {"steps", json::array({{{"step", "main menu"}, {"ok", true}, {"note", ""}, {"secs", 0.5}}})},
      {"gpu_health", {{"errors", json::array()}}},
      {"render", {{"material_failures", json::object()}, {"image_failures", json::array()}}},
      {"net",
       {{"spawned", true},
        {"players_seen", {1, 2, 3}},
        {"players_drawn", {3, 2, 1}},
        {"player_faults", json::array()},
        {"remote_weapon_frames", 40},
        {"torso_clips", json::array({"pistol_idle"})}}},
      {"hud",
       {{"live", true},
        {"health", 100},
        {"max_health", 100},
        {"weapon", {{"clip", 30}}},
        {"map", "compass_map_mp_ruins"},
        {"sprint", {0, 4000}},
        {"sprint_facts",
         {{"scale", 1.0}, {"player_sprint_time", 4}, {"perk_sprint_multiplier", 2}, {"perks", 0}, {"weapon", "m16_mp"}}},
        {"drawn", {{"112", 9}, {"117", 9}, {"159", 9}, {"150", 9}}}}},
  };
}

// An empty string means the checks accepted the document, so a single text comparison covers both
// outcomes of a case.
std::string failure(const json& document) {
  const auto judged = check_run_report(document);
  return judged ? std::string() : judged.error().message;
}

// Each case changes at most one member of the sound document, so the text that comes back can be
// laid to that member alone. The whole message is compared, number formats included: 100.0 and 100
// read differently.
TEST(RunReportChecks, EachRuleNamesWhatWasMissing) {
  struct Case {
    std::string_view name;
    std::string_view pointer;  // JSON pointer of the member changed
    json value;                // null removes it
    std::string_view failure;
  };
  // Several rows pin down edges. An error list that is a plain text raises nothing. The number 3
  // is dropped from the graphics errors, yet a material whose reason is a number still counts and
  // shows as "?". A clip of -1 passes while 0 and the float 12.0 do not. Material names come out
  // sorted because json objects keep their keys in order.
  const Case cases[] = {
      {"sound", "", nullptr, ""},
      {"graphics errors", "/gpu_health/errors", {"lost", 3, "oom"}, "graphics errors: lost; oom"},
      {"errors not a list", "/gpu_health/errors", "lost", ""},
      {"materials as a list", "/render/material_failures", json::array(),
       "the run reported no render record, so material and image failures were not checked"},
      {"material failures", "/render/material_failures", {{"wc/sky", "no technique"}, {"mc/gun", 3}},
       "2 material(s) the renderer could not prepare, their draws skipped: mc/gun (?), wc/sky (no technique)"},
      {"image failures", "/render/image_failures", {"hud_a", "hud_b"},
       R"(2 image(s) did not load, drawn as placeholders: ["hud_a","hud_b"])"},
      {"no steps", "/steps", json::array(), "the run reported no steps, so nothing was exercised"},
      {"a failed step", "/steps", json::array({{{"step", "2D"}, {"ok", false}, {"note", "cgame hud2d"}}}),
       R"(steps failed: "2D" ("cgame hud2d"))"},
      {"never spawned", "/net/spawned", nullptr, "the player never spawned (left floating as a spectator)"},
      {"no draw counters", "/net/players_drawn", nullptr, "the run reported no per-player draw counters"},
      {"player faults", "/net/player_faults", {"no model", 2},
       R"(other players could not be drawn: [String("no model"), Number(2)])"},
      {"nobody announced", "/net/players_seen", json::array(), "the server announced no other player to draw"},
      {"one never drawn", "/net/players_drawn", {3, 1},
       "2 of the 3 other players the server announced were ever drawn (never drawn: [Number(2)])"},
      {"no torso counter", "/net/torso_clips", nullptr, "the run reported no torso clips counter"},
      {"weapons without torso", "/net/torso_clips", json::array(),
       "other players handled weapons for 40 frames but none ever played a torso animation"},
      {"not live", "/hud/live", "true", "the HUD facts never went live"},
      {"no max health", "/hud/max_health", nullptr, "health did not reach the client (100 of null)"},
      {"health as a float", "/hud/health", 100.0, "health did not reach the client (100.0 of 100)"},
      {"a clip of -1", "/hud/weapon/clip", -1, ""},
      {"an empty clip", "/hud/weapon/clip", 0, "the HUD has no ammunition for the held weapon"},
      {"a float clip", "/hud/weapon/clip", 12.0, "the HUD has no ammunition for the held weapon"},
      {"no minimap", "/hud/map", "", "the map's minimap (setMiniMap) never reached the client"},
      {"no compass draws", "/hud/drawn/159", 0, "owner-draw 159 never drew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so that one change cannot leak into the next.
    json document = sound_run();
    // An empty pointer names the whole document and has no last token to erase, so the "sound" row
    // must skip the change.
    if (!c.pointer.empty()) {
      const json::json_pointer pointer{std::string(c.pointer)};
      if (c.value.is_null()) {
        // Removal takes the parent and the last token apart: for "/hud/max_health" the member
        // "max_health" is erased from "/hud", and the expected message then says "100 of null".
        document[pointer.parent_pointer()].erase(pointer.back());
      } else {
        document[pointer] = c.value;
      }
    }
    EXPECT_EQ(failure(document), c.failure);
  }
}

// The budget wanted is 1000 x scale x sprint time, doubled when perk bit 0x400 is set, and one
// millisecond either way is tolerated: 8001 passes against 8000 and 8002 does not. Scale 10 with
// the perk would come to 80000, where the capped row accepts 16383. A sprint time of 4.5 is
// refused even though 4500 fits it, because the stock values are checked too.
TEST(RunReportChecks, TheSprintBudgetFollowsScaleAndPerk) {
  struct Case {
    std::string_view name;
    double scale;
    double sprint_time;
    std::uint64_t perks;
    double budget;
    std::string_view failure;
  };
  const Case cases[] = {
      {"with the perk", 1.0, 4, 0x400, 8000, ""},
      {"one under", 1.0, 4, 0x400, 7999, ""},
      {"one over", 1.0, 4, 0x401, 8001, ""},
      {"two over", 1.0, 4, 0x400, 8002,
       R"(sprint budget 8002 ms, but "m16_mp" x scale 1 x 4 s x perk 2 is 8000 (perks 0x400))"},
      {"capped", 10, 4, 0x400, 16383, ""},
      {"half scale", 0.5, 4, 0, 2000, ""},
      {"no stock time", 1.0, 4.5, 0, 4500, "player_sprintTime 4.5 / perk_sprintMultiplier 2 are not the stock 4 / 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check takes the HUD object itself, not the run document around it. The budget is the
    // second number of "sprint".
    const json hud = {{"sprint", {0, c.budget}},
                      {"sprint_facts",
                       {{"scale", c.scale},
                        {"player_sprint_time", c.sprint_time},
                        {"perk_sprint_multiplier", 2},
                        {"perks", c.perks},
                        {"weapon", "m16_mp"}}}};
    const auto judged = check_sprint_budget(hud);
    EXPECT_EQ(judged ? std::string() : judged.error().message, c.failure);
  }
  // The first object has a single sprint number and no facts; the next has a negative perks value
  // and no weapon. Both get the same message, which names no single member.
  EXPECT_EQ(check_sprint_budget({{"sprint", {0}}}).error().message, "the HUD reported no sprint budget or its inputs");
  const json signed_perks = {{"sprint", {0, 4000}},
                             {"sprint_facts", {{"scale", 1}, {"player_sprint_time", 4}, {"perk_sprint_multiplier", 2},
                                               {"perks", -1}}}};
  EXPECT_EQ(check_sprint_budget(signed_perks).error().message, "the HUD reported no sprint budget or its inputs");
}

}  // namespace
}  // namespace harness::client_session
