/*
 * Checks name folding, the path check and the image cache without a real 2D layer. The cache tests
 * run UiImages over a CountingLoader and read the names and draws it recorded, so a cache hit
 * shows as a missing entry. Materials are put in the store by hand, with or without an image, to
 * steer a name to the material or to the file.
 */
#include "client/netplay/images/images.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/netplay/images/testing/counting_loader.h"
#include "testkit/counted_new.h"

namespace netplay {
namespace {

namespace r2d = render::ui2d;
namespace zone = ::assets::zone;

using testing::CountingLoader;

// Without an image the textures stay as the Material's default, which sends the lookup on to the
// file of that name.
std::shared_ptr<const zone::Material> material(std::string name, bool with_image) {
  auto m = std::make_shared<zone::Material>();
  m->name = std::make_shared<const std::string>(std::move(name));
  if (with_image) {
    auto slots = std::make_shared<std::vector<zone::TextureDef>>(1);
    (*slots)[0].source = std::make_shared<const zone::GfxImage>();
    m->textures = slots;
  }
  return m;
}

// `images` keeps a reference to `loader`, so the loader is declared first and outlives it. Each
// test gets a fresh fixture, hence an empty cache and empty records.
class UiImagesTest : public ::testing::Test {
 protected:
  CountingLoader loader;
  UiImages images{loader};
  ui::UiAssets store;
};

TEST(FoldImageName, DropsLeadingCommasAndLowersAsciiOnly) {
  struct Case {
    std::string_view name, want;
  };
  const Case cases[] = {
      {",,Foo", "foo"},
      {"HUD_Icon,A", "hud_icon,a"},  // only leading commas go
      {",,,", ""},
      {"\xC3\x84rger", "\xC3\x84rger"},  // non-ASCII capitals stay
      {"", ""},
  };
  // Starts filled and is shared by the cases, so a fold that appended or left old text behind
  // would fail.
  std::string out = "left over";
  for (const auto& c : cases) {
    fold_image_name(c.name, out);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(ReadableImageName, RefusesWhatCouldLeaveTheInstall) {
  struct Case {
    std::string_view name;
    bool want;
  };
  // The NUL case gives its length of 3, since a view made from the bare literal would stop at "a"
  // and pass as readable.
  const Case cases[] = {
      {"hud_icon", true},
      {"gfx/menus/back", true},
      {"a..b", true},  // dots inside a piece are a plain name
      {"", true},
      {"../x", false},
      {"gfx/../../x", false},
      {"gfx/..", false},
      {"/etc/x", false},
      {"c:x", false},
      {"gfx\\x", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_readable_image_name(c.name), c.want) << c.name;
}

TEST_F(UiImagesTest, FoldedSpellingsShareOneLoad) {
  const auto first = ui_image(images, store, ",,Foo");
  EXPECT_EQ(ui_image(images, store, "foo"), first);
  EXPECT_EQ(ui_image(images, store, "FOO"), first);
  EXPECT_EQ(loader.files, std::vector<std::string>{"foo"});
  EXPECT_EQ(images.size(), 1u);
}

// Cleared, a name goes to the loader again; until then it is the one image.
TEST_F(UiImagesTest, AClearedCacheLoadsEachNameAgain) {
  ui::assets::add_material(store, material("ui_cursor", true));
  ui_image(images, store, "ui_cursor");
  ui_image(images, store, "ui_cursor");
  EXPECT_EQ(loader.materials, std::vector<std::string>{"ui_cursor"});
  images.clear();
  EXPECT_EQ(images.size(), 0u);
  // The material is still in the store, as clear() drops only cached images; the other spelling
  // folds to the same key and reaches the loader a second time.
  ui_image(images, store, "UI_Cursor");
  EXPECT_EQ(loader.materials, (std::vector<std::string>{"ui_cursor", "ui_cursor"}));
}

TEST_F(UiImagesTest, AMaterialDrawsItsImageAndOneWithoutLoadsTheFile) {
  ui::assets::add_material(store, material("rank_badge", true));
  // The store does hold "plain", but with no image to draw, so finding a material is not enough to
  // skip the file.
  ui::assets::add_material(store, material("plain", false));
  ui_image(images, store, "Rank_Badge");
  ui_image(images, store, "plain");
  EXPECT_EQ(loader.materials, std::vector<std::string>{"rank_badge"});
  EXPECT_EQ(loader.files, std::vector<std::string>{"plain"});
}

// The empty name counts as readable, so it goes to the file loader once, and the second call finds
// it under the empty key.
TEST_F(UiImagesTest, CommasOnlyAreTheEmptyName) {
  const auto image = ui_image(images, store, ",,");
  EXPECT_EQ(ui_image(images, store, ""), image);
  EXPECT_EQ(loader.files, std::vector<std::string>{""});
}

TEST_F(UiImagesTest, NonAsciiCapitalsAreOtherNames) {
  // These are the UTF-8 bytes of a capital and a small a-umlaut. The two calls may run in either
  // order, so the next line checks only the number of loads.
  EXPECT_NE(ui_image(images, store, "\xC3\x84"), ui_image(images, store, "\xC3\xA4"));
  EXPECT_EQ(loader.files.size(), 2u);
}

TEST_F(UiImagesTest, AServerNameThatCouldLeaveTheInstallIsWhiteAndNeverRead) {
  // ",,/etc/passwd" becomes absolute only once its commas are dropped, which shows that the check
  // runs on the folded name.
  for (const std::string_view name : {"../x", ",,/etc/passwd", "a\\b", "c:x"}) {
    EXPECT_EQ(ui_image(images, store, name), images.white()) << name;
  }
  EXPECT_TRUE(loader.files.empty());
  EXPECT_TRUE(loader.materials.empty());
}

TEST_F(UiImagesTest, ACachedNameAllocatesNothing) {
  // The first call fills the cache and grows the key's storage. The name is too long for a
  // string's inline buffer, so a temporary string in the second call would show up in the count.
  ui_image(images, store, ",,Some_Long_Icon_Name_Beyond_Small_Strings");
  const std::size_t before = testkit::allocation_count();
  ui_image(images, store, ",,Some_Long_Icon_Name_Beyond_Small_Strings");
  EXPECT_EQ(testkit::allocation_count(), before);
}

TEST_F(UiImagesTest, FillRectDrawsTheWholeWhiteImageTinted) {
  fill_rect(images, {1, 2, 30, 4}, {1, 0, 0, 0.5f});
  ASSERT_EQ(loader.draws.size(), 1u);
  const auto& d = loader.draws[0];
  EXPECT_EQ(d.image, images.white());
  EXPECT_EQ((std::array{d.rect.x, d.rect.y, d.rect.width, d.rect.height}), (std::array{1.f, 2.f, 30.f, 4.f}));
  EXPECT_EQ((std::array{d.tex.u0, d.tex.v0, d.tex.u1, d.tex.v1}), (std::array{0.f, 0.f, 1.f, 1.f}));
  EXPECT_EQ((std::array{d.colour.r, d.colour.g, d.colour.b, d.colour.a}), (std::array{1.f, 0.f, 0.f, 0.5f}));
}

}  // namespace
}  // namespace netplay
