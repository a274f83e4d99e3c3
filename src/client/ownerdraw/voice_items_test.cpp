/*
 * Checks the voice items by drawing into a recording drawer and comparing the rectangles, colours,
 * texts and HUD counters left behind. The meter tests call the routine directly and repeat it,
 * because its level depends on the peaks of earlier calls. The filter tests go through the
 * dispatcher instead, so they also cover the mapping from item id to list slot and filter.
 */
#include "client/ownerdraw/voice_items.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "client/hudstate/testing/hud_builder.h"
#include "client/ownerdraw/testing/item_fixture.h"
#include "client/ui/testing/recording_env.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;
using Rect = std::array<float, 4>;

void expect_rect(const render::ui2d::Rect& got, const Rect& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect_values(got)[i], want[i], 1e-3f) << "component " << i;
}

TEST(RecordMeter, FrameAlwaysAndFillInsideATwoUnitBorder) {
  ItemFixture f;
  f.colour = {1, 0, 0, 0.5f};  // not used
  f.material("voice_meter");   // not used
  record_meter(f.context(), f.hud);
  const Rect frame[] = {{100, 200, 40, 1}, {100, 219, 40, 1}, {100, 201, 1, 18}, {139, 201, 1, 18}};
  ASSERT_EQ(f.ui2d.quads().size(), 4u);  // a silent microphone: the frame alone
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[i]->image), "white");
    EXPECT_EQ(rect_values(f.ui2d.quads()[i]->rect), frame[i]) << i;
    EXPECT_EQ(f.ui2d.quads()[i]->colour, (ui::Rgba{1, 1, 1, 1}));
  }
  EXPECT_TRUE(f.hud.record_meter_shown);
  EXPECT_EQ(f.hud.record_meter_rect, (std::array<float, 4>{100, 200, 40, 20}));

  // Six loud peaks fill the ring: level 1.
  f.hud.record_peak = 32767;
  // The silent call above already put one zero in the ring, so it takes six loud calls to push it
  // out. Together they make the seven marks expected below.
  for (int i = 0; i < 6; ++i) {
    f.ui2d.clear();
    record_meter(f.context(), f.hud);
  }
  EXPECT_NEAR(f.hud.record_level, 1, 1e-5f);
  EXPECT_EQ(f.hud.record_meter_marks, 7u);
  ASSERT_EQ(f.ui2d.quads().size(), 5u);
  // The fill is drawn before the frame, so it is quad 0. Its width is 1 × 40 - 4 = 36.
  expect_rect(f.ui2d.quads()[0]->rect, {102, 202, 36, 16});
}

TEST(RecordMeter, LevelIsTheMeanOfTheLastSixPeaks) {
  ItemFixture f;
  const float peaks[] = {32767, 0, 0, 0, 0, 0, 0, 16383.5f};
  // The one loud peak counts for a sixth during six calls and drops out on the seventh. The last
  // peak is half of full scale, hence 0.5 / 6.
  const float levels[] = {1.0f / 6, 1.0f / 6, 1.0f / 6, 1.0f / 6, 1.0f / 6, 1.0f / 6, 0, 0.5f / 6};
  for (std::size_t i = 0; i < std::size(peaks); ++i) {
    f.hud.record_peak = peaks[i];
    f.ui2d.clear();
    f.rect = {0, 0, 12, 8};
    record_meter(f.context(), f.hud);
    EXPECT_NEAR(f.hud.record_level, levels[i], 1e-6f) << i;
  }
  // A level of 0.5 / 6 on a 12-wide meter leaves no width inside the border: no fill.
  EXPECT_EQ(f.ui2d.quads().size(), 4u);
}

// A HUD with Ann (friendly) and Bob (other team) talking, drawn through the dispatcher.
struct TalkFixture {
  hudstate::HudState hud = hudstate::testing::HudBuilder(5000).talker(2, "Ann").talker(7, "Bob", true).build();
  input::DvarTable dvars;
  ui::testing::RecordingEnv keys;
  ItemFixture item;

  // Clears the drawer first, so the result holds the texts of this one id and none from an earlier
  // call.
  std::vector<std::string> names(std::uint32_t id) {
    item.ui2d.clear();
    ownerdraw::draw({hud, dvars, keys}, item.paint, item.ui2d, item.item, id, item.rect, item.colour);
    std::vector<std::string> out;
    for (const auto* text : item.ui2d.texts()) out.push_back(text->text);
    return out;
  }
};

TEST(Talker, HudListFollowsTheFilterMenuListShowsAll) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string draw_talk;
    Names hud;  // ids 193 and 194
  };
  const Case cases[] = {
      {"0", {}}, {"1", {"Ann", "Bob"}}, {"2", {"Ann"}}, {"3", {"Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw_talk);
    TalkFixture f;
    input::cvar::set(f.dvars, "cg_drawTalk", c.draw_talk, false);
    Names hud = f.names(193);
    // A filtered talker keeps his slot: with filter 3, id 193 draws nothing and Bob still comes
    // from id 194, not one place earlier.
    for (const auto& name : f.names(194)) hud.push_back(name);
    EXPECT_EQ(hud, c.hud);
    EXPECT_EQ(f.hud.talker_marks, c.hud.size());
    EXPECT_EQ(f.names(268), Names{"Bob"});  // the menu list is not filtered
    EXPECT_EQ(f.hud.ui_talker_marks, 1u);
  }
}

TEST(Talker, IconAndNameBesideItInTheItemColour) {
  ItemFixture f;
  f.hud.talkers.push_back({"Ann", 2, false});
  f.colour = {0.2f, 0.4f, 0.6f, 0.8f};
  talker(f.context(), f.hud, 0, true);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "voice_on");
  EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (Rect{100, 200, 40, 20}));
  EXPECT_EQ(f.ui2d.quads()[0]->colour, f.colour);
  ASSERT_EQ(f.ui2d.texts().size(), 1u);
  const auto& name = *f.ui2d.texts()[0];
  // The name starts 2 units right of the icon: 100 + 40 + 2. Its y adds half the line height of 48
  // to the icon's middle.
  EXPECT_EQ(name.x, 142);
  EXPECT_EQ(name.y, 200 + (20 + 48) / 2);
  EXPECT_EQ(name.colour, f.colour);
  EXPECT_EQ((std::array{name.align_x, name.align_y}), (std::array{5, 5}));
}

TEST(Talker, ASlotPastTheListDrawsAndCountsNothing) {
  TalkFixture f;
  // With two talkers listed, these ids ask for slots 2 and 3 of the HUD list and of the menu list.
  // The counters checked at the end add up over all four calls.
  for (const std::uint32_t id : {195u, 196u, 269u, 270u}) EXPECT_TRUE(f.names(id).empty()) << id;
  EXPECT_TRUE(f.item.ui2d.quads().empty());
  EXPECT_EQ(f.hud.talker_marks + f.hud.ui_talker_marks, 0u);
}

}  // namespace
}  // namespace ownerdraw
