// The asset database: where the named assets of nine kinds from the loaded zones are filed, so that a
// reference to an asset another zone provides (a record whose name starts with ',') can be answered with
// the provider's record. Names are folded to ASCII lower case; among the zones that provide a name the
// highest zone id wins; a name nothing provides is answered with a copy of the kind's default bearing the
// requested name, filed in its place for the life of the database.
//
// Each record type that the database files says how through a DbKind specialisation:
//
//   template <> struct db::DbKind<Material> {
//     static constexpr DbTable kTable = DbTable::Materials;
//     static SharedText name(const Material& m) { return m.name; }
//     static std::shared_ptr<const Material> make_named(const Material& fallback, SharedText name);
//   };
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/zone/asset_type.h"
#include "assets/zone/stream.h"
#include "assets/zone/zone_error.h"

namespace assets::zone {

struct Material;

// The nine name tables, in the order unload_zone walks them.
enum class DbTable : std::uint8_t {
  Materials,
  Techsets,
  Images,
  XModels,
  Effects,
  PhysPresets,
  SndCurves,
  LoadedSounds,
  Sounds,
};

inline constexpr std::size_t kDbTableCount = 9;

struct DbTableInfo {
  std::string_view default_name;
  AssetType asset_type;
};

constexpr DbTableInfo db_table_info(DbTable table) {
  constexpr std::array<DbTableInfo, kDbTableCount> kInfo = {{
      {"$default", AssetType::Material},
      {"default", AssetType::TechniqueSet},
      {"$white", AssetType::Image},
      {"void", AssetType::XModel},
      {"misc/missing_fx", AssetType::Fx},
      {"default", AssetType::PhysPreset},
      {"default", AssetType::SoundCurve},
      {"null.wav", AssetType::LoadedSound},
      {"null", AssetType::Sound},
  }};
  return kInfo[static_cast<std::size_t>(table)];
}

// One provider of a name: the zone that filed it (none for a copy the database made from a default).
struct AssetProvider {
  std::optional<std::uint8_t> zone;
  std::shared_ptr<const void> record;
};

class AssetDb {
 public:
  // Entries without a zone first, then by ascending zone id, equal ids in filing order; never empty.
  using Providers = std::vector<AssetProvider>;
  using NameTable = std::unordered_map<std::string, Providers>;

  NameTable& table(DbTable t) { return tables_[static_cast<std::size_t>(t)]; }
  const NameTable& table(DbTable t) const { return tables_[static_cast<std::size_t>(t)]; }

 private:
  std::array<NameTable, kDbTableCount> tables_;
};

namespace db {

template <class T>
struct DbKind;

template <class T>
concept DbRecord = requires(const T& record, SharedText name) {
  { DbKind<T>::kTable } -> std::convertible_to<DbTable>;
  { DbKind<T>::name(record) } -> std::convertible_to<SharedText>;
  { DbKind<T>::make_named(record, name) } -> std::convertible_to<std::shared_ptr<const T>>;
};

// The record under another name, for make_named: every other field, shared records included, is the source's.
template <class T>
std::shared_ptr<const T> renamed(const T& record, SharedText name) {
  T copy = record;
  copy.name = std::move(name);
  return std::make_shared<const T>(std::move(copy));
}

using MakeNamed = std::shared_ptr<const void> (*)(const void* fallback, SharedText name);

// The type-erased resolution behind resolve<T>: `record` is the record just read and `name` its name.
ZoneResult<std::shared_ptr<const void>> resolve_record(AssetDb& db, DbTable table, std::uint8_t zone,
                                                       std::shared_ptr<const void> record, const SharedText& name,
                                                       MakeNamed make_named);

// Files a provided record, or answers a ',' reference; the caller uses the answer in place of its record.
template <DbRecord T>
ZoneResult<std::shared_ptr<const T>> resolve(AssetDb& db, std::uint8_t zone, std::shared_ptr<const T> record) {
  const SharedText name = DbKind<T>::name(*record);
  auto answer = resolve_record(db, DbKind<T>::kTable, zone, std::move(record), name,
                               [](const void* fallback, SharedText new_name) -> std::shared_ptr<const void> {
                                 return DbKind<T>::make_named(*static_cast<const T*>(fallback), std::move(new_name));
                               });
  if (!answer) return std::unexpected(answer.error());
  return std::static_pointer_cast<const T>(std::move(*answer));
}

// Forgets every record the zone filed; copies made from defaults stay.
void unload_zone(AssetDb& db, std::uint8_t zone);

// The name without the leading commas that mark a reference to another zone's record.
std::string_view strip_markers(std::string_view name);

// The record a name stands for in a table, but only when a zone provides it (markers and case ignored).
std::shared_ptr<const void> find_provided(const AssetDb& db, DbTable table, std::string_view name);

// The material a zone provides under the name, for the console; null when none does.
inline std::shared_ptr<const Material> find_asset(const AssetDb& db, std::string_view name) {
  return std::static_pointer_cast<const Material>(find_provided(db, DbTable::Materials, name));
}

}  // namespace db
}  // namespace assets::zone
