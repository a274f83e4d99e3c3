// The 33 kinds of asset a fastfile's asset list can name, by their number in the file. Each kind has a
// lower-case name (the one error messages print) and a structure name (the one debug output prints).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace assets::zone {

enum class AssetType : std::uint8_t {
  XModelPieces = 0,
  PhysPreset = 1,
  XAnimParts = 2,
  XModel = 3,
  Material = 4,
  TechniqueSet = 5,
  Image = 6,
  Sound = 7,
  SoundCurve = 8,
  LoadedSound = 9,
  ClipMap = 10,
  ClipMapPvs = 11,
  ComWorld = 12,
  GameWorldSp = 13,
  GameWorldMp = 14,
  MapEnts = 15,
  GfxWorld = 16,
  LightDef = 17,
  UiMap = 18,
  Font = 19,
  MenuList = 20,
  Menu = 21,
  Localize = 22,
  Weapon = 23,
  SndDriverGlobals = 24,
  Fx = 25,
  ImpactFx = 26,
  AiType = 27,
  MpType = 28,
  Character = 29,
  XModelAlias = 30,
  RawFile = 31,
  StringTable = 32,
};

inline constexpr std::uint32_t kAssetTypeCount = 33;

// The kind with this file number; nothing above 32.
std::optional<AssetType> asset_type_from_number(std::uint32_t number);

// "xmodelpieces", "physpreset", … "stringtable".
std::string_view asset_type_name(AssetType type);

// "XModelPieces", "PhysPreset", … "StringTable".
std::string_view asset_type_struct_name(AssetType type);

}  // namespace assets::zone
