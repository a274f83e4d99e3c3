// Writes a render world into a fastfile the way the game's writer lays it out: a plain description goes in,
// its 732-byte header and everything behind it follow in the stream in the reader's order, the runtime
// arrays are accounted in the Runtime block, and a portal's target cell becomes the address word of that
// cell. Counts and pointer words come from the lists (inline when there is something to write, else null);
// `header_words` writes words as given over them, and for a pointer word so given nothing is written behind.
//
//   testkit::ZoneWriter zw;
//   zw.begin({}, {testkit::kGfxWorld});
//   testkit::GfxWorldZone world;
//   world.cells.push_back({});
//   testkit::emit_gfx_world(zw, world);
//   auto file = testkit::make_fastfile(zw.body());
//
// sample_gfx_world() and cell_grid_world() give a sample world and the benchmarks' grid of cells;
// brush_world.h makes the render geometry of a clip map's brushes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/zone_writer.h"

namespace testkit {

inline constexpr std::uint32_t kGfxWorld = 16;
inline constexpr std::uint32_t kGfxWorldHeaderSize = 732;

// The arrays whose element words a test may give as stored.
enum class GfxArray : std::uint8_t { Cells, Lightmaps, MaterialSlots, LightIndexLists, LightPieceLists, Surfaces };

struct GfxWorldZone {
  template <class T>
  using Ref = ZoneWriter::Ref<T>;
  using Vec3 = ZoneWriter::Vec3;
  using Place = ZoneWriter::Place;

  struct Light {
    std::uint8_t kind = 0;
    bool flag = false;
    std::array<std::uint32_t, 14> values{};
  };
  struct Probe {
    Vec3 origin{};
    Ref<ZoneWriter::Image> image{};
  };
  struct Node {
    Vec3 mins{}, maxs{};
    std::uint16_t child_count = 0, surface_count = 0, first_surface = 0, aux_a = 0, aux_b = 0;
    std::vector<std::uint16_t> index_list{};
    // A word as given (an address into an earlier node's list) with its count; nothing is written then.
    std::optional<std::uint32_t> index_word{};
    std::uint16_t index_count = 0;
    std::int32_t child_offset = 0;
    Place* index_where = nullptr;  // where the inline list went
  };
  struct Portal {
    std::array<std::uint32_t, 4> head_words{};
    std::uint16_t aux_short = 0;
    std::uint8_t aux_byte = 0;
    std::uint32_t target_cell = 0;
    std::optional<std::uint32_t> target_word{};  // written instead of the target cell's address
    std::vector<Vec3> vertices{};
    std::array<std::uint32_t, 4> tail_words{};
    std::uint32_t word_a = 0, word_b = 0;
  };
  struct Cell {
    std::array<std::uint32_t, 6> values{};
    std::vector<Node> nodes{};
    std::vector<Portal> portals{};
    std::vector<std::uint32_t> words{};
    std::vector<std::uint8_t> bytes{};
  };
  struct Lightmap {
    Ref<ZoneWriter::Image> primary{}, secondary{};
  };
  struct Grid {
    bool flag = false;
    std::uint32_t light_index = 0;
    std::array<std::uint16_t, 3> mins{}, maxs{};
    std::uint32_t row_axis = 0, col_axis = 0;
    std::vector<std::uint16_t> row_starts{};  // one per row when written
    std::vector<std::uint8_t> raw_row_data{};
    std::vector<std::uint8_t> entries{};  // 4 bytes each
    std::vector<std::uint8_t> colors{};   // 168 bytes each
  };
  struct FloatRecord {
    std::array<std::uint32_t, 12> values{};
    std::array<std::uint16_t, 3> shorts{};
  };
  struct MaterialSlot {
    Ref<ZoneWriter::Material> material{};
    std::uint32_t word = 0;
  };
  struct LightIndexLists {
    std::vector<std::uint16_t> surfaces{}, models{};
  };
  struct Piece {
    std::array<std::uint32_t, 18> values{};
    std::vector<std::array<float, 5>> points{};
  };
  struct Surface {
    std::uint32_t aux_word = 0, base_vertex = 0;
    std::uint16_t aux_count = 0, tri_count = 0;
    std::uint32_t base_index = 0;
    Ref<ZoneWriter::Material> material{};
    std::uint8_t lightmap_index = 0, reflection_probe_index = 0, primary_light_index = 0, flags = 0;
    Vec3 mins{}, maxs{};
  };
  struct ModelDraw {
    float cull_distance = 0;
    Vec3 origin{};
    std::array<Vec3, 3> axis{};
    float scale = 1;
    Ref<ZoneWriter::XModel> model{};
    std::array<std::uint16_t, 4> aux_shorts{};
    std::uint8_t reflection_probe_index = 0, primary_light_index = 0;
    std::uint16_t aux_short = 0;
    std::uint8_t aux_byte = 0;
  };
  struct ModelEntry {
    std::array<std::uint32_t, 6> values{};
    std::uint32_t word = 0;
  };
  struct FloatIndexRecord {
    std::array<std::uint32_t, 6> values{};
    std::uint32_t word_c = 0, word_d = 0;
  };
  // static_model_count is the draws' count (the entries are written when there are any).
  struct StaticVis {
    std::uint32_t static_surface_count = 0;
    std::array<std::uint32_t, 6> static_words{};
    std::uint32_t model_vis_word_count = 0, surface_vis_word_count = 0;
    std::vector<std::uint16_t> sorted_surfaces{};  // the extra count is what lies past static_surface_count
    std::vector<ModelEntry> entries{};
    std::vector<Surface> surfaces{};
    std::vector<FloatIndexRecord> float_index_records{};
    std::vector<ModelDraw> draws{};
  };

  std::optional<std::string> name{}, base_name{};
  std::vector<std::uint16_t> indices{};
  std::vector<std::uint32_t> surface_indices{};
  Ref<ZoneWriter::Image> sky_image{};
  std::uint8_t sky_sampler = 0;
  std::vector<std::uint8_t> vertices{};  // 44 bytes each
  std::vector<std::uint8_t> vertex_layer_data{};
  std::string sun_name{};                  // up to 64 bytes, zero-filled
  std::array<std::uint32_t, 16> sun_words{};  // the sun parameters after the name, as stored
  std::optional<Light> sun_light{};
  Vec3 sun_vector{};
  std::uint32_t sun_light_index = 0, primary_light_count = 1;
  std::vector<Probe> probes{};
  std::vector<ZoneWriter::Plane> planes{};
  Place* planes_where = nullptr;
  std::vector<std::uint16_t> nodes{};
  std::vector<Cell> cells{};
  Place* cells_where = nullptr;
  std::uint32_t cell_value = 0;
  std::vector<Lightmap> lightmaps{};
  Grid grid{};
  std::vector<FloatRecord> float_records{};
  std::vector<MaterialSlot> material_slots{};
  Vec3 mins{}, maxs{};
  std::uint32_t checksum = 0;
  bool flare_flag = false;
  Ref<ZoneWriter::Material> sprite_material{}, flare_material{};
  std::array<float, 18> flare_values{};
  Vec3 fx_position{};
  std::array<float, 16> lookup_matrix{};
  Ref<ZoneWriter::Image> outdoor_image{};
  std::vector<LightIndexLists> light_index_lists{};  // none, or one per primary light
  std::vector<std::vector<Piece>> light_piece_lists{};  // none, or one per primary light
  StaticVis vis{};
  std::array<std::uint32_t, 2> slot_word_count{}, slot_count{};
  // Whether the runtime arrays' words are inline (as the game writes them) or null.
  bool runtime_arrays = true;
  std::map<std::uint32_t, std::uint32_t> header_words{};
  // Words written over an element's bytes (the array, the element's index, the word's offset in it); what
  // the element's lists hold is still written behind it.
  using ElementWord = std::tuple<GfxArray, std::uint32_t, std::uint32_t>;
  std::map<ElementWord, std::uint32_t> element_words{};
};

// Two cells: the first with a box tree of two nodes with their own index lists and a portal into the
// second, whose two nodes have none; a light grid, static geometry, two primary lights (one with pieces),
// every other array with an element and every runtime array inline, its Runtime use 18,800 bytes.
GfxWorldZone sample_gfx_world();
// The sample world's lights and grid with `cells` rooms 256 units square and 128 high, laid out in rows of
// ceil(sqrt(2 × cells)) from the origin along +x and +y, with a plane tree placing points in them. Each room
// has eight box-tree nodes (the room, its halves, a leaf of its static models and four quarters of four
// surfaces each), sixteen static surfaces with their vertices and indices, and a portal through a door 64
// units square in the middle of each wall that has a room behind it. `static_models` models stand in
// the rooms in turn (none: the sample world's one). For benchmarks and the visibility tests.
GfxWorldZone cell_grid_world(std::size_t cells, std::size_t static_models = 0);

// The world as an asset of the list (or behind an insert word), at the current point of the stream.
ZoneWriter::Place emit_gfx_world(ZoneWriter& zw, const GfxWorldZone& world, bool insert = false);
// A fastfile body whose asset list holds this one world.
std::vector<std::uint8_t> gfx_world_body(const GfxWorldZone& world);

}  // namespace testkit
