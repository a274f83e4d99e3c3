// Writes weapon definitions into a fastfile the way the game's writer lays them out: the in-memory record
// (from WeaponRecord, or built by hand) goes in, its 2168-byte header and the data its pointer words lead
// to follow in the stream, walking the header's one row table. Texts, name records, the name list and the
// accuracy graphs come from the record itself; a model or material the record holds is written as a
// stand-in of its name unless WeaponZoneRefs describes it, and words given there (addresses of assets
// written earlier, damaged words) are written as they are.
//
//   testkit::ZoneWriter zw;
//   zw.begin({}, {testkit::kWeapon});
//   testkit::emit_weapon(zw, testkit::rifle().record());
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "testkit/zone_writer.h"

namespace testkit {

inline constexpr std::uint32_t kWeapon = 23;

struct WeaponZoneRefs {
  // Words written as given, by the header offset of the word: pointer words (nothing is written for them)
  // and the graphs' knot counts.
  std::map<std::uint32_t, std::uint32_t> words{};
  // Records written for model and material words, by the header offset of the word.
  std::map<std::uint32_t, ZoneWriter::Ref<ZoneWriter::XModel>> models{};
  std::map<std::uint32_t, ZoneWriter::Ref<ZoneWriter::Material>> materials{};
};

// The weapon as an asset of the list (or behind an insert word), at the current point of the stream.
ZoneWriter::Place emit_weapon(ZoneWriter& zw, const assets::zone::ZoneWeaponDef& weapon,
                              const WeaponZoneRefs& refs = {}, bool insert = false);
// A fastfile whose asset list holds these weapons, in order.
std::vector<std::uint8_t> weapon_zone(const std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>>& weapons);

}  // namespace testkit
