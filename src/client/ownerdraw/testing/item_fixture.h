// One owner-draw item ready to draw in a test: a live HUD state, a paint context at scale 1 with every font
// (text measures 8 pixels a character at the item's text scale of 1), a recording 2D drawer, a menu item
// and its rectangle (100, 200, 40, 20) and colour. A test changes what it needs and calls a routine with
// `context()`.
//
//   ownerdraw::testing::ItemFixture f;
//   f.material("hud_bar");
//   ownerdraw::health_bar(f.context(), f.hud);
//   EXPECT_EQ(f.ui2d.quads().size(), 1u);
#pragma once

#include <memory>
#include <string>

#include "assets/zone/material.h"
#include "client/hudstate/testing/hud_builder.h"
#include "client/ownerdraw/dispatch.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace ownerdraw::testing {

struct ItemFixture {
  hudstate::HudState hud = hudstate::testing::HudBuilder(5000).build();
  ui::UiState paint;
  testkit::RecordingUi2d ui2d;
  ::assets::zone::MenuItem item;
  HudSettings settings;
  ui::PixelRect rect{100, 200, 40, 20};
  ui::Rgba colour{1, 1, 1, 1};
  std::uint32_t id = 0;

  ItemFixture() {
    paint.placement.scale_x = 1;
    paint.placement.scale_y = 1;
    testkit::add_test_fonts(paint.assets, 48);
    item.text_scale = 1;
  }

  // Gives the item a background material of that name; an empty name makes a material without one.
  void material(const std::string& name) {
    auto made = std::make_shared<::assets::zone::Material>();
    if (!name.empty()) made->name = std::make_shared<const std::string>(name);
    item.window.material = std::move(made);
  }

  // A compass map covering the world rectangle from `origin`, `extent` wide and high, turned `angle` degrees.
  void map(hudstate::Vec2 origin, hudstate::Vec2 extent, float angle = 0) {
    hud.map = "compass_map_test";
    hud.map_origin = origin;
    hud.map_extent = extent;
    hud.map_angle = angle;
  }

  OwnerDrawContext context() { return {paint, ui2d, item, id, settings, rect, colour}; }
};

}  // namespace ownerdraw::testing
