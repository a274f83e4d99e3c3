#include "client/ownerdraw/map_projection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "client/ownerdraw/compass_items.h"
#include "client/ownerdraw/testing/item_fixture.h"
#include "client/ui/testing/recording_env.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expect_rect(const std::array<float, 4>& got, const std::array<float, 4>& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << "component " << i;
}

hudstate::Vec2 quad_centre(const testkit::RecordedDraw& d) {
  return {d.rect.x + d.rect.width / 2, d.rect.y + d.rect.height / 2};
}

// A 150-pixel square compass at (100, 200) with the player at the world origin, over a 4,000-unit map.
struct CompassFixture : ItemFixture {
  CompassFixture() {
    rect = {100, 200, 150, 150};
    map({-2000, 2000}, {4000, 4000});
    material("compass_arrow");
  }
};

TEST(CompassProjection, CompassSizeGrowsTheAreaRightAndDown) {
  ItemFixture f;  // item (100, 200, 40, 20)
  f.map({0, 0}, {100, 100});
  f.material("compass_arrow");
  f.settings.compassSize = 2;
  const MapArea area = compass_area(f.rect, f.settings.compassSize);
  EXPECT_EQ((std::array{area.x, area.y, area.w, area.h}), (std::array<float, 4>{100, 200, 80, 40}));
  player_arrow(f.context(), f.hud, false);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  // At the doubled area's centre, 18.75 x 2 pixels a side.
  expect_rect(rect_values(f.ui2d.quads()[0]->rect), {140 - 18.75f, 220 - 18.75f, 37.5f, 37.5f});
}

TEST(CompassProjection, TheHeightSpansTheRangeAndIconsAreHeldToTheEdge) {
  // Range 2500 over 150 pixels: 1,250 units ahead is the top edge whatever the view; 2,000 is clamped to
  // the same point, and 625 to the right is half way to the right edge.
  for (const float yaw : {0.0f, 90.0f, 215.0f}) {
    SCOPED_TRACE(yaw);
    CompassFixture f;
    f.hud.view_yaw = yaw;
    const float c = std::cos(yaw * kDegreesToRadians), s = std::sin(yaw * kDegreesToRadians);
    const std::vector<MapIcon> icons = {
        {1250 * c, 1250 * s, 0, 1}, {2000 * c, 2000 * s, 0, 1}, {625 * s, -625 * c, 0, 1}};
    draw_map_icons(f.context(), f.hud, *map_view(f.hud), false, "compassping_enemy", icons, 10);
    const auto quads = f.ui2d.quads();
    ASSERT_EQ(quads.size(), 3u);
    const hudstate::Vec2 expected[] = {{175, 200}, {175, 200}, {212.5f, 275}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(quad_centre(*quads[i]).x, expected[i].x, 1e-2f) << i;
      EXPECT_NEAR(quad_centre(*quads[i]).y, expected[i].y, 1e-2f) << i;
    }
  }

  // Without rotation the map's angle turns the compass instead: at map angle 90 north (+y) is up.
  CompassFixture f;
  f.settings.compassRotation = false;
  f.hud.view_yaw = 10;
  f.hud.map_angle = 90;
  const MapIcon north{0, 625, 0, 1};
  draw_map_icons(f.context(), f.hud, *map_view(f.hud), false, "compassping_enemy", std::span(&north, 1), 10);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_NEAR(quad_centre(*f.ui2d.quads()[0]).x, 175, 1e-3f);
  EXPECT_NEAR(quad_centre(*f.ui2d.quads()[0]).y, 237.5f, 1e-3f);
}

TEST(FullMapProjection, FitsTheMapsAspectCentredLessTheMargin) {
  struct Case {
    const char* what;
    ui::PixelRect rect;
    hudstate::Vec2 extent;
    float scale_y;
    std::array<float, 4> inner;
  };
  const Case cases[] = {
      {"2:1 in a square, centred vertically", {0, 0, 200, 200}, {4000, 2000}, 1, {2, 52, 196, 96}},
      {"a square in a 2:1 item, centred across", {0, 0, 200, 100}, {1000, 1000}, 1, {52, 2, 96, 96}},
      {"the margin scales", {10, 10, 200, 200}, {500, 500}, 2, {14, 14, 192, 192}},
      {"a small map's margin is a quarter of its side", {0, 0, 4, 4}, {8, 8}, 1, {1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MapArea inner = full_map_area(c.rect, c.scale_y, MapView{"m", {0, 0}, c.extent, 0});
    expect_rect({inner.x, inner.y, inner.w, inner.h}, c.inner);
  }
}

TEST(FullMapProjection, MapFractionsRunFromTheInnerTopLeft) {
  ItemFixture f;
  f.rect = {0, 0, 204, 204};  // inner area (2, 2, 200, 200)
  struct Case {
    float angle;
    hudstate::Vec2 world;
    hudstate::Vec2 offset;
  };
  // At map angle 90 the world's x runs right and its y up from the origin corner; at 0, -y runs right and x up.
  const Case cases[] = {
      {90, {-2000, 2000}, {-100, -100}}, {90, {2000, -2000}, {100, 100}}, {90, {0, 0}, {0, 0}},
      {90, {-1000, 2000}, {-50, -100}},  {0, {-2000, -2000}, {100, -100}}, {0, {2000, 2000}, {-100, -300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::array{c.angle, c.world.x, c.world.y}));
    f.map({-2000, 2000}, {4000, 4000}, c.angle);
    const auto projection = map_projection(f.context(), f.hud, *map_view(f.hud), true);
    ASSERT_TRUE(projection);
    const hudstate::Vec2 o = projection->offset(c.world);
    EXPECT_NEAR(o.x, c.offset.x, 1e-2f);
    EXPECT_NEAR(o.y, c.offset.y, 1e-2f);
  }

  // A 2:1 map: across by its width, down by its height, into the inner area (2, 53, 200, 98).
  f.map({-2000, 1000}, {4000, 2000}, 90);
  const auto projection = map_projection(f.context(), f.hud, *map_view(f.hud), true);
  ASSERT_TRUE(projection);
  EXPECT_EQ((std::array{projection->area.x, projection->area.y, projection->area.w, projection->area.h}),
            (std::array<float, 4>{2, 53, 200, 98}));
  const hudstate::Vec2 quarter = projection->offset({-1000, 1000});
  EXPECT_NEAR(quarter.x, -50, 1e-2f);
  EXPECT_NEAR(quarter.y, -49, 1e-2f);
  const hudstate::Vec2 corner = projection->offset({2000, -1000});
  EXPECT_NEAR(corner.x, 100, 1e-2f);
  EXPECT_NEAR(corner.y, 49, 1e-2f);
}

TEST(PlayerArrow, TurnsByTheMapAngleLessTheViewUnlessTheCompassTurns) {
  struct Case {
    float map_angle;
    float view_yaw;
    bool rotation;
    bool full_map;
    float degrees;
  };
  const Case cases[] = {
      {10, 200, false, false, 170}, {0, 190, false, false, 170}, {200, 10, false, false, -170},
      {10, 200, true, false, 0},    {200, 10, true, true, -170}, {0, 180, false, true, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::array{c.map_angle, c.view_yaw, float(c.rotation), float(c.full_map)}));
    CompassFixture f;
    f.hud.map_angle = c.map_angle;
    f.hud.view_yaw = c.view_yaw;
    f.settings.compassRotation = c.rotation;
    player_arrow(f.context(), f.hud, c.full_map);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    const testkit::RecordedDraw& arrow = *f.ui2d.quads()[0];
    EXPECT_EQ(f.ui2d.image_name(arrow.image), "compass_arrow");
    ASSERT_TRUE(arrow.rotation);
    EXPECT_NEAR(arrow.rotation->angle, c.degrees * kDegreesToRadians, 1e-5f);
    EXPECT_EQ(arrow.rotation->pivot_x, quad_centre(arrow).x);
    EXPECT_EQ(arrow.rotation->pivot_y, quad_centre(arrow).y);
  }
}

TEST(PlayerArrow, AlphaSizeAndTheUnclampedFullMapArrow) {
  CompassFixture f;
  f.paint.placement.scale_y = 2;
  f.colour = {0.2f, 0.4f, 0.6f, 0.8f};
  f.settings.hud_fade_compass = 1;  // 1,000 ms, the last 700 fading: 350 ms left is half
  f.hud.compass_changed_ms = f.hud.now_ms - 650;
  player_arrow(f.context(), f.hud, false);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], 0.4f, 1e-5f);
  EXPECT_EQ(f.ui2d.quads()[0]->colour[0], 0.2f);
  EXPECT_EQ(f.ui2d.quads()[0]->rect.width, 37.5f);

  // The full map ignores the fade; a player a map's width past its right edge stands as far right of it.
  f.ui2d.clear();
  f.rect = {0, 0, 208, 208};  // inner (4, 4, 200, 200) at scale 2
  f.hud.view_origin = {-2000, -6000};
  player_arrow(f.context(), f.hud, true);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], 0.8f, 1e-5f);
  EXPECT_EQ(f.ui2d.quads()[0]->rect.width, 40);
  EXPECT_NEAR(quad_centre(*f.ui2d.quads()[0]).x, 404, 1e-2f);
  EXPECT_NEAR(quad_centre(*f.ui2d.quads()[0]).y, 4, 1e-2f);

  // Hidden by the fade, without a map, or without a background material.
  CompassFixture hidden;
  hidden.settings.hud_fade_compass = 1;
  hidden.hud.compass_changed_ms = 0;
  player_arrow(hidden.context(), hidden.hud, false);
  hidden.hud.compass_changed_ms = hidden.hud.now_ms;
  hidden.item.window.material.reset();
  player_arrow(hidden.context(), hidden.hud, false);
  hidden.material("compass_arrow");
  hidden.hud.map.reset();
  player_arrow(hidden.context(), hidden.hud, true);
  EXPECT_TRUE(hidden.ui2d.draws().empty());
}

TEST(MapIcons, SquaresInTheItemColourWithEachIconsAlphaAndTurn) {
  CompassFixture f;
  f.paint.placement.scale_y = 2;
  f.settings.compassSize = 1.5f;
  f.colour = {0.2f, 0.4f, 0.6f, 0.9f};
  const MapIcon icon{0, 0, 90, 0.5f};
  draw_map_icons(f.context(), f.hud, *map_view(f.hud), false, "compassping_friendly_mp", std::span(&icon, 1), 10);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  const testkit::RecordedDraw& d = *f.ui2d.quads()[0];
  // 10 x 1.5 x 2 pixels about the centre of the 225-pixel compass.
  expect_rect(rect_values(d.rect), {212.5f - 15, 312.5f - 15, 30, 30});
  EXPECT_EQ(d.colour, (ui::Rgba{0.2f, 0.4f, 0.6f, 0.5f}));
  EXPECT_EQ(f.ui2d.image_name(d.image), "compassping_friendly_mp");
  EXPECT_NEAR(d.rotation->angle, 90 * kDegreesToRadians, 1e-6f);
  EXPECT_EQ(d.rect.x + 15, d.rotation->pivot_x);

  // The full map's icons are 15 units whatever the size asked for; an empty list asks for no image.
  f.ui2d.clear();
  draw_map_icons(f.context(), f.hud, *map_view(f.hud), true, "compassping_friendly_mp", std::span(&icon, 1), 99);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(f.ui2d.quads()[0]->rect.width, 30);
  draw_map_icons(f.context(), f.hud, *map_view(f.hud), true, "compassping_enemy", {}, 10);
  EXPECT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(f.ui2d.asked, std::vector<std::string>{"compassping_friendly_mp"});
}

// A map extent from a config string can be anything; the map items then draw nothing at all, rather than
// dividing by it.
TEST(CompassItems, AMapWithoutAUsableExtentDrawsNoItem) {
  constexpr std::uint32_t kMapIds[] = {145, 146, 150, 151, 152, 155, 156, 158, 159, 170, 181, 182, 183, 185, 186, 188};
  const hudstate::Vec2 extents[] = {{0, 0}, {4000, 0}, {-4000, 4000}, {kNaN, 4000}, {4000, kInf}};
  const ::hud::ObjectiveView objective{.icon = "objective", .position = {10, 10}, .is_current = true};
  for (const hudstate::Vec2& extent : extents) {
    SCOPED_TRACE(::testing::PrintToString(std::array{extent.x, extent.y}));
    hudstate::HudState hud = hudstate::testing::HudBuilder(5000)
                                 .player(3, {10, 10})
                                 .player(4, {20, 10}, true)
                                 .vehicle({5, 5}, false, true)
                                 .vehicle({5, 5}, true, false)
                                 .radar_map(4000)
                                 .build();
    hud.map_extent = extent;
    hud.own_client_known = true;
    hud.on_team = true;
    hud.players[3].ping_ms = 4900;
    hud.pick_material = "map_pick";
    hud.pick_size = 0.5f;
    input::DvarTable dvars;
    ui::testing::RecordingEnv keys;
    ItemFixture f;
    f.material("compass_back");
    for (const std::uint32_t id : kMapIds) {
      EXPECT_TRUE(ownerdraw::draw({hud, dvars, keys, std::span(&objective, 1)}, f.paint, f.ui2d, f.item, id,
                                  {10, 10, 150, 150}, {1, 1, 1, 1}))
          << id;
    }
    EXPECT_TRUE(f.ui2d.draws().empty());
    EXPECT_EQ(hud.radar_lines + hud.radar_marks + hud.objective_marks + hud.vehicle_marks, 0u);
    EXPECT_EQ(hud.drawn.size(), std::size(kMapIds)) << "handled and counted all the same";
  }
}

}  // namespace
}  // namespace ownerdraw
