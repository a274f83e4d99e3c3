// The judgement of a finished client run and the session helpers that step bodies share: each rule of the
// run-report check breaks one member of a good document, and the helpers run against a fake client.
#include "harness/stages/common/client_session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/control/testing/fake_program.h"
#include "harness/stages/common/testing/run_document.h"
#include "harness/stages/common/testing/step_client.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::client_session {
namespace {

using namespace std::chrono_literals;
using control::Json;
using stage_testing::good_run_document;

// The table drives the whole judgement, not the single checks, and compares the full message.
// Since the first failing rule answers, a row proves its rule only because the rest of the
// document stays good.
TEST(ClientSessionRunReport, EachRuleNamesWhatItMissed) {
  struct Case {
    std::string_view path;  // a JSON pointer into the good document
    Json value;             // what goes there (a discarded value removes the member)
    std::string_view failure;
  };
  // A discarded value is what nlohmann/json uses for a failed parse, so it cannot be mistaken for
  // data a row wants to place. Null would not do as the marker, because a member holding null is
  // still present.
  const Json removed = Json(Json::value_t::discarded);
  // Braces decide the JSON kind here: a list of pairs that each start with a string becomes an
  // object, as in the material failures, and other lists become arrays, even with one entry. Some
  // rows pin the kind of a value as well: the 3 among the graphics errors is dropped because it is
  // no string, and a clip of 12.0 is refused because it is not an integer.
  const Case cases[] = {
      {"/gpu_health/errors", Json{"device lost", 3, "out of memory"}, "graphics errors: device lost; out of memory"},
      {"/render/material_failures", Json::array(),
       "the run reported no render record, so material and image failures were not checked"},
      {"/render/material_failures", Json{{"mc/a", "no technique"}, {"mc/b", 1}},
       "2 material(s) the renderer could not prepare, their draws skipped: mc/a (no technique), mc/b (?)"},
      {"/render/image_failures", Json{"~sky"}, R"(1 image(s) did not load, drawn as placeholders: ["~sky"])"},
      {"/steps", Json::array(), "the run reported no steps, so nothing was exercised"},
      {"/steps/0/ok", false, R"(steps failed: "spawn" (""))"},
      {"/net/spawned", removed, "the player never spawned (left floating as a spectator)"},
      {"/net/players_drawn", removed, "the run reported no per-player draw counters"},
      {"/net/player_faults", Json{"no model"}, R"(other players could not be drawn: [String("no model")])"},
      {"/net/players_seen", Json::array(), "the server announced no other player to draw"},
      {"/net/players_drawn", Json{3, 1},
       "2 of the 3 other players the server announced were ever drawn (never drawn: [Number(2)])"},
      {"/net/torso_clips", removed, "the run reported no torso clips counter"},
      {"/net/torso_clips", Json::array(),
       "other players handled weapons for 40 frames but none ever played a torso animation"},
      {"/hud/live", false, "the HUD facts never went live"},
      {"/hud/max_health", removed, "health did not reach the client (100 of null)"},
      {"/hud/health", 0, "health did not reach the client (0 of 100)"},
      {"/hud/weapon/clip", 0, "the HUD has no ammunition for the held weapon"},
      {"/hud/weapon/clip", 12.0, "the HUD has no ammunition for the held weapon"},
      {"/hud/map", "", "the map's minimap (setMiniMap) never reached the client"},
      {"/hud/sprint", Json{0}, "the HUD reported no sprint budget or its inputs"},
      {"/hud/drawn/159", 0, "owner-draw 159 never drew"},
      {"/hud/drawn/112", removed, "owner-draw 112 never drew"},
  };
  // The untouched document has to pass first; otherwise a failure below could come from the base
  // document and not from the member a row changes.
  EXPECT_TRUE(check_run_report(good_run_document()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new copy for each row keeps an earlier row's damage from answering first and hiding the
    // rule under test.
    Json document = good_run_document();
    const Json::json_pointer pointer{std::string(c.path)};
    // A pointer can assign but not remove, so the member is erased through its parent:
    // "/net/spawned" erases "spawned" from "/net". Erasing by key works on objects only, so a
    // removing row must name an object's member, not an array's index.
    if (c.value.is_discarded()) {
      document[pointer.parent_pointer()].erase(pointer.back());
    } else {
      // Indexing by pointer creates a missing object member instead of failing. A misspelt path
      // would therefore add an unrelated member, and the row would show up as a document that
      // passed.
      document[pointer] = c.value;
    }
    const auto judged = check_run_report(document);
    // The message may be read only from a failed result, so a row that wrongly passes ends the
    // test here and the rows after it do not run.
    ASSERT_FALSE(judged);
    EXPECT_EQ(judged.error().message, c.failure);
  }
}

// The counterpart of the failing table: values close to a rule's limit that must still be
// accepted, so that tightening a check too far is noticed.
TEST(ClientSessionRunReport, PassingEdges) {
  struct Case {
    std::string_view path;
    Json value;
  };
  const Case cases[] = {
      {"/hud/weapon/clip", -1},                  // a weapon without a magazine still has ammunition
      {"/hud/sprint", Json{0, 4001}},            // within a millisecond
      {"/gpu_health/errors", Json{7, nullptr}},  // only texts are errors
      {"/render/image_failures", Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Json document = good_run_document();
    document[Json::json_pointer{std::string(c.path)}] = c.value;
    EXPECT_TRUE(check_run_report(document));
  }
  // Counts built in code hold signed integers; they count all the same.
  Json signed_counts = good_run_document();
  // The library parses non-negative integers as unsigned, while a signed C++ integer stays signed.
  // A check that asked for the unsigned kind alone would accept documents read from text and
  // refuse this one.
  signed_counts["hud"]["sprint_facts"]["perks"] = std::int64_t{0};
  EXPECT_TRUE(check_run_report(signed_counts));
  // With the clips emptied the torso rule has to fail, and the 12 in its message shows that the
  // signed count was really read and not taken as zero.
  signed_counts["net"]["remote_weapon_frames"] = std::int64_t{12};
  signed_counts["net"]["torso_clips"] = Json::array();
  EXPECT_EQ(check_run_report(signed_counts).error().message,
            "other players handled weapons for 12 frames but none ever played a torso animation");
  // Nobody handled a weapon: no torso clip is owed.
  Json idle = good_run_document();
  // The same empty clip list that fails at 40 frames in the failing table passes at 0, because the
  // rule depends on weapons having been handled at all.
  idle["net"]["remote_weapon_frames"] = 0;
  idle["net"]["torso_clips"] = Json::array();
  EXPECT_TRUE(check_run_report(idle));
  // A health record with no "errors" member counts as one without errors when this check is called
  // on its own.
  EXPECT_TRUE(check_report_errors(Json::object()));
}

// The expected budget in milliseconds is scale x seconds x 1000, doubled when the perk bit 0x400
// is set: 1 x 4 x 1000 x 2 = 8000. One millisecond either way passes, two do not. Scale 10 would
// give 80000 but is capped at 16383. With perks 0x1 the bit is clear, so scale 0.5 gives 2000.
TEST(ClientSessionSprintBudget, StockTimesPerkAndCap) {
  struct Case {
    Json scale;
    Json time;
    std::uint64_t perks;
    double budget;
    std::string_view failure;  // empty: passes
  };
  // The last two rows carry budgets that agree with their own inputs, yet fail: a sprint time of
  // 4.5 is refused for not being the stock 4 before 4500 can count in its favour, and a scale
  // given as the text "1" is no usable input.
  const Case cases[] = {
      {1.0, 4, 0x400, 8000, ""},
      {1.0, 4, 0x400, 7999, ""},
      {1.0, 4, 0x400, 8001, ""},
      {1.0, 4, 0x400, 7998, R"(sprint budget 7998 ms, but "m16_mp" x scale 1 x 4 s x perk 2 is 8000 (perks 0x400))"},
      {10, 4, 0x400, 16383, ""},
      {0.5, 4, 0x1, 2000, ""},
      {1.0, 4.5, 0, 4500, "player_sprintTime 4.5 / perk_sprintMultiplier 2 are not the stock 4 / 2"},
      {"1", 4, 0, 4000, "the HUD reported no sprint budget or its inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    // The budget is the second entry of "sprint". The perk multiplier stays at the stock 2 in
    // every row, so the rows differ only in scale, time, perks and budget.
    const Json hud{{"sprint", Json{0, c.budget}},
                   {"sprint_facts", Json{{"scale", c.scale}, {"player_sprint_time", c.time}, {"perk_sprint_multiplier", 2},
                                         {"perks", c.perks}, {"weapon", "m16_mp"}}}};
    const auto judged = check_sprint_budget(hud);
    if (c.failure.empty()) {
      EXPECT_TRUE(judged) << judged.error().message;
    } else {
      ASSERT_FALSE(judged);
      EXPECT_EQ(judged.error().message, c.failure);
    }
  }
}

// The id and the ok flag belong to the reply and not to the observed state, so a difference in
// them must not look like a change in the game.
TEST(ClientSessionHelpers, EntryChangedIgnoresTheReplyFrame) {
  const Json earlier{{"id", 3}, {"ok", true}, {"shown", true}, {"count", 2}};
  EXPECT_FALSE(entry_changed("id", 4, earlier));
  EXPECT_FALSE(entry_changed("ok", false, earlier));
  EXPECT_FALSE(entry_changed("count", 2, earlier));
  // The library's own comparison holds 2 and 2.0 equal, so the kind of the number has to be
  // compared as well for this to count as a change.
  EXPECT_TRUE(entry_changed("count", 2.0, earlier));
  // A member the earlier reply lacked is a change even when its value is null, so absence must not
  // be read as null here.
  EXPECT_TRUE(entry_changed("fresh", nullptr, earlier));
}

// Member order matters: the program is built on the client, and the session needs the program's
// address, the folder and the clock, so it comes last and is destroyed first. The session also
// keeps a pointer to the clock, so a Fixture must stay where it was built.
struct Fixture {
  control::testing::FakeClient client;
  control::testing::FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  platform::ManualClock clock;
  control::ControlSession session = std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));
};

// Builds one entry of the menu section's "items": the owning menu, the item's name, its text and
// whether it is visible.
Json item(std::string_view menu, std::string_view name, std::string_view text, bool visible) {
  return Json{{"menu", menu}, {"name", name}, {"text", text}, {"visible", visible}};
}

TEST(ClientSessionOpenMenus, JudgesOnlyTheTopMenu) {
  struct Case {
    Json open;
    std::string_view failure;  // empty: passes
  };
  // Each item is there to mislead a looser check. "RUINS" must match the wanted "Ruins" despite
  // its case, the visible "@" belongs to another menu than the in-game one, the in-game "@" is
  // hidden, and "x" has the empty text that the last expectation asks for.
  const Json items = Json{item("main", "@", "@", true), item("ingame", "map", "RUINS", true), item("ingame", "x", "", true),
                          item("ingame", "hidden", "@", false)};
  // The top menu is the last entry of "open". With "ingame" last, Ruins is found and no visible
  // "@" counts, so it passes; with "main" last the same items give both faults in one message. A
  // last entry that is not a string is treated like an empty stack.
  const Case cases[] = {
      {Json{"main", "ingame"}, ""},
      {Json{"ingame", "main"}, R"(main: missing Ruins, unexpected @; open ["ingame","main"])"},
      {Json::array(), "no menu is open"},
      {Json{"ingame", 3}, "no menu is open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open.dump());
    Fixture f;
    f.client.document = Json{{"menu", Json{{"open", c.open}, {"items", items}}}};
    const std::vector<std::string> wanted = {"Ruins"};
    const std::vector<std::string> refused = {"@"};
    const auto judged = open_menus(f.session, wanted, refused);
    if (c.failure.empty()) {
      EXPECT_TRUE(judged) << judged.error().message;
    } else {
      ASSERT_FALSE(judged);
      EXPECT_EQ(judged.error().message, c.failure);
    }
  }
  // An empty text never stands for the item.
  EXPECT_FALSE(menu_item_visible(Json{{"items", items}}, "ingame", ""));
}

TEST(ClientSessionLife, ObservationAndSameLife) {
  Fixture f;
  f.client.document = Json{{"player", Json{{"alive", true}, {"killcam", false}, {"spawn_count", 2}}},
                           {"hud", Json{{"deaths", 1}}}};
  std::vector<std::string> log;
  const auto seen = observe_player(f.session, log, "before");
  ASSERT_TRUE(seen);
  // The section is logged as compact JSON with its keys in alphabetical order, which is how the
  // library stores objects, so the whole line can be compared.
  EXPECT_EQ(log, std::vector<std::string>{R"(before: player {"alive":true,"killcam":false,"spawn_count":2}, deaths 1)"});
  EXPECT_TRUE(same_life(f.session, *seen));

  // Only the kill-cam flag changes, while the player stays alive with the same spawn count. That
  // alone must end the life, and the message shows the earlier section followed by the present
  // one.
  f.client.document["player"]["killcam"] = true;
  EXPECT_EQ(same_life(f.session, *seen).error().message,
            R"(the observation changed life: {"alive":true,"killcam":false,"spawn_count":2} -> {"alive":true,"killcam":true,"spawn_count":2})");
  f.client.document["player"] = Json{{"alive", true}, {"killcam", false}};
  EXPECT_TRUE(same_life(f.session, Json{{"alive", true}}));  // two missing counts are one life
}

// Waiting out a death: dead, or back but still watching the kill-cam, is not yet a life to read.
TEST(ClientSessionLife, WaitAliveWantsThePlayerBackFromTheKillcam) {
  struct Case {
    Json player;
    bool back;
  };
  // The player must be alive and the kill-cam off at the same time: the third row has a new spawn
  // count and is alive, yet still fails on the kill-cam flag.
  const Case cases[] = {
      {Json{{"alive", true}, {"killcam", false}, {"spawn_count", 3}}, true},
      {Json{{"alive", false}, {"killcam", true}, {"spawn_count", 2}}, false},
      {Json{{"alive", true}, {"killcam", true}, {"spawn_count", 3}}, false},
      {Json{{"alive", false}, {"killcam", false}, {"spawn_count", 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player.dump());
    Fixture f;
    // These documents have no "hud" member, and the first row still passes, so missing HUD flags
    // must not hold back a living player.
    f.client.document = Json{{"player", c.player}};
    const auto life = wait_alive(f.session);
    if (c.back) {
      ASSERT_TRUE(life) << life.error().message;
      // The answer is the whole "player" section, spawn count included, because callers hand it to
      // same_life as the earlier observation.
      EXPECT_EQ(*life, c.player);
    } else {
      ASSERT_FALSE(life);
      EXPECT_TRUE(life.error().message.starts_with("the player did not come back to life")) << life.error().message;
    }
  }
  // A dead player's "player" section is the followed player's, alive or not: not his life.
  Fixture f;
  // This section alone would pass as a living player. Only the HUD's following flag marks it as
  // someone else's, so the wait has to look at both sections.
  f.client.document = Json{{"player", Json{{"alive", true}, {"killcam", false}, {"spawn_count", 2}}},
                           {"hud", Json{{"live", Json{{"following", true}}}}}};
  const auto followed = wait_alive(f.session);
  ASSERT_FALSE(followed);
  EXPECT_TRUE(followed.error().message.starts_with("the player did not come back to life")) << followed.error().message;
  // Through a kill-cam's replay the "player" section is the replayed killer's, alive, with no kill-cam
  // entity: only the HUD's kill-cam flag tells.
  Fixture replay;
  replay.client.document = Json{{"player", Json{{"alive", true}, {"killcam", false}, {"spawn_count", 2}}},
                                {"hud", Json{{"live", Json{{"following", false}, {"killcam", true}}}}}};
  const auto replayed = wait_alive(replay.session);
  ASSERT_FALSE(replayed);
  EXPECT_TRUE(replayed.error().message.starts_with("the player did not come back to life")) << replayed.error().message;
}

// The run's record ends with the HUD's health: a player the bot kills as the record is read, or before it,
// is waited for and the record written again in his next life.
TEST(ClientSessionLife, TheRunsRecordIsWrittenWhileThePlayerLives) {
  struct Case {
    std::string_view name;
    bool dead_before;   // killed after the last reading, before the record
    int kills_reading;  // the records during whose reading the bot kills him
    bool comes_back;
    int records;        // the HUD's reads: the records written, and a failed wait's report of what it saw
                        // (one read for each of its two HUD paths)
    int health;         // the HUD's health in the record answered
  };
  // In the third row the first record reads health 0, the life is seen to have ended, and a second
  // record after the respawn reads 100. In the fourth the three attempts are used up and the last
  // one stands with health 0. In the fifth one record and the failed wait's two reads make 3.
  const Case cases[] = {
      {"alive throughout", false, 0, true, 1, 100},
      {"dead before the record", true, 0, true, 1, 100},
      {"killed as the record is read", false, 1, true, 2, 100},
      {"killed as every record is read", false, 3, true, 3, 0},
      {"dead and never back", true, 0, false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Json& doc = f.client.document;
    doc["client"]["gpu_health"] = Json{{"device_losses", Json::array()}, {"errors", Json::array()}};
    // Changes the player and the HUD's health together, as a death would, but leaves the spawn
    // count alone: it rises only on the respawn.
    const auto kill = [](Json& document) {
      document["player"]["alive"] = false;
      document["player"]["killcam"] = true;
      document["hud"]["report"]["health"] = 0;
    };
    doc["player"] = Json{{"alive", true}, {"killcam", false}, {"spawn_count", 1}};
    doc["hud"]["report"]["health"] = 100;
    doc["hud"]["live"]["following"] = false;
    if (c.dead_before) kill(doc);
    int records = 0;
    // The hook takes its own copy of the kill count and runs it down across requests, hence
    // mutable. Returning nothing leaves the request to the fake's usual answer from the document.
    f.client.hook = [&, kills = c.kills_reading](const Json& request, Json& document) mutable -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      // The player comes back only when the session waits for him to be alive. Code that wrote the
      // record again without waiting would keep reading a dead player.
      if (cmd == "wait" && request["state"].contains("player.alive") && document["player"]["alive"] == false &&
          c.comes_back) {
        document["player"] = Json{{"alive", true}, {"killcam", false},
                                  {"spawn_count", document["player"]["spawn_count"].get<int>() + 1}};
        document["hud"]["report"]["health"] = 100;
      }
      if (cmd == "state" && request.value("what", "") == "hud") {
        ++records;
        // The death happens before the reply is built, so this record carries health 0 and the
        // player is already dead when his life is checked afterwards.
        if (kills > 0) {
          --kills;
          kill(document);
          return Json{{"hud", document["hud"]}};
        }
      }
      return std::nullopt;
    };
    const auto summary = record_in_one_life(f.session, "state.json");
    // Running out of attempts, or a player who stays dead, is still a success with a file written;
    // the low health is left for the run's judgement to report.
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(records, c.records);
    EXPECT_EQ((*summary)["hud"]["health"], c.health);
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "state.json"));
  }
}

// On the client's own listen server the bots stand still from before the life is waited for until the record
// is written, and move again afterwards even when the record failed.
TEST(ClientSessionLife, TheRecordIsReadWithTheListenServersBotsStandingStill) {
  for (const bool record_fails : {false, true}) {
    SCOPED_TRACE(record_fails ? "record fails" : "record written");
    Fixture f;
    Json& doc = f.client.document;
    doc["client"]["gpu_health"] = Json{{"device_losses", Json::array()}, {"errors", Json::array()}};
    doc["player"] = Json{{"alive", true}, {"killcam", false}, {"spawn_count", 1}};
    doc["hud"]["report"]["health"] = 100;
    doc["hud"]["live"]["following"] = false;
    // This member, though empty, is what marks the client as running its own listen server. The
    // fake gathers the console lines it receives under "lines", which the last expectation reads.
    doc["listen_server"] = Json::object();
    // Console lines, waits and record reads go into one list, so their order relative to each
    // other can be checked.
    std::vector<std::string> order;
    f.client.hook = [&](const Json& request, Json& document) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "server") order.push_back(request.value("line", ""));
      if (cmd == "wait") order.emplace_back("wait");
      if (cmd == "state" && request.value("what", "") == "hud") {
        // Noted before the failing reply is returned, so the order can be checked in both passes.
        order.emplace_back("record");
        if (record_fails) return Json{{"ok", false}, {"error", "no hud"}};
      }
      (void)document;
      return std::nullopt;
    };
    const auto summary = record_in_one_life(f.session, "state.json");
    EXPECT_EQ(static_cast<bool>(summary), !record_fails);
    // The shortest valid order has four entries: bots stopped, wait, record, bots released. It
    // also guards front() and back(), which must not be called on an empty list.
    ASSERT_GE(order.size(), 4U);
    EXPECT_EQ(order.front(), "set bot_idle 1");
    EXPECT_EQ(order.back(), "set bot_idle 0");
    EXPECT_EQ(std::count(order.begin(), order.end(), "set bot_idle 0"), 1);
    // If no wait was sent, find returns the end of the list, which does not come before the
    // record, so a missing wait fails here too.
    EXPECT_LT(std::find(order.begin(), order.end(), "wait"), std::find(order.begin(), order.end(), "record"));
    EXPECT_EQ(doc["listen_server"]["lines"], (Json{"set bot_idle 1", "set bot_idle 0"}));
  }
}

// A record read while the held weapon reloads (the launcher's one shell just fired) has an empty clip: it waits
// for the reload to end, and a clip that never fills is still recorded, for the judgement to name.
TEST(ClientSessionLife, TheRecordWaitsForAReloadUnderWay) {
  struct Case {
    std::string_view name;
    bool reload_ends;  // the clip fills while the client runs
    int clip;          // in the record
  };
  // Both rows start with an empty clip. The first gets its round during the wait and records 1; in
  // the second the wait runs out, which must not turn into an error, and the record keeps 0.
  const Case cases[] = {{"reload ends", true, 1}, {"no rounds left", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Json& doc = f.client.document;
    doc["client"]["gpu_health"] = Json{{"device_losses", Json::array()}, {"errors", Json::array()}};
    doc["player"] = Json{{"alive", true}, {"killcam", false}, {"spawn_count", 1}};
    doc["hud"]["report"]["health"] = 100;
    doc["hud"]["report"]["weapon"] = Json{{"name", "&gl"}, {"clip", 0}, {"stock", 7}};
    doc["hud"]["live"]["following"] = false;
    bool waited = false;
    f.client.hook = [&](const Json& request, Json& document) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      // The clip fills only in answer to the wait on it, so a record that shows 1 proves the wait
      // came first.
      if (cmd == "wait" && request["state"].contains("hud.report.weapon.clip")) {
        waited = true;
        if (c.reload_ends) document["hud"]["report"]["weapon"]["clip"] = 1;
      }
      if (cmd == "state" && request.value("what", "") == "hud") EXPECT_TRUE(waited) << "the record came before the wait";
      return std::nullopt;
    };
    const auto summary = record_in_one_life(f.session, "state.json");
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_TRUE(waited);
    EXPECT_EQ((*summary)["hud"]["weapon"]["clip"], c.clip);
  }
}

TEST(ClientSessionCommandLine, FovAndExecReadBack) {
  struct Case {
    Json fov;
    Json exec;
    std::string_view failure;
  };
  // Both values are compared as texts. The number 75 is refused although it prints like the wanted
  // value, and the quotes in the messages are what tell the text "65" from a number. A null exec
  // value means the file never set it.
  const Case cases[] = {
      {"75", "ran", ""},
      {75, "ran", "+set cg_fov 75 did not outrank the profile's config: cg_fov is 75"},
      {"65", "ran", R"(+set cg_fov 75 did not outrank the profile's config: cg_fov is "65")"},
      {"75", nullptr, "+exec did not run the file: zz_cmdline_exec is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    Fixture f;
    f.client.document = Json{{"net", Json{{"connected", true}}}, {"cvars", Json{{"cg_fov", c.fov}, {"zz_cmdline_exec", c.exec}}}};
    const auto judged = check_command_line(f.session);
    if (c.failure.empty()) {
      EXPECT_TRUE(judged) << judged.error().message;
    } else {
      ASSERT_FALSE(judged);
      EXPECT_EQ(judged.error().message, c.failure);
    }
  }
}

}  // namespace
}  // namespace harness::client_session

namespace harness::client_session {
namespace {

using stage_testing::menu_item;
using stage_testing::StepClient;

// Captures answer a picture file of 2 KiB; the menu key opens the in-game menu with `items`.
void in_match(StepClient& c, Json items) {
  const std::filesystem::path shot = c.dir.path() / "shot.bin";
  // The stream is a temporary that closes at the end of this statement, so all 2048 bytes are on
  // disk before a capture can name the file.
  std::ofstream(shot) << std::string(2048, 'x');
  // The handler outlives this function, so it holds its own copies of the path and the items. The
  // key requests only edit the document and then fall through to the usual reply; a capture is
  // answered here.
  c.on_request = [shot, items = std::move(items)](const Json& request, Json& doc) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "capture") return Json{{"ok", true}, {"path", shot.string()}};
    if (cmd == "key" && request.value("bind", "") == "togglemenu") doc["menu"] = Json{{"open", Json{"ingame"}}, {"items", items}};
    if (cmd == "key" && request.value("name", "") == "escape") doc["menu"] = Json{{"open", Json::array()}};
    return std::nullopt;
  };
  // Both members of the spawn expectation already hold, so a spawn step passes without anything
  // else happening in the game.
  c.edit([](Json& doc) {
    doc["net"] = Json{{"spawned", true}};
    doc["player"] = Json{{"alive", true}};
  });
}

// Covers the order of the steps, the log line of each and the picture files, with the map's name
// in capitals to go through the caseless match.
TEST(ClientSessionSteps, TheDirectRunSpawnsCapturesAndChecksTheMenu) {
  StepClient c;
  in_match(c, Json::array({menu_item("ingame", "mapname", "RUINS", 0, 0)}));
  ASSERT_TRUE(direct_steps(c.session));
  EXPECT_EQ(c.step_lines(),
            (std::vector<std::string>{"spawn: ok", "direct capture: ok", "direct in-game menu: ok"}));
  EXPECT_TRUE(std::filesystem::exists(c.dir.path() / "direct.png"));
  EXPECT_TRUE(std::filesystem::exists(c.dir.path() / "direct_menu.png"));
}

// One item causes both faults: its text is "@" instead of the map's name, so the wanted text is
// missing and the refused one is showing. The step's name is put before the menu's message.
TEST(ClientSessionSteps, TheInGameMenuMustNameTheMap) {
  StepClient c;
  in_match(c, Json::array({menu_item("ingame", "mapname", "@", 0, 0)}));
  const auto checked = direct_in_game_menu(c.session);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, R"(direct in-game menu: ingame: missing Ruins, unexpected @; open ["ingame"])");
}

TEST(ClientSessionSteps, OneBodyTwoNamesAndTheObjectiveRun) {
  StepClient c;
  in_match(c, Json::array());
  ASSERT_TRUE(objective_steps(c.session));
  // The spawned flag stays true and only the player dies, so the second spawn step has to time out
  // on the alive half of the expectation. Its line follows those of the objective run in the same
  // log.
  c.edit([](Json& doc) { doc["player"]["alive"] = false; });
  EXPECT_FALSE(spawn_step(c.session, "spawn"));
  EXPECT_EQ(c.step_lines(),
            (std::vector<std::string>{
                "objective spawn: ok", "objective capture: ok",
                R"(spawn: the player did not spawn: not within 120 s; observed {"net.spawned":true,"player.alive":false})"}));
}

TEST(ClientSessionSteps, TheStockMenusStartAServer) {
  StepClient c;
  c.edit([](Json& doc) {
    doc["menu"] = Json{{"open", Json{"main"}}, {"items", Json::array({menu_item("main", "startnew", "Start New Server", 0, 0)})}};
  });
  // As the real client: the team menu the server just opened takes no click until it has been up 0.5 s.
  std::chrono::nanoseconds team_since{};
  // Plays the client's side of the path: each accepted click replaces the menu with the next one,
  // from the main menu through server creation, team and class, until the last click closes the
  // menus and spawns the player.
  c.on_click = [&](std::string_view item, Json& doc) {
    if (item == "startnew") {
      doc["menu"] = Json{{"open", Json{"main", "createserver"}}, {"items", Json::array({menu_item("createserver", "start", "Start", 0, 0)})}};
    } else if (item == "start") {
      // Taken from the session's own clock, so the half second is measured in the same time the
      // step waits in.
      team_since = c.clock.now();
      doc["menu"] = Json{{"open", Json{"team_marinesopfor"}},
                         {"items", Json::array({menu_item("team_marinesopfor", "auto_assign", "", 0, 0)})}};
    } else if (item == "auto_assign" && c.clock.now() - team_since >= std::chrono::milliseconds(500)) {
      doc["menu"] = Json{{"open", Json{"changeclass"}}, {"items", Json::array({menu_item("changeclass", "assault", "Assault", 0, 0)})}};
    } else if (item == "assault") {
      doc["menu"] = Json{{"open", Json::array()}};
      doc["net"] = Json{{"spawned", true}};
      doc["player"] = Json{{"alive", true}};
    }
  };
  ASSERT_TRUE(stock_menu_spawn(c.session));
  // The game type is set by a console line and not by a click, so it appears among the typed lines
  // and is missing from the clicks.
  EXPECT_EQ(c.typed, std::vector<std::string>{"set ui_netGametypeName war"});
  EXPECT_EQ(c.clicks, (std::vector<std::string>{"startnew", "start", "auto_assign", "assault"}));

  // Three of the four owner-draws have a count and 150 has none, so the step has to time out; the
  // observed values show null for the one that is missing.
  c.edit([](Json& doc) { doc["hud"] = Json{{"report", Json{{"drawn", Json{{"112", 1}, {"117", 1}, {"159", 1}}}}}}; });
  EXPECT_EQ(menu_hud_after_the_prematch(c.session).error().message,
            R"(menu HUD after the prematch: the weapon and compass HUD never drew after the prematch: not within 30 s; observed {"hud.report.drawn.112":1,"hud.report.drawn.117":1,"hud.report.drawn.150":null,"hud.report.drawn.159":1})");
}

}  // namespace
}  // namespace harness::client_session

namespace harness {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// Each JSON sifter over a table: only the boolean counts as a flag, a missing member reads as null, and
// the input's order is kept.
TEST(ListHelpers, RunChecksQuoteWhatFailed) {
  // The text "true" and the number 1 are listed as failures, since neither is the boolean. The
  // entry without a step or note prints as null (null), and texts keep their JSON quotes and
  // escapes.
  const Json steps = Json::parse(R"([
      {"step": "open menu", "ok": true, "note": ""},
      {"step": "click play", "ok": false, "note": "no item play"},
      {"step": "quoted", "ok": "true", "note": "a \"string\" ok"},
      {"ok": false},
      {"step": "numeric", "ok": 1, "note": 2}])");
  EXPECT_EQ(client_session::failed_step_list(steps),
            (Texts{R"("click play" ("no item play"))", R"("quoted" ("a \"string\" ok"))", "null (null)",
                   R"("numeric" (2))"}));
  EXPECT_TRUE(client_session::failed_step_list(Json::array()).empty());
  EXPECT_TRUE(client_session::failed_step_list(Json()).empty());

  // "a" comes out before "b" although the input has it second, because the library keeps an
  // object's members sorted by key.
  EXPECT_EQ(client_session::material_failure_list(Json::parse(R"({"b": 3, "a": "missing", "c": null})")),
            (Texts{"a (missing)", "b (?)", "c (?)"}));

  const Json seen = Json::parse(R"([1, 2, "three", {"n": 4}, 5])");
  const Json drawn = Json::parse(R"([2, {"n": 4}, 5.0])");
  // The library's comparison would treat 5 and 5.0 as equal and leave the 5 out, so its presence
  // in the result shows that the kind of number is compared. The object is matched by its content.
  EXPECT_EQ(client_session::missing_entries(seen, drawn), (std::vector<Json>{1, "three", 5}))
      << "5 and 5.0 are different numbers";
  EXPECT_TRUE(client_session::missing_entries(drawn, drawn).empty());
}

}  // namespace
}  // namespace harness
