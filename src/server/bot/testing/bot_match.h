// A bot match on the navigation arena (header only, for tests and benchmarks): the test server runs whole
// frames at sv_fps 20 with the real bot think, client think moving every player through the arena's
// collision world, and weapon fire with its damage, deaths and kills through a two-line game script; no
// game type scripts run. Bots are placed on the arena's spawn points with an automatic rifle, given teams
// in turn, and put back on a spawn point 1,500 ms after they die. Use and pickup triggers can be added.
// Each frame records every bot's command, origin and view angles; the digest folds them with the kills
// and shots, so that two runs of the same match compare in one number.
//
//   BotMatch match({.bots = 2});
//   match.run(600);                      // 30 simulated seconds
//   EXPECT_EQ(match.digest(), BotMatch({.bots = 2}).run(600).digest());
#pragma once

#include <array>
#include <bit>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/bot/bot.h"
#include "server/bot/testing/bot_fixture.h"
#include "server/core/cvar.h"
#include "server/game/fire/fire.h"
#include "server/game/testing/players.h"
#include "server/game/think.h"
#include "server/script/testing/script_runner.h"
#include "sim/pm/move.h"
#include "sim/world.h"
#include "testkit/nav/nav_scenes.h"
#include "testkit/weapon/weapon_records.h"

namespace server::bot::testing {

inline constexpr std::string_view kMatchScript = R"(
onDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset) {
  self finishplayerdamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset);
}
onKilled(inflictor, attacker, damage, mod, weapon, dir, loc, offset, animMs) {}
)";

inline constexpr std::string_view kMatchWeapon = "assault_mp";

struct MatchTrigger {
  std::string classname;  // "trigger_use", "trigger_multiple", ...
  Vec3 centre{};
  std::uint8_t team = 0;
  std::optional<std::string> targetname;
};

struct MatchOptions {
  std::uint16_t bots = 2;
  bool teams = true;  // bots alternate between axis and allies; else everybody is team 0
  std::vector<MatchTrigger> triggers = {};
  std::int32_t sv_fps = 20;
};

// One bot's frame as it was sent and where it left the bot.
struct BotFrame {
  UserCmd command;
  Vec3 origin{};
  float yaw = 0.0f;
  float pitch = 0.0f;
  // What the bot thought, for checks of its timing.
  std::int32_t level_time = 0;
  std::uint16_t has_enemy = 0;
  std::int32_t enemy_acquired = 0;
  std::int32_t burst_end = 0;
  std::int32_t next_burst = 0;
  std::size_t path_length = 0;
};

class BotMatch {
 public:
  explicit BotMatch(MatchOptions options = {}) : options_(std::move(options)), run_(kMatchScript) {
    Server& server = run_.server();
    testkit::NavScene scene = testkit::nav_arena();
    auto built = sim::world::new_world(scene.builder.shared());
    EXPECT_TRUE(built.has_value());
    world_ = std::make_unique<sim::world::World>(std::move(*built));
    auto graph = nav::build(*world_, scene.spawns);
    EXPECT_TRUE(graph.has_value());
    server.level.nav_graph = std::make_shared<const nav::NavGraph>(std::move(*graph));
    server.spawn_positions = scene.spawns;
    bots_.world = world_.get();
    hooks_.world = world_.get();

    cvar::set(server.cvars, "sv_fps", std::to_string(options_.sv_fps));
    server.frame_length = 1000 / options_.sv_fps;
    server.level.frame_duration = server.frame_length;

    auto weapon = testkit::rifle(kMatchWeapon);
    weapon.fire_type(testkit::weapon_raw::kFullAuto);
    game::testing::use_weapons(run_.fixture, {weapon});
    fire_.emplace(game_ctx_, server.weapons, params_, sim_fire_hooks_);
    hooks_.fire = &*fire_;

    run_.state.game.callbacks.player_damage = run_.function("onDamage");
    run_.state.game.callbacks.player_killed = run_.function("onKilled");

    RecordingGame& game = run_.testing_game();
    game.record = false;
    game.line_trace = [this](const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) {
      const sim::cm::Trace t = sim::world::trace_line(*world_, start, end, pass, static_cast<std::int32_t>(mask));
      return WorldTrace{.fraction = t.fraction, .normal = t.normal, .surface_flags = t.surface_flags,
                        .contents = static_cast<std::uint32_t>(t.contents), .entity = t.entity,
                        .start_solid = t.start_solid, .all_solid = t.all_solid};
    };
    game.do_bot_think = [this](Server& s, BotState& bot, std::uint16_t client, std::int32_t time) {
      return think_ ? think_(bot, client, time) : bot::think(bot, s, bots_, s.nav_search, client, time);
    };
    game.do_client_think = [this](Server&, std::uint16_t client, const UserCmd& command) {
      UserCmd taken = command;
      client::think(game_ctx_, hooks_, client, taken);
    };

    for (const MatchTrigger& t : options_.triggers) add_trigger(t);
    for (std::uint16_t n = 0; n < options_.bots; ++n) {
      place(n, spawn_for(n, 0));
      client(n).bot = std::make_unique<BotState>(bot_spread(n));
    }
    frames_.resize(options_.bots);
  }
  BotMatch(const BotMatch&) = delete;
  BotMatch& operator=(const BotMatch&) = delete;

  // Whole server frames; each bot's frame is recorded after it.
  BotMatch& run(int frames) {
    for (int i = 0; i < frames; ++i) {
      run_.server_frames(1);
      for (std::uint16_t n = 0; n < options_.bots; ++n) {
        const GameClient& c = client(n);
        const BotState& bot = *c.bot;
        frames_[n].push_back({.command = c.command,
                              .origin = {c.ps.origin[0], c.ps.origin[1], c.ps.origin[2]},
                              .yaw = bot.yaw,
                              .pitch = bot.pitch,
                              .level_time = server().level.level_time,
                              .has_enemy = bot.has_enemy,
                              .enemy_acquired = bot.enemy_acquired,
                              .burst_end = bot.burst_end,
                              .next_burst = bot.next_burst,
                              .path_length = bot.path.size()});
      }
      respawn_the_dead();
    }
    return *this;
  }

  std::uint16_t add_trigger(const MatchTrigger& t) {
    GameEntity entity = game::new_entity(EntityKind::Trigger, t.classname);
    entity.origin = t.centre;
    entity.targetname = t.targetname;
    const auto number = game::spawn_entity(server().level, std::move(entity));
    EXPECT_TRUE(number.has_value());
    const std::uint16_t n = number.value_or(0);
    run_.testing_game().bounds[n] = {{t.centre[0] - 32, t.centre[1] - 32, t.centre[2] - 32},
                                     {t.centre[0] + 32, t.centre[1] + 32, t.centre[2] + 32}};
    if (t.team != 0) bots_.teams[n] = t.team;
    return n;
  }

  // FNV-1a over every bot's commands, origins and angles, then the kills and shots.
  std::uint64_t digest() const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) {
      for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001b3ull;
      }
    };
    for (const std::vector<BotFrame>& bot : frames_) {
      for (const BotFrame& f : bot) {
        const UserCmd& c = f.command;
        mix(static_cast<std::uint32_t>(c.time));
        mix(c.buttons);
        for (const std::uint32_t a : c.angles) mix(a);
        mix(static_cast<std::uint8_t>(c.forward_move) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(c.right_move)) << 8 |
            static_cast<std::uint32_t>(c.weapon) << 16);
        for (const float v : f.origin) mix(std::bit_cast<std::uint32_t>(v));
        mix(std::bit_cast<std::uint32_t>(f.yaw));
        mix(std::bit_cast<std::uint32_t>(f.pitch));
      }
    }
    mix(server().level.counters.kills);
    mix(server().level.counters.shots);
    return h;
  }

  // Puts something around each bot's think (a benchmark's timer); it calls think() itself.
  using ThinkStep = std::function<UserCmd(BotState& bot, std::uint16_t client, std::int32_t time)>;
  void wrap_think(ThinkStep step) { think_ = std::move(step); }
  UserCmd think(BotState& bot, std::uint16_t client, std::int32_t time) {
    return bot::think(bot, server(), bots_, server().nav_search, client, time);
  }

  const std::vector<BotFrame>& frames(std::uint16_t n) const { return frames_.at(n); }
  std::vector<std::uint16_t> bots() const {
    std::vector<std::uint16_t> out;
    for (std::uint16_t n = 0; n < options_.bots; ++n) out.push_back(n);
    return out;
  }
  Server& server() { return run_.server(); }
  const Server& server() const { return *run_.fixture.server; }
  GameClient& client(std::uint16_t n) { return server().level.clients.at(n); }
  FakeBotWorld& bot_world() { return bots_; }
  std::uint64_t deaths() const { return deaths_; }
  std::vector<std::string> script_errors() const { return run_.errors; }

 private:
  using RecordingGame = server::testing::RecordingGame;

  // Movement against the arena, and the weapon events fired for real.
  struct MatchHooks final : client::ThinkHooks {
    const sim::cm::TraceWorld* trace_world(const Server&) const override { return world; }
    void fire_weapon(game::GameContext& ctx, std::uint16_t client, const sim::weapon::WeaponEventList& events) override {
      sim::pm::MoveContext move;
      move.weapon_events = events;
      (void)ctx;
      fire::fire_weapon(*fire, client, move);
    }
    const sim::world::World* world = nullptr;
    fire::FireContext* fire = nullptr;
  };

  Vec3 spawn_for(std::uint16_t n, std::uint64_t life) const {
    const auto& spawns = server().spawn_positions;
    return spawns[(n * 5 + life * 3) % spawns.size()];
  }

  void place(std::uint16_t n, const Vec3& origin) {
    const std::uint8_t team = options_.teams ? static_cast<std::uint8_t>(n % 2 == 0 ? GameClient::kTeamAxis : GameClient::kTeamAllies) : 0;
    std::unique_ptr<BotState> kept = std::move(client(n).bot);
    game::testing::place_player(run_.fixture, n, {.bot = true, .origin = origin, .team = team, .yaw = 90.0f,
                                                  .weapons = {kMatchWeapon}});
    client(n).bot = std::move(kept);
    GameClient& c = client(n);
    c.ps.weapon = sim::weapon::weapon_table::weapon_index(server().weapons, kMatchWeapon);
    c.ps.weapon_state = 0;
    c.ps.command_time = server().level.level_time;
    c.dead = false;
  }

  void respawn_the_dead() {
    for (std::uint16_t n = 0; n < options_.bots; ++n) {
      GameClient& c = client(n);
      if (c.ps.move_type != static_cast<std::uint8_t>(PlayerType::Dead)) {
        died_at_[n] = std::nullopt;
        continue;
      }
      if (!died_at_[n]) {
        died_at_[n] = server().level.level_time;
        ++deaths_;
      }
      if (server().level.level_time - *died_at_[n] < 1500) continue;
      client::spawn(server(), n, spawn_for(n, ++lives_[n]), {0, 90, 0});
      place(n, c.origin);
      died_at_[n] = std::nullopt;
    }
  }

  MatchOptions options_;
  script::testing::ScriptRunner run_;
  game::GameContext game_ctx_ = script::game_context(*run_.host, run_.vm());
  std::unique_ptr<sim::world::World> world_;
  FakeBotWorld bots_;
  sim::pm::MoveParams params_;
  fire::FireHooks sim_fire_hooks_;
  std::optional<fire::FireContext> fire_;
  MatchHooks hooks_;
  ThinkStep think_;
  std::vector<std::vector<BotFrame>> frames_;
  std::array<std::optional<std::int32_t>, 64> died_at_{};
  std::array<std::uint64_t, 64> lives_{};
  std::uint64_t deaths_ = 0;
};

}  // namespace server::bot::testing
