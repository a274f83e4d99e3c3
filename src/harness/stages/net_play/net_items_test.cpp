/*
 * Checks the decisions behind the net-items stage on hand-built records, with no server or socket
 * running. The cases follow the order of a pick-up: choose a bot as killer, find the dropped
 * weapon's item in a snapshot, see the hint for it, find rounds in the clip, then turn the last
 * two answers into a report. Most cases start from input that is accepted and change one field at
 * a time, so a failure points at one condition.
 */
#include "harness/stages/net_play/net_items.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/stages/net/net_play.h"
#include "server/core/client.h"

namespace harness::net_items {
namespace {

using server::GameClient;

// The connection is in-game in each record made here, so the tests of the killer vary only the bot
// flag, the team and the session state.
GameClient player(std::uint16_t number, bool bot, std::uint8_t team, std::uint8_t session = GameClient::kPlaying) {
  GameClient client = server::client::new_record(number, bot, "p");
  client.connection_state = GameClient::kInGame;
  client.team = team;
  client.session_state = session;
  return client;
}

TEST(NetItems, TheKillerIsThePlayingBotOfTheOtherTeam) {
  std::vector<GameClient> clients;
  clients.push_back(player(0, false, GameClient::kTeamAllies));                         // a person
  clients.push_back(player(1, true, GameClient::kTeamAxis, GameClient::kDead));         // not playing
  clients.push_back(player(2, true, GameClient::kTeamAllies));                          // A's team
  clients.push_back(player(3, true, GameClient::kTeamAxis));
  EXPECT_EQ(killer(clients, GameClient::kTeamAllies), 3);
  // With no team to exclude, client 2 qualifies as well and comes before client 3, so the lowest
  // index wins.
  EXPECT_EQ(killer(clients, std::nullopt), 2);
  clients[3].team = GameClient::kTeamAllies;
  // No candidate is an empty result, not a number such as 0, which is a valid client.
  EXPECT_EQ(killer(clients, GameClient::kTeamAllies), std::nullopt);
}

TEST(NetItems, OnlyTheItemOfTheWeaponInTheSnapshotCounts) {
  net::EntityState item;
  item.number = 40;
  item.type = net::entity_type::kWeaponItem;
  item.weapon = 7;
  // Each copy differs from the good item in a single field, so each refusal below tests weapon,
  // type or number alone.
  net::EntityState other_weapon = item;
  other_weapon.weapon = 8;
  net::EntityState other_type = item;
  other_type.type = net::entity_type::kGeneral;
  EXPECT_TRUE(shows_item(std::vector{other_weapon, item}, 40, 7));
  EXPECT_FALSE(shows_item(std::vector{other_weapon}, 40, 7));
  EXPECT_FALSE(shows_item(std::vector{other_type}, 40, 7));
  EXPECT_FALSE(shows_item(std::vector{item}, 41, 7));
}

TEST(NetItems, AHintCountsOnlyOnTheItemWithTheWeaponsKind) {
  GameClient b = player(1, false, GameClient::kTeamAxis);
  // The hint kind is the weapon number plus the base. Entity and kind must both match, as the two
  // refusals below show.
  b.ps.cursor_hint_kind = 7 + kWeaponHintBase;
  b.cursor_hint_entity = 40;
  EXPECT_TRUE(hinted(b, 40, 7));
  b.cursor_hint_entity = 41;
  EXPECT_FALSE(hinted(b, 40, 7));
  b.cursor_hint_entity = 40;
  b.ps.cursor_hint_kind = 8 + kWeaponHintBase;
  EXPECT_FALSE(hinted(b, 40, 7));
}

// The pick-up is judged by the clip a picked-up weapon brings; ammunition in stock alone is no pick-up.
TEST(NetItems, HoldingTheWeaponMeansRoundsInItsClip) {
  sim::weapon::WeaponTable table;
  table.weapons.resize(2);
  // Weapon numbers start at 1 while the table starts at 0, so weapon n has its entry at n - 1.
  table.weapons[0].clip_index = 3;  // weapon 1
  table.weapons[0].ammo_index = 4;
  table.weapons[1].clip_index = 200;  // weapon 2: past the clip table
  sim::state::Inventory inventory;
  inventory.held.set(1);
  inventory.held.set(2);
  inventory.stock[4] = 30;
  EXPECT_FALSE(holds_weapon(1, table, inventory));
  inventory.clip[3] = 1;
  EXPECT_TRUE(holds_weapon(1, table, inventory));
  // Weapon 2 is held, but its clip index of 200 has no place in the clip table, so the answer must
  // be false and not a read out of bounds.
  EXPECT_FALSE(holds_weapon(2, table, inventory));
  inventory.held = {};
  EXPECT_FALSE(holds_weapon(1, table, inventory));
  EXPECT_FALSE(holds_weapon(0, table, inventory));
}

TEST(NetItems, TheVerdictAfterThePickUp) {
  struct Case {
    bool hinted, holds;
    Status status;
    std::optional<std::string> reason;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {false, true, Status::Failed, "the player state never carried the weapon's hint", {}},
      {true, false, Status::Failed, "the weapon did not arrive in the player's inventory", {}},
      {true, true, Status::Passed, std::nullopt, {}},
      {true, true, Status::Failed, R"(["bad field"])", {"bad field"}},
  };
  for (const Case& c : cases) {
    StageReport report = verdict(c.hinted, c.holds, "rifle_mp");
    // Script errors turn a passed verdict into a failed one, as the fourth row shows. The note on
    // the pick-up stays in that case, which is why the notes below depend on the two flags and not
    // on the status.
    stages::fail_on_script_errors(report, c.errors);
    EXPECT_EQ(report.name, "net-items");
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.notes.empty(), !(c.hinted && c.holds));
    if (c.hinted && c.holds) {
      EXPECT_EQ(report.notes, std::vector<std::string>{"weapon rifle_mp picked up"});
    }
  }
}

}  // namespace
}  // namespace harness::net_items
