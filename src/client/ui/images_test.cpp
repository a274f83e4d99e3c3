#include "client/ui/images.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/font/fonts.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace ui {
namespace {

std::shared_ptr<const ::assets::zone::Material> material(std::optional<std::string> name) {
  auto m = std::make_shared<::assets::zone::Material>();
  if (name) m->name = std::make_shared<const std::string>(std::move(*name));
  return m;
}

TEST(FontMaterial, EachPageDrawsWithItsMaterialOrWhite) {
  const UiAssets store;
  ::assets::zone::Font font = *testkit::read_font(testkit::font_description("fonts/test", 16, 10));
  font.material = material("fonts/test_glyphs");
  testkit::RecordingUi2d images;

  const auto page0 = assets::font_material(images, store, font, 0);
  EXPECT_NE(page0, images.white());
  EXPECT_EQ(images.asked, std::vector<std::string>{"fonts/test_glyphs"});
  // No second material: page 1 is white, and the cache is not asked.
  EXPECT_EQ(assets::font_material(images, store, font, 1), images.white());
  EXPECT_EQ(images.asked.size(), 1u);

  font.outline_material = material("fonts/test_outline");
  EXPECT_NE(assets::font_material(images, store, font, 1), images.white());
  EXPECT_EQ(images.asked.back(), "fonts/test_outline");

  // A material without a name is as good as none.
  font.material = material(std::nullopt);
  EXPECT_EQ(assets::font_material(images, store, font, 0), images.white());
  font.material = material("");
  EXPECT_EQ(assets::font_material(images, store, font, 0), images.white());
  EXPECT_EQ(images.asked.size(), 2u);
}

}  // namespace
}  // namespace ui
