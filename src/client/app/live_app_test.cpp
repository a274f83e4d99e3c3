#include "client/app/live_app.h"

#include <gtest/gtest.h>

#include "client/app/helpers.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

// The single-player launch fails with the system's text for what keeps the program from starting, which
// the runner words as "cannot start Single Player: {}"; a program that starts is left running.
TEST(LiveApp, SinglePlayerLaunchReportsWhatKeepsItFromStarting) {
  const testkit::TempDir dir;
  struct Case {
    SinglePlayerLaunch launch;
    std::string error;
  };
  const Case cases[] = {
      {{.program = dir / "missing", .arguments = {}, .folder = dir.path()}, "No such file or directory"},
      {{.program = "/bin/true", .arguments = {}, .folder = dir / "no-folder"}, "No such file or directory"},
      {{.program = dir.path(), .arguments = {}, .folder = dir.path()}, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch.program.string() + " in " + c.launch.folder.string());
    const auto started = start_detached(c.launch);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(single_player_error(started.error()), "cannot start Single Player: " + c.error);
  }
  EXPECT_TRUE(start_detached({.program = "/bin/true", .arguments = {"ignored"}, .folder = dir.path()}));
}

}  // namespace
}  // namespace app
