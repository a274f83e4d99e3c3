/*
 * Tests logging setup from the outside, mostly in child processes, because `init` installs
 * process-wide state and only the first call in a process counts. A child body calls `init`, logs
 * and prints; the parent then compares its exit code or signal, standard output, standard error
 * and any log file in a temporary directory. Events are read from standard error through lines_of,
 * while results the body prints itself come back on standard output. The parent must never call
 * `init` itself, since HooksDoNothingBeforeInit runs there and needs untouched logging.
 */
#include "logging/setup.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "logging/capture.h"
#include "logging/log.h"
#include "logging/log_file.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"
#include "util/check.h"

namespace logging {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Runs the body in a child process after logging::init (echo on, no log file unless asked for), with
// the logging variables cleared and then the given ones set.
testkit::ChildResult run_logged(std::map<std::string, std::string> vars, const std::function<void()>& body,
                                std::optional<std::filesystem::path> log_dir = std::nullopt) {
  testkit::ChildEnv env;
  // Without this, a filter or log directory set in the shell that runs the tests would change
  // which lines appear and where files go.
  env.unset = {std::string(kFilterVariable), std::string(kGenericFilterVariable), std::string(kLogDirVariable)};
  env.set = std::move(vars);
  return testkit::run_in_child(
      [&] {
        init(LogConfig{.extra_layers = {}, .log_dir = log_dir, .app = "test", .echo = true});
        body();
        return 0;
      },
      env);
}

// The lines after their time stamps; a line without a well-formed stamp is kept whole so that it shows.
std::vector<std::string> lines_of(const std::string& text) {
  const auto has_stamp = [](std::string_view line) {
    // Each 'd' stands for one digit and every other character for itself, including the space at
    // the end.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ ";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const bool ok = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
      if (!ok) return false;
    }
    return true;
  };
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end is still taken. A final line end adds no empty entry, but an
    // empty line in the middle is kept.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // 28 is the length of the shape with its final space. The level keeps its padding to five
    // characters, which is why expected lines begin with " WARN" or " INFO" but "ERROR".
    if (has_stamp(line)) line = line.substr(28);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The mix of own and library targets at different levels tells the filters apart. Under the
// default, "own info" passes through orvik=info while "library info" is held back by the bare
// warn. The rustls error passes in every case, so an empty result always means a failure.
void probe_events() {
  info("orvik::console", "own info");
  info("hyper::client", "library info");
  warn("hyper::client", "library warn");
  debug("server::netsv", "own debug");
  trace("net::netchan", "own trace");
  error("rustls", "library error");
}

TEST(Init, StartupFilterChoice) {
  // The message names both variables, whichever of them held the bad text, and then quotes the
  // parse error.
  const std::string bad_level_warning =
      " WARN logging: ORVIK_LOG/LOG_FILTER does not parse, using the default filter: invalid filter directive "
      "\"server=loud\": unknown level \"loud\" (trace, debug, info, warn, error or off)";
  struct Case {
    const char* label;
    std::map<std::string, std::string> vars;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"nothing set: the default", {},
       {" INFO orvik::console: own info", " WARN hyper::client: library warn", "ERROR rustls: library error"}},
      {"blank ORVIK_LOG is skipped", {{"ORVIK_LOG", "   "}},
       {" INFO orvik::console: own info", " WARN hyper::client: library warn", "ERROR rustls: library error"}},
      {"blank ORVIK_LOG falls to LOG_FILTER", {{"ORVIK_LOG", " \t"}, {"LOG_FILTER", "error"}},
       {"ERROR rustls: library error"}},
      {"empty ORVIK_LOG falls to LOG_FILTER", {{"ORVIK_LOG", ""}, {"LOG_FILTER", "error,net=trace"}},
       {"TRACE net::netchan: own trace", "ERROR rustls: library error"}},
      {"ORVIK_LOG that is not text falls to LOG_FILTER", {{"ORVIK_LOG", "\xff"}, {"LOG_FILTER", "error"}},
       {"ERROR rustls: library error"}},
      {"ORVIK_LOG wins", {{"ORVIK_LOG", "warn,server=debug"}, {"LOG_FILTER", "trace"}},
       {" WARN hyper::client: library warn", "DEBUG server::netsv: own debug", "ERROR rustls: library error"}},
      {"ORVIK_LOG at debug shows the start event", {{"ORVIK_LOG", "debug"}},
       {"DEBUG logging: logging started app=\"test\" file=none", " INFO orvik::console: own info",
        " INFO hyper::client: library info", " WARN hyper::client: library warn",
        "DEBUG server::netsv: own debug", "ERROR rustls: library error"}},
      {"bad ORVIK_LOG: the default, a warning, LOG_FILTER unread",
       {{"ORVIK_LOG", "warn,server=loud"}, {"LOG_FILTER", "trace"}},
       {bad_level_warning, " INFO orvik::console: own info", " WARN hyper::client: library warn",
        "ERROR rustls: library error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a child of its own, because the start-up filter is chosen once per process.
    const auto result = run_logged(c.vars, probe_events);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Compares the full list in order, so a line that should have been filtered out fails the test
    // just as a missing one does.
    EXPECT_THAT(lines_of(result.err), ElementsAreArray(c.lines));
  }
}

TEST(Init, LiveFilterChanges) {
  const auto result = run_logged({}, [] {
    // The error comes first and passes every filter used below, so it heads the output of each
    // step with the step's name. The other four events show how far the filter opens for own and
    // for library targets.
    const auto step = [](std::string_view name) {
      error("orvik::test", name);
      trace("server::netsv", "own trace");
      debug("gsc::vm", "own debug");
      info("hyper", "library info");
      warn("sim::pm", "own warn");
    };
    // Opens the own targets to trace; "hyper" stays at warn, so its info line is absent.
    set_developer(2);
    step("developer 2");
    auto r = set_log_filter("error");
    std::printf("error: %s\n", r ? "ok" : r.error().c_str());
    step("log_filter error");
    // The directive has an empty level, so it is refused and the stored "error" must survive.
    r = set_log_filter("warn,bogus=");
    std::printf("bad: %s\n", r ? "ok" : r.error().c_str());
    // Recomputes the filter from the stored settings, which would expose a refused text that had
    // been stored. The level 1 given here has no effect yet, because log_filter still wins.
    set_developer(1);  // the stored log_filter is still "error"
    step("bad log_filter ignored");
    // Blank text removes the override, and the developer level 1 stored earlier now takes effect:
    // own debug appears, own trace does not.
    r = set_log_filter("  ");
    std::printf("blank: %s\n", r ? "ok" : r.error().c_str());
    step("blank log_filter: developer 1");
    // Any level above 1 gives the same filter as 2.
    set_developer(5);
    step("developer 5");
    // A negative level counts as off and brings back the start-up filter, which has own targets at
    // info: of the step's events only the error and the warning are left.
    set_developer(-1);
    step("developer -1");
    (void)set_log_filter("trace");
    // A bare level applies to all targets, so the library info line shows here for the first time.
    // It also wins over the developer level -1.
    step("log_filter trace");
  });
  EXPECT_EQ(result.out,
            "error: ok\n"
            "bad: invalid filter directive \"bogus=\": unknown level \"\" (trace, debug, info, warn, error or off)\n"
            "blank: ok\n");
  EXPECT_THAT(lines_of(result.err),
              ElementsAre("ERROR orvik::test: developer 2", "TRACE server::netsv: own trace",
                          "DEBUG gsc::vm: own debug", " WARN sim::pm: own warn",
                          "ERROR orvik::test: log_filter error",
                          "ERROR orvik::test: bad log_filter ignored",
                          "ERROR orvik::test: blank log_filter: developer 1", "DEBUG gsc::vm: own debug",
                          " WARN sim::pm: own warn",
                          "ERROR orvik::test: developer 5", "TRACE server::netsv: own trace",
                          "DEBUG gsc::vm: own debug", " WARN sim::pm: own warn",
                          "ERROR orvik::test: developer -1", " WARN sim::pm: own warn",
                          "ERROR orvik::test: log_filter trace", "TRACE server::netsv: own trace",
                          "DEBUG gsc::vm: own debug", " INFO hyper: library info", " WARN sim::pm: own warn"));
}

// With no state, set_log_filter returns success before it parses, so even "server=loud" is
// accepted. apply_filter_settings has no start-up filter to fall back on and reports an error
// instead.
TEST(Init, HooksDoNothingBeforeInit) {
  // This process never sets logging up; only the children of the other tests do.
  EXPECT_TRUE(set_log_filter("server=loud").has_value());
  set_developer(2);
  EXPECT_FALSE(enabled(Level::Error, "orvik::test"));
  EXPECT_EQ(apply_filter_settings(LogSettings{}), std::unexpected(std::string("logging is shut down")));
  warn("orvik::test", "nowhere");
  EXPECT_TRUE(drain_console_lines().empty());
}

TEST(Init, WrittenLinesAndLogFile) {
  const testkit::TempDir tmp;
  std::filesystem::path file;
  const auto result = run_logged(
      {{"ORVIK_LOG", "info"}},
      [] {
        // Open spans are written before the target, outermost first and joined by colons, with
        // braces only where a span has fields. The value 7 is written bare and the string in
        // quotes.
        const Span frame("server_frame", {{"frame", 7}, {"map", std::string("mp_ruins")}});
        {
          // Closed at the end of this block, so the second event carries server_frame alone.
          const Span load("load");
          warn("server::netsv", "login", {{"user", "bob"}, {"password", "hunter2"}});
        }
        // Display writes the text without quotes. The masking finds the word rcon inside the value
        // and hides only its first argument, leaving "status" readable.
        info("server::netsv", "after", {{"cmd", Display{"rcon secret status"}}});
      },
      tmp.path());
  const std::vector<std::string> expected = {
      " WARN server_frame{frame=7 map=\"mp_ruins\"}:load: server::netsv: login user=\"bob\" password=\"***\"",
      " INFO server_frame{frame=7 map=\"mp_ruins\"}: server::netsv: after cmd=rcon *** status"};
  EXPECT_THAT(lines_of(result.err), ElementsAreArray(expected));

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) files.push_back(entry.path());
  // One run makes exactly one file, so files[0] below is the file this child wrote.
  ASSERT_EQ(files.size(), 1u);
  const std::string text = testkit::read_text(files[0]);
  ASSERT_THAT(text, ::testing::StartsWith("# test pid "));
  // The first line is the file's own "# test pid" header. It is cut off here, and the rest must
  // equal what went to standard error.
  const std::vector<std::string> file_lines = lines_of(text.substr(text.find('\n') + 1));
  EXPECT_THAT(file_lines, ElementsAreArray(expected));
}

// A secret key in the last field of an event leaves the value running to the end of the text; masking
// must stop at the line end, or the next event is written onto the same line.
TEST(Init, AMaskedLastFieldKeepsItsLineEnd) {
  const testkit::TempDir tmp;
  const auto result = run_logged(
      {{"ORVIK_LOG", "info"}},
      [] {
        // The key word ends the value, with nothing but the closing quote and the line end after
        // it, so there is nothing to mask and the line stays as it is.
        warn("server::netsv", "remote console refused", {{"from", "10.0.0.2:28960"}, {"verdict", "wrong password"}});
        info("server::netsv", "after");
        // The inner quote is never closed, so the value runs to the end of the text and the mask
        // also takes the field's closing quote. The expected line therefore ends in *** without a
        // quote.
        warn("server::netsv", "typed", {{"cmd", "set password \"hunter2"}});
        // Must come out as a line of its own, which shows that the mask left the line end before
        // it in place.
        info("server::netsv", "last");
      },
      tmp.path());
  const std::vector<std::string> expected = {
      " WARN server::netsv: remote console refused from=\"10.0.0.2:28960\" verdict=\"wrong password\"",
      " INFO server::netsv: after",
      " WARN server::netsv: typed cmd=\"set password \\\"***",
      " INFO server::netsv: last"};
  EXPECT_THAT(lines_of(result.err), ElementsAreArray(expected));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = testkit::read_text(files[0]);
  EXPECT_THAT(lines_of(text.substr(text.find('\n') + 1)), ElementsAreArray(expected));
}

TEST(Init, ThreadsWriteWholeLinesWhileTheFilterChanges) {
  const testkit::TempDir tmp;
  const auto result = run_logged(
      {},
      [] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
          threads.emplace_back([t] {
            const Span span("worker", {{"t", t}});
            for (int i = 0; i < 500; ++i) {
              // The long text makes a line that was torn or mixed with another thread's easy to
              // detect in the column checks below.
              warn("sim::pm", "step", {{"i", i}, {"text", "a fairly long text value to make lines longer"}});
              debug("sim::pm", "detail", {{"i", i}});
            }
          });
        }
        // Rotates through start-up filter, debug and trace. All three let sim warnings through, so
        // the number of warnings is fixed, while the number of debug lines depends on timing.
        for (int i = 0; i < 200; ++i) set_developer(i % 3);
        for (auto& t : threads) t.join();
      },
      tmp.path());
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = testkit::read_text(files[0]);
  int warnings = 0;
  for (const std::string& line : lines_of(text.substr(text.find('\n') + 1))) {
    // The columns are fixed: level in 0 to 4, " worker{t=" in 5 to 14, the thread's digit in 15
    // and "}: s" from 16. This holds only while t has one digit.
    const bool span_ok = line.substr(5, 13).starts_with(" worker{t=") && line.substr(16, 4) == "}: s";
    const bool warn_ok = line.starts_with(" WARN") && line.find(": sim::pm: step i=") == 17 &&
                         line.ends_with(" text=\"a fairly long text value to make lines longer\"");
    const bool debug_ok = line.starts_with("DEBUG") && line.find(": sim::pm: detail i=") == 17;
    EXPECT_TRUE(span_ok && (warn_ok || debug_ok)) << line;
    if (warn_ok) ++warnings;
  }
  // 4 threads with 500 warnings each; a lost or damaged line would lower the count.
  EXPECT_EQ(warnings, 2000);
  // The standard-error writer saw the same events (in an order of its own across threads).
  EXPECT_EQ(lines_of(result.err).size(), lines_of(text.substr(text.find('\n') + 1)).size());
}

// Destructors of thread_locals (at thread exit) and of statics (at process exit) may log after the
// logging's own per-thread buffers are gone.
struct LogsWhenDestroyed {
  // Points to a string literal, which is still there when the destructor runs, however late that
  // is.
  const char* message;
  ~LogsWhenDestroyed() { warn("orvik::test", message, {{"detail", "a value long enough to need the heap"}}); }
};
thread_local LogsWhenDestroyed t_logs_at_thread_exit{"thread ending"};

TEST(Init, EventsAfterTheThreadsBuffersAreGone) {
  const auto result = run_logged({}, [] {
    std::thread([] {
      (void)t_logs_at_thread_exit.message;  // made before the thread first logs, so destroyed after
      const Span span("work");
      warn("orvik::test", "working");
    }).join();
    static const LogsWhenDestroyed at_exit{"process ending"};
    // Makes the main thread log after at_exit was constructed, so that its per-thread buffers are
    // destroyed before at_exit logs from its destructor.
    warn("orvik::test", "main", {{"detail", "the main thread's buffers exist now"}});
    std::exit(0);  // runs the main thread's thread_local destructors, then those of statics
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // "thread ending" comes before "main" because join waits for the thread's thread_local
  // destructors as well. It has no "work" prefix, since that span closed when the thread function
  // returned.
  EXPECT_THAT(lines_of(result.err),
              ElementsAre(" WARN work: orvik::test: working",
                          " WARN orvik::test: thread ending detail=\"a value long enough to need the heap\"",
                          " WARN orvik::test: main detail=\"the main thread's buffers exist now\"",
                          " WARN orvik::test: process ending detail=\"a value long enough to need the heap\""));
}

// A standard error that nobody reads any more (the reading process went away) loses the lines; the
// program runs on and its log file still gets them.
TEST(Init, StandardErrorWithoutAReader) {
  const testkit::TempDir tmp;
  // The child is set up by hand instead of through run_logged, because standard error has to be
  // replaced before `init` runs.
  testkit::ChildEnv env;
  env.unset = {std::string(kFilterVariable), std::string(kGenericFilterVariable), std::string(kLogDirVariable)};
  const auto result = testkit::run_in_child(
      [&] {
        // The read end is closed at once, so each write to the other end fails with EPIPE and
        // raises SIGPIPE unless that signal is blocked or ignored.
        int ends[2];
        if (::pipe(ends) != 0) return 2;
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        init(LogConfig{.extra_layers = {}, .log_dir = tmp.path(), .app = "test", .echo = true});
        warn("orvik::test", "nobody reads this");
        warn("orvik::test", "nor this");
        std::printf("still running\n");
        return 0;
      },
      env);
  // A child killed by SIGPIPE would show up here as a signal instead of an exit code.
  EXPECT_EQ(result.signal, std::nullopt);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "still running\n");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = testkit::read_text(files[0]);
  EXPECT_THAT(lines_of(text.substr(text.find('\n') + 1)),
              ElementsAre(" WARN orvik::test: nobody reads this", " WARN orvik::test: nor this"));
}

TEST(Init, SecondInitInstallsNothing) {
  const testkit::TempDir tmp;
  testkit::ChildEnv env;
  env.unset = {std::string(kFilterVariable), std::string(kGenericFilterVariable), std::string(kLogDirVariable)};
  const auto result = testkit::run_in_child(
      [&] {
        // Has no log directory and so returns none although it installs everything. The second
        // call has a directory and returns none because it was refused.
        const auto first = init(LogConfig{.extra_layers = {}, .log_dir = std::nullopt, .app = "a", .echo = true});
        const auto second = init(LogConfig{.extra_layers = {}, .log_dir = tmp.path(), .app = "b", .echo = true});
        warn("orvik::test", "once");
        return (!first && !second) ? 0 : 1;
      },
      env);
  EXPECT_EQ(result.exit_code, 0);
  // A single line shows that the second call did not add another standard-error writer, even
  // though it too asked for echo.
  EXPECT_THAT(lines_of(result.err), ElementsAre(" WARN orvik::test: once"));
  // The second call still made its file before it gave up; nothing is written into it.
  std::vector<std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    contents.push_back(testkit::read_text(entry.path()));
  }
  // The directory was given to the second call alone, so the one file in it belongs to app "b",
  // and the pattern below allows nothing after its header line.
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_THAT(contents[0], ::testing::MatchesRegex("# b pid [0-9]+ started\n"));
}

TEST(Init, ExtraLayersSeeSpansAndEvents) {
  // Prints each callback to standard output, which puts span and event calls into one sequence
  // that can be compared as a whole.
  class Recorder final : public Consumer {
   public:
    void on_event(const Event& event) override { std::printf("event %s\n", std::string(event.message()).c_str()); }
    void on_span_open(const SpanInfo& span) override {
      std::printf("open %s %zu fields\n", std::string(span.name).c_str(), span.fields.size());
    }
    void on_span_close(std::uint64_t, std::string_view name) override {
      std::printf("close %s\n", std::string(name).c_str());
    }
  };
  testkit::ChildEnv env;
  env.unset = {std::string(kFilterVariable), std::string(kGenericFilterVariable), std::string(kLogDirVariable)};
  const auto result = testkit::run_in_child(
      [] {
        init(LogConfig{.extra_layers = {std::make_shared<Recorder>()}, .log_dir = {}, .app = "t", .echo = false});
        // Lives until the body returns, so its close is reported after both events.
        const Span s("tick", {{"n", 1}});
        info("orvik::test", "kept");
        // The start-up filter has orvik at info, so this event must not reach the recorder: extra
        // consumers get only what passes the filter.
        debug("orvik::test", "filtered");
        return 0;
      },
      env);
  EXPECT_EQ(result.out, "open tick 1 fields\nevent kept\nclose tick\n");
  // With echo off nothing may be written to standard error, not even the event that was kept.
  EXPECT_EQ(result.err, "");
}

TEST(ConsoleSink, QueuesOwnWarningsOnceTurnedOn) {
  const auto result = run_logged({}, [] {
    // Logged while the sink is off, so it is dropped and does not turn up in the later drain.
    warn("orvik::test", "before the sink");
    enable_console_sink();
    info("orvik::test", "info is not queued");
    warn("hyper", "foreign target");
    // Console lines write string values without quotes, unlike the log lines, and the password is
    // still masked.
    warn("orvik_harness", "own", {{"text", "two words"}, {"shown", Display{"d"}}, {"n", 3}, {"password", "pw"}});
    error("server::netsv", "bad");
    for (const auto& line : drain_console_lines()) {
      std::printf("%s|%s\n", std::string(level_name(line.level)).c_str(), line.text.c_str());
    }
    // The first drain emptied the queue, so a second one straight after it finds nothing.
    std::printf("drained again: %zu\n", drain_console_lines().size());
    // 300 lines go into a queue of 256, so the first 44, w0 to w43, are pushed out and w44 becomes
    // the oldest.
    for (int i = 0; i < 300; ++i) warn("net::netchan", fmt::format("w{}", i));
    const auto lines = drain_console_lines();
    std::printf("%zu %s %s\n", lines.size(), lines.front().text.c_str(), lines.back().text.c_str());
  });
  EXPECT_EQ(result.out,
            "WARN|own text=two words shown=d n=3 password=***\n"
            "ERROR|bad\n"
            "drained again: 0\n"
            "256 w44 w299\n");
}

TEST(OwnTargets, Expression) {
  EXPECT_EQ(own_targets("info"),
            "warn,assets=info,audio=info,client=info,orvik=info,orvik_harness=info,orvik_master=info,"
            "orvik_server=info,devctrl=info,fx=info,gsc=info,harness=info,install=info,logging=info,master=info,"
            "net=info,render=info,server=info,sim=info,sm3=info");
  // 24 characters are just enough to take in the first target with its level and the name of the
  // second.
  EXPECT_EQ(own_targets("trace").substr(0, 24), "warn,assets=trace,audio=");
}

TEST(OwnTargets, FirstComponentMustMatchWhole) {
  struct Case {
    std::string_view target;
    bool own;
  };
  // Only the part before the first "::" counts, and it must equal a listed name exactly: a longer
  // name that starts with an own one, a different case, an empty target or a single colon does not
  // match.
  const Case cases[] = {
      {"orvik", true},          {"orvik::console", true}, {"server::netsv::intake", true},
      {"sm3", true},            {"orvikish", false},      {"orvik_x::y", false},
      {"serverx::a", false},    {"hyper::client", false}, {"", false},
      {"Server::netsv", false}, {"::orvik", false},       {"orvik:x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(is_own_target(c.target), c.own);
  }
}

TEST(FailureHook, PanicIsLoggedThenThePreviousHookRuns) {
  const auto result = testkit::run_in_child([] {
    // Set before `init`, so that `init` finds it in place and keeps it as the previous hook.
    util::set_panic_hook([](std::string_view report) { std::printf("previous hook: %s\n", std::string(report).c_str()); });
    init(LogConfig{.extra_layers = {}, .log_dir = {}, .app = "t", .echo = true});
    try {
      ORVIK_CHECK(1 + 1 == 3, "arithmetic broke");
    } catch (const util::InternalFailure&) {
    }
    return 0;
  });
  const std::vector<std::string> lines = lines_of(result.err);
  // One failure gives one log line; the previous hook prints to standard output and so does not
  // add to this count.
  ASSERT_EQ(lines.size(), 1u) << result.err;
  // The report starts with the source path and line number of the check, which the pattern leaves
  // open.
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("ERROR logging::native: panic panic=.*setup_test\\.cpp:[0-9]+: "
                                                "arithmetic broke"));
  EXPECT_THAT(result.out, ::testing::MatchesRegex("previous hook: .*setup_test\\.cpp:[0-9]+: arithmetic broke\n"));
}

TEST(FailureHook, PanicInsideACaptureStillReachesTheLog) {
  const testkit::TempDir tmp;
  const auto result = run_logged(
      {},
      [] {
        std::vector<CapturedEvent> kept;
        try {
          // The failure unwinds through capture_events, so no event list is returned and the log
          // is the only place where the report can be seen.
          capture_events([] { ORVIK_CHECK(false, "broken during a self-test"); });
        } catch (const util::InternalFailure&) {
        }
        // An operation that catches the failure itself still finds it among its events.
        kept = capture_events([] {
          try {
            ORVIK_CHECK(false, "caught inside");
          } catch (const util::InternalFailure&) {
          }
        });
        // The check for an empty list keeps the child from reading a missing element, so a failure
        // shows as a mismatch in the output and not as a crash.
        std::printf("captured %zu: %s %s\n", kept.size(), kept.empty() ? "" : kept[0].message.c_str(),
                    kept.empty() ? "" : std::string(kept[0].field("panic").value_or("")).c_str());
      },
      tmp.path());
  const std::vector<std::string> lines = lines_of(result.err);
  // Both failures reach standard error although a capture was active each time; the second is also
  // in the capture's own list.
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("ERROR logging::native: panic panic=.*setup_test\\.cpp:[0-9]+: "
                                                "broken during a self-test"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("ERROR logging::native: panic panic=.*: caught inside"));
  EXPECT_THAT(result.out, ::testing::MatchesRegex("captured 1: panic .*setup_test\\.cpp:[0-9]+: caught inside\n"));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(testkit::read_text(files[0]), HasSubstr("broken during a self-test"));
}

TEST(FailureHook, TerminateIsLoggedOnce) {
  struct Case {
    const char* label;
    std::function<void()> fail;
    std::string line;
  };
  // An exception that leaves a thread function calls std::terminate, so these joins never return.
  // In the third case the panic hook has already written the report, and the terminate handler
  // must not write it again.
  const Case cases[] = {
      {"uncaught exception on a thread",
       [] { std::thread([] { throw std::runtime_error("worker died"); }).join(); },
       "ERROR logging::native: panic panic=terminate called after an uncaught exception: worker died"},
      {"terminate without exception", [] { std::terminate(); },
       "ERROR logging::native: panic panic=terminate called without an active exception"},
      {"internal failure escaping a thread",
       [] { std::thread([] { ORVIK_CHECK(false, "invariant"); }).join(); },
       "ERROR logging::native: panic panic="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = run_logged({}, c.fail);
    // The process must still die by abort after logging; the hook reports the failure but does not
    // rescue the program.
    EXPECT_EQ(result.signal, SIGABRT);
    std::vector<std::string> panics;
    // Only lines of the logging::native target are counted, because the previous terminate handler
    // may write its own text to standard error.
    for (const auto& line : lines_of(result.err)) {
      if (line.starts_with("ERROR logging::native")) panics.push_back(line);
    }
    ASSERT_EQ(panics.size(), 1u) << result.err;
    // Compares the beginning only, since the report of a failed check goes on with a path and line
    // number.
    EXPECT_THAT(panics[0], ::testing::StartsWith(c.line));
  }
}

}  // namespace
}  // namespace logging
