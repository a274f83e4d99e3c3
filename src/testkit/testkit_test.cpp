/*
 * Checks the test helpers themselves: child processes and their environment, the temporary folder
 * and the PNG decoder. The environment tests change this process's own variables and unset them
 * afterwards, so that later tests do not see them.
 */
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "testkit/child.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace testkit {
namespace {

TEST(Child, RunsWithTheChosenEnvironmentAndCapturesOutput) {
  // Set in the parent first, so that "unset" in the child's output proves a removal and not a
  // variable that never existed.
  setenv("ORVIK_TESTKIT_DROPPED", "x", 1);
  ChildEnv env{.set = {{"ORVIK_TESTKIT_VAR", "hello"}}, .unset = {"ORVIK_TESTKIT_DROPPED"}};
  auto result = run_in_child(
      [] {
        std::printf("out:%s\n", std::getenv("ORVIK_TESTKIT_VAR"));
        std::fprintf(stderr, "err:%s\n", std::getenv("ORVIK_TESTKIT_DROPPED") ? "set" : "unset");
        // A code other than 0 or 1 shows that the function's own return value comes through.
        return 3;
      },
      env);
  unsetenv("ORVIK_TESTKIT_DROPPED");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "out:hello\n");
  EXPECT_EQ(result.err, "err:unset\n");
}

// What a scoped environment set or removed is as it was once it goes, a variable set and removed again too.
TEST(Child, AScopedEnvironmentIsPutBack) {
  setenv("ORVIK_TESTKIT_KEPT", "before", 1);
  unsetenv("ORVIK_TESTKIT_NEW");
  {
    // KEPT is in both lists, and "during" below shows that the set value wins over the removal.
    // The inner scope ends before the last checks because the destructor does the restoring.
    const ScopedEnv scoped(ChildEnv{.set = {{"ORVIK_TESTKIT_NEW", "1"}, {"ORVIK_TESTKIT_KEPT", "during"}},
                                    .unset = {"ORVIK_TESTKIT_KEPT"}});
    EXPECT_STREQ(std::getenv("ORVIK_TESTKIT_NEW"), "1");
    EXPECT_STREQ(std::getenv("ORVIK_TESTKIT_KEPT"), "during");
  }
  EXPECT_EQ(std::getenv("ORVIK_TESTKIT_NEW"), nullptr);
  EXPECT_STREQ(std::getenv("ORVIK_TESTKIT_KEPT"), "before");
  unsetenv("ORVIK_TESTKIT_KEPT");
}

TEST(Child, RunsProgramsWithInput) {
  // Without arguments cat copies its input until the end of input, so this also needs the child's
  // stdin to be closed after the text.
  auto result = run_program("/bin/cat", {}, {}, "line one\nline two\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "line one\nline two\n");
}

TEST(TempDir, WritesNestedFilesAndCleansUp) {
  // Copied out of the inner scope, since the path is needed after dir is gone.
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
// A 2 × 1 RGBA file written by hand (filter 0, one deflate block), so the decoder is not checked only
// against our own writer.
TEST(Png, DecodesAHandWrittenFileAndRefusesDamage) {
  const std::vector<std::uint8_t> file = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
      0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
      0x7e, 0x6a, 0x81, 0x31, 0xe1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const auto decoded = decode_png(file);
  // Stops the test here on failure, as the lines below dereference the result.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 1u);
  // One opaque red pixel and one blue at alpha 128. The blue stays 255, so colours must not come
  // back multiplied by alpha.
  EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
  // Twenty bytes hold the signature, the first chunk's length and type and the width, so the
  // header breaks off before the height.
  EXPECT_FALSE(decode_png(std::span(file).first(20)));
  std::vector<std::uint8_t> not_png = file;
  // Changes the P of the signature and leaves all else whole.
  not_png[1] = 'Q';
  EXPECT_FALSE(decode_png(not_png));
}

}  // namespace testkit
