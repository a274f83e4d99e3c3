/*
 * Checks image loading end to end: each test builds an install tree, opens it with open_install
 * and calls load_image by name. The tests cover lookup in archives and loose folders, the error
 * kind and text for images that are missing, broken or unreadable, what gets logged on the way,
 * and the dropping of the largest levels. Trees are local to a test, so it sees just the files it
 * adds itself or through minimal.
 */
#include "assets/zqi/load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/capture.h"
#include "testkit/install_tree.h"
#include "testkit/zip_writer.h"
#include "testkit/zqi_writer.h"

namespace assets::zqi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 2 x 1 BGRA image of one level, pixels (1, 2, 3, 4) and (5, 6, 7, 8) in RGBA.
Bytes small_image() {
  return testkit::zqi_file({.format = 1, .flags = kFlagSingleLevel, .width = 2, .height = 1},
                           std::vector<Bytes>{testkit::zqi_plain_pixels(1, Bytes{1, 2, 3, 4, 5, 6, 7, 8})});
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ASSERT macros need a function that returns void, so a failed open is recorded with EXPECT and an
// empty Vfs is returned.
vfs::Vfs open_install(const testkit::InstallTree& install) {
  auto opened = vfs::open_base(install.root(), 0);
  EXPECT_TRUE(opened) << opened.error().text();
  return opened ? std::move(*opened) : vfs::Vfs{};
}

TEST(ZqiLoad, FindsImagesInArchivesAndFolders) {
  testkit::InstallTree install;
  install.minimal({{"images/archived.zqi", as_text(small_image())}});
  install.file("main/Images/Loose.ZQI", small_image());
  const auto vfs = open_install(install);
  // Some spellings differ in case from the stored names, in the archive and in the folder, so
  // lookup has to ignore case.
  for (const std::string_view name : {"archived", "ARCHIVED", "loose", "Loose"}) {
    SCOPED_TRACE(name);
    const auto image = load_image(vfs, name, 0);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->surfaces.size(), 1u);
    EXPECT_EQ(image->surfaces[0].pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST(ZqiLoad, FailuresAreReturnedNotLogged) {
  testkit::InstallTree install;
  testkit::ZipWriter zip;
  zip.add("images/broken.zqi", "ZQi\x06 not really an image");
  // The unsupported method number leaves the entry findable but not readable, so the failure is Io
  // and not NotFound.
  zip.add("images/unreadable.zqi", as_text(small_image())).method_field = 99;
  install.archive("main/zq_00.zqd", zip);
  // Lies at the install root, where main/images/../../secret.zqi would lead, so the NotFound below
  // is not simply due to an absent file.
  install.file("secret.zqi", small_image());
  const auto vfs = open_install(install);

  struct Case {
    std::string_view name;
    ZqiErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"missing", ZqiErrorKind::NotFound, "image `missing` not found"},
      // A name can never reach outside the search path.
      {"../../secret", ZqiErrorKind::NotFound, "image `../../secret` not found"},
      {"broken", ZqiErrorKind::Truncated, "truncated ZQI data"},
      {"unreadable", ZqiErrorKind::Io, "i/o error: unsupported zip compression method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [image, events] = logging::capture_events([&] { return load_image(vfs, c.name, 0); });
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().kind, c.kind);
    EXPECT_EQ(image.error().text(), c.text);
    // The image loader logs nothing (the texture code logs the failure once); only the search path below it
    // tells, once, of an archive entry it could not read.
    int unreadable_entries = 0;
    for (const auto& e : events) {
      if (e.target == "assets::vfs" && e.message == "cannot read zqd entry") {
        ++unreadable_entries;
        continue;
      }
      EXPECT_LT(e.level, logging::Level::Warn) << e.target << ": " << e.message;
    }
    EXPECT_EQ(unreadable_entries, c.name == "unreadable" ? 1 : 0);
  }
}

TEST(ZqiLoad, DropsLevelsAsAsked) {
  testkit::InstallTree install;
  std::vector<Bytes> levels;
  // Counts n from 5 down to 0, giving levels of 1, 2, 4, 8, 16 and 32 pixels a side, smallest
  // first, with each byte set to the level's number.
  for (std::uint32_t n = 6; n-- > 0;) levels.emplace_back(std::size_t{32u >> n} * (32u >> n), static_cast<std::uint8_t>(n));
  install.minimal({{"images/grey.zqi", as_text(testkit::zqi_file({.format = 4, .width = 32, .height = 32}, levels))}});
  const auto vfs = open_install(install);
  const auto image = load_image(vfs, "grey", 2);
  ASSERT_TRUE(image) << image.error().text();
  // Dropping 2 of the 6 levels leaves 4, starting with level 2, which is 32 >> 2 = 8 wide and
  // filled with 2.
  EXPECT_EQ(image->dropped, 2u);
  ASSERT_EQ(image->surfaces.size(), 4u);
  EXPECT_EQ(image->surfaces[0].width, 8u);
  EXPECT_EQ(image->surfaces[0].pixels[0], 2);
}

}  // namespace
}  // namespace assets::zqi
