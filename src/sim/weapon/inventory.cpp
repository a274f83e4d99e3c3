/*
 * Computes how many rounds a player's inventory may hold, moves rounds between stock and clip, and
 * converts the inventory to and from network words. Counts live in slots chosen by a definition's
 * ammo_index and clip_index, so weapons with the same index share one count. max_ammo and
 * stock_room supply the limits, add_ammo applies them, and fill_ammo and give_max_ammo add their
 * rounds through it. A shared pool puts one cap over several weapons, and a clip-only weapon keeps
 * its rounds in the clip.
 */
#include "sim/weapon/inventory.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>

namespace sim::weapon::inventory {
namespace {

// Weapon numbers run from 1 to 255 and 0 means no weapon, so loops over held weapons start at 1
// and include this value.
constexpr std::uint32_t kLastWeapon = 255;

std::int32_t& stock_of(Inventory& inv, const WeaponDef& def) { return inv.stock[def.ammo_index]; }
std::int32_t stock_of(const Inventory& inv, const WeaponDef& def) { return inv.stock[def.ammo_index]; }
std::int32_t& clip_of(Inventory& inv, const WeaponDef& def) { return inv.clip[def.clip_index]; }
std::int32_t clip_of(const Inventory& inv, const WeaponDef& def) { return inv.clip[def.clip_index]; }

// Sums of rounds wrap like the 32-bit counters they come from instead of overflowing.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined while unsigned arithmetic wraps, hence the casts: 2147483647 + 1
  // gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t rounds_of(const Inventory& inv, const WeaponDef& def) {
  return wrapping_add(clip_of(inv, def), stock_of(inv, def));
}

std::int32_t pool_cap(const WeaponTable& table, std::uint16_t pool) {
  // A pool number beyond the table has a cap of 0, so nothing fits into it.
  return pool < table.pool_caps.size() ? table.pool_caps[pool] : 0;
}

// Moves what fits of the stock into the clip.
void top_up_clip(Inventory& inv, const WeaponDef& def) {
  // With a clip size of 30, 12 rounds in the clip and 10 in stock, all 10 move. A clip above its
  // size makes the number negative, and the surplus goes back to stock. The sum of both counts
  // stays the same.
  const std::int32_t moved = std::min(stock_of(inv, def), wrapping_sub(def.clip_size, clip_of(inv, def)));
  stock_of(inv, def) = wrapping_sub(stock_of(inv, def), moved);
  clip_of(inv, def) = wrapping_add(clip_of(inv, def), moved);
}

std::int32_t excess_stock(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  // Passing w as the one to skip leaves the limit of the other holders. With 120 in stock and one
  // other holder allowing 90, the excess is 30; with no other holder it is all 120.
  return std::max(wrapping_sub(stock_of(inv, table.def(w)), max_ammo(table, inv, w, w)), 0);
}

}  // namespace

void clear(Inventory& inv) { inv = Inventory{}; }

std::int32_t max_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w, std::uint32_t skip) {
  const WeaponDef& def = table.def(w);
  if (def.shared_ammo_pool) return pool_cap(table, *def.shared_ammo_pool);
  if (def.clip_only) return def.clip_size;
  std::int32_t sum = 0;
  // Each held weapon of this ammunition adds its own maximum: 180 and 90 allow 270, or 90 when the
  // first is skipped. A skip of 0 leaves none out. With no holder the limit is 0, even if w itself
  // has a maximum.
  for (std::uint32_t h = 1; h <= kLastWeapon; ++h) {
    if (h == skip || !inv.held.has(h)) continue;
    const WeaponDef& other = table.def(h);
    if (other.ammo_index != def.ammo_index) continue;
    // One holder that belongs to a pool decides for the whole ammunition type, and the sum
    // gathered so far is dropped.
    if (other.shared_ammo_pool) return pool_cap(table, *other.shared_ammo_pool);
    sum = wrapping_add(sum, other.max_ammo);
  }
  return sum;
}

std::int32_t stock_room(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  if (def.shared_ammo_pool) {
    std::int32_t room = pool_cap(table, *def.shared_ammo_pool);
    // Slots already subtracted, since weapons may share one. With a cap of 400, two rifles sharing
    // a stock of 150 leave 250, not 100. Clip-only weapons count by their clip and others by stock
    // alone, so rounds loaded in an ordinary clip do not use up the pool.
    std::bitset<128> clips_counted, stocks_counted;
    for (std::uint32_t h = 1; h <= kLastWeapon; ++h) {
      if (!inv.held.has(h)) continue;
      const WeaponDef& other = table.def(h);
      if (other.shared_ammo_pool != def.shared_ammo_pool) continue;
      if (other.clip_only) {
        if (!clips_counted.test(other.clip_index)) room = wrapping_sub(room, clip_of(inv, other));
        clips_counted.set(other.clip_index);
      } else {
        if (!stocks_counted.test(other.ammo_index)) room = wrapping_sub(room, stock_of(inv, other));
        stocks_counted.set(other.ammo_index);
      }
    }
    return room;
  }
  if (def.clip_only) return wrapping_sub(def.clip_size, clip_of(inv, def));
  return wrapping_sub(max_ammo(table, inv, w, 0), stock_of(inv, def));
}

std::int32_t ammo_room(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  std::int32_t have = stock_of(inv, def);
  for (std::uint32_t h = 1; h <= kLastWeapon; ++h) {
    if (h == w || !inv.held.has(h)) continue;
    const WeaponDef& other = table.def(h);
    if (other.ammo_index != def.ammo_index) continue;
    // Another holder claims its start ammunition from the shared stock, less what its clip already
    // has. With 100 in stock and a holder with 30 in the clip and a start of 90, 40 are left for
    // w; if w starts with 90, it lacks 50.
    have = wrapping_add(have, wrapping_sub(clip_of(inv, other), other.start_ammo));
  }
  return wrapping_sub(def.start_ammo, have < 1 ? 0 : have);
}

std::int32_t add_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w,
                      std::uint8_t option, std::int32_t amount, bool fill_clip) {
  if (!inv.held.has(w) && !shares_ammo(table, inv, w)) return 0;
  const WeaponDef& def = table.def(w);
  const std::int32_t old_stock = stock_of(inv, def);
  const std::int32_t old_clip = clip_of(inv, def);
  const std::int32_t limit = max_ammo(table, inv, w, 0);

  std::int32_t& stock = stock_of(inv, def);
  std::int32_t& clip = clip_of(inv, def);
  // New rounds enter through the stock even for a clip-only weapon; the top-up below moves what
  // fits into the clip, and the rest is then set to 0.
  stock = wrapping_add(stock, amount);
  if (def.clip_only) {
    add_weapon(table, inv, ps, w, option);
  } else if (!fill_clip) {
    stock = std::min(stock, limit);
  }
  // The limit applies after the top-up, so rounds that go into the clip do not count against it.
  // With a clip of 10 of 30, a stock of 170, a limit of 180 and 40 added, the result is 30 and
  // 180; capping first would leave only 160 in stock.
  if (def.clip_only || fill_clip) {
    if (table.contains(w)) top_up_clip(inv, def);
    stock = def.clip_only ? 0 : std::min(stock, limit);
  }
  clip = std::min(clip, def.clip_size);

  if (def.shared_ammo_pool) {
    // Negative room is the number of rounds the pool is over its cap, and they come out of w
    // alone: at -50, a stock of 150 drops to 100.
    const std::int32_t room = stock_room(table, inv, w);
    if (room < 0) {
      if (!def.clip_only) {
        stock = std::max(wrapping_add(stock, room), 0);
      } else {
        clip = wrapping_add(clip, room);
        if (clip < 1) {
          // A clip-only weapon left without a round is not kept, and the call reports 0.
          take_weapon(table, inv, ps, w, true);
          return 0;
        }
      }
    }
  }
  return wrapping_sub(wrapping_add(clip, stock), wrapping_add(old_clip, old_stock));
}

void fill_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, std::uint8_t option) {
  std::uint32_t x = w;
  for (std::size_t steps = 0; inv.held.has(x);) {
    const WeaponDef& def = table.def(x);
    const std::int32_t room = ammo_room(table, inv, x);
    if (room > 0) {
      add_ammo(table, inv, ps, x, option, room, true);
    } else if (table.contains(x)) {
      // Nothing is lacking, so only rounds already in stock are loaded. A number the table does
      // not contain would read the default definition and move rounds in that definition's slots.
      top_up_clip(inv, def);
    }
    const std::uint32_t next = def.alt_weapon;
    // Ends the chain at no weapon, at a number out of range or on returning to w. The step count
    // stops a loop that never comes back to w, such as w to a, a to b, b to a.
    if (next == 0 || next > kLastWeapon || next == w || ++steps >= table.count()) break;
    x = next;
  }
}

void refill_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w) {
  if (inv.held.has(w)) fill_ammo(table, inv, ps, w, inv.model_options[w]);
}

void give_max_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w) {
  if (!inv.held.has(w)) return;
  const std::int32_t limit = max_ammo(table, inv, w, 0);
  const std::int32_t stock = stock_of(inv, table.def(w));
  // Without fill_clip an ordinary clip is not loaded from the stock. For a clip-only weapon the
  // limit is the clip size, and add_ammo drops whatever does not fit.
  if (limit > stock) add_ammo(table, inv, ps, w, inv.model_options[w], wrapping_sub(limit, stock), false);
}

void set_clip_ammo(const WeaponTable& table, Inventory& inv, std::uint32_t w, std::int32_t rounds) {
  const WeaponDef& def = table.def(w);
  if (w == 0 || def.clip_index == 0) return;
  // std::clamp needs its upper bound to be no lower than the lower one, so a negative clip size is
  // raised to 0 first.
  clip_of(inv, def) = std::clamp(rounds, 0, std::max(def.clip_size, 0));
}

void set_stock_ammo(const WeaponTable& table, Inventory& inv, std::uint32_t w, std::int32_t rounds) {
  if (w == 0) return;
  const WeaponDef& def = table.def(w);
  if (def.clip_only) {
    if (def.clip_index != 0) clip_of(inv, def) = std::clamp(rounds, 0, std::max(def.clip_size, 0));
  } else if (def.ammo_index != 0) {
    // The limit counts held weapons, so outside a pool the weapon, or another one using its
    // ammunition, must be held before the call; otherwise the stock becomes 0.
    stock_of(inv, def) = std::clamp(rounds, 0, std::max(max_ammo(table, inv, w, 0), 0));
  }
}

bool has_any_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  std::int32_t rounds = rounds_of(inv, def);
  // Looks one step along the alt-weapon chain, not down its whole length as fill_ammo does.
  if (def.alt_weapon != 0) rounds = wrapping_add(rounds, rounds_of(inv, table.def(def.alt_weapon)));
  return rounds != 0;
}

bool shares_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  const std::uint16_t ammo = table.def(w).ammo_index;
  for (std::uint32_t h = 1; h <= kLastWeapon; ++h) {
    if (inv.held.has(h) && table.def(h).ammo_index == ammo) return true;
  }
  return false;
}

bool drop_has_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  return clip_of(inv, def) > 0 || stock_of(inv, def) > max_ammo(table, inv, w, w);
}

DropAmmo drop_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  DropAmmo out;
  if (w == 0) return out;
  out.clip = clip_of(inv, table.def(w));
  out.excess = excess_stock(table, inv, w);
  out.weapon = static_cast<std::uint16_t>(w);
  const std::uint16_t alt = table.def(w).alt_weapon;
  if (alt == 0) return out;
  out.alt_clip = clip_of(inv, table.def(alt));
  out.alt_excess = excess_stock(table, inv, alt);
  out.alt_weapon = alt;
  return out;
}

namespace {

// Bit sets travel as eight words of 32 bits, lowest weapon numbers first.
void pack_set(const state::WeaponSet& set, std::int32_t* out) {
  for (std::size_t k = 0; k < 8; ++k) {
    // Weapon 40 is bit 40 of the first 64-bit word and so lands in out[1] as bit 8.
    out[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(set.words[k / 2] >> (32 * (k % 2))));
  }
}

state::WeaponSet unpack_set(const std::int32_t* in) {
  state::WeaponSet set;
  for (std::size_t k = 0; k < 8; ++k) {
    // Going through an unsigned 32-bit value first keeps a negative word from being sign-extended,
    // which would set all the bits of the upper half.
    set.words[k / 2] |= std::uint64_t{static_cast<std::uint32_t>(in[k])} << (32 * (k % 2));
  }
  set.clear(0);
  return set;
}

// Three sets of 8 words, 128 stock counts, 128 clip counts, 64 words of options and one word for
// the two weapon numbers: 345 in all. Packing and unpacking both use these offsets, so moving one
// changes the network form.
constexpr std::size_t kHeldAt = 0, kRaisedAt = 8, kRechamberAt = 16, kStockAt = 24, kClipAt = 152,
                      kOptionsAt = 280, kSwitchAt = 344;
static_assert(kSwitchAt + 1 == state::kInventoryWordCount);
static_assert(kOptionsAt + 256 / 4 == kSwitchAt);
static_assert(std::endian::native == std::endian::little, "model options are packed in host byte order");

}  // namespace

InventoryWords pack(const Inventory& inv) {
  InventoryWords words{};
  pack_set(inv.held, &words[kHeldAt]);
  pack_set(inv.raised, &words[kRaisedAt]);
  pack_set(inv.needs_rechamber, &words[kRechamberAt]);
  std::copy(inv.stock.begin(), inv.stock.end(), &words[kStockAt]);
  std::copy(inv.clip.begin(), inv.clip.end(), &words[kClipAt]);
  // Four options a word, the lowest weapon number in the lowest byte: the byte order of the host.
  std::memcpy(&words[kOptionsAt], inv.model_options.data(), inv.model_options.size());
  // The pending weapon takes the low 16 bits and the spawn weapon the high 16: 5 and 7 give
  // 458757. Widening to unsigned before the shift keeps a large number from overflowing a signed
  // int.
  words[kSwitchAt] = static_cast<std::int32_t>(std::uint32_t{inv.pending_weapon} |
                                               std::uint32_t{inv.spawn_weapon} << 16);
  return words;
}

Inventory unpack(const InventoryWords& words) {
  Inventory inv;
  inv.held = unpack_set(&words[kHeldAt]);
  inv.raised = unpack_set(&words[kRaisedAt]);
  inv.needs_rechamber = unpack_set(&words[kRechamberAt]);
  std::copy_n(&words[kStockAt], inv.stock.size(), inv.stock.begin());
  std::copy_n(&words[kClipAt], inv.clip.size(), inv.clip.begin());
  std::memcpy(inv.model_options.data(), &words[kOptionsAt], inv.model_options.size());
  const auto last = static_cast<std::uint32_t>(words[kSwitchAt]);
  inv.pending_weapon = static_cast<std::uint16_t>(last);
  inv.spawn_weapon = static_cast<std::uint16_t>(last >> 16);
  return inv;
}

}  // namespace sim::weapon::inventory
