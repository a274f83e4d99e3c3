// The 2D images the menus and the HUD draw with. The client's image cache gives the image of a material by
// name (case folded, leading commas dropped; the material's texture, else an image file of that name) and
// a white image that stands in for anything that cannot be had; `font_material` picks a font page's image.
//
//   const auto page = ui::assets::font_material(images, store, *font, 0);
//   render::ui2d::draw_image(batcher, page, rect, glyph.tex_rect, colour);
//
// Client only.
#pragma once

#include <string_view>

#include "assets/zone/font.h"
#include "client/ui/assets.h"
#include "render/ui2d/ui2d.h"

namespace ui {

// The client's image cache, as the UI reads it.
class ImageCache {
 public:
  virtual ~ImageCache() = default;
  // The image of the named material, made once and kept.
  virtual render::ui2d::SharedImage ui_image(const UiAssets& store, std::string_view material_name) = 0;
  virtual render::ui2d::SharedImage white() = 0;
  // The image sampled so that it repeats left to right, for pictures drawn with texture coordinates past
  // 0..1; a cache that cannot make such a twin gives the image itself.
  virtual render::ui2d::SharedImage repeating_u(const render::ui2d::SharedImage& image) { return image; }
};

namespace assets {

// Page 0 draws with the font's first material, page 1 with its second; a page without a named material
// draws white.
render::ui2d::SharedImage font_material(ImageCache& images, const UiAssets& store, const ::assets::zone::Font& font,
                                        int page);

}  // namespace assets
}  // namespace ui
