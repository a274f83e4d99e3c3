// Skeletal animations as the fastfile holds them: the frame count, the bones driven, the notes, an
// optional delta part (the motion of the whole body) and the packed key data. Nothing in an animation is
// shared by address: every array follows inline or is absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "assets/zone/stream.h"

namespace assets::zone {

// A frame index table: none, or bytes while an animation has fewer than 256 frames, else 16-bit values.
using AnimIndices = std::variant<std::monostate, std::vector<std::uint8_t>, std::vector<std::uint16_t>>;

struct AnimNotify {
  std::uint16_t name = 0;
  std::uint32_t time = 0;
};

struct AnimDeltaTrans {
  // Key frames minus one; 0 holds one constant translation in frame0.
  std::uint16_t size = 0;
  bool small_trans = false;
  std::array<float, 3> frame0{};
  std::array<float, 3> mins{};
  std::array<float, 3> frame_size{};
  AnimIndices indices;
  // size + 1 triples: bytes with small_trans, else 16-bit values; none when absent.
  std::variant<std::monostate, std::vector<std::array<std::uint8_t, 3>>, std::vector<std::array<std::uint16_t, 3>>>
      frames;
};

struct AnimDeltaQuat {
  std::uint16_t size = 0;
  std::array<std::int16_t, 2> frame0{};
  AnimIndices indices;
  std::vector<std::array<std::int16_t, 2>> frames;
};

struct AnimDeltaPart {
  std::optional<AnimDeltaTrans> trans;
  std::optional<AnimDeltaQuat> quat;
};

struct XAnimParts {
  static constexpr std::uint16_t kWideFrames = 256;

  SharedText name;
  std::uint16_t num_frames = 0;
  bool looping = false;
  bool delta_flag = false;
  // Bones per part kind; the last is the count of names.
  std::array<std::uint8_t, 10> bone_count{};
  std::uint8_t part_code = 0;
  bool spare_flag = false;
  std::array<float, 2> rate_values{};
  std::vector<std::uint16_t> names;
  std::vector<AnimNotify> notify;
  std::optional<AnimDeltaPart> delta_part;
  std::vector<std::uint8_t> data_byte;
  std::vector<std::int16_t> data_short;
  std::vector<std::int32_t> data_int;
  std::vector<std::int16_t> random_data_short;
  std::vector<std::uint8_t> random_data_byte;
  std::vector<std::int32_t> random_data_int;
  AnimIndices indices;
};

namespace zone_stream {

inline constexpr std::uint32_t kXAnimPartsHeaderSize = 88;

ZoneResult<std::shared_ptr<const XAnimParts>> read_xanimparts_ref(ZoneStream& stream, ZonePointer pointer,
                                                                  std::uint32_t alignment, std::uint32_t header_size);
// The asset-list entry of type 2.
ZoneResult<std::shared_ptr<const XAnimParts>> read_xanimparts_asset(ZoneStream& stream, ZonePointer pointer,
                                                                    std::uint32_t header_size = kXAnimPartsHeaderSize);
ZoneResult<AnimIndices> read_anim_indices(ZoneStream& stream, bool wide, std::uint32_t count,
                                          std::uint32_t alignment);

}  // namespace zone_stream
}  // namespace assets::zone
