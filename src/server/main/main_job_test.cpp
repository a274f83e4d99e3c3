// The main job end to end: the real orvik-server on the synthetic install, four bots on mp_tiny under our
// team deathmatch scripts, driven through the control channel and the console.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "devctrl/protocol.h"
#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "server/script/registry.h"
#include "testkit/install/game_scripts.h"
#include "testkit/install/main_job.h"
#include "testkit/install/maps.h"
#include "testkit/line_client.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace server::main {
namespace {

using namespace std::chrono_literals;
using devctrl::Json;
using Words = std::vector<std::string>;

constexpr std::string_view kBinary = ORVIK_SERVER_BINARY;
constexpr std::chrono::minutes kPatience{2};

// What a clean run never logs: script faults, stubs, builtins nobody serves, errors of any kind, and a map
// the level's world or navigation could not be built from.
constexpr std::string_view kNeverLogged[] = {
    "script runtime error", "not implemented yet", "nothing provides", " ERROR ", "collision world refused",
    "navigation refused",
};

struct MainJob {
  testkit::TempDir dir;
  std::filesystem::path install = dir / "install";
  MainJob() { testkit::synthetic_install(install); }

  testkit::ChildStart start(Words more) const {
    testkit::ChildEnv env;
    env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}, {"ORVIK_LOG", "info"}};
    env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "APPDATA"};
    Words args = {"--install", install.string(), "+set", "net_port", "0", "--control", "0",
                  "--control-file", (dir / "control.addr").string(), "+set", "bot_count", "4"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"+map", std::string(testkit::kTinyMap)});
    return {.program = std::string(kBinary), .args = std::move(args), .folder = dir.path(), .env = std::move(env)};
  }
};

testkit::LineClient control(const MainJob& job, testkit::RunningChild& server) {
  EXPECT_TRUE(server.wait_err("control channel listening", kPatience).has_value()) << server.err();
  const std::string file = testkit::read_text(job.dir / "control.addr");
  auto client = testkit::LineClient::connect(file.substr(0, file.find('\n')));
  EXPECT_TRUE(client.has_value()) << file;
  return std::move(*client);
}

Json ask(testkit::LineClient& client, const Json& request) {
  EXPECT_TRUE(client.send(devctrl::protocol::to_text(request) + "\n"));
  const auto line = client.read_line(kPatience);
  EXPECT_TRUE(line.has_value());
  return line ? Json::parse(*line) : Json();
}

void expect_exec(testkit::LineClient& client, std::string_view line) {
  const Json answer = ask(client, {{"cmd", "exec"}, {"line", line}});
  EXPECT_EQ(answer.value("ok", false), true) << line << ": " << answer;
}

// The names in the client rows of the status table that answers a "status" line.
Words status_names(testkit::RunningChild& server) {
  EXPECT_TRUE(server.write_line("status"));
  Words names;
  if (!server.wait_out("num score ping guid name", kPatience) || !server.out_line(kPatience)) {
    ADD_FAILURE() << "no status table\n" << server.out();
    return names;
  }
  // A row's fifth word is the name; the rows end where the summary lines ("tick: ...") begin.
  while (auto row = server.out_line(kPatience)) {
    std::istringstream words(*row);
    std::string num, score, ping, guid, name;
    if (!(words >> num >> score >> ping >> guid >> name) || num.find_first_not_of("0123456789") != std::string::npos) break;
    names.push_back(name);
  }
  return names;
}

Words bot_names(int first) {
  Words names;
  for (int n = first; n < first + 4; ++n) names.push_back("bot" + std::to_string(n));
  return names;
}

void expect_clean_quit(testkit::RunningChild& server) {
  ASSERT_TRUE(server.write_line("quit"));
  const auto exit = server.wait_exit(kPatience);
  ASSERT_TRUE(exit.has_value()) << server.err();
  EXPECT_EQ(exit->code, 0) << server.err();
  for (const std::string_view text : kNeverLogged) {
    EXPECT_EQ(server.err().find(text), std::string::npos) << text << "\n" << server.err();
    EXPECT_EQ(server.out().find(text), std::string::npos) << text << "\n" << server.out();
  }
}

const std::string kLoaded = "map mp_tiny loaded in ";

TEST(MainJob, TheMapStartsCleanWithFourBots) {
  MainJob job;
  testkit::RunningChild server(job.start({}));
  auto client = control(job, server);
  const auto loaded = server.wait_out(kLoaded, kPatience);
  ASSERT_TRUE(loaded.has_value()) << server.out() << server.err();
  EXPECT_TRUE(loaded->ends_with(" ms, 0 script errors")) << *loaded;
  // Ten seconds of play (the bots' script picks a team and a class) end no round.
  const Json played = ask(client, {{"cmd", "exec"}, {"line", "until rounds 1 10"}});
  EXPECT_EQ(played.value("error", ""), "until rounds 1: only 0 after 10 s") << played;
  EXPECT_EQ(status_names(server), bot_names(0));
  // Each bot was announced as he joined, and the level's own prop stands among the entities.
  for (const std::string& name : bot_names(0)) {
    EXPECT_NE(server.out().find("MP_CONNECTED" + name), std::string::npos) << server.out();
  }
  const std::string entities = ask(client, {{"cmd", "state"}, {"what", "entities"}}).dump();
  EXPECT_NE(entities.find(R"("classname":"script_model")"), std::string::npos) << entities;
  expect_clean_quit(server);
}

TEST(MainJob, BotsPlayARoundToItsEnd) {
  MainJob job;
  testkit::RunningChild server(job.start({"+set", "scr_war_scorelimit", "2", "+set", "scr_war_timelimit", "2"}));
  auto client = control(job, server);
  ASSERT_TRUE(server.wait_out(kLoaded, kPatience).has_value()) << server.out() << server.err();
  expect_exec(client, "until spawns 4 60");
  expect_exec(client, "until kills 1 300");
  expect_exec(client, "until rounds 1 300");
  // The rotation goes on to its first map, mp_ruins, as cleanly.
  const auto again = server.wait_out("map mp_ruins loaded in ", kPatience);
  ASSERT_TRUE(again.has_value()) << server.out();
  EXPECT_TRUE(again->ends_with(" ms, 0 script errors")) << *again;
  // Bot names count on over map starts. The new round may already have ended too, before the status came.
  const Words names = status_names(server);
  ASSERT_EQ(names.size(), 4u) << server.out();
  const int first = std::atoi(names.front().c_str() + 3);
  EXPECT_GE(first, 4);
  EXPECT_EQ(names, bot_names(first));
  expect_clean_quit(server);
}

// Every map of the install starts cleanly under each game type its arena lists, one level after another on
// one server with its bots.
TEST(MainJob, EveryMapLoadsCleanUnderEachOfItsGameTypes) {
  MainJob job;
  testkit::RunningChild server(job.start({}));
  ASSERT_TRUE(server.wait_out(kLoaded, kPatience).has_value()) << server.out() << server.err();
  for (const testkit::InstalledMap& map : testkit::kInstalledMaps) {
    std::istringstream types{std::string(map.gametypes)};
    for (std::string type; types >> type;) {
      SCOPED_TRACE(fmt::format("{} {}", map.name, type));
      ASSERT_TRUE(server.write_line(fmt::format("set g_gametype {}", type)));
      ASSERT_TRUE(server.write_line(fmt::format("map {}", map.name)));
      const auto loaded = server.wait_out(fmt::format("map {} loaded in ", map.name), kPatience);
      ASSERT_TRUE(loaded.has_value()) << server.out() << server.err();
      EXPECT_TRUE(loaded->ends_with(" ms, 0 script errors")) << *loaded;
    }
  }
  expect_clean_quit(server);
}

// Each game type mp_ruins' arena lists plays there: the bots join and spawn, and nothing the scripts run fails.
TEST(MainJob, EachGameTypeOfRuinsSpawnsItsPlayers) {
  MainJob job;
  testkit::RunningChild server(job.start({}));
  auto client = control(job, server);
  ASSERT_TRUE(server.wait_out(kLoaded, kPatience).has_value()) << server.out() << server.err();
  for (const std::string_view type : {"koth", "dm", "dom", "sd", "sab", "war"}) {
    SCOPED_TRACE(type);
    expect_exec(client, fmt::format("set g_gametype {}", type));
    expect_exec(client, "map mp_ruins");
    const auto loaded = server.wait_out("map mp_ruins loaded in ", kPatience);
    ASSERT_TRUE(loaded.has_value()) << server.out() << server.err();
    EXPECT_TRUE(loaded->ends_with(" ms, 0 script errors")) << *loaded;
    expect_exec(client, "until spawns 4 60");
    // The developer's teleport finds Search and Destroy's bomb pickup by its name's start.
    if (type == "sd") expect_exec(client, "devtele 0 sd_bomb_pickup");
  }
  expect_clean_quit(server);
}

// Search and Destroy plays its rounds as level loads of the same map, the sides switching every round, until
// its round limit ends the match and the rotation goes on to its first map.
TEST(MainJob, SearchAndDestroyPlaysItsRoundsAsLevelLoads) {
  MainJob job;
  testkit::RunningChild server(job.start({"+set", "scr_sd_roundswitch", "1", "+set", "scr_sd_timelimit", "0.05",
                                          "+set", "scr_sd_roundlimit", "3"}));
  auto client = control(job, server);
  ASSERT_TRUE(server.wait_out(kLoaded, kPatience).has_value()) << server.out() << server.err();
  expect_exec(client, "set g_gametype sd");
  expect_exec(client, "map mp_ruins");
  // The first round's load, the two restarts, then the rotation's.
  for (int load = 0; load < 4; ++load) {
    SCOPED_TRACE(load);
    const auto loaded = server.wait_out("map mp_ruins loaded in ", kPatience);
    ASSERT_TRUE(loaded.has_value()) << server.out() << server.err();
    EXPECT_TRUE(loaded->ends_with(" ms, 0 script errors")) << *loaded;
  }
  EXPECT_NE(server.out().find("Setting g_gametype: war."), std::string::npos) << server.out();
  expect_clean_quit(server);
}

// scripts/run-server, as a user starts it, keeps the console live: the address to connect to and the map's
// start reach its output while the server runs, not when it ends. The script runs from a copy of the scripts
// folder, so its run folder is a temporary one, on this tree's server and the test install (nothing built).
TEST(MainJob, RunServerShowsTheConsoleAsItHappens) {
  MainJob job;
  const std::filesystem::path script = job.dir / "root/scripts/run-server";
  std::filesystem::create_directories(script.parent_path());
  std::filesystem::copy_file(std::filesystem::path(ORVIK_MODULE_DIR) / "../../../scripts/run-server", script);
  std::filesystem::create_directories(script.parent_path() / "lib");
  std::filesystem::copy_file(std::filesystem::path(ORVIK_MODULE_DIR) / "../../../scripts/lib/test-install.sh",
                             script.parent_path() / "lib/test-install.sh");
  testkit::ChildStart start = job.start({});
  start.env.set["ORVIK_SERVER"] = std::string(kBinary);
  start.args = {"--install", job.install.string(), "+set", "net_port", "0"};
  start.program = script;
  testkit::RunningChild run(start);

  const auto listening = run.wait_out("listening on udp port ", kPatience);
  ASSERT_TRUE(listening.has_value()) << run.out() << run.err();
  const std::string port = listening->substr(listening->rfind(' ') + 1);
  // The hint runs as printed: the client on the same install.
  const std::string address = "127.0.0.1:" + port;
  EXPECT_EQ(run.out_line(kPatience), "connect to " + address + ": scripts/play --connect " + address + " (orvik --install " +
                                         std::filesystem::canonical(job.install).string() + " --connect " + address + ")");
  const auto loaded = run.wait_out(kLoaded, kPatience);
  ASSERT_TRUE(loaded.has_value()) << run.out() << run.err();
  EXPECT_TRUE(loaded->ends_with(" ms, 0 script errors")) << *loaded;
  // Typed lines are answered at once too.
  EXPECT_EQ(status_names(run), bot_names(0));
  expect_clean_quit(run);
  EXPECT_TRUE(std::filesystem::exists(job.dir / "root/build/run/server/games_mp.log"));
}

// Every builtin the scripts call has a handler: none is a stub or left for later, none developer-only.
TEST(MainJob, ScriptsCallOnlyServedBuiltins) {
  std::vector<gsc::ScriptSource> sources;
  for (const testkit::GameScript& script : testkit::game_scripts()) sources.push_back({script.path, script.text});
  const auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(), false);
  ASSERT_TRUE(program.has_value()) << program.error().front().text();
  const script::BuiltinBindings bindings = script::resolve_builtins(*program);
  std::size_t calls = 0;
  for (const gsc::ProgramFunction& function : program->functions) {
    for (std::size_t at = 0; at < function.code.size();) {
      const auto op = gsc::bytecode::to_op(function.code[at]);
      ASSERT_TRUE(op.has_value());
      const gsc::bytecode::OpInfo& info = gsc::bytecode::info(*op);
      for (std::size_t i = 0; i < info.operand_count; ++i) {
        const bool is_function = info.roles[i] == gsc::bytecode::OperandRole::BuiltinFunction;
        if (!is_function && info.roles[i] != gsc::bytecode::OperandRole::BuiltinMethod) continue;
        const std::size_t where = at + gsc::bytecode::operand_offset(*op, i);
        const auto id = static_cast<std::uint16_t>(function.code[where] | (function.code[where + 1] << 8));
        ++calls;
        if (is_function) {
          const auto& binding = bindings.functions.at(id);
          EXPECT_TRUE(binding.handler != nullptr && binding.stub.empty()) << binding.name << " in " << function.name;
          EXPECT_FALSE(program->builtins.developer_functions.contains(id)) << binding.name;
        } else {
          const auto& binding = bindings.methods.at(id);
          EXPECT_TRUE(binding.handler != nullptr && binding.stub.empty()) << binding.name << " in " << function.name;
          EXPECT_FALSE(program->builtins.developer_methods.contains(id)) << binding.name;
        }
      }
      at += info.length;
    }
  }
  EXPECT_GT(calls, 40u);
}

}  // namespace
}  // namespace server::main
