#include "client/effects/bolted.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/effects/testing/bolted.h"
#include "fx/place.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"
#include "logging/capture.h"

namespace effects {
namespace {

using fx::operator+=;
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

// Effects bolted to a model's named tag: entity 5 carries model 7, whose "tag_fire" sits where `tag` says.
struct BoltRig {
  static constexpr std::uint16_t kEntity = 5, kModel = 7;
  static constexpr std::uint32_t kRelative = 0x80;  // elements that move with their effect
  const fx::EffectDefRef smoke = fx::testing::make_def(
      {.name = "fx/smoke",
       .looping = {{.flags = kRelative, .spawn = {100, 1}, .life = {100000, 0}}},
       .one_shot = {{.flags = kRelative, .life = {100000, 0}}}});
  const fx::EffectDefRef puff =
      fx::testing::make_def({.name = "fx/puff", .one_shot = {{.flags = kRelative, .life = {50, 0}}}});
  // The pool's own step: it settles each move the service asks for, which the follow measurements rest on.
  ClientEffects effects{.system = fx::new_system(fx::testing::make_library({smoke, puff}))};
  fx::testing::FakeWorld world;
  std::vector<net::EntityState> entities{net::EntityState{.number = kEntity, .type = 6}};
  std::optional<fx::FxPlacement> tag = at({10, 0, 0});

  void request(const std::string& effect = "fx/smoke") {
    effects.bolt_requests.push_back({.effect = effect, .tag = "tag_fire", .entity = kEntity, .model_index = kModel});
  }
  void draw(std::uint16_t model = kModel) {
    update_bolted(effects, kEntity, model, [&](std::string_view name) {
      EXPECT_EQ(name, "tag_fire");
      return tag;
    });
  }
  // One frame: the pool advances, then every request is serviced; the events logged meanwhile.
  std::vector<logging::CapturedEvent> frame(std::int32_t now) {
    return logging::capture_events([&] {
      fx::update(effects.system, now, world);
      flush_pending(effects, entities, now);
    });
  }
  const fx::FxEffect* running() {
    if (effects.bolt_requests.empty() || !effects.bolt_requests[0].handle) return nullptr;
    return fx::find_effect(effects.system, *effects.bolt_requests[0].handle);
  }
};
struct BoltRequests : ::testing::Test, BoltRig {};

TEST_F(BoltRequests, AModelDrawnOnTheThirdFrameGetsItsEffectAtTheNextService) {
  request();
  EXPECT_TRUE(frame(100).empty());
  EXPECT_TRUE(frame(200).empty());
  draw();
  frame(300);
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->placement.origin, (fx::Vec3{10, 0, 0}));
  tag = at({12, 0, 0});
  draw();
  frame(400);
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(fx::first_relative_elem(effects.system, *effects.bolt_requests[0].handle)->origin,
            (fx::Vec3{12, 0, 0}));
  EXPECT_EQ(spawn_count(effects, "play_fx_on_tag"), 1u);
  EXPECT_EQ(effects.bolt_stats.resolved_frames, 2u);
  EXPECT_EQ(effects.bolt_stats.follow_error, 0.0f);
  EXPECT_EQ(effects.bolt_stats.missing_tags, 0u);
}

TEST_F(BoltRequests, ARequestEndsCountedUnderItsCause) {
  struct Case {
    const char* name;
    std::function<void(BoltRig&)> act;  // after the effect started at 100
    BoltStats stats;
    bool effect_stopped;
  };
  const Case cases[] = {
      {"the entity leaves the snapshot", [](BoltRig& t) { t.entities.clear(); },
       {.resolved_frames = 1, .stopped = 1}, true},
      {"the entity restarts", [](BoltRig& t) { t.entities[0].flags ^= kRestartFlag; },
       {.resolved_frames = 1, .stopped = 1}, true},
      {"the drawn model loses the tag", [](BoltRig& t) {
         t.tag.reset();
         t.draw();
       },
       {.resolved_frames = 1, .stopped = 1, .missing_tags = 1}, true},
      // The swapped model is followed while it has the tag; without it the effect stops, and the asked
      // model's tag was never missing.
      {"a swapped model without the tag", [](BoltRig& t) {
         t.tag.reset();
         t.draw(kModel + 1);
       },
       {.resolved_frames = 1, .stopped = 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoltRig t;
    t.request();
    t.draw();
    t.frame(100);
    const fx::Handle handle = *t.effects.bolt_requests.at(0).handle;
    c.act(t);
    t.frame(200);
    EXPECT_TRUE(t.effects.bolt_requests.empty());
    const BoltStats& s = t.effects.bolt_stats;
    EXPECT_EQ(s.resolved_frames, c.stats.resolved_frames);
    EXPECT_EQ(s.stopped, c.stats.stopped);
    EXPECT_EQ(s.expired, 0u);
    EXPECT_EQ(s.missing_tags, c.stats.missing_tags);
    // A stopped loop spawns no more; what it spawned fades out.
    const fx::FxEffect* effect = fx::find_effect(t.effects.system, handle);
    ASSERT_NE(effect, nullptr);
    EXPECT_LE(effect->loop_end_msec, 200);
  }
}

TEST_F(BoltRequests, AFinishedOneShotCountsAsExpired) {
  request("fx/puff");
  draw();
  frame(100);
  ASSERT_NE(running(), nullptr);
  frame(300);  // its element lived 50 ms
  EXPECT_TRUE(effects.bolt_requests.empty());
  EXPECT_EQ(effects.bolt_stats.expired, 1u);
  EXPECT_EQ(effects.bolt_stats.stopped, 0u);
}

TEST_F(BoltRequests, AModelNeverDrawnOrWithoutTheTagIsGivenUp) {
  request();
  for (const std::int32_t now : {100, 600, 1100}) {
    EXPECT_TRUE(frame(now).empty());
    ASSERT_EQ(effects.bolt_requests.size(), 1u) << now;
  }
  // Drawn with another model, a waiting request keeps waiting.
  tag.reset();
  draw(kModel + 1);
  const auto events = frame(1101);
  EXPECT_TRUE(effects.bolt_requests.empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, kNeverDrawn);
  EXPECT_EQ(events[0].field("entity"), "5");
  EXPECT_EQ(events[0].field("type"), "6");
  EXPECT_TRUE(bolt_entity_never_drawn(events[0]));
  logging::CapturedEvent quoting = events[0];
  quoting.message = "warn: " + std::string(kNeverDrawn) + " (twice)";
  EXPECT_TRUE(bolt_entity_never_drawn(quoting));
  EXPECT_EQ(effects.bolt_stats.missing_tags, 1u);

  request();
  draw();  // the asked model, without the tag
  const auto lacking = frame(1200);
  EXPECT_TRUE(effects.bolt_requests.empty());
  ASSERT_EQ(lacking.size(), 1u);
  EXPECT_EQ(lacking[0].message, kTagNotFound);
  EXPECT_EQ(lacking[0].field("tag"), "tag_fire");
  EXPECT_FALSE(bolt_entity_never_drawn(lacking[0]));
  EXPECT_EQ(effects.bolt_stats.missing_tags, 2u);

  tag = at({0, 0, 0});
  request("fx/unknown");
  draw();
  const auto unknown = frame(1300);
  EXPECT_TRUE(effects.bolt_requests.empty());
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].message, "effect not in the library");
  EXPECT_TRUE(effects.missing_names.contains("fx/unknown"));
  EXPECT_EQ(effects.bolt_stats.missing_tags, 2u);  // a missing effect is not a missing tag
  EXPECT_EQ(spawn_count(effects, "play_fx_on_tag"), 0u);
}

TEST_F(BoltRequests, DriftIsMeasuredOnlyAfterHalfASecond) {
  struct Case {
    const char* name;
    fx::Vec3 step;        // the tag's move each frame of 100 ms
    std::int32_t frames;  // after the start
    float tag_displacement;
  };
  const Case cases[] = {
      {"a still entity", {0, 0, 0}, 8, 0},
      {"a moving entity, for less than 500 ms", {3, 4, 0}, 4, 0},
      {"a moving entity, for 500 ms", {3, 4, 0}, 5, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoltRig t;
    t.request();
    t.draw();
    t.frame(100);
    for (std::int32_t k = 1; k <= c.frames; ++k) {
      t.tag->origin += c.step;
      t.draw();
      t.frame(100 + 100 * k);
    }
    ASSERT_EQ(t.effects.bolt_requests.size(), 1u);
    EXPECT_NEAR(t.effects.bolt_stats.tag_displacement, c.tag_displacement, 1e-4);
    // The first element moves with its effect, so it drifts as the tag does and follows it exactly.
    EXPECT_NEAR(t.effects.bolt_stats.element_displacement, c.tag_displacement, 1e-4);
    EXPECT_NEAR(t.effects.bolt_stats.follow_error, 0, 1e-4);
  }
}

}  // namespace
}  // namespace effects
