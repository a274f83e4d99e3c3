/*
 * Exercises the program lookup with a fake environment and real files, and the runners with real
 * child processes, mostly small shell scripts. The lookup tables keep a usable program beside the
 * driver, so an empty result there shows that a set variable did not fall back. The display probe
 * is tested through scripts that play the client. For the time limit a stepping clock replaces the
 * waiting.
 */
#include "harness/stages/common/programs.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "harness/control/session.h"
#include "testkit/temp_dir.h"

namespace harness::stages {
namespace {

TEST(ClientBinary, TheVariableWinsAndNeverFallsBackBesideTheDriver) {
  testkit::TempDir dir;
  const auto driver = dir.write("bin/orvik-harness", "");
  const auto beside = dir.write("bin/orvik", "");
  const auto copy = dir.write("elsewhere/my-client", "");
  dir.mkdir("folder");
  struct Case {
    std::string label;
    std::optional<std::string> variable;
    // The expected path, or nothing when no client may be found.
    std::optional<std::filesystem::path> found;
  };
  const Case cases[] = {
      {"unset: the client beside the driver", std::nullopt, beside},
      {"a file of any name", copy.string(), copy},
      {"a folder", (dir / "folder").string(), std::nullopt},
      {"empty", "", std::nullopt},
      {"a missing file", (dir / "missing").string(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::FakeEnvironment env;
    // A row without a value leaves the variable unset, which differs from setting it to the empty
    // string: the first falls back to the driver's folder, the second finds nothing.
    if (c.variable) env.set("ORVIK_CLIENT", *c.variable);
    EXPECT_EQ(client_binary(env, driver), c.found);
  }
}

TEST(ClientBinary, NothingBesideTheDriverIsNoClient) {
  testkit::TempDir dir;
  const platform::FakeEnvironment env;
  const auto driver = dir.write("bin/orvik-harness", "");
  EXPECT_EQ(client_binary(env, driver), std::nullopt);
  // The name now exists beside the driver, but as a folder.
  dir.mkdir("bin/orvik");
  EXPECT_EQ(client_binary(env, driver), std::nullopt) << "a folder named orvik is no client";
  EXPECT_EQ(client_binary(env, std::nullopt), std::nullopt);
  // A bare file name has no parent folder to look in.
  EXPECT_EQ(client_binary(env, std::filesystem::path("orvik-harness")), std::nullopt);
}

TEST(ServerBinary, ItsOwnVariableAndFileName) {
  testkit::TempDir dir;
  const auto driver = dir.write("bin/orvik-harness", "");
  // The client lies in the same folder, so a lookup that used the client's file name would return
  // this path and fail the first row.
  const auto client = dir.write("bin/orvik", "");
  const auto beside = dir.write("bin/orvik-server", "");
  const auto copy = dir.write("elsewhere/my-server", "");
  struct Case {
    std::string label;
    std::map<std::string, std::string> variables;
    std::optional<std::filesystem::path> found;
  };
  const Case cases[] = {
      {"unset: the server beside the driver", {}, beside},
      {"ORVIK_SERVER names one", {{"ORVIK_SERVER", copy.string()}}, copy},
      {"ORVIK_CLIENT is not asked", {{"ORVIK_CLIENT", copy.string()}}, beside},
      {"a set variable naming nothing is final", {{"ORVIK_SERVER", (dir / "missing").string()}}, std::nullopt},
      {"set but empty", {{"ORVIK_SERVER", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::FakeEnvironment env;
    for (const auto& [name, value] : c.variables) env.set(name, value);
    EXPECT_EQ(server_binary(env, driver), c.found);
  }
  // That folder holds only "my-server", so nothing has the expected file name. The driver file
  // itself does not exist, which does not matter, as only its folder is used.
  EXPECT_EQ(server_binary(platform::FakeEnvironment(), dir / "elsewhere/orvik-harness"), std::nullopt);
  EXPECT_EQ(server_binary(platform::FakeEnvironment(), std::nullopt), std::nullopt);
}

// A stand-in client: a shell script that prints to its error output and exits as told.
std::filesystem::path probe_client(const testkit::TempDir& dir, std::string_view body) {
  // The first line names the shell that runs the script, and the mode set next makes it
  // executable; without that it could not be started.
  const auto program = dir.write("orvik", "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

// The argument row lets the script check its own words and exit 9 when they differ. Blank lines
// and the trailing carriage return are trimmed away before "no display" is looked for, and a later
// "no display" line does not count. Text on standard output is not used, so the silent row ends
// after the colon. The octal 377 is a byte that UTF-8 never contains and comes back as the three
// bytes of the replacement character.
TEST(DisplayProbe, TheClientsFirstErrorLineDecides) {
  struct Case {
    std::string label;
    std::string body;
    std::optional<Status> status;  // none: the stage goes on
    std::string reason;
  };
  const Case cases[] = {
      {"a display", "echo '[]'; exit 0", std::nullopt, ""},
      {"the arguments", "[ \"$*\" = '--list-display-modes --json' ] || exit 9; exit 0", std::nullopt, ""},
      {"no display", "printf '\\n  \\t\\n  no display: SDL says no \\r\\nmore\\n' >&2; exit 1", Status::Skipped,
       "no display: SDL says no"},
      {"another failure", "echo 'vulkan: no device' >&2; echo 'no display' >&2; exit 1", Status::Failed,
       "orvik --list-display-modes failed: vulkan: no device"},
      {"silent failure", "echo 'not here' ; exit 3", Status::Failed, "orvik --list-display-modes failed: "},
      {"bytes that are not UTF-8", "printf 'bad \\377 byte\\n' >&2; exit 1", Status::Failed,
       "orvik --list-display-modes failed: bad \xef\xbf\xbd byte"},
      {"a crash", "kill -SEGV $$", Status::Failed, "orvik --list-display-modes failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder for each row, since the script has the same file name every time.
    testkit::TempDir dir;
    const auto probed = list_display_modes(probe_client(dir, c.body), "client-match");
    ASSERT_TRUE(probed.has_value()) << probed.error().message;
    if (!c.status) {
      // The outer result holds a value, but the optional inside is empty: the probe found nothing
      // against going on.
      EXPECT_EQ(*probed, std::nullopt);
      continue;
    }
    ASSERT_TRUE(probed->has_value());
    const StageReport& report = **probed;
    EXPECT_EQ(report.name, "client-match");
    EXPECT_EQ(report.status, *c.status);
    EXPECT_EQ(report.reason, c.reason);
  }

  testkit::TempDir dir;
  // A client that cannot be started gives an error, not a Failed report. Only the beginning of the
  // message is compared, because the rest is the system's own text.
  const auto missing = list_display_modes(dir / "missing", "client-match");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with((dir / "missing").string() + ": ")) << missing.error().message;
}

TEST(RunToEnd, BothStreamsWhateverTheirSizeAndTheExitCode) {
  // Far more than a pipe holds on each stream, written in turns: a reader of one stream at a time would
  // leave the program blocked on the other.
  const auto run = run_to_end("/bin/sh", {"-c", "i=0; while [ $i -lt 3000 ]; do echo out-line-$i; echo err-line-$i >&2; "
                                                "i=$((i+1)); done; exit 3"});
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_TRUE(run->out.starts_with("out-line-0\n"));
  // The first and last lines together show that reading began at the start and went on to the end
  // of the stream.
  EXPECT_TRUE(run->out.ends_with("out-line-2999\n"));
  EXPECT_TRUE(run->err.ends_with("err-line-2999\n"));
  // Nothing from standard error may turn up in the other text.
  EXPECT_EQ(run->out.find("err-"), std::string::npos);
}

TEST(RunToEnd, ASignalIsTheCrashWordOfItsKind) {
  const auto run = run_to_end("/bin/sh", {"-c", "kill -SEGV $$"});
  ASSERT_TRUE(run.has_value()) << run.error().message;
  // Compared as unsigned, because exit_code is signed and holds this word as a negative number.
  EXPECT_EQ(static_cast<std::uint32_t>(run->exit_code), 0xc0000005u);
}

TEST(RunLogged, BothStreamsGoToTheFreshLogAndTheExitIsKept) {
  testkit::TempDir dir;
  // These lines must be gone afterwards, which shows that the log is emptied and not appended to.
  dir.write("client.log", std::string_view("an earlier run's lines\n"));
  const auto ended = run_logged("/bin/sh", {"-c", "echo to-out; echo to-err >&2; exit 3"}, dir / "client.log",
                                std::chrono::seconds(60));
  ASSERT_TRUE(ended.has_value()) << ended.error().message;
  ASSERT_TRUE(ended->has_value());
  EXPECT_EQ(**ended, (platform::ExitStatus{.code = 3, .signal = {}}));
  // The two lines stand in the order they were written, as both streams go into one file.
  EXPECT_EQ(testkit::read_text(dir / "client.log"), "to-out\nto-err\n");
  EXPECT_EQ(control::exit_status_text(**ended), "exit code: 3");
}

TEST(RunLogged, AProgramPastItsLimitIsKilled) {
  testkit::TempDir dir;
  // Every reading of this clock is a minute later: the limit has passed at the first look.
  const platform::SteppingClock clock(std::chrono::minutes(1));
  // With exec the shell becomes the sleep, so no second process is left to outlive the kill. The
  // clock is read once for the start and once after the first look, which makes 60 seconds against
  // a limit of 30, so the loop ends without a pause.
  const auto ended = run_logged("/bin/sh", {"-c", "exec sleep 600"}, dir / "client.log", std::chrono::seconds(30), clock);
  ASSERT_TRUE(ended.has_value()) << ended.error().message;
  // Passing the limit is no error: the result is good but carries no exit.
  EXPECT_FALSE(ended->has_value());
}

TEST(RunLogged, ALogThatCannotBeMadeOrAProgramThatCannotStartIsTheError) {
  testkit::TempDir dir;
  // Opening the log creates the file but not its folder, so this fails before the program is
  // started, and the message names the log.
  const auto no_folder = run_logged("/bin/true", {}, dir / "none" / "client.log", std::chrono::seconds(1));
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().message, (dir / "none" / "client.log").string() + ": No such file or directory");
  // Here the log can be made and the start fails, so the message names the program instead.
  const auto no_program = run_logged(dir / "missing", {}, dir / "client.log", std::chrono::seconds(1));
  ASSERT_FALSE(no_program.has_value());
  EXPECT_TRUE(no_program.error().message.starts_with((dir / "missing").string() + ": ")) << no_program.error().message;
}

}  // namespace
}  // namespace harness::stages
