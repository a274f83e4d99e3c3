/*
 * Drives whole map starts through a server fixture whose content, game, script host and network
 * are fakes that record the calls made to them, so tests compare those records and the server's
 * state after the start. A test sets cvars or spoils the fake content first, then starts, restarts
 * or changes the map. The carry-over tests build on CarryFixture, which remembers the script
 * objects of the old level and lets a test tell a kept object from a fresh one. The bot script
 * test works without a server and runs the script on a bare machine with a small host of its own.
 * The last tests call the admission and carry-over functions directly.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "logging/capture.h"
#include "server/core/cvar.h"
#include "server/core/map_start.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/temp_dir.h"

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

// Installs two maps, so that tests can change from one to the other, and puts the stock configs on
// the search path. The startup commands are the caller's.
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
  // The lines are fetched before both buffers are emptied, so the next call starts from nothing.
  std::vector<std::string> lines = f.console();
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
  // Set after the config has run and before the map starts. At 30 frames a second the frame length
  // checked below is 1000 / 30 = 33 ms, with the fraction dropped.
  cvar::set(f.server->cvars, "sv_fps", "30");
  new_lines(f);
  f.load_map("mp_ruins");
  ASSERT_TRUE(f.server->vm);
  EXPECT_THAT(new_lines(f), ElementsAre("------ Server Initialization ------", "Server: mp_ruins", "Not logging to disk.",
                                       "map mp_ruins loaded in 0 ms, 0 script errors"));
  // The order is the rule being checked: the struct functions come first, then the game type's
  // main, the map's main and last the start callback. Each fixture script prints one line when it
  // is called.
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
  EXPECT_EQ(f.server->frame_length, 33);
  EXPECT_FALSE(f.server->spawning);
  ASSERT_TRUE(f.server->scripts);
  EXPECT_TRUE(f.server->scripts->map_main);
  EXPECT_TRUE(f.server->scripts->give_hardpoint_item);
  EXPECT_TRUE(f.server->scripts->player_connect);
  // The fixture's scripts have no such callback, and the start still succeeds: this entry is
  // optional and stays empty.
  EXPECT_FALSE(f.server->scripts->player_last_stand);

  // The script_struct's pairs became fields of the struct, typed by editor/keys.txt.
  ASSERT_EQ(f.server->script_structs.size(), 1u);
  const gsc::ScriptObject& drop = *f.server->script_structs[0];
  EXPECT_EQ(text_field(drop, "targetname"), "drop_point");
  EXPECT_EQ(text_field(drop, "classname"), "script_struct");
  EXPECT_EQ(gsc::value::get_field(drop, "origin")->as_vector(), (gsc::Vec3{64, -32, 8}));
  EXPECT_EQ(gsc::value::get_field(drop, "radius")->as_float(), 48.0f);
}

TEST(MapStart, PrecachesAreOpenOnlyWhileTheStartCallsRun) {
  ServerFixture f(with_map());
  std::vector<int> open;
  // A copy of the fake's own function, taken before the entry is replaced. The replacement holds
  // its own copy too, so it can pass the call on without calling itself.
  const auto print = f.game->host.functions["iprintln"];
  f.game->host.functions["iprintln"] = [&, print](gsc::Vm& vm, std::span<const gsc::Value> args) {
    open.push_back(f.server->level.precache_open);
    return print(vm, args);
  };
  f.load_map("mp_ruins");
  // One entry for each of the five start-up calls that print, all made with the flag at 1. It is
  // back at 0 once the start has returned.
  EXPECT_EQ(open, (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(f.server->level.precache_open, 0);
}

TEST(MapStart, TheGameLogClosesTheOldLevelAndOpensTheNew) {
  testkit::TempDir dir;
  ServerFixture f(with_map({"set g_log games_mp.log"}));
  // The folder must be set before the first start, because that start already writes to the log.
  f.server->data_folder = dir.path();
  f.load_map();
  // 61,000 ms is printed as 1:01. The shutdown line and the rule after it carry this time, which
  // shows that the log is closed before the level time starts again for the new map.
  f.server->level_time = 61'000;  // the old level's end time stamps its shutdown
  f.load_map("mp_dunes");
  std::ifstream file(dir.path() / "games_mp.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // Stops the test here if the count is off, since the checks below index into the list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(lines[1], StartsWith("  0:00 InitGame: "));
  EXPECT_THAT(lines[1], HasSubstr("mp_ruins"));
  EXPECT_EQ(lines[2], "  1:01 ShutdownGame:");
  EXPECT_THAT(lines[3], StartsWith("  1:01 ---"));
  EXPECT_THAT(lines[5], HasSubstr("mp_dunes"));
}

// Out-of-range settings are held to limits when the map starts. A rate of 3 would give 333 ms and
// comes out as 100; 333 gives 1000 / 333 = 3 ms. Client limits of 0 and 100 become 1 and 64 slots,
// while 12 is taken as it is.
TEST(MapStart, FrameLengthClientLimitAndServerIdWrap) {
  ServerFixture f(with_map());
  struct Case {
    std::string fps;
    std::string clients;
    std::int32_t frame_ms;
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
  // The three cases above left the id at 3. This loop makes 252 more starts, 3 + 252 = 255, the
  // highest id; the start after it wraps to 0.
  for (int i = 3; i < 255; ++i) ASSERT_EQ(start_map(*f.server, "mp_ruins", std::nullopt), std::nullopt);
  EXPECT_EQ(f.server->server_id, 255);
  f.load_map();
  EXPECT_EQ(f.server->server_id, 0);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_serverid"), "0");
}

// Compares handles, not contents, so a new object with equal fields does not pass. The kind is
// tested first, so a value that is not an object gives false.
bool same_object(const gsc::Value& value, const gsc::ObjectHandle& object) {
  return value.kind() == gsc::ValueKind::Object && value.object_handle() == object;
}

// The calls of the network fake that carry clients (not the frames').
std::vector<std::string> carry_calls(const testing::FakeNetwork& network) {
  std::vector<std::string> calls;
  for (const std::string& call : network.calls) {
    // Only these prefixes are kept, in call order, so tests can compare the full sequence without
    // the calls that running frames adds.
    if (call.starts_with("take_") || call.starts_with("resize_") || call.starts_with("put_") || call.starts_with("error_to")) {
      calls.push_back(call);
    }
  }
  return calls;
}

// Builds the record the fake network leaves for a refusal. Only the error's first line is used;
// without a newline, find gives npos and substr keeps the whole text. The address is the one
// CarryFixture gives to slots other than 0, so slot 0 does not match it.
std::string testing_error_to(std::string_view error) {
  const std::string line(error.substr(0, error.find('\n')));
  return "error_to 203.0.113.7:28960 " + line;
}

// A running level with connected clients in the given slots, each with a network record, a game record
// with stat 7 = slot, and a pers object on its player's script object whose "team" is "axis".
struct CarryFixture {
  // The map has to run before clients are added, because their game records and script objects
  // belong to the running level and its script machine.
  explicit CarryFixture(std::vector<std::uint16_t> slots) : f(with_map()) {
    f.network->network = true;
    f.load_map("mp_ruins");
    for (const std::uint16_t slot : slots) {
      // Slot 0 gets a loopback address and the others a public one, so that one fixture covers
      // both results of the loopback check.
      f.network->add_client(slot, fmt::format("player{}", slot), slot == 0 ? "127.0.0.1:28960" : "203.0.113.7:28960");
      f.client_in_game(slot, fmt::format("player{}", slot)).stats[7] = slot;
      gsc::Value pers = gsc::value::new_struct();
      // The pers object is filled and set on the player, then its handle is noted under the slot
      // for comparison after the next start.
      gsc::value::set_field(pers.object(), "team", gsc::value::new_string("axis"));
      gsc::value::set_field(*gsc::vm::entity_object(*f.server->vm, slot, 0), "pers", pers);
      pers_objects[slot] = pers.object_handle();
    }
    // Replaces the game value the start left, so that the handle noted next belongs to an object
    // made here.
    f.server->vm->game = gsc::value::new_struct();
    game_object = f.server->vm->game.object_handle();
    // Drops what the setup recorded, so the tests see only the calls of the restart or map change
    // that follows.
    f.network->calls.clear();
    f.game->calls.clear();
  }

  // True only if the slot came over, brought a pers value, and that value is the very object made
  // in the constructor. A slot that came over with an empty optional gives false, as does one that
  // did not come over.
  bool kept_pers(std::uint16_t slot) const {
    const auto it = f.game->carried_pers.find(slot);
    return it != f.game->carried_pers.end() && it->second && it->second->object_handle() == pers_objects.at(slot);
  }

  ServerFixture f;
  std::map<std::uint16_t, gsc::ObjectHandle> pers_objects;
  gsc::ObjectHandle game_object;
};

TEST(CarriedClients, AKeptDataFastRestartKeepsPersAndTheZone) {
  CarryFixture c({0, 3});
  ServerFixture& f = c.f;
  // One of two conditions for staying on the loaded zone; the other is the fast restart asked for
  // on the next line. The flag lasts for one restart and is cleared by it.
  f.server->keep_data = true;
  ASSERT_EQ(map_restart(*f.server, true), std::nullopt);
  EXPECT_FALSE(f.server->keep_data);
  EXPECT_THAT(f.content->zone_loads, ElementsAre("mp_ruins"));  // only the first start's
  EXPECT_TRUE(c.kept_pers(0));
  EXPECT_TRUE(c.kept_pers(3));
  EXPECT_TRUE(same_object(f.server->vm->game, c.game_object));
  // Both came back into their old slots, begun at once after the warm-up frames.
  EXPECT_THAT(f.game->calls, Contains("connect_carried player0 0 at 300"));
  EXPECT_THAT(f.game->calls, Contains("connect_carried player3 3 at 300"));
  // The order matters: records leave the network table first, the table is resized for the new
  // level, and only then are they put back into their slots.
  EXPECT_THAT(carry_calls(*f.network), ElementsAre("take_clients", "resize_clients 8", "put_client 0", "put_client 3"));
  for (const std::uint16_t slot : {0, 3}) {
    const GameClient& client = f.server->level.clients.at(slot);
    EXPECT_EQ(client.connection_state, GameClient::kInGame);
    EXPECT_EQ(client.ps.move_type, 4);
    // The entry time is the level time after warm-up, 3 frames of 100 ms, so carried clients enter
    // after those frames and not during them.
    EXPECT_EQ(client.entry_time, 300);
    // Stat 7 came with the client from its old game record. The two below were not set by the
    // fixture and are written as the client joins.
    EXPECT_EQ(client.stats.at(7), slot);
    EXPECT_EQ(client.stats.at(205), 1);
    EXPECT_EQ(client.stats.at(245), 1);
    EXPECT_THAT(f.game->calls, Contains(fmt::format("notify_entity {} begin ", slot)));
  }
  EXPECT_TRUE(f.server->level.clients[0].from_loopback);
  EXPECT_FALSE(f.server->level.clients[3].from_loopback);
  // Nobody is left waiting for stats: carried clients bring theirs along and are begun at once.
  EXPECT_TRUE(f.server->pending_stats.empty());
  // The record came back with the new game state queued, ending with the sound stop.
  const net::ReliableQueue& queue = f.network->net_clients.at(3).session.reliable;
  // Must be an ASSERT, since back() on an empty list is undefined.
  ASSERT_FALSE(queue.texts.empty());
  EXPECT_EQ(queue.texts.back(), "stopsounds");
}

TEST(CarriedClients, APlainChangeGivesFreshPersAndLoadsTheZone) {
  CarryFixture c({1});
  ServerFixture& f = c.f;
  ASSERT_EQ(change_map(*f.server, "mp_dunes"), std::nullopt);
  EXPECT_THAT(f.content->zone_loads, ElementsAre("mp_ruins", "mp_dunes"));
  // The entry exists but holds no value: the client did come over, only without its old pers.
  ASSERT_TRUE(f.game->carried_pers.contains(1));
  EXPECT_FALSE(f.game->carried_pers.at(1));
  EXPECT_FALSE(same_object(f.server->vm->game, c.game_object));
  EXPECT_EQ(f.server->level.clients.at(1).stats.at(7), 1);  // stats travel either way

  // A kept-data change to another map carries pers and the game value, and loads the other zone.
  CarryFixture kept({1});
  kept.f.server->keep_data = true;
  ASSERT_EQ(change_map(*kept.f.server, "mp_dunes"), std::nullopt);
  EXPECT_THAT(kept.f.content->zone_loads, ElementsAre("mp_ruins", "mp_dunes"));
  EXPECT_TRUE(kept.kept_pers(1));
  EXPECT_TRUE(same_object(kept.f.server->vm->game, kept.game_object));
}

TEST(CarriedClients, ALoweredLimitRefusesWhoNoLongerFits) {
  CarryFixture c({0, 1, 3});
  ServerFixture& f = c.f;
  logging::CaptureScope scope;
  // The new limit is latched, so the running level keeps its slots until the next full start.
  ASSERT_EQ(set_cvar_command(*f.server, "sv_maxclients", "2"), std::nullopt);
  // A latched limit turns the fast restart into a full one, which applies it.
  f.server->keep_data = true;
  ASSERT_EQ(map_restart(*f.server, true), std::nullopt);
  const auto events = scope.finish();
  // Although keep_data was set, the full restart drops the pers data.
  EXPECT_FALSE(c.kept_pers(0));
  EXPECT_EQ(f.server->level.clients.size(), 2u);
  // Of slots 0, 1 and 3, the first two fit into a table of 2 and return to their places. Slot 3 no
  // longer exists and no other is free, so that client gets the refusal and its record goes.
  EXPECT_THAT(carry_calls(*f.network), ElementsAre("take_clients", "resize_clients 2", "put_client 0", "put_client 1",
                                            "error_to 203.0.113.7:28960 Server is full."));
  EXPECT_FALSE(f.network->net_clients.contains(3));
  EXPECT_TRUE(std::ranges::any_of(events, [](const logging::CapturedEvent& e) {
    return e.message == "client could not rejoin after the map change";
  }));
}

TEST(CarriedClients, AFailedStartTellsThemWhy) {
  struct Case {
    std::string name;
    std::function<void(ServerFixture&)> damage;
    std::string error;
  } cases[] = {
      {"zone", [](ServerFixture& f) { f.content->maps.erase("mp_dunes"); }, "ERROR: no fastfile for mp_dunes"},
      {"compile",
       [](ServerFixture& f) { f.content->maps.at("mp_dunes").map_files[0].second = "main( {"; },
       "script compile errors:"},
  };
  for (const Case& test : cases) {
    // Neither slot is 0, so both clients have the address that testing_error_to writes.
    CarryFixture c({2, 5});
    ServerFixture& f = c.f;
    test.damage(f);
    const auto error = change_map(*f.server, "mp_dunes");
    ASSERT_TRUE(error) << test.name;
    EXPECT_THAT(*error, StartsWith(test.error)) << test.name;
    // The old level has already ended when the new one fails, so no script machine is left, not
    // even the old one.
    EXPECT_FALSE(f.server->vm) << test.name;
    // Both clients, each told the error's first line; nobody is put back.
    std::vector<std::string> calls = carry_calls(*f.network);
    // Removed where present, so the same expected list fits a start that fails before the resize
    // and one that fails after it.
    std::erase(calls, "resize_clients 8");
    EXPECT_THAT(calls, ElementsAre("take_clients", testing_error_to(test.error), testing_error_to(test.error))) << test.name;
    EXPECT_TRUE(f.network->net_clients.empty()) << test.name;
  }
}

// Replaces the text of one of the common scripts.
void rewrite(FakeContent& content, std::string_view path, std::string text) {
  // A path that matches no common file leaves the content unchanged, so the name must be written
  // exactly as the fixture has it.
  for (auto& [name, bytes] : content.common_files) {
    if (name == path) bytes = std::move(text);
  }
}

// Every case breaks one step and expects the exact error of that step. The game type case also
// shows that the name is lowered for the path: "SD" is looked up as maps/mp/gametypes/sd.
TEST(MapStart, EachWayAStartEnds) {
  struct Case {
    std::string name;
    std::function<void(ServerFixture&)> damage;
    std::string error;
  } cases[] = {
      {"initstructs", [](ServerFixture& f) { rewrite(*f.content, "codescripts/struct.gsc", "createstruct() {}"); },
       "Could not find label initstructs in script codescripts/struct"},
      {"createstruct", [](ServerFixture& f) { rewrite(*f.content, "codescripts/struct.gsc", "initstructs() {}"); },
       "Could not find label createstruct in script codescripts/struct"},
      {"game type", [](ServerFixture& f) { cvar::set(f.server->cvars, "g_gametype", "SD"); },
       "Could not find label main in script maps/mp/gametypes/sd"},
      {"callback",
       [](ServerFixture& f) { rewrite(*f.content, "maps/mp/gametypes/_callbacksetup.gsc", "CodeCallback_PlayerConnect() {}"); },
       "Could not find CodeCallback_StartGameType"},
      {"weapon table", [](ServerFixture& f) { f.content->tables_error = "rifle_mp has no damage"; },
       "weapon table: rifle_mp has no damage"},
      {"bind", [](ServerFixture& f) { f.game->bind_error = "no such builtin"; }, "script load: no such builtin"},
      {"no clip map",
       [](ServerFixture& f) { f.content->maps.at("mp_ruins").clip_map = nullptr; }, "map has no collision data"},
      {"no entity text",
       [](ServerFixture& f) {
         // The clip map is held by a shared pointer, so a changed copy is swapped in and the
         // original object is left as it was.
         auto clip_map = std::make_shared<assets::zone::Clipmap>(*f.content->maps.at("mp_ruins").clip_map);
         clip_map->map_ents = nullptr;
         f.content->maps.at("mp_ruins").clip_map = clip_map;
       },
       "map has no entity string"},
      {"entity text",
       [](ServerFixture& f) {
         auto clip_map = std::make_shared<assets::zone::Clipmap>(*f.content->maps.at("mp_ruins").clip_map);
         auto ents = std::make_shared<assets::zone::MapEnts>();
         // The text stops after a key, with neither a value nor a closing brace, which is what the
         // parser reports.
         const std::string_view text = "{ \"classname\" ";
         ents->entity_string.assign(text.begin(), text.end());
         clip_map->map_ents = ents;
         f.content->maps.at("mp_ruins").clip_map = clip_map;
       },
       "entity string ends after a key"},
      {"spawn", [](ServerFixture& f) { f.game->spawn_error = "too many entities"; }, "too many entities"},
  };
  for (const Case& c : cases) {
    // A new server for each case, so that one case's damage cannot cause the next one's error.
    ServerFixture f(with_map());
    c.damage(f);
    logging::CaptureScope scope;
    EXPECT_EQ(load_map(*f.server, "mp_ruins", std::nullopt), c.error) << c.name;
    const auto events = scope.finish();
    // A failed start leaves neither a machine nor a set of level functions, so nothing can call
    // into a half-started level.
    EXPECT_FALSE(f.server->vm) << c.name;
    EXPECT_FALSE(f.server->scripts) << c.name;
    EXPECT_TRUE(std::ranges::any_of(events, [&](const logging::CapturedEvent& e) { return e.message == "map load failed"; }))
        << c.name;
  }
}

TEST(MapStart, CompileErrorsListTwenty) {
  ServerFixture f(with_map());
  std::string broken;
  // Makes 21 functions that each call a different unknown name, one error more than
  // kListedCompileErrors. The expected text is therefore the heading and 20 errors, 21 lines in
  // all.
  for (int i = 0; i < 21; ++i) broken += fmt::format("f{}() {{ no_such_function_{}(); }}\n", i, i);
  f.content->maps.at("mp_ruins").map_files.push_back({"maps/mp/broken.gsc", broken});
  const auto error = start_map(*f.server, "mp_ruins", std::nullopt);
  ASSERT_TRUE(error);
  std::vector<std::string> lines;
  // The split relies on the text ending with a newline: the last step then moves the position to
  // the text's size, which ends the loop.
  for (std::size_t at = 0; at < error->size();) {
    const std::size_t end = error->find('\n', at);
    lines.push_back(error->substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "script compile errors:");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_THAT(lines[i], StartsWith("  ")) << i;
}

TEST(MapStart, ModScriptsReplaceAndJoinTheZones) {
  ServerFixtureOptions options = with_map({"+set", "fs_game", "mymod"});
  // Turns the words as given on a command line, "+set" and its arguments, into start-up commands.
  options.startup_commands = start_commands(options.startup_commands);
  // Copied out because options.content is about to be replaced; the new function calls this copy
  // first and then adds the mod's files.
  auto fill = options.content;
  options.content = [fill](FakeContent& content) {
    fill(content);
    // The path differs from the zone's script only in letter case and still replaces it, so script
    // paths are matched without regard to case.
    content.search_path_files["Maps/MP/gametypes/war.gsc"] = "main() { iprintln(\"mod war\"); }";
    content.search_path_files["mymod/extra.gsc"] = "extra() { }";
    content.unreadable.insert("mymod/locked.gsc");
  };
  ServerFixture f(std::move(options));
  logging::CaptureScope scope;
  f.load_map();
  const auto events = scope.finish();
  EXPECT_THAT(f.game->host.printed, Contains("mod war"));
  EXPECT_THAT(f.game->host.printed, Not(Contains(testkit::kWarMainLine)));
  EXPECT_TRUE(gsc::bytecode::find_function(*f.server->vm->program, "mymod/extra", "extra"));
  // The unreadable one is skipped; its read error is the search path's to log.
  EXPECT_FALSE(std::ranges::any_of(events, [](const logging::CapturedEvent& e) { return e.message == "mod script unreadable"; }));
}

TEST(MapStart, RuntimeErrorsOfTheStartAreCountedNotFatal) {
  ServerFixture f(with_map());
  // Adding to undefined compiles but fails when it runs, so the error falls in the start-up calls
  // and not in the compile step, which would end the start.
  rewrite(*f.content, "maps/mp/gametypes/war.gsc", "main() { x = undefined + 1; }");
  new_lines(f);
  f.load_map();
  EXPECT_TRUE(f.server->vm);
  EXPECT_EQ(f.server->script_error_texts.size(), 1u);
  EXPECT_THAT(new_lines(f), Contains("map mp_ruins loaded in 0 ms, 1 script errors"));
  // The next start begins a fresh list.
  rewrite(*f.content, "maps/mp/gametypes/war.gsc", "main() {}");
  f.load_map();
  EXPECT_TRUE(f.server->script_error_texts.empty());
}

TEST(MapStart, BotsAndTheUnenforcedIpList) {
  ServerFixture f(with_map());
  // Bots join through the game alone, so they are added with the network off as well.
  f.network->network = false;
  cvar::set(f.server->cvars, "bot_count", "2");
  cvar::set(f.server->cvars, "g_banIPs", " 1.2.3.4 ");
  logging::CaptureScope scope;
  f.load_map();
  // The names count on over map starts: the next map's bots are new clients with new names.
  f.load_map();
  // Not a number: this start adds no bots and logs that once, so the list of connects stays at the
  // four from the first two starts.
  cvar::set(f.server->cvars, "bot_count", "two");
  f.load_map();
  const auto events = scope.finish();
  EXPECT_THAT(f.game->connects, ElementsAre("bot bot0 0", "bot bot1 0", "bot bot2 0", "bot bot3 0"));
  const auto count = [&](std::string_view message) {
    return std::ranges::count_if(events, [&](const logging::CapturedEvent& e) { return e.message == message; });
  };
  EXPECT_EQ(count("no bots added"), 1);
  EXPECT_GE(count("IP list not enforced; addip/removeip/listip are not implemented (banUser/banClient ban)"), 1);
}

TEST(MapRestart, WithoutARunningMap) {
  ServerFixture f(with_map());
  EXPECT_EQ(map_restart(*f.server, true), "Server is not running.");
  EXPECT_EQ(map_restart(*f.server, false), "Server is not running.");
  // Without a script machine there is no game value to take, and asking for one is not an error.
  EXPECT_EQ(take_carried_value(*f.server, true), std::nullopt);
}

TEST(MapRestart, ALatchedGameTypeMakesTheFastRestartFull) {
  ServerFixture f(with_map());
  f.load_map();
  f.server->vm->game = gsc::value::new_struct();
  const gsc::ObjectHandle game = f.server->vm->game.object_handle();
  f.server->keep_data = true;
  // The latched name is compared without regard to case: "WAR" equals the running "war", so the
  // restart stays fast, keeps the game object and loads no zone.
  ASSERT_EQ(set_cvar_command(*f.server, "g_gametype", "WAR"), std::nullopt);  // the same type: still fast
  ASSERT_EQ(map_restart(*f.server, true), std::nullopt);
  EXPECT_TRUE(same_object(f.server->vm->game, game));
  EXPECT_EQ(f.content->zone_loads.size(), 1u);

  // The new game type needs a script with a main, or the start would fail at its lookup.
  f.content->common_files.push_back({"maps/mp/gametypes/dm.gsc", "main() {}"});
  f.server->keep_data = true;
  ASSERT_EQ(set_cvar_command(*f.server, "g_gametype", "dm"), std::nullopt);
  ASSERT_EQ(map_restart(*f.server, true), std::nullopt);
  EXPECT_EQ(f.server->game_type, "dm");
  // Cleared although nothing was kept, so the flag cannot carry over into a later restart.
  EXPECT_FALSE(f.server->keep_data);
  EXPECT_FALSE(same_object(f.server->vm->game, game));
  EXPECT_EQ(f.content->zone_loads.size(), 2u);
}

// The bot script on its own with a harness script, run on a fake host that serves the few builtins it
// calls: the responses a bot's menu notifies are collected in level.responses.
TEST(BotScript, PicksItsTeamThenAStockClassAtEachSpawn) {
  constexpr std::string_view kHarness = R"(setup()
{
	level.classMap = [];
	level.classMap["assault_mp"] = "CLASS_ASSAULT";
	level.classMap["custom1_mp"] = "CLASS_CUSTOM1";
	level.classMap["sniper_mp"] = "CLASS_SNIPER";
	level.default_perk = [];
	level.default_perk["CLASS_SNIPER"] = "specialty_null";
	level.default_perk["CLASS_CUSTOM1"] = "specialty_null";
	level.responses = [];
	game["menu_team"] = "team_marinesopfor";
}

watch()
{
	for (;;)
	{
		self waittill("menuresponse", menu, response);
		level.responses[level.responses.size] = menu + " " + response;
	}
}
)";
  const gsc::ScriptSource sources[] = {{kBotScriptPath, bot_script()}, {"harness", kHarness}};
  auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(), false);
  ASSERT_TRUE(program);
  auto loaded = gsc::vm::load_program(std::move(*program));
  ASSERT_TRUE(loaded);
  gsc::Vm& vm = *loaded;
  // The host's clock reads this variable by reference, so the test moves time by assigning to it;
  // running frames does not change it.
  std::int32_t now = 0;
  gsc::testing::FakeHost host;
  host.functions["gettime"] = [&](gsc::Vm&, std::span<const gsc::Value>) -> gsc::HostResult { return gsc::Value::make_int(now); };
  host.functions["issubstr"] = [](gsc::Vm&, std::span<const gsc::Value> args) -> gsc::HostResult {
    return gsc::Value::make_int(args[0].text().view().find(args[1].text().view()) != std::string_view::npos);
  };
  // Always the first choice, which makes the bot's class pick repeatable.
  host.functions["randomint"] = [](gsc::Vm&, std::span<const gsc::Value>) -> gsc::HostResult { return gsc::Value::make_int(0); };
  // Returns the keys as texts under the indices 0, 1 and so on. It reads every key as text, so it
  // serves arrays with string keys only.
  host.functions["getarraykeys"] = [](gsc::Vm&, std::span<const gsc::Value> args) -> gsc::HostResult {
    gsc::Value keys = gsc::value::new_array();
    std::int32_t n = 0;
    for (const auto& entry : args[0].array().items()) {
      gsc::value::array_set(gsc::value::make_unique_array(keys), gsc::ArrayKey::from_int(n++),
                            gsc::value::new_string(entry.key.text().view()));
    }
    return keys;
  };
  // The optional is read without a check, so the function named must exist in the compiled
  // program.
  const auto function = [&](std::string_view path, std::string_view name) {
    return *gsc::bytecode::find_function(*vm.program, path, name);
  };
  const auto responses = [&] {
    std::vector<std::string> texts;
    const auto list = gsc::value::get_field(*vm.level, "responses");
    for (const auto& entry : list->array().items()) texts.emplace_back(entry.value.text().view());
    return texts;
  };
  const auto frames = [&](int count) {
    // run_frame returns the frame's script errors, so each frame run here also checks that the
    // scripts raised none.
    for (int i = 0; i < count; ++i) EXPECT_THAT(gsc::vm::run_frame(vm, host), IsEmpty());
  };

  // A bot's script starts before the game's connect callback gives the player its `pers` array.
  const gsc::ObjectHandle bot = gsc::vm::entity_object(vm, 4, 0);
  // Has to run first: it creates level.responses, which watch appends to and the responses helper
  // reads.
  ASSERT_TRUE(gsc::vm::call_function(vm, host, function("harness", "setup"), std::nullopt, {}));
  // The watcher is started before the bot script, because a notify reaches only threads that are
  // already waiting for it.
  ASSERT_TRUE(gsc::vm::call_function(vm, host, function("harness", "watch"), bot, {}));
  const gsc::Value arguments[] = {gsc::value::new_string("autoassign"), gsc::Value::make_int(5000)};
  ASSERT_TRUE(gsc::vm::call_function(vm, host, function(kBotScriptPath, "TestClient"), bot, arguments));
  frames(3);
  EXPECT_THAT(responses(), IsEmpty());  // not before its time
  now = 5000;
  frames(3);
  EXPECT_THAT(responses(), IsEmpty());  // nor before its player has a team, nor its `pers` at all
  // First a pers array without a team, then below one with a team. The bot answers only after the
  // second, so having the array is not enough.
  gsc::value::set_field(*bot, "pers", gsc::value::new_array());
  frames(3);
  EXPECT_THAT(responses(), IsEmpty());
  gsc::Value pers = gsc::value::new_array();
  gsc::value::array_set(gsc::value::make_unique_array(pers), gsc::ArrayKey::from_text(gsc::value::make_text("team")),
                        gsc::value::new_string("axis"));
  gsc::value::set_field(*bot, "pers", pers);
  frames(3);
  EXPECT_THAT(responses(), ElementsAre("team_marinesopfor autoassign"));
  // The clock stays at 5000 here, so the pause before the class pick is counted in frames, not
  // read from gettime.
  frames(16);  // half a second at 30 ticks
  // Only sniper_mp is a stock class: assault has no default perk, custom ones are never picked.
  EXPECT_THAT(responses(), ElementsAre("team_marinesopfor autoassign", "changeclass sniper_mp"));
  gsc::vm::notify_entity(vm, 4, "spawned_player", {});
  frames(4);
  EXPECT_EQ(responses().size(), 3u);
  // With this field set, a spawn brings no further class pick, so the count stays at 3.
  gsc::value::set_field(*vm.level, "oldschool", gsc::Value::make_int(1));
  gsc::vm::notify_entity(vm, 4, "spawned_player", {});
  frames(4);
  EXPECT_EQ(responses().size(), 3u);
  gsc::vm::notify_entity(vm, 4, "disconnect", {});
}

TEST(ConnectClient, SlotsBeginsAndRefusals) {
  ServerFixture f(with_map());
  EXPECT_EQ(connect_client(*f.server, "early", nullptr, false), std::unexpected(std::string("No map is loaded.")));
  f.load_map();
  cvar::set(f.server->cvars, "sv_privateClients", "2");
  // The first two slots are held for private clients, so a public one starts at slot 2, while the
  // private one below gets slot 0.
  EXPECT_EQ(connect_client(*f.server, "public", nullptr, false), 2);
  EXPECT_EQ(connect_client(*f.server, "private", nullptr, true), 0);
  const GameClient& joined = f.server->level.clients[2];
  EXPECT_EQ(joined.connection_state, GameClient::kConnecting);  // begun by statsdone or the deadline
  EXPECT_EQ(joined.stats.at(225), 1);
  // Entries stand in the order the clients joined, not by slot. The deadline is the level time
  // after warm-up plus the 5 s wait: 300 + 5000 = 5300.
  EXPECT_THAT(f.server->pending_stats, ElementsAre(std::pair<std::uint16_t, std::int32_t>(2, 5300),
                                                   std::pair<std::uint16_t, std::int32_t>(0, 5300)));
  f.game->free_slots = 3;
  EXPECT_EQ(connect_client(*f.server, "late", nullptr, false), std::unexpected(std::string("Server is full.")));
}

// Sets the slot and leaves the rest at its defaults, which is enough here because the tests look
// up stats and pers by slot.
TakenClient taken_slot(std::uint16_t slot) {
  TakenClient taken;
  taken.slot = slot;
  return taken;
}

TEST(CarryClients, StatsAndPersOnlyWhereTheyExist) {
  CarryFixture c({0, 1});
  ServerFixture& f = c.f;
  // Overwrites slot 1's pers with a default value, which must count as having none.
  gsc::value::set_field(*gsc::vm::entity_object(*f.server->vm, 1, 0), "pers", gsc::Value());
  std::vector<TakenClient> selection;
  // Slot 70 lies beyond the level's client records. It must still give an entry, with empty stats,
  // so that the result matches the selection one to one and in order.
  for (const std::uint16_t slot : {0, 1, 70}) selection.push_back(taken_slot(slot));
  const auto kept = carry_clients(*f.server, std::move(selection), true);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].pers->object_handle(), c.pers_objects.at(0));
  EXPECT_FALSE(kept[1].pers);  // its entity has no pers
  EXPECT_EQ(kept[1].stats.at(7), 1);
  EXPECT_TRUE(kept[2].stats.empty());  // beyond the game records, still carried
  EXPECT_EQ(kept[2].slot, 70);
  std::vector<TakenClient> first;
  first.push_back(taken_slot(0));
  // The same slot 0 that gave its pers above gives none here, so the argument alone decides it.
  for (const CarriedClient& client : carry_clients(*f.server, std::move(first), false)) EXPECT_FALSE(client.pers);
}

}  // namespace
}  // namespace server
