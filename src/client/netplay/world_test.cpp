/*
 * Runs present_world against a connected netplay and a recording implementation of WorldServices,
 * then checks what was asked of the services and what state was left behind. A test fills the
 * fixture's snapshot, publishes it, sets up netplay's queues or switches and calls frame().
 * Results are read from three places: the log of service calls, the returned PresentedWorld and
 * the Netplay object itself. Netplay state carries over between frames of one fixture, which the
 * tests of repeats, one-shot requests and emptied queues rely on, while table-driven tests build a
 * new fixture per case.
 */
#include "client/netplay/world.h"

#include <gtest/gtest.h>

#include "client/netplay/testing/frame_fakes.h"
#include "client/netplay/testing/world_fakes.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace netplay {
namespace {

constexpr std::int32_t kNow = 5000;

struct WorldFixture {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  testing::WorldLog services;
  net::SnapshotFrame snapshot;

  WorldFixture() { testing::connect(*made->netplay); }
  Netplay& netplay() { return *made->netplay; }
  // Adds a missile entity to the unpublished snapshot and returns it so that a test can set
  // further fields. Use the reference before adding another entity, as growing the list may move
  // its elements, and finish the changes before publish().
  net::EntityState& missile(std::uint16_t number, std::uint16_t weapon) {
    net::EntityState e = net::snapshot::new_entity_state(number);
    e.type = net::entity_type::kMissile;
    e.weapon = weapon;
    snapshot.entities.push_back(e);
    return snapshot.entities.back();
  }
  void publish() { testing::add_snapshot(netplay(), snapshot, kNow); }
  // Presents one frame for local client 0. The frame time stays 0.25 s whatever `now` is, so tests
  // that step the clock by 100 ms still pass 0.25 s to the step; time-based expectations here
  // follow `now`.
  PresentedWorld frame(std::int32_t now = kNow, std::vector<events::EntityEvent> list = {},
                       const Vec3& origin = {0, 0, 40}, const Vec3& angles = {0, 0, 0}) {
    return present_world(netplay(), services, 0.25f, now, 0, list, origin, angles);
  }
};

TEST(WorldPresentation, StepsRunInTheirOrder) {
  WorldFixture f;
  f.publish();
  f.services.props_out.events.push_back(events::BulletImpact{});
  f.services.props_out.destroyed.push_back({1, 2, 3});
  f.netplay().pending_sounds.push_back({"door_bang", {1, 1, 1}, 1.0f});
  (void)f.frame(kNow, {events::PlayerDeath{{}, {0, 0, 5}, 9}, events::PlayFxOnTag{4, "fx/a", "tag_flash"}});
  // An event goes through props, ragdolls and effects before the next event starts, and the tag
  // effect leaves no entry of its own under effects. The bullet impact handed back by the props'
  // step goes on to the effects and the impact sounds without a second pass through props and
  // ragdolls. The whole list is compared, so an added, lost or moved call fails here.
  EXPECT_EQ(f.services.calls,
            (std::vector<std::string>{"settings", "props player_death", "ragdolls player_death",
                                      "effects player_death", "props play_fx_on_tag", "ragdolls play_fx_on_tag",
                                      "trails", "stop loops but 0", "smoke", "map fx", "flush", "update effects",
                                      "alias door_bang", "advance props", "effects bullet_impact", "impact sounds 1",
                                      "spawn dynent_destroy", "take impact sounds", "collect"}));
  // The place of death is kept under the number the event carries, 9, and outlives the frame.
  EXPECT_EQ(f.netplay().deaths.at(9), (Vec3{0, 0, 5}));
  EXPECT_TRUE(f.netplay().pending_sounds.empty());
  EXPECT_EQ(f.services.props_seconds, 0.1f);  // the frame's 0.25 s, capped
}

TEST(WorldPresentation, ShakesFromEarthquakesAndShakingShots) {
  struct Case {
    const char* name;
    events::EntityEvent event;
    float scale, duration, radius;
  };
  // Both shots are fired 10 units from the viewer and differ only in their second value: 1 leaves
  // the slot at zero, 2 starts a weak shake of 0.05 for 100 ms within 100 units. The earthquake's
  // own scale, duration and radius arrive unchanged.
  const Case cases[] = {
      {"shot of field 1", events::WeaponFire{{10, 0, 40}, 1, false, false}, 0, 0, 0},
      {"shot of field 2", events::WeaponFire{{10, 0, 40}, 2, false, false}, 0.05f, 100, 100},
      {"earthquake", events::Earthquake{{0, 0, 40}, 0.5f, 2000, 700}, 0.5f, 2000, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case leaves the shake slots unused, so the result is expected in slot 0.
    WorldFixture f;
    f.publish();
    (void)f.frame(kNow, {c.event});
    const sim::pm::ShakeSlot& slot = f.netplay().shakes.slots[0];
    EXPECT_EQ(slot.scale, c.scale);
    EXPECT_EQ(slot.duration, c.duration);
    EXPECT_EQ(slot.radius, c.radius);
  }
}

TEST(WorldPresentation, EffectDemoPlaysAtOnceThenEvery1500Ms) {
  WorldFixture f;
  f.publish();
  f.netplay().fx_demo_name = "fx/demo";
  std::vector<std::int32_t> played;
  for (std::int32_t now = kNow; now <= kNow + 3200; now += 100) {
    // Cleared before the frame, so anything found afterwards was played at this very time.
    f.services.effects_played.clear();
    (void)f.frame(now);
    if (!f.services.effects_played.empty()) played.push_back(now - kNow);
  }
  // The loop ends at 3200 ms, before a fourth play could fall due at 4500.
  EXPECT_EQ(played, (std::vector<std::int32_t>{0, 1500, 3000}));
  // At 5000 ms the last play, at 3000, is 2000 ms old and a repeat would be due. Only the removed
  // name keeps the effect from playing.
  f.netplay().fx_demo_name.reset();
  f.services.effects_played.clear();
  (void)f.frame(kNow + 5000);
  EXPECT_TRUE(f.services.effects_played.empty());
}

TEST(WorldPresentation, TestImpactIsFleshSixtyFourUnitsAhead) {
  WorldFixture f;
  f.publish();
  f.netplay().flesh_hit_pending = true;
  // The direction comes from netplay's own yaw, in degrees, and not from the angles given to
  // frame(), which stay zero. Yaw 90 looks along +y, so the hit lies at (0, 64, 40); the zero
  // angles would have put it at (64, 0, 40).
  f.netplay().view_yaw = 90;
  f.services.calls.clear();
  (void)f.frame();
  EXPECT_FALSE(f.netplay().flesh_hit_pending);
  ASSERT_EQ(f.services.handled.size(), 1u);
  const auto& hit = std::get<events::BulletImpact>(f.services.handled[0]).hit;
  EXPECT_NEAR(hit.position[0], 0, 1e-4f);
  EXPECT_NEAR(hit.position[1], 64, 1e-4f);
  EXPECT_NEAR(hit.position[2], 40, 1e-4f);
  EXPECT_NEAR(hit.forward[1], -1, 1e-6f);  // facing back to the viewer
  EXPECT_EQ(hit.parameter, 7);
  EXPECT_EQ(hit.weapon, 0u);  // nothing shown in hand
  (void)f.frame();
  EXPECT_EQ(f.services.handled.size(), 1u);  // once only

  // With a weapon in hand the hit is that weapon's, whose impact row has the flesh effects.
  sim::state::PlayerState shown;
  shown.weapon = 5;
  f.netplay().play.shown_player = shown;
  f.netplay().flesh_hit_pending = true;
  (void)f.frame();
  // The handled events are never cleared in this test: one from the first frame, none from the
  // second and one from this frame make two.
  ASSERT_EQ(f.services.handled.size(), 2u);
  EXPECT_EQ(std::get<events::BulletImpact>(f.services.handled[1]).hit.weapon, 5u);
}

TEST(WorldPresentation, SurfaceSoundsPastThirtyTwoAreDropped) {
  WorldFixture f;
  f.publish();
  const auto name = [](int i) { return "s" + std::to_string(i); };
  // The three sources add up to 40 sounds, numbered in the order they are expected to play: 30
  // from the effects, 5 from netplay's queue and 5 from the corpses.
  for (int i = 0; i < 30; ++i) f.services.impact_sounds_out.push_back({.prefix = name(i)});
  for (int i = 30; i < 35; ++i) f.netplay().surface_sounds.push_back({.prefix = name(i)});
  // The corpses' ragdoll impacts come last, after the netplay's own queue.
  for (int i = 35; i < 40; ++i) f.netplay().bodies.corpses.impact_sounds.push_back({.alias = name(i), .surface = 5});
  (void)f.frame();
  // After the effects' 30 sounds there is room for two more, s30 and s31. The remaining eight, s32
  // to s39, are dropped.
  ASSERT_EQ(f.services.surface_played.size(), 32u);
  EXPECT_EQ(f.services.surface_played[29].prefix, "s29");
  EXPECT_EQ(f.services.surface_played[30].prefix, "s30");
  EXPECT_EQ(f.services.surface_played.back().prefix, "s31");
  // Both queues are emptied although most of their sounds were not played. Otherwise the dropped
  // ones would come out a frame late, away from the impact that caused them.
  EXPECT_TRUE(f.netplay().surface_sounds.empty());
  EXPECT_TRUE(f.netplay().bodies.corpses.impact_sounds.empty());
  f.services.surface_played.clear();
  (void)f.frame();
  EXPECT_TRUE(f.services.surface_played.empty());  // nothing held over
}

TEST(WorldPresentation, CorpseImpactsKeepTheirSurfaceAndPlace) {
  WorldFixture f;
  f.publish();
  // A corpse impact uses other field names than a surface sound: its alias becomes the prefix and
  // its point the position.
  f.netplay().bodies.corpses.impact_sounds.push_back({.alias = "physics_wood", .point = {1, 2, 3}, .surface = 21});
  (void)f.frame();
  ASSERT_EQ(f.services.surface_played.size(), 1u);
  const SurfaceSound& played = f.services.surface_played[0];
  EXPECT_EQ(played.prefix, "physics_wood");
  EXPECT_EQ(played.surface, 21);
  EXPECT_EQ(played.position, (Vec3{1, 2, 3}));
}

TEST(WorldPresentation, UnknownProjectileWeaponWarnsAsDeduplicated) {
  WorldFixture f;
  // Weapon 250 has no data in the made netplay, which is what brings up the warning.
  f.missile(700, 250);
  f.publish();
  const auto logged = logging::capture_events([&] {
    // The same entity and weapon stay in the snapshot for nine frames, so the warning is due nine
    // times but is logged only when its count reaches a power of two.
    for (int frame = 1; frame <= 9; ++frame) (void)f.frame();
  });
  std::size_t warnings = 0;
  std::vector<std::string> seen;
  for (const auto& e : logged) {
    if (e.message != "projectile weapon data missing") continue;
    ++warnings;
    seen.emplace_back(e.field("seen").value_or(""));
  }
  EXPECT_EQ(warnings, 4u);  // frames 1, 2, 4 and 8
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "4", "8"}));
  // A projectile without weapon data is still recorded, under its entity and weapon together, and
  // still counted.
  EXPECT_TRUE(f.netplay().projectiles_seen.contains({700, 250}));
  // The statistic is the largest number in any one frame, so nine frames with one missile give 1
  // and not 9.
  EXPECT_EQ(f.netplay().world_stats.most_projectiles, 1u);
}

TEST(WorldPresentation, KnownProjectilesKeepTheirLoopSoundAndDrawLater) {
  WorldFixture f;
  const std::string name = "frag_grenade_mp";
  const std::uint16_t index = sim::weapon::weapon_table::weapon_index(f.netplay().weapons, name);
  ASSERT_NE(index, 0);
  f.missile(700, index);
  f.publish();
  f.services.sound_of_projectiles = "grenade_whistle";
  f.services.calls.clear();
  (void)f.frame();
  // No loop is playing on entity 700 yet, so the first frame starts the weapon's sound there.
  EXPECT_EQ(std::ranges::count(f.services.calls, std::string("alias grenade_whistle on 700")), 1);
  // Marks the loop as playing, as it would be after the first frame. The next frame then moves the
  // sound with the missile and names the missile as the one entity whose loop must be kept.
  f.services.loops.insert(700);
  f.services.calls.clear();
  (void)f.frame();
  EXPECT_EQ(std::ranges::count(f.services.calls, std::string("move sounds 700")), 1);
  EXPECT_EQ(std::ranges::count(f.services.calls, std::string("stop loops but 1")), 1);
}

// A missile carries its start time in the low 24 bits of its flags, so the comparison with the
// clock has to work across the wrap. A difference in the lower half of the 24-bit range counts as
// already started. For the wrapped case, 5000 - (5000 + 0x900000) is 0x700000 in 24 bits, below
// 0x800000, so it is drawn; a start 10 ms ahead gives 0xFFFFF6 and is not.
TEST(WorldPresentation, ProjectileModelsWaitForTheirStartTimeInTwentyFourBits) {
  struct Case {
    const char* name;
    std::uint32_t start24;
    bool drawn;
  };
  const Case cases[] = {
      {"started", kNow - 100, true},
      {"starting now", kNow, true},
      {"starts later", kNow + 10, false},
      {"long ago, wrapped", (kNow + 0x900000) & 0xFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldFixture f;
    // The map's copy of the grenade shows a model in flight.
    auto def = *content::find_weapon(f.netplay().content_registry, "frag_grenade_mp");
    // An empty model is enough, because the test counts the draws and looks at nothing inside
    // them.
    assets::zone::weapon_roles::projectile_model(def.refs) = std::make_shared<const assets::zone::XModel>();
    testkit::RegistryFiller(f.netplay().content_registry, content::zone_tag::kMap).weapon(def);
    const std::uint16_t index = sim::weapon::weapon_table::weapon_index(f.netplay().weapons, "frag_grenade_mp");
    f.missile(700, index).flags = c.start24;
    f.publish();
    // Played 100 ms behind: the entity list is the snapshot's own at kNow - 100.
    const PresentedWorld shown = f.frame(kNow);
    EXPECT_EQ(shown.model_draws.size(), c.drawn ? 1u : 0u);
    // The effects are told to follow the model in all the cases, including the one whose model is
    // not drawn yet.
    EXPECT_EQ(std::ranges::count(f.services.calls, std::string("follow 700")), 1);
  }
}

TEST(WorldPresentation, DeveloperBeamIntoNothingAndMaterialWarnings) {
  WorldFixture f;
  f.publish();
  // The beam is passed on to the services only when this material is loaded, so without it
  // beams_seen would stay empty.
  f.netplay().laser_material = std::make_shared<const assets::zone::Material>();
  f.netplay().dev_beam = true;
  // Far above the room: nothing within reach. The beam leaves the eye, not a weapon's tag, along the view.
  (void)f.frame(kNow, {}, {40, -30, 90000}, {1.5707963f, 0, 0});
  ASSERT_EQ(f.services.beams_seen.size(), 1u);
  const Beam& beam = f.services.beams_seen[0];
  // With nothing hit the beam keeps its full range of 1500 and its alpha is 0. The end point is
  // still set, half a unit short of that range.
  EXPECT_EQ(beam.length, 1500.0f);
  EXPECT_EQ(beam.alpha, 0.0f);
  // The view angles are in radians, yaw first, so a quarter turn sends the beam along +y. It
  // starts 6 units below the eye. At a height of 90000 neighbouring floats are about 0.008 apart,
  // so the tolerance of 0.01 can hardly be tighter.
  EXPECT_NEAR(beam.start[0], 40, 0.01f);
  EXPECT_NEAR(beam.start[1], -30, 0.01f);
  EXPECT_NEAR(beam.start[2], 90000 - 6, 0.01f);
  EXPECT_NEAR(beam.end[0], 40, 0.01f);
  EXPECT_NEAR(beam.end[1], -30 + 1499.5f, 0.01f);
  EXPECT_NEAR(beam.end[2], 90000 - 6, 0.01f);

  struct Case {
    const char* name;
    bool beam, material, light_material;
    std::vector<std::string> warnings;
    // On by default, so that only the last case has to name it.
    bool laser_light = true;  // cg_laserLight
  };
  const Case cases[] = {
      {"no beams", false, false, false, {}},
      {"beam, nothing loaded", true, false, false,
       {"laser sights are not drawn: the gfx_laser material is not loaded (#411)",
        "laser sights cast no post light: the gfx_laser_light material is not loaded (#516)"}},
      {"beam, both loaded", true, true, true, {}},
      {"beam, both loaded, cg_laserLight 0", true, true, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldFixture g;
    g.publish();
    g.netplay().dev_beam = false;
    // A beam queued directly does not depend on a trace or a weapon, and with the developer beam
    // off it is the only one in the frame.
    if (c.beam) g.netplay().beams.push_back({});
    if (c.material) g.netplay().laser_material = std::make_shared<const assets::zone::Material>();
    if (c.light_material) g.netplay().laser_light_material = std::make_shared<const assets::zone::Material>();
    g.netplay().play.settings.laser_light = c.laser_light;
    const auto logged = logging::capture_events([&] { (void)g.frame(); });
    std::vector<std::string> warnings;
    for (const auto& e : logged) {
      if (e.level == logging::Level::Warn) warnings.push_back(e.message);
    }
    // The order counts too: the beam's warning comes before the light's. Turning cg_laserLight off
    // with both materials loaded gives no warning, since the light is then left out by choice.
    EXPECT_EQ(warnings, c.warnings);
    // A missing material draws none of its part.
    EXPECT_EQ(std::ranges::count(g.services.calls, std::string("beams")), c.beam && c.material ? 1 : 0);
    EXPECT_EQ(std::ranges::count(g.services.calls, std::string("lights")), c.beam && c.light_material && c.laser_light ? 1 : 0);
    // The queue is emptied even when no material was there to draw it, so beams cannot pile up
    // from frame to frame.
    EXPECT_TRUE(g.netplay().beams.empty());
  }
}

}  // namespace
}  // namespace netplay
