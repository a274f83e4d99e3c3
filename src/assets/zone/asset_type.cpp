/*
 * Converts a file's asset number to an AssetType, and an AssetType to its two names through one
 * constant table indexed by the enum's value.
 */
#include "assets/zone/asset_type.h"

#include <array>

namespace assets::zone {
namespace {

struct Names {
  std::string_view name;
  std::string_view struct_name;
};

// Rows must stay in the enum's order, since the index is the only link: number 10 is ClipMap and
// must find col_map_sp. A row too many does not compile, but a missing one would leave the last
// names empty.
constexpr std::array<Names, kAssetTypeCount> kNames = {{
    {"xmodelpieces", "XModelPieces"},
    {"physpreset", "PhysPreset"},
    {"xanimparts", "XAnimParts"},
    {"xmodel", "XModel"},
    {"material", "Material"},
    {"techset", "TechniqueSet"},
    {"image", "Image"},
    {"sound", "Sound"},
    {"sndcurve", "SoundCurve"},
    {"loaded_sound", "LoadedSound"},
    {"col_map_sp", "Clipmap"},
    {"col_map_mp", "ClipmapPvs"},
    {"com_map", "ComWorld"},
    {"game_map_sp", "GameWorldSp"},
    {"game_map_mp", "GameWorldMp"},
    {"map_ents", "MapEnts"},
    {"gfx_map", "GfxWorld"},
    {"lightdef", "LightDef"},
    {"ui_map", "UiMap"},
    {"font", "Font"},
    {"menufile", "MenuList"},
    {"menu", "Menu"},
    {"localize", "Localize"},
    {"weapon", "Weapon"},
    {"snddriverglobals", "SndDriverGlobals"},
    {"fx", "Fx"},
    {"impactfx", "ImpactFx"},
    {"aitype", "AiType"},
    {"mptype", "MpType"},
    {"character", "Character"},
    {"xmodelalias", "XModelAlias"},
    {"rawfile", "RawFile"},
    {"stringtable", "StringTable"},
}};

}  // namespace

// 32 gives StringTable, 33 gives nothing. The check comes before the cast, so no value without a
// table row gets out.
std::optional<AssetType> asset_type_from_number(std::uint32_t number) {
  if (number >= kAssetTypeCount) return std::nullopt;
  return static_cast<AssetType>(number);
}

std::string_view asset_type_name(AssetType type) { return kNames[static_cast<std::size_t>(type)].name; }

std::string_view asset_type_struct_name(AssetType type) { return kNames[static_cast<std::size_t>(type)].struct_name; }

}  // namespace assets::zone
