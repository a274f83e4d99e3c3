/*
 * Writes a render world description as zone bytes and makes sample worlds to feed it. Emitter
 * first fills the fixed header from the description, then hands it to the writer, then places the
 * data behind each header word that says the data follows. The header steers the second half:
 * body, cells and static_vis read counts and words back from it, so an override in header_words
 * changes what is placed as well as what is stored. The order of placements is part of the layout
 * and differs from the order of the header fields. cell_grid_world starts from sample_gfx_world
 * and replaces its spatial parts.
 */
#include "testkit/gfxworld/gfx_world_zone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "util/check.h"

namespace testkit {
namespace {

using Block = ZoneWriter::Block;
using Place = ZoneWriter::Place;
using W = GfxWorldZone;
// A word of kInline says that the data follows in the stream; kNull says that there is none.
constexpr std::uint32_t kInline = ZoneWriter::kInline;
constexpr std::uint32_t kNull = ZoneWriter::kNull;

std::uint32_t count_of(std::size_t n) {
  ORVIK_CHECK(n <= 0xFFFFFFFFu, "gfx world writer: count past 32 bits");
  return static_cast<std::uint32_t>(n);
}

// The header offsets of the pointer words whose data the writer places.
constexpr std::uint32_t kName = 0;
constexpr std::uint32_t kBaseName = 4;
constexpr std::uint32_t kIndices = 20;
constexpr std::uint32_t kSurfaceIndices = 36;
constexpr std::uint32_t kSkyImage = 40;
constexpr std::uint32_t kVertices = 52;
// Most lists keep their count in the word before the pointer: this one's is at 60.
constexpr std::uint32_t kVertexLayer = 64;
constexpr std::uint32_t kSunLight = 200;
constexpr std::uint32_t kProbes = 232;
constexpr std::uint32_t kProbeSlots = 236;
constexpr std::uint32_t kPlanes = 244;
constexpr std::uint32_t kNodes = 248;
constexpr std::uint32_t kCellSlots = 252;
constexpr std::uint32_t kCells = 260;
constexpr std::uint32_t kLightmaps = 268;
constexpr std::uint32_t kRowStarts = 300;
constexpr std::uint32_t kRawRowData = 308;
constexpr std::uint32_t kEntries = 316;
constexpr std::uint32_t kColors = 324;
constexpr std::uint32_t kPrimarySlots = 328;
constexpr std::uint32_t kSecondarySlots = 332;
constexpr std::uint32_t kFloatRecords = 340;
constexpr std::uint32_t kMaterialSlots = 376;
constexpr std::uint32_t kSprite = 384;
constexpr std::uint32_t kFlare = 388;
constexpr std::uint32_t kOutdoor = 540;
constexpr std::uint32_t kCellPairBits = 544;
constexpr std::uint32_t kSlotRecords0 = 548;
constexpr std::uint32_t kSlotRecords1 = 552;
constexpr std::uint32_t kLightCellBits = 556;
// Two words in a row, at 560 and 564, one for each slot family.
constexpr std::uint32_t kLightSlotBits = 560;
constexpr std::uint32_t kSlotLightBytes = 568;
constexpr std::uint32_t kLightIndexLists = 572;
constexpr std::uint32_t kLightPieceLists = 576;
// The offsets of the static visibility block below are relative to this one: the draw surfaces'
// word is at 580 + 80 = 660.
constexpr std::uint32_t kVis = 580;
constexpr std::uint32_t kSlotCellBits = 700;
// Six words from 708 on, which end the header at 732.
constexpr std::uint32_t kSlotVisBits = 708;
// Within the static visibility block.
constexpr std::uint32_t kModelByteSlots = 44;
// Three words in a row, as for the model bytes above: 44, 48 and 52 for models, 56, 60 and 64 for
// surfaces.
constexpr std::uint32_t kSurfaceByteSlots = 56;
constexpr std::uint32_t kModelVisSlots = 68;
constexpr std::uint32_t kSorted = 72;
constexpr std::uint32_t kEntriesWord = 76;
constexpr std::uint32_t kDrawSurfaces = 80;
constexpr std::uint32_t kFloatIndexRecords = 84;
constexpr std::uint32_t kDraws = 88;
constexpr std::uint32_t kSurfacePairSlots = 92;
constexpr std::uint32_t kSurfaceVisSlots = 96;

// Views a vector's elements as the bytes they occupy, in the host's byte order. It suits element
// types whose memory layout equals the stored one, and the view lasts only until the vector
// changes or dies.
template <class E>
std::span<const std::uint8_t> bytes_of(const std::vector<E>& v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(E)};
}

// Writes one world. It keeps references to the writer and the description, so both must outlive
// it, and header() must have run before body(), which decides from h_ what to place.
class Emitter {
 public:
  Emitter(ZoneWriter& zw, const GfxWorldZone& w) : zw_(zw), w_(w) {}

  Place run(bool insert) {
    header();
    const Place at = zw_.begin_asset(h_, insert);
    // The alias is fetched before body(), because body() can write nested images, materials and
    // models through the same writer.
    const Place alias = zw_.last_alias();
    body();
    zw_.end_asset();
    // An inserted asset is referred to through its alias, any other through its own place.
    return insert ? alias : at;
  }

 private:
  util::ByteWriter& out() { return zw_.out(); }

  std::uint32_t word(std::uint32_t offset, bool present) const {
    // An override wins even over an empty list. The word is then stored as given, while the
    // placing code still tests that its list holds something.
    if (auto it = w_.header_words.find(offset); it != w_.header_words.end()) return it->second;
    return present ? kInline : kNull;
  }
  template <class T>
  std::uint32_t ref_word(std::uint32_t offset, const ZoneWriter::Ref<T>& ref) const {
    // For a reference the fallback is the word it carries, which may be inline, insert, null or an
    // address.
    if (auto it = w_.header_words.find(offset); it != w_.header_words.end()) return it->second;
    return ref.word;
  }
  // One switch in the description turns the runtime arrays on or off together; header_words can
  // still set a single one.
  std::uint32_t runtime_word(std::uint32_t offset) const { return word(offset, w_.runtime_arrays); }
  std::uint32_t at(std::uint32_t offset) const {
    std::uint32_t v;
    std::memcpy(&v, h_.data() + offset, 4);
    return v;
  }
  // Only kInline makes the array code place data. A word overridden with kNull or an address
  // leaves that array out of the stream.
  bool writes(std::uint32_t offset) const { return at(offset) == kInline; }

  // The argument's type sets how many bytes are stored, so callers pass the exact field type: a
  // std::uint8_t writes one byte and leaves the next three at zero.
  void put(std::uint32_t offset, auto value) { std::memcpy(h_.data() + offset, &value, sizeof(value)); }
  void put_vec3(std::uint32_t offset, const W::Vec3& v) {
    for (std::uint32_t k = 0; k < 3; ++k) put(offset + 4 * k, v[k]);
  }
  // Stores a list's length and its pointer word together, so that an empty list gets count 0 and a
  // null word. A count_at of 0xFFFFFFFF stores the word alone.
  void array(std::uint32_t count_at, std::uint32_t word_at, std::size_t size) {
    if (count_at != 0xFFFFFFFFu) put(count_at, count_of(size));
    put(word_at, word(word_at, size != 0));
  }

  void header() {
    const W& w = w_;
    const W::StaticVis& v = w.vis;
    // Fields that no put() reaches stay zero. A fresh assign also clears what an earlier run left.
    h_.assign(732, 0);
    ORVIK_CHECK(w.vertices.size() % 44 == 0, "gfx world writer: 44 bytes per vertex");
    // The name field covers bytes 72 to 135 and the sun words begin at 136, so a longer name would
    // run into them. A name of exactly 64 bytes fills the field without a terminator.
    ORVIK_CHECK(w.sun_name.size() <= 64, "gfx world writer: a sun name of at most 64 bytes");
    ORVIK_CHECK(v.entries.empty() || v.entries.size() == v.draws.size(), "gfx world writer: one entry per draw");
    // The number of sorted surfaces past the static ones is found below by an unsigned
    // subtraction, which would wrap if the list were shorter.
    ORVIK_CHECK(v.sorted_surfaces.size() >= v.static_surface_count, "gfx world writer: sorted surfaces");
    put(kName, word(kName, w.name.has_value()));
    put(kBaseName, word(kBaseName, w.base_name.has_value()));
    array(8, kPlanes, w.planes.size());
    array(12, kNodes, w.nodes.size());
    array(16, kIndices, w.indices.size());
    // The surface count sits here in the header, while the pointer to the surfaces is in the
    // visibility block.
    put(24, count_of(v.surfaces.size()));
    array(32, kSurfaceIndices, w.surface_indices.size());
    put(kSkyImage, ref_word(kSkyImage, w.sky_image));
    put(44, std::uint32_t{w.sky_sampler});
    // The stored count is in vertices, not bytes: 88 bytes are 2 vertices.
    array(48, kVertices, w.vertices.size() / 44);
    array(60, kVertexLayer, w.vertex_layer_data.size());
    std::memcpy(h_.data() + 72, w.sun_name.data(), w.sun_name.size());
    for (std::uint32_t k = 0; k < 16; ++k) put(136 + 4 * k, w.sun_words[k]);
    put(kSunLight, word(kSunLight, w.sun_light.has_value()));
    put_vec3(204, w.sun_vector);
    put(216, w.sun_light_index);
    put(220, w.primary_light_count);
    put(224, count_of(v.float_index_records.size()));
    array(228, kProbes, w.probes.size());
    put(kProbeSlots, runtime_word(kProbeSlots));
    array(240, kCells, w.cells.size());
    put(kPlanes, word(kPlanes, !w.planes.empty()));
    put(kNodes, word(kNodes, !w.nodes.empty()));
    put(kCellSlots, runtime_word(kCellSlots));
    put(256, w.cell_value);
    array(264, kLightmaps, w.lightmaps.size());
    const W::Grid& g = w.grid;
    put(272, std::uint8_t{g.flag});
    put(276, g.light_index);
    for (std::uint32_t k = 0; k < 3; ++k) {
      // The grid bounds are 16-bit values: mins at 280, 282 and 284, maxs at 286, 288 and 290.
      put(280 + 2 * k, g.mins[k]);
      put(286 + 2 * k, g.maxs[k]);
    }
    put(292, g.row_axis);
    put(296, g.col_axis);
    put(kRowStarts, word(kRowStarts, !g.row_starts.empty()));
    array(304, kRawRowData, g.raw_row_data.size());
    // Entries are 4 bytes each and colours 168 bytes each. A partial record would make the stored
    // count disagree with the bytes placed.
    ORVIK_CHECK(g.entries.size() % 4 == 0 && g.colors.size() % 168 == 0, "gfx world writer: light grid records");
    put(312, count_of(g.entries.size() / 4));
    put(kEntries, word(kEntries, !g.entries.empty()));
    put(320, count_of(g.colors.size() / 168));
    put(kColors, word(kColors, !g.colors.empty()));
    put(kPrimarySlots, runtime_word(kPrimarySlots));
    put(kSecondarySlots, runtime_word(kSecondarySlots));
    array(336, kFloatRecords, w.float_records.size());
    put_vec3(344, w.mins);
    put_vec3(356, w.maxs);
    put(368, w.checksum);
    array(372, kMaterialSlots, w.material_slots.size());
    put(380, std::uint8_t{w.flare_flag});
    put(kSprite, ref_word(kSprite, w.sprite_material));
    put(kFlare, ref_word(kFlare, w.flare_material));
    for (std::uint32_t k = 0; k < 18; ++k) put(392 + 4 * k, w.flare_values[k]);
    put_vec3(464, w.fx_position);
    for (std::uint32_t k = 0; k < 16; ++k) put(476 + 4 * k, w.lookup_matrix[k]);
    put(kOutdoor, ref_word(kOutdoor, w.outdoor_image));
    for (const std::uint32_t o : {kCellPairBits, kSlotRecords0, kSlotRecords1, kLightCellBits, kLightSlotBits,
                                  kLightSlotBits + 4, kSlotLightBytes}) {
      put(o, runtime_word(o));
    }
    // These lists have no count of their own in the header; their length is the primary light
    // count, so a list that is present must match it.
    ORVIK_CHECK(w.light_index_lists.empty() || w.light_index_lists.size() == w.primary_light_count,
                "gfx world writer: one index list pair per primary light");
    ORVIK_CHECK(w.light_piece_lists.empty() || w.light_piece_lists.size() == w.primary_light_count,
                "gfx world writer: one piece list per primary light");
    put(kLightIndexLists, word(kLightIndexLists, !w.light_index_lists.empty()));
    put(kLightPieceLists, word(kLightPieceLists, !w.light_piece_lists.empty()));
    put(kVis + 0, count_of(v.draws.size()));
    put(kVis + 4, v.static_surface_count);
    // With sorted surfaces {0, 3} and one static surface this stores 1.
    put(kVis + 8, count_of(v.sorted_surfaces.size() - v.static_surface_count));
    for (std::uint32_t k = 0; k < 6; ++k) put(kVis + 12 + 4 * k, v.static_words[k]);
    put(kVis + 36, v.model_vis_word_count);
    put(kVis + 40, v.surface_vis_word_count);
    for (std::uint32_t k = 0; k < 3; ++k) {
      put(kVis + kModelByteSlots + 4 * k, runtime_word(kVis + kModelByteSlots + 4 * k));
      put(kVis + kSurfaceByteSlots + 4 * k, runtime_word(kVis + kSurfaceByteSlots + 4 * k));
    }
    put(kVis + kModelVisSlots, runtime_word(kVis + kModelVisSlots));
    put(kVis + kSorted, word(kVis + kSorted, !v.sorted_surfaces.empty()));
    put(kVis + kEntriesWord, word(kVis + kEntriesWord, !v.entries.empty()));
    put(kVis + kDrawSurfaces, word(kVis + kDrawSurfaces, !v.surfaces.empty()));
    put(kVis + kFloatIndexRecords, word(kVis + kFloatIndexRecords, !v.float_index_records.empty()));
    put(kVis + kDraws, word(kVis + kDraws, !v.draws.empty()));
    put(kVis + kSurfacePairSlots, runtime_word(kVis + kSurfacePairSlots));
    put(kVis + kSurfaceVisSlots, runtime_word(kVis + kSurfaceVisSlots));
    put(684, w.slot_word_count[0]);
    put(688, w.slot_word_count[1]);
    put(692, w.slot_count[0]);
    put(696, w.slot_count[1]);
    for (std::uint32_t k = 0; k < 2; ++k) put(kSlotCellBits + 4 * k, runtime_word(kSlotCellBits + 4 * k));
    for (std::uint32_t k = 0; k < 6; ++k) put(kSlotVisBits + 4 * k, runtime_word(kSlotVisBits + 4 * k));
    // Counts and words given as they are, over what the lists say.
    for (const auto& [offset, value] : w.header_words) put(offset, value);
  }

  // The element words given as stored, over the `count` elements of `size` bytes written from `start`.
  void patch(GfxArray array, std::size_t start, std::size_t count, std::uint32_t size) {
    // `start` is the output position just after the array was placed. Cell 1's word at offset 28
    // is at start + 56 + 28. Entries for other arrays or past the count are skipped. Only the
    // stored word changes: nested assets are still written according to the word in the
    // description.
    for (const auto& [key, value] : w_.element_words) {
      const auto& [which, index, offset] = key;
      if (which == array && index < count) out().patch_u32(start + std::size_t{index} * size + offset, value);
    }
  }

  // Space in the Runtime block, sized from the header as written.
  void runtime(std::uint32_t offset, std::uint32_t alignment, std::uint64_t size) {
    // Past 32 bits the reader refuses the count before placing anything.
    if (!writes(offset) || size > 0xFFFFFFFFu) return;
    // These arrays take up space but have no bytes in the stream, so nothing is appended to out()
    // after the place() call.
    zw_.push(Block::Runtime);
    zw_.place(alignment, static_cast<std::uint32_t>(size));
    zw_.pop();
  }

  // An array's bytes placed as one, when its word is inline and it holds anything.
  Place bytes(std::uint32_t offset, std::uint32_t alignment, std::span<const std::uint8_t> data) {
    // A default Place comes back when nothing is written.
    if (!writes(offset) || data.empty()) return {};
    return zw_.data(alignment, data);
  }

  template <class T, class Emit>
  void asset_ref(const ZoneWriter::Ref<T>& ref, std::optional<Place> field, std::uint32_t word, Emit&& emit) {
    // A nested asset needs both a record and a word saying that it follows. A null word or an
    // address of something already written places nothing.
    if (!ref.record || (word != kInline && word != ZoneWriter::kInsert)) return;
    const bool insert = word == ZoneWriter::kInsert;
    const Place p = emit(*ref.record, insert);
    // `where` tells the caller how to refer to the asset later: by the place returned for an
    // insert, otherwise by the pointer field that holds it, or by the asset's own place if no
    // field is known.
    if (ref.where != nullptr) *ref.where = insert ? p : field.value_or(p);
  }
  void image_ref(const ZoneWriter::Ref<ZoneWriter::Image>& ref, std::optional<Place> field,
                 std::uint32_t word) {
    asset_ref(ref, field, word, [&](const ZoneWriter::Image& i, bool insert) { return zw_.image(i, insert); });
  }
  void image_ref(const ZoneWriter::Ref<ZoneWriter::Image>& ref, std::optional<Place> field) {
    image_ref(ref, field, ref.word);
  }
  void material_ref(const ZoneWriter::Ref<ZoneWriter::Material>& ref, std::optional<Place> field,
                    std::uint32_t word) {
    asset_ref(ref, field, word, [&](const ZoneWriter::Material& m, bool insert) { return zw_.material(m, insert); });
  }

  static Place field(Place base, std::uint32_t index, std::uint32_t size, std::uint32_t offset) {
    // Gives the place of a pointer word inside an array element: for surface 2, with 48-byte
    // records and the material at 16, that is base + 112.
    return {base.block, base.offset + index * size + offset};
  }

  void cells() {
    if (!writes(kCells) || w_.cells.empty()) return;
    // The cell records are placed as one array before any cell's lists. That fixes each cell's
    // address early, so a portal can point to a cell whose lists come later.
    const Place base = zw_.place(4, count_of(56 * w_.cells.size()));
    if (w_.cells_where != nullptr) *w_.cells_where = base;
    const std::size_t start = out().size();
    for (const W::Cell& c : w_.cells) {
      // Six words take 24 bytes and the four count and pointer pairs 32, which makes the 56 bytes
      // of a cell.
      for (const auto v : c.values) out().u32(v);
      out().u32(count_of(c.nodes.size())).u32(c.nodes.empty() ? kNull : kInline);
      out().u32(count_of(c.portals.size())).u32(c.portals.empty() ? kNull : kInline);
      out().u32(count_of(c.words.size())).u32(c.words.empty() ? kNull : kInline);
      // The count is stored in a single byte.
      ORVIK_CHECK(c.bytes.size() <= 255, "gfx world writer: at most 255 cell bytes");
      out().u8(static_cast<std::uint8_t>(c.bytes.size())).zeros(3).u32(c.bytes.empty() ? kNull : kInline);
    }
    patch(GfxArray::Cells, start, w_.cells.size(), 56);
    for (const W::Cell& c : w_.cells) {
      if (!c.nodes.empty()) {
        zw_.place(4, count_of(44 * c.nodes.size()));
        for (const W::Node& n : c.nodes) {
          for (const float f : n.mins) out().f32(f);
          for (const float f : n.maxs) out().f32(f);
          out().u16(n.child_count).u16(n.surface_count).u16(n.first_surface).u16(n.aux_a).u16(n.aux_b);
          // A node either owns its index list, which is then counted and placed, or is given a
          // word and a count, which are stored as they are with no list placed after it.
          const bool own = !n.index_word.has_value();
          out().u16(own ? static_cast<std::uint16_t>(n.index_list.size()) : n.index_count);
          out().u32(own ? (n.index_list.empty() ? kNull : kInline) : *n.index_word);
          // The offset is in bytes from this node to its first child, so 44 means the node right
          // after it.
          out().i32(n.child_offset);
        }
        // The index lists follow the whole node array, in node order, and nodes that own no list
        // are passed over.
        for (const W::Node& n : c.nodes) {
          if (n.index_word || n.index_list.empty()) continue;
          const Place p = zw_.data(2, bytes_of(n.index_list));
          if (n.index_where != nullptr) *n.index_where = p;
        }
      }
      if (!c.portals.empty()) {
        zw_.place(4, count_of(68 * c.portals.size()));
        for (const W::Portal& p : c.portals) {
          out().zeros(12);
          for (const auto v : p.head_words) out().u32(v);
          out().u16(p.aux_short).u8(p.aux_byte).zeros(1);
          // The target is stored as the address of its cell record, so target_cell 1 points 56
          // bytes past the base. A given target_word replaces it.
          out().u32(p.target_word ? *p.target_word : ZoneWriter::address_word(base.block, base.offset + 56 * p.target_cell));
          ORVIK_CHECK(p.vertices.size() <= 255, "gfx world writer: at most 255 portal vertices");
          out().u32(p.vertices.empty() ? kNull : kInline).u8(static_cast<std::uint8_t>(p.vertices.size())).zeros(3);
          for (const auto v : p.tail_words) out().u32(v);
          out().u32(p.word_a).u32(p.word_b);
        }
        // As with the nodes, the vertex lists come after the whole portal array.
        for (const W::Portal& p : c.portals) {
          if (!p.vertices.empty()) zw_.data(4, bytes_of(p.vertices));
        }
      }
      // Word and byte lists close the cell before the next cell's nodes begin.
      if (!c.words.empty()) zw_.data(4, bytes_of(c.words));
      if (!c.bytes.empty()) zw_.data(1, c.bytes);
    }
  }

  void static_vis() {
    const W::StaticVis& v = w_.vis;
    // The counts are read from the finished header and not from the lists, so an overridden count
    // resizes the runtime arrays.
    const std::uint32_t model_count = at(kVis), surface_count = at(kVis + 4);
    for (std::uint32_t k = 0; k < 3; ++k) runtime(kVis + kModelByteSlots + 4 * k, 1, model_count);
    for (std::uint32_t k = 0; k < 3; ++k) runtime(kVis + kSurfaceByteSlots + 4 * k, 1, surface_count);
    // Eight bytes for each visibility word, aligned to 128; the surface bits at the end take four
    // bytes a word.
    runtime(kVis + kModelVisSlots, 128, std::uint64_t{at(kVis + 36)} * 8);
    bytes(kVis + kSorted, 2, bytes_of(v.sorted_surfaces));
    if (writes(kVis + kEntriesWord) && !v.entries.empty()) {
      zw_.place(4, count_of(28 * v.entries.size()));
      for (const W::ModelEntry& e : v.entries) {
        for (const auto x : e.values) out().u32(x);
        out().u32(e.word);
      }
    }
    if (writes(kVis + kDrawSurfaces) && !v.surfaces.empty()) {
      const Place base = zw_.place(4, count_of(48 * v.surfaces.size()));
      const std::size_t start = out().size();
      for (const W::Surface& s : v.surfaces) {
        // The fields before the material word take 4 + 4 + 2 + 2 + 4 = 16 bytes, which is the
        // offset given to field() below.
        out().u32(s.aux_word).u32(s.base_vertex).u16(s.aux_count).u16(s.tri_count).u32(s.base_index);
        out().u32(s.material.word).u8(s.lightmap_index).u8(s.reflection_probe_index).u8(s.primary_light_index);
        out().u8(s.flags);
        for (const float f : s.mins) out().f32(f);
        for (const float f : s.maxs) out().f32(f);
      }
      patch(GfxArray::Surfaces, start, v.surfaces.size(), 48);
      // The materials follow once the surface records are complete, in surface order. A surface
      // that repeats a material by address adds nothing here.
      for (std::uint32_t i = 0; i < v.surfaces.size(); ++i) {
        material_ref(v.surfaces[i].material, field(base, i, 48, 16), v.surfaces[i].material.word);
      }
    }
    if (writes(kVis + kFloatIndexRecords) && !v.float_index_records.empty()) {
      zw_.place(4, count_of(32 * v.float_index_records.size()));
      for (const W::FloatIndexRecord& r : v.float_index_records) {
        for (const auto x : r.values) out().u32(x);
        out().u32(r.word_c).u32(r.word_d);
      }
    }
    if (writes(kVis + kDraws) && !v.draws.empty()) {
      const Place base = zw_.place(4, count_of(76 * v.draws.size()));
      for (const W::ModelDraw& d : v.draws) {
        out().f32(d.cull_distance);
        for (const float f : d.origin) out().f32(f);
        for (const auto& row : d.axis) {
          for (const float f : row) out().f32(f);
        }
        out().f32(d.scale).u32(d.model.word);
        for (const auto s : d.aux_shorts) out().u16(s);
        out().u8(d.reflection_probe_index).u8(d.primary_light_index).u16(d.aux_short).u8(d.aux_byte).zeros(3);
      }
      for (std::uint32_t i = 0; i < v.draws.size(); ++i) {
        const auto& ref = v.draws[i].model;
        // The model word is at 56, after the cull distance (4), the origin (12), the axes (36) and
        // the scale (4).
        asset_ref(ref, field(base, i, 76, 56), ref.word,
                  [&](const ZoneWriter::XModel& m, bool insert) { return zw_.xmodel(m, insert); });
      }
    }
    // These two arrays belong after the draws and their models, although the other runtime arrays
    // of the block were placed first.
    runtime(kVis + kSurfacePairSlots, 4, std::uint64_t{surface_count} * 8);
    runtime(kVis + kSurfaceVisSlots, 128, std::uint64_t{at(kVis + 40)} * 4);
  }

  void body() {
    const W& w = w_;
    if (w.name && writes(kName)) zw_.string(*w.name);
    if (w.base_name && writes(kBaseName)) zw_.string(*w.base_name);
    // From here the order matters: moving a call shifts the data that each later inline word
    // refers to.
    bytes(kIndices, 2, bytes_of(w.indices));
    bytes(kSurfaceIndices, 4, bytes_of(w.surface_indices));
    // References held directly in the header pass no field, so `where` receives the asset's own
    // place unless it was inserted.
    image_ref(w.sky_image, std::nullopt, at(kSkyImage));
    if (w.sun_light && writes(kSunLight)) {
      // The light is put together in a writer of its own, so that its bytes can be placed in one
      // call. It ends with a null pointer word.
      util::ByteWriter light;
      light.u8(w.sun_light->kind).u8(w.sun_light->flag ? 1 : 0).zeros(2);
      for (const auto v : w.sun_light->values) light.u32(v);
      light.u32(kNull);
      zw_.data(4, light.data());
    }
    if (writes(kProbes) && !w.probes.empty()) {
      const Place base = zw_.place(4, count_of(16 * w.probes.size()));
      for (const W::Probe& p : w.probes) {
        for (const float f : p.origin) out().f32(f);
        out().u32(p.image.word);
      }
      // A probe's image word follows its three origin floats, at offset 12.
      for (std::uint32_t i = 0; i < w.probes.size(); ++i) image_ref(w.probes[i].image, field(base, i, 16, 12));
    }
    runtime(kProbeSlots, 4, std::uint64_t{at(228)} * 4);
    if (writes(kPlanes) && !w.planes.empty()) {
      const Place p = zw_.place(4, count_of(20 * w.planes.size()));
      for (const auto& plane : w.planes) {
        for (const float f : plane.normal) out().f32(f);
        out().f32(plane.dist).u8(plane.kind).u8(plane.sign_bits).zeros(2);
      }
      if (w.planes_where != nullptr) *w.planes_where = p;
    }
    bytes(kNodes, 2, bytes_of(w.nodes));
    // 1024 bytes of runtime space for each cell counted in the header.
    runtime(kCellSlots, 4, std::uint64_t{at(240)} * 1024);
    cells();
    if (writes(kLightmaps) && !w.lightmaps.empty()) {
      const Place base = zw_.place(4, count_of(8 * w.lightmaps.size()));
      const std::size_t start = out().size();
      for (const W::Lightmap& l : w.lightmaps) out().u32(l.primary.word).u32(l.secondary.word);
      patch(GfxArray::Lightmaps, start, w.lightmaps.size(), 8);
      for (std::uint32_t i = 0; i < w.lightmaps.size(); ++i) {
        // Each lightmap's primary image comes directly before its secondary one; the pairs are not
        // split into two runs.
        image_ref(w.lightmaps[i].primary, field(base, i, 8, 0));
        image_ref(w.lightmaps[i].secondary, field(base, i, 8, 4));
      }
    }
    bytes(kRowStarts, 2, bytes_of(w.grid.row_starts));
    bytes(kRawRowData, 1, w.grid.raw_row_data);
    bytes(kEntries, 4, w.grid.entries);
    bytes(kColors, 4, w.grid.colors);
    // Both slot arrays hold four bytes for each lightmap, by the count at 264.
    runtime(kPrimarySlots, 4, std::uint64_t{at(264)} * 4);
    runtime(kSecondarySlots, 4, std::uint64_t{at(264)} * 4);
    if (writes(kFloatRecords) && !w.float_records.empty()) {
      zw_.place(4, count_of(56 * w.float_records.size()));
      for (const W::FloatRecord& r : w.float_records) {
        for (const auto v : r.values) out().u32(v);
        for (const auto s : r.shorts) out().u16(s);
        out().zeros(2);
      }
    }
    if (writes(kMaterialSlots) && !w.material_slots.empty()) {
      const Place base = zw_.place(4, count_of(8 * w.material_slots.size()));
      const std::size_t start = out().size();
      for (const W::MaterialSlot& s : w.material_slots) out().u32(s.material.word).u32(s.word);
      patch(GfxArray::MaterialSlots, start, w.material_slots.size(), 8);
      for (std::uint32_t i = 0; i < w.material_slots.size(); ++i) {
        material_ref(w.material_slots[i].material, field(base, i, 8, 0), w.material_slots[i].material.word);
      }
    }
    // The vertices come this late although their header word, at 52, is among the first.
    bytes(kVertices, 4, w.vertices);
    bytes(kVertexLayer, 1, w.vertex_layer_data);
    material_ref(w.sprite_material, std::nullopt, at(kSprite));
    material_ref(w.flare_material, std::nullopt, at(kFlare));
    image_ref(w.outdoor_image, std::nullopt, at(kOutdoor));
    const std::uint64_t cells = at(240);
    // One bit for each pair of cells, with each row rounded up to whole 32-bit words: 33 cells
    // take 33 rows of 2 words, 264 bytes. The count is held in 64 bits, so the product cannot
    // wrap.
    runtime(kCellPairBits, 4, cells * ((cells + 31) / 32) * 4);
    const std::uint32_t slots0 = at(692), slots1 = at(696);
    runtime(kSlotRecords0, 4, std::uint64_t{slots0} * 6);
    runtime(kSlotRecords1, 4, std::uint64_t{slots1} * 4);
    // Counts the primary lights after the sun's index: index 0 with 2 lights gives 1. The test
    // keeps the unsigned subtraction from wrapping when the index is not below the count.
    const std::uint64_t lights = at(216) < at(220) ? std::uint64_t{at(220)} - at(216) - 1 : 0;
    runtime(kLightCellBits, 4, lights * 16384);
    runtime(kLightSlotBits, 4, lights * slots0 * 4);
    runtime(kLightSlotBits + 4, 4, lights * slots1 * 4);
    runtime(kSlotLightBytes, 1, slots0);
    if (writes(kLightIndexLists) && !w.light_index_lists.empty()) {
      zw_.place(4, count_of(12 * w.light_index_lists.size()));
      const std::size_t start = out().size();
      for (const W::LightIndexLists& l : w.light_index_lists) {
        out().u16(static_cast<std::uint16_t>(l.surfaces.size())).u16(static_cast<std::uint16_t>(l.models.size()));
        out().u32(l.surfaces.empty() ? kNull : kInline).u32(l.models.empty() ? kNull : kInline);
      }
      patch(GfxArray::LightIndexLists, start, w.light_index_lists.size(), 12);
      // The lists go light by light, surfaces before models, and an empty one takes no space.
      for (const W::LightIndexLists& l : w.light_index_lists) {
        if (!l.surfaces.empty()) zw_.data(2, bytes_of(l.surfaces));
        if (!l.models.empty()) zw_.data(2, bytes_of(l.models));
      }
    }
    if (writes(kLightPieceLists) && !w.light_piece_lists.empty()) {
      zw_.place(4, count_of(8 * w.light_piece_lists.size()));
      const std::size_t start = out().size();
      // Each light has a count and a pointer word; a light without pieces stores 0 and null and is
      // skipped below.
      for (const auto& pieces : w.light_piece_lists) out().u32(count_of(pieces.size())).u32(pieces.empty() ? kNull : kInline);
      patch(GfxArray::LightPieceLists, start, w.light_piece_lists.size(), 8);
      for (const auto& pieces : w.light_piece_lists) {
        if (pieces.empty()) continue;
        zw_.place(4, count_of(80 * pieces.size()));
        for (const W::Piece& p : pieces) {
          for (const auto v : p.values) out().u32(v);
          out().u32(count_of(p.points.size())).u32(p.points.empty() ? kNull : kInline);
        }
        // The point lists of one light's pieces follow that light's piece array and come before
        // the next light's pieces.
        for (const W::Piece& p : pieces) {
          if (!p.points.empty()) zw_.data(4, bytes_of(p.points));
        }
      }
    }
    static_vis();
    const std::uint32_t words0 = at(684), words1 = at(688);
    // One run of visibility words for each cell: 1 word and 2 cells take 8 bytes.
    runtime(kSlotCellBits, 4, std::uint64_t{words0} * cells * 4);
    runtime(kSlotCellBits + 4, 4, std::uint64_t{words1} * cells * 4);
    // The first three arrays use the first slot family's word count, the last three the second's.
    // Each word takes 32 bytes.
    for (std::uint32_t k = 0; k < 6; ++k) runtime(kSlotVisBits + 4 * k, 16, std::uint64_t{k < 3 ? words0 : words1} * 32);
  }

  ZoneWriter& zw_;
  const GfxWorldZone& w_;
  // The header as it will be stored. After header() it is also the record of what body() has to
  // place.
  std::vector<std::uint8_t> h_;
};

}  // namespace

// Gives a small world that puts something in most lists, with empty and filled elements side by
// side so that both pointer cases are written. The values are chosen to be told apart and do not
// form a scene that could be drawn.
GfxWorldZone sample_gfx_world() {
  GfxWorldZone w;
  w.name = "maps/mp/mp_ruins";
  w.base_name = "mp_ruins";
  w.indices = {0, 1, 2};
  w.surface_indices = {7};
  w.vertices.assign(2 * 44, 0xAB);
  w.vertex_layer_data = {1, 2, 3};
  w.sun_name = "sunny";
  // The two light list arrays below must have this many elements, or header() fails its check.
  w.primary_light_count = 2;
  w.sun_light = GfxWorldZone::Light{.kind = 1, .flag = true, .values = {9}};
  w.probes = {{.origin = {1, 2, 3}}};
  w.planes = {{.normal = {0, 0, 1}, .dist = 8, .kind = 2}};
  w.nodes = {4, 5};
  GfxWorldZone::Cell c0;
  c0.values = {1, 2, 3, 4, 5, 6};
  // The first node's child is the second, 44 bytes on. The two lists of different length show
  // whether each node's indices are placed and counted separately.
  c0.nodes = {{.child_count = 1, .index_list = {10, 11, 12, 13, 14, 15}, .child_offset = 44},
              {.surface_count = 2, .index_list = {20}}};
  c0.portals = {{.target_cell = 1, .vertices = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, .word_a = 77}};
  c0.words = {0xDEADBEEF};
  c0.bytes = {5, 6};
  GfxWorldZone::Cell c1;
  c1.nodes = {{}, {}};
  w.cells = {c0, c1};
  w.lightmaps = {{}};
  // The row axis is 1 and its bounds run from 3 to 5, so there are three rows and three row
  // starts. Eight entry bytes make 2 entries and 168 colour bytes make 1 colour record.
  w.grid = {.flag = true, .mins = {0, 3, 0}, .maxs = {0, 5, 0}, .row_axis = 1, .col_axis = 7,
            .row_starts = {1, 2, 3}, .raw_row_data = {9, 8}, .entries = std::vector<std::uint8_t>(8, 1),
            .colors = std::vector<std::uint8_t>(168, 2)};
  w.float_records = {{.shorts = {1, 2, 3}}};
  w.material_slots = {{.word = 42}};
  w.light_index_lists = {{.surfaces = {0}, .models = {0}}, {.surfaces = {1, 2}}};
  // The first light has no pieces; the second has one piece with a point and one without.
  w.light_piece_lists = {{}, {{.values = {3}, .points = {{1, 2, 3, 4, 5}}}, {}}};
  // One of the two sorted surfaces is static, so the header stores 1 for the rest. The single
  // entry matches the single draw, as header() requires.
  w.vis = {.static_surface_count = 1, .static_words = {6}, .model_vis_word_count = 1, .surface_vis_word_count = 1,
           .sorted_surfaces = {0, 3}, .entries = {{.word = 1}}, .surfaces = {{.base_vertex = 1, .tri_count = 1, .flags = 1}},
           .float_index_records = {{.word_c = 5}}, .draws = {{.cull_distance = 0, .scale = 2}}};
  w.slot_count = {1, 1};
  w.slot_word_count = {1, 0};
  return w;
}

ZoneWriter::Place emit_gfx_world(ZoneWriter& zw, const GfxWorldZone& world, bool insert) {
  return Emitter(zw, world).run(insert);
}

std::vector<std::uint8_t> gfx_world_body(const GfxWorldZone& world) {
  ZoneWriter zw;
  // The zone announces one asset, so exactly one world may be written before body() is taken.
  zw.begin({}, {kGfxWorld});
  emit_gfx_world(zw, world);
  return zw.body();
}


namespace {

constexpr float kGridCell = 256;
constexpr float kGridHeight = 128;
constexpr float kDoorHalf = 32;  // doors 64 units square in the middle of each wall

// Appends the plane tree of the grid's cells [i0, i1) × [j0, j1): split across the longer side in the middle
// until one cell is left; a place in the grid that holds no cell is outside (0).
void grid_tree(GfxWorldZone& w, std::size_t columns, std::size_t cells, std::size_t i0, std::size_t i1,
               std::size_t j0, std::size_t j1) {
  if (i1 - i0 == 1 && j1 - j0 == 1) {
    const std::size_t cell = j0 * columns + i0;
    // A leaf stores the cell number plus one, because 0 is taken by outside. The last row can have
    // places past the final cell.
    w.nodes.push_back(cell < cells ? static_cast<std::uint16_t>(cell + 1) : 0);
    return;
  }
  // Equal sides split across x. A range longer than one leaves both halves non-empty, so the
  // recursion ends.
  const bool across_x = i1 - i0 >= j1 - j0;
  const std::size_t middle = across_x ? (i0 + i1) / 2 : (j0 + j1) / 2;
  const float at = kGridCell * static_cast<float>(middle);
  const std::size_t plane = w.planes.size();
  w.planes.push_back({.normal = {across_x ? 1.0f : 0.0f, across_x ? 0.0f : 1.0f, 0}, .dist = at,
                      .kind = static_cast<std::uint8_t>(across_x ? 0 : 1)});
  const std::size_t node = w.nodes.size();
  ORVIK_CHECK(cells + 1 + plane <= 0xFFFF, "grid world: too many planes for the tree");
  // Values above the cell count name a plane, which keeps them apart from leaves. The second word
  // is a placeholder until the front part's length is known.
  w.nodes.push_back(static_cast<std::uint16_t>(cells + 1 + plane));
  w.nodes.push_back(0);
  if (across_x) {
    // The half with the larger coordinates comes first, directly after the node's two words.
    grid_tree(w, columns, cells, middle, i1, j0, j1);
  } else {
    grid_tree(w, columns, cells, i0, i1, middle, j1);
  }
  // The distance, in 16-bit words, from this node to the other half. Two cells in a row give {3,
  // 3, 2, 1}: plane 0, a step of 3, then cell 1 and cell 0. The node is reached by index because
  // the pushes may have moved the vector.
  w.nodes[node + 1] = static_cast<std::uint16_t>(w.nodes.size() - node);
  if (across_x) {
    grid_tree(w, columns, cells, i0, middle, j0, j1);
  } else {
    grid_tree(w, columns, cells, i0, i1, j0, middle);
  }
}

}  // namespace

GfxWorldZone cell_grid_world(std::size_t cells, std::size_t static_models) {
  using Vec3 = GfxWorldZone::Vec3;
  // Parts not replaced below, such as the names, lights, lightmaps and light grid, stay as in the
  // sample.
  GfxWorldZone w = sample_gfx_world();
  ORVIK_CHECK(cells > 0, "grid world: at least one cell");
  // The grid is about twice as wide as it is deep: 8 cells give 4 columns and 2 rows; 9 cells give
  // 5 columns and 2 rows with one place empty.
  const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(2.0 * static_cast<double>(cells))));
  const std::size_t rows = (cells + columns - 1) / columns;
  w.cells.clear();
  w.planes.clear();
  w.nodes.clear();
  grid_tree(w, columns, cells, 0, columns, 0, rows);
  const std::uint32_t surfaces = count_of(16 * cells);
  w.vis.static_surface_count = surfaces;
  w.vis.sorted_surfaces.clear();
  w.vis.surfaces.clear();
  for (std::uint32_t s = 0; s < surfaces; ++s) w.vis.sorted_surfaces.push_back(static_cast<std::uint16_t>(s));
  // Entries and draws are cleared together: entries must be empty or match the draws one to one.
  // With no static models the sample's single pair stays.
  if (static_models > 0) {
    w.vis.entries.clear();
    w.vis.draws.clear();
  }
  for (std::size_t c = 0; c < cells; ++c) {
    const float x0 = kGridCell * static_cast<float>(c % columns), y0 = kGridCell * static_cast<float>(c / columns);
    const Vec3 mins{x0, y0, 0}, maxs{x0 + kGridCell, y0 + kGridCell, kGridHeight};
    const float mx = x0 + kGridCell / 2, my = y0 + kGridCell / 2;
    GfxWorldZone::Cell cell;
    cell.values = {count_of(c)};
    // The cell, its two halves across x, the quarters in them (four surfaces each) and the static models.
    using Node = GfxWorldZone::Node;
    // Each cell owns 16 surfaces in a row, four to a quarter: quarter 1 of cell 2 starts at 36.
    const auto first = [&](std::uint32_t quarter) { return static_cast<std::uint16_t>(16 * c + 4 * quarter); };
    std::vector<std::uint16_t> models;
    // Models are dealt out to the cells in turn: with 3 cells and 8 models, cell 1 gets 1, 4 and
    // 7. The draws at the end use the same rule.
    for (std::size_t m = c; m < static_models; m += cells) models.push_back(static_cast<std::uint16_t>(m));
    // Children must be neighbours. The root's three are nodes 1 to 3; node 1 steps 3 nodes on to
    // quarters 4 and 5, and node 2 steps 4 on to quarters 6 and 7. Adding or moving a node means
    // working these offsets out again.
    cell.nodes = {Node{.mins = mins, .maxs = maxs, .child_count = 3, .child_offset = 44},
                  Node{.mins = mins, .maxs = {mx, maxs[1], maxs[2]}, .child_count = 2, .child_offset = 3 * 44},
                  Node{.mins = {mx, y0, 0}, .maxs = maxs, .child_count = 2, .child_offset = 4 * 44},
                  Node{.mins = mins, .maxs = maxs, .index_list = models},
                  Node{.mins = mins, .maxs = {mx, my, kGridHeight}, .surface_count = 4, .first_surface = first(0)},
                  Node{.mins = {x0, my, 0}, .maxs = {mx, maxs[1], kGridHeight}, .surface_count = 4, .first_surface = first(1)},
                  Node{.mins = {mx, y0, 0}, .maxs = {maxs[0], my, kGridHeight}, .surface_count = 4, .first_surface = first(2)},
                  Node{.mins = {mx, my, 0}, .maxs = maxs, .surface_count = 4, .first_surface = first(3)}};
    for (std::uint32_t q = 0; q < 4; ++q) {
      const GfxWorldZone::Node& leaf = cell.nodes[4 + q];
      for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t s = first(q) + k;
        // Cells, quarters and k rise together, so the surface lands at index s in the list. Each
        // one has 4 vertices and 6 indices of its own and takes its leaf's whole box as bounds.
        w.vis.surfaces.push_back({.base_vertex = 4 * s, .tri_count = 2, .base_index = 6 * s, .mins = leaf.mins, .maxs = leaf.maxs});
      }
    }
    // A door in each wall that has a cell behind it.
    const std::size_t column = c % columns;
    const auto door = [&](std::size_t target, bool across_x, float at) {
      // A short last row leaves places without a cell, and a wall towards one gets no door.
      if (target >= cells) return;
      GfxWorldZone::Portal portal{.target_cell = count_of(target)};
      // The door is centred on the wall: in the first cell it runs from 96 to 160 along the wall
      // and from 32 to 96 in height.
      const float lo = (across_x ? my : mx) - kDoorHalf, hi = (across_x ? my : mx) + kDoorHalf;
      const float z0 = kGridHeight / 2 - kDoorHalf, z1 = kGridHeight / 2 + kDoorHalf;
      portal.vertices = across_x ? std::vector<Vec3>{{at, lo, z0}, {at, hi, z0}, {at, hi, z1}, {at, lo, z1}}
                                 : std::vector<Vec3>{{lo, at, z0}, {hi, at, z0}, {hi, at, z1}, {lo, at, z1}};
      cell.portals.push_back(std::move(portal));
    };
    // At the end of a row c + 1 is a valid cell, but it lies at the start of the next row, so the
    // column has to be tested here.
    if (column + 1 < columns) door(c + 1, true, maxs[0]);
    if (column > 0) door(c - 1, true, mins[0]);
    door(c + columns, false, maxs[1]);
    // Without this test the subtraction would wrap in the first row.
    if (c >= columns) door(c - columns, false, mins[1]);
    cell.words = {1, 2, 3, 4};
    cell.bytes = {0};
    w.cells.push_back(std::move(cell));
  }
  for (std::size_t m = 0; m < static_models; ++m) {
    const std::size_t c = m % cells;
    // Models in one cell stand 32 units apart, from 16 to 208, which keeps them within its 256
    // units. The eighth returns to the first one's spot.
    const float x = kGridCell * static_cast<float>(c % columns) + 16 + static_cast<float>((m / cells) % 7) * 32;
    const float y = kGridCell * static_cast<float>(c / columns) + kGridCell / 2;
    w.vis.draws.push_back({.origin = {x, y, 0}, .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, .scale = 1});
  }
  const float width = kGridCell * static_cast<float>(columns), depth = kGridCell * static_cast<float>(rows);
  w.mins = {0, 0, 0};
  // The bounds cover the full rectangle, including places in the last row that hold no cell.
  w.maxs = {width, depth, kGridHeight};
  w.vertices.assign(std::size_t{surfaces} * 4 * 44, 0);
  w.indices.clear();
  // Two triangles over the surface's four vertices. The same six indices serve each surface
  // because they count from its base_vertex.
  for (std::uint32_t s = 0; s < surfaces; ++s) w.indices.insert(w.indices.end(), {0, 1, 2, 0, 2, 3});
  return w;
}

}  // namespace testkit
