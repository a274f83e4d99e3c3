/*
 * Drives apply_snapshot one application at a time and checks the parts it returns, the records and
 * stats it leaves in the netplay state, and the calls it makes on its services. ApplyRig holds a
 * single frame that a test edits in place; its apply() advances the clock, adds that frame as a
 * new snapshot and runs the step. SnapshotLog stands in for the effects, item sounds and sight
 * test: it writes down what it is told and answers from fields the test sets. FakeBodies supplies
 * the models and counts builds and held weapon swaps. State carries over between applications of
 * one rig, so the order of edits and apply() calls matters, and table cases make a fresh rig.
 */
#include "client/netplay/snapshot_apply.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/netplay/corpses/testing/body_fakes.h"
#include "client/netplay/testing/frame_fakes.h"
#include "content/zones.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;
using testing::part_names;

// Its logs grow over all applications of a rig, so a test that wants one application's calls
// clears the list first.
class SnapshotLog final : public SnapshotServices {
 public:
  // Nothing is cleared here; the answer just reports whether the test put the entity in bolted.
  bool reset_bolted(std::uint16_t entity) override { return bolted.contains(entity); }
  void update_bolted(std::uint16_t entity, std::uint16_t, std::span<const PartInstance> parts) override {
    // Logged as entity and part count, so "40:1" is one part placed for entity 40.
    placed.push_back(std::to_string(entity) + ":" + std::to_string(parts.size()));
  }
  void weapon_points(const std::unordered_map<std::uint16_t, WeaponPoints>& points) override {
    // Overwritten by each call, so it is the size of the latest set and not a running total.
    held_points = points.size();
  }
  void play_item_sound(const ItemSoundContext& context, std::uint8_t event, std::uint8_t parameter,
                       std::uint8_t) override {
    // Logged as entity, event and parameter, so "3 14:4" is event 14 with parameter 4 on entity 3.
    // The sequence is dropped.
    sounds.push_back(std::to_string(context.entity) + " " + std::to_string(event) + ":" + std::to_string(parameter));
  }
  // Leaves the list as the caller passed it, so the fake adds no attachments.
  void attachments(const net::EntityState&, std::vector<ModelAttachment>&) override {}
  std::optional<std::string_view> weapon_world_model(const assets::zone::ZoneWeaponDef& weapon, std::uint8_t) override {
    return world_model(weapon);
  }
  std::optional<std::string_view> melee_model(const assets::zone::ZoneWeaponDef&) override { return melee; }
  bool held_weapon_visible(const sim::cm::TraceWorld&, const assets::zone::XModel&, const TagPlacement&,
                           const std::optional<Vec3>&, std::uint16_t entity) override {
    sight_tests.push_back(entity);
    return visible;
  }
  std::uint8_t surface_under(const Vec3&, const Vec3&) override { return 0; }

  std::string_view world_model(const assets::zone::ZoneWeaponDef& weapon) {
    // The returned view points into the map, whose nodes don't move, so it stays valid as more
    // weapons are added. For a name already present emplace keeps the old entry and hands it back.
    // The definition must have a name, as it is dereferenced unchecked.
    return names.emplace(*weapon.refs.name, "w_" + *weapon.refs.name).first->second;
  }

  std::set<std::uint16_t> bolted;
  std::vector<std::string> placed;
  std::vector<std::string> sounds;
  std::size_t held_points = 0;
  std::optional<std::string_view> melee;
  bool visible = true;
  std::vector<std::uint16_t> sight_tests;
  std::map<std::string, std::string> names;
};

struct ApplyRig {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  testing::FakeBodies models;
  SnapshotLog services;
  std::int32_t server_time = 5000;
  // Kept between applications: an entity stays in sight until a test removes it, and a change to
  // it shows from the next apply().
  net::SnapshotFrame frame;

  ApplyRig() {
    net::ClientSession& session = testing::connect(*made->netplay);
    // An entity's model number is an offset from kModelBase, so model 1 is body_a and model 2 is
    // body_b. Other numbers get no name here.
    session.game_state.config_strings[net::ui::kModelBase + 1] = "body_a";
    session.game_state.config_strings[net::ui::kModelBase + 2] = "body_b";
    models.bodies = {"body_a", "body_b"};
  }
  Netplay& netplay() { return *made->netplay; }
  // The reference points into frame.entities and may not survive adding another entity, so later
  // edits go through frame.entities by index.
  net::EntityState& player(std::uint16_t client, std::uint16_t model = 1, std::uint16_t weapon = 0) {
    net::EntityState& e = frame.entities.emplace_back(net::snapshot::new_entity_state(client));
    e.type = net::entity_type::kPlayer;
    e.other_num = client;
    e.model = model;
    e.weapon = weapon;
    return e;
  }
  net::EntityState& corpse(std::uint16_t number, std::uint16_t client, std::uint8_t sequence = 1) {
    net::EntityState& e = frame.entities.emplace_back(net::snapshot::new_entity_state(number));
    e.type = net::entity_type::kBody;
    e.other_num = client;
    e.model = 1;
    e.event_sequence = sequence;
    return e;
  }
  // Shows the frame's entities at the render time, 16 ms after the last application.
  std::vector<PartInstance> apply(std::uint16_t local = 0, bool include_self = false) {
    // The first application runs at the clock's starting time; the later ones are 16 ms apart,
    // which the record lifetime test counts on.
    if (!first_) made->clock.advance(16ms);
    first_ = false;
    server_time += 16;
    // The snapshot is stamped 100 ms behind the server time: the first application runs at 5016
    // with a snapshot of 4916.
    testing::add_snapshot(netplay(), frame, server_time - 100);
    return apply_snapshot(netplay(), models, services, 0.016f, server_time, local, include_self);
  }
  // Throws when the client has no record, so it is for players already applied.
  RemotePlayer& record(std::uint16_t client) { return netplay().bodies.remote_players.at(client); }
  std::uint16_t weapon_index(sim::weapon::WeaponType type) {
    // Weapon numbers run from 1 to count() inclusive, which leaves 0 free to mean that no weapon
    // has this type.
    for (std::uint16_t n = 1; n <= netplay().weapons.count(); ++n) {
      if (netplay().weapons.def(n).weapon_type == type) return n;
    }
    return 0;
  }

 private:
  bool first_ = true;
};

TEST(SnapshotApply, PlayersComeBeforeCorpsesInListOrder) {
  ApplyRig rig;
  // Listed first on purpose: its part must still come out after both players'.
  rig.corpse(40, 9);
  rig.player(3, 1);
  rig.player(5, 2);
  const auto parts = rig.apply(0);
  EXPECT_EQ(part_names(parts), (std::vector<std::string>{"body_a", "body_b", "ragdoll"}));
  const BodyStats& stats = rig.netplay().bodies.stats;
  EXPECT_EQ(stats.players_seen, (std::set<std::uint16_t>{3, 5}));
  EXPECT_EQ(stats.players_drawn_max, 2u);
  EXPECT_EQ(stats.corpses_max, 1u);
  EXPECT_EQ(rig.services.placed, (std::vector<std::string>{"3:1", "5:1", "40:1"}));
  EXPECT_EQ(rig.services.held_points, 2u);
  rig.frame.entities.pop_back();  // player 5 leaves: its weapon points go with this application
  rig.apply(0);
  EXPECT_EQ(rig.services.held_points, 1u);
}

// The entity carries its newest event and three older ones, so four is the most that can be played
// after a gap.
TEST(SnapshotApply, NewEventsPlayNewestFourOldestFirst) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> before;  // none: first sighting
    std::uint8_t after;
    std::vector<std::string> sounds;
  };
  // The distance is taken modulo 256: from 250 to 2 is 8 new events, of which the last four are
  // still carried. From 9 to 11 is 2, so the newest older event, 13, plays and then 14.
  const Case cases[] = {
      {"first sighting", std::nullopt, 9, {}},
      {"unchanged", 9, 9, {}},
      {"one new", 9, 10, {"3 14:4"}},
      {"two new", 9, 11, {"3 13:3", "3 14:4"}},
      {"250 to 2", 250, 2, {"3 11:1", "3 12:2", "3 13:3", "3 14:4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyRig rig;
    net::EntityState& e = rig.player(3);
    e.event = 14;
    e.event_parm = 4;
    for (std::uint8_t n = 0; n < 3; ++n) {
      // Slot 0 holds the most recent of the older events: 13, 12, 11 with parameters 3, 2, 1.
      e.older_events[n] = static_cast<std::uint8_t>(13 - n);
      e.older_event_parms[n] = static_cast<std::uint8_t>(3 - n);
    }
    if (c.before) {
      e.event_sequence = *c.before;
      rig.apply();
      rig.services.sounds.clear();
    }
    rig.frame.entities[0].event_sequence = c.after;
    rig.apply();
    EXPECT_EQ(rig.services.sounds, c.sounds);
  }
}

TEST(SnapshotApply, HiddenPlayersAreHeardButNotPosedOrDrawn) {
  ApplyRig rig;
  rig.player(3).event_sequence = 1;
  rig.apply();
  rig.frame.entities[0].flags = kEntityHidden;
  rig.frame.entities[0].event_sequence = 2;
  rig.frame.entities[0].event = 20;
  // Drops the placement from the visible frame, so the check below sees the hidden one alone.
  rig.services.placed.clear();
  EXPECT_TRUE(rig.apply().empty());
  EXPECT_EQ(rig.services.sounds, (std::vector<std::string>{"3 20:0"}));
  EXPECT_TRUE(rig.services.placed.empty());
  EXPECT_EQ(rig.models.builds, 1);
  EXPECT_EQ(rig.netplay().bodies.stats.players_drawn_max, 1u);
}

// A bolted effect needs the body's pose, so the own entity then gets a record but returns no parts
// and isn't counted as seen. Raising the sequence from 1 to 2 would play a sound for another
// player.
TEST(SnapshotApply, TheLocalPlayersOwnEntity) {
  struct Case {
    const char* what;
    bool bolted;
    bool include_self;
    bool record;
    bool drawn;
  };
  const Case cases[] = {
      {"left out", false, false, false, false},
      {"posed for a bolted effect", true, false, true, false},
      {"drawn with include self", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyRig rig;
    if (c.bolted) rig.services.bolted = {7};
    net::EntityState& own = rig.player(7);
    own.event_sequence = 1;
    rig.apply(7, c.include_self);
    rig.frame.entities[0].event_sequence = 2;
    const auto parts = rig.apply(7, c.include_self);
    EXPECT_EQ(rig.netplay().bodies.remote_players.contains(7), c.record);
    EXPECT_EQ(parts.size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(rig.netplay().bodies.stats.players_seen.contains(7), c.drawn);
    EXPECT_TRUE(rig.services.sounds.empty());  // never its own events
  }
}

// A kill cam is seen through the killer's eyes: the local player's replayed body is drawn like another's.
TEST(SnapshotApply, AKillCamDrawsTheLocalPlayersReplayedBody) {
  ApplyRig rig;
  rig.frame.follow = net::FollowView{.client_num = 7, .spectatorclient = 5, .archive_ms = 2000};
  // The view belongs to client 5, so entity 7 is not the viewer's own although 7 is the local
  // client, and include_self stays false.
  rig.frame.player_state.client_num = 5;
  rig.player(7);
  rig.apply(7);
  const auto parts = rig.apply(7);
  EXPECT_EQ(parts.size(), 1u);
  EXPECT_TRUE(rig.netplay().bodies.stats.players_seen.contains(7));
}

TEST(SnapshotApply, WeaponChangesSwapHeldModelsOnly) {
  ApplyRig rig;
  const std::uint16_t rifle = rig.weapon_index(sim::weapon::WeaponType::Bullet);
  const std::uint16_t grenade = rig.weapon_index(sim::weapon::WeaponType::Grenade);
  ASSERT_NE(rifle, 0);
  ASSERT_NE(grenade, 0);
  const std::string rifle_model = "w_" + std::string(sim::weapon::weapon_table::weapon_name(rig.netplay().weapons, rifle));
  const std::string grenade_model =
      "w_" + std::string(sim::weapon::weapon_table::weapon_name(rig.netplay().weapons, grenade));
  rig.player(3, 1, rifle);
  EXPECT_EQ(part_names(rig.apply()), (std::vector<std::string>{"body_a", rifle_model + "@tag_weapon_right"}));
  // Kept to compare addresses: a weapon change must leave the same body instance in place. The
  // counts below back this up with one build and one swap.
  const BodyInstance* instance = rig.record(3).instance.get();
  rig.frame.entities[0].weapon = grenade;
  EXPECT_EQ(part_names(rig.apply()), (std::vector<std::string>{"body_a", grenade_model + "@tag_inhand"}));
  EXPECT_EQ(rig.record(3).instance.get(), instance);
  EXPECT_EQ(rig.models.builds, 1);
  EXPECT_EQ(rig.models.held_swaps, 1);

  // A melee torso clip adds the knife at tag_inhand while the rifle stays at its own tag.
  rig.models.torso = "pt_melee_right";
  rig.services.melee = "knife_world";
  rig.frame.entities[0].weapon = rifle;
  EXPECT_EQ(part_names(rig.apply()),
            (std::vector<std::string>{"body_a", rifle_model + "@tag_weapon_right", "knife_world@tag_inhand"}));
  EXPECT_TRUE(rig.netplay().bodies.stats.torso_clips.contains("pt_melee_right"));
  rig.models.torso = "pt_melee";  // too short for the melee test
  EXPECT_EQ(part_names(rig.apply()), (std::vector<std::string>{"body_a", rifle_model + "@tag_weapon_right"}));
}

TEST(SnapshotApply, HeldWeaponFollowsTheSightTestAFrameLateAndFlagRemovesIt) {
  ApplyRig rig;
  const std::uint16_t rifle = rig.weapon_index(sim::weapon::WeaponType::Bullet);
  const std::string model = "w_" + std::string(sim::weapon::weapon_table::weapon_name(rig.netplay().weapons, rifle));
  testkit::RegistryFiller(rig.netplay().content_registry, content::zone_tag::kCommon).model(model, {"tag_origin"});
  rig.player(3, 1, rifle);
  // Two parts mean the body and its weapon. Each call runs an application, so calling it again
  // moves on a frame.
  const auto held = [&] { return rig.apply().size() == 2; };
  rig.services.visible = false;
  EXPECT_TRUE(held());   // tested now, hidden from the next frame on
  EXPECT_FALSE(held());  // no weapon: no test, the flag stays
  EXPECT_FALSE(held());
  EXPECT_EQ(rig.services.sight_tests.size(), 1u);

  rig.frame.entities[0].flags = kEntityNoHeldWeapon;
  rig.services.visible = true;
  EXPECT_FALSE(held());
  EXPECT_EQ(rig.services.sight_tests.size(), 1u);
}

TEST(SnapshotApply, AFailedRebuildKeepsTheOldModelAndWarnsPerDedupStep) {
  ApplyRig rig;
  rig.player(3, 1);
  rig.apply();
  rig.models.failures = {"body_b"};
  rig.frame.entities[0].model = 2;
  std::vector<std::vector<std::string>> drawn;
  const auto logged = logging::capture_events([&] {
    // The wanted model still differs from the built one after a failure, so each application tries
    // again.
    for (int n = 0; n < 4; ++n) drawn.push_back(part_names(rig.apply()));
  });
  for (const auto& names : drawn) EXPECT_EQ(names, (std::vector<std::string>{"body_a"}));
  std::size_t warnings = 0;
  for (const auto& e : logged) warnings += e.message == "remote player model failed" ? 1 : 0;
  EXPECT_EQ(warnings, 3u);  // the 1st, 2nd and 4th
  // One good build and four failed tries; the fake counts both.
  EXPECT_EQ(rig.models.builds, 5);
  // The faults are a set, so the same failure four times over leaves one entry.
  EXPECT_EQ(rig.netplay().bodies.stats.player_faults, (std::set<std::string>{"model body_b not loaded"}));

  // A new player whose model fails is not drawn and has no record.
  rig.player(4, 2);
  const auto parts = rig.apply();
  EXPECT_FALSE(rig.netplay().bodies.remote_players.contains(4));
  EXPECT_EQ(part_names(parts), (std::vector<std::string>{"body_a"}));
}

TEST(SnapshotApply, RecordsExpireAndBodilessPlayersAreSkipped) {
  ApplyRig rig;
  rig.player(3, 1);
  rig.player(4, 9);  // no such body, no side: no description
  EXPECT_EQ(rig.apply().size(), 1u);
  EXPECT_FALSE(rig.netplay().bodies.remote_players.contains(4));
  // With model 9 unnamed, the side flag decides the body: this bit picks axis_body, the second of
  // the two names.
  rig.frame.entities[1].flags = kEntitySideFirst;
  rig.models.sides = {"allies_body", "axis_body"};
  EXPECT_EQ(part_names(rig.apply()), (std::vector<std::string>{"body_a", "axis_body"}));

  rig.frame.entities.clear();
  rig.made->clock.advance(468ms);
  rig.apply();  // 484 ms after the last sighting
  EXPECT_TRUE(rig.netplay().bodies.remote_players.contains(3));
  // The lifetime bound is inclusive: at exactly 500 ms since the last sighting the record goes.
  rig.apply();  // 500 ms
  EXPECT_TRUE(rig.netplay().bodies.remote_players.empty());
  // The remembered event sequences go too, so a player who returns counts as a first sighting and
  // plays no old events.
  EXPECT_TRUE(rig.netplay().bodies.event_sequences.empty());
}

}  // namespace
}  // namespace netplay
