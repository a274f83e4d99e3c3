// The weapon view runs once per usercmd per client; precache lookups run for every model, material and
// string a script names, most often in tables that are already full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "server/game/weapon_view.h"
#include "server/core/precache.h"
#include "sim/pm/params.h"
#include "sim/pm/view_model.h"
#include "testkit/bench_loop.h"
#include "testkit/pm/view_weapon.h"
#include "util/ascii.h"

namespace {

constexpr std::size_t kCommands = 64;

// `ads_fraction` 0.6 aims the view model's offset into the shot (the costly case); 0 is hip fire, where the
// view model's state moves on but its angles are not needed. With `fires`, every command also reads the
// aim, as one that fires a shot does: the update and the composition together.
void update_weapon_view(benchmark::State& state, float ads_fraction, bool fires = false) {
  server::GameClient client;
  client.ps.ads_fraction = ads_fraction;
  client.ps.idle_sway_factor = 1;
  client.ps.velocity[0] = 120;
  client.shellshock_end = 1 << 30;
  const server::game::WeaponViewDef weapon = testkit::swaying_view_weapon();
  const sim::pm::MoveParams move;
  std::int32_t time = 1000;
  testkit::run_in_turn(state, kCommands, [&](std::size_t i) {
    time += 16;
    client.ps.command_time = time;
    client.ps.view_angles[1] = static_cast<float>((i * 37) % 360);
    server::game::update_weapon_view(client, &weapon, 16, move);
    if (fires) return server::game::weapon_aim(client.weapon_view).has_value();
    return client.weapon_view.aim_valid == 1;
  });
}

void BM_UpdateWeaponView(benchmark::State& state) { update_weapon_view(state, 0.6f); }
void BM_UpdateWeaponViewHip(benchmark::State& state) { update_weapon_view(state, 0.0f); }
void BM_UpdateWeaponViewAndFire(benchmark::State& state) { update_weapon_view(state, 0.6f, true); }

// What a client's view model costs per frame anyway: the view-model angles alone.
void BM_ViewModelAnglesAlone(benchmark::State& state) {
  sim::state::PlayerState ps;
  ps.ads_fraction = 0.6f;
  const server::game::WeaponViewDef weapon = testkit::swaying_view_weapon();
  const sim::skel::BobTable bob{};
  sim::pm::ViewModelState model;
  std::int32_t time = 1000;
  testkit::run_in_turn(state, kCommands, [&](std::size_t i) {
    time += 16;
    ps.view_angles[1] = static_cast<float>((i * 37) % 360);
    const sim::Vec3 angles =
        sim::pm::view_model_angles(model, {ps, weapon.params, bob, 120.0f, 0.016f, time, 0, 0, 0});
    return angles[0] > 0;
  });
}

constexpr std::size_t kFullModels = 511;

std::vector<std::string> model_names() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kFullModels; ++i) names.push_back(fmt::format("xmodel/Prop_Crate_Wood_{:03}", i));
  return names;
}

// Names as scripts write them: another case, looked up in turn over the whole table.
std::vector<std::string> lookups(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size(); i += 7) out.push_back(util::to_lower(names[i]));
  return out;
}

void BM_PrecacheFindOrAddFullList(benchmark::State& state) {
  const std::vector<std::string> names = model_names();
  server::precache::NameList list;
  for (const std::string& name : names) server::precache::find_or_add(list, name);
  const std::vector<std::string> queries = lookups(names);
  testkit::run_in_turn(state, queries.size(), [&](std::size_t i) {
    return server::precache::find_or_add(list, queries[i]) != 0;
  });
}

// The walk an index-less list needs: every name compared ignoring case until the match.
void BM_PrecacheWalkFullList(benchmark::State& state) {
  const std::vector<std::string> names = model_names();
  const std::vector<std::string> queries = lookups(names);
  testkit::run_in_turn(state, queries.size(), [&](std::size_t i) {
    const auto found = std::ranges::find_if(names, [&](const std::string& n) { return util::iequals(n, queries[i]); });
    return found != names.end();
  });
}

}  // namespace

BENCHMARK(BM_UpdateWeaponView);
BENCHMARK(BM_UpdateWeaponViewHip);
BENCHMARK(BM_UpdateWeaponViewAndFire);
BENCHMARK(BM_ViewModelAnglesAlone);
BENCHMARK(BM_PrecacheFindOrAddFullList);
BENCHMARK(BM_PrecacheWalkFullList);
