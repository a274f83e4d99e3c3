/*
 * Checks the verdict of a run and the id of the build. The verdict cases build a RunOutcome from
 * bare statuses. The id cases look at the shape of the linked id, then run the script that writes
 * it on a scratch tree, which goes from no repository to one commit to an uncommitted change, so
 * those steps depend on their order.
 */
#include "harness/stages/run.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

TEST(RunOutcome, PassesWithoutFailuresOrUnexpectedSkips) {
  struct Case {
    std::vector<Status> statuses;
    std::vector<std::string> unexpected;
    bool passed;
  };
  // A run without reports passes. The second and third rows have the same statuses, and only the
  // entry in unexpected_skips turns the pass into a failure.
  const Case cases[] = {
      {{}, {}, true},
      {{Status::Passed, Status::Skipped}, {}, true},
      {{Status::Passed, Status::Skipped}, {"b"}, false},
      {{Status::Failed}, {}, false},
      {{Status::Passed, Status::Crashed}, {}, false},
      {{Status::Hung}, {}, false},
  };
  for (const Case& c : cases) {
    RunOutcome outcome;
    for (const Status status : c.statuses) outcome.reports.push_back(StageReport::make("s", status));
    outcome.unexpected_skips = c.unexpected;
    EXPECT_EQ(outcome.passed(), c.passed);
  }
}

TEST(BuildId, ShortHashOrUnknown) {
  // regex_match wants the whole text, so nothing may stand before or after the id.
  EXPECT_TRUE(std::regex_match(std::string(build_id()), std::regex("[0-9a-f]{12}(-dirty)?|unknown"))) << build_id();
}

// The script that writes the id, run on trees of our own: none, a clean one, one with a change.
TEST(BuildId, FromTheTreeAtEveryBuild) {
  testkit::TempDir dir;
  const auto tree = dir.mkdir("tree");
  const auto output = dir / "build_id.cpp";
  const auto write_id = [&] {
    const auto run = testkit::run_program(ORVIK_CMAKE_COMMAND, {"-DSOURCE_DIR=" + tree.string(), "-DOUTPUT=" + output.string(),
                                                                "-P", ORVIK_BUILD_ID_SCRIPT});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The match refers into text, so text has to stay alive until str() copies the id out.
    std::smatch id;
    const std::string text = testkit::read_text(output);
    EXPECT_TRUE(std::regex_search(text, id, std::regex("return \"([^\"]*)\"")));
    return id[1].str();
  };
  const auto git = [&](std::vector<std::string> args) {
    // Identity and signing are set for each call, so that the commit does not depend on the git
    // settings of the user.
    args.insert(args.begin(), {"-C", tree.string(), "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"});
    ASSERT_EQ(testkit::run_program("/usr/bin/git", args).exit_code, 0);
  };

  EXPECT_EQ(write_id(), "unknown");
  git({"init", "-q"});
  dir.write("tree/a.txt", "a");
  git({"add", "a.txt"});
  git({"commit", "-q", "-m", "a"});
  const std::string clean = write_id();
  EXPECT_TRUE(std::regex_match(clean, std::regex("[0-9a-f]{12}"))) << clean;
  dir.write("tree/a.txt", "b");
  // The edit is not committed, so the hash stays the same and the suffix alone tells of the
  // change.
  EXPECT_EQ(write_id(), clean + "-dirty");
}

}  // namespace
}  // namespace harness
