// The small world-level records of a map's fastfile: the common world with its lights, the multiplayer
// game world (a name) and light definitions (a name and an image). Shared, reference-counted and never
// changed after loading; the values whose meaning is the renderer's are kept as stored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "assets/zone/array.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct GfxImage;

struct WorldLight {
  SharedText name;
  std::uint8_t kind = 0;
  bool flag = false;
  std::uint8_t byte2 = 0;
  std::array<std::uint32_t, 15> values{};
};

struct ComWorld {
  SharedText name;
  bool active = false;
  // Other worlds may share the same list.
  SharedArray<WorldLight> lights = zone_stream::empty_array<WorldLight>();
};

struct GameWorldMp {
  SharedText name;
};

struct LightDef {
  SharedText name;
  std::shared_ptr<const GfxImage> image;
  std::uint8_t image_byte = 0;
  std::uint32_t int_value = 0;
};

// The render world's light: kept as stored, with its light definition.
struct GfxLight {
  std::uint8_t kind = 0;
  bool flag = false;
  std::array<std::uint32_t, 14> values{};
  std::shared_ptr<const LightDef> def;
};

namespace gfxworld {

inline constexpr std::uint32_t kGfxLightSize = 64;

// A light in the plain sub-record form: registered under its own address, so two references share it.
ZoneResult<std::shared_ptr<const GfxLight>> read_light(ZoneStream& stream, ZonePointer pointer);

}  // namespace gfxworld

namespace zone_stream {

inline constexpr std::uint32_t kComWorldHeaderSize = 16;
inline constexpr std::uint32_t kGameWorldMpHeaderSize = 4;
inline constexpr std::uint32_t kLightDefHeaderSize = 16;
inline constexpr std::uint32_t kWorldLightSize = 68;

// The asset forms with a caller alias and the push-Virtual flag.
ZoneResult<std::shared_ptr<const ComWorld>> read_com_map_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                            ZonePointer pointer, std::uint32_t alignment,
                                                            std::uint32_t header_size, bool push_virtual);
ZoneResult<std::shared_ptr<const GameWorldMp>> read_game_map_mp_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                   ZonePointer pointer, std::uint32_t alignment,
                                                                   std::uint32_t header_size, bool push_virtual);
// Without a caller alias: the asset list and the render world's lights.
ZoneResult<std::shared_ptr<const LightDef>> read_lightdef_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment = 4,
                                                             std::uint32_t header_size = kLightDefHeaderSize);

// The asset-list entries of types 12, 14 and 17.
ZoneResult<std::shared_ptr<const ComWorld>> read_com_map_asset(ZoneStream& stream, ZonePointer pointer,
                                                              std::uint32_t header_size = kComWorldHeaderSize);
ZoneResult<std::shared_ptr<const GameWorldMp>> read_game_map_mp_asset(
    ZoneStream& stream, ZonePointer pointer, std::uint32_t header_size = kGameWorldMpHeaderSize);
ZoneResult<std::shared_ptr<const LightDef>> read_lightdef_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size = kLightDefHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
