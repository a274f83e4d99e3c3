// The real orvik as a child process: what a driver or a player meets before any window opens.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/main/command_line.h"
#include "testkit/golden.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace client::main {
namespace {

using Words = std::vector<std::string>;

constexpr std::string_view kBinary = ORVIK_CLIENT_BINARY;

// A working folder that is also the home and configuration root; no display, so no dialog can wait.
struct Place {
  testkit::TempDir dir;

  testkit::ChildStart start(Words args) const {
    testkit::ChildEnv env;
    env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
    env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "ORVIK_LOG", "APPDATA", "DISPLAY", "WAYLAND_DISPLAY"};
    return {.program = std::string(kBinary), .args = std::move(args), .folder = dir.path(), .env = std::move(env),
            .in = testkit::ChildStdin::Null};
  }

  struct Ran {
    int code;
    std::string out;
    std::string err;
  };
  Ran run(Words args) const {
    testkit::RunningChild child(start(std::move(args)));
    const auto exit = child.wait_exit();
    EXPECT_TRUE(exit);
    return {exit ? exit->code : -1, child.out(), child.err()};
  }
};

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
  struct Case {
    Words args;
    std::string line;
  };
  const Case cases[] = {
      {{"--input-selftest"}, "input selftest failed: "},
      {{"--list-display-modes"}, "the application is not built yet"},
      {{"--list-display-modes", "--json"}, "the application is not built yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Place place;
    const auto ran = place.run(c.args);
    EXPECT_NE(ran.err.find(c.line), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("install not found"), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(place.dir / "config/orvik/logs"));
  }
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

}  // namespace
}  // namespace client::main
