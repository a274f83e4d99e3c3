/*
 * Decodes the render world of a map: surfaces, cells, lights, lightmaps and static models.
 * parse_header first takes the whole header, putting plain values into the GfxWorld and pointers
 * and counts into a Header. read_body then follows the pointers in stream order, so its steps
 * cannot be rearranged. Data arrays are read into owned lists, while runtime arrays only reserve
 * space in their own block. Counts are checked before they are multiplied into byte sizes, and the
 * first error ends the decoding.
 */
#include "assets/zone/gfx_world.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "assets/zone/clipmap.h"
#include "assets/zone/detail/owned_array.h"
#include "assets/zone/image.h"
#include "assets/zone/material.h"
#include "assets/zone/shared_ref.h"

namespace assets::zone {
namespace {

using zone_stream::read_f32;
using zone_stream::read_ptr;
using zone_stream::read_u16;
using zone_stream::read_u32;
using zone_stream::read_u8;
using zone_stream::read_vec3;

constexpr std::string_view kNegativeCount = "negative gfxworld count";
constexpr std::string_view kOverflow = "gfxworld count overflow";

ZoneError overflow() { return ZoneError::invalid(kOverflow); }

using zone_stream::detail::ArrayPlace;

// The world's own arrays: null and a count of 0 place nothing (not even alignment), only inline is read.
constexpr zone_stream::detail::OwnedArrayRules kArrayRules{kOverflow, false};

// Keeps the elements and drops where they were placed. A reader that needs the address of its
// array or of a field gets it through the ArrayPlace passed to the callback with the element
// index.
template <class E, class Read>
ZoneResult<std::vector<E>> read_family(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                       std::uint32_t element_size, std::uint32_t alignment, Read&& read_element) {
  auto read = zone_stream::detail::read_owned_array<E>(stream, pointer, count, alignment, element_size, kArrayRules,
                                                       std::forward<Read>(read_element));
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->elements);
}

// Plain little-endian values of the family: points, bytes and words.
template <class E>
ZoneResult<std::vector<E>> read_plain_family(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                             std::uint32_t alignment) {
  // No element size is passed: the values are copied as they lie, so E must have exactly the
  // layout of the file.
  auto read = zone_stream::detail::read_owned_plain_array<E>(stream, pointer, count, alignment, kArrayRules);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->elements);
}

static_assert(sizeof(Vec3f) == 12, "points are copied as they lie in the file");

// Bytes behind a word that may only be null or inline, placed in the current block.
ZoneResult<std::vector<std::uint8_t>> skip_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t alignment,
                                                 std::uint32_t size) {
  // A null word places nothing, whatever the size says. An insert word or an address is refused,
  // since these arrays are not shared.
  if (pointer.is_null()) return std::vector<std::uint8_t>();
  if (!pointer.is_inline()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  auto data = zone_stream::skip_block_data(stream, alignment, size);
  if (!data) return std::unexpected(std::move(data.error()));
  return std::move(data->bytes);
}

// As skip_array, straight into a byte list that is not cleared first: for the arrays of megabytes.
ZoneResult<util::ByteList> skip_byte_list(ZoneStream& stream, ZonePointer pointer, std::uint32_t alignment,
                                          std::uint32_t size) {
  if (pointer.is_null()) return util::ByteList();
  if (!pointer.is_inline()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  // When the stream keeps nothing or passes over this asset, the bytes must still be skipped so
  // that the stream and the block stay in step. The caller then gets an empty list although the
  // size was not 0.
  if (!stream.keep || stream.pass_over) {
    auto skipped = zone_stream::skip_block_data(stream, alignment, size);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
    return util::ByteList();
  }
  util::ByteList bytes;
  auto placed = zone_stream::read_block_values(stream, alignment, size, bytes);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return bytes;
}

// The count must be at most 0x7FFFFFFF so that doubling it fits in 32 bits. The caller's index
// count meets this because HeaderParse::count refuses negative values.
ZoneResult<std::vector<std::uint16_t>> read_inline_u16_array(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t count) {
  auto bytes = skip_array(stream, pointer, 2, count * 2);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The length comes from the bytes that were returned, not from the count, so the copy cannot run
  // past them.
  std::vector<std::uint16_t> values(bytes->size() / 2);
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!values.empty()) std::memcpy(values.data(), bytes->data(), values.size() * 2);
  return values;
}

template <class E>
std::vector<E> copy_of(const SharedArray<E>& shared) {
  return std::vector<E>(shared->begin(), shared->end());
}

// A u16 array that may be shared with an earlier one by address, kept as an owned copy.
ZoneResult<std::vector<std::uint16_t>> read_u16_list(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  // The shared array may also belong to an earlier record, so its values are copied and not moved
  // out.
  auto shared = zone_stream::read_u16_array(stream, pointer, count);
  if (!shared) return std::unexpected(std::move(shared.error()));
  return copy_of(*shared);
}

// Space in the Runtime block that the game fills in; nothing is read. A size of 0 still aligns.
ZoneResult<void> reserve_runtime_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t alignment,
                                       std::uint32_t size) {
  if (pointer.is_null()) return {};
  if (!pointer.is_inline()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  // The Runtime block is current just for the reservation. Without the pop, the next array would
  // be placed in Runtime and later addresses into its proper block would be off.
  zone_stream::push_block(stream, ZoneBlock::Runtime);
  auto reserved = zone_stream::reserve_block_data(stream, alignment, size);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  return zone_stream::pop_block(stream);
}

// a × b as a runtime size: fails when it does not fit in 32 bits or reaches `limit`.
ZoneResult<std::uint32_t> product_below(std::uint32_t a, std::uint32_t b, std::uint64_t limit) {
  // Multiplied in 64 bits, where two 32-bit factors cannot overflow. Callers that go on to
  // multiply by 4 pass the limit 0x40000000, because 0x3FFFFFFF × 4 = 0xFFFFFFFC still fits.
  const std::uint64_t p = std::uint64_t{a} * b;
  if (p > 0xFFFFFFFFu || p >= limit) return std::unexpected(overflow());
  return static_cast<std::uint32_t>(p);
}

template <std::size_t N>
std::array<std::uint32_t, N> read_words(RecordCursor& cursor) {
  std::array<std::uint32_t, N> out;
  for (auto& w : out) w = read_u32(cursor);
  return out;
}

// ---- Cells, box trees and portals ----

// The inline node index lists of one cell array, in reading order; a later list at an address wins.
struct InlineU16List {
  std::uint32_t offset = 0;
  ZoneBlock block = ZoneBlock::Virtual;
  std::vector<std::uint16_t> values;
};
using InlineU16ListTable = std::vector<InlineU16List>;

// A null word gives an empty list even if the count is not 0. An inline list is read and
// remembered in the table. An address must fall into a list remembered earlier, of which it may
// name any part.
ZoneResult<std::vector<std::uint16_t>> read_node_index_list(ZoneStream& stream, InlineU16ListTable& table,
                                                            ZonePointer pointer, std::uint16_t count) {
  if (pointer.is_null()) return std::vector<std::uint16_t>();
  if (pointer.is_insert()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  if (pointer.is_inline()) {
    auto list = zone_stream::detail::read_owned_plain_array<std::uint16_t>(stream, pointer, count, 2, kArrayRules);
    if (!list) return std::unexpected(std::move(list.error()));
    // A list that placed nothing has no address and is not remembered, so no later word can match
    // it.
    if (list->addr) table.push_back({list->addr->offset, list->addr->block, list->elements});
    return std::move(list->elements);
  }
  const Addr at = pointer.addr();
  // Runs from the newest list to the oldest. That makes the later one win when two cover the same
  // address.
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    // The end itself still matches, but there the start equals the list's length, so only a count
    // of 0 passes the check below.
    const std::uint64_t end = std::uint64_t{it->offset} + 2 * std::uint64_t{it->values.size()};
    if (it->block != at.block || at.offset < it->offset || at.offset > end) continue;
    // A list of 5 values at offset 100 ends at 110. Address 104 gives start 2, so a count of 3
    // fits exactly and a count of 4 fails.
    const std::size_t start = (at.offset - it->offset) / 2;
    // A match that is too short is an error at once; older lists are not tried.
    if (start + count > it->values.size()) return std::unexpected(ZoneError::bad_offset(at));
    return std::vector<std::uint16_t>(it->values.begin() + static_cast<std::ptrdiff_t>(start),
                                      it->values.begin() + static_cast<std::ptrdiff_t>(start + count));
  }
  return std::unexpected(ZoneError::bad_offset(at));
}

// The 44-byte record is two points, six 16-bit values, the list word and the child offset. The
// index count is not kept, since the list's own length replaces it.
ZoneResult<CellAabbNode> read_cell_aabb_node(ZoneStream& stream, RecordCursor& element, InlineU16ListTable& table) {
  CellAabbNode node;
  node.mins = read_vec3(element);
  node.maxs = read_vec3(element);
  node.child_count = read_u16(element);
  node.surface_count = read_u16(element);
  node.first_surface = read_u16(element);
  node.aux_a = read_u16(element);
  node.aux_b = read_u16(element);
  const std::uint16_t index_count = read_u16(element);
  auto list_ptr = read_ptr(element);
  if (!list_ptr) return std::unexpected(list_ptr.error());
  node.child_offset = static_cast<std::int32_t>(read_u32(element));
  auto list = read_node_index_list(stream, table, *list_ptr, index_count);
  if (!list) return std::unexpected(std::move(list.error()));
  node.index_list = std::move(*list);
  return node;
}

ZoneResult<CellPortal> read_cell_portal(ZoneStream& stream, RecordCursor& element, const ArrayPlace& cells) {
  // The first 12 bytes of the 68-byte record are passed over; reading starts at the head words.
  element.position = 12;
  CellPortal portal;
  portal.head_words = read_words<4>(element);
  portal.aux_short = read_u16(element);
  portal.aux_byte = read_u8(element);
  element.position += 1;
  auto target = read_ptr(element);
  if (!target) return std::unexpected(target.error());
  auto vertices_ptr = read_ptr(element);
  if (!vertices_ptr) return std::unexpected(vertices_ptr.error());
  // One byte, so a portal has at most 255 vertices.
  const std::uint8_t vertex_count = read_u8(element);
  element.position += 3;
  portal.tail_words = read_words<4>(element);
  portal.word_a = read_u32(element);
  portal.word_b = read_u32(element);
  // The target is an address into the cell array now being read, so it is compared with that
  // array's block and base. The lower bound also keeps the subtraction below from wrapping around.
  if (!target->is_addr() || target->addr().block != cells.block || target->addr().offset < cells.base) {
    return std::unexpected(ZoneError::bad_pointer(target->word()));
  }
  // Turns the address into an index: two cell sizes past the base is cell 2. An address inside a
  // cell gives that cell.
  portal.target_cell = (target->addr().offset - cells.base) / gfxworld::kCellSize;
  // Read after the target check, so a bad target is reported before any vertex is touched.
  auto vertices = read_plain_family<Vec3f>(stream, *vertices_ptr, vertex_count, 4);
  if (!vertices) return std::unexpected(std::move(vertices.error()));
  portal.vertices = std::move(*vertices);
  return portal;
}

// The cells argument is the place of the whole cell array and is handed down to the portals. The
// table holds the index lists of the cells read so far as well as those of this one.
ZoneResult<WorldCell> read_cell(ZoneStream& stream, RecordCursor& element, const ArrayPlace& cells,
                                InlineU16ListTable& table) {
  WorldCell cell;
  cell.values = read_words<6>(element);
  // Every count and word is checked before any child is read.
  std::array<std::uint32_t, 3> counts{};
  // In header order: nodes, portals, words and bytes. The fourth has no entry in counts because
  // its count is a single byte that cannot be negative.
  std::array<ZonePointer, 4> pointers{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto count = static_cast<std::int32_t>(read_u32(element));
    if (count < 0) return std::unexpected(ZoneError::invalid(kNegativeCount));
    counts[k] = static_cast<std::uint32_t>(count);
    auto p = read_ptr(element);
    if (!p) return std::unexpected(p.error());
    pointers[k] = *p;
  }
  const std::uint8_t byte_count = read_u8(element);
  element.position += 3;
  auto bytes_ptr = read_ptr(element);
  if (!bytes_ptr) return std::unexpected(bytes_ptr.error());
  pointers[3] = *bytes_ptr;

  // From here on the order is that of the stream: nodes with their index lists, portals with their
  // vertices, then words and bytes.
  auto nodes = read_family<CellAabbNode>(stream, pointers[0], counts[0], 44, 4,
                                         [&](ZoneStream& s, RecordCursor& e, const ArrayPlace&, std::uint32_t) {
                                           return read_cell_aabb_node(s, e, table);
                                         });
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  cell.aabb_nodes = std::move(*nodes);
  auto portals = read_family<CellPortal>(stream, pointers[1], counts[1], 68, 4,
                                         [&](ZoneStream& s, RecordCursor& e, const ArrayPlace&, std::uint32_t) {
                                           // Passes on the place of the cells, not the portal
                                           // array's own place that the callback receives, because
                                           // a portal's target is measured from the cells.
                                           return read_cell_portal(s, e, cells);
                                         });
  if (!portals) return std::unexpected(std::move(portals.error()));
  cell.portals = std::move(*portals);
  auto words = read_plain_family<std::uint32_t>(stream, pointers[2], counts[2], 4);
  if (!words) return std::unexpected(std::move(words.error()));
  cell.words = std::move(*words);
  auto bytes = read_plain_family<std::uint8_t>(stream, pointers[3], byte_count, 1);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  cell.bytes = std::move(*bytes);
  return cell;
}

// One table serves the whole cell array, so a node may name an index list read for an earlier
// cell. It ends with this call, and lists of other arrays cannot be named.
ZoneResult<std::vector<WorldCell>> read_world_cells(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  InlineU16ListTable table;
  return read_family<WorldCell>(stream, pointer, count, gfxworld::kCellSize, 4,
                                [&](ZoneStream& s, RecordCursor& e, const ArrayPlace& place, std::uint32_t) {
                                  return read_cell(s, e, place, table);
                                });
}

// ---- Surface, model, light and image records ----

template <class T, class Read>
ZoneResult<void> read_ref_into(std::shared_ptr<const T>& out, ZonePointer pointer, Read&& read) {
  // The output is set only on success and keeps its old value on an error.
  auto ref = read(pointer);
  if (!ref) return std::unexpected(std::move(ref.error()));
  out = std::move(*ref);
  return {};
}

// The field is the address of the word that holds the pointer. Given as the alias, it lets a later
// word refer to the same material through this one.
ZoneResult<void> read_material_at(ZoneStream& stream, std::shared_ptr<const Material>& out, Addr field,
                                  ZonePointer pointer) {
  return read_ref_into(out, pointer, [&](ZonePointer p) {
    return zone_stream::read_material_ref(stream, field, p, 4, zone_stream::kMaterialHeaderSize);
  });
}

// The field is optional because images named directly by the world header have no lasting address
// to offer.
ZoneResult<void> read_image_at(ZoneStream& stream, std::shared_ptr<const GfxImage>& out, std::optional<Addr> field,
                               ZonePointer pointer) {
  return read_ref_into(out, pointer, [&](ZonePointer p) {
    return zone_stream::read_image_ref(stream, field, p, 4, zone_stream::kImageHeaderSize);
  });
}

// The material word is at offset 16, after 4 + 4 + 2 + 2 + 4 bytes, and place.field must name the
// same offset. The full record is 48 bytes and is taken before the material is followed.
ZoneResult<DrawSurface> read_draw_surface(ZoneStream& stream, RecordCursor& e, const ArrayPlace& place,
                                          std::uint32_t index) {
  DrawSurface s;
  s.aux_word = read_u32(e);
  s.base_vertex = read_u32(e);
  s.aux_count = read_u16(e);
  s.tri_count = read_u16(e);
  s.base_index = read_u32(e);
  auto material = read_ptr(e);
  if (!material) return std::unexpected(material.error());
  s.lightmap_index = read_u8(e);
  s.reflection_probe_index = read_u8(e);
  s.primary_light_index = read_u8(e);
  s.flags = read_u8(e);
  s.mins = read_vec3(e);
  s.maxs = read_vec3(e);
  if (auto r = read_material_at(stream, s.material, place.field(index, 16), *material); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return s;
}

// The model word is at offset 56: distance 4, origin 12, three axis rows 36 and scale 4. If a
// field is added or moved before it, the offset given to place.field has to follow.
ZoneResult<StaticModelDraw> read_static_model_draw(ZoneStream& stream, RecordCursor& e, const ArrayPlace& place,
                                                   std::uint32_t index) {
  StaticModelDraw d;
  d.cull_distance = read_f32(e);
  d.origin = read_vec3(e);
  for (auto& row : d.axis) row = read_vec3(e);
  d.scale = read_f32(e);
  auto model_ptr = read_ptr(e);
  if (!model_ptr) return std::unexpected(model_ptr.error());
  for (auto& v : d.aux_shorts) v = read_u16(e);
  d.reflection_probe_index = read_u8(e);
  d.primary_light_index = read_u8(e);
  d.aux_short = read_u16(e);
  d.aux_byte = read_u8(e);
  auto model = zone_stream::read_xmodel_ref(stream, place.field(index, 56), *model_ptr, 4,
                                            zone_stream::kXModelHeaderSize);
  if (!model) return std::unexpected(std::move(model.error()));
  d.model = std::move(*model);
  return d;
}

// Both counts come before both pointers. The second pointer is read only after the first list, so
// a fault in the surface list is reported ahead of a bad model word.
ZoneResult<LightIndexLists> read_light_index_list_pair(ZoneStream& stream, RecordCursor& e) {
  const std::uint16_t surface_count = read_u16(e);
  const std::uint16_t model_count = read_u16(e);
  LightIndexLists lists;
  auto surfaces_ptr = read_ptr(e);
  if (!surfaces_ptr) return std::unexpected(surfaces_ptr.error());
  auto surfaces = read_u16_list(stream, *surfaces_ptr, surface_count);
  if (!surfaces) return std::unexpected(std::move(surfaces.error()));
  lists.surface_indexes = std::move(*surfaces);
  auto models_ptr = read_ptr(e);
  if (!models_ptr) return std::unexpected(models_ptr.error());
  auto models = read_u16_list(stream, *models_ptr, model_count);
  if (!models) return std::unexpected(std::move(models.error()));
  lists.static_model_indexes = std::move(*models);
  return lists;
}

ZoneResult<LightPiece> read_light_piece(ZoneStream& stream, RecordCursor& e) {
  LightPiece piece;
  // The 18 words are 72 bytes; with the point count and pointer they make the 80 that
  // read_light_piece_list gives as the element size.
  piece.values = read_words<18>(e);
  const std::uint32_t point_count = read_u32(e);
  auto points_ptr = read_ptr(e);
  if (!points_ptr) return std::unexpected(points_ptr.error());
  auto points = read_family<LightPiecePoint>(
      stream, *points_ptr, point_count, 20, 4,
      [](ZoneStream&, RecordCursor& p, const ArrayPlace&, std::uint32_t) -> ZoneResult<LightPiecePoint> {
        LightPiecePoint point;
        point.coords = read_vec3(p);
        // A braced list is evaluated from left to right, so the first float read goes to extra[0].
        // Function arguments in parentheses would not promise this order.
        point.extra = {read_f32(p), read_f32(p)};
        return point;
      });
  if (!points) return std::unexpected(std::move(points.error()));
  piece.points = std::move(*points);
  return piece;
}

// An 8-byte record of count and pointer, the top of three levels: lists hold pieces and pieces
// hold points. A failure at any level gives up the whole list.
ZoneResult<LightPieceList> read_light_piece_list(ZoneStream& stream, RecordCursor& e) {
  const std::uint32_t piece_count = read_u32(e);
  auto pieces_ptr = read_ptr(e);
  if (!pieces_ptr) return std::unexpected(pieces_ptr.error());
  auto pieces = read_family<LightPiece>(stream, *pieces_ptr, piece_count, 80, 4,
                                        [](ZoneStream& s, RecordCursor& p, const ArrayPlace&, std::uint32_t) {
                                          return read_light_piece(s, p);
                                        });
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  return LightPieceList{std::move(*pieces)};
}

// ---- The header ----

struct LightGridHeader {
  bool flag = false;
  std::uint32_t light_index = 0;
  std::array<std::uint16_t, 3> mins{}, maxs{};
  std::uint32_t row_axis = 0, col_axis = 0;
  ZonePointer row_starts, raw_row_data, entries, colors;
  std::uint32_t raw_row_data_size = 0, entry_count = 0, color_count = 0;
};

// The sizes and pointers of the static visibility part as they were read. They are unchecked until
// read_static_visibility uses them.
struct StaticVisHeader {
  std::uint32_t static_model_count = 0, static_surface_count = 0, sorted_extra_count = 0;
  std::array<std::uint32_t, 6> static_words{};
  std::uint32_t model_vis_word_count = 0, surface_vis_word_count = 0;
  std::array<ZonePointer, 3> model_byte_slots, surface_byte_slots;
  ZonePointer model_vis_slots, sorted_surfaces, static_model_entries, draw_surfaces, float_index_records,
      static_model_draws, surface_pair_slots, surface_vis_slots;
};

// What read_body needs but the finished world does not keep: pointers still to be followed and the
// counts of their arrays. Counts that the world does keep are stored in the GfxWorld straight
// away.
struct Header {
  ZonePointer name, base_name, indices, surface_indices, sky_image, vertices, vertex_layer_data, sun_light_def,
      reflection_probes, reflection_probe_slots, planes, nodes, cell_slots, cells, lightmaps, lightmap_primary_slots,
      lightmap_secondary_slots, float_records, material_slots, sprite_material, flare_material, outdoor_image,
      cell_pair_bits, slot_records_0, slot_records_1, light_cell_bits, slot_light_bytes, light_index_lists,
      light_piece_lists;
  std::array<ZonePointer, 2> light_slot_bits, slot_cell_bits;
  std::array<std::array<ZonePointer, 3>, 2> slot_vis_bits;
  std::uint32_t plane_count = 0, node_count = 0, index_count = 0, surface_index_count = 0, cell_count = 0,
                lightmap_count = 0, float_record_count = 0, material_slot_count = 0, reflection_probe_count = 0;
  std::array<std::uint32_t, 2> slot_word_count{};
  LightGridHeader grid;
  StaticVisHeader vis;
};

// Decodes the header in offset order; the first faulty field decides the error, the rest are passed over.
class HeaderParse {
 public:
  explicit HeaderParse(RecordCursor& cursor) : c_(cursor) {}

  // The word is read before the status is looked at, so the cursor advances by the same amount
  // after a fault. An error already recorded is never replaced.
  void pointer(ZonePointer& out) {
    auto p = read_ptr(c_);
    if (!status_) return;
    if (!p) {
      status_ = std::unexpected(p.error());
      return;
    }
    out = *p;
  }
  // A count with its top bit set is refused as negative. The value is stored even so, which does
  // no harm because read_gfx_world stops on the status before using it.
  void count(std::uint32_t& out) {
    const auto value = static_cast<std::int32_t>(read_u32(c_));
    if (status_ && value < 0) status_ = std::unexpected(ZoneError::invalid(kNegativeCount));
    out = static_cast<std::uint32_t>(value);
  }
  std::uint32_t u32() { return read_u32(c_); }
  float f32() { return read_f32(c_); }
  Vec3f vec3() { return read_vec3(c_); }
  std::uint16_t u16() { return read_u16(c_); }
  // A flag is one byte followed by three that are passed over, four in all; any nonzero value is
  // true.
  bool boolean() {
    const bool b = read_u8(c_) != 0;
    c_.position += 3;
    return b;
  }
  void skip(std::size_t n) { c_.position += n; }
  std::string text(std::size_t width) { return zone_stream::read_fixed_text(c_, width); }
  // Returned by reference so that parse_header can move the result out once the last field is
  // read.
  ZoneResult<void>& status() { return status_; }

 private:
  RecordCursor& c_;
  ZoneResult<void> status_;
};

// The order of the statements is the file layout. The 64 bytes of name and 64 bytes of values fill
// bytes 72 to 200 of the header.
void parse_sun(HeaderParse& p, SunLightParams& sun) {
  sun.name = p.text(64);
  sun.ambient = p.f32();
  sun.ambient_color = p.vec3();
  sun.diffuse_fraction = p.f32();
  sun.sun_light = p.f32();
  sun.sun_color = p.vec3();
  sun.sun_diffuse_color = p.vec3();
  sun.flag = p.boolean();
  sun.sun_direction = p.vec3();
}

// Fills 56 bytes of the header. The row axis is taken as it stands, and read_light_grid checks it
// before using it as an index.
void parse_light_grid_header(HeaderParse& p, LightGridHeader& g) {
  g.flag = p.boolean();
  g.light_index = p.u32();
  for (auto& v : g.mins) v = p.u16();
  for (auto& v : g.maxs) v = p.u16();
  g.row_axis = p.u32();
  g.col_axis = p.u32();
  p.pointer(g.row_starts);
  g.raw_row_data_size = p.u32();
  p.pointer(g.raw_row_data);
  g.entry_count = p.u32();
  p.pointer(g.entries);
  g.color_count = p.u32();
  p.pointer(g.colors);
}

// Its counts are read with u32 and not count, so a value above 0x7FFFFFFF gets through here. The
// size checks in read_static_visibility come later, each ahead of the multiplication it protects.
void parse_static_visibility_header(HeaderParse& p, StaticVisHeader& v) {
  v.static_model_count = p.u32();
  v.static_surface_count = p.u32();
  v.sorted_extra_count = p.u32();
  for (auto& w : v.static_words) w = p.u32();
  v.model_vis_word_count = p.u32();
  v.surface_vis_word_count = p.u32();
  for (auto& s : v.model_byte_slots) p.pointer(s);
  for (auto& s : v.surface_byte_slots) p.pointer(s);
  p.pointer(v.model_vis_slots);
  p.pointer(v.sorted_surfaces);
  p.pointer(v.static_model_entries);
  p.pointer(v.draw_surfaces);
  p.pointer(v.float_index_records);
  p.pointer(v.static_model_draws);
  p.pointer(v.surface_pair_slots);
  p.pointer(v.surface_vis_slots);
  p.skip(4);
}

// Field order and skips must match the file exactly, for a missing one shifts all that follows.
// The call for a number decides its check: count refuses negative values here, while u32 leaves
// the test to the body.
ZoneResult<void> parse_header(RecordCursor& cursor, Header& h, GfxWorld& w) {
  HeaderParse p(cursor);
  p.pointer(h.name);
  p.pointer(h.base_name);
  p.count(h.plane_count);
  p.count(h.node_count);
  p.count(h.index_count);
  p.pointer(h.indices);
  w.surface_count = p.u32();
  p.skip(4);
  p.count(h.surface_index_count);
  p.pointer(h.surface_indices);
  p.pointer(h.sky_image);
  // The file holds a whole word of which the low byte is kept, so 0x102 gives 2.
  w.sky_sampler = static_cast<std::uint8_t>(p.u32());
  w.vertex_count = p.u32();
  p.pointer(h.vertices);
  p.skip(4);
  w.vertex_layer_size = p.u32();
  p.pointer(h.vertex_layer_data);
  p.skip(4);
  parse_sun(p, w.sun);
  p.pointer(h.sun_light_def);
  w.sun_vector = p.vec3();
  w.sun_light_index = p.u32();
  w.primary_light_count = p.u32();
  w.float_index_record_count = p.u32();
  h.reflection_probe_count = p.u32();
  p.pointer(h.reflection_probes);
  p.pointer(h.reflection_probe_slots);
  p.count(h.cell_count);
  p.pointer(h.planes);
  p.pointer(h.nodes);
  p.pointer(h.cell_slots);
  w.cell_value = p.u32();
  p.pointer(h.cells);
  p.count(h.lightmap_count);
  p.pointer(h.lightmaps);
  parse_light_grid_header(p, h.grid);
  p.pointer(h.lightmap_primary_slots);
  p.pointer(h.lightmap_secondary_slots);
  p.count(h.float_record_count);
  p.pointer(h.float_records);
  w.mins = p.vec3();
  w.maxs = p.vec3();
  w.checksum = p.u32();
  p.count(h.material_slot_count);
  p.pointer(h.material_slots);
  w.sun_flare.flag = p.boolean();
  p.pointer(h.sprite_material);
  p.pointer(h.flare_material);
  for (float& f : w.sun_flare.values) f = p.f32();
  w.sun_flare.fx_position = p.vec3();
  for (float& f : w.lookup_matrix) f = p.f32();
  p.pointer(h.outdoor_image);
  p.pointer(h.cell_pair_bits);
  p.pointer(h.slot_records_0);
  p.pointer(h.slot_records_1);
  p.pointer(h.light_cell_bits);
  p.pointer(h.light_slot_bits[0]);
  p.pointer(h.light_slot_bits[1]);
  p.pointer(h.slot_light_bytes);
  p.pointer(h.light_index_lists);
  p.pointer(h.light_piece_lists);
  parse_static_visibility_header(p, h.vis);
  h.slot_word_count[0] = p.u32();
  h.slot_word_count[1] = p.u32();
  w.slot_count[0] = p.u32();
  w.slot_count[1] = p.u32();
  p.pointer(h.slot_cell_bits[0]);
  p.pointer(h.slot_cell_bits[1]);
  for (auto& row : h.slot_vis_bits) {
    for (auto& slot : row) p.pointer(slot);
  }
  // The parser is local and about to go, so its status is moved out. It holds the first fault
  // found or success.
  return std::move(p.status());
}

// ---- The body ----

template <class T>
ZoneResult<void> take(ZoneResult<T> read, T& field) {
  // On an error the field stays as it was; on success the value is moved in, so large arrays are
  // not copied.
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// Leaves the enclosing function with the error. Inside a lambda that means the lambda, which is
// why those using it state their return type: an unexpected alone would not fix the value type.
// The do and while make it a single statement.
#define GFX_TRY(expr)                                      \
  do {                                                     \
    if (auto r_ = (expr); !r_) return std::unexpected(std::move(r_.error())); \
  } while (false)

ZoneResult<LightGrid> read_light_grid(ZoneStream& stream, const LightGridHeader& g) {
  // Must come first, because the axis indexes the three-element mins and maxs on the next line.
  if (g.row_axis > 2) return std::unexpected(ZoneError::invalid("light grid row axis"));
  if (g.maxs[g.row_axis] < g.mins[g.row_axis]) return std::unexpected(ZoneError::invalid("light grid extent"));
  LightGrid grid;
  // Both ends count: mins 10 and maxs 12 make 3 rows. The 16-bit values are widened before the
  // subtraction, so the largest result is 65536 and cannot wrap.
  const std::uint32_t rows = static_cast<std::uint32_t>(g.maxs[g.row_axis] - g.mins[g.row_axis]) + 1;
  GFX_TRY(take(read_u16_list(stream, g.row_starts, rows), grid.row_starts));
  // A null word leaves the row data empty even when the size is not 0.
  if (!g.raw_row_data.is_null()) {
    auto raw = zone_stream::read_u8_array(stream, g.raw_row_data, g.raw_row_data_size);
    if (!raw) return std::unexpected(std::move(raw.error()));
    grid.raw_row_data = copy_of(*raw);
  }
  // The largest count allowed gives 0x3FFFFFFF × 4 = 0xFFFFFFFC bytes, which still fits in 32
  // bits.
  if (g.entry_count > 0x3FFFFFFFu) return std::unexpected(overflow());
  GFX_TRY(take(skip_array(stream, g.entries, 4, g.entry_count * 4), grid.entries));
  // At 168 bytes a colour, 25,565,281 colours need 4,294,967,208 bytes and fit; one more does not.
  // Entries and colours are kept as raw bytes next to their counts.
  const std::uint64_t color_bytes = std::uint64_t{g.color_count} * 168;
  if (color_bytes > 0xFFFFFFFFu) return std::unexpected(overflow());
  GFX_TRY(take(skip_array(stream, g.colors, 4, static_cast<std::uint32_t>(color_bytes)), grid.colors));
  grid.light_index = g.light_index;
  grid.row_axis = g.row_axis;
  grid.col_axis = g.col_axis;
  grid.entry_count = g.entry_count;
  grid.color_count = g.color_count;
  grid.mins = g.mins;
  grid.maxs = g.maxs;
  grid.flag = g.flag;
  return grid;
}

// Reservations and reads alternate in the order the zone was laid out. Each size check stands just
// before its use, so a fault in an earlier array is reported before an oversized later count.
ZoneResult<StaticVisibility> read_static_visibility(ZoneStream& stream, const StaticVisHeader& v,
                                                    std::uint32_t surface_count,
                                                    std::uint32_t float_index_record_count) {
  // The count was read without a sign check, so it is made up for here, before anything is
  // reserved.
  if (static_cast<std::int32_t>(surface_count) < 0) return std::unexpected(ZoneError::invalid(kNegativeCount));
  for (const ZonePointer slot : v.model_byte_slots) {
    // One byte for each static model, reserved in each of the three slots.
    GFX_TRY(reserve_runtime_array(stream, slot, 1, v.static_model_count));
  }
  for (const ZonePointer slot : v.surface_byte_slots) {
    GFX_TRY(reserve_runtime_array(stream, slot, 1, v.static_surface_count));
  }
  // Eight bytes a word: 0x1FFFFFFF × 8 = 0xFFFFFFF8 is the largest size that fits.
  if (v.model_vis_word_count >= 0x20000000u) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, v.model_vis_slots, 128, v.model_vis_word_count * 8));
  // A carry would read too few entries and leave the stream out of step.
  const std::uint64_t sorted = std::uint64_t{v.static_surface_count} + v.sorted_extra_count;
  if (sorted > 0xFFFFFFFFu) return std::unexpected(overflow());
  StaticVisibility out;
  GFX_TRY(take(read_u16_list(stream, v.sorted_surfaces, static_cast<std::uint32_t>(sorted)), out.sorted_surfaces));
  GFX_TRY(take(read_family<StaticModelEntry>(
                   stream, v.static_model_entries, v.static_model_count, 28, 4,
                   [](ZoneStream&, RecordCursor& e, const ArrayPlace&, std::uint32_t) -> ZoneResult<StaticModelEntry> {
                     StaticModelEntry entry;
                     entry.values = read_words<6>(e);
                     entry.word = read_u32(e);
                     return entry;
                   }),
               out.static_model_entries));
  // The count is that of the world's surfaces, passed in from the header, and not
  // static_surface_count.
  GFX_TRY(take(read_family<DrawSurface>(stream, v.draw_surfaces, surface_count, 48, 4, read_draw_surface),
               out.draw_surfaces));
  GFX_TRY(take(read_family<FloatIndexRecord>(
                   stream, v.float_index_records, float_index_record_count, 32, 4,
                   [](ZoneStream&, RecordCursor& e, const ArrayPlace&, std::uint32_t) -> ZoneResult<FloatIndexRecord> {
                     FloatIndexRecord record;
                     record.values = read_words<6>(e);
                     record.word_c = read_u32(e);
                     record.word_d = read_u32(e);
                     return record;
                   }),
               out.float_index_records));
  // Uses the same count as the 28-byte model entries above, so both lists run in parallel when
  // neither pointer is null.
  GFX_TRY(take(read_family<StaticModelDraw>(stream, v.static_model_draws, v.static_model_count, 76, 4,
                                            read_static_model_draw),
               out.static_model_draws));
  if (v.static_surface_count > 0x1FFFFFFFu) return std::unexpected(overflow());
  // Two words for each static surface. The check above keeps the product within 32 bits.
  GFX_TRY(reserve_runtime_array(stream, v.surface_pair_slots, 4, v.static_surface_count * 8));
  if (v.surface_vis_word_count >= 0x40000000u) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, v.surface_vis_slots, 128, v.surface_vis_word_count * 4));
  out.static_model_count = v.static_model_count;
  out.static_surface_count = v.static_surface_count;
  out.sorted_extra_count = v.sorted_extra_count;
  out.model_vis_word_count = v.model_vis_word_count;
  out.surface_vis_word_count = v.surface_vis_word_count;
  out.static_words = v.static_words;
  return out;
}

// Consumes the stream from the two names to the last runtime bits. Besides the arrays it checks
// relations between header fields, such as the sun light's index against the number of lights, at
// the point where they are needed.
ZoneResult<void> read_body(ZoneStream& stream, const Header& h, GfxWorld& w) {
  GFX_TRY(take(zone_stream::read_cstring(stream, h.name), w.name));
  GFX_TRY(take(zone_stream::read_cstring(stream, h.base_name), w.base_name));
  GFX_TRY(take(read_inline_u16_array(stream, h.indices, h.index_count), w.indices));
  {
    // Unlike the index list above, this array may be shared with an earlier one by address, so it
    // is read as shared and then copied.
    auto shared = zone_stream::detail::read_plain_array<std::uint32_t>(stream, h.surface_indices,
                                                                        h.surface_index_count, 4);
    if (!shared) return std::unexpected(std::move(shared.error()));
    w.surface_indices = copy_of(*shared);
  }
  // No alias is given: the word lies in the header, whose space is handed back after the read.
  GFX_TRY(read_image_at(stream, w.sky_image, std::nullopt, h.sky_image));
  GFX_TRY(take(gfxworld::read_light(stream, h.sun_light_def), w.sun_light_def));
  GFX_TRY(take(read_family<ReflectionProbe>(stream, h.reflection_probes, h.reflection_probe_count, 16, 4,
                                            [](ZoneStream& s, RecordCursor& e, const ArrayPlace& place,
                                               std::uint32_t i) -> ZoneResult<ReflectionProbe> {
                                              ReflectionProbe probe;
                                              probe.origin = read_vec3(e);
                                              auto image = read_ptr(e);
                                              if (!image) return std::unexpected(image.error());
                                              // The image word follows the 12 bytes of the origin,
                                              // hence offset 12 in the 16-byte record.
                                              GFX_TRY(read_image_at(s, probe.image, place.field(i, 12), *image));
                                              return probe;
                                            }),
               w.reflection_probes));
  if (h.reflection_probe_count > 0x3FFFFFFFu) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, h.reflection_probe_slots, 4, h.reflection_probe_count * 4));
  GFX_TRY(take(zone_stream::read_plane_array(stream, h.planes, h.plane_count), w.planes));
  GFX_TRY(take(read_u16_list(stream, h.nodes, h.node_count), w.nodes));
  // Each cell takes 1024 bytes: 0x3FFFFF × 1024 = 0xFFFFFC00 fits, and one cell more would be
  // 2^32. The bound also keeps the rounding of the cell count further down from wrapping.
  if (h.cell_count > 0x3FFFFFu) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, h.cell_slots, 4, h.cell_count * 1024));
  GFX_TRY(take(read_world_cells(stream, h.cells, h.cell_count), w.cells));
  GFX_TRY(take(read_family<LightmapImages>(stream, h.lightmaps, h.lightmap_count, 8, 4,
                                           [](ZoneStream& s, RecordCursor& e, const ArrayPlace& place,
                                              std::uint32_t i) -> ZoneResult<LightmapImages> {
                                             LightmapImages images;
                                             auto primary = read_ptr(e);
                                             if (!primary) return std::unexpected(primary.error());
                                             // The primary image is read in full before the second
                                             // word is even checked. The two words, at offsets 0
                                             // and 4, are separate aliases.
                                             GFX_TRY(read_image_at(s, images.primary, place.field(i, 0), *primary));
                                             auto secondary = read_ptr(e);
                                             if (!secondary) return std::unexpected(secondary.error());
                                             GFX_TRY(read_image_at(s, images.secondary, place.field(i, 4), *secondary));
                                             return images;
                                           }),
               w.lightmaps));
  GFX_TRY(take(read_light_grid(stream, h.grid), w.light_grid));
  // One check covers the two reservations below, which have the same size.
  if (h.lightmap_count > 0x3FFFFFFFu) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, h.lightmap_primary_slots, 4, h.lightmap_count * 4));
  GFX_TRY(reserve_runtime_array(stream, h.lightmap_secondary_slots, 4, h.lightmap_count * 4));
  GFX_TRY(take(read_family<WorldFloatRecord>(
                   stream, h.float_records, h.float_record_count, 56, 4,
                   [](ZoneStream&, RecordCursor& e, const ArrayPlace&, std::uint32_t) -> ZoneResult<WorldFloatRecord> {
                     WorldFloatRecord record;
                     record.values = read_words<12>(e);
                     for (auto& s : record.shorts) s = read_u16(e);
                     return record;
                   }),
               w.float_records));
  GFX_TRY(take(read_family<MaterialSlot>(stream, h.material_slots, h.material_slot_count, 8, 4,
                                         [](ZoneStream& s, RecordCursor& e, const ArrayPlace& place,
                                            std::uint32_t i) -> ZoneResult<MaterialSlot> {
                                           MaterialSlot slot;
                                           auto material = read_ptr(e);
                                           if (!material) return std::unexpected(material.error());
                                           slot.word = read_u32(e);
                                           // The alias is offset 0, the material word itself. The
                                           // plain word at offset 4 is taken first, so the record
                                           // is complete before the material is followed.
                                           GFX_TRY(read_material_at(s, slot.material, place.field(i, 0), *material));
                                           return slot;
                                         }),
               w.material_slots));
  // Multiplied in 64 bits because the vertex count comes straight from the file without a check in
  // parse_header.
  const std::uint64_t vertex_bytes = std::uint64_t{w.vertex_count} * gfxworld::kVertexSize;
  if (vertex_bytes > 0xFFFFFFFFu) return std::unexpected(overflow());
  GFX_TRY(take(skip_byte_list(stream, h.vertices, 4, static_cast<std::uint32_t>(vertex_bytes)), w.vertices));
  GFX_TRY(take(skip_array(stream, h.vertex_layer_data, 1, w.vertex_layer_size), w.vertex_layer_data));
  // The header's own fields as aliases would name the Temp block that is given back; none is kept.
  GFX_TRY(read_ref_into(w.sun_flare.sprite_material, h.sprite_material, [&](ZonePointer p) {
    return zone_stream::read_material_ref(stream, std::nullopt, p, 4, zone_stream::kMaterialHeaderSize);
  }));
  GFX_TRY(read_ref_into(w.sun_flare.flare_material, h.flare_material, [&](ZonePointer p) {
    return zone_stream::read_material_ref(stream, std::nullopt, p, 4, zone_stream::kMaterialHeaderSize);
  }));
  GFX_TRY(read_image_at(stream, w.outdoor_image, std::nullopt, h.outdoor_image));

  const std::uint32_t cells = h.cell_count;
  // A row of cells is rounded up to whole 32-bit words: 33 cells need 2 words a row, 66 words in
  // all and so 264 bytes.
  auto pair_words = product_below(cells, (cells + 31) / 32, 0x40000000u);
  if (!pair_words) return std::unexpected(std::move(pair_words.error()));
  GFX_TRY(reserve_runtime_array(stream, h.cell_pair_bits, 4, *pair_words * 4));
  // Six bytes a slot. The limit is 2^32 because the product is already a size in bytes and is not
  // multiplied again.
  auto records_0 = product_below(w.slot_count[0], 6, 0x100000000u);
  if (!records_0) return std::unexpected(std::move(records_0.error()));
  GFX_TRY(reserve_runtime_array(stream, h.slot_records_0, 4, *records_0));
  if (w.slot_count[1] >= 0x40000000u) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, h.slot_records_1, 4, w.slot_count[1] * 4));
  // Keeps the subtraction below from wrapping. It also means a world without primary lights is
  // refused, since an index of 0 is already past the end.
  if (w.sun_light_index >= w.primary_light_count) {
    return std::unexpected(ZoneError::invalid("sun light index past primary lights"));
  }
  // The lights that come after the sun: with 5 primary lights and the sun at index 1, lights 2 to
  // 4 remain, so 3.
  const std::uint32_t lights = w.primary_light_count - w.sun_light_index - 1;
  // Each of these lights reserves 16384 bytes, and 0x40000 of them would be exactly 2^32.
  if (lights >= 0x40000u) return std::unexpected(overflow());
  GFX_TRY(reserve_runtime_array(stream, h.light_cell_bits, 4, lights * 16384));
  // One word for each pair of light and slot, for either slot kind. Two factors from the file are
  // multiplied, so the product is checked before it is turned into bytes.
  for (std::size_t i = 0; i < 2; ++i) {
    auto words = product_below(lights, w.slot_count[i], 0x40000000u);
    if (!words) return std::unexpected(std::move(words.error()));
    GFX_TRY(reserve_runtime_array(stream, h.light_slot_bits[i], 4, *words * 4));
  }
  GFX_TRY(reserve_runtime_array(stream, h.slot_light_bytes, 1, w.slot_count[0]));
  // Sized by all primary lights, the sun and those before it included, unlike the runtime bits
  // above.
  GFX_TRY(take(read_family<LightIndexLists>(stream, h.light_index_lists, w.primary_light_count, 12, 4,
                                            [](ZoneStream& s, RecordCursor& e, const ArrayPlace&, std::uint32_t) {
                                              return read_light_index_list_pair(s, e);
                                            }),
               w.light_index_lists));
  GFX_TRY(take(read_family<LightPieceList>(stream, h.light_piece_lists, w.primary_light_count, 8, 4,
                                           [](ZoneStream& s, RecordCursor& e, const ArrayPlace&, std::uint32_t) {
                                             return read_light_piece_list(s, e);
                                           }),
               w.light_piece_lists));
  // Also taken from the header without a sign check. It is tested here, after the light lists, so
  // a fault in those is reported first.
  if (static_cast<std::int32_t>(w.float_index_record_count) < 0) {
    return std::unexpected(ZoneError::invalid(kNegativeCount));
  }
  GFX_TRY(take(read_static_visibility(stream, h.vis, w.surface_count, w.float_index_record_count), w.static_vis));
  for (std::size_t i = 0; i < 2; ++i) {
    // Words for each slot kind times the number of cells, reserved for both kinds before the
    // visibility bits below.
    auto words = product_below(h.slot_word_count[i], cells, 0x40000000u);
    if (!words) return std::unexpected(std::move(words.error()));
    GFX_TRY(reserve_runtime_array(stream, h.slot_cell_bits[i], 4, *words * 4));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    // 0x7FFFFFF × 32 = 0xFFFFFFE0, the largest 32-byte multiple that fits. The three slots of a
    // row share this size and an alignment of 16.
    if (h.slot_word_count[i] > 0x7FFFFFFu) return std::unexpected(overflow());
    for (const ZonePointer slot : h.slot_vis_bits[i]) {
      GFX_TRY(reserve_runtime_array(stream, slot, 16, h.slot_word_count[i] * 32));
    }
  }
  return {};
}

#undef GFX_TRY

}  // namespace

namespace gfxworld {

// The header is decoded to its end before any child is read, because sizes needed early in the
// body may lie behind the pointers that use them. A world is returned only when both steps
// succeed.
ZoneResult<GfxWorld> read_gfx_world(ZoneStream& stream, RecordCursor& header) {
  GfxWorld world;
  Header h;
  if (auto parsed = parse_header(header, h, world); !parsed) return std::unexpected(std::move(parsed.error()));
  if (auto read = read_body(stream, h, world); !read) return std::unexpected(std::move(read.error()));
  return world;
}

}  // namespace gfxworld

namespace zone_stream {

// No alias is passed, so a world cannot be registered under the word that named it.
ZoneResult<std::shared_ptr<const GfxWorld>> read_gfx_world_ref(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t alignment, std::uint32_t header_size) {
  return read_asset<GfxWorld>(stream, std::nullopt, pointer, alignment, header_size, true, gfxworld::read_gfx_world);
}

ZoneResult<std::shared_ptr<const GfxWorld>> read_gfx_world_asset(ZoneStream& stream, ZonePointer pointer,
                                                                 std::uint32_t header_size) {
  return read_gfx_world_ref(stream, pointer, 4, header_size);
}

}  // namespace zone_stream
}  // namespace assets::zone
