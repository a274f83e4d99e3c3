// Weapon lookups and the inventory's network form, as script builtins, pickups and every snapshot use
// them. Name lookups binary-search the table's lower-cased names; the reference is a case-ignoring hash
// map, what one would reach for instead. Packing and unpacking a full inventory is read against copying
// the record as it is. Allocations per operation must be 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"
#include "testkit/counted_new.h"
#include "util/ascii.h"

namespace {

using namespace sim::weapon;

constexpr int kWeapons = 200;

const WeaponTable& table() {
  // Built on the first call and kept, so later callers pay nothing for it; a benchmark that counts
  // allocations must call this before it reads the counter.
  static const WeaponTable built = [] {
    std::vector<WeaponDef> defs;
    for (int i = 0; i < kWeapons; ++i) {
      WeaponDef def;
      // 37 shares no factor with 200, so the names come out of order yet none repeats: i = 6 gives
      // 222 % 200, weapon_022_mp.
      def.name = fmt::format("weapon_{:03}_mp", (i * 37) % kWeapons);
      // Sixty ammo names over 200 weapons, so three or four weapons share each one.
      def.ammo_name = fmt::format("ammo_{}", i % 60);
      defs.push_back(std::move(def));
    }
    return *weapon_table::build(std::move(defs));
  }();
  return built;
}

// The names as scripts write them: mixed case.
std::vector<std::string> queries() {
  std::vector<std::string> out;
  // 11 shares no factor with 200 either, so one pass asks for every weapon once, in another order
  // than the table was filled.
  for (int i = 0; i < kWeapons; ++i) out.push_back(fmt::format("Weapon_{:03}_MP", (i * 11) % kWeapons));
  return out;
}

// `before` must be read after set-up and this called after the loop, when the iteration count is
// final.
void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/op"] = benchmark::Counter(
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(state.iterations()));
}

void BM_WeaponIndex(benchmark::State& state) {
  const WeaponTable& weapons = table();
  const auto names = queries();
  const std::size_t before = testkit::allocation_count();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(weapon_table::weapon_index(weapons, names[i++ % names.size()]));
  }
  report_allocations(state, before);
}
BENCHMARK(BM_WeaponIndex);

void BM_WeaponIndexHashMapReference(benchmark::State& state) {
  std::unordered_map<std::string, std::uint16_t, util::IHash, util::IEqual> map;
  // Values start at 1, which leaves 0 to mean a missing name in the loop below.
  for (std::size_t n = 0; n < table().count(); ++n) map.emplace(table().weapons[n].name, n + 1);
  const auto names = queries();
  const std::size_t before = testkit::allocation_count();
  std::size_t i = 0;
  for (auto _ : state) {
    // Looking up by string_view builds no std::string key; it needs both IHash and IEqual to be
    // transparent.
    const auto it = map.find(std::string_view(names[i++ % names.size()]));
    benchmark::DoNotOptimize(it == map.end() ? 0 : it->second);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_WeaponIndexHashMapReference);

Inventory full_inventory() {
  Inventory inv;
  // Starts at 1, so weapon 0 is neither held nor given a model option.
  for (std::uint32_t w = 1; w < 256; ++w) {
    inv.held.set(w);
    inv.model_options[w] = static_cast<std::uint8_t>(w % 16);
  }
  for (std::size_t t = 0; t < 128; ++t) inv.stock[t] = inv.clip[t] = static_cast<std::int32_t>(t);
  return inv;
}

void BM_PackUnpack(benchmark::State& state) {
  Inventory inv = full_inventory();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const InventoryWords words = inventory::pack(inv);
    benchmark::DoNotOptimize(words);
    // The unpacked record is the next iteration's input, so each round trip depends on the one
    // before.
    inv = inventory::unpack(words);
    benchmark::DoNotOptimize(inv);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_PackUnpack);

void BM_PackUnpackCopyReference(benchmark::State& state) {
  Inventory inv = full_inventory();
  for (auto _ : state) {
    InventoryWords words;
    // Keeps both copies within the record; they move only as many bytes as the packed form takes.
    static_assert(sizeof(Inventory) >= sizeof(InventoryWords));
    std::memcpy(words.data(), &inv, sizeof(words));
    benchmark::DoNotOptimize(words);
    std::memcpy(static_cast<void*>(&inv), words.data(), sizeof(words));
    benchmark::DoNotOptimize(inv);
  }
}
BENCHMARK(BM_PackUnpackCopyReference);

}  // namespace
