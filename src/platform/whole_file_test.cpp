/*
 * Tests the capped read and the replacement on real files in a temporary folder, on success and on
 * failures that come from different steps: opening, reading and renaming.
 */
#include "platform/whole_file.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace platform {
namespace {

TEST(WholeFile, ReadsUpToTheCapAndRefusesMore) {
  const testkit::TempDir tmp;
  const std::string text(100000, 'z');  // more than one read's block
  const auto file = tmp.write("f.txt", text);
  struct Case {
    std::size_t cap;
    int error;  // 0: read
  };
  // The cap is inclusive: 100000 bytes pass at 100000 and 100001, and are refused at 99999 and 0.
  const Case cases[] = {{text.size(), 0}, {text.size() + 1, 0}, {text.size() - 1, EFBIG}, {0, EFBIG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    const auto bytes = read_whole_file(file, c.cap);
    if (c.error == 0) {
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
    } else {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error().value(), c.error);
    }
  }
  // An empty file fits a cap of 0, as the first read reports the end before the cap is compared.
  const auto empty = read_whole_file(tmp.write("empty", ""), 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(WholeFile, MissingFilesAndFoldersAreTheSystemsErrors) {
  const testkit::TempDir tmp;
  EXPECT_EQ(read_whole_file(tmp / "missing", 10).error().value(), ENOENT);
  // A folder opens for reading without error; it is the read that fails.
  EXPECT_EQ(read_whole_file(tmp.mkdir("folder"), 10).error().value(), EISDIR);
}

// A replaced file holds all of the new text or is left as it was, and no temporary stays behind.
TEST(WholeFile, ReplacingWritesAllOrLeavesTheOldFile) {
  const testkit::TempDir tmp;
  const auto file = tmp.write("list.txt", "old");
  ASSERT_TRUE(replace_file(file, "new text").has_value());
  const auto bytes = read_whole_file(file, 100);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "new text");
  EXPECT_FALSE(std::filesystem::exists(tmp / "list.txt.tmp"));

  // The temporary cannot be opened in a folder that does not exist, yet the message names the
  // target, not the temporary.
  const auto missing = tmp / "no" / "list.txt";
  EXPECT_EQ(replace_file(missing, "x").error(), missing.string() + ": No such file or directory");
  const auto folder = tmp.mkdir("folder");
  // Here the temporary is written beside the folder, and the rename over a directory fails, so
  // this covers the removal after the last step.
  EXPECT_FALSE(replace_file(folder, "x").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(tmp / "folder.tmp"));
}

}  // namespace
}  // namespace platform
