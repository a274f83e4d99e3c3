/*
 * Spawns entities, gives them records and checks the network states that a snapshot gather makes
 * of them. Missiles, items, smoke, vehicles and turrets carry their record on the entity itself,
 * while bodies and effects are served by a fake source keyed by entity number. The fixture plugs
 * that fake into PlaySnapshotRecords and the records into the snapshot sources, so a test sets up
 * its entities, gathers once and looks the states up by number.
 */
#include "server/play/snapshot_records.h"

#include <gtest/gtest.h>

#include <map>

#include "server/game/turret.h"
#include "server/items/items.h"
#include "server/missile/missile.h"
#include "server/server_fixture_for_tests.h"
#include "server/vehicle/state.h"
#include "testkit/content/registry_filler.h"

namespace server::play {
namespace {

using server::testing::ServerFixture;

// Bodies and effect entities as their rules would describe them, by entity number.
struct FakeRecords final : EntityRecordSource {
  // A number with no entry gives nullopt, as the base class does, so entities that a test did not
  // register count as having no such record.
  std::optional<CloneRecord> clone_record(const Server&, std::uint16_t number) const override {
    const auto it = clones.find(number);
    return it == clones.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<EffectRecord> effect_record(const Server&, std::uint16_t number) const override {
    const auto it = effects.find(number);
    return it == effects.end() ? std::nullopt : std::optional(it->second);
  }
  std::map<std::uint16_t, CloneRecord> clones;
  std::map<std::uint16_t, EffectRecord> effects;
};

// The members point at each other: records.others at fakes, and sources.records at records. The
// fixture therefore has to stay where it was built; a copy would still read the first one's fakes.
struct RecordsFixture : ::testing::Test {
  RecordsFixture() {
    f.start_map();
    records.others = &fakes;
    sources.records = &records;
    // The order sets the model numbers the tests expect, counted from 1: body_mp is 1, heli_mp 2,
    // crate_mp 3 and flag_mp 4. A name added in front of these shifts them all.
    for (const char* model : {"body_mp", "heli_mp", "crate_mp", "flag_mp"}) models().append(model);
  }
  precache::NameList& models() { return f.server->ui.precache[static_cast<std::size_t>(PrecacheKind::Models)]; }
  // Places every entity at the same origin, so position never explains why one is sent and another
  // is not. The returned number is the key for entity(), for the fake records and for the map from
  // gather().
  std::uint16_t spawn(EntityKind kind, std::string_view classname, std::string_view model = "") {
    GameEntity entity = game::new_entity(kind, std::string(classname));
    entity.model = std::string(model);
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
    // Keyed by number, so a test checks that an entity was left out by finding its number absent.
    for (const SnapshotCandidate& c : candidates.list) out[c.state.number] = c.state;
    return out;
  }

  ServerFixture f;
  FakeRecords fakes;
  PlaySnapshotRecords records;
  SnapshotSources sources;
};

TEST_F(RecordsFixture, MissilesItemsAndSmokeAreSentFromTheirRecords) {
  f.server->level.level_time = 1000;
  const std::uint16_t rocket = spawn(EntityKind::General, "rocket");
  auto missile = std::make_shared<MissileRecord>();
  missile->pos.kind = sim::world::TrajectoryKind::Linear;
  missile->pos.time = 500;
  missile->pos.delta = {300, 0, -20};
  // One bit wider than the 24 bits that are sent, so the leading 1 has to be cut off: 0x1234567
  // becomes 0x234567.
  missile->steer_time = 0x1234567;
  missile->weapon = 12;
  missile->owner = 3;
  entity(rocket).missile = missile;
  const std::uint16_t ownerless = spawn(EntityKind::General, "grenade");
  // A record left at its defaults names no owner, which is sent as kNoEntity and not as client 0.
  entity(ownerless).missile = std::make_shared<MissileRecord>();

  const std::uint16_t rifle = spawn(EntityKind::Item, "weapon_rifle_mp");
  auto item = std::make_shared<WeaponItem>();
  item->weapon = 7;
  item->model_option = 2;
  entity(rifle).item = item;
  const std::uint16_t hidden_rifle = spawn(EntityKind::Item, "weapon_rifle_mp");
  // Both rifles share one item record, so the hidden flag is the only thing that can keep the
  // second out of the snapshot.
  entity(hidden_rifle).item = item;
  entity(hidden_rifle).hidden = true;

  const std::uint16_t smoke = spawn(EntityKind::General, "smoke");
  entity(smoke).explosion = ExplosionState{.start_time = 900, .weapon = 5, .owner = 1, .surface = 4};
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
  // For an item the model field carries the model option, 2 here, and not a position in the model
  // list; the rifle was spawned with no model name.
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
  // The second word is the start time plus 61,000: a start at 900 gives 61,900. The current level
  // time, 1000, plays no part in it.
  EXPECT_EQ(s.param_b, 900u + 61'000u);
  EXPECT_EQ(s.flags, 0x10000u);
  EXPECT_FALSE(states.contains(plain)) << "an entity with no record is not sent";
}

TEST_F(RecordsFixture, VehiclesNeedAPrecachedModelAndShowTheirOwnersTeam) {
  // The team is set on the client alone. The vehicle stores just owner 2, so the team bits checked
  // below have to come from looking up that client.
  f.client_in_game(2).team = GameClient::kTeamAllies;
  // Builds vehicles that are alike except for the model name. The hidden flag and the teleport
  // toggle are set afterwards, each on one of them, so each expectation below has a single cause.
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
  const std::uint16_t flying = helicopter("HELI_MP");
  // This name has no position in the model list, so there is no model number to send and the whole
  // vehicle is left out.
  const std::uint16_t unknown = helicopter("heli_never_precached");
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
  EXPECT_EQ(v.flags, 2u | 0x100u) << "the owner's team and the teleport bit";
  EXPECT_FALSE(states.contains(unknown));
  EXPECT_FALSE(states.contains(hidden));
}

TEST_F(RecordsFixture, BodiesAndEffectsComeFromTheirRules) {
  const std::uint16_t body = spawn(EntityKind::General, "player_corpse", "body_mp");
  fakes.clones[body] = {.client = 4, .legs_anim = 11, .torso_anim = 22, .event_sequence = 3, .team = 1};
  const std::uint16_t once = spawn(EntityKind::General, "fx");
  // The time has a digit above the low 24 bits. It travels in the flags word of a one-shot effect,
  // where 0x7123456 is cut to 0x123456.
  fakes.effects[once] = {.looped = false, .trigger_count = 9, .effect_id = 17, .time = 0x7123456};
  const std::uint16_t looped = spawn(EntityKind::General, "fx");
  // The same time field is a repeat delay here. It is sent whole in move_word, and the cull
  // distance takes the first velocity component.
  fakes.effects[looped] = {.looped = true, .effect_id = 18, .time = 2500, .cull_distance = 1024.0f};

  const auto states = gather();
  ASSERT_TRUE(states.contains(body));
  const net::EntityState& b = states.at(body);
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(b.model, 1);
  EXPECT_EQ(b.other_num, 4);
  EXPECT_EQ(b.legs_anim, 11);
  EXPECT_EQ(b.torso_anim, 22);
  EXPECT_EQ(b.event_sequence, 3);
  EXPECT_EQ(b.move_type, 7);
  EXPECT_EQ(b.flags, 4u | 1u);

  ASSERT_TRUE(states.contains(once));
  EXPECT_EQ(states.at(once).type, 8);
  // Effects put their effect id in the model field, so 17 is not a model number and needs no entry
  // in the model list.
  EXPECT_EQ(states.at(once).model, 17);
  EXPECT_EQ(states.at(once).event_sequence, 9);
  EXPECT_EQ(states.at(once).flags, 0x123456u);
  ASSERT_TRUE(states.contains(looped));
  EXPECT_EQ(states.at(looped).type, 9);
  EXPECT_EQ(states.at(looped).model, 18);
  EXPECT_EQ(states.at(looped).move_word, 2500u);
  EXPECT_EQ(states.at(looped).velocity[0], 1024.0f);
}

TEST_F(RecordsFixture, ScriptModelsCarryTurretsLaunchesAttachmentsAndHiddenParts) {
  server::content::ContentRegistry registry = server::content::new_registry();
  // The order of the names is the bone order. tag_lid comes second in crate_mp, and the attachment
  // word checked below depends on that.
  testkit::RegistryFiller(registry, server::content::zone_tag::kCommon)
      .model("crate_mp", std::vector<std::string>{"tag_origin", "tag_lid"})
      .model("flag_mp", std::vector<std::string>{"tag_origin"});
  // The content keeps the registry's address, so the registry has to outlive both the gather and
  // the radius lookups at the end.
  f.content->registry = &registry;

  const std::uint16_t turret = spawn(EntityKind::General, "misc_turret", "crate_mp");
  auto info = std::make_shared<TurretInfo>();
  info->pose = {10, 45, 0};
  info->in_use = 1;
  info->user = 5;
  entity(turret).turret = info;
  entity(turret).is_turret = true;
  const std::uint16_t idle_turret = spawn(EntityKind::General, "misc_turret", "crate_mp");
  // A turret record at its defaults, not in use. It differs from the first turret in the 0x40
  // flag, which shows that the bit follows in_use and not the mere presence of a record.
  entity(idle_turret).turret = std::make_shared<TurretInfo>();
  entity(idle_turret).is_turret = true;

  const std::uint16_t crate = spawn(EntityKind::General, "script_model", "crate_mp");
  // The first triple comes back in origin2 and the second in velocity. The launch also accounts
  // for the flags value of 8.
  entity(crate).physics_launch = PhysicsLaunch{{1, 2, 3}, {40, 50, 60}};
  entity(crate).attachments = {{"flag_mp", "tag_lid", false}, {"never_precached_mp", "tag_lid", false}};
  // Only the last of the four words is set, so a copy that stopped early or changed their order
  // would fail the check on words[3].
  entity(crate).hidden_parts = {0, 0, 0, 0x80000000u};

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
  EXPECT_EQ(c.flags, 8u);
  EXPECT_EQ(c.origin2[2], 3.0f);
  EXPECT_EQ(c.velocity[1], 50.0f);
  // The word holds the model number in its low bits and the bone, counted from 1, from bit 10 up:
  // 4 + 2 * 1024 = 2052. Counting from 1 keeps a real attachment apart from the 0 of an empty
  // slot.
  EXPECT_EQ(c.slots[0], 4u | (2u << 10)) << "flag_mp on the crate's second bone";
  EXPECT_EQ(c.slots[1], 0u) << "a model never precached has no word";
  EXPECT_EQ(c.words[3], 0x80000000u);

  // A loaded model whose radius was not filled in gives 0, while an unknown name gives nullopt.
  // Callers have to tell the two apart. The lookup ignores case, as the upper-case name shows.
  EXPECT_EQ(records.model_radius(*f.server, "CRATE_MP"), 0.0f);
  EXPECT_EQ(records.model_radius(*f.server, "nothing_mp"), std::nullopt);
}

}  // namespace
}  // namespace server::play
