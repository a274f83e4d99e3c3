#include "testkit/install/caravan.h"

#include <fmt/format.h>

#include "testkit/clipmap/map_fixture.h"
#include "testkit/install/main_job.h"
#include "testkit/install/maps.h"
#include "testkit/install/selftest_sounds.h"
#include "testkit/weapon/weapon_records.h"

namespace testkit {

std::string caravan_map_entities() {
  const Vec3& o = kCaravanTurretOrigin;
  return tiny_map_entities() +
         fmt::format("{{\n\"origin\" \"{} {} {}\"\n\"angles\" \"0 {} 0\"\n\"classname\" \"misc_turret\"\n"
                     "\"weaponinfo\" \"{}\"\n\"model\" \"{}\"\n\"leftarc\" \"{}\"\n\"rightarc\" \"{}\"\n}}\n",
                     o[0], o[1], o[2], kCaravanTurretYaw, kCaravanTurretWeapon, kCaravanTurretModel, kCaravanLeftArc,
                     kCaravanRightArc);
}

void add_caravan(SyntheticInstall& install) {
  ZoneBuilder& zone = install.zone(kCaravanMap);
  // The gun's weapon and model travel with the map that places it; the hints are what a player near it
  // and on it is offered.
  WeaponRecord gun = turret(kCaravanTurretWeapon);
  gun.turret_arcs(30, kCaravanRightArc, 30, kCaravanLeftArc, 2).turret_hints("PLATFORM_USE_TURRET", "PLATFORM_LEAVE_TURRET");
  // Its fire sound (the world's name, which the gunner's falls back to) is one of the self-test's sounds.
  gun.record().refs.named_refs[2] = std::make_shared<const std::string>(kSelftestTurretFire);
  zone.weapon(gun.record());
  zone.model(std::string(kCaravanTurretModel), {"tag_origin", "tag_aim", "tag_flash"});
  add_room_map(zone, {.name = kCaravanMap,
                      .clip_map = clip_map_with_entities(tiny_map_geometry(), caravan_map_entities()),
                      .surface_light = kTinyLampLight});
}

}  // namespace testkit
