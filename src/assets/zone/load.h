// The fastfile load driver. Loading happens in two calls that every consumer makes in this order:
//
//   auto zone = zone::open_fastfile(path);                  // header, script strings, asset list
//   auto summary = zone::decode_assets(std::move(*zone), filter, [&](ZoneAsset asset) { ... });
//
// decode_assets reads every asset of the list through the entry reader of its type, registers it so that
// later address words can name it, hands the wanted ones to the handler and finally checks that the body
// ended exactly where its header said. The database form attaches a ZoneResolver so that references are
// resolved against the asset database while the zone is read. The first error ends the load; assets
// already handed to the handler stay with the consumer. Failures are returned, never logged here: the
// consumer logs one with the zone it was loading.
//
// Below the driver: the body, a zlib stream inflated with ISA-L (detail/inflate.h), is read through the zone
// stream (stream.h) with its shared objects, arrays and references, and names other zones provide are
// answered by the asset database (db.h). Each asset kind's record has its own header (material.h, techset.h,
// image.h, xmodel.h, xanim.h, clipmap.h, gfx_world.h, weapon_def.h, effect.h, menu.h and the rest), and
// text_view.h shows the model, material, technique and effect element records field by field.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/zone/asset_type.h"
#include "assets/zone/shared_table.h"
#include "assets/zone/source.h"
#include "assets/zone/stream.h"

namespace assets::zone {

class AssetDb;

// The record kinds a zone delivers.
enum class ZoneAssetKind : std::uint8_t {
  Material,
  TechniqueSet,
  GfxImage,
  RawFile,
  PhysPreset,
  XAnimParts,
  XModel,
  Sound,
  SoundCurve,
  LoadedSound,
  Clipmap,
  ComWorld,
  GameWorldMp,
  GfxWorld,
  LightDef,
  Font,
  MenuList,
  Localize,
  ZoneWeaponDef,
  FxEffectDef,
  ImpactFx,
  StringTable,
};

// One delivered asset: its kind and the shared record.
struct ZoneAsset {
  ZoneAssetKind kind = ZoneAssetKind::Material;
  std::shared_ptr<const void> record;
  TypeTag tag = nullptr;

  template <class T>
  static ZoneAsset make(ZoneAssetKind kind, std::shared_ptr<const T> record) {
    return ZoneAsset{kind, std::move(record), type_tag<T>()};
  }
  // The record as T; null when it is of another type.
  template <class T>
  std::shared_ptr<const T> get() const {
    if (tag != type_tag<T>()) return nullptr;
    return std::static_pointer_cast<const T>(record);
  }
};

struct ZoneHeader {
  std::uint32_t size = 0;           // body bytes after this header
  std::uint32_t external_size = 0;  // kept, never used
  std::array<std::uint32_t, kZoneBlockCount> block_sizes{};
};

struct LoadedZone {
  std::vector<SharedText> script_strings;
  std::vector<AssetType> asset_types;
  // Virtual pushed, positioned right after the asset list.
  ZoneStream stream;
  ZoneHeader header;
  // Where the asset list lies in the Virtual block (0 when the list pointer is null).
  std::uint32_t asset_list_offset = 0;
};

struct ZoneSummary {
  std::uint64_t consumed = 0;
  std::uint64_t asset_count = 0;
  std::array<std::uint32_t, kZoneBlockCount> block_sizes{};
  std::array<std::uint32_t, kZoneBlockCount> block_cursors{};
  std::array<std::uint32_t, kZoneBlockCount> high_water{};
};

using AssetHandler = std::function<void(ZoneAsset)>;

// Reads an asset of one type from the asset list, with the type's header size; none only for a null pointer.
using EntryReader = ZoneResult<std::optional<ZoneAsset>> (*)(ZoneStream& stream, ZonePointer header,
                                                             std::uint32_t header_size);

// What decode_assets does with an entry of a type.
struct EntryRow {
  // Null: the type has no reader and ends the decoding with Unsupported.
  EntryReader reader = nullptr;
  // Size of the record header that follows in the stream, when the type has one.
  std::uint32_t header_size = 0;
  // Nothing is read for the entry and nothing delivered.
  bool passed_over = false;
};

const EntryRow& entry_row(AssetType type);

// Checks the 12-byte file header, starts the inflating reader and reads the zone header, the script
// strings and the asset list. The zlib inflater is there to compare with.
ZoneResult<LoadedZone> load_fastfile(std::unique_ptr<ByteSource> reader, Inflater inflater = Inflater::Isal);
// The consumers' opening step: opens the file and loads it. A file that cannot be opened is an Io error that
// keeps the system's kind.
ZoneResult<LoadedZone> open_fastfile(const std::filesystem::path& file);

ZoneResult<ZoneSummary> decode_assets(LoadedZone zone, const AssetFilter& filter, const AssetHandler& handler);
ZoneResult<ZoneSummary> decode_assets_with_db(LoadedZone zone, AssetDb& db, std::uint8_t zone_id,
                                              const AssetFilter& filter, const AssetHandler& handler);

}  // namespace assets::zone
