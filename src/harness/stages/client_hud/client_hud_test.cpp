#include "harness/stages/client_hud/client_hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>
#include <optional>
#include <set>
#include <string_view>
#include <nlohmann/json.hpp>

namespace harness::client_hud {
namespace {

TEST(CompassCounts, TextNamesEachCounterInOrder) {
  EXPECT_EQ(counts_text({.fire_pings = 1, .flag_pings = 0, .marks = 2}), "Counts { fire_pings: 1, flag_pings: 0, marks: 2 }");
}

TEST(VoiceBotTone, TheFirstBlockIsDueAtOnceAndAStallIsCaughtUpWithItsPhase) {
  Tone tone;
  EXPECT_EQ(due_blocks(tone, 1'000).size(), 1u);
  EXPECT_EQ(due_blocks(tone, 1'019).size(), 0u);
  EXPECT_EQ(due_blocks(tone, 1'020).size(), 1u);
  // A pass 100 ms late: five blocks at once, and the clock of blocks stays on its 20 ms grid.
  Tone caught_up = tone;
  const auto late = due_blocks(caught_up, 1'139);
  EXPECT_EQ(late.size(), 5u);
  EXPECT_EQ(caught_up.blocks, 7u);
  EXPECT_EQ(caught_up.next_due_ms, 1'140u);

  // The same seven blocks made one pass at a time are the same bytes: the phase runs on across blocks.
  Tone steady;
  std::vector<net::voice::VoiceBlock> one_by_one;
  for (std::uint64_t t = 1'000; t <= 1'120; t += 20) {
    for (const auto& block : due_blocks(steady, t)) one_by_one.push_back(block);
  }
  ASSERT_EQ(one_by_one.size(), 7u);
  for (std::size_t i = 0; i < late.size(); ++i) EXPECT_EQ(late[i], one_by_one[2 + i]) << "block " << 2 + i;
}

TEST(VoiceBotTone, BlocksDecodeToTheFourHundredHertzTone) {
  Tone tone;
  std::vector<std::int16_t> decoded;
  for (std::uint64_t t = 0; t < 200; t += 20) {
    for (const auto& block : due_blocks(tone, t)) {
      const auto samples = net::voice::decode_block(block);
      ASSERT_TRUE(samples.has_value());
      decoded.insert(decoded.end(), samples->begin(), samples->end());
    }
  }
  ASSERT_EQ(decoded.size(), 1'600u);
  // After the coder has settled, every sample follows the tone closely; a tone of another frequency or
  // phase would be thousands off.
  double worst = 0;
  for (std::size_t n = 160; n < decoded.size(); ++n) {
    const double ideal = 8000.0 * std::sin(2.0 * std::numbers::pi * 400.0 * static_cast<double>(n) / 8000.0);
    worst = std::max(worst, std::abs(decoded[n] - ideal));
  }
  EXPECT_LT(worst, 800.0);
  EXPECT_EQ(tone_sample(0), 0);
  EXPECT_NEAR(tone_sample(5), 8000, 1);  // a quarter period of 400 Hz at 8 kHz
  EXPECT_NEAR(tone_sample(15), -8000, 1);
}

}  // namespace
}  // namespace harness::client_hud

namespace harness {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

TEST(ListHelpers, ChangedHudFieldsLeaveOkAndIdOut) {
  const Json before = Json::parse(R"({"ok": true, "id": 3, "score": 10, "team": "axis", "ammo": 30})");
  const Json now = Json::parse(R"({"ok": false, "id": 4, "score": 10, "team": "allies", "ammo": 30.0, "kills": 1})");
  EXPECT_EQ(client_hud::changed_fields(now, before),
            (Texts{"ammo=30.0 (was 30)", "kills=1 (was null)", R"(team="allies" (was "axis"))"}));
  EXPECT_TRUE(client_hud::changed_fields(before, before).empty());
  EXPECT_EQ(client_hud::changed_fields(Json::parse(R"({"a": [1]})"), Json()), (Texts{"a=[1] (was null)"}));
}

}  // namespace
}  // namespace harness

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

TEST(SelectionHelpers, HudNamesAreTheHudPrefixedTextsOfAnArray) {
  struct Case {
    std::string_view name;
    json value;
    Texts names;
  };
  const Case cases[] = {
      {"texts in order", json::array({"hud_compass", "ui_arrow", "hud_", "HUD_x", "hud_ammo"}),
       {"hud_compass", "hud_", "hud_ammo"}},
      {"the bare word is not taken", json::array({"hud", "hu"}), {}},
      {"numbers are not texts", json::array({1, 2, 3}), {}},
      {"no array", json{{"hud_a", 1}}, {}},
      {"a text alone", json("hud_a"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client_hud::hud_names(c.value), c.names);
  }
}

}  // namespace
}  // namespace harness::selection_helpers
