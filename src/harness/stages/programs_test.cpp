/*
 * Checks how the client program is found, using files in a temporary folder and a made-up
 * environment, and how a started program's output and end are collected, using real shell
 * commands. The shell tests need /bin/sh.
 */
#include "harness/stages/programs.h"

#include <string>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace harness::stages {
namespace {

TEST(ClientBinary, TheVariableWinsAndNeverFallsBackBesideTheDriver) {
  testkit::TempDir dir;
  const auto driver = dir.write("bin/orvik-harness", "");
  // Present in every case, so a result of nothing shows that a bad setting did not fall back to
  // this file.
  const auto beside = dir.write("bin/orvik", "");
  const auto copy = dir.write("elsewhere/my-client", "");
  dir.mkdir("folder");
  struct Case {
    std::string label;
    std::optional<std::string> variable;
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
    // Set only when the case has a value, because an empty setting differs from none: unset finds
    // the client beside the driver, empty finds nothing.
    if (c.variable) env.set("ORVIK_CLIENT", *c.variable);
    EXPECT_EQ(client_binary(env, driver), c.found);
  }
}

TEST(ClientBinary, NothingBesideTheDriverIsNoClient) {
  testkit::TempDir dir;
  const platform::FakeEnvironment env;
  const auto driver = dir.write("bin/orvik-harness", "");
  EXPECT_EQ(client_binary(env, driver), std::nullopt);
  dir.mkdir("bin/orvik");
  EXPECT_EQ(client_binary(env, driver), std::nullopt) << "a folder named orvik is no client";
  EXPECT_EQ(client_binary(env, std::nullopt), std::nullopt);
  // A bare file name has no folder part to look in.
  EXPECT_EQ(client_binary(env, std::filesystem::path("orvik-harness")), std::nullopt);
}

TEST(RunToEnd, BothStreamsWhateverTheirSizeAndTheExitCode) {
  // Far more than a pipe holds on each stream, written in turns: a reader of one stream at a time would
  // leave the program blocked on the other.
  const auto run = run_to_end("/bin/sh", {"-c", "i=0; while [ $i -lt 3000 ]; do echo out-line-$i; echo err-line-$i >&2; "
                                                "i=$((i+1)); done; exit 3"});
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_TRUE(run->out.starts_with("out-line-0\n"));
  EXPECT_TRUE(run->out.ends_with("out-line-2999\n"));
  EXPECT_TRUE(run->err.ends_with("err-line-2999\n"));
  // Error lines must not leak into the standard output text.
  EXPECT_EQ(run->out.find("err-"), std::string::npos);
}

TEST(RunToEnd, ASignalIsTheCrashWordOfItsKind) {
  // In the shell $$ is its own process id, so the started program itself dies from the signal.
  const auto run = run_to_end("/bin/sh", {"-c", "kill -SEGV $$"});
  ASSERT_TRUE(run.has_value()) << run.error().message;
  // The exit code is a signed 32-bit field, where this word is stored as -1073741819, so it is
  // compared as unsigned.
  EXPECT_EQ(static_cast<std::uint32_t>(run->exit_code), 0xc0000005u);
}

}  // namespace
}  // namespace harness::stages
