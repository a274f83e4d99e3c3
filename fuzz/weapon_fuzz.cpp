// Weapon definitions. The first byte picks the mode (bit 0: the rest is a whole file, else an inflated zone
// body wrapped here as a file). The zone's weapon records are converted and numbered into a weapon table
// as a map load does; then every weapon is given to an empty inventory with its ammunition, dropped and
// taken again. The table must stay inside its limits and find each weapon by its own name, every view value
// of a definition must be finite, and an inventory must survive its network form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "assets/zone/weapon_def.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;
namespace weapon = sim::weapon;

class Weapons final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType type) const override { return type == zone::AssetType::Weapon; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void require_finite_view(const weapon::WeaponViewDef& view) {
  // Every member before fade_time is a float.
  constexpr std::size_t kFloats = offsetof(weapon::WeaponViewParams, fade_time) / sizeof(float);
  const auto* floats = reinterpret_cast<const float*>(&view.params);
  for (std::size_t i = 0; i < kFloats; ++i) require(std::isfinite(floats[i]));
  require(std::isfinite(view.shock_sway_scale));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 1);
  const std::span<const std::uint8_t> file = input.file();
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return 0;
  std::vector<std::shared_ptr<const zone::ZoneWeaponDef>> records;
  (void)zone::decode_assets(std::move(*loaded), Weapons(), [&](zone::ZoneAsset asset) {
    if (auto record = asset.get<zone::ZoneWeaponDef>()) records.push_back(std::move(record));
  });
  auto table = weapon::weapon_table::build_from_list(records);
  if (!table) {
    (void)table.error().text();
    return 0;
  }
  require(table->count() <= weapon::kMaxWeapons && table->count() <= records.size());
  require(table->ammo_type_count <= weapon::kMaxAmmoTypes && table->clip_type_count <= weapon::kMaxAmmoTypes);
  require_finite_view(table->default_def.view);
  for (std::uint32_t n = 1; n <= table->count(); ++n) {
    const std::uint16_t number = static_cast<std::uint16_t>(n);
    require(weapon::weapon_table::weapon_index(*table, weapon::weapon_table::weapon_name(*table, number)) == number);
    require_finite_view(table->def(n).view);

    weapon::Inventory inventory{};
    weapon::PlayerState ps{};
    (void)weapon::inventory::give_weapon(*table, inventory, ps, n, 0);
    weapon::inventory::give_max_ammo(*table, inventory, ps, n);
    (void)weapon::inventory::drop_ammo(*table, inventory, n);
    (void)weapon::inventory::next_weapon(*table, inventory, n, 0, true, false);
    (void)weapon::inventory::alt_weapon_for(*table, inventory, n);
    const weapon::InventoryWords words = weapon::inventory::pack(inventory);
    require(weapon::inventory::pack(weapon::inventory::unpack(words)) == words);
    (void)weapon::inventory::take_weapon(*table, inventory, ps, n, false);
    (void)weapon::inventory::max_ammo(*table, inventory, n, 0);
  }
  return 0;
}
