/*
 * Turns an in-memory clip map into zone bytes: a fixed header first, then the payload of each
 * pointer word that says inline. The header is built before anything is placed, and it and the
 * payload pass ask the same functions what each word holds, so the two agree on what follows. As
 * arrays are placed their positions are remembered under the header offset of their word, and
 * later elements turn their indices into address words from these positions. An array must
 * therefore be placed before whatever refers into it. Words supplied by the caller take precedence
 * over computed ones throughout.
 */
#include "testkit/clipmap/clipmap_zone.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "util/check.h"

namespace testkit {
namespace {

using assets::zone::Clipmap;
using assets::zone::ClipBrush;
using assets::zone::ClipLeaf;
using assets::zone::LeafBrushNode;
using Block = ZoneWriter::Block;
using Place = ZoneWriter::Place;

// Narrows a size for a 32-bit field or offset and fails rather than wrapping. Callers multiply in
// size_t first, so the byte size of a whole array is checked too.
std::uint32_t count_of(std::size_t n) {
  ORVIK_CHECK(n <= 0xFFFFFFFFu, "clip map writer: count past 32 bits");
  return static_cast<std::uint32_t>(n);
}

// The header's offsets of the pointer words whose arrays the writer places.
enum Word : std::uint32_t {
  // Each value is a byte offset in the header and also the key for header_words and placed_.
  // kRuntime is the first of six consecutive words, 256 to 276.
  kName = 0, kPlanes = 12, kStaticModels = 20, kMaterials = 28, kBrushSides = 36, kBrushEdges = 44, kNodes = 52,
  kLeafs = 60, kLeafBrushNodes = 68, kLeafBrushes = 76, kLeafSurfaces = 84, kVerts = 92, kTriIndices = 100,
  kEdgeBits = 104, kBorders = 112, kPartitions = 120, kAabbTrees = 128, kSubModels = 136, kBrushes = 144,
  kVisibility = 156, kMapEnts = 164, kHeaderBrush = 168, kDynEntities0 = 248, kDynEntities1 = 252, kRuntime = 256,
};

// Writes one clip map per instance: placed_ fills up while body() runs and is not reset, so a
// second run would start with the places of the first. The map, the refs and the writer are held
// by reference and must outlive it.
class Emitter {
 public:
  Emitter(ZoneWriter& zw, const Clipmap& map, const ClipMapZoneRefs& refs) : zw_(zw), map_(map), refs_(refs) {}

  // The alias is read before body(), because body() can emit further assets with insert set. An
  // inserted map is returned by that alias, any other by the place of its header.
  Place run(bool insert) {
    const std::vector<std::uint8_t> bytes = header();
    const Place at = zw_.begin_asset(bytes, insert);
    const Place alias = zw_.last_alias();
    body();
    zw_.end_asset();
    return insert ? alias : at;
  }

 private:
  util::ByteWriter& out() { return zw_.out(); }

  // The word the header holds at an offset: as given, else inline for what is there to write.
  std::uint32_t word(std::uint32_t offset, bool present) const {
    // A given word wins even when the map has nothing there, or when it has an array that would
    // otherwise be written inline.
    if (auto it = refs_.header_words.find(offset); it != refs_.header_words.end()) return it->second;
    return present ? ZoneWriter::kInline : ZoneWriter::kNull;
  }
  // An array's payload follows only for an inline word. A given address or null therefore
  // suppresses the payload while the header still carries the map's count.
  bool writes(std::uint32_t offset, bool present) const { return word(offset, present) == ZoneWriter::kInline; }

  // `field` is the byte offset of the word inside its element, so {StaticModels, 2, 4} names the
  // word at byte 4 of the third static model.
  std::uint32_t element_word(ClipArray array, std::uint32_t index, std::uint32_t field, std::uint32_t computed) const {
    if (auto it = refs_.element_words.find({array, index, field}); it != refs_.element_words.end()) return it->second;
    return computed;
  }
  // The same for a reference into an earlier array, computed only when no word is given.
  std::uint32_t reference_word(ClipArray array, std::uint32_t index, std::uint32_t field, std::uint32_t target,
                               std::uint32_t size, const std::optional<std::uint32_t>& element) const {
    // Looked up before at(target), so a given word also works when the target array was not
    // placed, a case in which index_word would fail.
    if (auto it = refs_.element_words.find({array, index, field}); it != refs_.element_words.end()) return it->second;
    return index_word(at(target), size, element);
  }

  // The address word of element `index` of an array placed at `at`; null for no reference.
  static std::uint32_t index_word(const std::optional<Place>& at, std::uint32_t size,
                                  const std::optional<std::uint32_t>& index) {
    // Tested before the place, so an element without a reference is fine even when the target
    // array is absent.
    if (!index) return ZoneWriter::kNull;
    ORVIK_CHECK(at.has_value(), "clip map writer: a reference into an array that was not written");
    // The index counts elements, the address counts bytes: index 3 of an array of 20-byte planes
    // at offset 100 gives offset 160 in the array's block.
    return ZoneWriter::address_word(at->block, at->offset + *index * size);
  }

  std::vector<std::uint8_t> header() const {
    const Clipmap& m = map_;
    std::vector<std::uint8_t> h(assets::zone::clipmap::kHeaderSize, 0);
    // The width written is that of the value's type, so a u16 field needs its cast at the call.
    // The bytes land in host order.
    const auto put = [&](std::uint32_t offset, auto value) { std::memcpy(h.data() + offset, &value, sizeof(value)); };
    const auto array = [&](std::uint32_t count_at, std::uint32_t word_at, std::size_t size) {
      put(count_at, count_of(size));
      put(word_at, word(word_at, size != 0));
    };
    // The header counts triangles while tri_indices is a flat list of corners, so a remainder
    // would be lost in the division below.
    ORVIK_CHECK(m.tri_indices->size() % 3 == 0, "clip map writer: three indices per triangle");
    put(kName, word(kName, m.name != nullptr));
    put(4, m.head_word);
    array(8, kPlanes, m.planes->size());
    array(16, kStaticModels, m.static_models->size());
    array(24, kMaterials, m.materials->size());
    array(32, kBrushSides, m.brush_sides->size());
    array(40, kBrushEdges, m.brush_edges->size());
    array(48, kNodes, m.nodes->size());
    array(56, kLeafs, m.leafs->size());
    array(64, kLeafBrushNodes, m.leaf_brush_nodes->size());
    array(72, kLeafBrushes, m.leaf_brushes->size());
    array(80, kLeafSurfaces, m.leaf_surfaces->size());
    array(88, kVerts, m.verts->size());
    array(96, kTriIndices, m.tri_indices->size() / 3);
    // Edge bits have no count of their own in the header; their length follows from the number of
    // triangle corners, as body() computes it.
    put(kEdgeBits, word(kEdgeBits, !m.edge_bits->empty()));
    array(108, kBorders, m.borders->size());
    array(116, kPartitions, m.partitions->size());
    array(124, kAabbTrees, m.aabb_trees->size());
    array(132, kSubModels, m.sub_models->size());
    // This count is a u16 at offset 140, unlike the 32-bit counts above, so a larger value would
    // be cut by the cast.
    ORVIK_CHECK(m.brushes->size() <= 0xFFFF, "clip map writer: more brushes than a u16 counts");
    put(140, static_cast<std::uint16_t>(m.brushes->size()));
    put(kBrushes, word(kBrushes, !m.brushes->empty()));
    put(148, m.vis_row_count);
    put(152, m.vis_row_bytes);
    put(kVisibility, word(kVisibility, !m.visibility->empty()));
    put(160, m.vis_enabled);
    put(kMapEnts, word(kMapEnts, m.map_ents != nullptr));
    put(kHeaderBrush, word(kHeaderBrush, m.header_brush.has_value()));
    util::ByteWriter model;
    sub_model(model, m.header_model);
    // The sub-model takes 72 bytes, from 172 up to 244, where the dynamic entity counts begin.
    std::copy(model.data().begin(), model.data().end(), h.begin() + 172);
    // Two u16 counts at 244 and 246, then two words at 248 and 252, the offsets named
    // kDynEntities0 and kDynEntities1.
    for (std::size_t k = 0; k < 2; ++k) {
      ORVIK_CHECK(m.dyn_entity_defs[k]->size() <= 0xFFFF, "clip map writer: more dynamic entities than a u16 counts");
      put(static_cast<std::uint32_t>(244 + 2 * k), static_cast<std::uint16_t>(m.dyn_entity_defs[k]->size()));
      put(static_cast<std::uint32_t>(248 + 4 * k), word(static_cast<std::uint32_t>(248 + 4 * k), !m.dyn_entity_defs[k]->empty()));
    }
    // The words alternate between the two entity lists: k = 0, 2, 4 depend on list 0 and k = 1, 3,
    // 5 on list 1. body() walks them with the same k.
    for (std::uint32_t k = 0; k < 6; ++k) {
      put(kRuntime + 4 * k, word(kRuntime + 4 * k, !m.dyn_entity_defs[k % 2]->empty()));
    }
    put(280, m.tail_word);
    // Counts given as they are, over what the arrays say.
    for (const auto& [offset, value] : refs_.header_words) put(offset, value);
    return h;
  }

  // Writes 44 bytes: 12 for the counts and contents, 24 for the bounds, 4 for the brush node, 2
  // for the visibility row and 2 of padding. Leaf array, sub-models and header model share it, so
  // a change here moves all three.
  static void leaf(util::ByteWriter& w, const ClipLeaf& l) {
    w.u16(l.first_aabb).u16(l.aabb_count).u32(l.brush_contents).u32(l.aabb_contents);
    for (const float f : l.mins) w.f32(f);
    for (const float f : l.maxs) w.f32(f);
    w.i32(l.leaf_brush_node).i16(l.vis_row).zeros(2);
  }

  // The floats must come to 28 bytes, which with the 44 of the leaf make the 72 that the sub-model
  // array is checked against.
  static void sub_model(util::ByteWriter& w, const assets::zone::ClipSubModel& s) {
    for (const float f : s.values) w.f32(f);
    leaf(w, s.leaf);
  }

  // Writes 80 bytes. The 32 and 48 handed to reference_word are the byte offsets of the two
  // pointer words in that layout and have to move with it. Sides are addressed in steps of 12
  // bytes, edges in steps of one. The array index distinguishes brushes in element_words; the
  // header's own brush uses index 0 under its own ClipArray value.
  void brush(const ClipBrush& b, ClipArray array, std::uint32_t index) {
    for (const float f : b.mins) out().f32(f);
    out().u32(b.contents);
    for (const float f : b.maxs) out().f32(f);
    out().u32(b.side_count).u32(reference_word(array, index, 32, kBrushSides, 12, b.sides));
    for (const auto& row : b.axial_material_num) {
      for (const auto v : row) out().i16(v);
    }
    out().u32(reference_word(array, index, 48, kBrushEdges, 1, b.base_adjacent_side));
    for (const auto& row : b.first_adjacent_side_offsets) {
      for (const auto v : row) out().i16(v);
    }
    for (const auto& row : b.edge_count) {
      for (const auto v : row) out().u8(v);
    }
    out().zeros(10);
  }

  // Empty when the array was not placed; index_word then fails for any element that does refer
  // into it.
  std::optional<Place> at(std::uint32_t word_offset) const {
    auto it = placed_.find(word_offset);
    if (it == placed_.end()) return std::nullopt;
    return it->second;
  }

  // Places an array of `count` elements of `size` bytes when its word is inline; `write` writes them.
  template <class Write>
  bool array(std::uint32_t word_offset, std::size_t count, std::uint32_t alignment, std::uint32_t size, Write&& write) {
    // False covers both an empty array and one whose word was given as something other than
    // inline. Callers use it to skip payload that hangs off the elements.
    if (!writes(word_offset, count != 0)) return false;
    const Place p = zw_.place(alignment, count_of(count * size));
    // Recorded under the offset of the header word, which is how reference_word finds the array
    // later.
    placed_[word_offset] = p;
    if (refs_.placed != nullptr) (*refs_.placed)[word_offset] = p;
    const std::size_t before = out().size();
    write();
    // The space was reserved from count × size, so an element written too short or too long would
    // shift everything that follows it.
    ORVIK_CHECK(out().size() - before == count * size, "clip map writer: elements of the wrong size");
    return true;
  }

  template <class E, class A>
  void plain(std::uint32_t word_offset, const std::vector<E, A>& values, std::uint32_t alignment) {
    // Copies the elements as they lie in memory, so E must already have the file's layout, without
    // padding. The size check in array() cannot catch a mismatch here, because the element size is
    // sizeof(E) itself.
    array(word_offset, values.size(), alignment, sizeof(E), [&] {
      out().bytes(std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(E)));
    });
  }

  // An asset-form reference whose field is its alias; `where` learns the place later words name.
  template <class T, class Emit>
  void asset_ref(const ZoneWriter::Ref<T>& ref, Place field, Emit&& emit) {
    // The record is emitted only for an inline or insert word. With a null or an address the field
    // alone is enough, and a record that was supplied is left unwritten.
    if (!ref.record || (ref.word != ZoneWriter::kInline && ref.word != ZoneWriter::kInsert)) return;
    const bool insert = ref.word == ZoneWriter::kInsert;
    const Place p = emit(*ref.record, insert);
    // An inserted asset is named by the place its emitter returned, an inline one by the pointer
    // field that holds it.
    if (ref.where != nullptr) *ref.where = insert ? p : field;
  }

  void model_ref(const ZoneWriter::Ref<ZoneWriter::XModel>& ref, Place field) {
    asset_ref(ref, field, [&](const ZoneWriter::XModel& m, bool insert) { return zw_.xmodel(m, insert); });
  }

  // Writes a 12-byte header (name word, count, list word), then the name, then the list, following
  // the order of the header's words. Unlike asset_ref it handles inline words only, and `where`
  // learns the header's place.
  void pieces(const ZoneWriter::Ref<ClipMapZoneRefs::Pieces>& ref) {
    if (!ref.record || ref.word != ZoneWriter::kInline) return;
    const auto& p = *ref.record;
    util::ByteWriter h;
    h.u32(ZoneWriter::kInline).i32(static_cast<std::int32_t>(p.pieces.size()));
    h.u32(p.pieces.empty() ? ZoneWriter::kNull : ZoneWriter::kInline);
    const Place header = zw_.data(4, h.data());
    if (ref.where != nullptr) *ref.where = header;
    zw_.string(p.name);
    if (p.pieces.empty()) return;
    const Place list = zw_.place(4, count_of(p.pieces.size() * 16));
    for (const auto& piece : p.pieces) {
      out().u32(piece.model.word);
      for (const float f : piece.offset) out().f32(f);
    }
    // The models come after the whole list, since writing one between two elements would break up
    // the 16-byte stride. The model word is the first in its element, so the field of piece i lies
    // at 16 × i.
    for (std::size_t i = 0; i < p.pieces.size(); ++i) {
      model_ref(p.pieces[i].model, Place{list.block, list.offset + count_of(16 * i)});
    }
  }

  // Works in two passes: first the 96-byte elements with their words, then for each entity the
  // records those words announce, in field order: model, effect, pieces, physics preset.
  void dyn_entities(std::size_t k) {
    const auto& defs = *map_.dyn_entity_defs[k];
    const auto& described = refs_.dyn_entities[k];
    const ClipArray which = k == 0 ? ClipArray::DynEntities0 : ClipArray::DynEntities1;
    const std::uint32_t word_offset = k == 0 ? kDynEntities0 : kDynEntities1;
    // `described` may be shorter than the map's list; entities past its end get a default
    // DynEntity.
    const auto ref = [&](std::size_t i) { return i < described.size() ? described[i] : ClipMapZoneRefs::DynEntity{}; };
    // The kind, quaternion and origin fill bytes 0 to 31, which puts the pointer words at 32, 40,
    // 44 and 48. Those numbers recur as element_words keys and in the field places below.
    const bool written = array(word_offset, defs.size(), 4, 96, [&] {
      for (std::size_t i = 0; i < defs.size(); ++i) {
        const auto& d = defs[i];
        const auto r = ref(i);
        const auto index = count_of(i);
        out().u32(d.kind);
        for (const float f : d.quat) out().f32(f);
        for (const float f : d.origin) out().f32(f);
        out().u32(element_word(which, index, 32, r.model.word));
        out().u16(d.u16_pair[0]).u16(d.u16_pair[1]);
        out().u32(element_word(which, index, 40, r.destroy_fx.word));
        out().u32(element_word(which, index, 44, r.destroy_pieces.word));
        out().u32(element_word(which, index, 48, r.phys_preset.word));
        out().i32(d.health);
        for (const auto* v : {&d.center_of_mass, &d.moments_of_inertia, &d.products_of_inertia}) {
          for (const float f : *v) out().f32(f);
        }
        out().u32(d.contents);
      }
    });
    // Without the array there are no fields to hang the records on, so they are left out as well.
    if (!written) return;
    const Place base = placed_[word_offset];
    for (std::size_t i = 0; i < defs.size(); ++i) {
      const auto r = ref(i);
      const std::uint32_t element = base.offset + count_of(96 * i);
      model_ref(r.model, Place{base.block, element + 32});
      asset_ref(r.destroy_fx, Place{base.block, element + 40},
                [&](const ZoneWriter::Effect& e, bool insert) { return zw_.effect(e, insert); });
      pieces(r.destroy_pieces);
      asset_ref(r.phys_preset, Place{base.block, element + 48},
                [&](const ZoneWriter::PhysPreset& p, bool insert) { return zw_.phys_preset(p, insert); });
    }
  }

  // The order of the calls is part of the format and also satisfies the references: planes come
  // before sides and nodes, borders before partitions, sides and edges before brushes. Moving an
  // array behind one that refers to it makes index_word fail.
  void body() {
    const Clipmap& m = map_;
    if (writes(kName, m.name != nullptr)) zw_.string(*m.name);
    const std::uint32_t planes_word = word(kPlanes, !m.planes->empty());
    // Such a word makes array() below skip the planes, so nothing would be recorded for them and
    // each side or node with a plane would fail its check.
    if (planes_word != ZoneWriter::kInline && planes_word != ZoneWriter::kNull && planes_word != ZoneWriter::kInsert) {
      // Planes another asset placed: the sides and nodes name them there.
      const std::uint32_t v = planes_word - 1;
      // An address word is one more than the block in its top 4 bits and the offset in the low 28.
      // 0x40000011 less 1 is 0x40000010, so block 4, offset 0x10.
      placed_[kPlanes] = Place{static_cast<Block>(v >> 28), v & 0x0FFFFFFFu};
    }
    array(kPlanes, m.planes->size(), 4, 20, [&] {
      for (const auto& p : *m.planes) {
        for (const float f : p.normal) out().f32(f);
        out().f32(p.dist).u8(p.kind).u8(p.sign_bits).zeros(2);
      }
    });
    const auto& statics = *m.static_models;
    // Each element is a zero word, the model word and 72 bytes of placement. The models follow
    // once the array is complete.
    if (array(kStaticModels, statics.size(), 4, 80, [&] {
          for (std::size_t i = 0; i < statics.size(); ++i) {
            out().u32(0).u32(element_word(ClipArray::StaticModels, count_of(i), 4,
                                          i < refs_.static_models.size() ? refs_.static_models[i].word : ZoneWriter::kNull));
            for (const float f : statics[i].placement) out().f32(f);
          }
        })) {
      const Place base = placed_[kStaticModels];
      // Stops at the shorter list; placements without a described model had a null word written
      // above unless one was given.
      for (std::size_t i = 0; i < statics.size() && i < refs_.static_models.size(); ++i) {
        // The model word is the second in its element, hence the 4 added to the element's start.
        model_ref(refs_.static_models[i], Place{base.block, base.offset + count_of(80 * i) + 4});
      }
    }
    array(kMaterials, m.materials->size(), 4, 72, [&] {
      for (const auto& mat : *m.materials) {
        // The field is 64 bytes wide and zero-filled. A longer name is cut, and one of 64
        // characters or more leaves no terminating zero.
        std::array<std::uint8_t, 64> name{};
        std::memcpy(name.data(), mat.name.data(), std::min<std::size_t>(mat.name.size(), 64));
        out().bytes(name).u32(mat.surface_flags).u32(mat.contents);
      }
    });
    const auto& sides = *m.brush_sides;
    array(kBrushSides, sides.size(), 4, 12, [&] {
      for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto& s = sides[i];
        out().u32(reference_word(ClipArray::BrushSides, count_of(i), 0, kPlanes, 20, s.plane));
        out().u32(s.material_num).i16(s.first_adjacent_side_offset).u8(s.edge_count).u8(0);
      }
    });
    // Placed before the brushes, whose base_adjacent_side is an index into these bytes.
    plain(kBrushEdges, *m.brush_edges, 1);
    const auto& nodes = *m.nodes;
    array(kNodes, nodes.size(), 4, 8, [&] {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        out().u32(reference_word(ClipArray::Nodes, count_of(i), 0, kPlanes, 20, nodes[i].plane));
        out().u32(nodes[i].children);
      }
    });
    array(kLeafs, m.leafs->size(), 4, 44, [&] {
      for (const auto& l : *m.leafs) leaf(out(), l);
    });
    // Written ahead of the leaf brush nodes, although its header word comes after theirs, because
    // nodes without a list of their own refer into this array.
    plain(kLeafBrushes, *m.leaf_brushes, 2);
    leaf_brush_nodes();
    plain(kLeafSurfaces, *m.leaf_surfaces, 4);
    plain(kVerts, *m.verts, 4);
    plain(kTriIndices, *m.tri_indices, 2);
    // One bit for each triangle corner, rounded up to whole 32-bit words: 11 triangles have 33
    // corners, (33 + 31) / 32 = 2 words, so 8 bytes.
    const std::size_t edge_bytes = (m.tri_indices->size() + 31) / 32 * 4;
    ORVIK_CHECK(m.edge_bits->empty() || m.edge_bits->size() == edge_bytes,
                "clip map writer: one edge bit per triangle edge, in whole words");
    // Does not go through array(), as no element refers to the bits and no place has to be kept.
    // When the word was given as inline but the map has no bits, the resize supplies zeros of the
    // right length.
    if (writes(kEdgeBits, !m.edge_bits->empty())) {
      std::vector<std::uint8_t> bits(*m.edge_bits);
      bits.resize(edge_bytes, 0);
      zw_.data(1, bits);
    }
    array(kBorders, m.borders->size(), 4, 28, [&] {
      for (const auto& b : *m.borders) {
        for (const float f : b.line) out().f32(f);
        out().f32(b.base_height).f32(b.height_slope).f32(b.start).f32(b.length);
      }
    });
    const auto& partitions = *m.partitions;
    // The border word sits at byte 8, after the two u8 counts, two bytes of padding and first_tri.
    // A partition without borders gets null.
    array(kPartitions, partitions.size(), 4, 12, [&] {
      for (std::size_t i = 0; i < partitions.size(); ++i) {
        const auto& p = partitions[i];
        out().u8(p.tri_count).u8(p.border_count).zeros(2).u32(p.first_tri);
        out().u32(reference_word(ClipArray::Partitions, count_of(i), 8, kBorders, 28, p.borders));
      }
    });
    array(kAabbTrees, m.aabb_trees->size(), 4, 32, [&] {
      for (const auto& n : *m.aabb_trees) {
        for (const float f : n.center) out().f32(f);
        for (const float f : n.half_extents) out().f32(f);
        out().u16(n.material).u16(n.child_count).u32(n.child_or_partition);
      }
    });
    array(kSubModels, m.sub_models->size(), 4, 72, [&] {
      for (const auto& s : *m.sub_models) sub_model(out(), s);
    });
    const auto& brushes = *m.brushes;
    // Brushes are aligned to 16 bytes where the other arrays need 4 or less; the header's brush
    // below uses the same alignment.
    array(kBrushes, brushes.size(), 16, 80, [&] {
      for (std::size_t i = 0; i < brushes.size(); ++i) brush(brushes[i], ClipArray::Brushes, count_of(i));
    });
    plain(kVisibility, *m.visibility, 1);
    // The entities are an asset nested in this one, with a header of their own: name word, string
    // word and string length. The name and the string have to follow in that order before
    // end_asset().
    if (writes(kMapEnts, m.map_ents != nullptr)) {
      const auto& ents = *m.map_ents;
      util::ByteWriter h;
      h.u32(ents.name ? ZoneWriter::kInline : ZoneWriter::kNull);
      h.u32(ents.entity_string.empty() ? ZoneWriter::kNull : ZoneWriter::kInline);
      h.i32(static_cast<std::int32_t>(ents.entity_string.size()));
      zw_.begin_asset(h.data());
      if (ents.name) zw_.string(*ents.name);
      zw_.data(1, ents.entity_string);
      zw_.end_asset();
    }
    // The place is not kept, since nothing refers to this brush by index. Its sides and edges
    // still point into the arrays placed above.
    if (writes(kHeaderBrush, m.header_brush.has_value())) {
      zw_.place(16, 80);
      brush(*m.header_brush, ClipArray::HeaderBrush, 0);
    }
    dyn_entities(0);
    dyn_entities(1);
    // Bytes per entity for each pair of runtime words: k / 2 picks the size and k % 2 the entity
    // list. With 3 entities in list 1, k = 3 reserves 3 × 12 = 36 bytes.
    constexpr std::array<std::uint32_t, 3> kRuntimeSizes = {32, 12, 20};
    for (std::uint32_t k = 0; k < 6; ++k) {
      // Unlike the arrays above, a word other than null is enough here, inline or not. The loop
      // then reserves space in the runtime block and writes no contents to it.
      if (word(kRuntime + 4 * k, !m.dyn_entity_defs[k % 2]->empty()) == ZoneWriter::kNull) continue;
      zw_.push(Block::Runtime);
      zw_.place(4, count_of(m.dyn_entity_defs[k % 2]->size() * kRuntimeSizes[k / 2]));
      zw_.pop();
    }
  }

  // Works in three steps: decide each node's list word, write the node array, then append the
  // lists the nodes own. The words need the lists' addresses before any list is written, so the
  // first step predicts the layout that the last one produces; the two must keep the same order,
  // alignment and sizes.
  void leaf_brush_nodes() {
    const auto& nodes = *map_.leaf_brush_nodes;
    // Marks the nodes whose list is to follow the array. Nodes that share a list already planned
    // stay false, so it is written once.
    std::vector<bool> own_list(nodes.size(), false);
    std::map<const void*, Place> lists;  // own lists by their data: a list met again is named by address
    std::vector<std::uint32_t> words(nodes.size(), 0);
    // Inline lists follow the whole node array, one after the other in node order, so each place is
    // known before the nodes are written.
    const bool inline_array = writes(kLeafBrushNodes, !nodes.empty());
    std::uint32_t next = 0;
    if (inline_array) {
      const auto probe = [&] {
        // Where the node array goes and where the lists after it then lie.
        const std::uint32_t cursor = zw_.cursor(Block::Virtual);
        // Repeats the alignment of 4 and the node size of 20 that array() gets below. With the
        // cursor at 101 and 3 nodes, the array starts at 104 and the lists at 164.
        return (cursor + 3) / 4 * 4 + count_of(nodes.size() * 20);
      };
      next = probe();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const LeafBrushNode& n = nodes[i];
      const auto index = count_of(i);
      // Nodes that hold no brush list keep the word 0 and take no space after the array.
      if (n.leaf_brush_count <= 0 || n.kind != LeafBrushNode::Kind::Brushes) continue;
      std::uint32_t computed = 0;
      // A given word is stored as it stands, and no list is planned for the node, so `next` does
      // not move.
      if (auto it = refs_.element_words.find({ClipArray::LeafBrushNodes, index, 8}); it != refs_.element_words.end()) {
        words[i] = it->second;
        continue;
      }
      if (n.brushes.own) {
        // Sharing goes by the storage pointer, not by contents: two equal lists held separately
        // are both written.
        if (auto it = lists.find(n.brushes.own.get()); it != lists.end()) {
          computed = it->second.word();
        } else {
          computed = ZoneWriter::kInline;
          // Mirrors the alignment of 2 that each list is placed with below.
          next = (next + 1) / 2 * 2;
          lists.emplace(n.brushes.own.get(), Place{Block::Virtual, next});
          next += count_of(n.brushes.own->size() * 2);
        }
      } else {
        // The node names a run in the shared leaf brush array by its first index: start 5 in an
        // array at offset 200 gives offset 210.
        computed = index_word(at(kLeafBrushes), 2, n.brushes.start);
      }
      words[i] = computed;
      own_list[i] = computed == ZoneWriter::kInline;
    }
    const bool written = array(kLeafBrushNodes, nodes.size(), 4, 20, [&] {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const LeafBrushNode& n = nodes[i];
        out().u8(n.axis).u8(0).i16(n.leaf_brush_count).u32(n.contents);
        // The last 12 bytes have two meanings, told apart by the count: split data when it is zero
        // or negative, otherwise the list word and 8 bytes of zeros. A node without brushes that
        // is not a split either gets a default Split.
        if (n.leaf_brush_count <= 0) {
          const auto& s = n.kind == LeafBrushNode::Kind::Split ? n.split : LeafBrushNode::Split{};
          out().f32(s.dist).u32(s.aux).u32(s.children);
        } else {
          out().u32(words[i]).zeros(8);
        }
      }
    });
    if (!written) return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!own_list[i]) continue;
      const auto& list = *nodes[i].brushes.own;
      // The prediction advanced by the list's own size while the node stores its count, so the two
      // have to match for the shared addresses to hold.
      ORVIK_CHECK(list.size() == static_cast<std::size_t>(nodes[i].leaf_brush_count),
                  "clip map writer: an own list as long as the node's count");
      zw_.place(2, count_of(list.size() * 2));
      for (const auto v : list) out().u16(v);
    }
  }

  ZoneWriter& zw_;
  const Clipmap& map_;
  const ClipMapZoneRefs& refs_;
  // Keyed by the header offset of the array's word. Besides the arrays written here it can hold
  // planes that another asset placed.
  std::map<std::uint32_t, Place> placed_;
};

}  // namespace

// Each call makes a new Emitter, so places recorded for one map cannot resolve references of
// another.
ZoneWriter::Place emit_clip_map(ZoneWriter& zw, const Clipmap& map, const ClipMapZoneRefs& refs, bool insert) {
  return Emitter(zw, map, refs).run(insert);
}

// Wraps a single clip map in a zone of its own. The place emit_clip_map returns is dropped because
// nothing else in this zone refers to the map.
std::vector<std::uint8_t> clip_map_zone(const Clipmap& map, const ClipMapZoneRefs& refs) {
  ZoneWriter zw;
  zw.begin({}, {kClipMapMp});
  emit_clip_map(zw, map, refs);
  return make_fastfile(zw.body());
}

}  // namespace testkit
