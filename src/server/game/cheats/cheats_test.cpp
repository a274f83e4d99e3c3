/*
 * Runs the cheat commands against a level with one live player and checks both the state they
 * leave and the commands they queue. Each test starts from a fresh fixture, whose helpers reach
 * the player through client slot 0 and entity 0, the same number for both. Results come back along
 * two ways: prints and vision changes wait in the UI command queue, while console text lands in
 * the level's queued prints. Only the refusal test sets sv_cheats; the others run with the value
 * the fixture starts with.
 */
#include "server/game/cheats/cheats.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/client_print.h"
#include "server/game/testing/players.h"
#include "server/script/testing/script_runner.h"
#include "server/core/ui.h"
#include "sim/weapon/inventory.h"
#include "testkit/weapon/weapon_records.h"

namespace server::cheats {
namespace {

using game::testing::place_player;
using Words = std::vector<std::string>;
namespace inventory = sim::weapon::inventory;

struct CheatFixture : ::testing::Test {
  CheatFixture() : run("main() {}") {
    // The weapon table is set up before the player is placed, because the player is handed
    // rifle_mp by name. Only the rifle carries the give-all flag, which lets a test tell a bare
    // "give weapons" from a give by name.
    game::testing::use_weapons(run.fixture, {testkit::rifle().give_all(), testkit::pistol(), testkit::grenade()});
    place_player(run.fixture, 0, {.origin = {0, 0, 0}, .health = 80, .stance = game::testing::Stance::Stand,
                                  .weapons = {"rifle_mp"}});
  }
  Server& server() { return run.server(); }
  LevelState& level() { return server().level; }
  GameClient& client() { return level().clients[0]; }
  GameEntity& player() { return level().entities[0]; }
  void cheats(bool on) { cvar::set(server().cvars, "sv_cheats", on ? "1" : "0"); }
  std::uint16_t weapon(std::string_view name) { return sim::weapon::weapon_table::weapon_index(server().weapons, name); }
  // Stock is indexed by the weapon's ammo index and not by its weapon number, so the lookup goes
  // through the weapon definition.
  std::int32_t stock(std::string_view name) {
    return client().inventory.stock[server().weapons.def(weapon(name)).ammo_index];
  }
  // The texts printed to client 0, taken out of the queue.
  std::vector<std::string> prints() {
    std::vector<std::string> texts;
    for (const QueuedCommand& queued : server().ui.command_queue) {
      const auto* print = std::get_if<net::ui::command::Print>(&queued.command);
      // A print to another client or to everyone is passed over, so a command that answers the
      // wrong audience shows up as a missing text.
      if (print == nullptr || queued.audience != kToClient || queued.client != 0) continue;
      EXPECT_EQ(print->kind, net::ui::PrintKind::Normal);
      texts.push_back(print->text);
    }
    // This drops the whole queue, vision commands included, so a test that wants both must call
    // visions() first.
    server().ui.command_queue.clear();
    return texts;
  }
  // Unlike prints(), this leaves the queue as it is: a second call returns the same commands again
  // unless the test clears them.
  std::vector<net::ui::command::Vision> visions() {
    std::vector<net::ui::command::Vision> sent;
    for (const QueuedCommand& queued : server().ui.command_queue) {
      if (const auto* vision = std::get_if<net::ui::command::Vision>(&queued.command)) {
        EXPECT_EQ(queued.audience, kToEveryone);
        sent.push_back(*vision);
      }
    }
    return sent;
  }

  script::testing::ScriptRunner run;
};

TEST_F(CheatFixture, HealthArithmeticSaturates) {
  struct Case {
    bool give;
    Words words;
    std::int32_t before;
    std::int32_t after;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Adding 10 to kMax - 5 would pass the limit by 5 and stays at kMax. Taking -2147483648 from 80
  // amounts to adding 2147483648, which saturates too. Taking more health than there is stops at
  // 1, so "take health" does not kill.
  const Case cases[] = {
      {true, {"health", "50"}, 80, 130},
      {true, {"health"}, 80, 100},  // the max health
      {true, {"HEALTH", "10"}, kMax - 5, kMax},
      {false, {"health", "500"}, 80, 1},
      {false, {"health"}, 80, 1},
      {false, {"health", "30"}, 80, 50},
      {false, {"health", "-2147483648"}, 80, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.give ? "give" : "take", fmt::join(c.words, " ")));
    // Health is set anew for each row, so no case depends on the one before it.
    player().health = c.before;
    (c.give ? give : take)(server(), 0, c.words);
    EXPECT_EQ(player().health, c.after);
  }
}

TEST_F(CheatFixture, GiveWeaponsAmmoAndNames) {
  // Weapon 0 means that no weapon is in hand, so "ammo 5" has no current weapon to add to; with
  // the rifle in hand the same words add 5.
  client().ps.weapon = 0;
  const std::int32_t rifle_stock = stock("rifle_mp");
  give(server(), 0, Words{"ammo", "5"});
  EXPECT_EQ(stock("rifle_mp"), rifle_stock) << "the current weapon is none: nothing to fill";
  client().ps.weapon = weapon("rifle_mp");
  give(server(), 0, Words{"ammo", "5"});
  EXPECT_EQ(stock("rifle_mp"), rifle_stock + 5);

  give(server(), 0, Words{"pistol_mp"});
  EXPECT_TRUE(client().inventory.held.has(weapon("pistol_mp")));
  EXPECT_EQ(client().inventory.pending_weapon, 0) << "a current weapon is in hand";
  // The whole inventory is compared, so a change to any part of it fails the test, not just a
  // newly held weapon.
  const sim::state::Inventory before = client().inventory;
  give(server(), 0, Words{"weapons", "3"});
  EXPECT_EQ(client().inventory, before) << "an amount after weapons makes a weapon name of it";

  // Everything is taken and the hand emptied first, so what is held afterwards can only come from
  // the bare "weapons" give.
  inventory::take_all_weapons(server().weapons, client().inventory, client().ps);
  client().ps.weapon = 0;
  give(server(), 0, Words{"weapons"});
  EXPECT_TRUE(client().inventory.held.has(weapon("rifle_mp"))) << "the give-all flag";
  EXPECT_FALSE(client().inventory.held.has(weapon("pistol_mp")));
  // The mixed case shows that weapon names are matched without regard to case.
  give(server(), 0, Words{"Pistol_MP"});
  EXPECT_EQ(client().inventory.pending_weapon, weapon("pistol_mp")) << "no current weapon: the given one is next";

  give(server(), 0, Words{"ammo"});
  EXPECT_EQ(stock("rifle_mp"), 180) << "998 rounds for every weapon fill the stock";
  // An unknown weapon name has no expectation of its own; the step passes if the call returns.
  give(server(), 0, Words{"nosuch_mp"});  // nothing
}

// "all" covers health, weapons and ammo in one command. Health ends at 1 and not 0, so the player
// is stripped but still alive.
TEST_F(CheatFixture, TakeAllEmptiesEverything) {
  client().ps.weapon = weapon("rifle_mp");
  const std::int32_t before = stock("rifle_mp");
  take(server(), 0, Words{"ammo", "10"});
  EXPECT_EQ(stock("rifle_mp"), before - 10) << "from the stock first";
  take(server(), 0, Words{"all"});
  EXPECT_EQ(player().health, 1);
  EXPECT_FALSE(client().inventory.held.has(weapon("rifle_mp")));
  EXPECT_EQ(stock("rifle_mp"), 0);
}

TEST_F(CheatFixture, RefusalsNameTheReason) {
  cheats(false);
  // With the three calls after the loop this makes five refusals: give, take, noclip, setviewpos
  // and the entity list.
  for (auto* command : {give, take}) command(server(), 0, Words{"health", "5"});
  toggle_noclip(server(), 0, false);
  set_viewpos(server(), 0, Words{"1", "2", "3"});
  list_entities(server(), 0);
  entity_count(server(), 0);
  EXPECT_EQ(prints(), Words(5, std::string(kCheatsNotEnabled))) << "entitycount stays silent";
  EXPECT_EQ(player().health, 80);
  // Neither the list nor the count may leave console text when refused.
  EXPECT_TRUE(level().queued_prints.empty());
  // The vision words need no cheats: with them off the set still changes and is sent.
  vision(server(), 0, Words{"mp_ruins"}, false);
  EXPECT_EQ(visions(), (std::vector<net::ui::command::Vision>{{false, "mp_ruins", 1000}}));
  EXPECT_TRUE(prints().empty());
  EXPECT_EQ(level().vision_set, "mp_ruins");

  // With cheats on again, a health of 0 is the one reason left to refuse, so the prints must name
  // that instead.
  cheats(true);
  player().health = 0;
  give(server(), 0, Words{"health"});
  toggle_noclip(server(), 0, true);
  EXPECT_EQ(prints(), Words(2, std::string(kMustBeAlive)));
}

// The two modes are separate switches, and the body's contents stay 0 while either is on. The
// order on, on, off, off passes through the state where only ufo holds the contents at 0.
TEST_F(CheatFixture, NoclipAndUfoToggleTheBody) {
  toggle_noclip(server(), 0, false);
  EXPECT_TRUE(client().noclip);
  EXPECT_EQ(player().contents, 0u);
  toggle_noclip(server(), 0, true);
  toggle_noclip(server(), 0, false);
  EXPECT_EQ(player().contents, 0u) << "ufo still on";
  toggle_noclip(server(), 0, true);
  EXPECT_EQ(player().contents, game::kBodyContents);
  EXPECT_EQ(prints(), (Words{"GAME_NOCLIPON", "GAME_UFOON", "GAME_NOCLIPOFF", "GAME_UFOOFF"}));
}

TEST_F(CheatFixture, SetViewposPutsTheEyeThere) {
  // The words give yaw before pitch, while view_angles stores pitch at 0 and yaw at 1. The eye
  // sits 59 above the origin, so 300 becomes 241, and the entity itself turns by yaw alone.
  set_viewpos(server(), 0, Words{"100", "200", "300", "90", "10"});
  EXPECT_EQ(player().origin, (Vec3{100, 200, 241})) << "the point is the eye: view height 60 less 1";
  EXPECT_EQ(client().ps.view_angles[0], 10.0f);
  EXPECT_EQ(client().ps.view_angles[1], 90.0f);
  EXPECT_EQ(player().angles, (Vec3{0, 90, 0}));
  EXPECT_NE(client().ps.player_flags & 0x2u, 0u) << "the teleport bit flips";
  EXPECT_EQ(level().queued_prints,
            (Words{"cheats::set_viewpos: origin=(100 200 241) angles=(pitch=10 yaw=90 roll=0)\n"}));

  // Two and six words fall outside the accepted three to five. 1e39 and -1e40 are beyond the
  // largest float, about 3.4e38, and are refused like a wrong count, leaving the player in place.
  for (const Words& bad : {Words{"1", "2"}, Words{"1", "2", "3", "4", "5", "6"}, Words{"1", "1e39", "3"},
                           Words{"1", "2", "-1e40"}}) {
    set_viewpos(server(), 0, bad);
  }
  EXPECT_EQ(prints(), Words(4, std::string(kViewposUsage)));
  EXPECT_EQ(player().origin, (Vec3{100, 200, 241}));
}

TEST_F(CheatFixture, KillNeedsAPlayingPlayer) {
  client().session_state = GameClient::kSpectator;
  auto ctx = script::game_context(*run.host, run.vm());
  kill(ctx, 0);
  EXPECT_TRUE(prints().empty()) << "a spectator's kill does nothing and prints nothing";
  EXPECT_EQ(player().health, 80);

  client().session_state = GameClient::kPlaying;
  // Both protective bits are set beforehand, so the test shows that they neither stop the kill nor
  // outlive it.
  player().flags |= 0x3u;
  kill(ctx, 0);
  EXPECT_EQ(player().health, 0);
  EXPECT_EQ(player().flags & 0x3u, 0u) << "god and demi-god are gone";
}

TEST_F(CheatFixture, EntityCountAndListing) {
  // The expected count is this entity's number plus one, and the listing pads numbers to four
  // columns.
  const auto extra = game::testing::place_entity(run.fixture, {1, 2, 3});
  entity_count(server(), 0);
  list_entities(server(), 0);
  EXPECT_EQ(level().queued_prints,
            (Words{fmt::format("entity count = {}\n", extra + 1), "   0: 'player', origin: 0 0 0\n",
                   fmt::format("{:4}: 'script_model', origin: 1 2 3\n", extra)}));
}

TEST_F(CheatFixture, VisionsAreKeptAndSent) {
  vision(server(), 0, Words{"mp_ruins_night", "2.5"}, true);
  vision(server(), 0, Words{"mp_ruins"}, false);
  vision(server(), 0, Words{"a", "1", "2"}, false);  // three words: nothing
  vision(server(), 0, Words{"../x"}, false);
  // 64 letters are one more than a name may have, so this call must change neither stored set.
  game::set_vision(server(), std::string(64, 'a'), 0, 0);
  EXPECT_EQ(level().night_vision_set, "mp_ruins_night");
  EXPECT_EQ(level().vision_set, "mp_ruins");
  EXPECT_EQ(visions(), (std::vector<net::ui::command::Vision>{{true, "mp_ruins_night", 2500}, {false, "mp_ruins", 1000}}));

  struct Case {
    std::string_view name;
    bool plain;
  };
  // A dot is not an accepted character, so ".." fails along with the slash, the blank and the
  // empty name.
  for (const Case& c : {Case{"mp-ruins_2", true}, Case{"", false}, Case{"a b", false}, Case{"x/y", false},
                        Case{"..", false}}) {
    EXPECT_EQ(game::is_vision_name(c.name), c.plain) << c.name;
  }
  EXPECT_TRUE(game::is_vision_name(std::string(63, 'a')));
}

TEST_F(CheatFixture, VisionSecondsRoundAndSaturate) {
  struct Case {
    std::string_view seconds;
    std::int32_t ms;
  };
  // 0.0004 s is 0.4 ms and rounds to 0, while 0.0006 s is 0.6 ms and rounds to 1. 1e10 s would be
  // 1e13 ms, far past 32 bits, so it saturates; text that is no number counts as 0.
  for (const Case& c : {Case{"0.0004", 0}, Case{"0.0006", 1}, Case{"1e10", std::numeric_limits<std::int32_t>::max()},
                        Case{"-1e10", std::numeric_limits<std::int32_t>::min()}, Case{"x", 0}}) {
    server().ui.command_queue.clear();
    game::vision_command(server(), Words{"v", std::string(c.seconds)}, false);
    ASSERT_EQ(visions().size(), 1u) << c.seconds;
    EXPECT_EQ(visions()[0].ms, c.ms) << c.seconds;
  }
}

}  // namespace
}  // namespace server::cheats
