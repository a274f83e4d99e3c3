// The client-load steps against a fake client: the shared load deadline, the menus on the way in and the
// load record the spawn step hands the stage.
#include "harness/stages/client_menu/client_load.h"

#include <gtest/gtest.h>

#include "harness/stages/common/testing/step_client.h"

namespace harness::client_load {
namespace {

using namespace std::chrono_literals;
using stage_testing::menu_item;
using stage_testing::StepClient;
using control::Json;

// A client whose typed map command opens the team menu; the team pick opens the class menu and the class
// spawns the player with a load record of `loaded`.
void loads(StepClient& c, Json loaded) {
  // Other console lines change nothing, so a wrongly typed command leaves the team menu closed.
  c.on_console = [](std::string_view line, Json& doc) {
    if (line != "map mp_ruins") return;
    // Braces around a single text make an array of one, the shape in which "menu.open" lists its
    // menus.
    doc["menu"] = Json{{"open", Json{"team_marinesopfor"}},
                       {"items", Json::array({menu_item("team_marinesopfor", "auto_assign", "Auto-Assign", 10, 10)})}};
  };
  c.on_click = [loaded = std::move(loaded)](std::string_view item, Json& doc) {
    if (item == "auto_assign") {
      doc["menu"] = Json{{"open", Json{"changeclass"}}, {"items", Json::array({menu_item("changeclass", "assault", "Assault", 30, 30)})}};
    } else if (item == "assault") {
      // The one click sets all that the spawn step waits for: the spawned and living player and,
      // if `loaded` has it, the frame gap.
      doc["menu"] = Json{{"open", Json::array()}, {"items", Json::array()}};
      doc["net"] = Json{{"spawned", true}};
      doc["player"] = Json{{"alive", true}};
      doc["client"] = Json{{"load", loaded}};
    }
  };
}

TEST(ClientLoadSteps, TheMapLoadsThroughTheMenusToASpawn) {
  StepClient c;
  const Json record{{"map", "mp_ruins"}, {"max_frame_gap_ms", 40}, {"load_ms", 5200}, {"slow_gaps_ms", Json::array()}};
  loads(c, record);
  const auto start = c.clock.now();
  ASSERT_TRUE(map_at_the_console(c.session, "mp_ruins"));
  ASSERT_TRUE(team_menu(c.session, start));
  ASSERT_TRUE(class_menu(c.session));
  const auto spawned = spawn(c.session, start, "mp_ruins");
  ASSERT_TRUE(spawned) << spawned.error().message;
  // The whole record comes back, not just the members the step checked.
  EXPECT_EQ(*spawned, record);
  EXPECT_EQ(c.step_lines(),
            (std::vector<std::string>{"map mp_ruins at the console: ok", "team menu: ok", "class menu: ok", "spawn: ok"}));
  // The class was asked for as "Assault", and the click is listed under the item's name.
  EXPECT_EQ(c.clicks, (std::vector<std::string>{"auto_assign", "assault"}));
}

TEST(ClientLoadSteps, ALoadPastTheDeadlineLeavesAZeroWindow) {
  StepClient c;
  // Moved on first, so that a start 95 s back still lies after the clock's beginning.
  c.clock.advance(200s);
  const auto start = c.clock.now() - 95s;
  // 95 s are more than the 90 s of the deadline, so nothing is left; after 30 s it is 60 s.
  EXPECT_EQ(remaining_window(c.session, start), 0ns);
  EXPECT_EQ(remaining_window(c.session, c.clock.now() - 30s), 60s);
  const auto team = team_menu(c.session, start);
  ASSERT_FALSE(team);
  EXPECT_EQ(team.error().message,
            R"(team menu: the team menu did not open after the load: not within 0 s; observed {"menu.open":null})");
  // The wait was still sent, with a timeout of 0: a passed deadline is reported through the usual
  // message with the observed state.
  EXPECT_EQ(c.program.requests().front()["timeout_ms"], 0);
}

TEST(ClientLoadSteps, TheSpawnMustBeOfTheMapAsked) {
  struct Case {
    Json record;
    std::string_view failure;
  };
  // Both records carry the gap, without which the step would fail in its wait before it compared
  // the map. The second failure shows the map as JSON text, hence its quotes.
  const Case cases[] = {
      {Json{{"max_frame_gap_ms", 40}}, "spawn: the client's last load was not of mp_ruins: null"},
      {Json{{"map", "mp_yard"}, {"max_frame_gap_ms", 40}}, R"(spawn: the client's last load was not of mp_ruins: "mp_yard")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    StepClient client;
    // The player is put in the world directly, so only the check of the map can fail.
    client.edit([&](Json& doc) {
      doc["net"] = Json{{"spawned", true}};
      doc["player"] = Json{{"alive", true}};
      doc["client"] = Json{{"load", c.record}};
    });
    const auto spawned = spawn(client.session, client.clock.now(), "mp_ruins");
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().message, c.failure);
  }
}

TEST(ClientLoadMaps, MpRuinsThenTheLargestOtherMap) {
  using Zones = std::vector<std::pair<std::filesystem::path, std::uintmax_t>>;
  struct Case {
    Zones zones;
    std::vector<std::string> maps;
  };
  // Zones named "_load" or without "mp_" in front are passed over however large they are. In the
  // last case the sizes are equal and "mp_yard" is the greater stem; mp_ruins is listed there
  // without a zone of its own.
  const Case cases[] = {
      {{}, {"mp_ruins"}},
      {{{"z/mp_ruins.ff", 900}, {"z/mp_yard.ff", 800}}, {"mp_ruins"}},
      {{{"z/mp_ruins.ff", 900}, {"z/mp_huge_load.ff", 5000}, {"z/common_mp.ff", 9000}}, {"mp_ruins"}},
      {{{"z/mp_ruins.ff", 900}, {"z/mp_yard.ff", 1200}, {"z/mp_marsh.ff", 1100}}, {"mp_ruins", "mp_yard"}},
      {{{"z/mp_marsh.ff", 1200}, {"z/mp_yard.ff", 1200}}, {"mp_ruins", "mp_yard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maps.back());
    EXPECT_EQ(map_list(c.zones), c.maps);
  }
}

TEST(ClientLoadAttempts, TheBestAttemptAndTheStall) {
  const auto record = [](double gap, double load) {
    return util::Result<Json>(Json{{"map", "mp_ruins"}, {"max_frame_gap_ms", gap}, {"load_ms", load}, {"slow_gaps_ms", Json::array({gap})}});
  };
  struct Case {
    std::vector<util::Result<Json>> attempts;
    std::size_t run;  // attempts folded before the map was done
    std::optional<std::string> failure;
    std::optional<std::pair<double, double>> metrics;  // gap, load
  };
  // A gap of exactly 100 passes, so the better second attempt is never folded. Of 150, 120 and 130
  // the 120 is kept with its own load time of 6000, although 5000 was shorter. Without a
  // measurement the last error is the one reported, and a record that lacks its numbers counts as
  // an error like the others.
  const Case cases[] = {
      {{record(100, 5000), record(20, 1)}, 1, std::nullopt, std::pair{100.0, 5000.0}},
      {{record(150, 5000), record(120, 6000), record(130, 7000)}, 3,
       "mp_ruins: the window stalled 120 ms during the load in every attempt (limit 100)", std::pair{120.0, 6000.0}},
      {{record(150, 5000), record(40, 6100)}, 2, std::nullopt, std::pair{40.0, 6100.0}},
      {{util::fail("main menu: the main menu did not open"), util::fail("x"),
        util::fail("main menu: the main menu did not open: not within 90 s")},
       3, "mp_ruins: main menu: the main menu did not open: not within 90 s", std::nullopt},
      {{util::Result<Json>(Json{{"map", "mp_ruins"}}), util::fail("the client exited 3"), util::fail("the client exited 3")}, 3,
       "mp_ruins: the client exited 3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.value_or("passes"));
    StageReport report = StageReport::make("client-load", Status::Passed);
    MapAttempts map;
    std::size_t run = 0;
    // The same stop condition as the stage's own loop; `run` counts the attempts that were really
    // folded.
    for (std::size_t i = 0; i < c.attempts.size() && !map.done; ++i, ++run) fold_attempt(map, "mp_ruins", i, c.attempts[i], report);
    EXPECT_EQ(run, c.run);
    EXPECT_EQ(finish_map(map, "mp_ruins", report), c.failure);
    if (c.metrics) {
      EXPECT_EQ(report.metrics["mp_ruins.max_frame_gap_ms"], c.metrics->first);
      EXPECT_EQ(report.metrics["mp_ruins.load_ms"], c.metrics->second);
    } else {
      // Nothing measured means no metrics at all, rather than zeros that would look like a perfect
      // load.
      EXPECT_TRUE(report.metrics.empty());
    }
  }
  StageReport report = StageReport::make("client-load", Status::Passed);
  MapAttempts map;
  // The note rounds 5200.6 to 5201 and 40.4 to 40, while the list of slow frames is shown as the
  // client gave it.
  fold_attempt(map, "mp_ruins", 0, record(40.4, 5200.6), report);
  EXPECT_EQ(report.notes,
            std::vector<std::string>{"mp_ruins attempt 0: loaded in 5201 ms, longest frame gap 40 ms, slow frames [40.4]"});
  // A record without a gap only sets last_error, even after an attempt that passed.
  fold_attempt(map, "mp_ruins", 1, util::Result<Json>(Json{{"load_ms", 3}}), report);
  EXPECT_EQ(map.last_error, R"(the client reported no load: {"load_ms":3})");
}

}  // namespace
}  // namespace harness::client_load
