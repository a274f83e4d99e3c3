// The client's image cache as the painters' benchmarks see it: one blank image per material name, made on its
// first use and kept, and one white image, so a warm frame looks images up without making any.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/ui/images.h"
#include "render/ui2d/ui2d.h"
#include "util/string_hash.h"

namespace testkit {

class BlankImages final : public ui::ImageCache {
 public:
  render::ui2d::SharedImage ui_image(const ui::UiAssets&, std::string_view name) override {
    if (const auto found = images_.find(name); found != images_.end()) return found->second;
    return images_.emplace(std::string(name), std::make_shared<const render::ui2d::Ui2dImage>()).first->second;
  }
  render::ui2d::SharedImage white() override { return white_; }

 private:
  util::StringMap<render::ui2d::SharedImage> images_;
  render::ui2d::SharedImage white_ = std::make_shared<const render::ui2d::Ui2dImage>();
};

}  // namespace testkit
