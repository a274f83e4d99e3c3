/*
 * Builds the numbered weapon table and answers lookups by name and number. Building drops nameless
 * definitions, sorts and removes duplicates, numbers the ammunition types, clip types and pools,
 * checks the limits, and finally links alt weapons by name. Sorting has to come first, because
 * weapon numbers, type numbers and the binary search in find_name all rest on that order. The
 * names and weapons vectors run in parallel, so a position found in one is valid in the other.
 */
#include "sim/weapon/table.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/string_hash.h"

namespace sim::weapon {
namespace {

constexpr std::string_view kTarget = "sim::weapon::table";

// Numbers names in order of first appearance from `first`; the map lives only while the table is built.
class Interner {
 public:
  explicit Interner(std::uint16_t first) : next_(first) {}
  std::uint16_t number(std::string_view name, bool& is_new) {
    // try_emplace keeps the number of a known name, and next_ moves on just for new ones, so
    // numbers have no gaps: a, b, a from 1 gives 1, 2, 1.
    auto [it, inserted] = numbers_.try_emplace(std::string(name), next_);
    is_new = inserted;
    if (inserted) ++next_;
    return it->second;
  }
  std::size_t size() const { return numbers_.size(); }

 private:
  util::StringMap<std::uint16_t> numbers_;
  std::uint16_t next_;
};

// Position of the name among the lower-cased names. The names are lower case already, so only the query is
// folded (on the stack for any sensible length) and the search compares bytes as unsigned values.
std::optional<std::size_t> find_name(std::span<const std::string> names, std::string_view name) {
  // key is a view into one of these two buffers, so both must outlive the search.
  std::array<char, 128> buffer;
  std::string long_name;
  std::string_view key;
  if (name.size() <= buffer.size()) {
    std::transform(name.begin(), name.end(), buffer.begin(), [](char c) { return util::to_lower(c); });
    key = std::string_view(buffer.data(), name.size());
  } else {
    long_name = util::to_lower(name);
    key = long_name;
  }
  const auto it = std::lower_bound(names.begin(), names.end(), key,
                                   [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  // lower_bound stops at the first name not below the key, which may be a different one: "pistol"
  // lands on "pistol_mp". The comparison rejects that.
  if (it == names.end() || *it != key) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

std::string WeaponTableError::text() const {
  // Indexed by the value of kind, so the order must match the Kind enumerators.
  constexpr std::string_view kNames[] = {"TooManyWeapons", "TooManyAmmoTypes", "TooManyClipTypes"};
  return fmt::format("{} ({})", kNames[static_cast<std::size_t>(kind)], count);
}

namespace weapon_table {

void sort_and_dedup(std::vector<WeaponDef>& defs) {
  // Stability decides which duplicate survives: equal names keep their input order, and unique
  // then keeps the first. Unique compares neighbours, so it needs the sort before it.
  std::stable_sort(defs.begin(), defs.end(),
                   [](const WeaponDef& a, const WeaponDef& b) { return util::icompare(a.name, b.name) < 0; });
  const auto last = std::unique(defs.begin(), defs.end(),
                                [](const WeaponDef& a, const WeaponDef& b) { return util::iequals(a.name, b.name); });
  defs.erase(last, defs.end());
}

std::vector<std::string> lower_names(std::span<const WeaponDef> defs) {
  std::vector<std::string> names;
  names.reserve(defs.size());
  for (const auto& def : defs) names.push_back(util::to_lower(def.name));
  return names;
}

void resolve_alt_weapons(WeaponTable& table) {
  for (auto& def : table.weapons) {
    // Clears any number the definition came with, so a name that is empty or not found ends as 0.
    def.alt_weapon = 0;
    if (def.alt_weapon_name.empty()) continue;
    if (const auto position = find_name(table.names, def.alt_weapon_name)) {
      def.alt_weapon = static_cast<std::uint16_t>(*position + 1);
      continue;
    }
    logging::warn(kTarget, "alt weapon is not in the table", {{"weapon", def.name}, {"alt", def.alt_weapon_name}});
    table.missing_alts.push_back({def.name, def.alt_weapon_name});
  }
}

std::expected<WeaponTable, WeaponTableError> build(std::vector<WeaponDef> defs) {
  std::erase_if(defs, [](const WeaponDef& def) { return def.name.empty(); });
  sort_and_dedup(defs);
  // Checked after nameless and duplicate definitions are gone, so those do not use up the limit.
  if (defs.size() > kMaxWeapons) {
    logging::error(kTarget, "too many weapons", {{"count", defs.size()}, {"max", kMaxWeapons}});
    return std::unexpected(WeaponTableError{WeaponTableError::Kind::TooManyWeapons, defs.size()});
  }

  WeaponTable table;
  table.names = lower_names(defs);
  // The maps may grow past the limits before the counts are checked; the numbers they hand out are stored
  // only once the counts are known to fit.
  Interner ammo(1), clips(1), pools(0);
  // Ammunition and clip type 0 means none, so a weapon without such a name keeps 0. Pool 0 is a
  // real pool, which is why a missing pool needs the optional.
  struct Numbers {
    std::uint16_t ammo = 0, clip = 0;
    std::optional<std::uint16_t> pool;
  };
  std::vector<Numbers> numbers(defs.size());
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const WeaponDef& def = defs[i];
    bool is_new = false;
    if (!def.ammo_name.empty()) numbers[i].ammo = ammo.number(def.ammo_name, is_new);
    if (!def.clip_name.empty()) numbers[i].clip = clips.number(def.clip_name, is_new);
    if (!def.shared_ammo_cap_name.empty()) {
      // Pool names are folded to lower case, unlike ammunition and clip names. The cap is pushed
      // just when a pool is new, so pool_caps stays indexed by pool number and the first weapon in
      // table order sets the cap.
      numbers[i].pool = pools.number(util::to_lower(def.shared_ammo_cap_name), is_new);
      if (is_new) table.pool_caps.push_back(def.shared_ammo_cap);
    }
  }
  // The extra one is type 0: 127 names make 128 types and fit, 128 names make 129 and fail.
  const std::size_t ammo_types = ammo.size() + 1;
  const std::size_t clip_types = clips.size() + 1;
  if (ammo_types > kMaxAmmoTypes) {
    logging::error(kTarget, "too many ammo types", {{"count", ammo_types}, {"max", kMaxAmmoTypes}});
    return std::unexpected(WeaponTableError{WeaponTableError::Kind::TooManyAmmoTypes, ammo_types});
  }
  if (clip_types > kMaxAmmoTypes) {
    logging::error(kTarget, "too many clip types", {{"count", clip_types}, {"max", kMaxAmmoTypes}});
    return std::unexpected(WeaponTableError{WeaponTableError::Kind::TooManyClipTypes, clip_types});
  }

  for (std::size_t i = 0; i < defs.size(); ++i) {
    defs[i].index = static_cast<std::uint16_t>(i + 1);
    defs[i].ammo_index = numbers[i].ammo;
    defs[i].clip_index = numbers[i].clip;
    defs[i].shared_ammo_pool = numbers[i].pool;
  }
  table.weapons = std::move(defs);
  // Needs table.weapons in place, since it writes the alt numbers into those definitions.
  resolve_alt_weapons(table);
  table.ammo_type_count = static_cast<std::uint32_t>(ammo_types);
  table.clip_type_count = static_cast<std::uint32_t>(clip_types);
  return table;
}

std::expected<WeaponTable, WeaponTableError> build_from_list(
    std::span<const std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone) {
  return build(weapon_info::convert_all(zone));
}

std::string_view weapon_name(const WeaponTable& table, std::uint16_t index) {
  // The view points into the table's own string, so it must not outlive the table or a change to
  // that name.
  return table.contains(index) ? std::string_view(table.weapons[index - 1].name) : std::string_view("none");
}

std::uint16_t weapon_index(const WeaponTable& table, std::string_view name) {
  // "none" is answered before the search, so a weapon of that name could not be found by it.
  if (name.empty() || util::iequals(name, "none")) return 0;
  const auto position = find_name(table.names, name);
  return position ? static_cast<std::uint16_t>(*position + 1) : 0;
}

}  // namespace weapon_table
}  // namespace sim::weapon
