// Model lighting from a map's light grid: a sparse grid of baked samples (entries), each naming a colour
// record of 56 colour triples and the primary light that reaches it. A sample at a point takes the eight
// grid corners around it with trilinear weights, optionally tests sight from the point to the corners,
// picks the dominant primary light and the share of it that reaches the point, and gives up to eight colour
// records with integer weights summing to 256; their blend fills one 4 × 4 × 4 block of the model lighting
// atlas. Static models get their blocks once per world; dynamic models take fresh ones every frame.
//
//   auto atlas = lightgrid::build_model_lighting(*world.gfx_world, 1024, {lights, tester});
//   atlas->next_entry = atlas->static_count;                       // each frame
//   auto handle = lightgrid::alloc_dynamic_entry(*atlas, grid, origin, 0, context, false);
//
// Nothing is allocated per sample; the grid, the world and the lights are only read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "assets/zone/world.h"

namespace lightgrid {

using Vec3 = std::array<float, 3>;
using Cell = std::array<std::int32_t, 3>;

inline constexpr std::size_t kEntrySize = 4;
inline constexpr std::size_t kColorsSize = 168;
inline constexpr std::size_t kColorTriples = 56;
inline constexpr std::uint8_t kSunSpecialLight = 255;

// A map's primary light as the light grid reads it.
enum class LightKind : std::uint8_t { Directional = 1, Spot = 3 };
struct PrimaryLight {
  std::uint8_t kind = 0;  // 1 directional, 3 spot, any other a point light
  Vec3 color{};
  Vec3 direction{};
  Vec3 origin{};
  float radius = 0;
  float cos_outer = 0;
  float cos_widen = 0;
};

// The com world's light records in the renderer's form, one per record and in order.
PrimaryLight primary_light(const assets::zone::WorldLight& light);
std::vector<PrimaryLight> primary_lights(std::span<const assets::zone::WorldLight> lights);
// The colour and direction of the render world's own light record (the sun's).
Vec3 gfx_light_color(const assets::zone::GfxLight& light);
Vec3 gfx_light_direction(const assets::zone::GfxLight& light);

// Whether the segment between two points is blocked; the renderer answers with a sight trace.
class VisibilityTest {
 public:
  virtual ~VisibilityTest() = default;
  virtual bool is_blocked(const Vec3& from, const Vec3& to) const = 0;
};

struct SampleContext {
  std::span<const PrimaryLight> lights{};
  const VisibilityTest* tester = nullptr;
};

struct Corner {
  std::uint32_t valid = 0;
  std::uint32_t entry = 0;
  bool operator==(const Corner&) const = default;
};

// Corner k lies at unit offsets (bit 2 of k) along the row axis, (bit 1) along the column axis and (bit 0)
// along z from the low corner of the point's cell.
struct GridCorners {
  std::array<Corner, 8> corners{};
  std::array<float, 8> weights{};
  std::uint32_t not_below = 1;  // 0 once the point lay below the sampled range of a column looked at
  std::uint8_t dominant_light = 0;
};

struct LightGridSample {
  std::array<std::uint16_t, 8> color_indices{};
  std::array<std::uint16_t, 8> weights{};  // summing to 256
  std::uint32_t count = 0;                 // 1 to 8
  std::uint8_t visibility = 0;             // the share of the primary light reaching the point
  std::uint8_t primary_light = 0;
};

using LightGridColors = std::array<std::uint8_t, kColorsSize>;

// The cell of a point: x and y in cells of 32 units, z of 64.
Cell cell_of(const Vec3& point);
// The four corners (col, z), (col, z + 1), (col + 1, z), (col + 1, z + 1) of the row cell[row_axis].
std::array<Corner, 4> lookup_row(const assets::zone::LightGrid& grid, const Cell& cell, std::uint32_t& not_below);
GridCorners find_corners(const assets::zone::LightGrid& grid, const Vec3& point, const VisibilityTest* tester);
LightGridSample sample(const assets::zone::LightGrid& grid, const Vec3& point, std::uint8_t model_override_light,
                       bool below_fallback_last, const SampleContext& context);
LightGridColors blend_colors(const assets::zone::LightGrid& grid, const LightGridSample& sample);

// The model lighting atlas: four layers of rows_per_layer rows of 256 texels (4 bytes each); entry e owns
// a 4 × 4 block in each layer. Handles are 1-based entry numbers.
struct ModelLighting {
  std::vector<std::uint8_t> texels;
  std::vector<std::uint8_t> entry_lights;  // per entry, the primary light of its sample
  std::uint32_t rows_per_layer = 0;
  std::uint32_t static_count = 0;
  std::uint32_t total_entries = 0;
  std::uint32_t next_entry = 0;
};

inline constexpr std::uint32_t kTexelsPerRow = 256;
inline constexpr std::uint32_t kTexelSize = 4;
inline constexpr std::uint32_t kLayers = 4;
inline constexpr std::uint32_t kMaxEntries = 32768;
inline constexpr std::string_view kTooManyEntries = "too many lighting entries";

// The byte offset of texel t (0 to 63) of entry e's block.
std::size_t texel_offset(const ModelLighting& atlas, std::uint32_t entry, std::uint32_t texel);
// The world's static model count plus the reserve, as a power of two of at least 64; more than 32,768
// entries fail with "too many lighting entries".
std::expected<std::uint32_t, std::string> atlas_capacity(std::uint32_t static_models, std::uint32_t dynamic_reserve);
std::expected<ModelLighting, std::string> build_model_lighting(const assets::zone::GfxWorld& world,
                                                               std::uint32_t dynamic_reserve,
                                                               const SampleContext& context);
// A dynamic entry sampled at the point, or none once the frame's entries are used up.
std::optional<std::uint16_t> alloc_dynamic_entry(ModelLighting& atlas, const assets::zone::LightGrid& grid,
                                                 const Vec3& point, std::uint8_t model_override_light,
                                                 const SampleContext& context, bool below_fallback_last);
// Frees every dynamic entry: the next frame hands the same handles out again.
inline void reset_dynamic_entries(ModelLighting& atlas) { atlas.next_entry = atlas.static_count; }

// ((sum of the 56 bytes record[3m + channel]) >> 3) · 9363 >> 16, plus sun[channel] × visibility × 0.5,
// held to 0..255.
std::uint32_t channel_value(const LightGridColors& record, std::uint32_t channel, const Vec3& sun_color,
                            std::uint8_t visibility);
// The plain average of the 56 bytes record[3m + channel] (rounded down), plus addend[channel] × scale, held
// to 0..255 and truncated: the colour a model lit by this record alone takes.
std::uint32_t average_channel(const LightGridColors& record, std::uint32_t channel, const Vec3& addend, float scale);
// red | green << 8 | blue << 16 of the blended sample at the point and the world's sun light.
std::uint32_t light_color_at(const assets::zone::GfxWorld& world, const Vec3& point, const SampleContext& context);

}  // namespace lightgrid
