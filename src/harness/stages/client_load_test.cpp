// The client-load steps against a fake client: the shared load deadline, the menus on the way in and the
// load record the spawn step hands the stage.
#include "harness/stages/client_load.h"

#include <gtest/gtest.h>

#include "harness/stages/testing/step_client.h"

namespace harness::client_load {
namespace {

using namespace std::chrono_literals;
using stage_testing::menu_item;
using stage_testing::StepClient;
using control::Json;

// A client whose typed map command opens the team menu; the team pick opens the class menu and the class
// spawns the player with a load record of `loaded`.
void loads(StepClient& c, Json loaded) {
  // Only this exact line changes the document; any other console text leaves the menus shut, so a
  // wrongly built command shows up as a team menu that never opens.
  c.on_console = [](std::string_view line, Json& doc) {
    if (line != "map mp_ruins") return;
    doc["menu"] = Json{{"open", Json{"team_marinesopfor"}},
                       {"items", Json{menu_item("team_marinesopfor", "auto_assign", "Auto-Assign", 10, 10)}}};
  };
  // The closure owns the record because it runs on later clicks, after this function has returned.
  c.on_click = [loaded = std::move(loaded)](std::string_view item, Json& doc) {
    if (item == "auto_assign") {
      // The class step asks for "Assault", while the click arrives here as "assault", so the
      // branch below compares with the lower-case name.
      doc["menu"] = Json{{"open", Json{"changeclass"}}, {"items", Json{menu_item("changeclass", "assault", "Assault", 30, 30)}}};
    } else if (item == "assault") {
      doc["menu"] = Json{{"open", Json::array()}, {"items", Json::array()}};
      doc["net"] = Json{{"spawned", true}};
      doc["player"] = Json{{"alive", true}};
      doc["client"] = Json{{"load", loaded}};
    }
  };
}

TEST(ClientLoadSteps, TheMapLoadsThroughTheMenusToASpawn) {
  StepClient c;
  // The record needs max_frame_gap_ms, since the spawn step waits for that member to exist before
  // it reads the map.
  const Json record{{"map", "mp_ruins"}, {"max_frame_gap_ms", 40}, {"load_ms", 5200}, {"slow_gaps_ms", Json::array()}};
  loads(c, record);
  // Taken before the command is typed, as the shared deadline counts from there.
  const auto start = c.clock.now();
  ASSERT_TRUE(map_at_the_console(c.session, "mp_ruins"));
  ASSERT_TRUE(team_menu(c.session, start));
  ASSERT_TRUE(class_menu(c.session));
  const auto spawned = spawn(c.session, start, "mp_ruins");
  ASSERT_TRUE(spawned) << spawned.error().message;
  EXPECT_EQ(*spawned, record);
  EXPECT_EQ(c.step_lines(),
            (std::vector<std::string>{"map mp_ruins at the console: ok", "team menu: ok", "class menu: ok", "spawn: ok"}));
  EXPECT_EQ(c.clicks, (std::vector<std::string>{"auto_assign", "assault"}));
}

TEST(ClientLoadSteps, ALoadPastTheDeadlineLeavesAZeroWindow) {
  StepClient c;
  // Moves the clock forward first, so that an instant 95 s back still lies after the clock's first
  // reading.
  c.clock.advance(200s);
  const auto start = c.clock.now() - 95s;
  EXPECT_EQ(remaining_window(c.session, start), 0ns);
  // The second instant shows the ordinary case beside the spent one: 90 s less 30 s leaves 60 s.
  EXPECT_EQ(remaining_window(c.session, c.clock.now() - 30s), 60s);
  const auto team = team_menu(c.session, start);
  ASSERT_FALSE(team);
  EXPECT_EQ(team.error().message,
            R"(team menu: the team menu did not open after the load: not within 0 s; observed {"menu.open":null})");
  // A spent window still sends its question, with a timeout of 0, which is how the failure text
  // above can quote the menu observed.
  EXPECT_EQ(c.program.requests().front()["timeout_ms"], 0);
}

TEST(ClientLoadSteps, TheSpawnMustBeOfTheMapAsked) {
  struct Case {
    Json record;
    std::string_view failure;
  };
  // Both records carry max_frame_gap_ms, so the wait for the spawn succeeds and only the
  // comparison of the map can fail: once for a missing name, once for a different one.
  const Case cases[] = {
      {Json{{"max_frame_gap_ms", 40}}, "spawn: the client's last load was not of mp_ruins: null"},
      {Json{{"map", "mp_yard"}, {"max_frame_gap_ms", 40}}, R"(spawn: the client's last load was not of mp_ruins: "mp_yard")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    StepClient client;
    // Writes the spawned state straight into the client's document, so the step can be tested
    // without passing through the menus.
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

}  // namespace
}  // namespace harness::client_load
