#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace testkit {
namespace {

TEST(Child, RunsWithTheChosenEnvironmentAndCapturesOutput) {
  setenv("ORVIK_TESTKIT_DROPPED", "x", 1);
  ChildEnv env{.set = {{"ORVIK_TESTKIT_VAR", "hello"}}, .unset = {"ORVIK_TESTKIT_DROPPED"}};
  auto result = run_in_child(
      [] {
        std::printf("out:%s\n", std::getenv("ORVIK_TESTKIT_VAR"));
        std::fprintf(stderr, "err:%s\n", std::getenv("ORVIK_TESTKIT_DROPPED") ? "set" : "unset");
        return 3;
      },
      env);
  unsetenv("ORVIK_TESTKIT_DROPPED");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "out:hello\n");
  EXPECT_EQ(result.err, "err:unset\n");
}

TEST(Child, RunsProgramsWithInput) {
  auto result = run_program("/bin/cat", {}, {}, "line one\nline two\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "line one\nline two\n");
}

TEST(TempDir, WritesNestedFilesAndCleansUp) {
  std::filesystem::path kept;
  {
    TempDir dir;
    kept = dir.path();
    auto file = dir.write("a/b/c.txt", "text");
    EXPECT_EQ(read_text(file), "text");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace testkit
