// One player's weapons and ammunition: which weapons are held and in which model option, the rounds of each
// ammunition type (stock) and each clip type (loaded), and the per-weapon bits the weapon state machine keeps.
// It lives beside the player state, zeroed with it, and travels in every snapshot as `InventoryWords`
// (inventory_words.h); the rules that change it and the packing are the weapon module's.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace sim::state {

// 256 bits by weapon number: bit n in word n / 64. Weapon 0 ("none") is never a member.
struct WeaponSet {
  std::array<std::uint64_t, 4> words{};

  constexpr bool has(std::uint32_t n) const { return n < 256 && (words[n / 64] >> (n % 64) & 1) != 0; }
  constexpr void set(std::uint32_t n) {
    if (n >= 1 && n < 256) words[n / 64] |= std::uint64_t{1} << (n % 64);
  }
  constexpr void clear(std::uint32_t n) {
    if (n < 256) words[n / 64] &= ~(std::uint64_t{1} << (n % 64));
  }
  bool operator==(const WeaponSet&) const = default;
};

struct Inventory {
  std::array<std::int32_t, 128> stock{};  // by ammunition type; 0 belongs to weapons without one
  std::array<std::int32_t, 128> clip{};   // by clip type, likewise
  std::array<std::uint8_t, 256> model_options{};  // by weapon number
  WeaponSet held;
  WeaponSet raised;           // taken out since given: the first raise is the slow one
  WeaponSet needs_rechamber;  // bolt-action weapons whose last shot is not rechambered yet
  std::uint16_t pending_weapon = 0;  // asked for and not in hand yet
  std::uint16_t spawn_weapon = 0;    // in hand after the last spawn

  bool operator==(const Inventory&) const = default;
};

static_assert(std::is_trivially_copyable_v<Inventory>);

}  // namespace sim::state
