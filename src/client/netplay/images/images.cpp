/*
 * Turns names into shared 2D images for the drawing code, looking each one up in a cache before
 * asking the loader. The fold in `key_` serves as the cache key, the material name and the file
 * name alike. The free functions pass on to a UiImages, and Ui2dImageLoader passes its work to the
 * 2D layer.
 */
#include "client/netplay/images/images.h"

#include <algorithm>

#include "util/ascii.h"

namespace netplay {

namespace r2d = render::ui2d;

namespace {

// As the 2D layer picks a material's slot: any texture slot with an image, water sources aside.
bool has_image(const ::assets::zone::Material& material) {
  return std::ranges::any_of(*material.textures, [](const auto& slot) { return slot.image() != nullptr; });
}

bool has_parent_piece(std::string_view path) {
  std::size_t start = 0;
  // `<=` also visits the piece after a trailing slash. For "gfx/..", the pieces are [0,3) and
  // [4,6), and the second matches; a last piece sets start to size + 1, which ends the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

r2d::SharedImage Ui2dImageLoader::material_image(const ::assets::zone::Material& material) {
  return r2d::material_image(ui_, textures_, material);
}

r2d::SharedImage Ui2dImageLoader::file_image(std::string_view name) { return r2d::file_image(ui_, textures_, name); }

r2d::SharedImage Ui2dImageLoader::white() { return ui_.white; }

r2d::SharedImage Ui2dImageLoader::repeating_u(const r2d::SharedImage& image) { return r2d::repeat_u(ui_, image); }

void Ui2dImageLoader::draw_image(const r2d::SharedImage& image, const r2d::Rect& rect, const r2d::TexRect& tex,
                                 const r2d::Colour& colour) {
  r2d::draw_image(ui_, image, rect, tex, colour);
}

void fold_image_name(std::string_view name, std::string& out) {
  // A name of commas alone finds npos; clamped to the size, it makes substr give "" instead of
  // throwing.
  const std::size_t start = std::min(name.find_first_not_of(','), name.size());
  out.assign(name.substr(start));
  for (char& c : out) c = util::to_lower(c);
}

bool is_readable_image_name(std::string_view folded) {
  if (!folded.empty() && folded.front() == '/') return false;
  // The length is given because the NUL would otherwise end the set after the backslash.
  if (folded.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  return !has_parent_piece(folded);
}

r2d::SharedImage UiImages::ui_image(const ui::UiAssets& store, std::string_view name) {
  fold_image_name(name, key_);
  if (const auto found = cache_.find(key_); found != cache_.end()) return found->second;
  r2d::SharedImage image;
  // Materials come first, so the path check guards only the file fallback.
  if (const auto material = ui::assets::find_material(store, key_); material && has_image(*material)) {
    image = loader_.material_image(*material);
  } else if (is_readable_image_name(key_)) {
    image = loader_.file_image(key_);
  } else {
    image = loader_.white();
    refused_.push_back(key_);
  }
  // White for a refused name is cached too, so repeats neither check it nor list it again until
  // clear().
  cache_.insert_or_assign(key_, image);
  return image;
}

r2d::SharedImage ui_image(UiImages& images, const ui::UiAssets& store, std::string_view name) {
  return images.ui_image(store, name);
}

void fill_rect(UiImages& images, const r2d::Rect& rect, const r2d::Colour& colour) {
  images.loader().draw_image(images.white(), rect, {0, 0, 1, 1}, colour);
}

}  // namespace netplay
