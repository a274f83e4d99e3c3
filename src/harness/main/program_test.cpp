// The real orvik-harness as a child process: what its commands print and the codes they exit with.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/main/commands.h"
#include "testkit/golden.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using Words = std::vector<std::string>;

struct Ran {
  testkit::ChildExit exit;
  std::string out;
  std::string err;
};

// The program in a folder of its own, which must stay empty: no refusal makes a run folder or a log.
Ran run_harness(const testkit::TempDir& dir, Words args) {
  testkit::ChildEnv env;
  // Both home folders lie inside the test's own folder, so a file written under either one makes
  // it non-empty and fails the is_empty checks below.
  env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
  // A value set in the shell that runs the tests must not reach the child: a log folder named
  // there, for one, would lie outside the watched folder.
  env.unset = {"ORVIK_LOG_DIR", "ORVIK_LOG", "LOG_FILTER", "VEXA_PATH", "ORVIK_NO_PROMPT", "APPDATA"};
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY, .args = std::move(args), .folder = dir.path(),
                               .env = std::move(env), .in = testkit::ChildStdin::Null});
  const auto exit = child.wait_exit();
  EXPECT_TRUE(exit.has_value());
  // With no exit to report, the expectation above has already failed the test; the default exit
  // only lets the caller go on and show the output.
  return {exit.value_or(testkit::ChildExit{}), child.out(), child.err()};
}

TEST(HarnessProgram, HelpWordsPrintTheUsage) {
  for (const std::string word : {"help", "-h", "--help"}) {
    SCOPED_TRACE(word);
    testkit::TempDir dir;
    // The extra word shows that help wins over whatever follows it: still code 0 and the usage
    // alone.
    const Ran ran = run_harness(dir, {word, "ignored"});
    EXPECT_EQ(ran.exit.code, 0);
    EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("usage.txt"), ran.out));
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(HarnessProgram, StagesListsTheTable) {
  testkit::TempDir dir;
  const Ran ran = run_harness(dir, {"stages", "whatever", "--bogus"});
  EXPECT_EQ(ran.exit.code, 0);
  EXPECT_EQ(ran.out, stage_listing());
  // stage_listing() is linked into the test and changes along with the table, so comparing with it
  // can't notice a lost row. The fixed count and the first and last rows can, and must be updated
  // when the table changes.
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 70);
  EXPECT_TRUE(ran.out.starts_with("asset-load          decode every MP zone and scan the VFS\n"));
  EXPECT_TRUE(ran.out.ends_with("selftest-panic      panics (not in the default suite)\n"));
  EXPECT_EQ(ran.err, "");
}

TEST(HarnessProgram, RefusalsAreUsageErrors) {
  struct Case {
    Words args;
    std::string message;
  };
  // The first list holds an empty name between its commas, which is why that message has two
  // spaces after "stage". 18446744073709551616 is 2^64, one more than an unsigned 64-bit number
  // holds. Rows that begin with --stage or --vexa have no command word, yet are refused for their
  // option and not as an unknown command.
  const Case cases[] = {
      {{"frob"}, "unknown command frob"},
      {{"-x"}, "unknown command -x"},
      {{"diff", "a.zip"}, "diff takes two bundles"},
      {{"diff", "a.zip", "b.zip", "c.zip"}, "diff takes two bundles"},
      {{"run", "--stage", "net-match,,audio"}, "unknown stage  (see `orvik-harness stages`)"},
      {{"--stage", "Audio"}, "unknown stage Audio (see `orvik-harness stages`)"},
      {{"run", "--timeout", "1.5"}, "--timeout takes whole seconds"},
      {{"run", "--timeout", "18446744073709551616"}, "--timeout takes whole seconds"},
      {{"run", "--allow-skip", "nope"}, "--allow-skip: unknown stage nope (see `orvik-harness stages`)"},
      {{"--vexa"}, "--vexa needs a value"},
      {{"run", "--frob"}, "unknown option --frob"},
      {{"__child", "--stage"}, "__child is internal"},
      {{"__child", "--frob", "x"}, "__child is internal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testkit::TempDir dir;
    const Ran ran = run_harness(dir, c.args);
    EXPECT_EQ(ran.exit.code, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "error: " + c.message + "\n\n" + std::string(kUsage) + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace harness
