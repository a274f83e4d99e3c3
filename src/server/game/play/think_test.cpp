// Client think and end frame through the real script host: notifies reach script threads, damage goes
// through the game's callback, and drops through the disconnect.
#include "server/game/think.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/testing/players.h"
#include "server/script/args.h"
#include "server/script/testing/script_runner.h"

namespace server::client {
namespace {

using game::testing::place_player;
using script::testing::ScriptRunner;

// The script half of the tests. init must run before the watchers, since count and order add to
// level fields it sets. Those two loop, so one thread hears event after event, while spot hears
// one and ends. onDamage only notes the means and the amount as text, such as "MOD_FALLING 50".
constexpr std::string_view kGame = R"(
onDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset) { level.damage = mod + " " + damage; }
init() { level.heard = 0; level.order = ""; }
count(event) { for (;;) { self waittill(event, a); level.heard = level.heard + 1; } }
order(event) { for (;;) { self waittill(event, a); level.order = level.order + " " + event; } }
spot(event) { self waittill(event, p); level.spot = p; }
)";

// Open space: nothing is ever hit.
class OpenWorld final : public sim::cm::TraceWorld {
 public:
  sim::cm::Trace trace_box(const sim::Vec3&, const sim::Vec3&, const sim::Vec3&, const sim::Vec3&, std::uint16_t,
                           std::int32_t) const override {
    return {};
  }
  std::int32_t point_contents(const sim::Vec3&, std::uint16_t, std::int32_t) const override { return 0; }
};

// A world to move in, and player-state events put in during the command as if movement raised them.
class TestHooks final : public ThinkHooks {
 public:
  const sim::cm::TraceWorld* trace_world(const Server&) const override { return has_world ? &world : nullptr; }
  // Writes the queued events into the player state's ring of four, where slot sequence & 3 is
  // overwritten on every fourth event. From sequence 0, six events fill slots 0, 1, 2, 3, 0, 1, so
  // the first two are lost. The queue is emptied so that the next command doesn't raise them
  // again.
  void update_weapon_view(game::GameContext& ctx, std::uint16_t client, std::int32_t) override {
    sim::state::PlayerState& ps = ctx.server.level.clients[client].ps;
    for (const auto& [event, parm] : events) {
      ps.events[ps.event_sequence & 3] = event;
      ps.event_parms[ps.event_sequence & 3] = parm;
      ++ps.event_sequence;
    }
    events.clear();
  }
  OpenWorld world;
  bool has_world = true;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> events;
};

// Starts with the damage callback set and the clock at 10000, which leaves room for command times
// behind the level time. A test places its players, starts its watchers, then drives frames with
// think_at and end.
struct ThinkFixture : ::testing::Test {
  ThinkFixture() : run(kGame) {
    run.state.game.callbacks.player_damage = run.function("onDamage");
    run.server().level.level_time = 10000;
    run.call("init");
  }
  game::GameContext ctx() { return script::game_context(*run.host, run.vm()); }
  // Runs a command at the level time plus `lead`; the command as think left it.
  UserCmd think_at(std::uint16_t client, std::int32_t lead = 0, std::uint32_t buttons = 0, std::int8_t forward = 0) {
    // The command goes in by name because think changes its time, and the tests read that back.
    // Pending script calls run before the return, so level fields can be checked at once.
    UserCmd command;
    command.time = run.server().level.level_time + lead;
    command.buttons = buttons;
    command.forward_move = forward;
    auto c = ctx();
    think(c, hooks, client, command);
    script::run_pending_calls(*run.host, run.vm());
    return command;
  }
  void end(std::uint16_t client) {
    auto c = ctx();
    end_frame(c, hooks, client);
    script::run_pending_calls(*run.host, run.vm());
  }
  void watch(std::string_view function, std::uint16_t entity, std::string_view event) {
    // Starts the script function as a thread with the entity as self. It must come before the
    // event is raised, since waittill hears only later notifies.
    run.call(function, {gsc::value::new_string(event)}, gsc::vm::entity_object(run.vm(), entity, 0));
  }
  std::string level_text(std::string_view name) {
    const auto v = gsc::value::get_field(*run.vm().level, name).value_or(gsc::Value());
    return v.kind() == gsc::ValueKind::String ? std::string(v.text().view()) : script::value_to_text(v);
  }
  GameClient& client(std::uint16_t n) { return run.server().level.clients[n]; }
  void advance(std::int32_t ms) { run.server().level.level_time += ms; }

  ScriptRunner run;
  TestHooks hooks;
};

// A time 1500 ahead is cut to 200 ahead, 10200, and one 5000 behind is raised to 1000 behind,
// 9000. The raised time is still below the recorded 10200, so that command isn't kept. Clamping
// and dropping are separate steps: a dropped command still comes back with its time clamped.
TEST_F(ThinkFixture, CommandTimesAreClampedAndStaleOnesDropped) {
  place_player(run.fixture, 0, {});
  client(0).ps.command_time = 9000;
  EXPECT_EQ(think_at(0, 1500).time, 10200);
  EXPECT_EQ(client(0).command.time, 10200);
  EXPECT_EQ(think_at(0, -5000).time, 9000) << "raised to a second behind";
  EXPECT_EQ(client(0).command.time, 10200) << "older than the last command run: dropped";
  client(0).connection_state = GameClient::kConnecting;
  EXPECT_EQ(think_at(0, 100).time, 10100);
  EXPECT_EQ(client(0).command.time, 10200) << "not in game: dropped";
}

// The limit of 120 seconds puts the deadline at 130000. The warning comes once less than ten
// seconds remain, so at 120050 and not yet at 120000, and the drop once the deadline has passed,
// at 130050 and not at 130000. Each check stands on both sides of its edge.
TEST_F(ThinkFixture, IdlePlayersAreWarnedThenDropped) {
  cvar::set(run.server().cvars, "g_inactivity", "120");
  place_player(run.fixture, 0, {});
  place_player(run.fixture, 1, {});
  place_player(run.fixture, 2, {.bot = true});
  client(1).from_loopback = true;
  for (std::uint16_t n : {0, 1, 2}) think_at(n, 50, 0, 127);  // moving: deadlines two minutes on
  EXPECT_EQ(client(0).inactivity_deadline, 10000 + 120000);
  EXPECT_EQ(client(2).inactivity_deadline, 60000) << "bots keep no deadline";
  // Steps in frames of 50 ms and sends each player an idle command in every one, so the last think
  // runs at exactly the given time.
  const auto idle_until = [&](std::int32_t time) {
    while (run.server().level.level_time < time) {
      advance(50);
      for (std::uint16_t n : {0, 1, 2}) think_at(n);
    }
  };
  idle_until(10000 + 110000);
  EXPECT_TRUE(run.queued_client_texts().empty());
  idle_until(10000 + 110050);
  // Client 1 is just as idle, so a single text also shows that the loopback player isn't warned.
  ASSERT_EQ(run.queued_client_texts().size(), 1u);
  EXPECT_NE(run.queued_client_texts()[0].find("client 0: "), std::string::npos);
  EXPECT_NE(run.queued_client_texts()[0].find("&GAME_INACTIVEDROPWARNING"), std::string::npos);
  idle_until(10000 + 120000);
  EXPECT_TRUE(run.server().level.inactivity_drops.empty());
  idle_until(10000 + 120050);
  EXPECT_EQ(run.server().level.inactivity_drops, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(client(1).connection_state, GameClient::kInGame) << "loopback players stay";
  EXPECT_EQ(client(2).connection_state, GameClient::kInGame) << "bots stay";
}

// The player idles for 200 seconds in steps of 20, far beyond the 60 second window. Without a
// limit each command moves the deadline to 60 seconds from its own time, so it is never reached.
TEST_F(ThinkFixture, NoInactivityLimitWarnsNobody) {
  place_player(run.fixture, 0, {});
  for (int i = 0; i < 10; ++i) {
    advance(20000);
    think_at(0);
  }
  EXPECT_TRUE(run.queued_client_texts().empty());
  EXPECT_TRUE(run.server().level.inactivity_drops.empty());
  EXPECT_EQ(client(0).inactivity_deadline, run.server().level.level_time + 60000);
}

// The end of the frame puts the entity's health and the client's maximum into the player state, which is
// what the player's own snapshots carry of them; a freed entity reads as no health.
TEST_F(ThinkFixture, EndOfFrameCarriesHealthInThePlayerState) {
  place_player(run.fixture, 0, {});
  run.server().level.entities[0].health = 73;
  client(0).max_health = 150;
  end(0);
  EXPECT_EQ(client(0).ps.health, 73);
  EXPECT_EQ(client(0).ps.max_health, 150);
  // Only the health comes from the entity. The maximum belongs to the client, so it outlives the
  // freed slot.
  run.server().level.entities[0].state = GameEntity::kFree;
  end(0);
  EXPECT_EQ(client(0).ps.health, 0);
  EXPECT_EQ(client(0).ps.max_health, 150);
  // Their rows hold 16 signed bits: a scripted value past them stops at the limit instead of wrapping.
  place_player(run.fixture, 0, {});
  // Cut to 16 bits, -40000 would read as 25536, a dead player in full health, and 100000 as
  // -31072.
  run.server().level.entities[0].health = -40'000;
  client(0).max_health = 100'000;
  end(0);
  EXPECT_EQ(client(0).ps.health, -32'768);
  EXPECT_EQ(client(0).ps.max_health, 32'767);
}

// The player state says whether the player has radar, which is all his client learns of it: his own flag,
// else his team's; a spectator's team has none. The cases run in turn, so each also turns the last one's off.
TEST_F(ThinkFixture, EndOfFrameCarriesTheRadarInThePlayerState) {
  // team_radar is indexed by team, with slot 0 for the free team and slot 2 for the allies. It has
  // no slot for spectators, so their team must not be used as an index.
  struct Case {
    const char* name;
    std::uint8_t team;
    bool own;
    std::array<std::uint8_t, 3> team_radar;
    bool radar;
  };
  const Case cases[] = {
      {"none at all", GameClient::kTeamAxis, false, {0, 0, 0}, false},
      {"his own", GameClient::kTeamAxis, true, {0, 0, 0}, true},
      {"his team's", GameClient::kTeamAllies, false, {0, 0, 1}, true},
      {"the other team's", GameClient::kTeamAxis, false, {0, 0, 1}, false},
      {"the free team's", GameClient::kTeamNone, false, {1, 0, 0}, true},
      {"a spectator, every team's on", GameClient::kTeamSpectator, false, {1, 1, 1}, false},
      {"a spectator's own", GameClient::kTeamSpectator, true, {0, 0, 0}, true},
  };
  place_player(run.fixture, 0, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client(0).team = c.team;
    client(0).has_radar = c.own;
    run.server().level.team_radar = c.team_radar;
    end(0);
    EXPECT_EQ(client(0).ps.radar, c.radar);
  }
}

TEST_F(ThinkFixture, FallsDamageByTheirParameter) {
  place_player(run.fixture, 0, {});
  // The damage isn't always the parameter itself: 50 arrives as 50, but 120 as 110. The clock
  // moves on between the two so that the second command is newer than the first.
  for (const auto& [parm, damage] : std::vector<std::pair<std::uint8_t, std::string>>{{50, "MOD_FALLING 50"}, {120, "MOD_FALLING 110"}}) {
    hooks.events = {{106, parm}};
    advance(50);
    think_at(0);
    EXPECT_EQ(level_text("damage"), damage);
  }
}

TEST_F(ThinkFixture, OnlyTheLastFourEventsOfACommandCount) {
  place_player(run.fixture, 0, {});
  watch("count", 0, "reload_start");
  // Six equal events go into a ring of four, so the looping count thread hears four notifies.
  hooks.events.assign(6, {19, 0});
  think_at(0, 50);
  EXPECT_EQ(level_text("heard"), "4") << (run.errors.empty() ? "" : run.errors.front()) << (run.faults().empty() ? "" : run.faults().front());
}

TEST_F(ThinkFixture, WithoutAWorldTheCommandIsOnlyRecorded) {
  place_player(run.fixture, 0, {});
  watch("count", 0, "reload_start");
  hooks.has_world = false;
  hooks.events = {{19, 0}};
  // An unchanged height shows that no movement ran, and the unheard event that the weapon step was
  // left out as well.
  const float z = client(0).ps.origin[2];
  think_at(0, 50);
  EXPECT_EQ(client(0).command.time, 10050);
  EXPECT_EQ(client(0).ps.origin[2], z);
  EXPECT_EQ(level_text("heard"), "0");
}

// Client 1 is the one axis player to follow. While free look is permitted the end of the frame
// leaves the watcher alone, with followed_client at -1. Once only watching the axis is permitted,
// the next end of frame has to find him a player, and takes client 1.
TEST_F(ThinkFixture, SpectatorsFlyWithFreeLookAndAreMovedOnWithout) {
  place_player(run.fixture, 1, {.team = GameClient::kTeamAxis});
  GameClient& watcher = run.fixture.client_in_game(0);
  watcher.session_state = GameClient::kSpectator;
  watcher.spectate_permissions = GameClient::kFreeLook | GameClient::kWatchAxis;
  think_at(0, 50);
  EXPECT_EQ(client(0).ps.speed, 400);
  EXPECT_EQ(client(0).ps.move_type, 4);
  end(0);
  EXPECT_EQ(client(0).followed_client, -1) << "free look: nobody to follow by force";

  client(0).spectate_permissions = GameClient::kWatchAxis;
  end(0);
  EXPECT_EQ(client(0).followed_client, 1);
}

// The origins are 10 units apart, so the boxes overlap. Ending the frame of client 0 alone moves
// both players, with opposite velocities. The speed is measured over x and y together because the
// push need not run straight along x.
TEST_F(ThinkFixture, PlayersInsideEachOtherArePushedApart) {
  place_player(run.fixture, 0, {.origin = {0, 0, 0}});
  place_player(run.fixture, 1, {.origin = {10, 0, 0}});
  end(0);
  const auto& a = client(0).ps;
  const auto& b = client(1).ps;
  EXPECT_LT(a.velocity[0], 0.0f);
  EXPECT_GT(b.velocity[0], 0.0f);
  EXPECT_NEAR(std::hypot(a.velocity[0], a.velocity[1]), 190.0f, 0.01f) << "standing still: their own speeds";
  EXPECT_NEAR(std::hypot(b.velocity[0], b.velocity[1]), 190.0f, 0.01f);
  EXPECT_FLOAT_EQ(a.velocity[0], -b.velocity[0]);
  for (const auto* ps : {&a, &b}) {
    EXPECT_EQ(ps->move_time, kEjectMs);
    EXPECT_EQ(ps->move_flags & 0x80u, 0x80u);
  }
}

// Three threads, one for each event name, append to the same level.order, so the text gives the
// order across events. The second frame ends the sprint and changes the weapon at once, which is
// the case where the order matters. The leading space comes from joining onto an empty string.
TEST_F(ThinkFixture, WeaponChangeIsAnnouncedBeforeTheSprintEnds) {
  place_player(run.fixture, 0, {});
  watch("order", 0, "weapon_change");
  watch("order", 0, "sprint_begin");
  watch("order", 0, "sprint_end");
  // Begin and end are found by comparing with the frame before, so the flag needs one end of frame
  // while set and another after it is cleared.
  client(0).ps.move_flags |= 0x8000;
  end(0);
  client(0).ps.move_flags &= ~0x8000u;
  client(0).ps.weapon = 3;
  end(0);
  EXPECT_EQ(level_text("order"), " sprint_begin weapon_change sprint_end");
}

TEST_F(ThinkFixture, AConfirmedLocationIsAPointOfTheMinimap) {
  struct Case {
    std::string_view name;
    MinimapArea area;
    std::string_view spot;
  };
  // North yaw 90: x grows to the east with the first byte, y falls to the south with the second.
  const Case cases[] = {
      {"no minimap: axis (1, 0) and unit scales", MinimapArea{}, "(-1, -1, 0)"},
      {"a 1024 x 512 minimap", MinimapArea{true, 1024, 512, 0, 1, 100, 900}, "(1124, 388, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place_player(run.fixture, 0, {});
    run.server().level.minimap_area = c.area;
    client(0).ps.location_selection = 1;
    // The spot thread ends after one notify, so each row starts its own.
    watch("spot", 0, "confirm_location");
    UserCmd command;
    command.time = run.server().level.level_time;
    command.buttons = 0x10000;
    // 127 is the far end of the byte's range and gives the far corner of the map: x is 100 + 1024
    // = 1124 and y is 900 - 512 = 388.
    command.byte_param_0 = 127;
    command.byte_param_1 = 127;
    auto context = ctx();
    think(context, hooks, 0, command);
    script::run_pending_calls(*run.host, run.vm());
    EXPECT_EQ(level_text("spot"), c.spot);
    advance(50);
  }
}

}  // namespace
}  // namespace server::client
