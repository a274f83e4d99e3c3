/*
 * Drives the corpse functions with fake bodies, ragdolls and sources, and checks what ends up in
 * the table, the fakes' counters and the drawn parts. The rig ties these together: each update
 * draws one entity at the step's current time, and tests move that time or pass a later one to the
 * settling and expiry calls. Limits are checked at their edges, such as just before and exactly at
 * five seconds. The last two tests cover blasts, first their effect on settled ragdolls and then
 * how events turn into them.
 */
#include "client/netplay/corpses/corpses.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/netplay/corpses/testing/body_fakes.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;
using testing::part_names;

// Returns a default trace and zero contents for every query; updates need a non-null world before
// they step a ragdoll.
class EmptyWorld final : public sim::cm::TraceWorld {
 public:
  sim::cm::Trace trace_box(const Vec3&, const Vec3&, const Vec3&, const Vec3&, std::uint16_t,
                           std::int32_t) const override {
    return {};
  }
  std::int32_t point_contents(const Vec3&, std::uint16_t, std::int32_t) const override { return 0; }
};

// Answers the corpse code from maps the tests fill in, and records build failures as the client
// number followed by the error text.
class Sources final : public CorpseSources {
 public:
  explicit Sources(testing::FakeBodies& models) : models_(models) {}
  std::optional<ModelDesc> describe(const net::EntityState& entity) override {
    ModelDesc desc;
    // The entity's model number picks the body name, so model 1 asks for body_1, and a number with
    // no listed body gives no description.
    if (!models_.scripted_body("body_" + std::to_string(entity.model), {}, desc)) return std::nullopt;
    return desc;
  }
  void model_failed(std::uint16_t client, std::string_view error) override {
    failures.push_back(std::to_string(client) + " " + std::string(error));
  }
  std::optional<Vec3> take_death(std::uint16_t client) override {
    const auto it = deaths.find(client);
    if (it == deaths.end()) return std::nullopt;
    const Vec3 out = it->second;
    // Taking the vector removes it, which lets a test see that a death was used up by one corpse.
    deaths.erase(it);
    return out;
  }
  const BodyInstance* live_pose(std::uint16_t client, std::string_view body) override {
    const auto it = live.find(client);
    if (it == live.end()) return nullptr;
    // The cast holds only while the map's entries are bodies built by the fake models.
    const auto* fake = static_cast<const testing::FakeBodies::Body*>(it->second);
    return fake->desc.body == body ? it->second : nullptr;
  }
  sim::playeranim::AnimInput dead_anim_input(const net::EntityState&) override { return {}; }
  std::uint8_t surface_under(const Vec3&, const Vec3&) override { return 7; }

  std::vector<std::string> failures;
  std::map<std::uint16_t, Vec3> deaths;
  std::map<std::uint16_t, const BodyInstance*> live;

 private:
  testing::FakeBodies& models_;
};

net::EntityState corpse_entity(std::uint16_t number, std::uint16_t client, std::uint8_t sequence, Vec3 origin = {}) {
  net::EntityState e = net::snapshot::new_entity_state(number);
  e.type = net::entity_type::kBody;
  e.other_num = client;
  e.model = 1;
  e.event_sequence = sequence;
  for (int i = 0; i < 3; ++i) e.origin[i] = origin[static_cast<std::size_t>(i)];
  return e;
}

// The sources refer to the rig's models, so the models must be declared first, and the step points
// at the rig's own world. Use a rig where it was made; a copy would still point into the first
// one.
struct CorpseRig {
  testing::FakeBodies models;
  Sources sources{models};
  CorpseTable table;
  EmptyWorld world;
  CorpseStep step{.now = 10s, .frame_time = 0.05f, .ragdoll_enabled = true, .tuning = {}, .world = &world};
  std::vector<PartInstance> parts;

  CorpseRig() { models.bodies = {"body_1", "body_2"}; }
  bool update(const net::EntityState& e) {
    // Cleared on every update, so the parts show the last draw alone.
    parts.clear();
    return update_corpse(table, sources, models, step, e, parts);
  }
  Corpse& corpse(std::uint16_t number) { return table.corpses.at(number); }
};

TEST(Corpses, UnseenCorpsesSimulateOnUntilFiveSecondsThenRunToRest) {
  struct Case {
    std::chrono::milliseconds away;
    bool aged;
    int steps;  // ragdoll steps while away
  };
  // At 4.9 s nothing happens; at exactly 5 s the corpse ages, because only a shorter absence is
  // skipped. A longer absence still costs the same 64 steps.
  const Case cases[] = {{4900ms, false, 0}, {5000ms, true, 64}, {20s, true, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.away.count());
    CorpseRig rig;
    ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
    testing::FakeBodies::FakeRagdoll* body = rig.models.last_ragdoll;
    ASSERT_NE(body, nullptr);
    // The first update already stepped the ragdoll once, so the counts below are taken relative to
    // this.
    const int before = body->steps;
    settle_unseen(rig.table, rig.step.now + c.away, rig.world);
    EXPECT_EQ(rig.corpse(40).aged, c.aged);
    EXPECT_EQ(body->steps - before, c.steps);
    EXPECT_EQ(body->settled(), c.aged);
    if (c.aged) {
      // 64 steps of 0.1 s make 6.4 s; the frame time subtracted is the step from the first update.
      EXPECT_NEAR(body->stepped - rig.step.frame_time, 6.4f, 1e-4);
    }
    // Seen again: no longer aged; a ragdoll that did not settle steps on.
    rig.step.now += c.away;
    ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
    EXPECT_FALSE(rig.corpse(40).aged);
    EXPECT_EQ(body->steps - before, c.steps + (c.aged ? 0 : 1));
  }

  // The ragdoll comes to rest by itself at its tenth step: one from the update and nine from the
  // settling loop, which checks for rest before each step.
  CorpseRig early;
  early.models.settle_after = 10;
  ASSERT_TRUE(early.update(corpse_entity(40, 3, 1)));
  settle_unseen(early.table, early.step.now + 5s, early.world);
  EXPECT_EQ(early.models.last_ragdoll->steps, 10);  // stops once the ragdoll settles by itself
}

// The lifetime is inclusive: at 599 s unseen the corpse stays, and at exactly 600 s it goes.
TEST(Corpses, CorpsesExpireAfterTenMinutesUnseen) {
  CorpseRig rig;
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
  expire_corpses(rig.table, rig.step.now + 599s);
  EXPECT_TRUE(rig.table.corpses.contains(40));
  expire_corpses(rig.table, rig.step.now + 600s);
  EXPECT_FALSE(rig.table.corpses.contains(40));
}

TEST(Corpses, ReusedNumberWithANewSequenceIsANewCorpseWithANewDeathVector) {
  CorpseRig rig;
  rig.sources.deaths[3] = {1, 2, 3};
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
  EXPECT_EQ(rig.models.last_death, (Vec3{1, 2, 3}));
  EXPECT_TRUE(rig.sources.deaths.empty());
  // The same number and sequence finds the existing corpse, so no second body is built.
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
  EXPECT_EQ(rig.models.builds, 1);

  rig.sources.deaths[3] = {4, 5, 6};
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 2, {100, 0, 0})));
  EXPECT_EQ(rig.models.builds, 2);
  EXPECT_EQ(rig.models.last_death, (Vec3{4, 5, 6}));
  EXPECT_EQ(rig.corpse(40).spawn_origin, (Vec3{100, 0, 0}));
  // The total counts ragdolls ever started, so it includes the one that was replaced.
  EXPECT_EQ(rig.table.ragdolls, 2u);
}

TEST(Corpses, WithoutRagdollTheDeathPoseStaysAtTheSpawnOrigin) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    CorpseRig rig;
    rig.step.ragdoll_enabled = enabled;
    rig.models.ragdolls_start = false;  // with the switch on, a failed start leaves the death pose too
    ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1, {10, 20, 0})));
    const auto* body = static_cast<const testing::FakeBodies::Body*>(rig.corpse(40).instance.get());
    EXPECT_EQ(body->animations, kDeathPoseSteps);
    // Twelve steps of 0.25 s bring the animation to 3 s.
    EXPECT_FLOAT_EQ(body->time, 3.0f);
    // The entity now reports x = 500, yet the part must still be drawn at x = 10, where the corpse
    // was created.
    ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1, {500, 20, 0})));
    ASSERT_EQ(rig.parts.size(), 1u);
    EXPECT_EQ(rig.parts[0].origin, (Vec3{10, 20, 0}));
    EXPECT_EQ(body->animations, kDeathPoseSteps);  // never animated again
    EXPECT_EQ(rig.table.ragdolls, 0u);
  }
}

// A live pose of a different body is not used: the corpse then runs its own death animation and
// starts the ragdoll from its own instance. Either way the ragdoll's parts are what is drawn.
TEST(Corpses, RagdollStartsFromTheLivePoseOnlyWhenThePlayersBodyMatches) {
  struct Case {
    const char* what;
    std::string player_body;
    bool from_live;
  };
  const Case cases[] = {{"same body", "body_1", true}, {"other body", "body_2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CorpseRig rig;
    auto player = rig.models.composite_skeleton({.body = c.player_body, .attached = {}, .held = {}});
    ASSERT_TRUE(player);
    // Only a raw pointer is stored, so the player's body must outlive the updates that look it up.
    rig.sources.live[3] = player->get();
    ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
    const auto* body = static_cast<const testing::FakeBodies::Body*>(rig.corpse(40).instance.get());
    EXPECT_EQ(rig.models.last_start_pose == player->get(), c.from_live);
    EXPECT_EQ(body->animations, c.from_live ? 0 : kDeathPoseSteps);
    EXPECT_EQ(part_names(rig.parts), (std::vector<std::string>{"ragdoll"}));
  }
}

TEST(Corpses, RagdollsPastTheSimulatingLimitStartSettled) {
  CorpseRig rig;
  rig.step.tuning.max_simulating = 2;
  // Each corpse sees the ones made before it: 0 and then 1 simulating let the first two run, while
  // the third finds 2 and starts settled.
  for (std::uint16_t n = 0; n < 3; ++n) ASSERT_TRUE(rig.update(corpse_entity(40 + n, n, 1)));
  EXPECT_FALSE(rig.corpse(40).settled);
  EXPECT_FALSE(rig.corpse(41).settled);
  EXPECT_TRUE(rig.corpse(42).settled);
  const int steps = rig.models.ragdoll_steps;
  ASSERT_TRUE(rig.update(corpse_entity(42, 2, 1)));
  EXPECT_EQ(rig.models.ragdoll_steps, steps);  // a settled ragdoll does not move
  EXPECT_EQ(rig.table.ragdolls, 3u);
}

TEST(Corpses, ImpactsQueueASoundAndFailedBuildsSkipTheCorpse) {
  CorpseRig rig;
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
  // Plants an impact on the fake for the next update to collect; the update after that must add no
  // second sound, since taking an impact clears it.
  rig.models.last_ragdoll->impact = RagdollImpact{{1, 2, 3}, {0, 0, 1}};
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
  ASSERT_EQ(rig.table.impact_sounds.size(), 1u);
  EXPECT_EQ(rig.table.impact_sounds[0].alias, "physics_wood");
  EXPECT_EQ(rig.table.impact_sounds[0].point, (Vec3{1, 2, 3}));
  EXPECT_EQ(rig.table.impact_sounds[0].surface, 7);
  ASSERT_TRUE(rig.update(corpse_entity(40, 3, 1)));
  EXPECT_EQ(rig.table.impact_sounds.size(), 1u);

  // The body is known but its build fails, so the failure is reported under client 5 and no corpse
  // is kept.
  rig.models.failures = {"body_2"};
  net::EntityState broken = corpse_entity(41, 5, 1);
  broken.model = 2;
  EXPECT_FALSE(rig.update(broken));
  EXPECT_EQ(rig.sources.failures, (std::vector<std::string>{"5 model body_2 not loaded"}));
  broken.model = 9;  // no body at all: skipped silently
  EXPECT_FALSE(rig.update(broken));
  EXPECT_EQ(rig.sources.failures.size(), 1u);
  EXPECT_FALSE(rig.table.corpses.contains(41));
}

// Requires a corpse whose ragdoll started, as the pointer is dereferenced unchecked.
testing::FakeBodies::FakeRagdoll& fake_ragdoll(Corpse& corpse) {
  return static_cast<testing::FakeBodies::FakeRagdoll&>(*corpse.ragdoll);
}

// Two simulating ragdolls and a third started settled past the cap: a blast always reaches the simulating
// ones; the settled one only while fewer than the limit simulate, and then it simulates again; one the blast
// misses stays settled and leaves the count alone.
TEST(Corpses, BlastsWakeSettledRagdollsOnlyBelowTheLimit) {
  struct Case {
    std::string_view name;
    std::uint32_t limit;
    bool settled_reached;
    std::size_t settled_pushed;
    bool settled_after;
  };
  // Two ragdolls already simulate. With a limit of 2 the settled one is never offered the blast,
  // so it records no explosion although it would have been reached. With 3 it is offered the
  // blast, and wakes only if reached.
  const Case cases[] = {
      {"at the limit", 2, true, 0, true},
      {"below the limit", 3, true, 1, false},
      {"below the limit, missed", 3, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorpseRig rig;
    // This caps how many start simulating and is separate from the limit given to the blast, which
    // varies by case.
    rig.step.tuning.max_simulating = 2;
    for (std::uint16_t n = 0; n < 3; ++n) ASSERT_TRUE(rig.update(corpse_entity(40 + n, n, 1)));
    ASSERT_TRUE(rig.corpse(42).settled);
    fake_ragdoll(rig.corpse(42)).reached = c.settled_reached;
    explode_ragdolls(rig.table, {.centre = {5, 0, 0}, .explosion = {.outer_radius = 100}}, c.limit);
    EXPECT_EQ(fake_ragdoll(rig.corpse(40)).explosions, (std::vector<Vec3>{Vec3{5, 0, 0}}));
    EXPECT_EQ(fake_ragdoll(rig.corpse(41)).explosions.size(), 1u);
    EXPECT_EQ(fake_ragdoll(rig.corpse(42)).explosions.size(), c.settled_pushed);
    EXPECT_EQ(rig.corpse(42).settled, c.settled_after);
  }
}

// The blast of an event: a physics explosion keeps its ranges, strength and cylinder; a jolt pushes along
// its vector, flat; a weapon's explosion reaches its radius at a strength of one; other events and unknown
// weapons push nothing.
TEST(Corpses, BlastsComeFromExplosionEvents) {
  auto weapon = std::make_shared<assets::zone::ZoneWeaponDef>();
  assets::zone::weapon_roles::explosion_radius(weapon->numbers) = 256;
  // Index 3 is the one known weapon; any other index gives null, as for an unknown weapon.
  const BlastWeapons weapons = [&](std::uint16_t index) -> std::shared_ptr<const assets::zone::ZoneWeaponDef> {
    return index == 3 ? weapon : nullptr;
  };
  events::Physics blast;
  blast.position = {1, 2, 3};
  // The first range becomes the outer radius and the second the inner one, so 200 and 50 must not
  // arrive swapped.
  blast.request = {.kind = net::tempev::PhysicsRequest::kExplode, .cylinder = true, .range_a = 200, .range_b = 50,
                   .magnitude = 2};
  const auto physics = ragdoll_explosion_of_event(blast, weapons);
  ASSERT_TRUE(physics);
  EXPECT_EQ(physics->centre, (Vec3{1, 2, 3}));
  EXPECT_EQ(physics->explosion.outer_radius, 200);
  EXPECT_EQ(physics->explosion.inner_radius, 50);
  EXPECT_EQ(physics->explosion.force, 2);
  EXPECT_TRUE(physics->explosion.horizontal);

  // Copying the blast keeps its position, but the whole request is replaced and no longer sets the
  // cylinder, so the flat push checked below comes from the jolt itself.
  events::Physics jolt = blast;
  jolt.request = {.kind = net::tempev::PhysicsRequest::kJolt, .range_a = 80, .vector = {0, 0, 4}};
  const auto pushed = ragdoll_explosion_of_event(jolt, weapons);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->explosion.direction, (Vec3{0, 0, 4}));
  EXPECT_TRUE(pushed->explosion.horizontal);

  events::Explosion boom;
  boom.hit.weapon = 3;
  boom.hit.position = {7, 8, 9};
  const auto weapon_blast = ragdoll_explosion_of_event(boom, weapons);
  ASSERT_TRUE(weapon_blast);
  EXPECT_EQ(weapon_blast->centre, (Vec3{7, 8, 9}));
  EXPECT_EQ(weapon_blast->explosion.outer_radius, 256);
  EXPECT_EQ(weapon_blast->explosion.force, 1);

  // Still an explosion event, but its weapon lookup gives null, so there is no radius to use and
  // no blast.
  boom.hit.weapon = 4;
  EXPECT_FALSE(ragdoll_explosion_of_event(boom, weapons));
  EXPECT_FALSE(ragdoll_explosion_of_event(events::BulletImpact{}, weapons));
}

}  // namespace
}  // namespace netplay
