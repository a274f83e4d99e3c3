// The one dispatch table from asset type to entry reader. Each reader is a thin wrapper around the
// reference reader of its record, called with an inline pointer, alignment 4 and the type's header size;
// a record type's issue adds its row's reader here.
#include <array>

#include "assets/zone/clipmap.h"
#include "assets/zone/effect.h"
#include "assets/zone/font.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/image.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/menu.h"
#include "assets/zone/physics.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/sound.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/techset.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/world.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"

namespace assets::zone {
namespace {

template <class T>
ZoneResult<std::optional<ZoneAsset>> deliver(ZoneAssetKind kind, ZoneResult<std::shared_ptr<const T>> read) {
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::optional<ZoneAsset>();
  return ZoneAsset::make<T>(kind, std::move(*read));
}

// The entry of a record kind whose asset-list reader takes the stream, the pointer and the header size.
template <auto Read, ZoneAssetKind Kind>
ZoneResult<std::optional<ZoneAsset>> entry(ZoneStream& stream, ZonePointer header, std::uint32_t size) {
  return deliver(Kind, Read(stream, header, size));
}

ZoneResult<std::optional<ZoneAsset>> rawfile_entry(ZoneStream& stream, ZonePointer header, std::uint32_t size) {
  return deliver(ZoneAssetKind::RawFile, zone_stream::read_rawfile_ref(stream, header, 4, size));
}

ZoneResult<std::optional<ZoneAsset>> stringtable_entry(ZoneStream& stream, ZonePointer header, std::uint32_t size) {
  return deliver(ZoneAssetKind::StringTable, zone_stream::read_stringtable(stream, header, 4, size));
}

// Rows without a reader end the decoding with Unsupported: either the format has no reader for the type
// or its record reader is not part of this engine yet.
constexpr std::array<EntryRow, kAssetTypeCount> kEntries = {{
    /* 0 xmodelpieces */ {},
    /* 1 physpreset */ {entry<zone_stream::read_physpreset_asset, ZoneAssetKind::PhysPreset>, 44},
    /* 2 xanimparts */ {entry<zone_stream::read_xanimparts_asset, ZoneAssetKind::XAnimParts>, 88},
    /* 3 xmodel */ {entry<zone_stream::read_xmodel_asset, ZoneAssetKind::XModel>, 220},
    /* 4 material */ {entry<zone_stream::read_material_asset, ZoneAssetKind::Material>, zone_stream::kMaterialHeaderSize},
    /* 5 techset */ {entry<zone_stream::read_techset_asset, ZoneAssetKind::TechniqueSet>, zone_stream::kTechsetHeaderSize},
    /* 6 image */ {entry<zone_stream::read_image_asset, ZoneAssetKind::GfxImage>, zone_stream::kImageHeaderSize},
    /* 7 sound */ {entry<zone_stream::read_sound_asset, ZoneAssetKind::Sound>, 12},
    /* 8 sndcurve */ {entry<zone_stream::read_sndcurve_asset, ZoneAssetKind::SoundCurve>, 72},
    /* 9 loaded_sound */ {entry<zone_stream::read_loaded_sound_asset, ZoneAssetKind::LoadedSound>, 44},
    /* 10 col_map_sp */ {entry<zone_stream::read_clip_map_asset, ZoneAssetKind::Clipmap>, 284},
    /* 11 col_map_mp */ {entry<zone_stream::read_clip_map_asset, ZoneAssetKind::Clipmap>, 284},
    /* 12 com_map */ {entry<zone_stream::read_com_map_asset, ZoneAssetKind::ComWorld>, 16},
    /* 13 game_map_sp */ {},
    /* 14 game_map_mp */ {entry<zone_stream::read_game_map_mp_asset, ZoneAssetKind::GameWorldMp>, 4},
    /* 15 map_ents */ {},
    /* 16 gfx_map */ {entry<zone_stream::read_gfx_world_asset, ZoneAssetKind::GfxWorld>, 732},
    /* 17 lightdef */ {entry<zone_stream::read_lightdef_asset, ZoneAssetKind::LightDef>, 16},
    /* 18 ui_map */ {},
    /* 19 font */ {entry<zone_stream::read_font_asset, ZoneAssetKind::Font>, 24},
    /* 20 menufile */ {entry<zone_stream::read_menufile_asset, ZoneAssetKind::MenuList>, 12},
    /* 21 menu */ {},
    /* 22 localize */ {entry<zone_stream::read_localize_asset, ZoneAssetKind::Localize>, 8},
    /* 23 weapon */ {entry<zone_stream::read_weapon_asset, ZoneAssetKind::ZoneWeaponDef>, 2168},
    /* 24 snddriverglobals */ {nullptr, 0, true},
    /* 25 fx */ {entry<zone_stream::read_fx_asset, ZoneAssetKind::FxEffectDef>, 32},
    /* 26 impactfx */ {entry<zone_stream::read_impactfx_asset, ZoneAssetKind::ImpactFx>, 8},
    /* 27 aitype */ {},
    /* 28 mptype */ {},
    /* 29 character */ {},
    /* 30 xmodelalias */ {},
    /* 31 rawfile */ {rawfile_entry, 12},
    /* 32 stringtable */ {stringtable_entry, 16},
}};

}  // namespace

const EntryRow& entry_row(AssetType type) { return kEntries[static_cast<std::size_t>(type)]; }

}  // namespace assets::zone
