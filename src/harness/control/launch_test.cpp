// Launching the client under control and ending it, with the fake client program in its place.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/session.h"
#include "platform/whole_file.h"
#include "testkit/fake_orvik.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;

// Quick polls and short waits: the fake answers at once or never.
const Timing kQuick{.address_wait = 2s, .address_poll = 5ms, .exit_poll = 5ms};

testkit::FakeControl fake(std::string mode, int exit_code = 0) {
  testkit::FakeControl control;
  control.mode = std::move(mode);
  control.exit_code = exit_code;
  return control;
}

struct Launch {
  testkit::TempDir dir;
  std::filesystem::path folder = dir / "stage/control";

  explicit Launch(testkit::FakeControl control) {
    const testkit::ChildEnv env = testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control);
    // The launched client inherits this process's environment, as it inherits the stage child's.
    ::setenv("FAKE_ORVIK_DIR", env.set.at("FAKE_ORVIK_DIR").c_str(), 1);
  }
  util::Result<ControlSession> start(std::vector<std::string> extra = {}, Timing timing = kQuick) const {
    return launch_client(ORVIK_FAKE_CLIENT, dir / "install", folder, extra, timing);
  }
  std::string file(std::string_view name) const {
    const auto bytes = platform::read_whole_file(folder / name, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  // Whether the fake client's process is gone (killed and reaped).
  bool ended() const {
    const std::string pid = fake_file("pid");
    return !pid.empty() && ::kill(std::stoi(pid), 0) != 0 && errno == ESRCH;
  }
  std::string fake_file(std::string_view name) const {
    const auto bytes = platform::read_whole_file(testkit::fake_orvik_dir(dir) / name, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
};

TEST(ControlLaunch, TheClientGetsTheControlOptionsAndItsLog) {
  Launch launch(fake("listen"));
  auto session = launch.start({"--listen", "--bots", "0"});
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_TRUE(session->address().starts_with("127.0.0.1:")) << session->address();
  EXPECT_TRUE(session->has_process());
  const std::string folder = launch.folder.string();
  const std::string expected = "--install\n" + (launch.dir / "install").string() +
                               "\n--size\n1280x720\n--no-sound\n--listen\n--bots\n0\n--control\n0\n--control-file\n" +
                               folder + "/control.addr\n--config-dir\n" + folder + "/config\n--harness-profile\n--out\n" +
                               folder + "\n";
  EXPECT_EQ(launch.fake_file("args.txt"), expected);
  EXPECT_TRUE(request(*session, Json{{"cmd", "ping"}}));
  // The client's group is on record while the session has it, for the watchdog of a stage that hangs.
  EXPECT_EQ(launch.file(kClientGroupFile), launch.fake_file("pid") + "\n");
  EXPECT_EQ(quit(std::move(*session), 5s), (ExitOutcome{.exited = true, .code = 0}));
  EXPECT_FALSE(std::filesystem::exists(launch.folder / kClientGroupFile));
  const std::string log = launch.file("client.log");
  EXPECT_NE(log.find("fake-orvik out\n"), std::string::npos) << log;
  EXPECT_NE(log.find("fake-orvik err\n"), std::string::npos) << log;
}

// The address file written in place in two pieces, 300 ms apart: the polls that read the first digits of
// the port wait for the line's end.
TEST(ControlLaunch, AnAddressFileIsReadOnceItsLineEnds) {
  Launch launch(fake("two-piece"));
  auto session = launch.start();
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->address() + "\n", launch.file("control.addr"));
  EXPECT_TRUE(request(*session, Json{{"cmd", "ping"}}));
  EXPECT_EQ(quit(std::move(*session), 5s), (ExitOutcome{.exited = true, .code = 0}));
}

TEST(ControlLaunch, HowTheClientEnds) {
  struct Case {
    std::string mode;
    int exit_code;
    ExitOutcome outcome;
  };
  const Case cases[] = {
      {"listen", 3, {.exited = true, .code = 3}},
      // It closes the connection instead of answering the quit: its exit still counts.
      {"hangup", 4, {.exited = true, .code = 4}},
      // It never ends: killed at the limit.
      {"stubborn", 0, {.exited = false, .code = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Launch launch(fake(c.mode, c.exit_code));
    auto session = launch.start();
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(quit(std::move(*session), 300ms), c.outcome);
  }
}

TEST(ControlLaunch, AClientThatNeverListensIsNamed) {
  {
    // A file left by an earlier run is never read: the client exits before writing its own.
    Launch launch(fake("exit 1"));
    launch.dir.write("stage/control/control.addr", "127.0.0.1:1\n");
    const auto session = launch.start();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "the client exited exit code: 1 before opening its control channel (see " +
                                           launch.folder.string() + "/client.log)");
  }
  {
    Launch launch(fake("misaddressed"));
    const auto session = launch.start();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message,
              "the channel at 127.0.0.1:1 did not answer: " + std::system_category().message(ECONNREFUSED));
    EXPECT_TRUE(launch.ended()) << "the client was killed";
  }
  {
    Launch launch(fake("silent"));
    const auto session = launch.start({}, Timing{.address_wait = 100ms, .address_poll = 5ms, .exit_poll = 5ms});
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "the client did not open its control channel");
    EXPECT_TRUE(launch.ended()) << "the client was killed";
  }
}

TEST(ControlLaunch, AProgramThatCannotStartIsAnError) {
  const testkit::TempDir dir;
  const auto session = launch_client(dir / "no-such-client", dir / "install", dir / "control", {}, kQuick);
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().message.starts_with((dir / "no-such-client").string() + ": ")) << session.error().message;
}

// A step whose body fails at its first request, against the launched program: the record is written to
// control-run.json with its members in the order note, ok, secs, step, and its note is the request's text.
TEST(ControlLaunch, AStepThatFailsAtItsFirstRequestIsWrittenOut) {
  Launch launch(fake("hangup"));  // the quit is never answered: the channel ends under the request
  auto session = launch.start();
  ASSERT_TRUE(session) << session.error().message;
  const auto left = check_step(*session, "leave", [&] { return request(*session, Json{{"cmd", "quit"}}); });
  ASSERT_FALSE(left);
  ASSERT_EQ(session->steps().size(), 1u);
  const Json& record = session->steps()[0];
  EXPECT_EQ(left.error().message, "leave: " + record["note"].get<std::string>());
  EXPECT_FALSE(record["note"].get<std::string>().empty());
  ASSERT_TRUE(write_run(*session, kRunFile, {}));
  const std::string written = launch.file(kRunFile);
  std::size_t at = 0;
  for (const std::string_view member : {R"("note": )", R"("ok": false)", R"("secs": )", R"("step": "leave")"}) {
    const std::size_t found = written.find(member, at);
    ASSERT_NE(found, std::string::npos) << member << " in order in " << written;
    at = found;
  }
  const Json read = Json::parse(written);
  EXPECT_TRUE(read["steps"][0]["secs"].is_number_float());
  EXPECT_GE(read["steps"][0]["secs"].get<double>(), 0.0);
  EXPECT_LT(read["steps"][0]["secs"].get<double>(), 5.0);
  EXPECT_EQ(wait_exit(std::move(*session), 5s), (ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::control
