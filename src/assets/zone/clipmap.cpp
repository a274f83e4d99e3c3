/*
 * Reads the collision map, its entity text and lists of model pieces from a zone stream.
 * read_header first decodes the pointer words and counts of the fixed header; read_arrays then
 * reads the bodies in the order they lie in the stream, which differs in places from the header's
 * order. Arrays that later elements point into are kept with their address, so that address words
 * become indices. The first failure ends the read and is passed up as a ZoneResult error. The
 * functions at the end offer the records to other readers, shared through the stream.
 */
#include "assets/zone/clipmap.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <string_view>
#include <utility>

#include "assets/zone/detail/owned_array.h"
#include "assets/zone/effect.h"
#include "assets/zone/physics.h"
#include "assets/zone/shared_ref.h"

namespace assets::zone {
namespace {

using zone_stream::read_f32;
using zone_stream::read_ptr;
using zone_stream::read_u16;
using zone_stream::read_u32;
using zone_stream::read_u8;
using zone_stream::read_vec3;

// Covers the signed counts of the clip map header, the entity text and the piece list alike.
constexpr std::string_view kNegativeCount = "negative clipmap count";
constexpr std::string_view kTooLarge = "clipmap array too large";

// An array of the clip map and where it was placed: later elements turn address words into indices
// against that place.
template <class E>
struct Placed {
  // A null word leaves this empty array in place, so the list reads as having no elements.
  SharedArray<E> array = zone_stream::empty_array<E>();
  // Absent when nothing was placed; element_index then refuses an address word meant for this
  // array.
  std::optional<Addr> addr;
};

// Where the elements of an earlier array lie, for the pointer words that refer into it. `count` is always
// the header's count, whatever the array came out as.
struct Target {
  std::optional<Addr> addr;
  // Size of an element in the file, which can differ from sizeof of the parsed type.
  std::uint32_t element_size = 1;
  std::uint32_t count = 0;
};

// Call it only after the array has been read, since it copies the address as it stands at that
// moment.
template <class E>
Target target_of(const Placed<E>& placed, std::uint32_t element_size, std::uint32_t count) {
  return {placed.addr, element_size, count};
}

// The index of the element an address word names; the place just past the last element counts too.
ZoneResult<std::optional<std::uint32_t>> element_index(ZonePointer pointer, const Target& target) {
  // Null is no error: the element simply refers to nothing.
  if (pointer.is_null()) return std::optional<std::uint32_t>();
  if (!pointer.is_addr()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  const Addr at = pointer.addr();
  // The offset comparison must come first: the subtraction is unsigned and would wrap for an
  // address before the array.
  if (target.addr && at.block == target.addr->block && at.offset >= target.addr->offset) {
    const std::uint32_t from_start = at.offset - target.addr->offset;
    // With 12-byte elements at offset 100 and a count of 3, 124 gives index 2, 130 is refused for
    // lying inside an element, and 136 gives 3, the end. An index can therefore equal the count,
    // so whoever follows it must check its own element count first.
    if (from_start % target.element_size == 0 && from_start / target.element_size <= target.count) {
      return std::optional<std::uint32_t>(from_start / target.element_size);
    }
  }
  return std::unexpected(ZoneError::bad_offset(at));
}

// Takes the next word of the element, moving its cursor on, and resolves it against the target.
ZoneResult<std::optional<std::uint32_t>> read_index(RecordCursor& element, const Target& target) {
  auto pointer = read_ptr(element);
  if (!pointer) return std::unexpected(pointer.error());
  return element_index(*pointer, target);
}

// The clip map's own arrays: an empty inline array is still placed, so a word may name its place.
constexpr zone_stream::detail::OwnedArrayRules kArrayRules{kTooLarge, true};

// Turns the raw read into a Placed: the vector is moved into shared ownership, and its address is
// kept for target_of.
template <class E>
ZoneResult<Placed<E>> placed_of(ZoneResult<zone_stream::detail::OwnedArray<E>> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  // No address means a null word. An empty inline array does have one and goes on to the line
  // below.
  if (!read->addr) return Placed<E>{};
  return Placed<E>{std::make_shared<const std::vector<E>>(std::move(read->elements)), read->addr};
}

// One array of the clip map: null is empty, inline is placed and parsed element by element, and every other
// word is refused (the arrays are the clip map's own; only planes and leaf brush lists are shared).
template <class E, class Parse>
ZoneResult<Placed<E>> read_clip_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                      std::uint32_t alignment, std::uint32_t element_size, Parse&& parse) {
  return placed_of(zone_stream::detail::read_owned_array<E>(
      stream, pointer, count, alignment, element_size, kArrayRules,
      [&](ZoneStream& s, RecordCursor& element, const zone_stream::detail::ArrayPlace&, std::uint32_t) {
        // Element parsers need neither the array's place nor the element's index, so both are
        // dropped here.
        return parse(s, element);
      }));
}

// Plain little-endian values.
template <class E>
ZoneResult<Placed<E>> read_plain(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  // The alignment is the element's own up to 4: 1 for bytes, 2 for u16, 4 for u32 and Vec3f.
  return placed_of(
      zone_stream::detail::read_owned_plain_array<E>(stream, pointer, count, alignof(E) < 4 ? alignof(E) : 4, kArrayRules));
}

static_assert(sizeof(Vec3f) == 12 && alignof(Vec3f) == 4, "vertices are copied as they lie in the file");

// Records laid out in memory as in the file, the padding aside, are copied as they lie. In a runtime
// block, whose zeros are not the records' defaults, and for any word but inline they are read field by
// field, as every other array is.
template <class E, class Parse>
ZoneResult<Placed<E>> read_clip_records(ZoneStream& stream, ZonePointer pointer, std::uint32_t count, Parse&& parse) {
  // Makes a type with an owning member, such as a shared pointer, fail at compile time, since its
  // bytes cannot be copied from the file.
  static_assert(std::is_trivially_copyable_v<E> && alignof(E) == 4, "records are copied as they lie in the file");
  const auto block = zone_stream::current_block(stream);
  // All three conditions must hold for the copy. With no block pushed, or a word other than
  // inline, the general path decides the result.
  if (pointer.is_inline() && block && !is_runtime_block(*block)) return read_plain<E>(stream, pointer, count);
  // sizeof(E) serves as the size in the file; the assertions below pin it for the types read this
  // way.
  return read_clip_array<E>(stream, pointer, count, 4, sizeof(E), std::forward<Parse>(parse));
}

// The offsets must agree with the field-by-field parsers too, because the same type can go through
// either path. A field added or moved in one of these structs has to be changed in its parser as
// well.
static_assert(sizeof(Plane) == zone_stream::kPlaneSize && offsetof(Plane, dist) == 12 && offsetof(Plane, kind) == 16 &&
              offsetof(Plane, sign_bits) == 17);
// 2 + 2 + 4 + 4 + 12 + 12 + 4 + 2 bytes make 42; two bytes of padding bring the leaf to 44.
static_assert(sizeof(ClipLeaf) == 44 && offsetof(ClipLeaf, brush_contents) == 4 && offsetof(ClipLeaf, mins) == 12 &&
              offsetof(ClipLeaf, leaf_brush_node) == 36 && offsetof(ClipLeaf, vis_row) == 40);
static_assert(sizeof(PartitionBorder) == 28 && offsetof(PartitionBorder, base_height) == 12 &&
              offsetof(PartitionBorder, length) == 24);
static_assert(sizeof(AabbTreeNode) == 32 && offsetof(AabbTreeNode, material) == 24 &&
              offsetof(AabbTreeNode, child_or_partition) == 28);
// Seven floats take the first 28 bytes, then a whole 44-byte leaf follows.
static_assert(sizeof(ClipSubModel) == 72 && offsetof(ClipSubModel, leaf) == 28);

// The fixed slot of a pointer field inside an element, under which an inline asset read through it is known.
Addr slot_of(const RecordCursor& element, std::uint32_t field_offset) {
  // Built from the element's base and not its moving position, so it can be called after later
  // fields have been read. field_offset has to match the offset at which the pointer word was
  // read.
  return {static_cast<ZoneBlock>(element.block), element.base_offset + field_offset};
}

ZoneResult<Plane> parse_plane(ZoneStream&, RecordCursor& element) { return zone_stream::read_brush_plane(element); }

ZoneResult<StaticModelPlacement> parse_static_model(ZoneStream& stream, RecordCursor& element) {
  // The first word is passed over and not kept; the model pointer is at offset 4, the same offset
  // slot_of gets below.
  element.position = 4;
  auto model_ptr = read_ptr(element);
  if (!model_ptr) return std::unexpected(model_ptr.error());
  StaticModelPlacement placement;
  for (float& f : placement.placement) f = read_f32(element);
  // The element's floats are already taken by now. An inline model's data comes from the stream,
  // not from this element's bytes.
  auto model = zone_stream::read_xmodel_ref(stream, slot_of(element, 4), *model_ptr, 4, zone_stream::kXModelHeaderSize);
  if (!model) return std::unexpected(std::move(model.error()));
  placement.model = std::move(*model);
  return placement;
}

// 64 bytes of text and two words make the 72 bytes that read_arrays passes as the element size.
ZoneResult<ClipMaterial> parse_material(ZoneStream&, RecordCursor& element) {
  ClipMaterial material;
  material.name = zone_stream::read_fixed_text(element, 64);
  material.surface_flags = read_u32(element);
  material.contents = read_u32(element);
  return material;
}

// Lives only while read_arrays runs. The map keeps the arrays themselves; this keeps their
// addresses as well, for the elements that refer back to them.
struct ClipArrays {
  Placed<Plane> planes;
  Placed<ClipBrushSide> brush_sides;
  Placed<std::uint8_t> brush_edges;
  Placed<std::uint16_t> leaf_brushes;
  Placed<PartitionBorder> borders;
};

// The header's counts of the arrays others refer into.
struct Counts {
  std::uint32_t planes = 0;
  std::uint32_t brush_sides = 0;
  std::uint32_t brush_edges = 0;
  std::uint32_t leaf_brushes = 0;
  std::uint32_t borders = 0;
};

// Used for the leaf array in the general path and for the leaf inside a sub-model, so it has to
// take exactly 44 bytes.
ClipLeaf parse_leaf(RecordCursor& element) {
  ClipLeaf leaf;
  leaf.first_aabb = read_u16(element);
  leaf.aabb_count = read_u16(element);
  leaf.brush_contents = read_u32(element);
  leaf.aabb_contents = read_u32(element);
  leaf.mins = read_vec3(element);
  leaf.maxs = read_vec3(element);
  leaf.leaf_brush_node = static_cast<std::int32_t>(read_u32(element));
  leaf.vis_row = static_cast<std::int16_t>(read_u16(element));
  // Passes over the padding. The header's own sub-model is read from the middle of a larger
  // record, and without this step the fields after it would be read two bytes early.
  element.position += 2;
  return leaf;
}

// Serves both the sub-model array and the one sub-model embedded in the clip map header.
ClipSubModel parse_sub_model(RecordCursor& element) {
  ClipSubModel model;
  for (float& f : model.values) f = read_f32(element);
  model.leaf = parse_leaf(element);
  return model;
}

// A leaf brush node's own list: inline after the node array, or shared with a node read before.
ZoneResult<LeafBrushList> read_leaf_brush_list(ZoneStream& stream, ZonePointer pointer, std::int16_t count,
                                               const Placed<std::uint16_t>& leaf_brushes,
                                               std::uint32_t leaf_brush_count) {
  // The caller has already dealt with counts of 0 or less, so the cast keeps the value, and at
  // most 32767 * 2 = 65534 bytes are asked for.
  if (pointer.is_inline()) {
    auto data = zone_stream::alloc_block_data(stream, 2, static_cast<std::uint32_t>(count) * 2);
    if (!data) return std::unexpected(std::move(data.error()));
    RecordCursor bytes = zone_stream::cursor(*data);
    LeafBrushList list{0, zone_stream::new_shared_u16_slice(bytes, static_cast<std::uint32_t>(count))};
    // Registered under its address so that a later node can name the same list.
    zone_stream::register_shared_u16_array(stream, data->addr, list.own);
    return list;
  }
  // Null never gets this far, since the node parser turns it into an empty node; other words that
  // are not addresses are refused.
  if (!pointer.is_addr()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  const Addr at = pointer.addr();
  // An address inside the map's leaf brushes becomes an index, with own left null: for an array at
  // 200, the word 206 gives 3. An odd distance, or one past the end, falls through to the shared
  // lookup.
  if (leaf_brushes.addr && at.block == leaf_brushes.addr->block && at.offset >= leaf_brushes.addr->offset) {
    const std::uint32_t from_start = at.offset - leaf_brushes.addr->offset;
    if (from_start % 2 == 0 && from_start / 2 <= leaf_brush_count) return LeafBrushList{from_start / 2, nullptr};
  }
  // Otherwise the address must be the exact start of a u16 array registered earlier, which is how
  // nodes come to share one list.
  auto shared = zone_stream::find_shared_u16_array(stream, at);
  if (!shared) return std::unexpected(std::move(shared.error()));
  return LeafBrushList{0, std::move(*shared)};
}

// Parses a 20-byte node whose last 12 bytes have two readings, chosen by the count. Both start at
// offset 8, so a split distance and a list pointer occupy the same bytes.
ZoneResult<LeafBrushNode> parse_leaf_brush_node(ZoneStream& stream, RecordCursor& element,
                                                const Placed<std::uint16_t>& leaf_brushes,
                                                std::uint32_t leaf_brush_count) {
  LeafBrushNode node;
  node.axis = read_u8(element);
  element.position += 1;
  node.leaf_brush_count = static_cast<std::int16_t>(read_u16(element));
  node.contents = read_u32(element);
  // Zero counts as a split too; only a positive count makes the next word a pointer.
  if (node.leaf_brush_count <= 0) {
    node.kind = LeafBrushNode::Kind::Split;
    node.split.dist = read_f32(element);
    node.split.aux = read_u32(element);
    node.split.children = read_u32(element);
    return node;
  }
  auto brushes_ptr = read_ptr(element);
  if (!brushes_ptr) return std::unexpected(brushes_ptr.error());
  // A positive count with a null pointer is kept as an empty node. Its leaf_brush_count stays as
  // read, so kind has to be looked at before the count.
  if (brushes_ptr->is_null()) {
    node.kind = LeafBrushNode::Kind::Empty;
    return node;
  }
  // An inline list is read at once, so the lists lie in the stream in the order of their nodes.
  auto list = read_leaf_brush_list(stream, *brushes_ptr, node.leaf_brush_count, leaf_brushes, leaf_brush_count);
  if (!list) return std::unexpected(std::move(list.error()));
  node.kind = LeafBrushNode::Kind::Brushes;
  node.brushes = std::move(*list);
  return node;
}

// Reads the fields first and resolves the two pointer words last, because whether a bad edge word
// matters depends on the edge counts that come after it. Takes nothing from the stream itself.
ZoneResult<ClipBrush> parse_brush(RecordCursor& element, const Target& sides, const Target& edges) {
  ClipBrush brush;
  brush.mins = read_vec3(element);
  brush.contents = read_u32(element);
  brush.maxs = read_vec3(element);
  brush.side_count = read_u32(element);
  auto sides_ptr = read_ptr(element);
  if (!sides_ptr) return std::unexpected(sides_ptr.error());
  for (auto& row : brush.axial_material_num) {
    for (auto& v : row) v = static_cast<std::int16_t>(read_u16(element));
  }
  auto edges_ptr = read_ptr(element);
  if (!edges_ptr) return std::unexpected(edges_ptr.error());
  for (auto& row : brush.first_adjacent_side_offsets) {
    for (auto& v : row) v = static_cast<std::int16_t>(read_u16(element));
  }
  bool has_edges = false;
  for (auto& row : brush.edge_count) {
    for (auto& v : row) {
      v = read_u8(element);
      has_edges = has_edges || v != 0;
    }
  }
  // A brush without edges never walks its adjacency: a word that names no edge byte then names nothing.
  auto edge = element_index(*edges_ptr, edges);
  // A null word lands here too and stores an empty index.
  if (edge) {
    brush.base_adjacent_side = *edge;
  } else if (has_edges) {
    return std::unexpected(std::move(edge.error()));
  }
  // The sides word has no such exception: if it is not null and names no side, the brush is
  // refused, whatever its side_count.
  auto side = element_index(*sides_ptr, sides);
  if (!side) return std::unexpected(std::move(side.error()));
  brush.sides = *side;
  return brush;
}

// Parses 96 bytes. The slots passed below are offsets within the element: quat is at 4, origin at
// 20, model at 32, effect at 40, pieces at 44 and preset at 48. Moving a field means changing them
// as well.
ZoneResult<DynamicEntityDef> parse_dyn_entity_def(ZoneStream& stream, RecordCursor& element) {
  DynamicEntityDef def;
  def.kind = read_u32(element);
  for (float& f : def.quat) f = read_f32(element);
  def.origin = read_vec3(element);
  auto model_ptr = read_ptr(element);
  if (!model_ptr) return std::unexpected(model_ptr.error());
  // Inline bodies are taken from the stream in the order model, effect, pieces, preset. Reading
  // further fields of the element in between does not disturb that, as they come from bytes
  // already loaded.
  auto model = zone_stream::read_xmodel_ref(stream, slot_of(element, 32), *model_ptr, 4, zone_stream::kXModelHeaderSize);
  if (!model) return std::unexpected(std::move(model.error()));
  def.model = std::move(*model);
  for (auto& v : def.u16_pair) v = read_u16(element);
  auto fx_ptr = read_ptr(element);
  if (!fx_ptr) return std::unexpected(fx_ptr.error());
  auto pieces_ptr = read_ptr(element);
  if (!pieces_ptr) return std::unexpected(pieces_ptr.error());
  auto preset_ptr = read_ptr(element);
  if (!preset_ptr) return std::unexpected(preset_ptr.error());
  def.health = static_cast<std::int32_t>(read_u32(element));
  def.center_of_mass = read_vec3(element);
  def.moments_of_inertia = read_vec3(element);
  def.products_of_inertia = read_vec3(element);
  def.contents = read_u32(element);
  auto fx = zone_stream::read_fx_ref(stream, slot_of(element, 40), *fx_ptr);
  if (!fx) return std::unexpected(std::move(fx.error()));
  def.destroy_fx = std::move(*fx);
  // No slot is passed: the pieces are read as a plain sub-record, without an alias address.
  auto pieces = zone_stream::read_xmodelpieces_ref(stream, *pieces_ptr);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  def.destroy_pieces = std::move(*pieces);
  auto preset = zone_stream::read_physpreset_ref(stream, slot_of(element, 48), *preset_ptr, 4,
                                                 zone_stream::kPhysPresetHeaderSize);
  if (!preset) return std::unexpected(std::move(preset.error()));
  def.phys_preset = std::move(*preset);
  return def;
}

// The header's pointer words and counts, decoded in offset order before anything else is read.
struct Header {
  ZonePointer name, planes, static_models, materials, brush_sides, brush_edges, nodes, leafs, leaf_brush_nodes,
      leaf_brushes, leaf_surfaces, verts, tri_indices, edge_bits, borders, partitions, aabb_trees, sub_models,
      brushes, visibility, map_ents, header_brush;
  // Two lists, with their lengths in dyn_entity_counts at the same index.
  std::array<ZonePointer, 2> dyn_entity_defs;
  // Two words for each of three element sizes; reserve_runtime_lists tells them apart by position
  // alone.
  std::array<ZonePointer, 6> runtime_lists;
  std::uint32_t static_model_count = 0, material_count = 0, node_count = 0, leaf_count = 0,
                leaf_brush_node_count = 0, leaf_surface_count = 0, vert_count = 0, sub_model_count = 0;
  std::uint32_t triangle_count = 0, partition_count = 0, aabb_count = 0;
  std::uint16_t brush_count = 0;
  std::array<std::uint16_t, 2> dyn_entity_counts{};
  Counts counts;
};

ZoneResult<void> read_header(RecordCursor& header, Header& h, Clipmap& map) {
  // Starts as success and holds the first error from then on.
  ZoneResult<void> status;
  const auto pointer = [&](ZonePointer& out) {
    // Read before the status test, so the cursor moves over the word even after a failure.
    auto p = read_ptr(header);
    if (!status) return;
    if (!p) {
      status = std::unexpected(p.error());
      return;
    }
    out = *p;
  };
  const auto signed_count = [&](std::uint32_t& out) {
    // Read as signed so that a count with the top bit set, such as 0xFFFFFFFF, is refused as
    // negative and not taken for four billion elements.
    const auto value = static_cast<std::int32_t>(read_u32(header));
    if (status && value < 0) status = std::unexpected(ZoneError::invalid(kNegativeCount));
    out = static_cast<std::uint32_t>(value);
  };
  // Each field is taken in order; the first failure sticks and the rest are only passed over.
  pointer(h.name);
  map.head_word = read_u32(header);
  signed_count(h.counts.planes);
  pointer(h.planes);
  // A count read this way has no sign check; too great a size is left to the array reader.
  h.static_model_count = read_u32(header);
  pointer(h.static_models);
  h.material_count = read_u32(header);
  pointer(h.materials);
  h.counts.brush_sides = read_u32(header);
  pointer(h.brush_sides);
  h.counts.brush_edges = read_u32(header);
  pointer(h.brush_edges);
  h.node_count = read_u32(header);
  pointer(h.nodes);
  h.leaf_count = read_u32(header);
  pointer(h.leafs);
  h.leaf_brush_node_count = read_u32(header);
  pointer(h.leaf_brush_nodes);
  h.counts.leaf_brushes = read_u32(header);
  pointer(h.leaf_brushes);
  h.leaf_surface_count = read_u32(header);
  pointer(h.leaf_surfaces);
  h.vert_count = read_u32(header);
  pointer(h.verts);
  signed_count(h.triangle_count);
  pointer(h.tri_indices);
  pointer(h.edge_bits);
  signed_count(h.counts.borders);
  pointer(h.borders);
  signed_count(h.partition_count);
  pointer(h.partitions);
  signed_count(h.aabb_count);
  pointer(h.aabb_trees);
  h.sub_model_count = read_u32(header);
  pointer(h.sub_models);
  h.brush_count = read_u16(header);
  // The 2-byte brush count is followed by two bytes of padding.
  header.position += 2;
  pointer(h.brushes);
  // Negative values are kept as they are; read_arrays treats them as 0 when it works out the size.
  map.vis_row_count = static_cast<std::int32_t>(read_u32(header));
  map.vis_row_bytes = static_cast<std::int32_t>(read_u32(header));
  pointer(h.visibility);
  map.vis_enabled = read_u32(header);
  pointer(h.map_ents);
  pointer(h.header_brush);
  // Takes 72 bytes in place, between the brush pointer and the entity counts.
  map.header_model = parse_sub_model(header);
  h.dyn_entity_counts[0] = read_u16(header);
  h.dyn_entity_counts[1] = read_u16(header);
  pointer(h.dyn_entity_defs[0]);
  pointer(h.dyn_entity_defs[1]);
  // The order matters: entries 0 and 1 belong to the first element size, 2 and 3 to the second, 4
  // and 5 to the third.
  for (ZonePointer& list : h.runtime_lists) pointer(list);
  map.tail_word = read_u32(header);
  return status;
}

// Moves a finished read into placed and lets the map's field share the same vector. On an error
// neither is touched.
template <class E>
ZoneResult<void> take(ZoneResult<Placed<E>> read, Placed<E>& placed, SharedArray<E>& field) {
  if (!read) return std::unexpected(std::move(read.error()));
  placed = std::move(*read);
  field = placed.array;
  return {};
}

// For arrays that nothing later refers into: the address is dropped along with the local Placed.
template <class E>
ZoneResult<void> take(ZoneResult<Placed<E>> read, SharedArray<E>& field) {
  Placed<E> placed;
  return take(std::move(read), placed, field);
}

ZoneResult<Placed<Plane>> read_planes(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  if (pointer.is_addr()) {
    // The render world's planes, read before; the clip map's count is not held against their length.
    auto shared = zone_stream::find_shared_planes(stream, pointer.addr());
    if (!shared) return std::unexpected(std::move(shared.error()));
    // The shared array's address becomes the place, so the plane words of brush sides and nodes
    // resolve against it just as for planes read inline.
    return Placed<Plane>{std::move(*shared), pointer.addr()};
  }
  return read_clip_records<Plane>(stream, pointer, count, parse_plane);
}

// Space in the Runtime block for the lists the game fills in per dynamic entity; nothing is read.
ZoneResult<void> reserve_runtime_lists(ZoneStream& stream, const Header& h) {
  // Indexed by k / 2, while k % 2 picks the entity count: list 3 has 12-byte elements and the
  // second count.
  constexpr std::array<std::uint32_t, 3> kElementSizes = {32, 12, 20};
  for (std::size_t k = 0; k < h.runtime_lists.size(); ++k) {
    if (h.runtime_lists[k].is_null()) continue;
    // At most 65535 * 32 = 2097120, so the product cannot overflow.
    const std::uint32_t size = std::uint32_t{h.dyn_entity_counts[k % 2]} * kElementSizes[k / 2];
    // Pushed and popped for each list, which leaves the caller's block current afterwards.
    zone_stream::push_block(stream, ZoneBlock::Runtime);
    auto reserved = zone_stream::reserve_block_data(stream, 4, size);
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    if (auto popped = zone_stream::pop_block(stream); !popped) return std::unexpected(popped.error());
  }
  return {};
}

// Each read takes its bytes from wherever the stream stands, so these calls must stay in the order
// in which the bodies lie in the file; swapping two of them would hand one array the other's
// bytes. Several lambdas resolve pointer words against arrays read earlier in this function, which
// fixes the order a second time.
ZoneResult<void> read_arrays(ZoneStream& stream, const Header& h, Clipmap& map) {
  ClipArrays a;
  const Counts& n = h.counts;
  auto name = zone_stream::read_cstring(stream, h.name);
  if (!name) return std::unexpected(std::move(name.error()));
  map.name = std::move(*name);
  if (auto r = take(read_planes(stream, h.planes, n.planes), a.planes, map.planes); !r) return r;
  if (auto r = take(read_clip_array<StaticModelPlacement>(stream, h.static_models, h.static_model_count, 4, 80,
                                                          parse_static_model),
                    map.static_models);
      !r) {
    return r;
  }
  if (auto r = take(read_clip_array<ClipMaterial>(stream, h.materials, h.material_count, 4, 72, parse_material),
                    map.materials);
      !r) {
    return r;
  }
  // Uses the header's count, even when the planes came in shared and have another length.
  const Target planes = target_of(a.planes, zone_stream::kPlaneSize, n.planes);
  // Takes 11 of the element's 12 bytes; the last is left unread.
  const auto parse_side = [&](ZoneStream&, RecordCursor& element) -> ZoneResult<ClipBrushSide> {
    ClipBrushSide side;
    auto plane = read_index(element, planes);
    if (!plane) return std::unexpected(std::move(plane.error()));
    side.plane = *plane;
    side.material_num = read_u32(element);
    side.first_adjacent_side_offset = static_cast<std::int16_t>(read_u16(element));
    side.edge_count = read_u8(element);
    return side;
  };
  if (auto r = take(read_clip_array<ClipBrushSide>(stream, h.brush_sides, n.brush_sides, 4, 12, parse_side),
                    a.brush_sides, map.brush_sides);
      !r) {
    return r;
  }
  if (auto r = take(read_plain<std::uint8_t>(stream, h.brush_edges, n.brush_edges), a.brush_edges, map.brush_edges);
      !r) {
    return r;
  }
  const auto parse_node = [&](ZoneStream&, RecordCursor& element) -> ZoneResult<ClipNode> {
    ClipNode node;
    auto plane = read_index(element, planes);
    if (!plane) return std::unexpected(std::move(plane.error()));
    node.plane = *plane;
    node.children = read_u32(element);
    return node;
  };
  if (auto r = take(read_clip_array<ClipNode>(stream, h.nodes, h.node_count, 4, 8, parse_node), map.nodes); !r) {
    return r;
  }
  const auto parse_leaf_element = [](ZoneStream&, RecordCursor& element) -> ZoneResult<ClipLeaf> {
    return parse_leaf(element);
  };
  if (auto r = take(read_clip_records<ClipLeaf>(stream, h.leafs, h.leaf_count, parse_leaf_element), map.leafs);
      !r) {
    return r;
  }
  // The nodes refer into the leaf brushes, so those come first although their header fields come after.
  if (auto r = take(read_plain<std::uint16_t>(stream, h.leaf_brushes, n.leaf_brushes), a.leaf_brushes,
                    map.leaf_brushes);
      !r) {
    return r;
  }
  // Passes the stream on, since a node's inline list follows the node array. a.leaf_brushes is
  // captured by reference and already filled.
  const auto parse_lbn = [&](ZoneStream& s, RecordCursor& element) {
    return parse_leaf_brush_node(s, element, a.leaf_brushes, n.leaf_brushes);
  };
  if (auto r = take(read_clip_array<LeafBrushNode>(stream, h.leaf_brush_nodes, h.leaf_brush_node_count, 4, 20,
                                                   parse_lbn),
                    map.leaf_brush_nodes);
      !r) {
    return r;
  }
  if (auto r = take(read_plain<std::uint32_t>(stream, h.leaf_surfaces, h.leaf_surface_count), map.leaf_surfaces); !r) {
    return r;
  }
  if (auto r = take(read_plain<Vec3f>(stream, h.verts, h.vert_count), map.verts); !r) return r;
  // The product is made in 64 bits, where it cannot wrap. 715827882 triangles give 2147483646
  // indices and pass; one more is refused. The bound also keeps indices + 31 below from
  // overflowing.
  const std::uint64_t index_count = std::uint64_t{h.triangle_count} * 3;
  if (index_count >= 0x80000000u) return std::unexpected(ZoneError::invalid(kTooLarge));
  const auto indices = static_cast<std::uint32_t>(index_count);
  if (auto r = take(read_plain<std::uint16_t>(stream, h.tri_indices, indices), map.tri_indices); !r) return r;
  // One bit for each index, rounded up to whole 4-byte words: 11 triangles have 33 indices and
  // take 8 bytes.
  if (auto r = take(read_plain<std::uint8_t>(stream, h.edge_bits, (indices + 31) / 32 * 4), map.edge_bits); !r) {
    return r;
  }
  const auto parse_border = [](ZoneStream&, RecordCursor& element) -> ZoneResult<PartitionBorder> {
    PartitionBorder border;
    border.line = read_vec3(element);
    border.base_height = read_f32(element);
    border.height_slope = read_f32(element);
    border.start = read_f32(element);
    border.length = read_f32(element);
    return border;
  };
  if (auto r = take(read_clip_records<PartitionBorder>(stream, h.borders, n.borders, parse_border), a.borders,
                    map.borders);
      !r) {
    return r;
  }
  // 28 is the border's size in the file, pinned by the assertion on PartitionBorder.
  const Target borders = target_of(a.borders, 28, n.borders);
  const auto parse_partition = [&](ZoneStream&, RecordCursor& element) -> ZoneResult<TriPartition> {
    TriPartition partition;
    partition.tri_count = read_u8(element);
    partition.border_count = read_u8(element);
    element.position += 2;
    partition.first_tri = read_u32(element);
    auto first = read_index(element, borders);
    if (!first) return std::unexpected(std::move(first.error()));
    partition.borders = *first;
    return partition;
  };
  if (auto r = take(read_clip_array<TriPartition>(stream, h.partitions, h.partition_count, 4, 12, parse_partition),
                    map.partitions);
      !r) {
    return r;
  }
  const auto parse_aabb = [](ZoneStream&, RecordCursor& element) -> ZoneResult<AabbTreeNode> {
    AabbTreeNode node;
    node.center = read_vec3(element);
    node.half_extents = read_vec3(element);
    node.material = read_u16(element);
    node.child_count = read_u16(element);
    node.child_or_partition = read_u32(element);
    return node;
  };
  if (auto r = take(read_clip_records<AabbTreeNode>(stream, h.aabb_trees, h.aabb_count, parse_aabb),
                    map.aabb_trees);
      !r) {
    return r;
  }
  const auto parse_model = [](ZoneStream&, RecordCursor& element) -> ZoneResult<ClipSubModel> {
    return parse_sub_model(element);
  };
  if (auto r = take(read_clip_records<ClipSubModel>(stream, h.sub_models, h.sub_model_count, parse_model),
                    map.sub_models);
      !r) {
    return r;
  }
  // Made only now, but from arrays read long before; both went into a so that their addresses
  // would still be known here.
  const Target sides = target_of(a.brush_sides, 12, n.brush_sides);
  const Target edges = target_of(a.brush_edges, 1, n.brush_edges);
  const auto parse_brush_element = [&](ZoneStream&, RecordCursor& element) { return parse_brush(element, sides, edges); };
  // Brushes are aligned to 16, unlike the arrays before them.
  if (auto r = take(read_clip_array<ClipBrush>(stream, h.brushes, h.brush_count, 16, 80, parse_brush_element),
                    map.brushes);
      !r) {
    return r;
  }
  // A negative row count or row size counts as 0, so -1 rows of 64 bytes give an empty array. The
  // 64-bit product is checked before it is narrowed: 65536 * 65536 would otherwise become 0.
  const std::uint64_t vis_bytes = std::uint64_t{map.vis_row_count > 0 ? static_cast<std::uint32_t>(map.vis_row_count) : 0u} *
                                  (map.vis_row_bytes > 0 ? static_cast<std::uint32_t>(map.vis_row_bytes) : 0u);
  if (vis_bytes > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("visibility too large"));
  auto visibility = zone_stream::detail::read_owned_plain_array<std::uint8_t, util::ByteList>(
      stream, h.visibility, static_cast<std::uint32_t>(vis_bytes), 1, kArrayRules);
  if (!visibility) return std::unexpected(std::move(visibility.error()));
  // Not assigned after a null word, while an inline array of no bytes does set it.
  if (visibility->addr) map.visibility = std::make_shared<const util::ByteList>(std::move(visibility->elements));
  auto ents = zone_stream::read_map_ents_ref(stream, h.map_ents);
  if (!ents) return std::unexpected(std::move(ents.error()));
  map.map_ents = std::move(*ents);
  // A single brush laid out like an element of the brush array, with the same alignment and size.
  // A word that is not inline leaves header_brush as it was constructed.
  if (h.header_brush.is_inline()) {
    auto data = zone_stream::alloc_block_data(stream, 16, 80);
    if (!data) return std::unexpected(std::move(data.error()));
    RecordCursor element = zone_stream::cursor(*data);
    auto brush = parse_brush(element, sides, edges);
    if (!brush) return std::unexpected(std::move(brush.error()));
    map.header_brush = std::move(*brush);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    if (auto r = take(read_clip_array<DynamicEntityDef>(stream, h.dyn_entity_defs[k], h.dyn_entity_counts[k], 4, 96,
                                                        parse_dyn_entity_def),
                      map.dyn_entity_defs[k]);
        !r) {
      return r;
    }
  }
  // Comes last and takes block space only, so the stream has already been read to the end of the
  // map's data.
  return reserve_runtime_lists(stream, h);
}

}  // namespace

namespace clipmap {

// Decodes the header, then the bodies; h is needed only between the two. The map is returned only
// when both succeed, so a half-filled one never reaches the caller.
ZoneResult<Clipmap> read_clip_map(ZoneStream& stream, RecordCursor& header) {
  Clipmap map;
  Header h;
  if (auto decoded = read_header(header, h, map); !decoded) return std::unexpected(std::move(decoded.error()));
  if (auto read = read_arrays(stream, h, map); !read) return std::unexpected(std::move(read.error()));
  return map;
}

// Both pointer words and the count are taken from the header first, then the name and the text
// from the stream, in that order.
ZoneResult<MapEnts> read_map_ents(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  auto text_ptr = read_ptr(header);
  if (!text_ptr) return std::unexpected(text_ptr.error());
  const auto char_count = static_cast<std::int32_t>(read_u32(header));
  if (char_count < 0) return std::unexpected(ZoneError::invalid(kNegativeCount));
  MapEnts ents;
  auto name = zone_stream::read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(std::move(name.error()));
  ents.name = std::move(*name);
  // Without text the count has no effect beyond the sign check above.
  if (text_ptr->is_null()) return ents;
  if (!text_ptr->is_inline()) return std::unexpected(ZoneError::bad_pointer(text_ptr->word()));
  auto text = zone_stream::alloc_block_data(stream, 1, static_cast<std::uint32_t>(char_count));
  if (!text) return std::unexpected(std::move(text.error()));
  // The bytes are moved in as they lie, char_count of them, with no search for a terminator.
  ents.entity_string = std::move(text->bytes);
  return ents;
}

// Goes through the same reader as the clip map's arrays, so null gives an empty list and an
// address word is refused.
ZoneResult<SharedArray<ModelPiece>> read_model_pieces(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  const auto parse_piece = [](ZoneStream& s, RecordCursor& element) -> ZoneResult<ModelPiece> {
    auto model_ptr = read_ptr(element);
    if (!model_ptr) return std::unexpected(model_ptr.error());
    ModelPiece piece;
    piece.offset = read_vec3(element);
    // Slot 0, because the model pointer is the first word of the 16-byte element.
    auto model = zone_stream::read_xmodel_ref(s, slot_of(element, 0), *model_ptr, 4, zone_stream::kXModelHeaderSize);
    if (!model) return std::unexpected(std::move(model.error()));
    piece.model = std::move(*model);
    return piece;
  };
  auto pieces = read_clip_array<ModelPiece>(stream, pointer, count, 4, 16, parse_piece);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  // Only the elements are handed on; nothing refers into this array, so its address is dropped.
  return std::move(pieces->array);
}

}  // namespace clipmap

namespace zone_stream {

// Matches the type as well as the address: only a vector of planes registered at exactly this
// address is found.
ZoneResult<SharedArray<Plane>> find_shared_planes(const ZoneStream& stream, Addr addr) {
  return lookup_shared<std::vector<Plane>>(stream, addr);
}

// Unlike read_planes, this goes through read_array, which registers an inline array in the stream;
// such an entry is what the clip map's address word finds later.
ZoneResult<SharedArray<Plane>> read_plane_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return read_array<Plane>(stream, pointer, count, 4, kPlaneSize,
                           [](ZoneStream&, RecordCursor& element) -> ZoneResult<Plane> { return read_brush_plane(element); });
}

ZoneResult<std::shared_ptr<const Clipmap>> read_clip_map_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment, std::uint32_t header_size) {
  // No alias address is given, in contrast to the models, effects and presets read through a slot.
  return read_asset<Clipmap>(stream, std::nullopt, pointer, alignment, header_size, true, clipmap::read_clip_map);
}

ZoneResult<std::shared_ptr<const Clipmap>> read_clip_map_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size) {
  return read_clip_map_ref(stream, pointer, 4, header_size);
}

ZoneResult<std::shared_ptr<const MapEnts>> read_map_ents_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_asset<MapEnts>(stream, std::nullopt, pointer, 4, clipmap::kMapEntsHeaderSize, true, clipmap::read_map_ents);
}

ZoneResult<std::shared_ptr<const XModelPieces>> read_xmodelpieces_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<XModelPieces>(
      stream, pointer, 4, kXModelPiecesHeaderSize, [](ZoneStream& s, RecordCursor& header) -> ZoneResult<XModelPieces> {
        auto name_ptr = read_ptr(header);
        if (!name_ptr) return std::unexpected(name_ptr.error());
        // Signed for the same reason as in the header: a negative count is refused before it is
        // cast.
        const auto count = static_cast<std::int32_t>(read_u32(header));
        if (count < 0) return std::unexpected(ZoneError::invalid(kNegativeCount));
        auto pieces_ptr = read_ptr(header);
        if (!pieces_ptr) return std::unexpected(pieces_ptr.error());
        XModelPieces record;
        // The name's bytes lie before the pieces, so it is read first although both pointers are
        // already known.
        auto name = read_cstring(s, *name_ptr);
        if (!name) return std::unexpected(std::move(name.error()));
        record.name = std::move(*name);
        auto pieces = clipmap::read_model_pieces(s, *pieces_ptr, static_cast<std::uint32_t>(count));
        if (!pieces) return std::unexpected(std::move(pieces.error()));
        record.pieces = std::move(*pieces);
        return record;
      });
}

}  // namespace zone_stream
}  // namespace assets::zone
