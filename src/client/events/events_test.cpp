/*
 * Checks how entity states in snapshots become client events. The scan tests feed a run of
 * snapshots from SnapshotSequence to scan_snapshot with one EventState, which remembers what was
 * seen, so the order of the scans is part of what is tested. The decode tests skip that history
 * and hand a single entity state to decode, sometimes with other entities of its snapshot. Another
 * test covers loading the effect names and tags that decoding looks up, and one lets the server's
 * writers fill a ring and decodes its newest slot.
 */
#include "client/events/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "logging/capture.h"
#include "net/temp_event.h"
#include "server/game/tempev/tempev.h"
#include "testkit/net/snapshot_sequence.h"

namespace events {
namespace {

using testkit::SnapshotSequence;

constexpr std::uint8_t kOnTag = net::tempev::kPlayFxOnTag;

// Four tag slots whose entries name the one effect on the tags "t1" to "t4", so the tags of the events a
// scan returns say which slots it examined.
EventState tagged_state() {
  EventState state;
  state.effect_names = {"fx/one"};
  // Gives "01t1" in slot 1 up to "01t4" in slot 4: two digits pick the effect name, counted from
  // 1, and the rest is the tag. Slot 0 stays unset.
  for (int s = 1; s <= 4; ++s) state.effect_tags.slots[s] = "01t" + std::to_string(s);
  return state;
}

// Keeps the order of the scan and passes over other kinds of event, so a comparison with its
// result speaks for tag events alone.
std::vector<std::string> tags_of(const std::vector<EntityEvent>& list) {
  std::vector<std::string> out;
  for (const EntityEvent& e : list) {
    if (const auto* tag = std::get_if<PlayFxOnTag>(&e)) out.push_back(tag->tag);
  }
  return out;
}

using Slots = std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>;
// The second number is the event parameter, which selects the tag slot. The expectations below
// treat the list as running from oldest to newest: one new event yields "t4", two yield "t3" and
// "t4".
constexpr Slots kFourTags = {{kOnTag, 1}, {kOnTag, 2}, {kOnTag, 3}, {kOnTag, 4}};

TEST(EntityEventScan, TempEventFiresOncePerSequence) {
  EventState state;
  SnapshotSequence seq;
  // Elements of a braced list are evaluated left to right, so the scans run in time order against
  // the same state. Moving them into function arguments would lose that guarantee.
  const std::size_t fired[] = {
      scan_snapshot(state, seq.next(1000).temp_event(960, net::tempev::kExplosion, 7).frame()).size(),
      scan_snapshot(state, seq.next(1050).temp_event(960, net::tempev::kExplosion, 7).frame()).size(),
      scan_snapshot(state, seq.next(1100).temp_event(960, net::tempev::kExplosion, 8).frame()).size(),
      // Gone for a snapshot, then back with its old sequence: a new event in a reused slot.
      scan_snapshot(state, seq.next(1150).frame()).size(),
      scan_snapshot(state, seq.next(1200).temp_event(960, net::tempev::kExplosion, 8).frame()).size(),
  };
  EXPECT_EQ(std::vector<std::size_t>(std::begin(fired), std::end(fired)), (std::vector<std::size_t>{1, 0, 1, 0, 1}));
}

TEST(EntityEventScan, TimedEventsFireWithinTheirWindowOnly) {
  struct Case {
    const char* name;
    std::int32_t start, end, now;
    std::size_t fired;
  };
  // The cases bracket how late an event may fire: 200 ms after its start still counts, 250 ms does
  // not. The ended case is just 100 ms late, so it is its end at 950, before the snapshot's 1000,
  // that stops it.
  const Case cases[] = {
      {"on time", 1000, 5000, 1000, 1},
      {"200 ms late", 1000, 5000, 1200, 1},
      {"250 ms late", 1000, 5000, 1250, 0},
      {"not yet started", 1100, 5000, 1000, 0},
      {"already ended", 900, 950, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventState state;
    SnapshotSequence seq;
    EXPECT_EQ(scan_snapshot(state, seq.next(c.now).timed_event(40, net::tempev::kExplosion, 3, c.start, c.end).frame())
                  .size(),
              c.fired);
    // The record is kept either way: later snapshots never fire it.
    EXPECT_EQ(
        scan_snapshot(state, seq.next(c.now + 10).timed_event(40, net::tempev::kExplosion, 3, c.start, c.end).frame())
            .size(),
        0u);
  }
  // A new start time with the same sequence is a new event.
  EventState state;
  SnapshotSequence seq;
  ASSERT_EQ(scan_snapshot(state, seq.next(1000).timed_event(40, 129, 3, 1000, 9000).frame()).size(), 1u);
  // The sequence is 3 in both snapshots and only the start moves, from 1000 to 1990. At 2000 the
  // event is 10 ms late, well inside the window, so a record keyed on the sequence alone would
  // fail here.
  const auto again = scan_snapshot(state, seq.next(2000).timed_event(40, 129, 3, 1990, 9000).frame());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(std::get<Explosion>(again[0]).timed);
}

// A known entity fires as many events as its 8-bit counter advanced, at most the four its slots
// hold. An entity seen for the first time depends on its type: types 4 and 0 fire what is stored,
// while type 5 fires nothing.
TEST(EntityEventScan, EventSlotsCountNewSequencesWithWrap) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::optional<std::uint8_t> before;  // none: first seen
    std::uint8_t after;
    std::vector<std::string> tags;
  };
  // Differences are taken modulo 256: 254 to 1 is 3 new events, and 3 to 12 is 9, cut to four.
  // Both 10 to 0 and 30 to 20 come to 246, which is read as a step back and fires nothing, whereas
  // 254 to 0 is 2 and does fire.
  const Case cases[] = {
      {"type 5 first seen", net::entity_type::kWeaponItem, std::nullopt, 7, {}},
      {"type 4 first seen at 2", net::entity_type::kMissile, std::nullopt, 2, {"t3", "t4"}},
      {"type 0 first seen at 1", net::entity_type::kGeneral, std::nullopt, 1, {"t4"}},
      {"unchanged", net::entity_type::kPlayer, 5, 5, {}},
      {"one more", net::entity_type::kPlayer, 5, 6, {"t4"}},
      {"254 to 1", net::entity_type::kPlayer, 254, 1, {"t2", "t3", "t4"}},
      {"254 to 0", net::entity_type::kPlayer, 254, 0, {"t3", "t4"}},
      {"reset to 0", net::entity_type::kPlayer, 10, 0, {}},
      {"a step back", net::entity_type::kPlayer, 30, 20, {}},
      {"a jump of 9", net::entity_type::kPlayer, 3, 12, {"t1", "t2", "t3", "t4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventState state = tagged_state();
    SnapshotSequence seq;
    // The first scan only sets the remembered counter, so its result is dropped. Without a
    // `before` value the scan below is the first to see the entity.
    if (c.before) (void)scan_snapshot(state, seq.next(1000).slots(12, c.type, *c.before, kFourTags).frame());
    EXPECT_EQ(tags_of(scan_snapshot(state, seq.next(1050).slots(12, c.type, c.after, kFourTags).frame())), c.tags);
  }
}

TEST(EntityEventScan, OnlyTagEventsAreDecodedFromSlotsAndSomeTypesAreNeverScanned) {
  EventState state = tagged_state();
  SnapshotSequence seq;
  // This snapshot records starting counters for the three entities, so the next one tests an
  // advance and not a first sighting.
  seq.next(1000).slots(3, net::entity_type::kPlayer, 1);
  seq.slots(4, net::entity_type::kEffect, 0).slots(5, net::entity_type::kLoopedEffect, 0);
  (void)scan_snapshot(state, seq.frame());
  // The counter goes from 1 to 3, so both listed events are new. The explosion is passed over in a
  // slot, which leaves the tag event with parameter 2.
  seq.next(1050).slots(3, net::entity_type::kPlayer, 3, {{net::tempev::kExplosion, 0}, {kOnTag, 2}});
  // Both entities advance by three with valid tag events, so their silence can come only from
  // their type.
  seq.slots(4, net::entity_type::kEffect, 3, kFourTags).slots(5, net::entity_type::kLoopedEffect, 3, kFourTags);
  const auto fired = scan_snapshot(state, seq.frame());
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(std::get<PlayFxOnTag>(fired[0]), (PlayFxOnTag{3, "fx/one", "t2"}));
}

TEST(EntityEventScan, KillCamEndForgetsAllButTempEvents) {
  EventState state = tagged_state();
  SnapshotSequence seq;
  // Builds the same entities with the same sequences at each call. Differences between the scans
  // therefore come from the kill cam flag and from what the state remembers, not from new events.
  const auto snapshot = [&](std::int32_t time, bool kill_cam) -> net::SnapshotFrame& {
    seq.next(time).temp_event(960, net::tempev::kEjectBrass, 4);
    seq.slots(1, net::entity_type::kPlayer, 2, kFourTags).slots(7, net::entity_type::kMissile, 2, kFourTags);
    if (kill_cam) seq.kill_cam();
    return seq.frame();
  };
  // The player adds nothing to the count although its counter stands at 2, because a first
  // sighting of that type just records the counter.
  EXPECT_EQ(scan_snapshot(state, snapshot(1000, true)).size(), 3u);  // the temp event and the missile's two
  EXPECT_EQ(scan_snapshot(state, snapshot(1050, true)).size(), 0u);
  // Back live: the player counts from its current sequence, the missile's stored events count anew, the
  // temp event keeps its record.
  EXPECT_EQ(tags_of(scan_snapshot(state, snapshot(1100, false))), (std::vector<std::string>{"t3", "t4"}));
  // One live snapshot is enough to rebuild the forgotten records, so the same counters fire
  // nothing again.
  EXPECT_EQ(scan_snapshot(state, snapshot(1150, false)).size(), 0u);
}

TEST(EntityEventTags, EntriesNameAnEffectAndATag) {
  struct Case {
    const char* entry;
    std::optional<PlayFxOnTag> event;
    bool warns;
  };
  // The two digits count names from 1, so "05" selects the fifth, "fx/e". A non-digit in either
  // place is malformed and warns. A zero or unused number, an unnamed effect, a missing tag or an
  // empty entry gives no event and no such warning.
  const Case cases[] = {
      {"05tag_flash", PlayFxOnTag{9, "fx/e", "tag_flash"}, false},
      {"01t", PlayFxOnTag{9, "fx/a", "t"}, false},
      {"x5tag_flash", std::nullopt, true},
      {"0xtag", std::nullopt, true},
      {"00tag_flash", std::nullopt, false},
      {"06tag_flash", std::nullopt, false},  // past the names
      {"04tag_flash", std::nullopt, false},  // an empty name
      {"05", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EventState state;
    state.effect_names = {"fx/a", "fx/b", "fx/c", "", "fx/e"};
    // The event parameter selects the slot, so 200 here has to match event_parm below.
    state.effect_tags.slots[200] = c.entry;
    net::EntityState e = net::snapshot::new_entity_state(9);
    e.event = kOnTag;
    e.event_parm = 200;
    std::optional<EntityEvent> got;
    const auto logged = logging::capture_events([&] { got = decode(state, e, {}); });
    EXPECT_EQ(got.has_value(), c.event.has_value());
    // EXPECT_EQ does not end the test, so both optionals are checked again before they are
    // dereferenced.
    if (c.event && got) {
      EXPECT_EQ(std::get<PlayFxOnTag>(*got), *c.event);
    }
    std::size_t warnings = 0;
    // Counts the one message under test, so that unrelated log lines cannot change the result.
    for (const auto& l : logged) {
      if (l.level == logging::Level::Warn && l.message == "malformed EFFECT_TAGS entry") ++warnings;
    }
    EXPECT_EQ(warnings, c.warns ? 1u : 0u);
  }
}

// The tag slot is the configstring index minus 2379: 2380 goes to slot 1, 2634 to slot 255 and
// 2400 to slot 21, where the later of two pairs wins. Indices 2379 and 2635 lie just outside and
// are ignored, which is why slot 0 stays empty.
TEST(EntityEventTags, LoadingKeepsTheTagIndicesOnlyAndTheLaterPair) {
  EffectTagTable table;
  // Loading replaces the whole table: a slot that no pair names must come out empty and not keep
  // its old text.
  table.slots[7] = "stale";
  const std::pair<std::size_t, std::string_view> pairs[] = {
      {2379, "below"}, {2380, "01first"}, {2634, "02last"}, {2635, "past"}, {2400, "01old"}, {2400, "01new"}};
  load_effect_tags(table, pairs);
  EXPECT_EQ(table.slots[1], "01first");
  EXPECT_EQ(table.slots[255], "02last");
  EXPECT_EQ(table.slots[21], "01new");
  EXPECT_EQ(table.slots[7], "");
  EXPECT_EQ(table.slots[0], "");

  net::ui::GameState game_state = net::ui::new_game_state();
  game_state.config_strings[kEffectNameBase + 1] = "fx/a";
  game_state.config_strings[kEffectNameBase + 3] = "fx/c";
  game_state.config_strings[kEffectTagBase + 2] = "03tag";
  EventState state;
  load_game_state(state, game_state);
  // The first name sits at base + 1 and becomes element 0. The gap at base + 2 stays as an empty
  // string so that later names keep their numbers, and the list ends at the last name present.
  EXPECT_EQ(state.effect_names, (std::vector<std::string>{"fx/a", "", "fx/c"}));
  EXPECT_EQ(state.effect_tags.slots[2], "03tag");
}

TEST(EntityEventDecode, PlayFxWithoutANameStillPlaysAndSaysSoOnce) {
  EventState state;
  state.effect_names = {"fx/a"};
  // With one name loaded, 0 lies below the first valid index and 2 just past the last. Both still
  // give an event, with an empty effect name and a single debug line.
  for (const std::uint16_t index : {0, 2}) {
    SCOPED_TRACE(index);
    net::EntityState e = net::snapshot::new_entity_state(961);
    e.type = net::entity_type::kTempEvent;
    e.event = net::tempev::kPlayFx;
    e.model = index;
    std::optional<EntityEvent> got;
    const auto logged = logging::capture_events([&] { got = decode(state, e, {}); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::get<PlayFx>(*got).effect, "");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, logging::Level::Debug);
    EXPECT_EQ(logged[0].message, "effect index has no name in the configstrings");
    EXPECT_EQ(logged[0].field("fx_index"), std::to_string(index));
  }
}

// An entity of every code with distinct fields, so that a payload read from the wrong field shows.
net::EntityState event_entity(std::uint8_t code) {
  net::EntityState e = net::snapshot::new_entity_state(970);
  e.type = net::entity_type::kTempEvent;
  e.event = code;
  e.event_parm = 1;
  e.origin[0] = 10;
  e.origin[1] = 20;
  e.origin[2] = 30;
  e.angles[1] = 90;  // forward +y
  e.velocity[0] = 32;
  // The fraction shows which reader converts: PlayerDeath must keep 250.25, while Earthquake must
  // round it to 250 ms.
  e.velocity[1] = 250.25f;
  e.velocity[2] = 600;
  e.weapon = 45;
  e.other_num = 12;
  e.model = 2;
  e.flags = 3 | (7u << 12);
  return e;
}

TEST(EntityEventDecode, EachCodeReadsItsPayload) {
  EventState state;
  state.effect_names = {"fx/a", "fx/b"};
  // Both entities carry number 12, the other_num of the test entity, so decode can find them among
  // the snapshot's entities. The type then decides: a vehicle changes how WeaponFire reads, and a
  // script model supplies its own origin to TurretFire.
  net::EntityState vehicle = net::snapshot::new_entity_state(12);
  vehicle.type = net::entity_type::kVehicle;
  net::EntityState script_model = net::snapshot::new_entity_state(12);
  script_model.type = net::entity_type::kScriptModel;
  script_model.origin[2] = 99;
  const net::EntityState with_vehicle[] = {vehicle};
  const net::EntityState with_script_model[] = {script_model};

  const Vec3 position{10, 20, 30};
  const Hit hit{position, {0, 1, 0}, 1, 45, 12};
  // Takes the expected request from the function in the net module, so the table checks that
  // decode passes it on unchanged, not what it contains. The dereference needs a code for which a
  // request exists.
  const auto physics = [](std::uint8_t code) { return *net::tempev::fx_event_request(event_entity(code)); };
  struct Case {
    std::uint8_t code;
    std::span<const net::EntityState> entities;
    EntityEvent expected;
  };
  const Case cases[] = {
      {128, {}, BulletImpact{970, hit, true, true, kNetworkImpact}},
      {129, {}, Explosion{hit, false}},
      {130, {}, MissileBounce{hit}},
      {131, {}, PlayFx{position, {0, 1, 0}, {0, 0, 1}, "fx/b"}},
      {132, {}, PlayerDeath{position, {32, 250.25f, 600}, 12}},
      {134, {}, Physics{position, physics(134)}},
      {135, {}, WeaponFire{position, 45, false, true, {0, 90, 0}, 12, 0, 0, true}},
      {135, with_vehicle, WeaponFire{position, 45, true, true, {0, 90, 0}, 12, 1, 0, true}},
      {136, {}, Physics{position, physics(136)}},
      {137, {}, Physics{position, physics(137)}},
      {138, {}, Physics{position, physics(138)}},
      {139, {}, Earthquake{position, 2.0f, 250, 600}},
      {140, {}, Dud{hit, false}},
      {141, {}, Dud{hit, true, true}},
      {142, {}, EjectBrass{45, 12}},
      {143, {}, MeleeHit{position, 45, 12, 2, true, true}},
      {144, {}, MeleeHit{position, 45, 12, 2, false, true}},
      {145, {}, TurretFire{position, position, 2, 45, 12, {0, 90, 0}}},
      {145, with_script_model, TurretFire{position, {0, 0, 99}, 2, 45, 12, {0, 90, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    const auto got = decode(state, event_entity(c.code), c.entities);
    ASSERT_TRUE(got.has_value());
    // Compares the kinds first, so that a wrong variant alternative is reported by name and not
    // only as unequal payloads.
    EXPECT_EQ(kind_name(*got), kind_name(c.expected));
    // Axes come out of the shared sine tables within a rounding step of the exact ones.
    if (const auto* fx = std::get_if<PlayFx>(&*got)) {
      EXPECT_NEAR(fx->forward[1], 1.0f, 1e-6f);
      EXPECT_NEAR(fx->up[2], 1.0f, 1e-6f);
      EXPECT_EQ(fx->effect, "fx/b");
      continue;
    }
    // Rounds the forward vector in a copy so that the exact comparison below can hold: a component
    // of about 1e-8 becomes 0. A negative zero does no harm, as it compares equal to 0.
    EntityEvent normalised = *got;
    std::visit(
        [](auto& p) {
          // The branch is chosen at compile time for each payload type. Payloads with neither a
          // hit nor a forward vector pass through unrounded.
          if constexpr (requires { p.hit; }) {
            for (float& v : p.hit.forward) v = std::round(v);
          } else if constexpr (requires { p.forward; }) {
            for (float& v : p.forward) v = std::round(v);
          }
        },
        normalised);
    EXPECT_EQ(normalised, c.expected);
  }
  // The table above takes its expected requests from fx_event_request itself, so this pins one of
  // their values independently.
  EXPECT_EQ(std::get<Physics>(*decode(state, event_entity(136), {})).request.cylinder, true);
}

TEST(EntityEventDecode, EarthquakeDurationsRoundAndSaturate) {
  struct Case {
    float duration;
    std::int32_t ms;
  };
  // Rounding goes to the nearest integer, not towards zero: -3.6 gives -4. NaN becomes 0, and
  // values beyond 32 bits stop at the limits, since converting them directly would be undefined
  // behaviour.
  const Case cases[] = {{249.4f, 249}, {-3.6f, -4}, {NAN, 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    net::EntityState e = event_entity(net::tempev::kEarthquake);
    e.velocity[1] = c.duration;
    EXPECT_EQ(std::get<Earthquake>(*decode({}, e, {})).duration_ms, c.ms);
  }
}

TEST(EntityEventDecode, CodesOutsideTheTableAreDroppedWithAWarning) {
  // Takes both ends of the byte range, 127 just below the first code of the payload table, the gap
  // at 133 between 132 and 134, and 147 beyond its last code, 145.
  for (const std::uint8_t code : {0, 127, 133, 147, 255}) {
    SCOPED_TRACE(static_cast<int>(code));
    std::optional<EntityEvent> got;
    const auto logged = logging::capture_events([&] { got = decode({}, event_entity(code), {}); });
    EXPECT_FALSE(got.has_value());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, logging::Level::Warn);
    EXPECT_EQ(logged[0].message, "unknown entity event type dropped");
    EXPECT_EQ(logged[0].field("event"), std::to_string(code));
    EXPECT_EQ(logged[0].field("entity"), "970");
  }
}

// What the effects read, filled from the fields the server's own event writers set.
TEST(EntityEventDecode, ServerWritersFillTheFieldsTheEffectsRead) {
  namespace tempev = server::tempev;
  const EventState state;
  // Decodes the slot before ring.next, the one written last. Adding kTempEventSlots before the
  // modulo keeps the index in range when next is 0, where the newest event is in the last slot. A
  // failed decode is reported and replaced by a default event, so the std::get at the call may
  // then throw.
  const auto last = [&](const server::TempEventRing& ring, std::span<const net::EntityState> entities = {}) {
    const std::optional<EntityEvent> got =
        decode(state, ring.slots[(ring.next + server::kTempEventSlots - 1) % server::kTempEventSlots].state, entities);
    EXPECT_TRUE(got.has_value());
    return got.value_or(EntityEvent{});
  };
  server::TempEventRing ring;

  tempev::bullet_impact(ring, 0, {.point = {1, 2, 3}, .normal = {0, 0, 1}, .surface = 7, .weapon = 4, .shooter = 5,
                                  .head = true});
  const auto impact = std::get<BulletImpact>(last(ring));
  EXPECT_EQ(impact.source, kNetworkImpact);
  EXPECT_EQ(impact.hit.other, 5);  // the shooter
  EXPECT_TRUE(impact.flag1);
  EXPECT_FALSE(impact.flag0);
  EXPECT_EQ(impact.hit.parameter, 7);

  struct Fire {
    const char* name;
    std::uint8_t parameter;
    bool vehicle;
    std::uint16_t source_kind;
    bool alternative;
  };
  // The vehicle has number 3, the same as the shooter below, so the decoder can tell from the
  // snapshot that a vehicle fired.
  net::EntityState vehicle = net::snapshot::new_entity_state(3);
  vehicle.type = net::entity_type::kVehicle;
  const net::EntityState vehicles[] = {vehicle};
  for (const Fire& c : {Fire{"a player's shot", 0, false, 0, false}, Fire{"the clip's last round", 1, false, 0, true},
                        Fire{"a vehicle's weapon", 0, true, 1, false}}) {
    SCOPED_TRACE(c.name);
    if (c.vehicle) {
      tempev::vehicle_weapon_fire(ring, 0, {.origin = {1, 2, 3}, .angles = {45, 90, 0}, .weapon = 4, .shooter = 3});
    } else {
      tempev::weapon_fire(ring, 0,
                          {.origin = {1, 2, 3}, .angles = {45, 90, 0}, .weapon = 4, .shooter = 3, .parameter = c.parameter});
    }
    // Both arms must share one type, hence the spelled-out empty span.
    const auto fire = std::get<WeaponFire>(last(ring, c.vehicle ? std::span(vehicles) : std::span<const net::EntityState>{}));
    EXPECT_NEAR(fire.angles[0], 45, 0.01f);
    EXPECT_NEAR(fire.angles[1], 90, 0.01f);
    EXPECT_EQ(fire.shooter, 3);
    EXPECT_EQ(fire.source_kind, c.source_kind);
    EXPECT_EQ(fire.alternative_eject, c.alternative);
  }
  tempev::turret_fire(ring, 0, {.origin = {1, 2, 3}, .angles = {0, 180, 0}, .weapon = 4, .shooter = 30, .gunner = 2});
  const auto turret = std::get<TurretFire>(last(ring));
  EXPECT_EQ(turret.source_kind, 2);
  EXPECT_EQ(turret.index, 2);  // the gunner decides the view
  EXPECT_EQ(turret.other, 30);
  // 180 and -180 degrees are the same heading, so either sign is accepted.
  EXPECT_NEAR(std::fabs(turret.angles[1]), 180, 0.01f);

  // A missile's explosion and the dud after it show the weapon's effects; a resting grenade's dud does not.
  tempev::missile_explosion(ring, 0, tempev::kExplosion, {.surface = 3, .weapon = 4});
  EXPECT_FALSE(std::get<Explosion>(last(ring)).suppress);
  tempev::missile_explosion(ring, 0, tempev::kDud, {.surface = 3, .weapon = 4});
  EXPECT_FALSE(std::get<Dud>(last(ring)).suppress);
  tempev::dud(ring, 0, tempev::kDudAlone, {.surface = 3, .weapon = 4});
  EXPECT_TRUE(std::get<Dud>(last(ring)).suppress);

  // A smoke entity's timed explosion withholds the weapon's own effect.
  EventState scanning;
  SnapshotSequence seq;
  // The start at 950 is 50 ms before the snapshot, inside the window, so the event fires. It is
  // suppressed because it comes from a timed event, unlike the missile's explosion above.
  seq.next(1000).timed_event(40, net::tempev::kExplosion, 1, 950, 62000);
  const auto smoke = scan_snapshot(scanning, seq.frame());
  ASSERT_EQ(smoke.size(), 1u);
  EXPECT_TRUE(std::get<Explosion>(smoke[0]).suppress);
}

TEST(EntityEventTags, TheCarryingEntitysModelTravelsWithTheRequest) {
  EventState state = tagged_state();
  net::EntityState e = net::snapshot::new_entity_state(9);
  e.event = kOnTag;
  e.event_parm = 2;
  e.model = 77;
  const auto got = decode(state, e, {});
  ASSERT_TRUE(got.has_value());
  // The fourth field is the entity's own model. Effect and tag still come from slot 2, so the
  // model does not act as an effect index here, as it does for PlayFx.
  EXPECT_EQ(std::get<PlayFxOnTag>(*got), (PlayFxOnTag{9, "fx/one", "t2", 77}));
}

}  // namespace
}  // namespace events
