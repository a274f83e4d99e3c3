// The client's image cache for menus, the shell and the HUD: a material name becomes a 2D image once and
// is kept until the cache goes with its owner. Names are folded (leading commas dropped, ASCII letters in
// lower case) for the key and the load; a material with an image draws that image, anything else loads the
// image file of that name. Names come from the server, so one that could reach outside the install (an
// absolute path, ':', '\', NUL or a ".." piece) is never read and draws white.
//
//   netplay::Ui2dImageLoader loader(ui, textures);
//   netplay::UiImages images(loader);
//   const auto icon = netplay::ui_image(images, store, "hud_icon_rifle");
//   netplay::fill_rect(images, {10, 10, 32, 4}, {1, 0, 0, 0.5f});
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/material.h"
#include "client/ui/assets.h"
#include "client/ui/images.h"
#include "render/texture/texture.h"
#include "render/ui2d/ui2d.h"
#include "util/string_hash.h"

namespace netplay {

// Where the images come from and go to: the 2D layer in the client, a counting fake in tests.
class ImageLoader {
 public:
  virtual ~ImageLoader() = default;
  virtual render::ui2d::SharedImage material_image(const ::assets::zone::Material& material) = 0;
  virtual render::ui2d::SharedImage file_image(std::string_view name) = 0;
  virtual render::ui2d::SharedImage white() = 0;
  // The image repeating left to right; a loader without one gives the image itself.
  virtual render::ui2d::SharedImage repeating_u(const render::ui2d::SharedImage& image) { return image; }
  virtual void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                          const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) = 0;
};

// The 2D layer and the texture cache whose install files it reads.
class Ui2dImageLoader final : public ImageLoader {
 public:
  Ui2dImageLoader(render::ui2d::Ui2d& ui, render::texture::TextureCache& textures) : ui_(ui), textures_(textures) {}
  render::ui2d::SharedImage material_image(const ::assets::zone::Material& material) override;
  render::ui2d::SharedImage file_image(std::string_view name) override;
  render::ui2d::SharedImage white() override;
  render::ui2d::SharedImage repeating_u(const render::ui2d::SharedImage& image) override;
  void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                  const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) override;

 private:
  render::ui2d::Ui2d& ui_;
  render::texture::TextureCache& textures_;
};

class UiImages final : public ui::ImageCache {
 public:
  explicit UiImages(ImageLoader& loader) : loader_(loader) {}
  render::ui2d::SharedImage ui_image(const ui::UiAssets& store, std::string_view name) override;
  render::ui2d::SharedImage white() override { return loader_.white(); }
  render::ui2d::SharedImage repeating_u(const render::ui2d::SharedImage& image) override {
    return loader_.repeating_u(image);
  }

  ImageLoader& loader() { return loader_; }
  std::size_t size() const { return cache_.size(); }
  // Forgets every name, so that each is loaded again when next drawn: after images were reloaded.
  void clear() { cache_.clear(); }
  // Folded names that were never looked for on disk (see is_readable_image_name) and draw white.
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  ImageLoader& loader_;
  util::StringMap<render::ui2d::SharedImage> cache_;
  std::vector<std::string> refused_;
  std::string key_;  // the fold of the last name, kept so a cached name allocates nothing
};

// Leading commas dropped, 'A'-'Z' lowered, every other byte kept; into `out`, whose storage is reused.
void fold_image_name(std::string_view name, std::string& out);
// A folded name the image file fallback may read: not absolute, no ':', '\', NUL or ".." piece.
bool is_readable_image_name(std::string_view folded);

// Never fails: a name that cannot be had gives the 2D layer's white image.
render::ui2d::SharedImage ui_image(UiImages& images, const ui::UiAssets& store, std::string_view name);
// The white image over the screen rectangle, the whole image tinted by `colour`.
void fill_rect(UiImages& images, const render::ui2d::Rect& rect, const render::ui2d::Colour& colour);

}  // namespace netplay
