/*
 * Draws the HUD's foreground pass into a recording context and checks the texts and quads it
 * received. The fixture holds the UI state, the view and the recorder. A test sets view fields,
 * calls draw, then reads the recorder. Since the window maps one pixel to one virtual unit,
 * expected positions can be written as plain numbers. Texts without a translation come back as
 * their keys, which is why many checks look for the key itself.
 */
#include "client/hud/frame.h"

#include <gtest/gtest.h>

#include "client/ui/items.h"
#include "client/ui/testing/menus.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace {

using testkit::DrawKind;

// A 640 × 480 window (one pixel a virtual unit) with every font 48 pixels high and an "endofgame" menu.
class HudFrame : public ::testing::Test {
 protected:
  HudFrame() : ui(ui::testing::state_of({{.name = "endofgame"}})) {
    testkit::add_test_fonts(ui.assets, 48);
    view.snapshot_valid = true;
    view.clock_ms = 1100;
  }
  hud::HudDrawReport draw() {
    // Empties the recorder first, so a test that draws several times sees only the latest frame.
    ctx.clear();
    return hud::draw_frame(ui, ctx, view, teams, {}, 1);
  }
  // Lists image names in draw order; texts are recorded separately and do not appear here.
  std::vector<std::string> quad_images() const {
    std::vector<std::string> names;
    for (const auto* quad : ctx.quads()) names.emplace_back(ctx.image_name(quad->image));
    return names;
  }
  void localize(std::string key, std::string text) {
    ui.assets.localized[std::move(key)] = std::make_shared<const std::string>(std::move(text));
  }
  // The lookup is dereferenced unchecked, which holds because the constructor builds the state
  // with this menu.
  void open_end_of_game() { ui.open_stack = {*ui::find_menu(ui, "endofgame")}; }

  ui::UiState ui;
  testkit::RecordingUi2d ctx;
  hud::HudView view;
  hud::scores::TeamDisplay teams;
};

// Every flag set here would draw something on its own, so an empty recording shows that the
// snapshot check comes first.
TEST_F(HudFrame, NothingWithoutASnapshot) {
  view.snapshot_valid = false;
  view.connection_interrupted = true;
  view.damage_alpha = 1;
  view.followed_name = "him";
  const auto report = draw();
  EXPECT_TRUE(ctx.draws().empty());
  EXPECT_TRUE(report.shown_elements.empty());
}

TEST_F(HudFrame, ConnectionInterruptedBlinksItsIcon) {
  view.connection_interrupted = true;
  // The icon shows while bit 9 (512) of the clock is clear.
  struct Case {
    std::int32_t clock;
    bool has_icon;
  };
  // Clock 1000 lies in 512 to 1023 and 1600 in 1536 to 2047, where the bit is set and the icon
  // hidden. Clock 1100 lies in 1024 to 1535 and 2048 starts the next clear span. The text shows in
  // all four.
  for (const Case c : {Case{1000, false}, Case{1600, false}, Case{1100, true}, Case{2048, true}}) {
    SCOPED_TRACE(c.clock);
    view.clock_ms = c.clock;
    draw();
    ASSERT_EQ(ctx.texts_of(DrawKind::MenuText), std::vector<std::string>{"CGAME_CONNECTIONINTERUPTED"});
    const auto* text = ctx.texts()[0];
    // The key has 26 characters of 8 units each; at half scale that is 104, so the text starts at
    // -52.
    EXPECT_EQ(text->x, -std::trunc(8 * 26 * 0.5f) / 2);
    EXPECT_EQ(text->y, 100);
    EXPECT_EQ(text->align_x, 7);
    EXPECT_EQ(text->align_y, 1);
    EXPECT_EQ(quad_images(), c.has_icon ? std::vector<std::string>{"net_disconnect"} : std::vector<std::string>{});
  }
}

TEST_F(HudFrame, DamageOverlayCoversTheScreen) {
  view.damage_alpha = 0.4f;
  draw();
  ASSERT_EQ(quad_images(), std::vector<std::string>{"white"});
  const auto* quad = ctx.quads()[0];
  // The 640 by 480 window grows by 10 on each side, giving 660 by 500.
  EXPECT_EQ(testkit::rect_values(quad->rect), (std::array<float, 4>{-10, -10, 660, 500}));
  EXPECT_EQ(quad->colour, (ui::Rgba{0.2f, 0, 0, 0.4f}));
}

TEST_F(HudFrame, HitDirectionsFadeInTheirSecondHalf) {
  view.damage_icon.time_ms = 2000;
  // Each pair is a yaw and an age. Age 0 and the ages from 2000 on are left out, so only the hits
  // aged 500 and 1500 are drawn.
  view.hit_directions = {{90, 0}, {90, 500}, {-45, 1500}, {10, 2000}, {10, 2500}};
  draw();
  const auto quads = ctx.quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(ctx.image_name(quads[0]->image), "hit_direction");
  EXPECT_EQ(quads[0]->colour[3], 1);
  EXPECT_FLOAT_EQ(quads[1]->colour[3], 0.5f);
  // Only the icon's time was set, so the size of 128 by 64 and the offset of 128 are the view's
  // defaults.
  EXPECT_EQ(testkit::rect_values(quads[0]->rect), (std::array<float, 4>{320 - 64, 240 + 128, 128, 64}));
  ASSERT_TRUE(quads[1]->rotation);
  // The yaw of -45 degrees is passed on in radians, with the screen's centre as the pivot.
  EXPECT_FLOAT_EQ(quads[1]->rotation->angle, -45 * 0.017453292f);
  EXPECT_EQ(quads[1]->rotation->pivot_x, 320);
  EXPECT_EQ(quads[1]->rotation->pivot_y, 240);

  struct Case {
    const char* what;
    bool has_scope;
    bool in_scope;
    bool replay;
    std::int32_t time;
    std::size_t drawn;
  };
  // The five hits from above stay in the view, so 2 is the full count and 0 means that the whole
  // step was skipped.
  const Case cases[] = {
      {"scope, icons hidden in scope", true, false, false, 2000, 0},
      {"scope, icons shown in scope", true, true, false, 2000, 2},
      {"replay running", false, false, true, 2000, 0},
      {"no icon time", false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the overlay of the case before; its mere presence is what counts as being in a
    // scope.
    view.scope_overlay.reset();
    if (c.has_scope) view.scope_overlay = hud::ScopeOverlay{.material = "scope_overlay"};
    view.damage_icon_in_scope = c.in_scope;
    view.replay_running = c.replay;
    view.damage_icon.time_ms = c.time;
    draw();
    EXPECT_EQ(ctx.quads().size(), c.drawn);
  }
}

TEST_F(HudFrame, FollowingNoticeHintsAndScoreboard) {
  view.followed_name = "Him";
  view.follow_hint_flags = 0x10;
  view.score_rows.emplace_back().name = "Ortega";
  struct Case {
    const char* what;
    bool intermission;
    bool end_of_game_open;
    bool show_scores;
    bool notice;
    bool hints;
    bool scoreboard;
  };
  // In each row exactly one of notice and scoreboard is expected. The last row opens the same
  // end-of-game menu outside intermission, where it hides the hints but not the notice.
  const Case cases[] = {
      {"spectating", false, false, false, true, true, false},
      {"intermission, no menu", true, false, false, false, false, true},
      {"intermission, end of game open", true, true, false, true, false, false},
      {"scores held open", false, false, true, false, false, true},
      {"a menu open", false, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.intermission = c.intermission;
    view.show_scores = c.show_scores;
    ui.open_stack.clear();
    if (c.end_of_game_open) open_end_of_game();
    draw();
    const auto texts = ctx.texts_of(DrawKind::MenuText);
    const bool has_notice = std::ranges::find(texts, "CGAME_FOLLOWING") != texts.end();
    EXPECT_EQ(has_notice, c.notice);
    EXPECT_EQ(has_notice && std::ranges::find(texts, "Him") != texts.end(), c.notice);
    EXPECT_EQ(std::ranges::find(texts, "PLATFORM_FOLLOWSTOP") != texts.end(), c.hints);
    EXPECT_EQ(hud::scoreboard_shown(ui, view), c.scoreboard);
    EXPECT_EQ(std::ranges::find(texts, "CGAME_SB_SCORE") != texts.end(), c.scoreboard);
  }
  // Without the end-of-game menu, intermission always shows the scoreboard.
  ui::UiState bare = ui::testing::state_of({});
  view.show_scores = false;
  view.intermission = true;
  EXPECT_TRUE(hud::scoreboard_shown(bare, view));
}

TEST_F(HudFrame, FollowHintsNameTheBoundKey) {
  localize("PLATFORM_FOLLOWNEXTPLAYER", "Press &&1 to follow the next player");
  localize("PLATFORM_FOLLOWPREVIOUSPLAYER", "&&1 for the previous one");
  localize("KEY_UNBOUND", "UNBOUND");
  view.follow_hint_flags = 0x08 | 0x10;
  // The first two commands for the previous player have no key here, so "+speed" is the first
  // match and SHIFT beats Q.
  view.bind_names = {{"+attack", "MOUSE1"}, {"+speed", "SHIFT"}, {"toggleads", "Q"}};
  draw();
  const auto texts = ctx.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->text, "Press MOUSE1 to follow the next player");
  EXPECT_EQ(texts[1]->text, "SHIFT for the previous one");  // the first command with a key wins
  // This key has no translation yet and contains no "&&1", so it is shown unchanged although its
  // command has no key.
  EXPECT_EQ(texts[2]->text, "PLATFORM_FOLLOWSTOP");
  const float step = texts[1]->y - texts[0]->y;
  EXPECT_GT(step, 0);
  // Two steps above 436, so the third line sits exactly at 436.
  EXPECT_EQ(texts[0]->y, 436 - 2 * step);
  EXPECT_EQ(texts[2]->y - texts[1]->y, step);
  EXPECT_EQ(texts[0]->x, -80);

  localize("PLATFORM_FOLLOWSTOP", "&&1 stops");
  view.follow_hint_flags = 0x10;
  draw();
  // No stop command has a key in the list, so the localized "unbound" text takes its place.
  EXPECT_EQ(ctx.texts_of(DrawKind::MenuText), std::vector<std::string>{"UNBOUND stops"});

  EXPECT_TRUE(hud::follow_hints(0).empty());
  // The three lowest bits ask for no hint.
  EXPECT_TRUE(hud::follow_hints(0x07).empty());
}

}  // namespace
