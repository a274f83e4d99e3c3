/*
 * Pins down the exact text that print returns for hand-made images. A test fills a Listing with
 * shell and map images, adds zqi files to its install tree where they matter, and compares the
 * whole output or, through rows, the part between header and dashes. Column widths and padding are
 * part of the comparison.
 */
#include "client/image_list/image_list.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/install_tree.h"
#include "testkit/zone_images/zone_images.h"
#include "testkit/zqi_writer.h"

namespace image_list {
namespace {

using testkit::ZoneWriter;
using W = ZoneWriter;

constexpr std::uint32_t kDxt1 = 0x31545844;  // "DXT1" as a four-character code

// Gives an image a pixel format of its own; one zero byte serves as the pixels, whatever the
// dimensions.
W::Ref<W::LoadDef> coded(std::uint32_t format) { return W::Ref<W::LoadDef>::of({.format = format, .pixels = {0}}); }

struct Listing {
  testkit::InstallTree install;
  std::vector<std::pair<std::string, SharedImage>> cached;
  std::vector<std::pair<std::string, std::vector<SharedImage>>> map;

  Listing() { install.minimal({}); }
  // Opens the file system on each call, after the test has written its files, so what was put in
  // install by then can be found.
  std::vector<std::string> lines() {
    const auto vfs = assets::vfs::open_base(install.root(), 0);
    EXPECT_TRUE(vfs) << vfs.error().text();
    return print(cached, map, *vfs);
  }
  // The rows only: between the header line and the dashes.
  std::vector<std::string> rows() {
    const auto all = lines();
    // The 5 stands for the dashes, the image count, the two memory totals and the related
    // commands, and must follow any change to that tail.
    return {all.begin() + 1, all.end() - 5};
  }
};

const std::vector<std::string> kEmptyTail = {
    " ---------", " 0 total images", "   0.0 MB current total image size", "   0.0 MB min_pc total image size",
    "Related commands: meminfo, imagelist, gfx_world, gfx_model, cg_drawfps, com_statmon, tempmeminfo"};

TEST(ImageList, NothingToListStillPrintsTheFrame) {
  Listing l;
  std::vector<std::string> expected{"\n-fmt- -dimension-currentmin_pc  --name-------"};
  expected.insert(expected.end(), kEmptyTail.begin(), kEmptyTail.end());
  EXPECT_EQ(l.lines(), expected);
}

TEST(ImageList, RowsAndTotals) {
  Listing l;
  const auto images = testkit::read_images({
      {.name = "floor", .width = 512, .height = 256, .load_def = coded(kDxt1), .track = 9, .card_memory = {2048, 1280}},
      {.name = "wall", .width = 64, .height = 64, .load_def = coded(21), .track = 9, .card_memory = {1024, 1536}},
      {.name = "menu_back", .width = 640, .height = 480, .load_def = coded(22), .track = 3,
       .card_memory = {4096000, 10240}},
      {.name = "odd", .width = 1, .height = 1, .load_def = coded(114), .track = 12, .card_memory = {1048576, 0}},
  });
  for (const auto& image : images) l.cached.emplace_back(*image->name, image);
  const auto lines = l.lines();
  // Tracks 3, 9 and 12 come out in that order, and within track 9 the wall's 1024 bytes precede
  // the floor's 2048 although its min_pc figure is larger. The current total is 4096000 + 1024 +
  // 2048 + 1048576 = 5147648 bytes, or 4.9 MB; the min_pc total of 13056 bytes rounds to 0.0.
  const std::vector<std::string> expected{
      "\n-fmt- -dimension-currentmin_pc  --name-------",
      " 640 x 480  RGB32   ui   4000k     10k  menu_back",
      "  64 x 64   RGBA32  world    1.0k    1.5k  wall",
      " 512 x 256  DXT1    world    2.0k    1.2k  floor",
      "   1 x 1    R32F    unknown   1024k    0.0k  odd",
      " ---------",
      " 4 total images",
      "   4.9 MB current total image size",
      "   0.0 MB min_pc total image size",
      "Related commands: meminfo, imagelist, gfx_world, gfx_model, cg_drawfps, com_statmon, tempmeminfo"};
  EXPECT_EQ(lines, expected);
}

TEST(ImageList, KilobytesRoundHalvesToEven) {
  struct Case {
    std::int64_t bytes;
    const char* shown;
  };
  // 1280 bytes are 1.25k and go to the even 1.2; 10752 and 11776 are 10.5k and 11.5k and go to 10
  // and 12. 10189 bytes are about 9.9502k, still below 10, so they keep the decimal and show as
  // 10.0k, while an exact 10240 shows as 10k.
  const Case cases[] = {{1280, "    1.2k"}, {1536, "    1.5k"}, {1331, "    1.3k"}, {10240, "     10k"},
                        {10752, "     10k"}, {11776, "     12k"}, {1048576, "   1024k"}, {0, "    0.0k"},
                        {-1280, "   -1.2k"}, {10188, "    9.9k"}, {10189, "   10.0k"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(kilobytes(c.bytes), c.shown);
  }
}

TEST(ImageList, TheShellsImageWinsAKeyAndTheMapsLastImageCounts) {
  Listing l;
  const auto images = testkit::read_images({
      {.name = ",Foo", .width = 8, .height = 8, .load_def = coded(28), .track = 7},
      {.name = "foo", .width = 16, .height = 16, .load_def = coded(28), .track = 7},
      {.name = "bar_old", .width = 4, .height = 4, .load_def = coded(50), .track = 7},
      {.name = "bar", .width = 2, .height = 2, .load_def = coded(51), .track = 7},
  });
  l.cached.emplace_back("foo", images[0]);
  l.map.emplace_back("foo", std::vector<SharedImage>{images[1]});
  l.map.emplace_back("bar", std::vector<SharedImage>{images[2], images[3]});
  // A key with no images under it adds no row.
  l.map.emplace_back("none", std::vector<SharedImage>{});
  // The comma that begins the name ,Foo is not shown in its row.
  EXPECT_EQ(l.rows(), (std::vector<std::string>{"   2 x 2    AL16    hud    0.0k    0.0k  bar",
                                                 "   8 x 8    A8      hud    0.0k    0.0k  Foo"}));
}

TEST(ImageList, FormatsThatCannotBeToldWarnAboveTheirRow) {
  Listing l;
  l.install.file("main/images/Painted.zqi", [] {
    const auto bytes = testkit::zqi_header({.format = 11, .width = 4, .height = 4});
    return std::string(bytes.begin(), bytes.end());
  }());
  l.install.file("main/images/broken.zqi", "not an image");
  // The first image has a format code without a name; the other three have no load definition, so
  // their zqi file is consulted. The 1 and 2 bytes of card memory set the order within track 2 and
  // round to 0.0k.
  const auto images = testkit::read_images({
      {.name = "odd_code", .width = 1, .height = 1, .load_def = coded(20), .track = 1},
      {.name = ",Painted", .width = 4, .height = 4, .track = 2},
      {.name = "missing", .width = 2, .height = 2, .track = 2, .card_memory = {1, 0}},
      {.name = "broken", .width = 2, .height = 2, .track = 2, .card_memory = {2, 0}},
  });
  for (const auto& image : images) l.cached.emplace_back(*image->name, image);
  const auto rows = l.rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "WARNING: imagelist image 'odd_code': unsupported D3D image format 20");
  EXPECT_EQ(rows[1], "   1 x 1    ??????  debug    0.0k    0.0k  odd_code");
  EXPECT_EQ(rows[2], "   4 x 4    DXT1    $tex+?    0.0k    0.0k  Painted");
  EXPECT_EQ(rows[3], "WARNING: imagelist image 'missing': images/missing.zqi not found");
  EXPECT_EQ(rows[4], "   2 x 2    ??????  $tex+?    0.0k    0.0k  missing");
  EXPECT_TRUE(rows[5].starts_with("WARNING: imagelist image 'broken': images/broken.zqi: ")) << rows[5];
  EXPECT_EQ(rows[6], "   2 x 2    ??????  $tex+?    0.0k    0.0k  broken");
}

}  // namespace
}  // namespace image_list
