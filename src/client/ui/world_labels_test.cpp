/*
 * Draws world icons and overhead names into a recording 2D context and compares the quads and
 * texts that come out with hand-worked positions, sizes and colours. The fixture holds the screen,
 * fonts, rank lookups, camera and settings; a test changes what it needs and calls draw, which
 * forgets the previous recording but keeps the statistics. Those build up from draw to draw within
 * a test. Expected numbers rest on a 1920 × 1080 screen, 16-pixel font lines and characters 8
 * pixels wide.
 */
#include "client/ui/world_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testkit/ui2d/recording_ui2d.h"

namespace ui::paint {
namespace {

// Looking along +y: clip x is the world x, clip y the world z, and clip w the depth y; a point straight
// ahead lands on the screen's centre.
FrameView forward_view() {
  FrameView view;
  view.valid = true;
  view.labels = true;
  // Row i holds what world component i adds to the clip vector: the second row sends y to w, the
  // third sends z to clip y. Clip z stays 0.
  view.view_projection = {{{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}}};
  // Index 1 exists but is empty and index 2 lies past the end: two ways in which a lookup by index
  // gives no image.
  view.icon_names = {"compass_flag", ""};
  return view;
}

class WorldLabels : public ::testing::Test {
 protected:
  WorldLabels() {
    ui.placement = screen_placement(1920, 1080);  // scales 2.25, centre (960, 540)
    testkit::add_test_fonts(ui.assets, 16);
  }
  void draw(const LabelLists& labels) {
    ctx.clear();
    draw_world_labels(ui, ctx, hud, view, labels, settings, stats);
  }

  UiState ui;
  testkit::RecordingUi2d ctx;
  testkit::FakeHudLookups hud;
  FrameView view = forward_view();
  LabelSettings settings{.near_distance = 500, .far_distance = 1500, .far_alpha = 0.25f, .text_scale = 1,
                         .rank_icon_scale = 1.5f, .rank_text_scale = 0.5f, .font_id = 1, .min_icon_size = 0};
  LabelStatistics stats;
};

TEST_F(WorldLabels, IconsBySizeRuleNameAndMinimum) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    WorldIcon icon;
    float minimum;
    std::optional<std::string> image;  // none: skipped
    // Half the icon's side in pixels; the icon is centred on its projected point, so its corner is
    // (960 - half, 540 - half).
    float half = 0;
  };
  // The halves are fractions of the half height 540: 0.043 × 540 = 23.22, a minimum of 0.05 gives
  // 27, and size 10 at depth 100 gives 0.2 × 540 = 108. Depth 0.5 counts as 1, so size 0 gives 10
  // × 540 = 5400 and not twice that. A NaN minimum must act like a minimum of 0.
  const Case cases[] = {
      {"constant size 0", {.name = "hud_obj", .position = {0, 100, 0}, .constant_size = 1}, 0, "hud_obj", 23.22f},
      {"minimum larger", {.name = "hud_obj", .position = {0, 100, 0}, .constant_size = 1}, 0.05f, "hud_obj", 27},
      {"NaN minimum", {.name = "hud_obj", .position = {0, 100, 0}, .constant_size = 1}, nan, "hud_obj", 23.22f},
      // (10 + 10) / depth 100 × the length of the matrix's second column, 1.
      {"by depth", {.name = "hud_obj", .position = {0, 100, 0}, .size = 10}, 0, "hud_obj", 108},
      {"depth below 1", {.name = "hud_obj", .position = {0, 0.5f, 0}, .size = 0}, 0, "hud_obj", 5400},
      {"by index", {.name_index = 0, .position = {0, 100, 0}, .constant_size = 1}, 0, "compass_flag", 23.22f},
      {"index past the table", {.name_index = 2, .position = {0, 100, 0}, .constant_size = 1}, 0, std::nullopt},
      {"empty name in the table", {.name_index = 1, .position = {0, 100, 0}, .constant_size = 1}, 0, std::nullopt},
      {"empty name", {.name = "", .position = {0, 100, 0}, .constant_size = 1}, 0, std::nullopt},
      {"on the camera plane", {.name = "hud_obj", .position = {0, 0, 0}, .constant_size = 1}, 0, std::nullopt},
      {"behind", {.name = "hud_obj", .position = {0, -50, 0}, .constant_size = 1}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The maxima outlast a draw, so a skipped icon's case would otherwise still see the 1 left by
    // the case before it.
    stats = {};
    settings.min_icon_size = c.minimum;
    draw({.icons = {c.icon}});
    const auto quads = ctx.quads();
    if (!c.image) {
      EXPECT_TRUE(quads.empty());
      EXPECT_EQ(stats.most_icons_drawn, 0u);
      EXPECT_TRUE(stats.icon_names.empty());
      continue;
    }
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(ctx.image_name(quads[0]->image), *c.image);
    EXPECT_NEAR(quads[0]->rect.width, 2 * c.half, 0.01);
    EXPECT_NEAR(quads[0]->rect.height, 2 * c.half, 0.01);
    EXPECT_NEAR(quads[0]->rect.x, 960 - c.half, 0.01);
    EXPECT_NEAR(quads[0]->rect.y, 540 - c.half, 0.01);
    EXPECT_EQ(quads[0]->colour, (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(stats.most_icons_drawn, 1u);
    EXPECT_TRUE(stats.icon_names.contains(*c.image));
  }
}

TEST_F(WorldLabels, IconsLandWhereTheyProject) {
  draw({.icons = {{.name = "a", .position = {50, 100, 25}, .constant_size = 1}}});
  // ndc (0.5, 0.25): x (0.75 × 1920), y ((0.5 - 0.125) × 1080).
  const auto quads = ctx.quads();
  ASSERT_EQ(quads.size(), 1u);
  // The centre is rebuilt from corner and size, so the check does not depend on the icon's size.
  // Screen y runs downwards: ndc 0.25 lifts the point 0.25 × 540 = 135 above 540.
  EXPECT_NEAR(quads[0]->rect.x + quads[0]->rect.width / 2, 1440, 0.01);
  EXPECT_NEAR(quads[0]->rect.y + quads[0]->rect.height / 2, 405, 0.01);
}

TEST_F(WorldLabels, NamesFadeWithDistance) {
  struct Case {
    float distance;
    float fade;
  };
  // The fade is linear between the two distances and flat outside them: 1000 is halfway from 500
  // to 1500, so 1 - 0.5 × 0.75 = 0.625.
  const Case cases[] = {{100, 1}, {500, 1}, {1000, 0.625f}, {1500, 0.25f}, {2000, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_FLOAT_EQ(distance_fade(settings, c.distance), c.fade);
    draw({.names = {{.name = "Bob", .position = {0, c.distance, 0}}}});
    const auto texts = ctx.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0]->scale, c.fade / 2.25f);
    // Centred by half its truncated width at the faded scale.
    EXPECT_EQ(texts[0]->x, std::round(960 - std::trunc(24 * c.fade) * 0.5f));
  }
  // Near and far at one distance: a name there is still near.
  settings.far_distance = settings.near_distance;
  // Far minus near is 0 here, so a plain interpolation would give 0 / 0; the near side has to win
  // at exactly 500.
  EXPECT_EQ(distance_fade(settings, 500), 1.0f);
}

TEST_F(WorldLabels, NameWithRankBadge) {
  hud.ranks[{4, 1}] = {.icon_material = "rank_sgt", .text = "12"};
  draw({.names = {{.name = "Bob", .colour = {1, 0, 0, 0.5f}, .position = {0, 100, 0}, .rank = 4, .prestige = 1}}});

  // The recording keeps the drawing order: the name first, then the icon, then the rank text.
  const auto draws = ctx.draws();
  ASSERT_EQ(draws.size(), 3u);
  const auto& name = draws[0];
  EXPECT_EQ(name.kind, testkit::DrawKind::MenuText);
  EXPECT_EQ(name.text, "Bob");
  EXPECT_EQ(name.x, 948);  // 960 - 24 / 2
  EXPECT_EQ(name.y, 540);
  EXPECT_EQ(name.colour, (Rgba{1, 0, 0, 0.5f}));
  EXPECT_EQ(name.font_id, 1u);
  EXPECT_EQ(name.style, 3);
  EXPECT_EQ(name.align_x, 5);
  EXPECT_EQ(name.align_y, 5);

  // Line 16, icon 1.5 × 16 = 24, rank text "12" at scale 0.5 is 8 wide: the icon starts 2 + 8 + 24 left.
  const auto& icon = draws[1];
  EXPECT_EQ(icon.kind, testkit::DrawKind::Quad);
  EXPECT_EQ(ctx.image_name(icon.image), "rank_sgt");
  EXPECT_EQ(icon.rect.x, 914);
  EXPECT_EQ(icon.rect.y, 520);  // 540 - (16 + 24) / 2
  EXPECT_EQ(icon.rect.width, 24);
  EXPECT_EQ(icon.rect.height, 24);
  // The badge takes only the alpha from the name's colour: icon and rank text stay white although
  // the name is red.
  EXPECT_EQ(icon.colour, (Rgba{1, 1, 1, 0.5f}));

  const auto& rank = draws[2];
  EXPECT_EQ(rank.text, "12");
  // The rank text starts where the icon ends, 914 + 24, and itself ends at 946, which leaves the
  // 2-pixel gap before the name at 948.
  EXPECT_EQ(rank.x, 938);
  EXPECT_EQ(rank.y, 542);  // a quarter of the rank text's 8-pixel line below
  EXPECT_FLOAT_EQ(rank.scale, 0.5f / 2.25f);
  EXPECT_EQ(rank.colour, (Rgba{1, 1, 1, 0.5f}));
  EXPECT_EQ(rank.style, 3);
}

TEST_F(WorldLabels, NoRankAnswerDrawsTheNameAlone) {
  // No entry exists for rank 9, so the lookup fails and neither icon nor rank text may appear.
  draw({.names = {{.name = "Bob", .position = {0, 100, 0}, .rank = 9}}});
  EXPECT_EQ(ctx.texts_of(testkit::DrawKind::MenuText), std::vector<std::string>{"Bob"});
  EXPECT_TRUE(ctx.quads().empty());
}

TEST_F(WorldLabels, MissingFontStillDrawsWithZeroMeasures) {
  // A name that sets neither rank nor prestige is looked up under {0, 0}.
  hud.ranks[{0, 0}] = {.icon_material = "rank_pvt", .text = "1"};
  ui.assets.fonts.clear();
  draw({.names = {{.name = "Bob", .position = {0, 100, 0}}}});
  const auto draws = ctx.draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].x, 960);
  EXPECT_EQ(draws[1].rect.width, 0);  // the icon scales with the missing font's line
  // Only the fixed gap of 2 is left once the icon and the rank text measure 0.
  EXPECT_EQ(draws[1].rect.x, 958);
  EXPECT_EQ(draws[2].y, 540);
}

TEST_F(WorldLabels, StatisticsKeepTheirMaximaAcrossFrames) {
  const WorldIcon ahead{.name = "a", .position = {0, 100, 0}, .constant_size = 1};
  const WorldIcon behind{.name = "b", .position = {0, -100, 0}, .constant_size = 1};
  const OverheadName counted{.name = "Al", .position = {0, 100, 0}, .counted = true};
  const OverheadName plain{.name = "Bo", .position = {0, 100, 0}};
  const OverheadName counted_behind{.name = "Cy", .position = {0, -100, 0}, .counted = true};

  // The same icon twice counts as two drawn but leaves one entry in the name set. Whatever is
  // behind the camera adds to neither maximum, and its name is not collected.
  draw({.icons = {ahead, ahead, behind}, .names = {plain, counted, counted_behind}});
  EXPECT_EQ(stats.most_icons_drawn, 2u);
  EXPECT_EQ(stats.most_names_in_view, 2u);
  EXPECT_EQ(stats.counted_frames, 1u);
  EXPECT_EQ(stats.icon_names, (std::set<std::string, std::less<>>{"a"}));

  // A smaller frame keeps the maxima; a counted name only behind the camera counts no frame.
  draw({.icons = {{.name = "c", .position = {0, 100, 0}}}, .names = {plain, counted_behind}});
  EXPECT_EQ(stats.most_icons_drawn, 2u);
  EXPECT_EQ(stats.most_names_in_view, 2u);
  EXPECT_EQ(stats.counted_frames, 1u);
  EXPECT_EQ(stats.icon_names, (std::set<std::string, std::less<>>{"a", "c"}));

  draw({.names = {counted, counted}});
  EXPECT_EQ(stats.counted_frames, 2u);  // once a frame however many
}

TEST_F(WorldLabels, ViewWithoutLabelsDrawsAndCountsNothing) {
  // Each flag is switched off alone, so both must be set for labels to appear. Everything in the
  // lists is straight ahead and would be drawn and counted otherwise.
  for (const auto& [valid, labels] : {std::pair{false, true}, std::pair{true, false}}) {
    view.valid = valid;
    view.labels = labels;
    draw({.icons = {{.name = "a", .position = {0, 100, 0}}},
          .names = {{.name = "Al", .position = {0, 100, 0}, .counted = true}}});
    EXPECT_TRUE(ctx.draws().empty());
    EXPECT_EQ(stats.most_icons_drawn, 0u);
    EXPECT_EQ(stats.most_names_in_view, 0u);
    EXPECT_EQ(stats.counted_frames, 0u);
    EXPECT_TRUE(stats.icon_names.empty());
  }
}

}  // namespace
}  // namespace ui::paint
