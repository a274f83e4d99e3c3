/*
 * Pins crc32 to the published check value, then compares file_checksum with the testkit's
 * reference over generated files written to a temporary folder. The failure cases cover both an
 * open that fails and a read that fails.
 */
#include "assets/crc/crc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace assets::crc {
namespace {

// A fixed seed gives the same bytes on every run. The output comes from bits 16 to 23 because the
// low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

TEST(Crc32, MatchesTheZipCheckValueAndContinues) {
  const std::string text = "123456789";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(crc32(bytes), 0xCBF43926u);
  // Four bytes, then the other five seeded with the first result, must equal the one-pass value.
  EXPECT_EQ(crc32(bytes.subspan(4), crc32(bytes.first(4))), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(FileChecksum, SizesAroundTheBlockBoundary) {
  testkit::TempDir dir;
  // Around 65,536 the reader goes from one block to a full block plus an empty read, then to two.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    const auto bytes = pattern(size);
    const auto file = dir.write(fmt::format("f{}", size), bytes);
    const auto sum = file_checksum(file);
    ASSERT_TRUE(sum.has_value()) << sum.error().text();
    EXPECT_EQ(sum->size, size);
    EXPECT_EQ(sum->crc, size == 0 ? 0u : testkit::reference_crc32(bytes));
  }
}

TEST(FileChecksum, FailuresOfTheFileAreReturned) {
  testkit::TempDir dir;
  const auto missing = file_checksum(dir / "missing.bin");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);

  // A folder opens read-only without error, so here the failure comes from the first read.
  const auto folder = file_checksum(dir.mkdir("folder"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, IoErrorKind::Os);
  EXPECT_NE(folder.error().os_code, 0);
}

}  // namespace
}  // namespace assets::crc
