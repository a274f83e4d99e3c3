// The weapon step at the size of a full server: 64 players, each running one 50 ms sub-step of the weapon
// phase per server frame, in a mix that keeps every part of the machine busy: full-automatic fire that
// runs the clip dry and reloads, three-round bursts, a shotgun fired and reloaded shell by shell, and
// grenades cooked and thrown. One iteration is one server frame.
//
// WeaponStep runs the weapon phase alone; MoveFrame is the yardstick beside it: the same players' whole
// movement command on the box room with the same weapons and input, weapon phase included, so the step
// reads as a share of what a player's command costs. allocs_per_frame must be 0; events_per_frame shows
// the weapons at work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "sim/weapon/table.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"
#include "testkit/pm/move_harness.h"
#include "testkit/pm/weapon_driver.h"

namespace {

using sim::pm::PlayerState;
using sim::pm::UserCmd;
using sim::weapon::WeaponDef;

constexpr int kPlayers = 64;
constexpr int kFrameMs = 50;
constexpr int kFramesPerRound = 400;  // then every player starts over with full clips

constexpr std::uint32_t kAttack = 0x1;
constexpr std::uint32_t kReload = 0x10;
constexpr std::uint32_t kFrag = 0x4000;

sim::weapon::WeaponTable arsenal() {
  namespace kit = testkit::step_weapons;
  WeaponDef automatic = kit::rifle();
  automatic.name = "auto_mp";
  automatic.fire_type = sim::weapon::FireType::FullAuto;
  return *sim::weapon::weapon_table::build({automatic, kit::burst_rifle(), kit::shotgun(), kit::frag()});
}

// A player's buttons at a time by its role: 0 holds attack, 1 taps it in bursts, 2 fires the shotgun and
// reloads it when dry, 3 cooks a grenade for a second every three.
std::uint32_t buttons(int player, std::int32_t at) {
  const std::int32_t t = at + player * 130;
  switch (player % 4) {
    case 0: return kAttack;
    case 1: return (t / 300) % 2 == 0 ? kAttack : 0;
    case 2: return (t / 400) % 3 == 0 ? kAttack : (t / 400) % 7 == 3 ? kReload : 0;
    default: return (t % 3000) < 1000 ? kFrag : 0;
  }
}

struct Armoury {
  testkit::MoveHarness harness{testkit::box_room()};
  sim::weapon::WeaponTable table = arsenal();
  std::vector<PlayerState> start;
  std::vector<sim::state::Inventory> start_inv;
  std::vector<PlayerState> players;
  std::vector<sim::state::Inventory> inventories;
  std::vector<UserCmd> previous;
  std::int32_t time = 1000;
  int frame = 0;
  std::size_t events = 0;  // raised, to show the mix keeps the machine busy

  Armoury() {
    for (int i = 0; i < kPlayers; ++i) {
      const float x = -200.0f + 40.0f * static_cast<float>(i % 8);
      const float y = -112.0f + 32.0f * static_cast<float>(i / 8);
      PlayerState ps = harness.player_at({x, y, 0}, 0, time);
      ps.client_num = static_cast<std::uint16_t>(i);
      sim::state::Inventory inv;
      const char* in_hand[] = {"auto_mp", "burst_mp", "shotgun_mp", "auto_mp"};
      const std::uint32_t w = sim::weapon::weapon_table::weapon_index(table, in_hand[i % 4]);
      for (std::uint32_t n = 1; n <= table.count(); ++n) {
        inv.held.set(n);
        inv.clip[table.def(n).clip_index] = table.def(n).clip_size;
        inv.stock[table.def(n).ammo_index] = 100000;
      }
      ps.weapon = w;
      inv.raised.set(w);
      start.push_back(ps);
      start_inv.push_back(inv);
    }
    reset();
  }

  void reset() {
    players = start;
    inventories = start_inv;
    previous.assign(kPlayers, UserCmd{});
    for (int i = 0; i < kPlayers; ++i) previous[static_cast<std::size_t>(i)].time = start[i].command_time;
    time = start[0].command_time;
    frame = 0;
  }

  UserCmd command(int i, std::int32_t at) const {
    UserCmd cmd = testkit::move_cmd(at, 0, 0, buttons(i, at));
    cmd.weapon = static_cast<std::uint8_t>(start[static_cast<std::size_t>(i)].weapon);
    return cmd;
  }

  sim::pm::MoveContext context(int i, const UserCmd& cmd) {
    sim::pm::MoveContext move = sim::pm::new_move(players[static_cast<std::size_t>(i)], harness.params);
    move.cmd = cmd;
    move.old_cmd = previous[static_cast<std::size_t>(i)];
    move.weapons = &table;
    move.inventory = &inventories[static_cast<std::size_t>(i)];
    move.weapon_settings = sim::pm::weapon_settings_of(*harness.params);
    return move;
  }

  void finish(int i, const sim::pm::MoveContext& move) {
    PlayerState& ps = players[static_cast<std::size_t>(i)];
    events += static_cast<std::uint8_t>(move.player_state.event_sequence - ps.event_sequence);
    ps = move.player_state;
    previous[static_cast<std::size_t>(i)] = move.cmd;
  }

  void next_frame() {
    time += kFrameMs;
    if (++frame == kFramesPerRound) reset();
  }

  void weapon_frame() {
    sim::pm::StepFrame step;
    step.msec = kFrameMs;
    step.frame_time = kFrameMs * 0.001f;
    for (int i = 0; i < kPlayers; ++i) {
      sim::pm::MoveContext move = context(i, command(i, time + kFrameMs));
      move.player_state.command_time = time + kFrameMs;
      sim::pm::copy_weapon_move(move);
      sim::pm::weapon_step(move, step);
      finish(i, move);
    }
    next_frame();
  }

  void move_frame() {
    for (int i = 0; i < kPlayers; ++i) {
      sim::pm::MoveContext move = context(i, command(i, time + kFrameMs));
      sim::pm::move_player(move, harness.world);
      finish(i, move);
    }
    next_frame();
  }
};

void report(benchmark::State& state, std::size_t allocations, std::size_t events) {
  const auto frames = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(frames * kPlayers));
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
  state.counters["events_per_frame"] = static_cast<double>(events) / frames;
}

template <void (Armoury::*Frame)()>
void BM_Run(benchmark::State& state) {
  Armoury armoury;
  (armoury.*Frame)();
  armoury.events = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    (armoury.*Frame)();
    allocations += testkit::allocation_count() - before;
    benchmark::DoNotOptimize(armoury.players.data());
  }
  report(state, allocations, armoury.events);
}

void BM_WeaponStep(benchmark::State& state) { BM_Run<&Armoury::weapon_frame>(state); }
void BM_MoveFrame(benchmark::State& state) { BM_Run<&Armoury::move_frame>(state); }

BENCHMARK(BM_WeaponStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
