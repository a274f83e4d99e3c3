#include "client/effects/bolted.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/effects/testing/bolted.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"

namespace effects {
namespace {

using testing::at;
using testing::bolted;
using testing::tags;

struct Bolted : ::testing::Test {
  ClientEffects effects{.system = fx::new_system(fx::testing::make_library({}), fx::testing::simple_step)};
  fx::testing::FakeWorld world;
  const fx::EffectDefRef lasting = fx::testing::make_def({.name = "lasting", .one_shot = {{.life = {100000, 0}}}});
  const fx::EffectDefRef brief = fx::testing::make_def({.name = "brief", .one_shot = {{.life = {5, 0}}}});

  fx::Handle spawn(const fx::EffectDefRef& def) {
    const fx::Handle handle = fx::spawn(effects.system, def, at({0, 0, 0}), 0);
    EXPECT_NE(handle, 0u);
    return handle;
  }
  // Where the effect will be after its next update; none when nothing moved it.
  std::optional<fx::FxPlacement> moved_to(fx::Handle handle) {
    return fx::find_effect(effects.system, handle)->pending_placement;
  }
};

TEST_F(Bolted, EndedEffectsGoAndTheRestKeepTheirOrder) {
  const fx::Handle a = spawn(lasting), ended = spawn(brief), b = spawn(lasting), c = spawn(lasting);
  fx::update(effects.system, 100, world);
  ASSERT_FALSE(fx::find_slot(effects.system, ended));
  effects.tags[7] = tags({{kFlashTag, {1, 2, 3}}});
  effects.tags[8] = tags({{kFlashTag, {4, 5, 6}}});
  std::vector<BoltedEffect> list = {bolted(a, 7), bolted(ended, 8), bolted(b, 9), bolted(c, 8), bolted(0, 7)};
  follow_bolted(list, effects);
  // The ended effect goes though its entity is still there; entity 9 has no tag record and stays put.
  EXPECT_EQ(list, (std::vector<BoltedEffect>{bolted(a, 7), bolted(b, 9), bolted(c, 8)}));
  EXPECT_EQ(moved_to(a), at({1, 2, 3}));
  EXPECT_EQ(moved_to(b), std::nullopt);
  EXPECT_EQ(moved_to(c), at({4, 5, 6}));

  std::vector<BoltedEffect> none;
  follow_bolted(none, effects);
  EXPECT_TRUE(none.empty());
}

TEST_F(Bolted, EachEntryFollowsItsOwnSlotWhenItIsPlaced) {
  const fx::Handle flash = spawn(lasting), brass = spawn(lasting), knife = spawn(lasting), odd = spawn(lasting);
  effects.tags[3] = tags({{kBrassTag, {0, 9, 0}}, {kKnifeTag, {0, 0, 9}}});
  std::vector<BoltedEffect> list = {bolted(flash, 3, kFlashTag), bolted(brass, 3, kBrassTag),
                                    bolted(knife, 3, kKnifeTag), bolted(odd, 3, 3)};
  follow_bolted(list, effects);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(moved_to(flash), std::nullopt);  // its slot is absent
  EXPECT_EQ(moved_to(brass), at({0, 9, 0}));
  EXPECT_EQ(moved_to(knife), at({0, 0, 9}));
  EXPECT_EQ(moved_to(odd), std::nullopt);  // no such slot
}

TEST_F(Bolted, TheLocalPlayerFollowsItsOwnRecord) {
  const fx::Handle mine = spawn(lasting), theirs = spawn(lasting), unset = spawn(lasting);
  effects.tags[2] = tags({{kFlashTag, {2, 2, 2}}});
  effects.tags[5] = tags({{kFlashTag, {5, 5, 5}}});
  effects.tags[0xFFFF] = tags({{kFlashTag, {6, 6, 6}}});

  // No local client yet (-1): every entity reads the map, 0xFFFF included.
  std::vector<BoltedEffect> list = {bolted(unset, 0xFFFF)};
  follow_bolted(list, effects);
  EXPECT_EQ(moved_to(unset), at({6, 6, 6}));

  // The local player's record stands in for the map's entry of its number; while it is absent the effect
  // stays where it is.
  effects.local_client = 2;
  list = {bolted(mine, 2), bolted(theirs, 5)};
  follow_bolted(list, effects);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(moved_to(mine), std::nullopt);
  EXPECT_EQ(moved_to(theirs), at({5, 5, 5}));

  effects.local_tags = tags({{kFlashTag, {9, 9, 9}}});
  follow_bolted(list, effects);
  EXPECT_EQ(moved_to(mine), at({9, 9, 9}));
}

}  // namespace
}  // namespace effects
