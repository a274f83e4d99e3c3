/*
 * Runs the watchdog against real processes: FakeChild writes a shell script into a temporary
 * folder, run_child starts it as the stage child, and the tests compare the report and the files
 * left in the stage folder with what the script did. The time-out tests pass in a clock of their
 * own, so they need not wait one out. Other tests hand copy_child_output a bare pipe, or call the
 * word and file-name builders directly. The scripts find their stage folder by its position among
 * the child's words, so a new order in child_words breaks them.
 */
#include "harness/watchdog/watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "logging/setup.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

// A stand-in for the stage child: a shell script that gets the child's words ($5 is the stage folder),
// leaves a log file (so that the log check has something to read) and does what the test asks.
struct FakeChild {
  // Holds both the script and the run folder, so a FakeChild has to stay alive while its run is
  // going on and while its files are read.
  testkit::TempDir dir;
  std::filesystem::path program;

  // With a stage selection the words are $1 __child, $2 --stage, $3 net-match, $4 --dir and $5 the
  // folder. The body comes last, so its last command decides the script's exit code.
  explicit FakeChild(std::string_view body) {
    program = dir.write("child.sh", "#!/bin/sh\nstage=\"$5\"\nmkdir -p \"$stage/logs\"\n: > \"$stage/logs/child.log\"\n" +
                                        std::string(body) + "\n");
    ::chmod(program.c_str(), 0755);
  }

  // The crash server stays null, so a crashing child causes no wait for a dump and no
  // --dump-socket word. rel_dir must stay the tail of stage_dir below "run", since reported files
  // are prefixed with it.
  ChildRun run(std::chrono::nanoseconds timeout = 60s) const {
    return {.install = std::nullopt,
            .program = program,
            .name = "net-match",
            .stage_dir = dir / "run/stages/01-net-match",
            .rel_dir = "stages/01-net-match",
            .crash_server = nullptr,
            .selection = Selection::of_stage("net-match"),
            .timeout = timeout};
  }
  std::string stage_file(std::string_view name) const { return testkit::read_text(dir / "run/stages/01-net-match" / name); }
};

// Of the four listed files only extra.txt may reach a report: gone.txt is never made,
// "../../child.sh" has a ".." part and "/etc/passwd" is absolute. The last command succeeds, so a
// script that ends here exits with 0.
constexpr std::string_view kPassed = R"(printf '%s' '{"name":"net-match","status":"passed","files":["extra.txt","gone.txt","../../child.sh","/etc/passwd"]}' > "$stage/result.json"; : > "$stage/extra.txt")";

TEST(Watchdog, TheChildIsStartedWithItsWordsAndEnvironment) {
  ::setenv("LOG_FILTER", "trace", 1);
  // ${LOG_FILTER-unset} prints "unset" only when the variable is absent, not when it is empty.
  // Standard input is null, so read meets the end at once and no "read" line may appear in
  // stdout.log.
  const FakeChild child(R"(echo "$@"; echo "log=$ORVIK_LOG dir=$ORVIK_LOG_DIR generic=${LOG_FILTER-unset}"; echo to-err >&2; read x && echo "read $x"; )" +
                        std::string(kPassed));
  const StageReport report = watchdog::run_child(child.run());
  ::unsetenv("LOG_FILTER");
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  const std::string stage = (child.dir / "run/stages/01-net-match").string();
  EXPECT_EQ(child.stage_file("stdout.log"),
            "__child --stage net-match --dir " + stage + "\nlog=" + logging::own_targets("info") + " dir=" + stage +
                "/logs generic=unset\n");
  EXPECT_EQ(child.stage_file("stderr.log"), "to-err\n");
  EXPECT_EQ(report.exit_code, 0);
  // Listed files that exist, inside the stage folder, with the fixed ones; sorted and relative to the run.
  EXPECT_EQ(report.files, (std::vector<std::string>{"stages/01-net-match/extra.txt", "stages/01-net-match/result.json",
                                                    "stages/01-net-match/stderr.log", "stages/01-net-match/stdout.log"}));
}

TEST(Watchdog, FilesAreNamedFromTheRunFolder) {
  const std::vector<std::string> files = {"stdout.log", "ticks.csv"};
  EXPECT_EQ(watchdog::prefix_files("stages/02-headless-bots", files),
            (std::vector<std::string>{"stages/02-headless-bots/stdout.log", "stages/02-headless-bots/ticks.csv"}));
  // No files gives an empty list, not a lone "x/".
  EXPECT_TRUE(watchdog::prefix_files("x", {}).empty());
}

TEST(Watchdog, WordsNameTheScriptInstallAndSocket) {
  // The FakeChild is a temporary that ends with this statement. The run keeps its own copies of
  // the paths, and child_words only turns them into text, so nothing has to exist on disk.
  ChildRun run = FakeChild("").run();
  run.selection = Selection::of_script("maps/x.cfg");
  run.install = "/games/q4";
  EXPECT_EQ(watchdog::child_words(run), (std::vector<std::string>{"__child", "--script", "maps/x.cfg", "--dir",
                                                                  run.stage_dir.string(), "--install", "/games/q4"}));
}

TEST(Watchdog, HowTheChildEndedDecidesTheReport) {
  struct Case {
    std::string_view name;
    // An owned string, because several bodies are joined from temporaries that a view would
    // outlive.
    std::string body;
    Status status;
    std::optional<std::string> reason;
    std::int32_t exit_code;
  };
  // The cases follow the order of run_child's checks: an exception word comes before the exit
  // code, and 101 before the question of whether a result was read. Bytes after the JSON object
  // make the result unreadable, which is reported like a missing one, while trailing white space
  // is accepted.
  const Case cases[] = {
      {"passed then exit 3", std::string(kPassed) + "; exit 3", Status::Failed,
       "child exited with code 3 after writing its result", 3},
      {"no result", "exit 4", Status::Failed, "child exited with code 4 and wrote no result", 4},
      {"exit 0 without result", "exit 0", Status::Failed, "child exited with code 0 and wrote no result", 0},
      {"panic", std::string(kPassed) + "; exit 101", Status::Failed, "child panicked (exit code 101); see stderr.log", 101},
      {"trailing bytes", R"(printf '%s' '{"name":"net-match","status":"passed"} x' > "$stage/result.json")", Status::Failed,
       "child exited with code 0 and wrote no result", 0},
      {"trailing white space", R"(printf '{"name":"net-match","status":"skipped","reason":"r"} \n\t' > "$stage/result.json")",
       Status::Skipped, "r", 0},
      {"crash after the result", std::string(kPassed) + "; kill -SEGV $$", Status::Crashed, "exception 0xc0000005",
       static_cast<std::int32_t>(0xc0000005u)},
      {"abort", "kill -ABRT $$", Status::Crashed, "exception 0xc0000006", static_cast<std::int32_t>(0xc0000006u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a result.json from the case before cannot be taken for this
    // child's.
    const FakeChild child(c.body);
    const StageReport report = watchdog::run_child(child.run());
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.exit_code, c.exit_code);
    EXPECT_GT(report.wall_ms, 0);
  }
}

// The child outlives its time-out: the clock steps 1 s a reading, so the 3 s pass without waiting for them.
TEST(Watchdog, ATimeOutWinsAndKillsTheGroup) {
  const FakeChild child(std::string(kPassed) + "; sleep 600 & sleep 600");
  // The start takes one reading and each poll one more, so the differences are 1 s, 2 s and 3 s,
  // and the third poll kills the group. The script may not have written its result by then, and
  // the expectations hold either way.
  platform::SteppingClock clock(1s);
  const auto before = std::chrono::steady_clock::now();
  const StageReport report = watchdog::run_child(child.run(3s), clock);
  EXPECT_EQ(report.status, Status::Hung);
  EXPECT_EQ(report.reason, "no result after 3 s; killed");
  // This word is also in the exception range, from 0xc0000000 up. The status is still Hung because
  // run_child tests for a time-out before it tests for an exception.
  EXPECT_EQ(report.exit_code, static_cast<std::int32_t>(0xc0000009u));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

// A client the hung child launched leads a group of its own: the record the launch left beside it has the
// watchdog kill that group too, once its leader names the record's folder. A record of a number that now
// belongs to another program is dropped without a kill.
TEST(Watchdog, AHungChildsClientIsKilledWithIt) {
  // The word after each sh -c script becomes that shell's $0, which puts the control folder, or
  // "elsewhere", on its command line. The trailing ":" keeps the shell from replacing itself with
  // sleep and losing that word. other.pid is written under another name and then moved, so it is
  // complete as soon as it exists.
  const FakeChild child(std::string(kPassed) +
                        R"(; mkdir -p "$stage/control" "$stage/other"
setsid sh -c 'sleep 600; :' "$stage/control/control.addr" & echo "$!" > "$stage/control/client.group"
setsid sh -c 'sleep 600; :' elsewhere & echo "$!" > "$stage/other/client.group"
echo "$!" > "$stage/other.tmp"; mv "$stage/other.tmp" "$stage/other.pid"
sleep 600)");
  const std::filesystem::path stage = child.dir / "run/stages/01-net-match";
  // The time-out comes once both clients run: the clock stands still until the last record is there.
  struct ClockOfAFile final : platform::Clock {
    std::filesystem::path file;
    // The start is read before the child runs, so it is 0 s. The first reading after other.pid
    // appears gives 1 h, which is past the 3 s time-out.
    std::chrono::nanoseconds now() const override { return std::filesystem::exists(file) ? 1h : 0s; }
  } clock;
  clock.file = stage / "other.pid";
  const StageReport report = watchdog::run_child(child.run(3s), clock);
  EXPECT_EQ(report.status, Status::Hung);
  EXPECT_TRUE(testkit::processes_with_word((stage / "control").string()).empty());
  EXPECT_FALSE(std::filesystem::exists(stage / "control/client.group"));
  // The record goes even though its group is spared, so both records are gone after the run.
  EXPECT_FALSE(std::filesystem::exists(stage / "other/client.group"));
  const pid_t other = std::stoi(child.stage_file("other.pid"));
  // Signal 0 only asks whether the process exists. The watchdog left this group running, so the
  // test ends it itself, with the negative number that addresses the whole group.
  EXPECT_EQ(::kill(other, 0), 0) << "a group its record does not name is left";
  ::kill(-other, SIGKILL);
}

// A grandchild that keeps the output pipes open would stall the copies; the group is killed first.
TEST(Watchdog, AGrandchildHoldingTheOutputDoesNotHoldTheStage) {
  const FakeChild child(std::string(kPassed) + "; (sleep 600; echo late) & echo early");
  const auto before = std::chrono::steady_clock::now();
  // Only the script itself is polled for its exit, and it ends at once, so the background subshell
  // does not use up the 60 s time-out.
  const StageReport report = watchdog::run_child(child.run());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(child.stage_file("stdout.log"), "early\n");
}

// A pipe whose write end has been given all of `bytes` and closed, and its read end.
platform::Fd filled_pipe(std::string_view bytes) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  platform::Fd write_end(ends[1]);
  // Nothing reads the pipe yet, so the bytes must fit into its buffer; a longer text would block
  // here for good.
  EXPECT_TRUE(platform::write_all(write_end.get(), bytes, platform::Sink::Pipe).has_value());
  return platform::Fd(ends[0]);
}

TEST(WatchdogCopy, CopiesThePipeIntoAFreshFile) {
  testkit::TempDir dir;
  // The old text is longer than the new one, so without truncation its tail would remain after
  // "line two".
  const auto file = dir.write("stdout.log", "an older and much longer output than the new one");
  const auto events = logging::capture_events([&] { watchdog::copy_child_output(filled_pipe("line one\r\nline two"), file); });
  EXPECT_EQ(testkit::read_text(file), "line one\r\nline two");
  EXPECT_TRUE(events.empty());
}

TEST(WatchdogCopy, FailuresAreWarningsAndThePipeIsStillRead) {
  testkit::TempDir dir;
  struct Case {
    std::filesystem::path file;
    std::string_view message_start;
  };
  // The first file cannot be opened at all. The second opens, but writing to /dev/full fails for
  // lack of space, so the two cases reach the two different warnings.
  const Case cases[] = {
      {dir / "missing-folder" / "stdout.log", "cannot create child output file: "},
      {"/dev/full", "copying child output: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    // More than the pipe holds: the copy must keep reading for the writer to get through.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    platform::Fd read_end(ends[0]);
    platform::Fd write_end(ends[1]);
    std::jthread writer([&write_end] {
      (void)platform::write_all(write_end.get(), std::string(1 << 20, 'x'), platform::Sink::Pipe);
      // The copy has no stop request to end it, so it returns only once the write end is closed.
      write_end.reset();
    });
    const auto events = logging::capture_events([&] { watchdog::copy_child_output(std::move(read_end), c.file); });
    writer.join();
    // One MiB takes at least 16 reads of the 64 KiB buffer, yet there is one warning, because the
    // file is given up after the first failed write.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].target, "harness::watchdog");
    EXPECT_TRUE(events[0].message.starts_with(c.message_start)) << events[0].message;
    EXPECT_EQ(events[0].field("path"), c.file.string());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

// With stdout.log taken by a folder, standard error is still copied whole.
TEST(WatchdogCopy, OneStreamsFailureLeavesTheOtherAlone) {
  const FakeChild child("echo to-out; echo to-err >&2; echo result > \"$stage/result.json\"");
  const ChildRun run = child.run();
  // run_child accepts a stage folder that already exists, but a folder cannot be opened for
  // writing, so only the stdout copy loses its file.
  std::filesystem::create_directories(run.stage_dir / "stdout.log");
  (void)watchdog::run_child(run);
  EXPECT_EQ(child.stage_file("stderr.log"), "to-err\n");
}

TEST(Watchdog, EarlyFailuresAreReports) {
  testkit::TempDir dir;
  dir.write("file", "");
  ChildRun run = FakeChild("").run();
  // The parent is a regular file, so creating the stage folder fails before any child is started,
  // and the report has no exit code.
  run.stage_dir = dir / "file/stage";
  const StageReport no_folder = watchdog::run_child(run);
  EXPECT_EQ(no_folder.status, Status::Failed);
  EXPECT_EQ(no_folder.reason, "cannot create " + run.stage_dir.string() + ": Not a directory");
  EXPECT_EQ(no_folder.exit_code, std::nullopt);

  run.stage_dir = dir / "stage";
  run.program = dir / "missing";
  const StageReport no_program = watchdog::run_child(run);
  EXPECT_EQ(no_program.reason, "cannot launch child: No such file or directory");
  // A failed launch returns before the output files are created, so there is nothing to list.
  EXPECT_TRUE(no_program.files.empty());
}

TEST(Watchdog, TheLogCheckHasTheLastWord) {
  const FakeChild child(std::string(kPassed) +
                        R"(; echo '2026-12-27T10:00:00Z  WARN net::client: odd' > "$stage/logs/child.log")");
  // The child exits with 0 and a passed result; the log check runs last in run_child and turns
  // that into a failure over the one WARN line.
  const StageReport report = watchdog::run_child(child.run());
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "1 unexpected warn/error log events in 1 distinct lines (allow-list: src/harness/logcheck); "
                           "first: WARN net::client: odd");
}

}  // namespace
}  // namespace harness
