// The real orvik as a child process: what a driver or a player meets before any window opens.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/main/command_line.h"
#include "devctrl/protocol.h"
#include "net/address.h"
#include "net/oob.h"
#include "net/transport.h"
#include "platform/whole_file.h"
#include "testkit/golden.h"
#include "testkit/install/fx_content.h"
#include "testkit/install/main_job.h"
#include "testkit/png.h"
#include "testkit/install/maps.h"
#include "testkit/running_child.h"
#include "testkit/gpu/gpu.h"
#include "testkit/temp_dir.h"
#include "testkit/xvfb.h"

namespace client::main {
namespace {

using Words = std::vector<std::string>;

constexpr std::string_view kBinary = ORVIK_CLIENT_BINARY;

// A working folder that is also the home and configuration root; no display, so no dialog can wait.
struct Place {
  testkit::TempDir dir;
  // A display to open windows on; none unsets DISPLAY.
  std::optional<std::string> display;

  testkit::ChildStart start(Words args, const std::string& temp_folder = "") const {
    testkit::ChildEnv env;
    env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
    if (!temp_folder.empty()) env.set.emplace("TMPDIR", temp_folder);
    env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "ORVIK_LOG", "APPDATA", "DISPLAY", "WAYLAND_DISPLAY"};
    if (display) {
      std::erase(env.unset, std::string("DISPLAY"));
      env.set.emplace("DISPLAY", *display);
      env.set.emplace("SDL_VIDEODRIVER", "x11");
      env.set.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
      // The Vulkan loader unloads the software driver before the leak check runs, which then reports the
      // driver's blocks from a module it can no longer name; the leak check of our own code is the tests'.
      env.set.emplace("ASAN_OPTIONS", "detect_leaks=0");
    }
    return {.program = std::string(kBinary), .args = std::move(args), .folder = dir.path(), .env = std::move(env),
            .in = testkit::ChildStdin::Null};
  }

  struct Ran {
    int code;
    std::string out;
    std::string err;
  };
  Ran run(Words args, const std::string& temp_folder = "") const {
    testkit::RunningChild child(start(std::move(args), temp_folder));
    const auto exit = child.wait_exit();
    EXPECT_TRUE(exit);
    return {exit ? exit->code : -1, child.out(), child.err()};
  }
};

// The main job's install without the menus' zone: a client with a front end cannot start there.
// The client's control channel on its standard I/O: each request numbered in order, its answer read within
// `wait`; `after` runs once each answer has come, to read another program's output so that it never blocks on
// a full pipe.
class ControlLine {
 public:
  ControlLine(testkit::RunningChild& child, std::chrono::seconds wait, std::function<void()> after = {})
      : child_(child), wait_(wait), after_(std::move(after)) {}

  devctrl::Json operator()(std::string_view cmd, devctrl::Json args = devctrl::Json::object()) {
    args["cmd"] = cmd;
    args["id"] = ++id_;
    EXPECT_TRUE(child_.write_line(args.dump()));
    const auto reply = child_.out_line(wait_);
    if (after_) after_();
    if (!reply) {
      ADD_FAILURE() << "no reply to " << args.dump() << "\n" << child_.err();
      return nullptr;
    }
    return devctrl::Json::parse(*reply, nullptr, false);
  }

 private:
  testkit::RunningChild& child_;
  std::chrono::seconds wait_;
  std::function<void()> after_;
  int id_ = 0;
};

// Asks the client's state until its player has spawned (each answer comes from inside a frame, so asking again
// is waiting a frame), then checks that it stands in the map's world and that a capture of it is lit.
void expect_playing(ControlLine& answer, testkit::RunningChild& child, std::string_view map) {
  devctrl::Json net;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    net = answer("state", {{"what", "net"}});
    if (net.is_null() || net.dump().find(R"("spawned":true)") != std::string::npos) break;
  }
  ASSERT_NE(net.dump().find(R"("connected":true)"), std::string::npos) << net.dump() << "\n" << child.err();
  EXPECT_NE(net.dump().find(R"("spawned":true)"), std::string::npos) << net.dump() << "\n" << child.err();

  const devctrl::Json client = answer("state", {{"what", "client"}});
  EXPECT_NE(client.dump().find(fmt::format(R"("map":"{}")", map)), std::string::npos) << client.dump();
  EXPECT_NE(client.dump().find(R"("in_world":true)"), std::string::npos) << client.dump();

  // The world as drawn: lit pixels in the picture read back.
  const devctrl::Json capture = answer("capture");
  ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
  EXPECT_GT(capture.value("lit_fraction", 0.0), 0.0) << capture.dump();
}

void expect_playing_mp_tiny(ControlLine& answer, testkit::RunningChild& child) { expect_playing(answer, child, "mp_tiny"); }

// The first member of that name in a reply, however deep its envelope holds it.
const devctrl::Json* find_member(const devctrl::Json& json, std::string_view name) {
  if (!json.is_object()) return nullptr;
  if (const auto at = json.find(name); at != json.end()) return &*at;
  for (const auto& [key, value] : json.items()) {
    if (const devctrl::Json* found = find_member(value, name)) return found;
  }
  return nullptr;
}

void write_install_without_menus(const std::filesystem::path& dir) {
  testkit::SyntheticInstall install = testkit::main_job_install();
  ASSERT_EQ(install.zones.erase("ui_mp"), 1u) << "the main job's install has the menus";
  install.write(dir);
}

TEST(ClientProgram, HelpPrintsTheUsage) {
  for (const Words& args : {Words{"--help"}, Words{"-h", "--bogus"}, Words{"--map", "x", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Place place;
    const auto ran = place.run(args);
    EXPECT_EQ(ran.code, 0);
    EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("usage.txt"), ran.out.substr(0, ran.out.size() - 1)));
    EXPECT_TRUE(ran.out.ends_with(".\n"));
    EXPECT_EQ(ran.err, "");
  }
}

TEST(ClientProgram, UsageErrors) {
  struct Case {
    Words args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"--map"}, "--map needs a value"},
      {{"--size", "800X600", "--input-selftest"}, "--size takes WxH"},
      {{"--control", "65536"}, "--control takes a port"},
      {{"--name", "ok", "\xff"}, "argument 3 is not valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Place place;
    const auto ran = place.run(c.args);
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "error: " + c.message + "\n\n" + usage_text() + "\n");
    // Nothing was logged and no folder made.
    EXPECT_FALSE(std::filesystem::exists(place.dir / "config"));
  }
}

TEST(ClientProgram, NoInstall) {
  const Place place;
  const auto ran = place.run({"--map", "mp_x"});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.err.find("Quellmark 4 install not found (a folder with main and zone). Looked at:\n"), std::string::npos);
  EXPECT_NE(ran.err.find("Run orvik with --install <folder>"), std::string::npos);
  EXPECT_EQ(ran.out, "");
  // The log went to the configuration folder.
  EXPECT_TRUE(std::filesystem::is_directory(place.dir / "config/orvik/logs"));
}

TEST(ClientProgram, ModesThatNeedNoInstall) {
  // Without a display the listing fails with the window library's or the GPU's text, and no install is
  // looked for.
  for (const Words& args : {Words{"--list-display-modes"}, Words{"--list-display-modes", "--json"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Place place;
    const auto ran = place.run(args);
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_FALSE(ran.err.empty());
    EXPECT_EQ(ran.err.find("install not found"), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(place.dir / "config/orvik/logs"));
  }
}

// On a display with a GPU (Xvfb and lavapipe) the listing is one line of JSON, with or without --json.
TEST(ClientProgram, ListsDisplayModesOnADisplay) {
  if (auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  testkit::XvfbDisplay xvfb(800, 600);
  if (!xvfb.ready()) {
    if (testkit::gpu::in_ci()) FAIL() << xvfb.problem();
    GTEST_SKIP() << xvfb.problem();
  }
  for (const Words& args : {Words{"--list-display-modes", "--json"}, Words{"--list-display-modes"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Place place;
    place.display = xvfb.name();
    const auto ran = place.run(args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    ASSERT_FALSE(ran.out.empty()) << ran.err;
    EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << ran.out;
    EXPECT_TRUE(ran.out.starts_with(R"({"gpu":{"backend":"vulkan",)")) << ran.out;
    EXPECT_NE(ran.out.find(R"(,"monitors":[{)"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(R"(,"present_modes":[)"), std::string::npos) << ran.out;
  }
}

// The tests whose client opens a window, each on a private X display over the software GPU; without either
// the test is skipped, and fails in CI, where both must be there.
class ClientProgramOnADisplay : public testing::Test {
 protected:
  void SetUp() override {
    if (auto problem = testkit::gpu::unavailable()) {
      if (testkit::gpu::in_ci()) FAIL() << *problem;
      GTEST_SKIP() << *problem;
    }
    xvfb_.emplace(1280, 720);
    if (!xvfb_->ready()) {
      if (testkit::gpu::in_ci()) FAIL() << xvfb_->problem();
      GTEST_SKIP() << xvfb_->problem();
    }
    place.display = xvfb_->name();
  }

  // The answer to the run's first control request, a capture, which waits for the window and the first frames.
  static devctrl::Json first_capture(testkit::RunningChild& child, std::chrono::seconds limit) {
    EXPECT_TRUE(child.write_line(R"({"cmd":"capture","id":1})"));
    const auto reply = child.out_line(limit);
    if (!reply) {
      ADD_FAILURE() << "no answer to the capture\n" << child.err();
      return devctrl::Json::object();
    }
    return devctrl::Json::parse(*reply, nullptr, false);
  }

  // orvik-server on the install's mp_tiny, on a loopback port the system picked; the port, or a failure.
  struct Server {
    std::unique_ptr<testkit::RunningChild> child;
    std::string port;
  };
  Server start_server(const std::filesystem::path& install) const {
    testkit::ChildEnv env;
    env.set = {{"HOME", place.dir.path().string()}, {"XDG_CONFIG_HOME", (place.dir / "config").string()}};
    env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "APPDATA"};
    Server server;
    server.child = std::make_unique<testkit::RunningChild>(testkit::ChildStart{
        .program = ORVIK_SERVER_BINARY,
        .args = {"--install", install.string(), "+set", "net_port", "0", "+set", "bot_count", "0", "+map", "mp_tiny"},
        .folder = place.dir.path(),
        .env = std::move(env),
        .in = testkit::ChildStdin::Pipe});
    const auto listening = server.child->wait_out("listening on udp port ", std::chrono::seconds(60));
    if (!listening) {
      ADD_FAILURE() << "the server did not listen\n" << server.child->out() << server.child->err();
      return server;
    }
    server.port = listening->substr(listening->rfind(' ') + 1);
    if (!server.child->wait_out("map mp_tiny loaded in ", std::chrono::seconds(60))) {
      ADD_FAILURE() << "the server did not load its map\n" << server.child->out() << server.child->err();
      server.port.clear();
    }
    return server;
  }

  // The client's exit, the server's output read meanwhile so that it never blocks on a full pipe.
  static std::optional<testkit::ChildExit> wait_exit_beside(testkit::RunningChild& child, testkit::RunningChild& server,
                                                            std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto exit = child.wait_exit(std::chrono::milliseconds(200))) return exit;
      while (server.err_line(std::chrono::milliseconds(0))) {
      }
      while (server.out_line(std::chrono::milliseconds(0))) {
      }
    }
    return std::nullopt;
  }

  Place place;

 private:
  std::optional<testkit::XvfbDisplay> xvfb_;
};

// The driver's input stage counts the pass lines and copies the raw mouse line; nothing else may be on
// standard output.
TEST(ClientProgram, InputSelftestPassesWithoutADisplayOrAnInstall) {
  const Place place;
  const auto ran = place.run({"--input-selftest"}, place.dir.path().string());
  EXPECT_EQ(ran.code, 0) << ran.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < ran.out.size();) {
    const std::size_t end = ran.out.find('\n', start);
    lines.push_back(ran.out.substr(start, end - start));
    start = end == std::string::npos ? ran.out.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 33u) << ran.out;
  for (std::size_t i = 0; i < 32; ++i) EXPECT_TRUE(lines[i].starts_with("pass ")) << lines[i];
  EXPECT_EQ(lines[9], "pass default bind ctrl -> button 0x200 press/release edges");
  EXPECT_EQ(lines[32], "raw mouse source: sdl2 (informational)");
  EXPECT_TRUE(ran.out.ends_with("\n"));
  EXPECT_EQ(ran.err.find("input selftest failed"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("install not found"), std::string::npos) << ran.err;
  EXPECT_FALSE(std::filesystem::exists(place.dir / "config/orvik/logs"));
  // Its scratch folder is gone again.
  for (const auto& entry : std::filesystem::directory_iterator(place.dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("orvik-input-selftest-")) << entry.path();
  }
}

TEST(ClientProgram, AFailedInputCheckExitsWithOne) {
  const Place place;
  // No temporary folder to save the configuration into: the two configuration checks fail.
  const auto ran = place.run({"--input-selftest"}, (place.dir / "missing").string());
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("FAIL config saved to disk\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("FAIL config reload restores cvars and binds\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find("input selftest failed: config saved to disk; config reload restores cvars and binds\n"),
            std::string::npos)
      << ran.err;
}

TEST(ClientProgram, AudioSelftestRunsAloneWithAnInstall) {
  const Place place;
  place.dir.mkdir("game/main");
  place.dir.mkdir("game/zone");
  const auto ran = place.run({"--audio-selftest", "--fx-selftest", "--install", (place.dir / "game").string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.err.find("audio selftest failed: "), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("fx selftest"), std::string::npos) << ran.err;
}

// The effects self-test passes on the synthetic install: every check, its last group, the bolted effects, over
// the server game the program links.
TEST(ClientProgram, EffectsSelftestRunsTheBoltedEffectsGroup) {
  const Place place;
  testkit::SyntheticInstall install = testkit::main_job_install();
  install.write(place.dir / "game");
  const auto ran = place.run({"--fx-selftest", "--install", (place.dir / "game").string()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err.find("fx selftest failed: "), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("bolted"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("plane spawned"), std::string::npos) << ran.err;
}

// The application on a display with the main job's install: the window opens on the main menu, the control
// channel on standard I/O answers from inside the frames, a capture reads the painted menu back, a console
// line typed through the channel runs, and a quit request ends the program with 0.
TEST_F(ClientProgramOnADisplay, ShowsTheMainMenuAndRunsATypedConsoleLine) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--map", "mp_tiny", "--size", "640x480",
                                           "--no-sound", "--control-stdio", "--out", (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  // The first answer waits for the window and the GPU to start.
  ControlLine answer(child, std::chrono::seconds(60));

  const devctrl::Json ping = answer("ping");
  EXPECT_EQ(ping.value("id", 0), 1) << ping.dump();
  EXPECT_EQ(ping.value("ok", false), true) << ping.dump();
  EXPECT_EQ(ping.value("client", ""), "orvik") << ping.dump();

  const devctrl::Json state = answer("state");
  EXPECT_EQ(state.value("ok", false), true) << state.dump();

  // The menu over black with the cursor on it: lit and unlit pixels both.
  const devctrl::Json capture = answer("capture");
  ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
  EXPECT_EQ(capture.value("width", 0), 640) << capture.dump();
  EXPECT_EQ(capture.value("height", 0), 480) << capture.dump();
  EXPECT_GT(capture.value("lit_fraction", 0.0), 0.0) << "the main menu was painted";
  EXPECT_LT(capture.value("lit_fraction", 1.0), 1.0) << capture.dump();
  EXPECT_TRUE(std::filesystem::is_regular_file(place.dir / "out/control-1.png"));

  const devctrl::Json outside = answer("capture", {{"dir", "../elsewhere"}});
  EXPECT_EQ(outside.value("ok", true), false) << outside.dump();
  EXPECT_FALSE(std::filesystem::exists(place.dir / "elsewhere"));

  // The console opens on the backquote, takes the typed line and runs it on Enter.
  EXPECT_EQ(answer("key", {{"name", "grave"}}).value("ok", false), true);
  EXPECT_EQ(answer("text", {{"text", "set compose_probe 7"}}).value("ok", false), true);
  EXPECT_EQ(answer("key", {{"name", "enter"}}).value("ok", false), true);
  devctrl::Json probe;
  for (int tries = 0; tries < 20; ++tries) {
    probe = answer("cvar", {{"name", "compose_probe"}});
    if (probe.contains("value") && probe["value"].is_string()) break;
  }
  EXPECT_EQ(probe.value("value", ""), "7") << probe.dump() << "\n" << child.err();

  const devctrl::Json quit = answer("quit");
  EXPECT_EQ(quit.value("ok", false), true) << quit.dump();
  const auto exit = child.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
}

// A game on the dedicated server: the client joins it at the start, the map loads, the autoplay answers the
// game's menus and the player spawns; the frames draw the lit world, and a quit ends the program with 0.
TEST_F(ClientProgramOnADisplay, JoinsTheDedicatedServerAndPlaysItsMap) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildEnv server_env;
  server_env.set = {{"HOME", place.dir.path().string()}, {"XDG_CONFIG_HOME", (place.dir / "config").string()}};
  server_env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "APPDATA"};
  testkit::RunningChild server({.program = ORVIK_SERVER_BINARY,
                                // The server checks that the client's archives are its own (sv_pure is on).
                                .args = {"--install", (place.dir / "install").string(), "+set", "net_port", "0", "+set",
                                         "sv_pure", "1", "+set", "bot_count", "0", "+map", "mp_tiny"},
                                .folder = place.dir.path(),
                                .env = std::move(server_env),
                                .in = testkit::ChildStdin::Pipe});
  const auto listening = server.wait_out("listening on udp port ", std::chrono::seconds(60));
  ASSERT_TRUE(listening.has_value()) << server.out() << server.err();
  const std::string port = listening->substr(listening->rfind(' ') + 1);
  ASSERT_TRUE(server.wait_out("map mp_tiny loaded in ", std::chrono::seconds(60))) << server.out() << server.err();

  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--connect", "127.0.0.1:" + port,
                                           "--autoplay", "--size", "640x480", "--no-sound", "--control-stdio", "--out",
                                           (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120), [&] { (void)server.err_line(std::chrono::milliseconds(0)); });
  expect_playing_mp_tiny(answer, child);
  if (HasFatalFailure()) return;

  // The control channel's test light is the frame's dynamic light, drawn and counted; switched off, the
  // count falls back. Each state request waits a frame, so a few of them see the switch take.
  const auto drawn_lights = [&] {
    const std::string gfx = answer("state", {{"what", "gfx"}}).dump();
    const std::size_t at = gfx.find(R"("dlights":")");
    return at == std::string::npos ? std::string("none in ") + gfx : gfx.substr(at + 11, gfx.find('"', at + 11) - (at + 11));
  };
  const auto lights_until = [&](auto&& done) {
    std::string count;
    for (int n = 0; n < 30 && !done(count = drawn_lights()); ++n) {
    }
    return count;
  };
  EXPECT_EQ(answer("dev", {{"op", "dlight"}, {"arg", "1"}}).value("ok", false), true);
  const std::string lit = lights_until([](const std::string& c) { return c != "0"; });
  EXPECT_TRUE(lit == "1" || lit == "2" || lit == "3" || lit == "4") << lit;
  // Held frame after frame, unlike a muzzle flash's.
  for (int n = 0; n < 3; ++n) EXPECT_NE(drawn_lights(), "0");
  EXPECT_EQ(answer("dev", {{"op", "dlight"}, {"arg", "0"}}).value("ok", false), true);
  EXPECT_EQ(lights_until([](const std::string& c) { return c == "0"; }), "0");
  // In a game the laser switch is taken.
  EXPECT_EQ(answer("dev", {{"op", "laser"}, {"arg", "1"}}).value("ok", false), true);

  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = child.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
  (void)server.write_line("quit");
}

// With --listen the client hosts the map on a server inside its own process, joins it, reaches the level
// and answers a capture of the world as drawn; quitting stops that server with the client.
TEST_F(ClientProgramOnADisplay, HostsAListenServerAndPlaysOnIt) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--listen", "--map", "mp_tiny",
                                           "--bots", "0", "--autoplay", "--size", "640x480", "--no-sound", "--control-stdio",
                                           "--out", (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120));
  expect_playing_mp_tiny(answer, child);
  if (HasFatalFailure()) return;

  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = child.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
}

// Domination on the listen server: its three flags, objectives at the first team spawns, are marked on the
// compass over the map's picture, clipped to its rim when out of its range, their icon found.
TEST_F(ClientProgramOnADisplay, DominationMarksItsFlagsOnTheCompass) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--listen", "--map", "mp_tiny",
                                           "--gametype", "dom", "--bots", "0", "--size", "640x480", "--no-sound",
                                           "--control-stdio"});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120));
  expect_playing_mp_tiny(answer, child);
  if (HasFatalFailure()) return;
  devctrl::Json hud;
  for (int tries = 0; tries < 100; ++tries) {
    hud = answer("state", {{"what", "hud"}})["hud"];
    if (hud["report"]["objective_draws"].size() == 3) break;
  }
  EXPECT_EQ(hud["report"]["map"], "compass_map_mp_tiny") << hud.dump();
  EXPECT_EQ(hud["report"]["objective_draws"].size(), 3u) << hud.dump();
  EXPECT_EQ(hud["missing_images"], devctrl::Json::array()) << hud.dump();
  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = child.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
}

// The game types the ruins' arena lists beside war that no other test plays in the client: each hosted on the
// listen server spawns the person, whose shots the server counts, and its scripts raise no error.
TEST_F(ClientProgramOnADisplay, FreeForAllAndKingOfTheHillSpawnThePlayerOnTheRuins) {
  testkit::synthetic_install(place.dir / "install");
  for (const std::string_view gametype : {"dm", "koth"}) {
    SCOPED_TRACE(gametype);
    testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--listen", "--map",
                                             "mp_ruins", "--gametype", std::string(gametype), "--bots", "1",
                                             "--autoplay", "--size", "640x480", "--no-sound", "--control-stdio"});
    start.in = testkit::ChildStdin::Pipe;
    testkit::RunningChild child(start);
    ControlLine answer(child, std::chrono::seconds(120));
    expect_playing(answer, child, "mp_ruins");
    if (HasFatalFailure()) return;
    const devctrl::Json map = answer("server", {{"op", "state"}, {"what", "map"}});
    EXPECT_NE(map.dump().find(fmt::format(R"("gametype":"{}")", gametype)), std::string::npos) << map.dump();
    // The person is the client that is no bot; the autoplay fires as soon as he stands in the world.
    devctrl::Json clients;
    bool fired = false;
    for (int tries = 0; tries < 600 && !fired; ++tries) {
      clients = answer("server", {{"op", "state"}, {"what", "clients"}});
      const devctrl::Json* list = find_member(clients, "clients");
      for (const auto& client : list && list->is_array() ? *list : devctrl::Json::array())
        fired = fired || (!client.value("bot", true) && client.value("shots", 0) > 0);
    }
    EXPECT_TRUE(fired) << "the person never fired: " << clients.dump();
    const devctrl::Json script = answer("server", {{"op", "state"}, {"what", "script"}});
    const devctrl::Json* errors = find_member(script, "errors");
    EXPECT_TRUE(errors && *errors == devctrl::Json::array()) << script.dump();
    EXPECT_EQ(answer("quit").value("ok", false), true);
    const auto exit = child.wait_exit(std::chrono::seconds(60));
    ASSERT_TRUE(exit) << child.err();
    EXPECT_EQ(exit->code, 0) << child.err();
  }
}

// The luma's standard deviation over a part of a picture: the columns and rows between the fractions given.
double luma_spread(const testkit::DecodedPng& picture, double left, double right, double top, double bottom) {
  double sum = 0, squares = 0, count = 0;
  for (auto y = static_cast<std::uint32_t>(top * picture.height); y < static_cast<std::uint32_t>(bottom * picture.height); ++y) {
    for (auto x = static_cast<std::uint32_t>(left * picture.width); x < static_cast<std::uint32_t>(right * picture.width); ++x) {
      const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
      const double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      sum += l, squares += l * l, count += 1;
    }
  }
  if (count == 0) return 0;
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// The world draws textured: from a spawn the floor below the view spreads its luma as a pattern does, where
// one flat colour a face would not, and the run's report names no image or material that failed.
TEST_F(ClientProgramOnADisplay, TheWorldDrawsWithItsTextures) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--listen", "--map", "mp_tiny",
                                           "--bots", "3", "--autoplay", "--duration", "30", "--size", "640x480", "--no-sound",
                                           "--control-stdio", "--out", (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120));
  expect_playing_mp_tiny(answer, child);
  if (HasFatalFailure()) return;
  const devctrl::Json capture = answer("capture");
  ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
  const auto bytes = platform::read_whole_file(capture.value("path", ""), 1u << 24);
  ASSERT_TRUE(bytes) << capture.dump();
  const auto picture = testkit::decode_png(*bytes);
  ASSERT_TRUE(picture);
  // The floor ahead and below, left of the view model.
  EXPECT_GE(luma_spread(*picture, 0.05, 0.45, 0.8, 0.95), 8.0);

  // The run ends on its own, writing its report, whose render part lists no failure.
  if (const auto exit = child.wait_exit(std::chrono::seconds(180)); !exit || exit->code != 0) {
    FAIL() << "the run did not end well\n" << child.err();
  }
  const auto text = platform::read_whole_file(place.dir / "out/client.json", 1u << 22);
  const devctrl::Json render = text ? devctrl::Json::parse(std::string(text->begin(), text->end()), nullptr, false)["render"]
                                    : devctrl::Json();
  EXPECT_EQ(render, (devctrl::Json{{"image_failures", devctrl::Json::array()}, {"material_failures", devctrl::Json::object()}}))
      << child.err();
}

// A timed autoplay run on the dedicated server ends on its own: the three statistics files hold a line for
// every frame after the first, and client.json carries the netplay's statistics taken before the client
// left (it was connected, took snapshots, spawned and walked, its track sampled), the surface's mode and the
// GPU; the server hears the client leave.
TEST_F(ClientProgramOnADisplay, ATimedAutoplayRunOnTheServerWritesItsStatisticsAndReport) {
  testkit::synthetic_install(place.dir / "install");
  Server server = start_server(place.dir / "install");
  ASSERT_FALSE(server.port.empty());
  testkit::RunningChild child(place.start({"--install", (place.dir / "install").string(), "--connect", "127.0.0.1:" + server.port,
                                           "--autoplay", "--duration", "6", "--size", "320x240", "--no-sound", "--out",
                                           (place.dir / "out").string()}));
  const auto exit = wait_exit_beside(child, *server.child, std::chrono::seconds(240));
  ASSERT_TRUE(exit) << child.err();
  ASSERT_EQ(exit->code, 0) << child.err();
  const bool dropped = server.child->err().find("client dropped") != std::string::npos ||
                       server.child->wait_err("client dropped", std::chrono::seconds(30)).has_value();
  EXPECT_TRUE(dropped) << "the client left without a word\n" << server.child->err();
  (void)server.child->write_line("quit");

  const auto text = platform::read_whole_file(place.dir / "out/client.json", 1u << 22);
  ASSERT_TRUE(text) << child.err();
  const devctrl::Json report = devctrl::Json::parse(std::string(text->begin(), text->end()), nullptr, false);
  ASSERT_TRUE(report.is_object()) << std::string(text->begin(), text->end());
  EXPECT_EQ(report.value("status", ""), "ok");
  EXPECT_TRUE(report["server"].is_null()) << "no listen server ran";
  EXPECT_EQ(report["mode"].value("width", 0), 320) << report["mode"].dump();
  EXPECT_EQ(report["mode"].value("height", 0), 240) << report["mode"].dump();
  EXPECT_TRUE(report["gpu"].is_object()) << report["gpu"].dump();
  EXPECT_TRUE(report["render"]["material_failures"].is_object()) << report["render"].dump();
  EXPECT_TRUE(report["world"]["surfaces_drawn_p50"].is_number()) << report["world"].dump();
  const devctrl::Json& net = report["net"];
  ASSERT_TRUE(net.is_object()) << report.dump();
  EXPECT_EQ(net.value("connected", false), true) << net.dump();
  EXPECT_GT(net.value("snapshots", 0), 0) << net.dump();
  EXPECT_EQ(net.value("spawned", false), true) << net.dump();
  EXPECT_GT(net.value("path", 0.0), 0.0) << "the autoplay walked";
  ASSERT_TRUE(net["autoplay_track"].is_array()) << net.dump();
  EXPECT_FALSE(net["autoplay_track"].empty()) << net.dump();
  EXPECT_EQ(net["autoplay_track"][0].size(), 10u) << net.dump();

  const std::uint64_t frames = report.value("frames", std::uint64_t{0});
  EXPECT_GT(frames, 10u) << report.dump();
  for (const char* name : {"frames.raw.csv", "frames.phases.csv", "frames.pose.csv"}) {
    SCOPED_TRACE(name);
    const auto csv = platform::read_whole_file(place.dir / "out" / name, 1u << 24);
    ASSERT_TRUE(csv);
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(csv->begin(), csv->end(), '\n')), frames)
        << "a header and a line for each frame after the first";
  }
}

// The server moves to the next map while the client plays: the client loads it for the same session and
// draws it, and plays on there.
TEST_F(ClientProgramOnADisplay, TheClientFollowsTheServerToTheNextMap) {
  testkit::SyntheticInstall install = testkit::main_job_install();
  testkit::add_tiny_copy(install);
  install.write(place.dir / "install");
  Server server = start_server(place.dir / "install");
  ASSERT_FALSE(server.port.empty());
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--connect", "127.0.0.1:" + server.port,
                                           "--autoplay", "--duration", "600", "--size", "320x240", "--no-sound",
                                           "--control-stdio", "--out", (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120), [&] {
    while (server.child->err_line(std::chrono::milliseconds(0))) {
    }
    while (server.child->out_line(std::chrono::milliseconds(0))) {
    }
  });
  // Each answer comes from inside a frame: asking again is waiting a frame.
  const auto wait_for = [&](std::string_view what, std::string_view text) {
    devctrl::Json got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < deadline) {
      got = answer("state", {{"what", what}});
      if (got.is_null() || got.dump().find(text) != std::string::npos) break;
    }
    return got;
  };

  ASSERT_NE(wait_for("net", R"("spawned":true)").dump().find(R"("spawned":true)"), std::string::npos) << child.err();
  ASSERT_TRUE(server.child->write_line(fmt::format("map {}", testkit::kTinyCopyMap)));
  const std::string moved = fmt::format(R"("map":"{}")", testkit::kTinyCopyMap);
  const devctrl::Json client = wait_for("client", moved);
  ASSERT_NE(client.dump().find(moved), std::string::npos) << client.dump() << "\n" << child.err();
  EXPECT_NE(wait_for("client", R"("in_world":true)").dump().find(R"("in_world":true)"), std::string::npos) << child.err();
  EXPECT_NE(wait_for("net", R"("connected":true)").dump().find(R"("connected":true)"), std::string::npos) << child.err();

  const devctrl::Json capture = answer("capture");
  ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
  EXPECT_GT(capture.value("lit_fraction", 0.0), 0.0) << "the new map is drawn";

  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = wait_exit_beside(child, *server.child, std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
  (void)server.child->write_line("quit");
}

// Without the menus' zones the start fails with the loader's text before any frame, and the run says so.
TEST_F(ClientProgramOnADisplay, AnInstallWithoutMenusEndsTheStart) {
  write_install_without_menus(place.dir / "install");
  const auto ran = place.run({"--install", (place.dir / "install").string(), "--map", "mp_tiny", "--size", "320x240", "--no-sound"});
  EXPECT_EQ(ran.code, 1) << ran.err;
  EXPECT_NE(ran.err.find("ui_mp"), std::string::npos) << ran.err;
}

// `--connect` asks the server for its info before any window opens: a server of another protocol ends the
// run with the mismatch, without a display.
TEST(ClientProgram, ConnectRefusesAServerOfAnotherProtocolBeforeAnyWindow) {
  auto server = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(server);
  std::jthread answer([&] {
    std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
    const auto got = server->recv(buffer, std::chrono::seconds(20));
    if (!got || !*got) return;
    const auto query = net::oob::decode(std::span(buffer).first((*got)->size));
    if (!query || !std::holds_alternative<net::oob::GetInfo>(*query)) return;
    const std::string challenge = std::to_string(std::get<net::oob::GetInfo>(*query).challenge);
    server->send((*got)->from, net::oob::encode(net::oob::InfoResponse{
                                   {{"challenge", challenge}, {"mapname", "mp_tiny"}, {"protocol", "27"}}}));
  });
  Place place;
  testkit::synthetic_install(place.dir / "install");
  const auto ran = place.run({"--install", (place.dir / "install").string(), "--connect", net::format_address(server->local_addr())});
  EXPECT_EQ(ran.code, 1) << ran.err;
  EXPECT_NE(ran.err.find("The server uses protocol 27, this client uses 28.\n"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("no display"), std::string::npos) << ran.err;
}

// A flythrough preloads the map, draws it through the scene renderer along the camera path and ends on its
// own once its time has run out.
TEST_F(ClientProgramOnADisplay, FliesThroughTheMapAndEndsOnItsOwn) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--map", "mp_tiny", "--size", "320x240",
                                           "--flythrough", "--duration", "5", "--no-sound", "--control-stdio", "--out",
                                           (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  const devctrl::Json capture = first_capture(child, std::chrono::seconds(60));
  ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
  EXPECT_EQ(capture.value("width", 0), 320) << capture.dump();
  EXPECT_GT(capture.value("lit_fraction", 0.0), 0.0) << "the world was drawn";
  const auto exit = child.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
  // The run's report: what a flythrough did not do is null, and its frames are in its statistics, a header
  // and a row for every frame after the first in each of the three files.
  const auto text = platform::read_whole_file(place.dir / "out/client.json", 1u << 22);
  ASSERT_TRUE(text) << child.err();
  const devctrl::Json report = devctrl::Json::parse(std::string(text->begin(), text->end()), nullptr, false);
  ASSERT_TRUE(report.is_object() && !report.empty()) << std::string(text->begin(), text->end());
  EXPECT_EQ(report.value("status", ""), "ok");
  EXPECT_EQ(report.begin().key(), "frames");
  EXPECT_EQ(std::prev(report.end()).key(), "zone_load_ms");
  for (const char* key : {"video", "screenshot", "pose", "net", "server"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(report.contains(key)) << report.dump();
    EXPECT_TRUE(report[key].is_null()) << report[key].dump();
  }
  const std::uint64_t frames = report.value("frames", std::uint64_t{0});
  EXPECT_GT(frames, 10u) << report.dump();
  for (const char* name : {"frames.raw.csv", "frames.phases.csv", "frames.pose.csv"}) {
    SCOPED_TRACE(name);
    const auto csv = platform::read_whole_file(place.dir / "out" / name, 1u << 24);
    ASSERT_TRUE(csv) << child.err();
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(csv->begin(), csv->end(), '\n')), frames);
  }
}

// Every map of the install flies through drawn and lit, with a screenshot, and the run ends with 0 naming no
// material it could not draw.
TEST_F(ClientProgramOnADisplay, EveryMapFliesThroughLit) {
  testkit::synthetic_install(place.dir / "install");
  for (const testkit::InstalledMap& map : testkit::kInstalledMaps) {
    const std::string name(map.name);
    SCOPED_TRACE(name);
    const std::filesystem::path out = place.dir / ("out_" + name);
    testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--map", name, "--size", "320x240",
                                             "--flythrough", "--duration", "3", "--screenshot", "--no-sound",
                                             "--control-stdio", "--out", out.string()});
    start.in = testkit::ChildStdin::Pipe;
    testkit::RunningChild child(start);
    const devctrl::Json capture = first_capture(child, std::chrono::seconds(60));
    ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
    EXPECT_GT(capture.value("lit_fraction", 0.0), 0.0) << "the world was drawn";
    const auto exit = child.wait_exit(std::chrono::seconds(60));
    ASSERT_TRUE(exit) << child.err();
    EXPECT_EQ(exit->code, 0) << child.err();
    EXPECT_TRUE(std::filesystem::exists(out / "screenshot.png"));
    for (const std::string_view failure : {"cannot prepare material", "material has no",
                                           "cannot build pipeline", "shader translation failed"}) {
      EXPECT_EQ(child.err().find(failure), std::string::npos) << failure << "\n" << child.err();
    }
  }
}

// A flythrough asked for video records the presented frames once the window's size has held, and the run's
// report carries the finished recording's summary.
TEST_F(ClientProgramOnADisplay, AFlythroughWithVideoRecordsItsFrames) {
  testkit::synthetic_install(place.dir / "install");
  const auto ran = place.run({"--install", (place.dir / "install").string(), "--map", "mp_tiny", "--size", "320x240",
                              "--flythrough", "--video", "--duration", "3", "--no-sound", "--out", (place.dir / "out").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const auto text = platform::read_whole_file(place.dir / "out/client.json", 1u << 20);
  ASSERT_TRUE(text) << ran.err;
  const devctrl::Json report = devctrl::Json::parse(std::string(text->begin(), text->end()), nullptr, false);
  ASSERT_TRUE(report.is_object()) << std::string(text->begin(), text->end());
  const devctrl::Json& video = report["video"];
  ASSERT_TRUE(video.is_object()) << report.dump();
  EXPECT_GT(video.value("frames", 0), 0) << video.dump();
  EXPECT_EQ(video.value("source_width", 0), 320) << video.dump();
  EXPECT_EQ(video.value("file", ""), (place.dir / "out/flythrough.mp4").string()) << video.dump();
  const auto file = platform::read_whole_file(place.dir / "out/flythrough.mp4", 1u << 26);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), video.value("bytes", 0u));
  ASSERT_GT(file->size(), 8u);
  EXPECT_EQ(std::string(file->begin() + 4, file->begin() + 8), "ftyp");
}

// The menu tour on the main job's install: each of the fourteen stock menus opened in turn, painted and read
// back from the window, no picture missing, then the program ends by itself.
TEST_F(ClientProgramOnADisplay, TheMenuTourReadsEachMenuBack) {
  testkit::synthetic_install(place.dir / "install");
  const auto ran = place.run({"--install", (place.dir / "install").string(), "--size", "320x240", "--no-sound", "--ui-tour",
                              (place.dir / "tour").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const auto text = platform::read_whole_file(place.dir / "tour/ui.json", 1u << 20);
  ASSERT_TRUE(text) << ran.err;
  const devctrl::Json report = devctrl::Json::parse(std::string(text->begin(), text->end()), nullptr, false);
  ASSERT_TRUE(report.is_object()) << std::string(text->begin(), text->end());
  EXPECT_EQ(report.value("status", ""), "ok");
  ASSERT_EQ(report["menus"].size(), 14u) << report.dump();
  const devctrl::Json& main_menu = report["menus"][0];
  EXPECT_EQ(main_menu.value("menu", ""), "main");
  EXPECT_EQ(main_menu.value("open", false), true) << main_menu.dump();
  EXPECT_GT(main_menu.value("lit_fraction", 0.0), 0.0) << main_menu.dump();
  EXPECT_TRUE(std::filesystem::is_regular_file(place.dir / "tour/main.png"));
  for (const devctrl::Json& toured : report["menus"]) {
    EXPECT_EQ(toured.value("open", false), true) << toured.dump();
    EXPECT_GE(toured.value("lit_fraction", 0.0), 0.02) << toured.dump();
    EXPECT_FALSE(toured.contains("error")) << toured.dump();
  }
  EXPECT_EQ(report["missing_images"], devctrl::Json::array()) << report.dump();
}

// The model showcase: the rows stand on mp_tiny in front of the fixed camera, the frame draws them over the
// world, and the run's report carries the stage's summary and its note.
TEST_F(ClientProgramOnADisplay, ShowsTheModelsAndReportsTheStage) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--map", "mp_tiny", "--size", "320x240",
                                           "--show-models", "--model-count", "9", "--flythrough", "--duration", "3",
                                           "--no-sound", "--control-stdio", "--out", (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  const devctrl::Json capture = first_capture(child, std::chrono::seconds(90));
  ASSERT_EQ(capture.value("ok", false), true) << capture.dump();
  EXPECT_GT(capture.value("lit_fraction", 0.0), 0.0) << "the stage was drawn";
  const auto exit = child.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  ASSERT_EQ(exit->code, 0) << child.err();

  const auto text = platform::read_whole_file(place.dir / "out/client.json", 1u << 20);
  ASSERT_TRUE(text) << child.err();
  const devctrl::Json report = devctrl::Json::parse(std::string(text->begin(), text->end()), nullptr, false);
  ASSERT_TRUE(report.is_object()) << std::string(text->begin(), text->end());
  const devctrl::Json& stage = report["showcase"];
  ASSERT_TRUE(stage.is_object()) << report.dump();
  EXPECT_GT(stage.value("heads_checked", 0), 0) << stage.dump();
  EXPECT_EQ(stage.value("heads_checked", 0), stage.value("heads_resolved", -1)) << stage.dump();
  // Both driven states (the jump and the stance change) stood among the nine and recorded their clips.
  EXPECT_EQ(stage["clips"].size(), 2u) << stage.dump();
  bool noted = false;
  for (const devctrl::Json& note : report["notes"]) noted = noted || note.get<std::string>().starts_with("showcase: 9 players, models loaded in ");
  EXPECT_TRUE(noted) << report["notes"].dump();
}

// A picture read back from a capture, and its pixels' brightness.
struct Capture {
  testkit::DecodedPng png;
  int luma(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &png.rgba[(std::size_t{y} * png.width + x) * 4];
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
  }
};

std::optional<Capture> read_capture(const devctrl::Json& reply) {
  if (!reply.is_object() || !reply.contains("path")) return std::nullopt;
  const auto bytes = platform::read_whole_file(reply["path"].get<std::string>(), 64u << 20);
  if (!bytes) return std::nullopt;
  auto png = testkit::decode_png(*bytes);
  if (!png) return std::nullopt;
  return Capture{std::move(*png)};
}

// What a text drawn in a rectangle of the capture shows: the share of its pixels 48 luma over the
// rectangle's background (its median) and the runs of columns holding such pixels, one per letter.
struct TextInk {
  double lit = 0;
  int runs = 0;
};
TextInk ink_in(const Capture& c, const devctrl::Json& rect) {
  const auto x0 = static_cast<std::uint32_t>(std::max(0.0, rect[0].get<double>()));
  const auto y0 = static_cast<std::uint32_t>(std::max(0.0, rect[1].get<double>()));
  const auto x1 = std::min<std::uint32_t>(c.png.width, x0 + static_cast<std::uint32_t>(rect[2].get<double>()));
  const auto y1 = std::min<std::uint32_t>(c.png.height, y0 + static_cast<std::uint32_t>(rect[3].get<double>()));
  std::vector<int> lumas;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) lumas.push_back(c.luma(x, y));
  }
  if (lumas.empty()) return {};
  std::nth_element(lumas.begin(), lumas.begin() + static_cast<std::ptrdiff_t>(lumas.size() / 2), lumas.end());
  const int background = lumas[lumas.size() / 2];
  TextInk ink;
  std::size_t lit = 0;
  bool in_run = false;
  for (std::uint32_t x = x0; x < x1; ++x) {
    bool column = false;
    for (std::uint32_t y = y0; y < y1; ++y) {
      const bool on = c.luma(x, y) >= background + 48;
      lit += on;
      column = column || on;
    }
    ink.runs += column && !in_run;
    in_run = column;
  }
  ink.lit = static_cast<double>(lit) / static_cast<double>(lumas.size());
  return ink;
}

std::string log_text(const std::filesystem::path& logs) {
  std::string text;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
    if (const auto bytes = platform::read_whole_file(entry.path(), 64u << 20)) text.append(bytes->begin(), bytes->end());
  }
  return text;
}

// The top menu's name, once the menus answer.
std::string top_menu(ControlLine& answer) {
  const devctrl::Json menu = answer("state", {{"what", "menu"}});
  if (!menu.is_object() || !menu["menu"].is_object()) return {};
  const devctrl::Json& open = menu["menu"]["open"];
  return open.is_array() && !open.empty() ? open.back().get<std::string>() : std::string();
}

// Waits for the menu to be on top, each answer a frame later; false after `limit`.
bool wait_top(ControlLine& answer, std::string_view name, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (top_menu(answer) == name) return true;
  }
  return false;
}

// Clicks the visible item of the top menu that shows the text (or, with `row`, that row of the list the
// item is), as a user does: the cursor over it until the item shows it has the cursor (takes the focus) and
// keeps it a few frames, then the left button down and up a frame apart. The window's own pointer may move
// the cursor meanwhile: a menu that opens over the game frees the pointer the game held, and the system puts
// it back in the window's middle a frame or two later.
bool click_item(ControlLine& answer, std::string_view text, int row = -1, float row_height = 0) {
  const devctrl::Json menu = answer("state", {{"what", "menu"}})["menu"];
  if (!menu.is_object() || menu["open"].empty()) return false;
  const std::string top = menu["open"].back().get<std::string>();
  for (const devctrl::Json& item : menu["items"]) {
    if (item["menu"] != top || !item["visible"].get<bool>()) continue;
    if (item["text"] != text && item["name"] != text) continue;
    const devctrl::Json& r = item["rect"];
    const double x = r[0].get<double>() + r[2].get<double>() / 2;
    const double y = row < 0 ? r[1].get<double>() + r[3].get<double>() / 2 : r[1].get<double>() + (row + 0.5) * row_height;
    const auto has_cursor = [&] {
      const devctrl::Json focused = answer("state", {{"what", "menu"}})["menu"]["focused"];
      return focused.is_object() && focused["menu"] == top && focused["item"] == item["name"];
    };
    for (int tries = 0; tries < 30; ++tries) {
      answer("mouse", {{"x", x}, {"y", y}});
      answer("step", {{"frames", 1}});
      if (!has_cursor()) continue;
      answer("step", {{"frames", 3}});
      if (has_cursor()) break;
    }
    answer("button", {{"name", "mouse1"}, {"action", "down"}});
    answer("step", {{"frames", 1}});
    answer("button", {{"name", "mouse1"}, {"action", "up"}});
    return true;
  }
  return false;
}

// The client as scripts/play starts it (its profiles in their own folder), at 1280 × 720, answering on its
// standard I/O.
testkit::ChildStart as_played(const Place& place) {
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--config-dir",
                                           (place.dir / "client").string(), "--size", "1280x720", "--no-sound",
                                           "--control-stdio", "--out", (place.dir / "out").string()});
  start.in = testkit::ChildStdin::Pipe;
  return start;
}

// A newcomer's first minutes on the synthetic install, as scripts/play starts the client: the main menu is up
// within 10 s and every row shows its text letter by letter, the cursor is an arrow, the install's keys are
// bound, the console's key opens it and a typed line is echoed and answered there, and nothing the menus
// draw lacks its font, its text or its picture.
TEST_F(ClientProgramOnADisplay, ANewcomerReadsTheMainMenuAndTypesAtTheConsole) {
  testkit::synthetic_install(place.dir / "install");
  const auto started = std::chrono::steady_clock::now();
  testkit::RunningChild child(as_played(place));
  ControlLine answer(child, std::chrono::seconds(60));

  ASSERT_TRUE(wait_top(answer, "main_text", std::chrono::seconds(10))) << child.err();
  std::printf("main menu up %.2f s after the start\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

  // The cursor away from the rows, over the background; the arrow's box is 32 virtual pixels on a side (48
  // at this height), its tip at the cursor. The menus show the cursor once it has moved.
  const auto cursor_white = [](const Capture& c) {
    std::size_t white = 0;
    for (std::uint32_t y = 600 - 24; y < 600 + 24; ++y) {
      for (std::uint32_t x = 1100 - 24; x < 1100 + 24; ++x) white += c.luma(x, y) >= 200;
    }
    return white;
  };
  constexpr std::size_t kBox = 48 * 48;
  std::optional<Capture> picture;
  for (int tries = 0; tries < 20; ++tries) {
    answer("mouse", {{"x", 1100 - tries % 2}, {"y", 600}});
    answer("step", {{"frames", 3}});
    picture = read_capture(answer("capture"));
    ASSERT_TRUE(picture) << child.err();
    if (cursor_white(*picture) > kBox / 50) break;
  }
  const devctrl::Json menu = answer("state", {{"what", "menu"}});
  std::size_t rows = 0;
  for (const devctrl::Json& item : menu["menu"]["items"]) {
    if (item["menu"] != "main_text" || !item["visible"].get<bool>()) continue;
    const std::string text = item["text"].get<std::string>();
    if (text.empty()) continue;
    SCOPED_TRACE(text);
    ++rows;
    const TextInk ink = ink_in(*picture, item["rect"]);
    EXPECT_GE(ink.lit, 0.02);
    const auto letters = static_cast<int>(std::ranges::count_if(text, [](char c) { return c != ' '; }));
    EXPECT_NEAR(ink.runs, letters, 1);
  }
  EXPECT_GE(rows, 9u) << menu.dump();
  EXPECT_GT(cursor_white(*picture), kBox / 50) << "the cursor is drawn";
  EXPECT_LT(cursor_white(*picture), kBox / 2) << "the cursor is an arrow, not a square";

  // The install's keys.
  const devctrl::Json binds = answer("binds")["binds"];
  const std::pair<const char*, const char*> expected[] = {
      {"w", "+forward"},      {"s", "+back"},          {"a", "+moveleft"},       {"d", "+moveright"},
      {"space", "+gostand"},  {"c", "togglecrouch"},   {"ctrl", "toggleprone"},  {"shift", "+breath_sprint"},
      {"mouse1", "+attack"},  {"mouse2", "+toggleads_throw"}, {"r", "+usereload"}, {"tab", "+scores"},
      {"escape", "togglemenu"}, {"g", "+frag"},        {"q", "+smoke"},          {"f", "+activate"},
      {"v", "+melee"},        {"z", "+talk"},          {"n", "+actionslot 1"},   {"4", "+actionslot 4"},
      {"5", "+actionslot 3"}, {"b", "mp_QuickMessage"}, {"pause", "toggle cl_paused"}};
  for (const auto& [key, command] : expected) EXPECT_EQ(binds.value(key, ""), command) << key << " in " << binds.dump();

  // The console: its key opens it, the line typed there is echoed and answered.
  EXPECT_EQ(answer("key", {{"name", "grave"}}).value("ok", false), true);
  EXPECT_EQ(answer("text", {{"text", "echo probe 7"}}).value("ok", false), true);
  EXPECT_EQ(answer("key", {{"name", "enter"}}).value("ok", false), true);
  // The client's console knows no echo: with no server to pass it to, it answers that it does not.
  const devctrl::Json answered("Unknown command \"echo\"");
  devctrl::Json lines;
  for (int tries = 0; tries < 60; ++tries) {
    lines = answer("state", {{"what", "console"}})["console"]["lines"];
    if (std::ranges::find(lines, answered) != lines.end()) break;
  }
  const auto echoed = std::ranges::find(lines, devctrl::Json("] echo probe 7"));
  ASSERT_NE(echoed, lines.end()) << lines.dump();
  EXPECT_NE(std::find(echoed, lines.end(), answered), lines.end()) << lines.dump();
  const auto with_console = read_capture(answer("capture"));
  ASSERT_TRUE(with_console);
  int best_runs = 0;
  for (std::uint32_t band = 0; band + 24 < with_console->png.height / 2; band += 12) {
    const TextInk ink = ink_in(*with_console, devctrl::Json::array({0, band, with_console->png.width, 24}));
    best_runs = std::max(best_runs, ink.runs);
  }
  EXPECT_GE(best_runs, 8) << "the console's rows show their letters";

  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = child.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
  const std::string logs = log_text(place.dir / "client/logs") + child.err();
  for (const char* fault : {"font is not loaded", "localized string is missing", "not found", "cannot be loaded", "has no image"}) {
    EXPECT_EQ(logs.find(fault), std::string::npos) << fault << " in\n" << logs;
  }
}

// How the compass map shows in a capture at 1280 x 720: the HUD's compass item (12, 28, 60 x 60 virtual
// pixels) is 18 to 108 and 42 to 132 pixels here; it spans compassMaxRange (2500) world units across its
// height, the player's point at its centre, turned with the view (north, +x, up at yaw 0). The map's picture,
// compass_map_<map>, covers its floors' bounds (the map's minimap corners): the floors' colours, floor and
// grid blended, where a floor lies, and neither elsewhere. The pixels within 2 of a floor's predicted edge and
// those under the player's arrow in the middle are not counted.
struct CompassFit {
  std::size_t area = 0, inside = 0, inside_drawn = 0, outside = 0, outside_drawn = 0;
};

bool compass_coloured(const Capture& c, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &c.png.rgba[(std::size_t{y} * c.png.width + x) * 4];
  constexpr float grid[3] = {101, 106, 91}, floor[3] = {130, 140, 120};
  float along = 0, length = 0;
  for (int i = 0; i < 3; ++i) {
    along += (p[i] - grid[i]) * (floor[i] - grid[i]);
    length += (floor[i] - grid[i]) * (floor[i] - grid[i]);
  }
  const float t = std::clamp(along / length, 0.0f, 1.0f);
  float distance = 0;
  for (int i = 0; i < 3; ++i) {
    const float d = p[i] - (grid[i] + t * (floor[i] - grid[i]));
    distance += d * d;
  }
  return distance <= 20 * 20;
}

CompassFit compass_fit(const Capture& c, const devctrl::Json& view, std::string_view map) {
  constexpr float kLeft = 18, kTop = 42, kSide = 90, kRange = 2500, kArrow = 15, kMargin = 2;
  const std::vector<testkit::FloorArea> floors = testkit::minimap_floors(map);
  const float px = view["origin"][0].get<float>(), py = view["origin"][1].get<float>();
  const float turn = view["yaw"].get<float>() * 0.017453292f;
  const float k = kSide / kRange;
  const float margin = kMargin / k;  // in world units
  CompassFit fit;
  for (std::uint32_t y = static_cast<std::uint32_t>(kTop); y < kTop + kSide; ++y) {
    for (std::uint32_t x = static_cast<std::uint32_t>(kLeft); x < kLeft + kSide; ++x) {
      ++fit.area;
      const float sx = static_cast<float>(x) + 0.5f - (kLeft + kSide / 2), sy = static_cast<float>(y) + 0.5f - (kTop + kSide / 2);
      if (std::fabs(sx) < kArrow && std::fabs(sy) < kArrow) continue;
      // Turned back by the view's yaw: pixels from the centre in the unturned picture, whose columns run east
      // (-y) and rows south (-x); the world point under the pixel.
      const float ux = sx * std::cos(turn) + sy * std::sin(turn), uy = -sx * std::sin(turn) + sy * std::cos(turn);
      const float wy = py - ux / k, wx = px - uy / k;
      bool inside = false, near = false;
      for (const testkit::FloorArea& f : floors) {
        inside |= wx > f.min_x + margin && wx < f.max_x - margin && wy > f.min_y + margin && wy < f.max_y - margin;
        near |= wx > f.min_x - margin && wx < f.max_x + margin && wy > f.min_y - margin && wy < f.max_y + margin;
      }
      if (near && !inside) continue;
      const bool drawn = compass_coloured(c, x, y);
      if (inside) {
        ++fit.inside;
        fit.inside_drawn += drawn;
      } else {
        ++fit.outside;
        fit.outside_drawn += drawn;
      }
    }
  }
  return fit;
}

// A match a player starts from the menus: Start New Server, the map picked from the list (that row, else the
// list's default), Start; the listen server's team menu (Auto-Assign) and class menu (Assault), answered by
// hand; the player spawns with Assault's rifle on the map, the HUD live with nothing missing, no menu left
// open and the map's compass picture drawn in the top left corner where the player stands.
void play_from_the_menus(const Place& place, std::optional<int> map_row, std::string_view map) {
  testkit::synthetic_install(place.dir / "install");
  testkit::ChildStart start = as_played(place);
  start.args.push_back("--no-autojoin");
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(60));
  ASSERT_TRUE(wait_top(answer, "main_text", std::chrono::seconds(30))) << child.err();
  ASSERT_TRUE(click_item(answer, "Start New Server"));
  ASSERT_TRUE(wait_top(answer, "createserver", std::chrono::seconds(5))) << top_menu(answer);
  if (map_row) {
    // Rows 24 virtual pixels (36 here).
    ASSERT_TRUE(click_item(answer, "maplist", *map_row, 36));
    answer("step", {{"frames", 2}});
  }
  ASSERT_TRUE(click_item(answer, "Start"));
  ASSERT_TRUE(wait_top(answer, "team_marinesopfor", std::chrono::seconds(120))) << top_menu(answer) << "\n" << child.err();
  ASSERT_TRUE(click_item(answer, "Auto-Assign"));
  ASSERT_TRUE(wait_top(answer, "changeclass", std::chrono::seconds(10))) << top_menu(answer) << child.err();
  ASSERT_TRUE(click_item(answer, "Assault"));

  devctrl::Json player;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    player = answer("state", {{"what", "player"}});
    if (player.dump().find("m16_gl") != std::string::npos) break;
  }
  EXPECT_NE(player.dump().find(R"("weapon":"m16_gl_mp")"), std::string::npos) << player.dump();
  EXPECT_NE(player.dump().find(R"("health":100)"), std::string::npos) << player.dump();
  const devctrl::Json client = answer("state", {{"what", "client"}});
  EXPECT_NE(client.dump().find(fmt::format(R"("map":"{}")", map)), std::string::npos) << client.dump();
  const devctrl::Json hud = answer("state", {{"what", "hud"}})["hud"];
  EXPECT_EQ(hud["report"]["live"], true) << hud.dump();
  EXPECT_EQ(hud["missing_images"], devctrl::Json::array()) << hud.dump();
  EXPECT_EQ(hud["open_menus"], devctrl::Json::array()) << "the class menu closes once the class is picked";
  EXPECT_EQ(hud["report"]["map"], fmt::format("compass_map_{}", map)) << hud.dump();
  const devctrl::Json view = answer("state", {{"what", "view"}})["view"];
  const auto picture = read_capture(answer("capture"));
  ASSERT_TRUE(picture);
  const CompassFit fit = compass_fit(*picture, view, map);
  EXPECT_GT(fit.inside, fit.area / 10) << "the room fills a part of the compass from any spawn: " << view.dump();
  EXPECT_GE(fit.inside_drawn, fit.inside * 9 / 10) << "the map's picture where the compass puts it: " << view.dump();
  EXPECT_LE(fit.outside_drawn, fit.outside / 20) << "and its floors nowhere else: " << view.dump();
  EXPECT_EQ(answer("quit").value("ok", false), true);
  EXPECT_TRUE(child.wait_exit(std::chrono::seconds(60))) << child.err();
}

// The list sorts the maps by their names (Caravan, Courtyard, Freighter, Junction, Marsh, Orchard, Plaza,
// Ruins, Tiny, Winter Ruins, Winter Tenement, Yard): Tiny is the ninth.
TEST_F(ClientProgramOnADisplay, StartsAMatchFromTheMenusAndSpawnsAsAssault) {
  play_from_the_menus(place, 8, testkit::kTinyMap);
}

// Start without a pick plays the list's default, mp_ruins, whose compass picture takes in its annex too.
TEST_F(ClientProgramOnADisplay, StartsTheDefaultRuinsFromTheMenus) {
  play_from_the_menus(place, std::nullopt, "mp_ruins");
}

// scripts/run-server's hint, run as printed: the script (from a copy of the scripts folder, on this tree's
// server and an install in a folder with a blank in its name, nothing built) prints the command that joins the
// server it started, and that command, read by the shell with this tree's client as its orvik and the control
// channel after the printed words, joins it.
TEST_F(ClientProgramOnADisplay, RunServersPrintedCommandJoinsIt) {
  const std::filesystem::path install = place.dir / "the install";
  testkit::synthetic_install(install);
  const std::filesystem::path scripts = place.dir / "root/scripts";
  std::filesystem::create_directories(scripts / "lib");
  const std::filesystem::path source = std::filesystem::path(ORVIK_MODULE_DIR) / "../../../scripts";
  std::filesystem::copy_file(source / "run-server", scripts / "run-server");
  std::filesystem::copy_file(source / "lib/test-install.sh", scripts / "lib/test-install.sh");
  testkit::ChildStart server_start = place.start({"--install", install.string(), "+set", "net_port", "0"});
  server_start.program = scripts / "run-server";
  server_start.env.set["ORVIK_SERVER"] = ORVIK_SERVER_BINARY;
  server_start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild server(server_start);
  const auto hint = server.wait_out("connect to 127.0.0.1:", std::chrono::seconds(60));
  ASSERT_TRUE(hint.has_value()) << server.out() << server.err();
  ASSERT_TRUE(server.wait_out("map mp_tiny loaded in ", std::chrono::seconds(60))) << server.out() << server.err();
  const std::size_t open = hint->find(" (orvik ");
  ASSERT_NE(open, std::string::npos) << *hint;
  ASSERT_TRUE(hint->ends_with(')')) << *hint;
  const std::string command = hint->substr(open + 2, hint->size() - open - 3);

  // `orvik` on the path is this tree's client.
  const std::filesystem::path bin = place.dir / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(std::string(kBinary), bin / "orvik");
  testkit::ChildStart start = place.start({"-c", "exec " + command + " --size 640x480 --no-sound --control-stdio"});
  start.program = "/bin/bash";
  start.env.set["PATH"] = bin.string() + ":/usr/bin:/bin";
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120), [&] {
    while (server.err_line(std::chrono::milliseconds(0))) {
    }
    while (server.out_line(std::chrono::milliseconds(0))) {
    }
  });
  devctrl::Json net;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    net = answer("state", {{"what", "net"}})["net"];
    if (!net.is_object() || net.value("connected", false)) break;
  }
  EXPECT_EQ(net.value("connected", false), true) << command << "\n" << net.dump() << "\n" << child.err();
  const devctrl::Json client = answer("state", {{"what", "client"}});
  EXPECT_NE(client.dump().find(R"("map":"mp_tiny")"), std::string::npos) << client.dump();
  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = wait_exit_beside(child, server, std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
  EXPECT_TRUE(server.write_line("quit"));
  const auto server_exit = server.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(server_exit) << server.out() << server.err();
  EXPECT_EQ(server_exit->code, 0) << server.out() << server.err();
}

// scripts/play --listen, as a user runs it: the script (from a copy of the scripts folder, on this tree's
// client and the test install, nothing built) starts a match on mp_tiny against four bots inside the client,
// and the player spawns among them; the client's profiles go to the copy's build/run/client.
TEST_F(ClientProgramOnADisplay, PlayListenSpawnsThePlayerAmongBots) {
  testkit::synthetic_install(place.dir / "install");
  const std::filesystem::path scripts = place.dir / "root/scripts";
  std::filesystem::create_directories(scripts / "lib");
  const std::filesystem::path source = std::filesystem::path(ORVIK_MODULE_DIR) / "../../../scripts";
  std::filesystem::copy_file(source / "play", scripts / "play");
  std::filesystem::copy_file(source / "lib/test-install.sh", scripts / "lib/test-install.sh");
  testkit::ChildStart start = place.start({"--install", (place.dir / "install").string(), "--listen", "--size", "640x480",
                                           "--no-sound", "--control-stdio"});
  start.program = scripts / "play";
  start.env.set["ORVIK_CLIENT"] = std::string(kBinary);
  start.in = testkit::ChildStdin::Pipe;
  testkit::RunningChild child(start);
  ControlLine answer(child, std::chrono::seconds(120));
  expect_playing_mp_tiny(answer, child);
  const devctrl::Json clients = answer("state", {{"what", "server"}})["server"]["clients"]["clients"];
  ASSERT_TRUE(clients.is_array()) << clients.dump();
  EXPECT_EQ(std::ranges::count_if(clients, [](const devctrl::Json& c) { return c.value("bot", false); }), 4)
      << clients.dump();
  EXPECT_EQ(answer("quit").value("ok", false), true);
  const auto exit = child.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << child.err();
  EXPECT_EQ(exit->code, 0) << child.err();
  EXPECT_TRUE(std::filesystem::is_directory(place.dir / "root/build/run/client"));
}

}  // namespace
}  // namespace client::main
