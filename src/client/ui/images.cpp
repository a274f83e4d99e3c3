#include "client/ui/images.h"

namespace ui::assets {

render::ui2d::SharedImage font_material(ImageCache& images, const UiAssets& store, const ::assets::zone::Font& font,
                                        int page) {
  const auto& material = page == 0 ? font.material : font.outline_material;
  if (!material || !material->name || material->name->empty()) return images.white();
  return images.ui_image(store, *material->name);
}

}  // namespace ui::assets
