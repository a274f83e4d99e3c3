// The dedicated-server helpers against stand-in servers (shell scripts that print what a test needs and
// type back what they are sent) and the output reader over a pipe; the real server is in the live tests.
#include "harness/stages/common/dedicated_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace harness::stages {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kEnd(kEndOfOutput);

// Runs the reader over a pipe that gets `bytes` and closes: the store and the log it leaves.
std::pair<Lines, std::string> read_all(std::string_view bytes) {
  testkit::TempDir dir;
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  platform::Fd read_end(ends[0]);
  platform::Fd write_end(ends[1]);
  const auto log_path = dir / "server.log";
  platform::Fd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  auto store = std::make_shared<LineStore>();
  {
    std::jthread reader(read_server_output, store, std::move(read_end), std::move(log));
    // More than a pipe holds is fine: the reader drains it while this thread writes.
    EXPECT_TRUE(platform::write_all(write_end.get(), bytes, platform::Sink::Pipe).has_value());
    write_end.reset();
  }
  return {store->lines, testkit::read_text(log_path)};
}

TEST(ServerOutput, LinesThenTheEndOfOutput) {
  const std::string long_line(20'000, 'x');
  struct Case {
    std::string label;
    std::string bytes;
    Lines lines;  // before the end-of-output line
    std::string log;
  };
  const Case cases[] = {
      {"plain and CR LF lines", "one\ntwo\r\n\nthree\n", {"one", "two", "", "three"}, "one\ntwo\n\nthree\n"},
      {"a last line without its line end", "a\nlast", {"a", "last"}, "a\nlast\n"},
      {"a lone CR stays", "a\rb\nc\r", {"a\rb", "c\r"}, "a\rb\nc\r\n"},
      {"no output", "", {}, ""},
      {"a line longer than the buffer", long_line + "\nz\n", {long_line, "z"}, long_line + "\nz\n"},
      // A player's name in a bad encoding: replaced, and the lines after it still come.
      {"bytes that are not UTF-8 read as U+FFFD", "ok\nbad \xff\xfe name\nlater\nlast \xc3",
       {"ok", "bad \xef\xbf\xbd\xef\xbf\xbd name", "later", "last \xef\xbf\xbd"},
       "ok\nbad \xef\xbf\xbd\xef\xbf\xbd name\nlater\nlast \xef\xbf\xbd\n"},
      {"a line of UTF-8 passes", "caf\xc3\xa9\n", {"caf\xc3\xa9"}, "caf\xc3\xa9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [lines, log] = read_all(c.bytes);
    Lines expected = c.lines;
    expected.push_back(kEnd);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(log, c.log);
  }
  EXPECT_EQ(kEnd.size(), 14u);
}

// A stand-in server: the words it was started with go to args.txt in its working folder, then `body` runs.
// The console loop at the end types back "echo" lines and records what it was sent in input.txt.
constexpr std::string_view kConsole =
    "while IFS= read -r line; do\n"
    "  printf '%s\\n' \"$line\" >> input.txt\n"
    "  case \"$line\" in\n"
    "    'echo '*) printf '%s\\n' \"${line#echo }\" ;;\n"
    "    quit) exit 7 ;;\n"
    "    *) echo \"ran $line\" ;;\n"
    "  esac\n"
    "done\n";

struct Stand {
  testkit::TempDir dir;
  ServerStart start;

  explicit Stand(std::string_view body, bool with_control = false) {
    const auto program = dir.write("orvik-server", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n{}\n", body));
    ::chmod(program.c_str(), 0755);
    start = {.program = program,
             .install = dir / "install",
             .folder = dir.mkdir("run"),
             .bot_count = 3,
             .log_file = dir / "run/server.log",
             .control_file = with_control ? std::optional(dir / "run/control.addr") : std::nullopt};
  }
  std::string file(std::string_view name) const { return testkit::read_text(dir / "run" / name); }
};

std::string ready_line(int errors) { return fmt::format("echo 'map mp_ruins loaded in 3 ms, {} script errors'", errors); }

TEST(DedicatedServer, StartsWithItsWordsAndIsReadyOnACleanMap) {
  for (const bool with_control : {false, true}) {
    SCOPED_TRACE(with_control);
    Stand stand(fmt::format("echo starting\n{}\n{}", ready_line(0), kConsole), with_control);
    auto server = start_server(stand.start);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    std::string words = fmt::format("--install\n{}\n+set\nnet_port\n{}\n+set\ng_gametype\nwar\n+set\nbot_count\n3\n+map\nmp_ruins\n",
                                    stand.start.install.string(), server->port);
    if (with_control) words += fmt::format("--control\n0\n--control-file\n{}\n", stand.start.control_file->string());
    EXPECT_NE(server->port, 0);
    EXPECT_EQ(stand.file("args.txt"), words) << "the words, in order, and the working folder";
    EXPECT_EQ(stop_server(std::move(*server)), 7);
    EXPECT_EQ(stand.file("input.txt"), "quit\n");
    EXPECT_EQ(stand.file("server.log"), "starting\nmap mp_ruins loaded in 3 ms, 0 script errors\n");
  }
}

TEST(DedicatedServer, OnlyTheLoadLineDecidesTheStart) {
  // Lines beginning "map " ahead of the load (an echoed command, a vote's text, another map's report).
  for (const std::string_view earlier : {"map x", "map mp_yard loaded in 1 ms, 1 script errors"}) {
    SCOPED_TRACE(earlier);
    Stand stand(fmt::format("echo '{}'\n{}\n{}", earlier, ready_line(0), kConsole));
    auto server = start_server(stand.start);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    EXPECT_EQ(stop_server(std::move(*server)), 7);
  }
}

TEST(DedicatedServer, StartFailures) {
  testkit::TempDir dir;
  struct Case {
    std::string label;
    std::string body;
    std::string error;  // {log} stands for the log file
  };
  const Case cases[] = {
      {"script errors", fmt::format("{}\n{}", ready_line(2), kConsole),
       "the server's map did not load cleanly: map mp_ruins loaded in 3 ms, 2 script errors"},
      {"ten are not none", fmt::format("{}\n{}", ready_line(10), kConsole),
       "the server's map did not load cleanly: map mp_ruins loaded in 3 ms, 10 script errors"},
      // The load line itself is judged, not a clean-looking "map ..." line ahead of it.
      {"a clean echo before a broken load", fmt::format("echo 'map x, 0 script errors'\n{}\n{}", ready_line(2), kConsole),
       "the server's map did not load cleanly: map mp_ruins loaded in 3 ms, 2 script errors"},
      // Exiting before the map: the end of output ends the wait at once, not after 240 s.
      {"exits first", "echo 'cannot open install' ; exit 1", "orvik-server never loaded the map (see {log})"},
      {"mapped is not map", "echo 'mapping...'\nexit 0", "orvik-server never loaded the map (see {log})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Stand stand(c.body);
    const auto server = start_server(stand.start);
    ASSERT_FALSE(server.has_value());
    std::string error = c.error;
    if (const auto at = error.find("{log}"); at != std::string::npos) error.replace(at, 5, stand.start.log_file.string());
    EXPECT_EQ(server.error().message, error);
  }

  Stand missing("");
  missing.start.program = missing.dir / "no-such-program";
  EXPECT_EQ(start_server(missing.start).error().message, "cannot start orvik-server: No such file or directory");
  Stand no_log(kConsole);
  no_log.start.log_file = no_log.dir / "no-such-folder/server.log";
  EXPECT_EQ(start_server(no_log.start).error().message, "cannot start orvik-server: No such file or directory");
}

TEST(DedicatedServer, ASilentServerRunsOutOfTimeOnTheClock) {
  Stand stand(fmt::format("echo starting\n{}", kConsole));
  // Every look at the clock is a minute later: the 240 s pass within a few waits.
  const platform::SteppingClock clock(60s);
  const auto server = start_server(stand.start, clock);
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message, fmt::format("orvik-server never loaded the map (see {})", stand.start.log_file.string()));
}

TEST(DedicatedServer, CommandsReturnTheirLinesThroughTheMarker) {
  // 36 lines and the map line: the command goes in after 37 stored lines.
  Stand stand(fmt::format("i=0; while [ $i -lt 36 ]; do echo \"line $i\"; i=$((i+1)); done\n{}\n{}", ready_line(0), kConsole));
  auto server = start_server(stand.start);
  ASSERT_TRUE(server.has_value()) << server.error().message;
  EXPECT_EQ(server_command(*server, "status", 10s), (Lines{"ran status", "end-of-37"}));
  EXPECT_EQ(server_command(*server, "serverinfo", 10s), (Lines{"ran serverinfo", "end-of-39"}));
  EXPECT_EQ(stand.file("input.txt"), "status\necho end-of-37\nserverinfo\necho end-of-39\n");

  // "quit" ends the stand-in before the marker: its lines end with the end of output instead of a wait.
  EXPECT_EQ(server_command(*server, "quit", 10s), (Lines{kEnd}));
  EXPECT_EQ(server_command(*server, "status", 10s), std::nullopt) << "nobody reads the input any more";
  EXPECT_EQ(stop_server(std::move(*server)), 7);
}

TEST(DedicatedServer, OutputClosedWhileTheInputIsRead) {
  // The stand-in closes its output at the first command it reads and keeps reading.
  Stand stand(fmt::format("{}\nread -r line\nexec >&-\nwhile read -r line; do :; done", ready_line(0)));
  auto server = start_server(stand.start);
  ASSERT_TRUE(server.has_value()) << server.error().message;
  EXPECT_EQ(server_command(*server, "status", 10s), (Lines{kEnd}));
  EXPECT_EQ(server_command(*server, "status", 10s), std::nullopt) << "closed output brings no marker";
  // It reads past "quit" as well: stop_server kills it when the time is up.
  const platform::SteppingClock clock(1s);
  EXPECT_EQ(stop_server(std::move(*server), clock), std::nullopt);
}

TEST(DedicatedServer, TimeOutsOnTheClock) {
  // Reads its console and never answers; ignores "quit".
  Stand stand(fmt::format("{}\nwhile read -r line; do :; done", ready_line(0)));
  auto server = start_server(stand.start);
  ASSERT_TRUE(server.has_value()) << server.error().message;
  const platform::SteppingClock clock(1s);
  EXPECT_EQ(server_command(*server, "status", 5s, clock), std::nullopt);
  const pid_t pid = server->process.pid();
  EXPECT_EQ(stop_server(std::move(*server), clock), std::nullopt);
  EXPECT_NE(::kill(pid, 0), 0) << "the server was killed and reaped";
}

}  // namespace
}  // namespace harness::stages
