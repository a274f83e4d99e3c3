/*
 * Checks the run's verdict on hand-made outcomes, then the build id: first the one built into this
 * program, then those the CMake script writes for a temporary git tree.
 */
#include "harness/stage/run.h"

#include <string>

#include <gtest/gtest.h>

#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

TEST(RunPassed, NoFailureAndNoSkipThatNothingAllows) {
  struct Case {
    std::vector<Status> statuses;
    std::vector<std::string> unexpected;
    bool passed;
  };
  // The list of unexpected skips decides, not the Skipped status: Passed with Skipped passes with
  // an empty list and fails once "b" is in it.
  const Case cases[] = {
      {{}, {}, true},
      {{Status::Skipped}, {}, true},
      {{Status::Passed, Status::Skipped}, {}, true},
      {{Status::Passed, Status::Skipped}, {"b"}, false},
      {{Status::Failed}, {}, false},
      {{Status::Passed, Status::Crashed}, {}, false},
      {{Status::Hung}, {}, false},
      {{Status::Failed, Status::Skipped}, {"b"}, false},
  };
  for (const Case& c : cases) {
    RunOutcome outcome;
    for (const Status status : c.statuses) outcome.reports.push_back(StageReport::make("s", status));
    outcome.unexpected_skips = c.unexpected;
    EXPECT_EQ(suite::run_passed(outcome), c.passed);
  }
}

// Exactly 12 lower-case hex digits.
bool is_short_hash(std::string_view text) {
  return text.size() == 12 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(BuildId, ShortHashOrUnknown) {
  std::string_view id = build_id();
  if (id.ends_with("-dirty")) id.remove_suffix(6);
  EXPECT_TRUE(id == "unknown" || is_short_hash(id)) << build_id();
}

// The script that writes the id, run on trees of our own: none, a clean one, one with a change.
TEST(BuildId, FromTheTreeAtEveryBuild) {
  testkit::TempDir dir;
  const auto tree = dir.mkdir("tree");
  const auto output = dir / "build_id.cpp";
  // Runs the script afresh at each call and cuts the id out of the generated source: `return "` is
  // 8 characters long, so the id starts at start + 8 and ends before the next quote.
  const auto write_id = [&] {
    const auto run = testkit::run_program(ORVIK_CMAKE_COMMAND, {"-DSOURCE_DIR=" + tree.string(), "-DOUTPUT=" + output.string(),
                                                                "-P", ORVIK_BUILD_ID_SCRIPT});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string text = testkit::read_text(output);
    const auto start = text.find("return \"");
    const auto end = text.find('"', start + 8);
    EXPECT_TRUE(start != std::string::npos && end != std::string::npos) << text;
    return text.substr(start + 8, end - start - 8);
  };
  const auto git = [&](std::vector<std::string> args) {
    // Identity and signing are set per command, so the commit does not depend on the git settings
    // of the machine.
    args.insert(args.begin(), {"-C", tree.string(), "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"});
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_EQ(testkit::run_program("/usr/bin/git", args).exit_code, 0);
  };

  EXPECT_EQ(write_id(), "unknown");
  git({"init", "-q"});
  dir.write("tree/a.txt", "a");
  git({"add", "a.txt"});
  git({"commit", "-q", "-m", "a"});
  const std::string clean = write_id();
  EXPECT_TRUE(is_short_hash(clean)) << clean;
  // Changes a tracked file without a commit: the hash stays that of the first commit and only the
  // suffix is added.
  dir.write("tree/a.txt", "b");
  EXPECT_EQ(write_id(), clean + "-dirty");
}

}  // namespace
}  // namespace harness
