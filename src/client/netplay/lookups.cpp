#include "client/netplay/lookups.h"

namespace netplay {

WeaponAsset weapon_by_table_index(const sim::weapon::WeaponTable& weapons, const content::ContentRegistry& content,
                                  std::uint16_t index) {
  // The table names an unknown index "none", which a registry may well hold as a weapon of its own.
  if (!weapons.contains(index)) return nullptr;
  return content::find_weapon(content, sim::weapon::weapon_table::weapon_name(weapons, index));
}

WeaponAsset weapon_by_name_index(std::span<const std::string> names, const content::ContentRegistry& content,
                                 std::uint16_t index) {
  if (index == 0 || index > names.size()) return nullptr;
  return content::find_weapon(content, names[index - 1]);
}

float trace_fraction(const sim::world::World& world, float half_size, std::uint16_t pass_entity,
                     const sim::Vec3& start, const sim::Vec3& end) {
  const sim::Vec3 maxs{half_size, half_size, half_size};
  return sim::world::trace_box(world, start, end, sim::scale(maxs, -1.0f), maxs, pass_entity, kTraceFractionMask)
      .fraction;
}

}  // namespace netplay
