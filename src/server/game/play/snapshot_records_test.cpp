/*
 * Checks the entity states of a snapshot against the game records they come from. Each test fills
 * records on spawned entities, runs the server's real gathering pass with PlaySnapshotRecords as
 * its source, and looks the results up by entity number. What the pass itself adds, such as an
 * entity's own events or the teleport bit, is therefore tested together with the records. Types
 * and flags are mostly written as plain numbers, so a changed constant fails here instead of
 * passing unnoticed.
 */
#include "server/game/play/snapshot_records.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>

#include "server/game/context.h"
#include "server/game/entity.h"
#include "server/game/turret.h"
#include "server/game/items/items.h"
#include "server/game/link/corpse.h"
#include "server/game/missile/missile.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/snapshots.h"
#include "server/game/vehicle/state.h"
#include "testkit/content/registry_filler.h"

namespace server::play {
namespace {

using server::testing::ServerFixture;

// Starts a map, plugs the records into the snapshot sources and precaches four models. Their order
// matters to the tests: positions count from 1, so body_mp is 1, heli_mp 2, crate_mp 3 and flag_mp
// 4, and 0 stands for a model that was not precached. A new model belongs at the end, or the
// expected numbers shift.
struct RecordsFixture : ::testing::Test {
  RecordsFixture() {
    f.start_map();
    sources.records = &records;
    for (const char* model : {"body_mp", "heli_mp", "crate_mp", "flag_mp"}) models().append(model);
  }
  precache::NameList& models() { return f.server->ui.precache[static_cast<std::size_t>(PrecacheKind::Models)]; }
  std::uint16_t spawn(EntityKind kind, std::string_view classname, std::string_view model = "") {
    GameEntity entity = game::new_entity(kind, std::string(classname));
    entity.model = std::string(model);
    // The same origin for every spawned entity, with a different value on each axis, so a state
    // that lost its origin or swapped its axes can be told apart.
    entity.origin = {10, 20, 30};
    return game::spawn_entity(f.server->level, std::move(entity)).value();
  }
  GameEntity& entity(std::uint16_t number) { return f.server->level.entities[number]; }
  // The gathered states by entity number, and whether each has a cluster list (none: no collision world,
  // so this says only whether a radius was given).
  std::map<std::uint16_t, net::EntityState> gather() {
    SnapshotCandidates candidates;
    std::vector<std::uint32_t> leaves;
    netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
    std::map<std::uint16_t, net::EntityState> out;
    // Keyed by number, so a test can ask with contains whether an entity was left out; at() throws
    // for one that was.
    for (const SnapshotCandidate& c : candidates.list) out[c.state.number] = c.state;
    return out;
  }

  ServerFixture f;
  PlaySnapshotRecords records;
  SnapshotSources sources;
};

TEST_F(RecordsFixture, MissilesItemsAndSmokeAreSentFromTheirRecords) {
  f.server->level.level_time = 1000;
  const std::uint16_t rocket = spawn(EntityKind::General, "rocket");
  auto missile = std::make_shared<MissileRecord>();
  // A linear path has a constant velocity, so the expected 300 and -20 are the delta itself,
  // whatever the gap between the start at 500 and the level time of 1000.
  missile->pos.kind = sim::world::TrajectoryKind::Linear;
  missile->pos.time = 500;
  missile->pos.delta = {300, 0, -20};
  // One hex digit wider than the 24 bits sent, so the leading 1 must disappear.
  missile->steer_time = 0x1234567;
  missile->weapon = 12;
  missile->owner = 3;
  entity(rocket).missile = missile;
  const std::uint16_t ownerless = spawn(EntityKind::General, "grenade");
  // A default record has no owner, which must arrive as kNoEntity and not as client 0.
  entity(ownerless).missile = std::make_shared<MissileRecord>();

  const std::uint16_t rifle = spawn(EntityKind::Item, "weapon_rifle_mp");
  auto item = std::make_shared<WeaponItem>();
  item->weapon = 7;
  item->model_option = 2;
  entity(rifle).item = item;
  const std::uint16_t hidden_rifle = spawn(EntityKind::Item, "weapon_rifle_mp");
  // Shares the visible rifle's record, so only the hidden flag can account for its absence.
  entity(hidden_rifle).item = item;
  entity(hidden_rifle).hidden = true;

  const std::uint16_t smoke = spawn(EntityKind::General, "smoke");
  // A start time other than zero shows that the end is counted from it: 900 + 61000 = 61900.
  entity(smoke).explosion = ExplosionState{.start_time = 900, .weapon = 5, .owner = 1, .surface = 4};
  // Has no record at all. It would show up as an effect if a new entity's effect mode were 0 or 1.
  const std::uint16_t plain = spawn(EntityKind::General, "script_origin");

  const auto states = gather();
  ASSERT_TRUE(states.contains(rocket));
  const net::EntityState& r = states.at(rocket);
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.velocity[0], 300.0f);
  EXPECT_EQ(r.velocity[2], -20.0f);
  EXPECT_EQ(r.flags, 0x234567u) << "the steer time's low 24 bits";
  EXPECT_EQ(r.weapon, 12);
  EXPECT_EQ(r.other_num, 3);
  EXPECT_EQ(r.origin[0], 10.0f);
  EXPECT_EQ(states.at(ownerless).other_num, kNoEntity);

  ASSERT_TRUE(states.contains(rifle));
  EXPECT_EQ(states.at(rifle).type, 5);
  EXPECT_EQ(states.at(rifle).weapon, 7);
  EXPECT_EQ(states.at(rifle).model, 2);
  EXPECT_EQ(states.at(rifle).other_num, kNoEntity);
  EXPECT_FALSE(states.contains(hidden_rifle));

  ASSERT_TRUE(states.contains(smoke));
  const net::EntityState& s = states.at(smoke);
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.event, 129);
  EXPECT_EQ(s.event_parm, 4);
  EXPECT_EQ(s.event_sequence, 1);
  EXPECT_EQ(s.weapon, 5);
  EXPECT_EQ(s.param_a, 900u);
  EXPECT_EQ(s.param_b, 900u + 61'000u);
  EXPECT_EQ(s.flags, 0x10000u);
  EXPECT_FALSE(states.contains(plain)) << "an entity with no record is not sent";
}

TEST_F(RecordsFixture, VehiclesNeedAPrecachedModelAndShowTheirOwnersTeam) {
  // The vehicle holds only its owner's number; the team bits in the expected flags are read from
  // this client.
  f.client_in_game(2).team = GameClient::kTeamAllies;
  const auto helicopter = [&](std::string_view model) {
    const std::uint16_t n = spawn(EntityKind::General, "script_vehicle", model);
    auto vehicle = std::make_shared<VehicleState>();
    vehicle->owner = 2;
    vehicle->damage_stage = 1;
    vehicle->velocity = {0, 250, 0};
    entity(n).vehicle = vehicle;
    entity(n).is_helicopter = true;
    return n;
  };
  // Written in capitals while the list holds heli_mp, so the lookup has to ignore case.
  const std::uint16_t flying = helicopter("HELI_MP");
  // Visible and otherwise equal to the first, so only its model can keep it out.
  const std::uint16_t unknown = helicopter("heli_never_precached");
  // Its model is precached, so only the hidden flag can keep it out.
  const std::uint16_t hidden = helicopter("heli_mp");
  entity(hidden).hidden = true;
  entity(flying).teleport_toggle = true;

  const auto states = gather();
  ASSERT_TRUE(states.contains(flying));
  const net::EntityState& v = states.at(flying);
  EXPECT_EQ(v.type, 7);
  EXPECT_EQ(v.model, 2) << "the precache position, ignoring case";
  EXPECT_EQ(v.other_num, 2);
  EXPECT_EQ(v.move_type, 1);
  EXPECT_EQ(v.velocity[1], 250.0f);
  // The record gives the team bit 2 and the gathering pass adds 0x100 for the teleport toggle,
  // 0x102 in all. The pass must add its bit to the record's flags, not replace them.
  EXPECT_EQ(v.flags, 2u | 0x100u) << "the owner's team and the teleport bit";
  EXPECT_FALSE(states.contains(unknown));
  EXPECT_FALSE(states.contains(hidden));
}

TEST_F(RecordsFixture, ACorpseLooksLikeThePlayerItWasClonedFrom) {
  GameClient& player = f.client_in_game(2);
  player.team = GameClient::kTeamAxis;
  player.anim_byte = 9;
  // Set in the player state and not on the entity, to show where the clone takes its position
  // from.
  player.ps.origin[0] = 300;
  entity(2).model = "BODY_MP";
  // One below a full low byte: cloning moves the counter on to 0x2FF, and the body sends 0xFF of
  // it.
  f.server->level.corpse_counter = 0x2FE;
  const std::optional<std::uint16_t> corpse = link::clone_player(*f.server, game::no_hooks(), 2, 5000, "pb_death_run_onfront");
  ASSERT_TRUE(corpse.has_value());
  // Written after the clone, so the expected number does not hang on how the named animation is
  // looked up.
  entity(*corpse).corpse->animation_index = 33;
  // A body is sent as a body even under a script model's classname.
  entity(*corpse).classname = "script_model";

  const auto states = gather();
  ASSERT_TRUE(states.contains(*corpse));
  const net::EntityState& b = states.at(*corpse);
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(b.model, 1) << "the player's model, found ignoring case";
  EXPECT_EQ(b.other_num, 2);
  EXPECT_EQ(b.origin[0], 300.0f);
  EXPECT_EQ(b.legs_anim, 33) << "the one-shot, where a player sends his";
  EXPECT_EQ(b.legs_anim_aux, 9);
  EXPECT_EQ(b.torso_anim, 0);
  EXPECT_EQ(b.event_sequence, 0xFF) << "the low byte of the corpse counter";
  EXPECT_EQ(b.move_type, 7);
  // The body flag 4 joined with the team bit, 1 for this side; the allied body below has 4 and 2.
  EXPECT_EQ(b.flags, 4u | 1u);

  // The body of an allied player with a model nobody precached is still sent, with its team and no model.
  f.client_in_game(3).team = GameClient::kTeamAllies;
  entity(3).model = "never_precached_mp";
  const auto allied = link::clone_player(*f.server, game::no_hooks(), 3, 5000, "pb_death_run_back").value();
  const auto again = gather();
  ASSERT_TRUE(again.contains(allied));
  EXPECT_EQ(again.at(allied).model, 0);
  EXPECT_EQ(again.at(allied).flags, 4u | 2u);
}

TEST_F(RecordsFixture, EffectEntitiesAreSentByTheirMode) {
  struct Case {
    std::uint8_t mode;
    // No type means the entity must not be sent at all, as for mode 2, the first value above the
    // looped one.
    std::optional<std::uint8_t> type;
  };
  const Case cases[] = {{0, 8}, {1, 9}, {2, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Entities from earlier cases stay in the level, so each case looks only at its own number.
    const std::uint16_t fx = spawn(EntityKind::General, "fx");
    entity(fx).fx_mode = c.mode;
    entity(fx).fx_id = 17;
    entity(fx).fx_trigger_count = 9;
    // The one-shot's time is wider than 24 bits to show the cut to 0x123456. The looped delay of
    // 2500 fits its 21 bits and arrives whole.
    entity(fx).fx_time = c.mode == 0 ? 0x7123456 : 2500;
    entity(fx).fx_cull_distance = 1024.0f;
    const auto states = gather();
    ASSERT_EQ(states.contains(fx), c.type.has_value());
    if (!c.type) continue;
    const net::EntityState& e = states.at(fx);
    EXPECT_EQ(e.type, *c.type);
    EXPECT_EQ(e.model, 17);
    if (c.mode == 0) {
      EXPECT_EQ(e.event_sequence, 9) << "the trigger count";
      EXPECT_EQ(e.flags, 0x123456u) << "the fire time's low 24 bits";
      // The two modes use different fields, so each branch also checks that the other mode's
      // fields stay zero.
      EXPECT_EQ(e.move_word, 0u);
    } else {
      EXPECT_EQ(e.move_word, 2500u) << "the repeat delay";
      EXPECT_EQ(e.velocity[0], 1024.0f) << "the cull distance";
      EXPECT_EQ(e.event_sequence, 0);
      EXPECT_EQ(e.flags, 0u);
    }
  }
}

TEST_F(RecordsFixture, AnEntitysOwnEventsGoOverWhatItsRecordSays) {
  // A smoke cloud's record carries its explosion event; with no events of its own the entity keeps it.
  const std::uint16_t smoke = spawn(EntityKind::General, "smoke");
  entity(smoke).explosion = ExplosionState{.start_time = 0, .weapon = 5, .owner = kNoEntity, .surface = 4};
  // Five effects played on a crate's tags: the four newest are sent, newest first.
  const std::uint16_t crate = spawn(EntityKind::General, "script_model", "crate_mp");
  // The slot doubles as the event parameter, which shows the order: after 1 to 5 the first is lost
  // and 5, 4, 3, 2 remain, while the sequence counts all five.
  for (std::uint8_t slot = 1; slot <= 5; ++slot) game::add_entity_event(*f.server, crate, 146, slot);
  // A body's clone sequence gives way to the events played on it.
  f.client_in_game(2);
  const std::uint16_t corpse = link::clone_player(*f.server, game::no_hooks(), 2, 5000, "pb_death_run_onfront").value();
  // The entity's own count of 1 replaces the sequence the clone gave the body.
  game::add_entity_event(*f.server, corpse, 146, 7);
  // 256 events bring the count back to 0; the events are still there and still sent.
  const std::uint16_t wrapped = spawn(EntityKind::General, "script_model", "crate_mp");
  // Parameters run from 0 to 255, so the last four are 255 down to 252. The count is sent as a
  // byte and 256 wraps to 0, so a zero count must not be taken to mean that no events exist.
  for (int k = 0; k < 256; ++k) game::add_entity_event(*f.server, wrapped, 146, static_cast<std::uint8_t>(k));

  // The four event positions, newest first, as (event, parameter) pairs, and the sequence.
  struct Case {
    std::uint16_t number;
    std::array<std::pair<int, int>, 4> events;
    int sequence;
  };
  const Case cases[] = {
      {smoke, {{{129, 4}, {0, 0}, {0, 0}, {0, 0}}}, 1},
      {crate, {{{146, 5}, {146, 4}, {146, 3}, {146, 2}}}, 5},
      {corpse, {{{146, 7}, {0, 0}, {0, 0}, {0, 0}}}, 1},
      {wrapped, {{{146, 255}, {146, 254}, {146, 253}, {146, 252}}}, 0},
  };
  const auto states = gather();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const net::EntityState& e = states.at(c.number);
    EXPECT_EQ(e.event, c.events[0].first);
    EXPECT_EQ(e.event_parm, c.events[0].second);
    // The newest event has its own field, so the three older positions are compared with entries 1
    // to 3 of the case.
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(e.older_events[k], c.events[k + 1].first);
      EXPECT_EQ(e.older_event_parms[k], c.events[k + 1].second);
    }
    EXPECT_EQ(e.event_sequence, c.sequence);
  }
  // The events replace the body's sequence but not its type.
  EXPECT_EQ(states.at(corpse).type, 2);
}

TEST_F(RecordsFixture, ScriptModelsCarryTurretsLaunchesAttachmentsAndHiddenParts) {
  content::ContentRegistry registry = content::new_registry();
  // The bone order matters: tag_lid is the crate's second bone, and the attachment word below
  // counts it as 2.
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .model("crate_mp", std::vector<std::string>{"tag_origin", "tag_lid"})
      .model("flag_mp", std::vector<std::string>{"tag_origin"});
  f.content->registry = &registry;

  const std::uint16_t turret = spawn(EntityKind::General, "misc_turret", "crate_mp");
  auto info = std::make_shared<TurretInfo>();
  info->pose = {10, 45, 0};
  info->in_use = 1;
  info->user = 5;
  entity(turret).turret = info;
  entity(turret).is_turret = true;
  const std::uint16_t idle_turret = spawn(EntityKind::General, "misc_turret", "crate_mp");
  // A default turret record is not in use, so it must not carry the 0x40 flag.
  entity(idle_turret).turret = std::make_shared<TurretInfo>();
  entity(idle_turret).is_turret = true;

  const std::uint16_t crate = spawn(EntityKind::General, "script_model", "crate_mp");
  // The first triple is expected in origin2 and the second in velocity.
  entity(crate).physics_launch = PhysicsLaunch{{1, 2, 3}, {40, 50, 60}};
  // Two attachments on one tag that differ only in their model: the second has no precache
  // position, so its slot must stay 0.
  entity(crate).attachments = {{"flag_mp", "tag_lid", false}, {"never_precached_mp", "tag_lid", false}};
  entity(crate).hidden_parts = {0, 0, 0, 0x80000000u};
  // On its own this record would make the entity a missile of type 4; the script model's type 3
  // has to win.
  entity(crate).missile = std::make_shared<MissileRecord>();

  const auto states = gather();
  ASSERT_TRUE(states.contains(turret));
  const net::EntityState& t = states.at(turret);
  EXPECT_EQ(t.type, 3);
  EXPECT_NEAR(t.angles2[0], 10.0f, 0.01f);
  EXPECT_NEAR(t.angles2[1], 45.0f, 0.01f);
  EXPECT_EQ(t.flags & 0x40u, 0x40u);
  EXPECT_EQ(t.other_num, 5);
  EXPECT_EQ(states.at(idle_turret).flags & 0x40u, 0u);

  ASSERT_TRUE(states.contains(crate));
  const net::EntityState& c = states.at(crate);
  EXPECT_EQ(c.type, 3) << "a script model's own state outranks a missile record";
  EXPECT_EQ(c.flags, 8u);
  EXPECT_EQ(c.origin2[2], 3.0f);
  EXPECT_EQ(c.velocity[1], 50.0f);
  // The model's position sits in the low ten bits and the bone above them: 4 + 2 * 1024 = 2052.
  EXPECT_EQ(c.slots[0], 4u | (2u << 10)) << "flag_mp on the crate's second bone";
  EXPECT_EQ(c.slots[1], 0u) << "a model never precached has no word";
  EXPECT_EQ(c.words[3], 0x80000000u);

  // The filler's model has radius 0, which must stay distinct from none for an unknown name. The
  // capitals show that this lookup ignores case too.
  EXPECT_EQ(records.model_radius(*f.server, "CRATE_MP"), 0.0f);
  EXPECT_EQ(records.model_radius(*f.server, "nothing_mp"), std::nullopt);
}

}  // namespace
}  // namespace server::play
