// Materials: how a surface is drawn. A material names its technique set, fills its texture slots with
// images (or, for a water slot, with the parameters of an animated water surface), and carries literal
// shader constants and render-state words. Materials are assets of their own and, far more often, shared
// references from fonts, models, effects, weapons and the world.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/db.h"
#include "assets/zone/image.h"
#include "assets/zone/layout.h"
#include "assets/zone/stream.h"
#include "assets/zone/techset.h"

namespace assets::zone {

// The source of a water texture slot: a grid of m × n cells with two per-cell arrays, the scalars of the
// animation and the image drawn with it.
struct Water {
  float float_time = 0;
  std::int32_t m = 0;
  std::int32_t n = 0;
  float lx = 0;
  float lz = 0;
  float gravity = 0;
  float wind_velocity = 0;
  std::array<float, 2> wind_direction{};
  float amplitude = 0;
  std::array<float, 4> code_constant{};
  // m × n cells each as read; empty when the zone was read without keeping data. An array shared by
  // address keeps its own length, which m and n need not match: index through the accessors.
  SharedArray<F32Pair> h0 = zone_stream::empty_array<F32Pair>();
  SharedArray<float> w_term = zone_stream::empty_array<float>();
  std::shared_ptr<const GfxImage> image;

  // The cell at (row, column) of the m × n grid; null outside the grid or past what the array holds.
  const F32Pair* h0_at(std::int32_t row, std::int32_t column) const { return cell(*h0, row, column); }
  const float* w_term_at(std::int32_t row, std::int32_t column) const { return cell(*w_term, row, column); }

 private:
  template <class E>
  const E* cell(const std::vector<E>& cells, std::int32_t row, std::int32_t column) const {
    if (row < 0 || column < 0 || row >= m || column >= n) return nullptr;
    const std::size_t i =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(n) + static_cast<std::size_t>(column);
    return i < cells.size() ? &cells[i] : nullptr;
  }
};

inline constexpr std::uint8_t kWaterSemantic = 11;

// One texture slot: an image, or a water source when its semantic is 11.
struct TextureDef {
  std::uint32_t name_hash = 0;
  std::uint8_t name_start = 0;
  std::uint8_t name_end = 0;
  std::uint8_t sampler_state = 0;
  std::uint8_t semantic = 0;
  std::variant<std::shared_ptr<const GfxImage>, std::shared_ptr<const Water>> source;

  bool is_water() const { return source.index() == 1; }
  std::shared_ptr<const GfxImage> image() const { return is_water() ? nullptr : std::get<0>(source); }
  std::shared_ptr<const Water> water() const { return is_water() ? std::get<1>(source) : nullptr; }
};

// One literal shader constant, laid out as in the file.
struct ConstantDef {
  std::uint32_t name_hash = 0;
  std::array<std::uint8_t, 12> name{};
  std::array<float, 4> literal{};
  bool operator==(const ConstantDef&) const = default;
};

struct StateBits {
  std::array<std::uint32_t, 2> words{};
  bool operator==(const StateBits&) const = default;
};

struct Material {
  SharedText name;
  std::uint8_t game_flags = 0;
  std::uint8_t sort_key = 0;
  std::uint8_t atlas_rows = 0;
  std::uint8_t atlas_columns = 0;
  std::uint64_t draw_surf = 0;
  std::uint32_t surface_type_bits = 0;
  std::uint16_t hash_index = 0;
  std::array<std::uint8_t, 34> state_bits_entry{};
  std::uint8_t state_flags = 0;
  std::uint8_t camera_region = 0;
  // Absent, like the constants and state bits, when the zone was read without keeping data.
  std::shared_ptr<const TechniqueSet> technique_set;
  SharedArray<TextureDef> textures = zone_stream::empty_array<TextureDef>();
  SharedArray<ConstantDef> constants = zone_stream::empty_array<ConstantDef>();
  SharedArray<StateBits> state_bits = zone_stream::empty_array<StateBits>();
};

namespace db {

// The material under another name: every other field shares the source's records.
std::shared_ptr<const Material> rename_material(const Material& material, SharedText name);

template <>
struct DbKind<Material> {
  static constexpr DbTable kTable = DbTable::Materials;
  static SharedText name(const Material& material) { return material.name; }
  static std::shared_ptr<const Material> make_named(const Material& fallback, SharedText name) {
    return rename_material(fallback, std::move(name));
  }
};

}  // namespace db

namespace zone_stream {

inline constexpr std::uint32_t kMaterialHeaderSize = record_layout(RecordKind::Material).size;

ZoneResult<std::shared_ptr<const Material>> read_material_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                              ZonePointer pointer, std::uint32_t alignment,
                                                              std::uint32_t header_size);
// The asset-list entry of type 4.
ZoneResult<std::shared_ptr<const Material>> read_material_asset(ZoneStream& stream, ZonePointer pointer,
                                                                std::uint32_t header_size = kMaterialHeaderSize);
// Pointer words each naming a material, read with the word's own address as the alias (models, effects).
ZoneResult<SharedArray<std::shared_ptr<const Material>>> read_material_ref_array(ZoneStream& stream,
                                                                                 ZonePointer pointer,
                                                                                 std::uint32_t count);

ZoneResult<SharedArray<TextureDef>> read_texture_def_array(ZoneStream& stream, ZonePointer pointer,
                                                           std::uint32_t count);
// Dropped (bytes passed over) while the keep flag is clear, as the material drops them.
ZoneResult<SharedArray<ConstantDef>> read_constant_def_array(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t count);
ZoneResult<SharedArray<StateBits>> read_state_bits_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);
// A water slot's source in the plain sub-record form.
ZoneResult<std::shared_ptr<const Water>> read_water_ref(ZoneStream& stream, ZonePointer pointer);

}  // namespace zone_stream
}  // namespace assets::zone
