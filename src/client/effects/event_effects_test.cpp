/*
 * Checks which effects handle_event starts, and what it leaves in the state, for events raised
 * through the server's tempev functions and decoded again by the client's decoder. The fixture
 * builds named definitions, impact rows and a small set of weapons, so a test can compare the
 * names of the spawned effects with a list. Many tests walk a table of cases and build a fresh
 * state for each, which keeps counts and poses from leaking between them. A few events are built
 * directly, where a test needs exact field values.
 */
#include "client/effects/event_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/effects/testing/layer.h"
#include "client/events/testing/temp_event_wire.h"
#include "logging/capture.h"
#include "server/game/tempev/tempev.h"
#include "testkit/weapon/weapon_records.h"

namespace effects {
namespace {

namespace tempev = server::tempev;
using testing::sprite_def;
using Role = testkit::WeaponRecord::Effect;

// Weapon indexes of the fixture.
constexpr std::uint16_t kRifle = 1;     // impact type 3 (row 6), every flash and eject effect
constexpr std::uint16_t kPlain = 2;     // impact type 0, world effects only
constexpr std::uint16_t kGrenade = 3;   // explosion, dud; impact type 1 (row 0)
constexpr std::uint16_t kSmoke = 4;     // explosion kind 2, straight-up normal
constexpr std::uint16_t kNoBrass = 5;   // ejects nothing
constexpr std::uint16_t kUnknown = 9;   // resolves to nothing
constexpr std::uint16_t kLocal = 0;     // the local client
constexpr std::uint16_t kOther = 6;

// Events as the server raises them, read back by the client's decoder: the fields the effects see are the
// ones the wire carries.
using Wire = events::testing::TempEventWire;

// True if a captured event has exactly this message; its level is not looked at.
bool says(const std::vector<logging::CapturedEvent>& logged, std::string_view message) {
  for (const logging::CapturedEvent& l : logged) {
    if (l.message == message) return true;
  }
  return false;
}

// A null definition or one without a name gives an empty string, so a comparison fails with a
// readable list instead of a crash.
std::string name_of(const fx::EffectDefRef& def) { return def && def->name ? std::string(*def->name) : std::string(); }

// Members are initialised in the order they are declared, and that order matters: registry reads
// rows and defs, state is built from registry, and resolver looks into weapons.
struct EventEffects : ::testing::Test {
  testing::ImpactRows rows;
  // Each definition is named after its key, which lets spawned() tell the effects apart by name.
  const std::map<std::string, fx::EffectDefRef> defs = [] {
    std::map<std::string, fx::EffectDefRef> out;
    for (const char* name : {"impacts/flesh_hit_noblood", "impacts/flesh_hit_knife", "impacts/flesh_hit_knife_noblood",
                             "fx/explode", "fx/dud", "fx/view_flash", "fx/world_flash", "fx/view_eject", "fx/world_eject",
                             "fx/view_alt", "fx/world_alt", "fx/named"}) {
      out[name] = sprite_def(name);
    }
    return out;
  }();
  // Holds just the effects that are looked up by name. Those of the weapons reach the code through
  // the weapon records and need no library entry.
  content::ContentRegistry registry = testing::registry_with(
      {defs.at("impacts/flesh_hit_noblood"), defs.at("impacts/flesh_hit_knife"),
       defs.at("impacts/flesh_hit_knife_noblood"), defs.at("fx/named")},
      &rows.rows);
  ClientEffects state = new_effects(registry, nullptr);
  // Each record differs in the one thing a test needs. kPlain has a world alternative brass
  // without a view one, kSmoke joins explosion kind 2 with the forced normal, and kNoBrass has a
  // brass effect that its no_eject setting must hold back.
  std::map<std::uint16_t, std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons{
      {kRifle, testkit::WeaponRecord("rifle_mp")
                   .impact(3)
                   .effect(Role::ViewFlash, defs.at("fx/view_flash"))
                   .effect(Role::WorldFlash, defs.at("fx/world_flash"))
                   .effect(Role::ViewEject, defs.at("fx/view_eject"))
                   .effect(Role::WorldEject, defs.at("fx/world_eject"))
                   .effect(Role::ViewAltEject, defs.at("fx/view_alt"))
                   .effect(Role::WorldAltEject, defs.at("fx/world_alt"))
                   .shared()},
      {kPlain, testkit::WeaponRecord("plain_mp")
                   .effect(Role::WorldFlash, defs.at("fx/world_flash"))
                   .effect(Role::WorldEject, defs.at("fx/world_eject"))
                   .effect(Role::WorldAltEject, defs.at("fx/world_alt"))
                   .shared()},
      {kGrenade, testkit::WeaponRecord("frag_mp")
                     .kind(testkit::weapon_raw::kGrenade, testkit::weapon_raw::kGrenadeClass, testkit::weapon_raw::kOffhand)
                     .impact(1)
                     .effect(Role::Explosion, defs.at("fx/explode"))
                     .effect(Role::Dud, defs.at("fx/dud"))
                     .shared()},
      {kSmoke, testkit::WeaponRecord("smoke_mp")
                   .impact(1)
                   .proj_explosion(2)
                   .force_normal_up()
                   .effect(Role::Explosion, defs.at("fx/explode"))
                   .shared()},
      {kNoBrass, testkit::WeaponRecord("nobrass_mp")
                     .no_eject()
                     .effect(Role::WorldFlash, defs.at("fx/world_flash"))
                     .effect(Role::WorldEject, defs.at("fx/world_eject"))
                     .shared()},
  };
  // Searches weapons at each call and returns null for an index that is not there, which is how
  // kUnknown stands for a weapon without data.
  const WeaponResolver resolver = [this](std::uint16_t index) -> std::shared_ptr<const assets::zone::ZoneWeaponDef> {
    const auto it = weapons.find(index);
    return it == weapons.end() ? nullptr : it->second;
  };
  Wire wire;

  // These values last only until a test assigns a new state, so tests that depend on the local
  // client set it again.
  EventEffects() {
    state.now = 1000;
    state.local_client = kLocal;
  }
  void handle(const events::EntityEvent& event) { handle_event(state, event, resolver); }
  // Names in the order of the effect list, which the tests expect to be the order of spawning; a
  // swapped flash and brass would fail.
  std::vector<std::string> spawned() const {
    std::vector<std::string> out;
    for (const fx::FxEffect& e : state.system.effects) out.push_back(name_of(e.def));
    return out;
  }
  // head ends up as the event's flag1 and a hit_kind of 1 as flag0, as the records checked in the
  // tests show.
  void impact(std::uint8_t surface, std::uint16_t weapon, bool head = false, std::uint8_t hit_kind = 0) {
    tempev::bullet_impact(wire.ring, 0, {.point = {1, 2, 3}, .normal = {0, 0, 1}, .hit_kind = hit_kind,
                                         .surface = surface, .weapon = weapon, .shooter = kOther, .head = head});
    handle(wire.last());
  }
  // The shot starts at (100, 0, 0) with zero angles, so positions worked out from the event are
  // easy to tell from the tag poses used below. A parameter of 1 asks for the alternative brass.
  void fire(std::uint16_t weapon, std::uint16_t shooter, std::uint8_t parameter = 0) {
    tempev::weapon_fire(wire.ring, 0, {.origin = {100, 0, 0}, .angles = {0, 0, 0}, .weapon = weapon, .shooter = shooter,
                                       .parameter = parameter});
    handle(wire.last());
  }
};

TEST_F(EventEffects, BulletImpactsPickTheirRowColumnAndKind) {
  struct Case {
    const char* name;
    bool blood;
    std::uint8_t surface;
    std::uint16_t weapon;
    bool head;
    std::vector<std::string> spawned;
    // Needs the same comparator type as spawn_counts, because two maps compare only when their
    // types are equal.
    std::map<std::string, std::uint64_t, std::less<>> counts;
  };
  // The flesh cases with blood also expect a "blood" count. The handler names one kind per spawn,
  // so that second count is made in the spawn helper. Cases without an effect expect an empty map:
  // a null definition is not counted.
  const Case cases[] = {
      {"a wall, impact type 3 takes row 6", true, 3, kRifle, false, {"row6/surface3"}, {{"bullet_impact", 1}}},
      {"flesh with blood", true, 7, kRifle, false, {"row6/flesh0"}, {{"bullet_impact_flesh", 1}, {"blood", 1}}},
      {"a head hit takes flesh column 2", true, 7, kRifle, true, {"row6/flesh2"},
       {{"bullet_impact_flesh", 1}, {"blood", 1}}},
      {"flesh without blood", false, 7, kRifle, false, {"impacts/flesh_hit_noblood"}, {{"bullet_impact_noblood", 1}}},
      {"impact type 0 has no row", true, 3, kPlain, false, {}, {}},
      {"impact type 0 on flesh", true, 7, kPlain, false, {}, {}},
      {"no weapon", true, 3, kUnknown, false, {}, {}},
      {"a surface past the columns", true, 29, kRifle, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = new_effects(registry, nullptr);
    state.blood = c.blood;
    impact(c.surface, c.weapon, c.head);
    EXPECT_EQ(spawned(), c.spawned);
    EXPECT_EQ(state.spawn_counts, c.counts);
    // One record is expected in each case, even for the unknown weapon, because logging comes
    // before the weapon is resolved.
    ASSERT_EQ(state.impacts.size(), 1u);
    const ImpactRecord& record = state.impacts.back();
    EXPECT_EQ(record.source, events::kNetworkImpact);
    EXPECT_EQ(record.shooter, kOther);
    EXPECT_EQ(record.weapon, c.weapon);
    EXPECT_EQ(record.surface, c.surface);
    EXPECT_EQ(record.blood, c.blood ? 1 : 0);
    EXPECT_EQ(record.flesh_column, c.head ? 1 : 0);
    // The count follows the surface alone, so kPlain on flesh adds one although it shows nothing.
    EXPECT_EQ(state.flesh_hits, c.surface == 7 ? 1u : 0u);
    EXPECT_FALSE(state.flesh_flag);  // taken by the spawn
  }
}

TEST_F(EventEffects, ImpactOnlyHitIsLoggedAndNothingElse) {
  // Surface 7 is flesh and the rifle has a row for it, so only the hit kind of 1 can be what keeps
  // the count and the effect away.
  impact(7, kRifle, false, 1);
  ASSERT_EQ(state.impacts.size(), 1u);
  EXPECT_EQ(state.impacts.back().no_effect, 1);
  EXPECT_EQ(state.flesh_hits, 0u);
  EXPECT_TRUE(state.spawn_counts.empty());
}

TEST_F(EventEffects, BloodLimitHoldsBackFleshEffectsWithinItsInterval) {
  state.blood_limit = true;
  state.blood_limit_ms = 330;
  // The hit at 1100 is 100 ms after the first and is held back; the one at 1400 is 400 ms after it
  // and shows. If the dropped hit had restarted the interval, 1400 would be just 300 ms later and
  // dropped too.
  for (const std::int32_t at : {1000, 1100, 1400}) {
    state.now = at;
    impact(7, kRifle);
  }
  // The limit touches the effect alone: all three hits are still logged and counted as flesh hits.
  EXPECT_EQ(state.impacts.size(), 3u);
  EXPECT_EQ(state.flesh_hits, 3u);
  EXPECT_EQ(spawn_count(state, "bullet_impact_flesh"), 2u);
  EXPECT_EQ(state.last_blood_time, 1400);
  // Other surfaces are never held back.
  state.now = 1500;
  // This hit comes 100 ms after the last blood, well inside the interval, so it shows that the
  // surface decides.
  impact(3, kRifle);
  EXPECT_EQ(spawn_count(state, "bullet_impact"), 1u);
}

TEST_F(EventEffects, ExplosionsBouncesAndDuds) {
  // An entity that carries its explosion in its own event fields instead of arriving as a
  // temporary event. It holds kGrenade, since kSmoke's explosion kind would drop the surface
  // effect that the case expects.
  net::EntityState smoke_entity = net::snapshot::new_entity_state(40);
  smoke_entity.type = net::entity_type::kGeneral;
  smoke_entity.flags = events::kTimedEventFlag;
  smoke_entity.event = tempev::kExplosion;
  smoke_entity.event_parm = 7;
  smoke_entity.weapon = kGrenade;
  struct Case {
    const char* name;
    // Raising is put off until the case runs, because wire.last() reads the latest event and a
    // table filled in advance would have to keep decoded copies.
    std::function<events::EntityEvent()> raise;
    std::vector<std::string> spawned;
    std::uint64_t flesh_hits;
  };
  // The later events are copies of this one with a field changed, so a difference in the result
  // comes from that field.
  const tempev::MissileEvent on_dirt{.origin = {5, 0, 0}, .angles = {-90, 0, 0}, .direction = {0, 0, 1}, .surface = 3,
                                     .weapon = kGrenade};
  tempev::MissileEvent on_flesh = on_dirt;
  on_flesh.surface = 7;
  tempev::MissileEvent smoke = on_dirt;
  smoke.weapon = kSmoke;
  // Names are listed in spawn order: the row's surface effect first, the weapon's own effect
  // second. Impact type 1 leads to row 0 and duds use row 11.
  const Case cases[] = {
      {"an explosion: the row's surface effect and the weapon's",
       [&] { tempev::missile_explosion(wire.ring, 0, tempev::kExplosion, on_dirt); return wire.last(); },
       {"row0/surface3", "fx/explode"}, 0},
      {"an explosion on flesh",
       [&] { tempev::missile_explosion(wire.ring, 0, tempev::kExplosion, on_flesh); return wire.last(); },
       {"row0/flesh0", "fx/explode"}, 1},
      {"an explosion kind without a surface effect",
       [&] { tempev::missile_explosion(wire.ring, 0, tempev::kExplosion, smoke); return wire.last(); },
       {"fx/explode"}, 0},
      {"a smoke entity's timed explosion keeps the weapon's own effect back",
       [&] { return *events::decode(wire.decoder, smoke_entity, {}); }, {"row0/flesh0"}, 1},
      {"a bounce", [&] { tempev::missile_bounce(wire.ring, 0, on_flesh); return wire.last(); }, {"row0/flesh0"}, 1},
      {"a bounce without a weapon",
       [&] {
         // An unknown weapon has no impact row, so the bounce has no effect to start; on dirt the
         // flesh count stays at 0 as well.
         tempev::MissileEvent none = on_dirt;
         none.weapon = kUnknown;
         tempev::missile_bounce(wire.ring, 0, none);
         return wire.last();
       },
       {}, 0},
      {"the dud after an explosion: row 11 and the weapon's dud",
       [&] { tempev::missile_explosion(wire.ring, 0, tempev::kDud, on_flesh); return wire.last(); },
       {"row11/flesh0", "fx/dud"}, 1},
      {"a resting grenade's dud: row 11's default column only",
       [&] { tempev::dud(wire.ring, 0, tempev::kDudAlone, on_flesh); return wire.last(); }, {"row11/surface0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = new_effects(registry, nullptr);
    handle(c.raise());
    EXPECT_EQ(spawned(), c.spawned);
    EXPECT_EQ(state.flesh_hits, c.flesh_hits);
  }
  // The state still belongs to the last case, the resting grenade, whose suppressed dud spawns
  // once instead of twice.
  EXPECT_EQ(spawn_count(state, "dud"), 1u);

  // The straight-up normal of a weapon that asks for it, whatever the event's.
  state = new_effects(registry, nullptr);
  // Explosion kind 2 skips the surface effect, so the single effect left to look at is the
  // weapon's own.
  tempev::MissileEvent sideways = smoke;
  sideways.angles = {0, 0, 0};
  tempev::missile_explosion(wire.ring, 0, tempev::kExplosion, sideways);
  handle(wire.last());
  ASSERT_EQ(state.system.effects.size(), 1u);
  // The first axis of the placement is the normal the effect was spawned with; kSmoke forces it to
  // straight up with zero angles too.
  EXPECT_EQ(state.system.effects[0].placement.axes[0], (fx::Vec3{0, 0, 1}));
  EXPECT_EQ(spawn_count(state, "explosion"), 1u);
  EXPECT_EQ(spawn_count(state, "explosion_impact"), 0u);
}

// The dud row is row 11, counted from 0, so a table of eleven rows ends just before it. The
// surface effect drops out while the weapon's own dud still plays.
TEST_F(EventEffects, DudsNeedTwelveRows) {
  rows.rows.resize(11);
  // The state takes its impact table from the registry, so the shortened rows need a new registry
  // and a new state.
  state = new_effects(testing::registry_with({}, &rows.rows), nullptr);
  tempev::missile_explosion(wire.ring, 0, tempev::kDud, {.surface = 3, .weapon = kGrenade});
  handle(wire.last());
  EXPECT_EQ(spawned(), (std::vector<std::string>{"fx/dud"}));
}

TEST_F(EventEffects, NamedEffectsAndTagRequests) {
  // Event indexes into these names start at 1: index 1 is "fx/named", 2 a name the library lacks,
  // and 3 the empty name.
  wire.decoder.effect_names = {"fx/named", "fx/absent", ""};
  struct Case {
    std::int32_t index;
    std::uint64_t played;
    std::size_t missing;
    logging::Level level;
    std::string_view message;
  };
  for (const Case& c : {Case{1, 1, 0, logging::Level::Info, ""},
                        Case{2, 0, 1, logging::Level::Warn, "effect not in the library"},
                        Case{3, 0, 1, logging::Level::Debug, "play_fx event without an effect name"}}) {
    SCOPED_TRACE(c.index);
    state = new_effects(registry, nullptr);
    tempev::play_fx(wire.ring, 0, {7, 8, 9}, {0, 90, 0}, c.index);
    const events::EntityEvent event = wire.last();
    // The event is decoded before the capture starts, so the captured lines come from the handler
    // and not from the decoder.
    const auto logged = logging::capture_events([&] { handle(event); });
    EXPECT_EQ(spawn_count(state, "play_fx"), c.played);
    EXPECT_EQ(state.missing_names.size(), c.missing);
    // Starts true for the case that expects no message, which therefore passes whatever is logged.
    bool said = c.message.empty();
    for (const auto& l : logged) said = said || (l.level == c.level && l.message == c.message);
    EXPECT_TRUE(said);
    if (c.missing != 0) {
      // The empty name is recorded like any other missing one, so index 3 is checked the same way.
      EXPECT_TRUE(state.missing_names.contains(wire.decoder.effect_names[c.index - 1]));
    }
  }
  // Axes as sent: forward, up x forward, up.
  state = new_effects(registry, nullptr);
  // Built by hand because a forward of length 2 would show any normalising. The middle axis is (0,
  // 0, 1) x (0, 2, 0) = (-2, 0, 0), which keeps the length of 2.
  handle(events::PlayFx{{7, 8, 9}, {0, 2, 0}, {0, 0, 1}, "fx/named"});
  ASSERT_EQ(state.system.effects.size(), 1u);
  EXPECT_EQ(state.system.effects[0].placement.origin, (fx::Vec3{7, 8, 9}));
  EXPECT_EQ(state.system.effects[0].placement.axes, (fx::Axes{fx::Vec3{0, 2, 0}, {-2, 0, 0}, {0, 0, 1}}));

  // A request on a tag is only queued with its effect still a name; the handler neither looks it
  // up nor spawns it.
  handle(events::PlayFxOnTag{12, "fx/named", "tag_turret", 31});
  ASSERT_EQ(state.bolt_requests.size(), 1u);
  EXPECT_EQ(state.bolt_requests[0].effect, "fx/named");
  EXPECT_EQ(state.bolt_requests[0].tag, "tag_turret");
  EXPECT_EQ(state.bolt_requests[0].entity, 12);
  EXPECT_EQ(state.bolt_requests[0].model_index, 31);
  // The one effect is the play_fx from just above.
  EXPECT_EQ(state.system.effects.size(), 1u);  // nothing looked up yet
}

TEST_F(EventEffects, TracerRollsByViewAndSourceKind) {
  net::EntityState vehicle = net::snapshot::new_entity_state(kOther);
  vehicle.type = net::entity_type::kVehicle;
  const net::EntityState with_vehicle[] = {vehicle};
  struct Case {
    const char* name;
    float chance, first_person;
    std::function<void()> raise;
    std::size_t tracers;
    // Tells whether the random state must have moved, which is a separate matter from whether a
    // tracer appeared.
    bool rolls;
  };
  const auto vehicle_fire = [&] {
    tempev::vehicle_weapon_fire(wire.ring, 0, {.origin = {1, 0, 0}, .weapon = kRifle, .shooter = kOther});
    handle(wire.last(with_vehicle));
  };
  // The two chances are set against each other in the player cases, so reading the wrong one gives
  // the wrong count. The vehicle and grenade cases have both at 1, so an empty list there comes
  // from the source kind or the weapon type and not from bad luck.
  const Case cases[] = {
      {"the local player's shot at first-person chance 1", 0, 1, [&] { fire(kRifle, kLocal); }, 1, true},
      {"chance 0 rolls all the same", 0, 0, [&] { fire(kRifle, kLocal); }, 0, true},
      {"another player's shot takes the world chance", 1, 0, [&] { fire(kRifle, kOther); }, 1, true},
      {"a vehicle's shot never rolls", 1, 1, vehicle_fire, 0, false},
      {"only bullets roll", 1, 1, [&] { fire(kGrenade, kLocal); }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = new_effects(registry, nullptr);
    state.local_client = kLocal;
    state.tracer.chance = c.chance;
    state.tracer.first_person_chance = c.first_person;
    // A roll is seen by the change in the random state, the one trace it leaves when no tracer is
    // shown.
    const std::uint32_t before = state.random;
    c.raise();
    ASSERT_EQ(state.tracer_shots.size(), c.tracers);
    EXPECT_EQ(state.random != before, c.rolls);
    if (c.tracers == 1) {
      EXPECT_EQ(state.tracer_shots[0].origin, (fx::Vec3{100, 0, 0}));
      // Zero angles point along +x; the tolerance allows for rounding in the sines and cosines.
      EXPECT_NEAR(state.tracer_shots[0].direction[0], 1.0f, 1e-5f);
    }
  }
}

TEST_F(EventEffects, FlashAndBrassByViewPosesAndSwitches) {
  // The poses sit at x = 50 and x = 60 and the shot at x = 100, so an effect's origin tells
  // whether it came from the flash tag, the brass tag or the event.
  const fx::FxPlacement flash_tag{{50, 0, 0}, fx::kWorldAxes};
  const fx::FxPlacement brass_tag{{60, 0, 0}, fx::kWorldAxes};
  struct Case {
    const char* name;
    std::uint16_t weapon, shooter;
    std::uint8_t parameter;
    bool tags;
    bool brass_on;
    std::vector<std::string> spawned;
    // How many of the spawned effects must be attached to the weapon. These shots all come from a
    // player, so it equals the number spawned.
    std::size_t bolted;
  };
  // kPlain has no view alternative, so even another player's last round, which would show the
  // world one, falls back to the normal brass.
  const Case cases[] = {
      {"the local player: view effects on the view poses", kRifle, kLocal, 0, true, true,
       {"fx/view_flash", "fx/view_eject"}, 2},
      {"the last round: the alternative brass", kRifle, kLocal, 1, true, true, {"fx/view_flash", "fx/view_alt"}, 2},
      {"another player: world effects", kRifle, kOther, 1, true, true, {"fx/world_flash", "fx/world_alt"}, 2},
      {"an alternative without its view counterpart takes the normal brass", kPlain, kOther, 1, true, true,
       {"fx/world_flash", "fx/world_eject"}, 2},
      {"the brass switch off", kRifle, kOther, 0, true, false, {"fx/world_flash"}, 1},
      {"a weapon that ejects nothing", kNoBrass, kOther, 0, true, true, {"fx/world_flash"}, 1},
      {"no poses: both placed from the event", kRifle, kOther, 0, false, true, {"fx/world_flash", "fx/world_eject"}, 2},
      {"a weapon without data", kUnknown, kOther, 0, true, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = new_effects(registry, nullptr);
    state.local_client = kLocal;
    state.brass = c.brass_on;
    if (c.tags) {
      TagRecord record;
      record.slots[kFlashTag] = {1, flash_tag};
      record.slots[kBrassTag] = {1, brass_tag};
      // The local player's poses live in local_tags and those of other entities in tags under
      // their number; a record in the wrong place would send the shot to the fallback placement.
      if (c.shooter == kLocal) {
        state.local_tags = record;
      } else {
        state.tags[c.shooter] = record;
      }
    }
    const auto logged = logging::capture_events([&] { fire(c.weapon, c.shooter, c.parameter); });
    EXPECT_EQ(spawned(), c.spawned);
    EXPECT_EQ(state.bolted.size(), c.bolted);  // a player's own shot follows the weapon
    if (c.weapon == kUnknown) {
      EXPECT_TRUE(says(logged, "fire event for a weapon with no data"));
      // Nothing was spawned for this weapon, so reading effects[0] below would run past the end of
      // the list.
      continue;
    }
    if (c.tags) {
      EXPECT_EQ(state.system.effects[0].placement.origin, flash_tag.origin);
      // The brass cases that expect a single effect have no second entry to read.
      if (c.spawned.size() == 2) {
        EXPECT_EQ(state.system.effects[1].placement.origin, brass_tag.origin);
      }
    } else {
      // Yaw 0: forward +x, right -y, up +z.
      EXPECT_EQ(state.system.effects[0].placement.origin, (fx::Vec3{130, -6, -6}));
      // 12 forward from x = 100 gives 112, 6 to the right gives y = -6, and -5 up gives z = -5.
      EXPECT_EQ(state.system.effects[1].placement.origin, (fx::Vec3{112, -6, -5}));
      // The second axis points left, the negated right vector, hence +y at yaw 0.
      EXPECT_EQ(state.system.effects[0].placement.axes[1], (fx::Vec3{0, 1, 0}));
    }
  }
}

TEST_F(EventEffects, TurretShotWithoutPosesFlashesFreeAtTheMuzzle) {
  // Entity 30 is the turret and has no poses. The flash is placed at the event's origin with no
  // offset, and since no brass pose is made up, the rifle's brass is left out.
  tempev::turret_fire(wire.ring, 0,
                      {.origin = {100, 0, 0}, .angles = {0, 90, 0}, .weapon = kRifle, .shooter = 30, .gunner = kOther});
  handle(wire.last());
  EXPECT_EQ(spawned(), (std::vector<std::string>{"fx/world_flash"}));
  // Only a player's own shot is attached, so the turret's flash stays free in the world.
  EXPECT_TRUE(state.bolted.empty());
  EXPECT_EQ(state.system.effects[0].placement.origin, (fx::Vec3{100, 0, 0}));
  EXPECT_EQ(spawn_count(state, "shell_eject"), 0u);

  // The gunner decides the view: the local gunner sees the view flash.
  state = new_effects(registry, nullptr);
  state.local_client = kLocal;
  // Same turret and same shot with only the gunner changed, so the switch to the view flash can
  // come from nothing else.
  tempev::turret_fire(wire.ring, 0,
                      {.origin = {100, 0, 0}, .angles = {0, 90, 0}, .weapon = kRifle, .shooter = 30, .gunner = kLocal});
  handle(wire.last());
  EXPECT_EQ(spawned(), (std::vector<std::string>{"fx/view_flash"}));
}

TEST_F(EventEffects, BrassEventsNeedAPoseAndTheSwitch) {
  TagRecord record;
  record.slots[kBrassTag] = {1, {{60, 0, 0}, fx::kWorldAxes}};
  struct Case {
    const char* name;
    std::uint16_t weapon, shooter;
    bool pose, brass_on;
    std::vector<std::string> spawned;
  };
  // The case without a pose differs from weapon_fire, which would place the brass from the event;
  // a brass event spawns nothing there.
  const Case cases[] = {
      {"the local player's view brass", kRifle, kLocal, true, true, {"fx/view_eject"}},
      {"another player's world brass", kRifle, kOther, true, true, {"fx/world_eject"}},
      {"without a pose", kRifle, kOther, false, true, {}},
      {"the switch off", kRifle, kOther, true, false, {}},
      {"a weapon without data", kUnknown, kOther, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = new_effects(registry, nullptr);
    state.local_client = kLocal;
    state.brass = c.brass_on;
    if (c.pose && c.shooter == kLocal) state.local_tags = record;
    if (c.pose && c.shooter != kLocal) state.tags[c.shooter] = record;
    tempev::eject_brass(wire.ring, 0, c.weapon, c.shooter);
    const events::EntityEvent event = wire.last();
    const auto logged = logging::capture_events([&] { handle(event); });
    EXPECT_EQ(spawned(), c.spawned);
    // Brass from this event is always attached, so the attached effects match the spawned ones in
    // number.
    EXPECT_EQ(state.bolted.size(), c.spawned.size());
    // The message must appear for the unknown weapon and must be absent in the other cases,
    // including those that spawn nothing.
    EXPECT_EQ(says(logged, "brass event for a weapon with no data"), c.weapon == kUnknown);
  }
}

TEST_F(EventEffects, KnifeHitsOfTheLocalPlayerOnFlesh) {
  TagRecord record;
  record.slots[kKnifeTag] = {1, {{5, 0, 0}, fx::kWorldAxes}};
  struct Case {
    const char* name;
    std::uint8_t code;
    std::uint16_t attacker;
    bool blood;
    std::vector<std::string> spawned;
    std::string_view kind;
  };
  const Case cases[] = {
      {"a live player, blood on", tempev::kMeleeHitPlayer, kLocal, true, {"impacts/flesh_hit_knife"}, "knife_blood"},
      {"blood off", tempev::kMeleeHitPlayer, kLocal, false, {"impacts/flesh_hit_knife_noblood"}, "knife_noblood"},
      {"not flesh", tempev::kMeleeHitOther, kLocal, true, {}, ""},
      {"another attacker", tempev::kMeleeHitPlayer, kOther, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = new_effects(registry, nullptr);
    state.local_client = kLocal;
    state.local_tags = record;
    // The other attacker has a knife pose too, so that case stays empty because of the check for
    // the local player and not for want of a pose.
    state.tags[kOther] = record;
    state.blood = c.blood;
    tempev::melee_hit(wire.ring, 0, c.code, {.hit_entity = 8, .weapon = kRifle, .attacker = c.attacker});
    handle(wire.last());
    EXPECT_EQ(spawned(), c.spawned);
    // An empty kind marks the cases that spawn nothing, where there is no count to look up.
    if (!c.kind.empty()) {
      EXPECT_EQ(spawn_count(state, c.kind), 1u);
    }
  }
}

// These types reach the last branch of the visitor, which holds only a compile-time check. Empty
// spawn counts show that no spawn helper counted anything, beyond the effect list being empty.
TEST_F(EventEffects, DeathsPushesAndEarthquakesStartNothing) {
  tempev::player_death(wire.ring, 0, {0, 0, 0}, 3, {1, 0, 0});
  handle(wire.last());
  tempev::earthquake(wire.ring, 0, {0, 0, 0}, {.scale = 1, .duration_ms = 100, .radius = 500});
  handle(wire.last());
  tempev::physics_event(wire.ring, 0, {.range_a = 100, .magnitude = 2});
  handle(wire.last());
  EXPECT_TRUE(state.spawn_counts.empty());
  EXPECT_TRUE(state.system.effects.empty());
}

}  // namespace
}  // namespace effects
