/*
 * Starts maps on a server fixture with fake content and checks what a start leaves behind: printed
 * lines, calls into the game, cvars, clock and script objects. Both tests build their fixture with
 * with_map, which supplies two maps and the stock configuration files. The server keeps its state
 * between loads, so the expected server ids depend on how many starts came before.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "logging/capture.h"
#include "server/cvar.h"
#include "server/map_start.h"
#include "server/server.h"
#include "server/server_fixture_for_tests.h"

namespace server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::FakeContent;
using testing::ServerFixture;
using testing::ServerFixtureOptions;

// The content is filled in by a callback on the fixture's FakeContent; `startup` becomes the
// server's start-up commands, none by default.
ServerFixtureOptions with_map(std::vector<std::string> startup = {}) {
  return {.startup_commands = std::move(startup),
          .install = "inst",
          .content = [](FakeContent& content) {
            content.add_map(testkit::map_fixture("mp_ruins"));
            content.add_map(testkit::map_fixture("mp_dunes"));
            for (const auto& [path, text] : testkit::stock_configs()) content.search_path_files[path] = text;
          }};
}

// The lines printed since the last call.
std::vector<std::string> new_lines(ServerFixture& f) {
  std::vector<std::string> lines = f.console();
  // Both stores are emptied after the copy is taken, so the next call returns only what was
  // printed since.
  f.server->console_history.clear();
  f.server->console_output.clear();
  return lines;
}

std::string text_field(const gsc::ScriptObject& object, std::string_view name) {
  const auto value = gsc::value::get_field(object, name);
  return value && value->is_text() ? std::string(value->text().view()) : std::string("<none>");
}

TEST(MapStart, LinesCallsAndTheLevelItLeaves) {
  ServerFixture f(with_map());
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_fps"), "20");  // from default_mp.cfg
  // 30 differs from the 20 of the configuration file, so the frame length checked below shows
  // which value the start used.
  cvar::set(f.server->cvars, "sv_fps", "30");
  // Throws away the lines of the fixture's own start, leaving the exact list below to the map load
  // alone.
  new_lines(f);
  f.load_map("mp_ruins");
  ASSERT_TRUE(f.server->vm);
  EXPECT_THAT(new_lines(f), ElementsAre("------ Server Initialization ------", "Server: mp_ruins", "Not logging to disk.",
                                       "map mp_ruins loaded in 0 ms, 0 script errors"));
  EXPECT_THAT(f.game->host.printed, ElementsAre(testkit::kInitStructsLine, testkit::kCreateStructLine,
                                                testkit::kWarMainLine, testkit::kMapMainLine,
                                                testkit::kStartGameTypeLine));
  EXPECT_THAT(f.game->calls, Contains("spawn_entities 3"));
  EXPECT_THAT(f.content->zone_loads, ElementsAre("mp_ruins"));
  EXPECT_EQ(f.server->map_name, "mp_ruins");
  EXPECT_EQ(f.server->game_type, "war");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "mapname"), "mp_ruins");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_mapname"), "mp_ruins");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_serverid"), "1");
  // Three warm-up frames of 100 ms each, whatever sv_fps says.
  EXPECT_EQ(f.server->level_time, 300);
  EXPECT_EQ(f.server->frames_run, 3u);
  // 1000 / 30 in whole milliseconds is 33. The three warm-up frames do not use it: they make 300
  // ms, where 33 ms frames would make 99.
  EXPECT_EQ(f.server->frame_length, 33);
  EXPECT_FALSE(f.server->spawning);
  ASSERT_TRUE(f.server->scripts);
  EXPECT_TRUE(f.server->scripts->map_main);
  EXPECT_TRUE(f.server->scripts->give_hardpoint_item);
  EXPECT_TRUE(f.server->scripts->player_connect);
  EXPECT_FALSE(f.server->scripts->player_last_stand);

  // The script_struct's pairs became fields of the struct, typed by editor/keys.txt.
  ASSERT_EQ(f.server->script_structs.size(), 1u);
  const gsc::ScriptObject& drop = *f.server->script_structs[0];
  EXPECT_EQ(text_field(drop, "targetname"), "drop_point");
  EXPECT_EQ(text_field(drop, "classname"), "script_struct");
  EXPECT_EQ(gsc::value::get_field(drop, "origin")->as_vector(), (gsc::Vec3{64, -32, 8}));
  EXPECT_EQ(gsc::value::get_field(drop, "radius")->as_float(), 48.0f);
}

TEST(MapStart, FrameLengthClientLimitAndServerIdWrap) {
  ServerFixture f(with_map());
  struct Case {
    std::string fps;
    std::string clients;
    std::int32_t frame_ms;
    // The expected results are held within bounds. At 3 fps a frame would last 333 ms but is cut
    // to 100, while 333 fps gives 1000 / 333 = 3. Client counts of 0 and 100 become 1 and 64
    // slots; 20 fps and 12 clients pass unchanged as 50 ms and 12.
    std::size_t slots;
  } cases[] = {{"3", "0", 100, 1}, {"333", "100", 3, 64}, {"20", "12", 50, 12}};
  for (const Case& c : cases) {
    // Past the registered limits, as a raw set can leave them.
    cvar::set(f.server->cvars, "sv_fps", c.fps);
    cvar::set(f.server->cvars, "sv_maxclients", c.clients);
    f.load_map();
    EXPECT_EQ(f.server->frame_length, c.frame_ms) << c.fps;
    EXPECT_EQ(f.server->level.clients.size(), c.slots) << c.clients;
  }
  // The three loads above bring the id to 3, and i from 3 to 254 adds 252 more starts, which makes
  // 255.
  for (int i = 3; i < 255; ++i) ASSERT_EQ(start_map(*f.server, "mp_ruins", std::nullopt), std::nullopt);
  EXPECT_EQ(f.server->server_id, 255);
  f.load_map();
  // The id after 255 is 0, so it is not a count of starts, and 0 is a value a running map can
  // have.
  EXPECT_EQ(f.server->server_id, 0);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_serverid"), "0");
}

}  // namespace
}  // namespace server
