#include "platform/whole_file.h"

#include <cerrno>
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
  const auto empty = read_whole_file(tmp.write("empty", ""), 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(WholeFile, MissingFilesAndFoldersAreTheSystemsErrors) {
  const testkit::TempDir tmp;
  EXPECT_EQ(read_whole_file(tmp / "missing", 10).error().value(), ENOENT);
  EXPECT_EQ(read_whole_file(tmp.mkdir("folder"), 10).error().value(), EISDIR);
}

}  // namespace
}  // namespace platform
