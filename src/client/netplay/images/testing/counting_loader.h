// A loader for tests of the client's UI images: a fresh image per load, and a note of every material and
// file it was asked for and every quad it drew.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/netplay/images/images.h"

namespace netplay::testing {

class CountingLoader final : public ImageLoader {
 public:
  render::ui2d::SharedImage material_image(const ::assets::zone::Material& material) override {
    materials.emplace_back(*material.name);
    return std::make_shared<const render::ui2d::Ui2dImage>();
  }
  render::ui2d::SharedImage file_image(std::string_view name) override {
    files.emplace_back(name);
    return std::make_shared<const render::ui2d::Ui2dImage>();
  }
  render::ui2d::SharedImage white() override { return white_; }
  void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                  const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) override {
    draws.push_back({image, rect, tex, colour});
  }

  struct Draw {
    render::ui2d::SharedImage image;
    render::ui2d::Rect rect;
    render::ui2d::TexRect tex;
    render::ui2d::Colour colour;
  };
  std::vector<std::string> materials;
  std::vector<std::string> files;
  std::vector<Draw> draws;

 private:
  render::ui2d::SharedImage white_ = std::make_shared<const render::ui2d::Ui2dImage>();
};

}  // namespace netplay::testing
