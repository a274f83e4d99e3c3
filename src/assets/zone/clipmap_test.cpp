// The clip map reader, reached through its asset-list entry: one zone written out by hand that the test
// kit's writer must reproduce, the standard scenes read back whole, and the damaged words and counts of every
// array and reference.
#include "assets/zone/clipmap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "assets/zone/effect.h"
#include "assets/zone/records_test.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/clipmap/clipmap_zone.h"

namespace assets::zone {
namespace {

using testkit::ClipArray;
using testkit::ClipMapZoneRefs;
// The null word is named apart from kInline and kInsert, the two other words that are not
// addresses. The expected error texts below show those two as 0xffffffff and 0xfffffffe.
constexpr std::uint32_t kNull = ZoneWriter::kNull;

// Moves a list into the shared constant array form that the map's fields hold. A braced list
// cannot deduce T, hence calls such as shared<Plane>({...}), while shared(nodes) can. An empty
// list still gives a pointer to an empty array, not a null pointer, so the tests can dereference
// the field either way.
template <class T>
SharedArray<T> shared(std::vector<T> v) {
  return std::make_shared<const std::vector<T>>(std::move(v));
}
SharedText text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }
// The word that names a byte of the Virtual block. It carries the block number 4 in its top digit
// and the offset plus one below, so offset 8 becomes 0x40000009, the value the error texts below
// quote.
std::uint32_t virtual_word(std::uint32_t offset) { return ZoneWriter::address_word(Block::Virtual, offset); }

// Writes a zone whose one asset is the map and returns its bytes. refs carries what a Clipmap
// cannot express: header and element words to force, the models and effects that entries lead to,
// and a place to record where arrays landed.
std::vector<std::uint8_t> body_of(const Clipmap& map, const ClipMapZoneRefs& refs = {}) {
  ZoneWriter zw;
  zw.begin({}, {testkit::kClipMapMp});
  testkit::emit_clip_map(zw, map, refs);
  return zw.body();
}

// One decode with its map taken out. error() points into decoded, so the pointer is good only
// while this Read lives; a call such as read(...).error()->text() works because the temporary
// lasts to the end of the full expression.
struct Read {
  Decoded decoded;
  std::shared_ptr<const Clipmap> map;
  const ZoneError* error() const { return decoded.summary ? nullptr : &decoded.summary.error(); }
};

// Writes the map, decodes the bytes and takes asset 0. The map is fetched whether or not the
// decode succeeded, so a test looks at error() or checks map for null before using it.
Read read(const Clipmap& map, const ClipMapZoneRefs& refs = {}) {
  Read r{decode_body(body_of(map, refs)), nullptr};
  r.map = r.decoded.get<Clipmap>(0);
  return r;
}

// Everything the writer writes of a map, which is every field but the assets it leads to: two maps that
// write the same bytes hold the same values.
void expect_same(const Clipmap& read_back, const Clipmap& written) {
  // Neither call passes refs, so models, effects and presets are left out on both sides. Comparing
  // bytes instead of fields also lets float fields hold NaN bit patterns, which would not compare
  // equal as floats.
  const auto a = body_of(read_back);
  const auto b = body_of(written);
  EXPECT_TRUE(a == b) << "the map read back differs from the one written";
}

// Two planes, a material, two sides on them, a brush of those sides, a node, a leaf, a leaf brush tree of
// a split and one run of leaf_brushes, the world model, one visibility byte and the entity text.
Clipmap tiny_map() {
  Clipmap m;
  m.name = text("maps/mp/t");
  m.head_word = 7;
  // The planes are told apart by their numbers: the second has a negative normal component and
  // sign bits 4, which the hand-written test checks after decoding.
  m.planes = shared<Plane>({{{1, 0, 0}, 8, 0, 0}, {{0, 0, -1}, 2, 2, 4}});
  m.materials = shared<ClipMaterial>({{"wall", 0x500000, 1}});
  // The first value is an index into planes. In the zone it becomes an address: side 1 uses plane
  // 1, which lies at 20 + 1 × 20 = 40 in the Virtual block.
  m.brush_sides = shared<ClipBrushSide>({{0, 0, -1, 2}, {1, 0, 3, 0}});
  // Two 16-bit children share one word, the first in the low half: 0xFFFF0000 gives child 0 the
  // value 0 and child 1 the value 0xFFFF, read as -1.
  m.nodes = shared<ClipNode>({{0, 0xFFFF0000u}});
  ClipLeaf leaf;
  leaf.brush_contents = 1;
  leaf.mins = {-8, -8, 0};
  leaf.maxs = {8, 8, 16};
  leaf.leaf_brush_node = 1;
  leaf.vis_row = 0;
  m.leafs = shared<ClipLeaf>({leaf});
  m.leaf_brushes = shared<std::uint16_t>({0});
  // The split keeps its leaf_brush_count at zero, and that is what makes a node a split when it is
  // read. A count above zero makes it a run, or an empty node if its list word is null.
  LeafBrushNode split;
  split.kind = LeafBrushNode::Kind::Split;
  split.split = {4, 5, 0x00010001u};
  LeafBrushNode run;
  // One entry starting at index 0 of leaf_brushes, with no list of its own. The writer names it by
  // the address of leaf_brushes, not by inline data.
  run.axis = 2;
  run.leaf_brush_count = 1;
  run.contents = 1;
  run.kind = LeafBrushNode::Kind::Brushes;
  m.leaf_brush_nodes = shared<LeafBrushNode>({split, run});
  ClipSubModel world;
  world.values = {-8, -8, 0, 8, 8, 16, 0};
  world.leaf = leaf;
  m.sub_models = shared<ClipSubModel>({world});
  ClipBrush brush;
  // An index into brush_sides, written as the address of that side. With side_count 2 the brush
  // takes both sides of the map.
  brush.sides = 0;
  brush.mins = {-8, -8, 0};
  brush.contents = 1;
  brush.maxs = {8, 8, 16};
  brush.side_count = 2;
  brush.axial_material_num = {{{0, 0, 0}, {0, 0, 0}}};
  m.brushes = shared<ClipBrush>({brush});
  // One row of one byte, so the visibility data must hold 1 × 1 = 1 byte to agree with the counts.
  m.vis_row_count = 1;
  m.vis_row_bytes = 1;
  m.visibility = std::make_shared<const util::ByteList>(util::ByteList{1});
  m.vis_enabled = 1;
  // The closing zero is part of the stored text, so its length is written as 3.
  m.map_ents = std::make_shared<const MapEnts>(MapEnts{nullptr, {'{', '}', 0}});
  m.header_model = world;
  m.tail_word = 9;
  return m;
}

// A leaf is 44 bytes: 12 for the first three fields, 24 for the bounds, then 4, 2 and 2 of
// padding. The same leaf stands in three places, in the header model, in the leaf array and in the
// world model, so all three must match tiny_map().
void hand_leaf(Hand& h) {
  h.u16(0).u16(0).u32(1).u32(0).f32(-8).f32(-8).f32(0).f32(8).f32(8).f32(16).u32(1).u16(0).zeros(2);
}

// The zone of tiny_map() spelled out field by field. The 284-byte header comes first in full, then
// each inline array in the order it is read. The offsets in the comments are block positions; an
// address word must agree with them, so a change in the size of one array shifts every later
// Virtual offset and the words that name it.
std::vector<std::uint8_t> hand_written_map() {
  Hand h = zone_of({testkit::kClipMapMp});  // Virtual 0: the entry
  // Temp 0: the header.
  h.u32(kInline).u32(7).u32(2).u32(kInline);                   // name, head word, planes
  h.u32(0).u32(kNull).u32(1).u32(kInline).u32(2).u32(kInline);  // static models, materials, sides
  h.u32(0).u32(kNull).u32(1).u32(kInline).u32(1).u32(kInline);  // edges, nodes, leafs
  h.u32(2).u32(kInline).u32(1).u32(kInline);                   // leaf brush nodes, leaf brushes
  h.u32(0).u32(kNull).u32(0).u32(kNull);                       // leaf surfaces, verts
  h.u32(0).u32(kNull).u32(kNull);                              // triangles, edge bits
  h.u32(0).u32(kNull).u32(0).u32(kNull).u32(0).u32(kNull);     // borders, partitions, box trees
  // The brush count is 16 bits with two bytes of padding, unlike the 32-bit counts before it. The
  // padding keeps the pointer word at 144.
  h.u32(1).u32(kInline).u16(1).zeros(2).u32(kInline);          // sub models, brushes
  h.u32(1).u32(1).u32(kInline).u32(1).u32(kInline).u32(kNull);  // visibility, entities, header brush
  h.f32(-8).f32(-8).f32(0).f32(8).f32(8).f32(16).f32(0);       // 172: the header model
  hand_leaf(h);
  // Two 16-bit entity counts, one for each list, then eight null words: the two definition lists
  // at 248 and 252, and three pairs of runtime lists from 256 to 276. The tail word at 280 closes
  // the header at 284.
  h.u16(0).u16(0).zeros(32).u32(9);                            // dynamic entities, runtime lists, tail
  h.text("maps/mp/t");                                         // Virtual 8
  // Virtual 20: the planes. Alignment moves the block's cursor; the stream holds no padding.
  h.f32(1).f32(0).f32(0).f32(8).u8(0).u8(0).zeros(2);
  h.f32(0).f32(0).f32(-1).f32(2).u8(2).u8(4).zeros(2);
  // The name fills a fixed field of 64 bytes: 5 for "wall" with its zero, then 59 zeros. With two
  // words after it, the record is 72 bytes and ends at 132.
  h.text("wall").zeros(59).u32(0x500000).u32(1);               // Virtual 60: the material
  h.u32(virtual_word(20)).u32(0).u16(0xFFFF).u8(2).u8(0);      // Virtual 132: the sides
  h.u32(virtual_word(40)).u32(0).u16(3).u8(0).u8(0);
  h.u32(virtual_word(20)).u32(0xFFFF0000u);                    // Virtual 156: the node
  hand_leaf(h);                                                // Virtual 164: the leaf
  // The leaf brushes come before the leaf brush nodes although the header lists them the other way
  // round. A node's word can then name an array whose place is already known, here 208.
  h.u16(0);                                                    // Virtual 208: the leaf brushes
  // Both nodes are 20 bytes and share their first 8. The word at byte 8 depends on the count at
  // byte 2: with 0 it is the split's distance, with 1 it is the address of the run.
  h.u8(0).u8(0).u16(0).u32(0).f32(4).u32(5).u32(0x00010001u);  // Virtual 212: the leaf brush nodes
  h.u8(2).u8(0).u16(1).u32(1).u32(virtual_word(208)).zeros(8);
  h.f32(-8).f32(-8).f32(0).f32(8).f32(8).f32(16).f32(0);       // Virtual 252: the world model
  hand_leaf(h);
  // The world model ends at 252 + 72 = 324, and the brush's alignment of 16 moves it to 336. The
  // stream shows no gap, only the later offsets do.
  h.f32(-8).f32(-8).f32(0).u32(1).f32(8).f32(8).f32(16).u32(2).u32(virtual_word(132)).zeros(12);  // Virtual 336: the brush
  h.u32(kNull).zeros(12).zeros(6).zeros(10);
  h.u8(1);                                                     // Virtual 416: visibility
  // The entities' 12-byte header goes to Temp, right behind the map header at 284, while its text
  // goes to Virtual behind the visibility byte.
  h.u32(kNull).u32(kInline).u32(3);                            // Temp 284: the entities' header
  h.u8('{').u8('}').u8(0);                                     // Virtual 417
  // The nine block sizes. Temp ends at 284 + 12 = 296 and Virtual at 417 + 3 = 420.
  return h.body({296, 0, 0, 0, 420, 0, 0, 0, 0});
}

TEST(ClipMaps, AHandWrittenMapWithEveryKindOfReference) {
  const auto body = hand_written_map();
  const auto written = body_of(tiny_map());
  // The sizes are compared first because the loop indexes both arrays by the length of the
  // hand-written one. Stopping at the first differing byte gives its position, which leads to the
  // field through the offsets above.
  ASSERT_EQ(written.size(), body.size());
  for (std::size_t i = 0; i < body.size(); ++i) ASSERT_EQ(written[i], body[i]) << "byte " << i;
  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_EQ(decoded.assets.size(), 1u);
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::Clipmap);
  const auto map = decoded.get<Clipmap>(0);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(text_of(map->name), "maps/mp/t");
  EXPECT_EQ(map->head_word, 7u);
  EXPECT_EQ(map->tail_word, 9u);
  ASSERT_EQ(map->planes->size(), 2u);
  EXPECT_EQ((*map->planes)[1].normal, (Vec3f{0, 0, -1}));
  EXPECT_EQ((*map->planes)[1].sign_bits, 4);
  EXPECT_EQ((*map->materials)[0].name, "wall");
  EXPECT_EQ((*map->brush_sides)[1].plane, 1u);
  EXPECT_EQ((*map->brush_sides)[0].first_adjacent_side_offset, -1);
  EXPECT_EQ((*map->nodes)[0].child(1), -1);
  EXPECT_EQ((*map->leaf_brush_nodes)[0].kind, LeafBrushNode::Kind::Split);
  EXPECT_EQ((*map->leaf_brush_nodes)[0].split.aux, 5u);
  EXPECT_EQ((*map->leaf_brush_nodes)[1].kind, LeafBrushNode::Kind::Brushes);
  EXPECT_EQ((*map->leaf_brush_nodes)[1].brushes.start, 0u);
  // A run inside the shared leaf_brushes is kept as a start index and own stays null. The two
  // forms exclude each other, and the tests of nodes with their own lists rely on that.
  EXPECT_EQ((*map->leaf_brush_nodes)[1].brushes.own, nullptr);
  EXPECT_EQ((*map->brushes)[0].sides, 0u);
  EXPECT_EQ((*map->brushes)[0].base_adjacent_side, std::nullopt);
  EXPECT_EQ(map->header_model.values[5], 16);
  EXPECT_EQ(map->header_model.leaf.leaf_brush_node, 1);
  ASSERT_NE(map->map_ents, nullptr);
  EXPECT_EQ(map->map_ents->name, nullptr);
  EXPECT_EQ(map->map_ents->entity_string, (std::vector<std::uint8_t>{'{', '}', 0}));
  EXPECT_FALSE(map->header_brush.has_value());
  // Comparing through the writer is meaningful here because its bytes were matched against the
  // hand-written ones above.
  expect_same(*map, tiny_map());
}

TEST(ClipMaps, TheStandardScenesReadBackWhole) {
  testkit::ClipMapBuilder rooms[] = {testkit::box_room(), testkit::stairs_room(), testkit::mesh_floor_room(),
                                     testkit::foliage_room(), testkit::mantle_room()};
  // The plain rooms lack some records, so a second brush model and a static model without an
  // XModel are added to the first, and the second goes without visibility.
  rooms[0].brush_model({rooms[0].box({0, 0, 0}, {32, 32, 32}, 0)});
  rooms[0].static_model(nullptr, {10, 20, 0}, {0, 0, 0}, {16, 16, 16});
  rooms[1].visibility(false);
  for (auto& room : rooms) {
    Clipmap map = room.build();
    ASSERT_NE(map.planes->size(), 0u);
    const Read r = read(map);
    // The message after << is evaluated only when the assertion fails, so error() is not null when
    // text() is called on it. The same pattern is used in the tests below.
    ASSERT_EQ(r.error(), nullptr) << r.error()->text();
    ASSERT_NE(r.map, nullptr);
    EXPECT_EQ(r.map->brushes->size(), map.brushes->size());
    EXPECT_EQ(r.map->leaf_brush_nodes->size(), map.leaf_brush_nodes->size());
    expect_same(*r.map, map);
  }
  // The mesh floor: triangles with their edge bits, partitions into borders, box trees.
  const Clipmap mesh = rooms[2].build();
  const Read r = read(mesh);
  ASSERT_NE(r.map, nullptr);
  ASSERT_NE(r.map->tri_indices->size(), 0u);
  EXPECT_EQ(*r.map->tri_indices, *mesh.tri_indices);
  EXPECT_EQ(*r.map->edge_bits, *mesh.edge_bits);
  EXPECT_EQ(r.map->partitions->size(), mesh.partitions->size());
  EXPECT_EQ(r.map->aabb_trees->size(), mesh.aabb_trees->size());
}

// A header word or count set, what the read then gives: a failure's text, or a check of the map.
struct HeaderCase {
  const char* what;
  std::map<std::uint32_t, std::uint32_t> words;
  const char* error;  // null: the read succeeds
};

TEST(ClipMaps, HeaderCountsAndArrayWords) {
  // Virtual 8 is where the map's name lies. It is a well-formed address of something already read,
  // but no plane array was registered there, so the plane word fails as unresolved. Arrays that
  // must be inline reject the same word as an invalid pointer.
  const auto addr = virtual_word(8);
  // The size limits are met exactly. 53,687,092 placements of 80 bytes make 4,294,967,360, just
  // over 2^32; 214,748,365 nodes of 20 bytes make 4,294,967,300; 715,827,883 triangles need
  // 2,147,483,649 indices, one past 2^31; 65,536 rows of 65,536 bytes make 2^32. Two cases with
  // two faults fix the order: a bad name is reported before a negative plane count, and a negative
  // count before the bad entities word behind it.
  const HeaderCase cases[] = {
      {"negative planes", {{8, 0xFFFFFFFFu}}, "invalid zone data: negative clipmap count"},
      {"negative planes before a bad name", {{0, 0x90000001u}, {8, 0xFFFFFFFFu}}, "invalid pointer 0x90000001"},
      {"negative triangles", {{96, 0x80000000u}, {100, kNull}}, "invalid zone data: negative clipmap count"},
      {"negative borders", {{108, 0xFFFFFFF0u}}, "invalid zone data: negative clipmap count"},
      {"negative partitions", {{116, 0xFFFFFFFFu}}, "invalid zone data: negative clipmap count"},
      {"negative box tree nodes", {{124, 0xFFFFFFFFu}}, "invalid zone data: negative clipmap count"},
      {"a bad word after a negative count", {{124, 0xFFFFFFFFu}, {164, 0x9FFFFFFFu}},
       "invalid zone data: negative clipmap count"},
      {"static models past 32 bits", {{16, 53687092}, {20, kInline}}, "invalid zone data: clipmap array too large"},
      {"leaf brush nodes past 32 bits", {{64, 214748365}, {68, kInline}}, "invalid zone data: clipmap array too large"},
      {"three indices a triangle past 31 bits", {{96, 715827883}, {100, kInline}},
       "invalid zone data: clipmap array too large"},
      {"visibility past 32 bits", {{148, 65536}, {152, 65536}, {156, kInline}},
       "invalid zone data: visibility too large"},
      {"an insert for the materials", {{24, 1}, {28, kInsert}}, "invalid pointer 0xfffffffe"},
      {"an earlier address for the verts", {{88, 1}, {92, addr}}, "invalid pointer 0x40000009"},
      {"an earlier address for the model pieces of nothing", {{132, 1}, {136, addr}}, "invalid pointer 0x40000009"},
      {"planes at an address with nothing there", {{12, addr}}, "unresolved offset pointer Addr { block: Virtual, offset: 8 }"},
      {"an insert for the planes", {{12, kInsert}}, "invalid pointer 0xfffffffe"},
      {"null arrays with counts", {{16, 1000}, {24, 1000}, {28, kNull}, {88, 1000}, {96, 1000}, {148, 1000}, {152, 1000}}, nullptr},
      {"negative visibility rows", {{148, static_cast<std::uint32_t>(-5)}, {152, 100}, {156, kInline}}, nullptr},
  };
  // The arrays that point into one another are emptied, so a forced count or word is not masked by
  // a side, node or brush whose reference fails for another reason.
  Clipmap map = tiny_map();
  map.planes = shared<Plane>({});
  map.brush_sides = shared<ClipBrushSide>({});
  map.nodes = shared<ClipNode>({});
  map.brushes = shared<ClipBrush>({});
  map.visibility = std::make_shared<const util::ByteList>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read(map, {.header_words = c.words});
    if (c.error != nullptr) {
      ASSERT_NE(r.error(), nullptr);
      EXPECT_EQ(r.error()->text(), c.error);
      continue;
    }
    ASSERT_EQ(r.error(), nullptr) << r.error()->text();
    // Null words read nothing, whatever their counts say (the body ends where its header says).
    EXPECT_TRUE(r.map->static_models->empty() && r.map->verts->empty() && r.map->tri_indices->empty() &&
                r.map->visibility->empty());
    // Of the cases that succeed, just the one with null arrays sets the word at 28, and it sets it
    // to null. In the other the single material of the tiny map is still read.
    EXPECT_EQ(r.map->materials->size(), c.words.contains(28) ? 0u : 1u);
  }
  // The raw visibility counts are kept, negative ones included.
  const Read r = read(map, {.header_words = {{148, static_cast<std::uint32_t>(-5)}, {152, 100}, {156, kInline}}});
  ASSERT_NE(r.map, nullptr);
  EXPECT_EQ(r.map->vis_row_count, -5);
  EXPECT_EQ(r.map->vis_row_bytes, 100);
  // 53,687,091 placements pass the size check and then find no room in the block.
  const Read big = read(map, {.header_words = {{16, 53687091}, {20, kInline}}});
  ASSERT_NE(big.error(), nullptr);
  EXPECT_EQ(big.error()->kind(), ZoneErrorKind::BlockOverflow);
}

// An element word set, and the outcome: the index read, or a failure's text.
struct ReferenceCase {
  const char* what;
  ClipMapZoneRefs::ElementWord at;
  std::uint32_t word;
  std::optional<std::uint32_t> index;  // none with no error: no reference
  const char* error;
};

TEST(ClipMaps, ReferencesIntoEarlierArrays) {
  // Planes at Virtual 20 (2 of 20 bytes), sides at 132 (2 of 12 bytes).
  const auto side0 = ClipMapZoneRefs::ElementWord{ClipArray::BrushSides, 0, 0};
  const auto node0 = ClipMapZoneRefs::ElementWord{ClipArray::Nodes, 0, 0};
  const auto brush0 = ClipMapZoneRefs::ElementWord{ClipArray::Brushes, 0, 32};
  // An address becomes the index (address - start) / record size and must divide evenly: 40 gives
  // (40 - 20) / 20 = 1, and 144 gives (144 - 132) / 12 = 1. One past the end is accepted, so 60
  // gives 2 although the map has two planes, and code that uses the index must allow for an index
  // equal to the array's size. The word 0x90000001 fails earlier, since its top digit 9 lies past
  // the nine blocks numbered 0 to 8.
  const ReferenceCase cases[] = {
      {"the second plane", side0, virtual_word(40), 1, nullptr},
      {"just past the planes", side0, virtual_word(60), 2, nullptr},
      {"a plane further on", side0, virtual_word(80), std::nullopt, "unresolved offset pointer Addr { block: Virtual, offset: 80 }"},
      {"between two planes", side0, virtual_word(30), std::nullopt, "unresolved offset pointer Addr { block: Virtual, offset: 30 }"},
      {"before the planes", side0, virtual_word(0), std::nullopt, "unresolved offset pointer Addr { block: Virtual, offset: 0 }"},
      {"the planes' offset in another block", side0, ZoneWriter::address_word(Block::Large, 20), std::nullopt,
       "unresolved offset pointer Addr { block: Large, offset: 20 }"},
      {"an inline plane", side0, kInline, std::nullopt, "invalid pointer 0xffffffff"},
      {"an insert plane", side0, kInsert, std::nullopt, "invalid pointer 0xfffffffe"},
      {"no plane", side0, kNull, std::nullopt, nullptr},
      {"a node's plane past the planes", node0, virtual_word(60), 2, nullptr},
      {"a node's plane between two", node0, virtual_word(41), std::nullopt, "unresolved offset pointer Addr { block: Virtual, offset: 41 }"},
      {"a brush's sides six bytes into a side", brush0, virtual_word(138), std::nullopt,
       "unresolved offset pointer Addr { block: Virtual, offset: 138 }"},
      {"a brush's second side", brush0, virtual_word(144), 1, nullptr},
      {"a brush's sides just past the sides", brush0, virtual_word(156), 2, nullptr},
      {"a brush's inline sides", brush0, kInline, std::nullopt, "invalid pointer 0xffffffff"},
      {"a damaged word", brush0, 0x90000001u, std::nullopt, "invalid pointer 0x90000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read(tiny_map(), {.element_words = {{c.at, c.word}}});
    if (c.error != nullptr) {
      ASSERT_NE(r.error(), nullptr);
      EXPECT_EQ(r.error()->text(), c.error);
      continue;
    }
    ASSERT_EQ(r.error(), nullptr) << r.error()->text();
    const auto array = std::get<0>(c.at);
    // Picks the field that the forced word feeds. The three have the same optional index type, so
    // one comparison serves the cases; a null word must give an empty optional.
    const auto got = array == ClipArray::BrushSides ? (*r.map->brush_sides)[0].plane
                     : array == ClipArray::Nodes    ? (*r.map->nodes)[0].plane
                                                    : (*r.map->brushes)[0].sides;
    EXPECT_EQ(got, c.index);
  }
  // A target whose array was null has no address: every word into it fails.
  Clipmap no_planes = tiny_map();
  // The nodes are dropped and the second side's plane is set to null, which leaves the first
  // side's word as the one reference into the missing planes.
  no_planes.nodes = shared<ClipNode>({});
  const Read r = read(no_planes, {.header_words = {{12, kNull}}, .element_words = {{side0, virtual_word(20)}, {{ClipArray::BrushSides, 1, 0}, kNull}}});
  ASSERT_NE(r.error(), nullptr);
  EXPECT_EQ(r.error()->text(), "unresolved offset pointer Addr { block: Virtual, offset: 20 }");
}

TEST(ClipMaps, PartitionsReferToTheirBorders) {
  Clipmap m = tiny_map();
  m.borders = shared<PartitionBorder>({{{1, 0, 4}, 0, 0.5f, 0, 32}, {{0, 1, 4}, 8, 0, 0, 16}});
  // The last value of a partition is an index into borders: the first partition starts at border
  // 1, the second has none and is written with a null word.
  m.partitions = shared<TriPartition>({{2, 1, 0, 1}, {0, 0, 2, std::nullopt}});
  const Read r = read(m);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  EXPECT_EQ((*r.map->partitions)[0].borders, 1u);
  EXPECT_EQ((*r.map->partitions)[1].borders, std::nullopt);
  EXPECT_EQ((*r.map->borders)[0].height_slope, 0.5f);
  expect_same(*r.map, m);
  // The border word is at byte 8 of a partition. The second partition's word, null as written,
  // becomes an insert, which is refused just as it is for the other references.
  const Read between = read(m, {.element_words = {{{ClipArray::Partitions, 1, 8}, kInsert}}});
  ASSERT_NE(between.error(), nullptr);
  EXPECT_EQ(between.error()->text(), "invalid pointer 0xfffffffe");
}

TEST(ClipMaps, LeafBrushNodesWithTheirOwnListsSharedByAddress) {
  Clipmap m = tiny_map();
  // The array in the map is constant, so the nodes are copied, extended and stored again as a new
  // array.
  auto nodes = *m.leaf_brush_nodes;
  LeafBrushNode own3 = nodes[1];
  own3.leaf_brush_count = 3;
  // A list held by the node itself goes into own, and start stays 0 and has no meaning then.
  own3.brushes = {0, shared<std::uint16_t>({4, 5, 6})};
  LeafBrushNode own2 = nodes[1];
  own2.leaf_brush_count = 2;
  own2.brushes = {0, shared<std::uint16_t>({7, 8})};
  LeafBrushNode split = nodes[0];
  // A count of -1 must still give a split, as 0 does. The distance has the bits of an insert word,
  // which would fail with an invalid pointer if the reader took the word at 8 for a list.
  split.leaf_brush_count = -1;
  split.split.dist = std::bit_cast<float>(kInsert);  // a split never reads its word at 8 as a pointer
  // Node 4 holds own3's list again: the writer names it by the address of the first.
  nodes = {nodes[0], nodes[1], own3, own2, own3, split, own2};
  m.leaf_brush_nodes = shared(nodes);
  // A first write is made just to learn where the node array lands. placed is keyed by the header
  // offset of the array's word, here 68. The second write changes a word's value and not its size,
  // so the recorded place still holds.
  std::map<std::uint32_t, ZoneWriter::Place> placed;
  body_of(m, {.placed = &placed});
  // The lists follow the whole node array in node order: 6 bytes, then 4.
  const std::uint32_t lists = placed.at(68).offset + 7 * 20;
  const Read r = read(m, {.element_words = {{{ClipArray::LeafBrushNodes, 6, 8}, virtual_word(lists + 6)}}});
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  const auto& got = *r.map->leaf_brush_nodes;
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(*got[2].brushes.own, (std::vector<std::uint16_t>{4, 5, 6}));
  EXPECT_EQ(*got[3].brushes.own, (std::vector<std::uint16_t>{7, 8}));
  // These compare pointers, not contents: two nodes that name the same address must share one
  // array.
  EXPECT_EQ(got[4].brushes.own, got[2].brushes.own);
  EXPECT_EQ(got[6].brushes.own, got[3].brushes.own);
  EXPECT_EQ(got[5].kind, LeafBrushNode::Kind::Split);
  expect_same(*r.map, m);

  // Node 1 of the tiny map, its run of leaf_brushes (one entry at Virtual 208) named otherwise.
  struct Case {
    const char* what;
    std::uint32_t word;
    std::optional<std::uint32_t> start;  // none: fails with the text
    const char* error;
  };
  // A word inside leaf_brushes, or just past its end, becomes a start index: 208 gives 0 and 210
  // gives (210 - 208) / 2 = 1. Other addresses are looked up among the lists that earlier nodes
  // read inline. There are none in this map, so 209 and 212 fail as unresolved.
  const Case cases[] = {
      {"the leaf brushes' start", virtual_word(208), 0, nullptr},
      {"just past the leaf brushes", virtual_word(210), 1, nullptr},
      {"an odd address inside them, looked up", virtual_word(209), std::nullopt,
       "unresolved offset pointer Addr { block: Virtual, offset: 209 }"},
      {"past them, looked up", virtual_word(212), std::nullopt, "unresolved offset pointer Addr { block: Virtual, offset: 212 }"},
      {"an insert", kInsert, std::nullopt, "invalid pointer 0xfffffffe"},
      {"a damaged word", 0x9000FFFFu, std::nullopt, "invalid pointer 0x9000ffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read lookup = read(tiny_map(), {.element_words = {{{ClipArray::LeafBrushNodes, 1, 8}, c.word}}});
    if (!c.start) {
      ASSERT_NE(lookup.error(), nullptr);
      EXPECT_EQ(lookup.error()->text(), c.error);
      continue;
    }
    ASSERT_EQ(lookup.error(), nullptr) << lookup.error()->text();
    EXPECT_EQ((*lookup.map->leaf_brush_nodes)[1].brushes.start, *c.start);
    EXPECT_EQ((*lookup.map->leaf_brush_nodes)[1].brushes.own, nullptr);
  }
  // The count is still 1 here. The null word alone turns the run into an empty node, and it is not
  // an error.
  const Read empty = read(tiny_map(), {.element_words = {{{ClipArray::LeafBrushNodes, 1, 8}, kNull}}});
  ASSERT_EQ(empty.error(), nullptr) << empty.error()->text();
  EXPECT_EQ((*empty.map->leaf_brush_nodes)[1].kind, LeafBrushNode::Kind::Empty);
}

TEST(ClipMaps, TheBrushBaseAdjacentSideAndTheHeaderBrush) {
  Clipmap m = tiny_map();
  // Edges are single bytes, so the index of a base adjacent side is simply its distance in bytes
  // from the start of the array.
  m.brush_edges = shared<std::uint8_t>({1, 2, 3});
  ClipBrush brush = (*m.brushes)[0];
  brush.base_adjacent_side = 1;
  brush.edge_count[0][1] = 2;
  m.brushes = shared<ClipBrush>({brush});
  m.header_brush = brush;
  std::map<std::uint32_t, ZoneWriter::Place> placed;
  const Read r = read(m, {.placed = &placed});
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  EXPECT_EQ((*r.map->brushes)[0].base_adjacent_side, 1u);
  ASSERT_TRUE(r.map->header_brush.has_value());
  EXPECT_EQ(r.map->header_brush->base_adjacent_side, 1u);
  expect_same(*r.map, m);

  const auto edges = ClipMapZoneRefs::ElementWord{ClipArray::Brushes, 0, 48};
  struct Case {
    const char* what;
    std::uint32_t word;
    bool edges;  // one edge count of 2, else none
    std::optional<std::uint32_t> index;
    const char* error;
  };
  // The start of the edge array comes from the first write. The cases below add offsets to it and
  // so don't depend on a fixed layout.
  const std::uint32_t edges_at = placed.at(44).offset;
  // The edge counts decide how strict the word is. Without edges, an inline, insert or
  // unresolvable word just gives no index, while one that does hit the array is still turned into
  // an index. With an edge the same words are failures. The three edges end at edges_at + 3, which
  // is accepted as index 3; edges_at + 4 is not.
  const Case cases[] = {
      {"inline without edges", kInline, false, std::nullopt, nullptr},
      {"insert without edges", kInsert, false, std::nullopt, nullptr},
      {"an address past them without edges", virtual_word(1000), false, std::nullopt, nullptr},
      {"an edge byte without edges", virtual_word(edges_at + 2), false, 2, nullptr},
      {"inline with an edge", kInline, true, std::nullopt, "invalid pointer 0xffffffff"},
      {"insert with an edge", kInsert, true, std::nullopt, "invalid pointer 0xfffffffe"},
      {"just past the edges", virtual_word(edges_at + 3), true, 3, nullptr},
      {"past the edges", virtual_word(edges_at + 4), true, std::nullopt,
       "unresolved offset pointer Addr { block: Virtual, offset: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clipmap one = m;
    ClipBrush b = brush;
    // An edge count of 2 or none at all; the other counts stay zero, so this one value selects the
    // strict or the lenient reading.
    b.edge_count[0][1] = c.edges ? 2 : 0;
    one.brushes = shared<ClipBrush>({b});
    one.header_brush.reset();
    const Read got = read(one, {.element_words = {{edges, c.word}}});
    if (c.error != nullptr) {
      ASSERT_NE(got.error(), nullptr);
      // rfind with position 0 tests for a prefix. The last case gives just the start of its text,
      // because the offset at the end depends on the layout.
      EXPECT_EQ(got.error()->text().rfind(c.error, 0), 0u) << got.error()->text();
      continue;
    }
    ASSERT_EQ(got.error(), nullptr) << got.error()->text();
    EXPECT_EQ((*got.map->brushes)[0].base_adjacent_side, c.index);
  }

  // Only an inline header brush is read: 80 bytes at alignment 16 after the entities.
  for (const std::uint32_t word : {kInsert, virtual_word(336), kNull}) {
    const Read other = read(tiny_map(), {.header_words = {{168, word}}});
    ASSERT_EQ(other.error(), nullptr) << other.error()->text();
    EXPECT_FALSE(other.map->header_brush.has_value());
    EXPECT_EQ(other.decoded.summary->high_water[4], 420u);
  }
  Clipmap with_brush = tiny_map();
  with_brush.header_brush = brush;
  // The tiny map has no edges, so an index of 1 or an edge count of 2 would refer to an array that
  // is not there.
  with_brush.header_brush->base_adjacent_side.reset();
  with_brush.header_brush->edge_count = {};
  const Read inline_brush = read(with_brush);
  ASSERT_EQ(inline_brush.error(), nullptr) << inline_brush.error()->text();
  // Virtual ends at 420 after the entity text. Alignment 16 moves the brush to 432, and its 80
  // bytes end at 512.
  EXPECT_EQ(inline_brush.decoded.summary->high_water[4], 432u + 80u);
}

TEST(ClipMaps, MapEntsKeepTheirBytesAsStored) {
  Clipmap m = tiny_map();
  // The text has no closing zero and holds 0xFF, which is not valid UTF-8. Both must come back
  // unchanged, whereas a material name has its bad bytes replaced.
  m.map_ents = std::make_shared<const MapEnts>(MapEnts{text("maps/mp/t.ents"), {'{', 0xFF, '}'}});
  const Read r = read(m);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  EXPECT_EQ(text_of(r.map->map_ents->name), "maps/mp/t.ents");
  EXPECT_EQ(r.map->map_ents->entity_string, (std::vector<std::uint8_t>{'{', 0xFF, '}'}));

  // A map of nothing but its entities, written out by hand to set their three words freely.
  const auto with_ents = [](std::uint32_t name, std::uint32_t text_word, std::int32_t count, std::size_t bytes) {
    Hand h = zone_of({testkit::kClipMapMp});
    h.zeros(164).u32(kInline).zeros(116);
    h.u32(name).u32(text_word).u32(static_cast<std::uint32_t>(count));  // Temp 284
    h.zeros(bytes);                                                     // Virtual 8
    return decode_body(h.body({296, 0, 0, 0, 8 + static_cast<std::uint32_t>(bytes), 0, 0, 0, 0}));
  };
  const auto three = with_ents(kNull, kInline, 3, 3);
  ASSERT_TRUE(three.summary.has_value()) << three.summary.error().text();
  EXPECT_EQ(three.get<Clipmap>(0)->map_ents->entity_string, (std::vector<std::uint8_t>{0, 0, 0}));
  // A length of zero with an inline word is valid and gives an empty text, and so does a null word
  // with a length of 100, because the length counts only when there is text to read.
  const auto empty_inline = with_ents(kNull, kInline, 0, 0);
  ASSERT_TRUE(empty_inline.summary.has_value()) << empty_inline.summary.error().text();
  EXPECT_TRUE(empty_inline.get<Clipmap>(0)->map_ents->entity_string.empty());
  const auto null_text = with_ents(kNull, kNull, 100, 0);
  ASSERT_TRUE(null_text.summary.has_value()) << null_text.summary.error().text();
  EXPECT_TRUE(null_text.get<Clipmap>(0)->map_ents->entity_string.empty());
  // The text must be inline: an insert or an earlier address is an invalid pointer, even the
  // address of the very spot where the text would go.
  EXPECT_EQ(with_ents(kNull, kInline, -1, 0).summary.error().text(), "invalid zone data: negative clipmap count");
  EXPECT_EQ(with_ents(kNull, kInsert, 1, 0).summary.error().text(), "invalid pointer 0xfffffffe");
  EXPECT_EQ(with_ents(kNull, virtual_word(8), 1, 0).summary.error().text(), "invalid pointer 0x40000009");
  EXPECT_EQ(with_ents(0x90000001u, kInline, 1, 0).summary.error().text(), "invalid pointer 0x90000001");
}

TEST(ClipMaps, RuntimeListsOnlyMoveTheRuntimeCursor) {
  Clipmap m = tiny_map();
  DynamicEntityDef def;
  def.kind = 1;
  def.health = 50;
  // One shared definition is used three times, so the sizes below are three times a single record.
  m.dyn_entity_defs[0] = shared<DynamicEntityDef>({def, def, def});
  const Read r = read(m);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  // Three entities in list 0: 3 × 32, then 3 × 12, then 3 × 20 bytes; list 1 has none.
  EXPECT_EQ(r.decoded.summary->high_water[static_cast<std::size_t>(ZoneBlock::Runtime)], 96u + 36u + 60u);
  EXPECT_EQ(r.map->dyn_entity_defs[0]->size(), 3u);
  EXPECT_EQ((*r.map->dyn_entity_defs[0])[2].health, 50);
  // A list word that is not null with no entities reserves nothing; an address word reserves as inline.
  const Read empty = read(tiny_map(), {.header_words = {{256, kInline}, {260, kInsert}, {276, virtual_word(8)}}});
  ASSERT_EQ(empty.error(), nullptr) << empty.error()->text();
  EXPECT_EQ(empty.decoded.summary->high_water[static_cast<std::size_t>(ZoneBlock::Runtime)], 0u);
  // With the second and third runtime words of list 0 null, just the first array of 3 × 32 = 96
  // bytes is reserved. Each word is judged on its own.
  const Read first_only = read(m, {.header_words = {{256, kInline}, {264, kNull}, {272, kNull}}});
  ASSERT_EQ(first_only.error(), nullptr) << first_only.error()->text();
  EXPECT_EQ(first_only.decoded.summary->high_water[static_cast<std::size_t>(ZoneBlock::Runtime)], 96u);
}

TEST(ClipMaps, DynamicEntitiesLeadToModelsPiecesAndPresets) {
  Clipmap m = tiny_map();
  DynamicEntityDef def;
  def.kind = 2;
  def.quat = {0, 0, 0, 1};
  def.origin = {1, 2, 3};
  def.u16_pair = {5, 6};
  def.health = 100;
  def.contents = 0x10;
  m.dyn_entity_defs[1] = shared<DynamicEntityDef>({def, def});
  // These are filled in when the zone is written. They must outlive refs, which keeps pointers to
  // them.
  ZoneWriter::Place first_model, first_pieces;
  ClipMapZoneRefs::Pieces pieces{"crate_pieces", {{W::Ref<W::XModel>::of(testkit::model_of("piece", {{}}, {-1, -1, -1}, {1, 1, 1})), {0, 0, 4}}}};
  ClipMapZoneRefs refs;
  refs.dyn_entities[1] = {
      {.model = W::Ref<W::XModel>::of(testkit::model_of("crate", {{}}, {-8, -8, 0}, {8, 8, 16}), &first_model),
       .destroy_pieces = W::Ref<ClipMapZoneRefs::Pieces>::of(pieces, &first_pieces),
       .phys_preset = W::Ref<W::PhysPreset>::of({.name = "wood", .mass = 5})},
      {}};
  // The second entity names the first one's model by the address of its model field.
  ZoneWriter probe;
  probe.begin({}, {testkit::kClipMapMp});
  testkit::emit_clip_map(probe, m, refs);
  refs.dyn_entities[1][1].model = W::Ref<W::XModel>::at(first_model.word());
  // A shared set of pieces is known by the address of its header.
  refs.dyn_entities[1][1].destroy_pieces = W::Ref<ClipMapZoneRefs::Pieces>::at(first_pieces.word());
  const Read r = read(m, refs);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  const auto& defs = *r.map->dyn_entity_defs[1];
  ASSERT_EQ(defs.size(), 2u);
  ASSERT_NE(defs[0].model, nullptr);
  EXPECT_EQ(text_of(defs[0].model->name), "crate");
  // The same object, not an equal copy: a reference by address must lead to the model already
  // read.
  EXPECT_EQ(defs[1].model, defs[0].model);
  ASSERT_NE(defs[0].destroy_pieces, nullptr);
  EXPECT_EQ(text_of(defs[0].destroy_pieces->name), "crate_pieces");
  ASSERT_EQ(defs[0].destroy_pieces->pieces->size(), 1u);
  EXPECT_EQ(text_of((*defs[0].destroy_pieces->pieces)[0].model->name), "piece");
  EXPECT_EQ((*defs[0].destroy_pieces->pieces)[0].offset, (Vec3f{0, 0, 4}));
  ASSERT_NE(defs[0].phys_preset, nullptr);
  EXPECT_EQ(defs[0].phys_preset->mass, 5);
  EXPECT_EQ(defs[1].destroy_pieces, defs[0].destroy_pieces);
  EXPECT_EQ(defs[0].u16_pair, (std::array<std::uint16_t, 2>{5, 6}));
  expect_same(*r.map, m);

  // The effect word is decoded after the model is read: a damaged model is the failure reported.
  W::XModel broken = testkit::model_of("broken", {{}}, {0, 0, 0}, {1, 1, 1});
  // Both words are damaged and carry different values, so the error text tells which of them was
  // decoded first.
  broken.array_words[0] = 0x90000005u;
  ClipMapZoneRefs bad;
  bad.dyn_entities[0] = {{.model = W::Ref<W::XModel>::of(broken)}};
  bad.element_words[{ClipArray::DynEntities0, 0, 40}] = 0x90000001u;
  Clipmap one = tiny_map();
  one.dyn_entity_defs[0] = shared<DynamicEntityDef>({def});
  EXPECT_EQ(read(one, bad).error()->text(), "invalid pointer 0x90000005");
  // Without the model the forced word at byte 40 of the entity is still in place, so now its own
  // failure comes through.
  bad.dyn_entities[0] = {{}};
  EXPECT_EQ(read(one, bad).error()->text(), "invalid pointer 0x90000001");
  // An inline destruction effect is read after the model, before the pieces.
  ClipMapZoneRefs fx;
  fx.dyn_entities[0] = {{.destroy_fx = W::Ref<W::Effect>::of({.name = "fx/crate_break"})}};
  const Read with_fx = read(one, fx);
  ASSERT_NE(with_fx.map, nullptr) << with_fx.error()->text();
  const auto& destroy_fx = (*with_fx.map->dyn_entity_defs[0])[0].destroy_fx;
  ASSERT_NE(destroy_fx, nullptr);
  EXPECT_EQ(text_of(destroy_fx->name), "fx/crate_break");
}

TEST(ClipMaps, ModelPiecesCountsAreChecked) {
  DynamicEntityDef def;
  Clipmap one = tiny_map();
  one.dyn_entity_defs[0] = shared<DynamicEntityDef>({def});
  // A pieces header hand-made after the entity: name null, the count as given, the pieces inline.
  const auto pieces_with = [&](std::int32_t count) {
    ClipMapZoneRefs refs;
    refs.dyn_entities[0] = {{.destroy_pieces = W::Ref<ClipMapZoneRefs::Pieces>::of({"p", {}})}};
    auto body = body_of(one, refs);
    // The pieces header is the last 12 bytes written before its name "p".
    const std::size_t name_at = body.size() - 2;
    const std::size_t header_at = name_at - 12;
    // The header holds the name word at 0, the count at 4 and the pieces word at 8. The last is
    // set to inline because a null word would have the count ignored.
    std::memcpy(body.data() + header_at + 4, &count, 4);
    const std::uint32_t inline_word = kInline;
    std::memcpy(body.data() + header_at + 8, &inline_word, 4);
    return decode_body(body);
  };
  // A piece takes 16 bytes, so 268,435,456 of them make exactly 2^32 and fail the size check. One
  // fewer makes 4,294,967,280, which passes that check and then overflows the block.
  EXPECT_EQ(pieces_with(-1).summary.error().text(), "invalid zone data: negative clipmap count");
  EXPECT_EQ(pieces_with(268435456).summary.error().text(), "invalid zone data: clipmap array too large");
  EXPECT_EQ(pieces_with(268435455).summary.error().kind(), ZoneErrorKind::BlockOverflow);
}

TEST(ClipMaps, StaticModelsMaterialNamesAndPlainArrays) {
  Clipmap m = tiny_map();
  m.leaf_surfaces = shared<std::uint32_t>({3, 1, 0xFFFFFFFFu});
  m.verts = shared<Vec3f>({{1, 2, 3}, {-4, 5, 6.5f}});
  StaticModelPlacement placement;
  // Each float holds its own index, so maxs() returning 15, 16 and 17 shows that it takes the last
  // three of the 18.
  for (std::size_t i = 0; i < 18; ++i) placement.placement[i] = static_cast<float>(i);
  m.static_models = shared<StaticModelPlacement>({placement, placement});
  // The name fills its 64-byte field with no closing zero, so the reader must stop at the end of
  // the field. The second name has the lead byte 0xC3 followed by "(", which is no valid UTF-8
  // sequence.
  std::string long_name(64, 'a');
  m.materials = shared<ClipMaterial>({{long_name, 1, 2}, {"\xC3(x", 3, 4}});
  ClipMapZoneRefs refs;
  // One model for two placements: the second placement has a null model word and must read back
  // with a null model.
  refs.static_models = {W::Ref<W::XModel>::of(testkit::model_of("tree", {{}}, {0, 0, 0}, {1, 1, 1}))};
  const Read r = read(m, refs);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  const auto& statics = *r.map->static_models;
  EXPECT_EQ(text_of(statics[0].model->name), "tree");
  EXPECT_EQ(statics[1].model, nullptr);
  EXPECT_EQ(statics[1].placement, placement.placement);
  EXPECT_EQ(statics[1].maxs(), (Vec3f{15, 16, 17}));
  EXPECT_EQ((*r.map->materials)[0].name, long_name);
  // The bad byte becomes U+FFFD, stored as EF BF BD, and the rest of the name is kept. Such a map
  // would no longer write the same bytes, so this test compares values and does not use
  // expect_same.
  EXPECT_EQ((*r.map->materials)[1].name, "\xEF\xBF\xBD(x");
  EXPECT_EQ((*r.map->materials)[1].contents, 4u);
  EXPECT_EQ(*r.map->leaf_surfaces, *m.leaf_surfaces);
  EXPECT_EQ(*r.map->verts, *m.verts);
}

TEST(ClipMaps, PlanesSharedWithTheRenderWorld) {
  // The render world's planes, placed and registered first; then a clip map that names them.
  ZoneWriter zw;
  zw.push(Block::Virtual);
  // Room for two planes of 20 bytes, placed before the clip map as another asset would have left
  // them.
  const auto planes_at = zw.place(4, 40);
  for (const float dist : {1.0f, 2.0f}) zw.out().f32(0).f32(0).f32(1).f32(dist).u8(2).u8(0).u16(0);
  Clipmap map = tiny_map();
  map.planes = shared<Plane>({});
  // A single side on plane 1, whose word is the start of the shared planes plus 20. The other
  // arrays that could hold references are empty.
  map.brush_sides = shared<ClipBrushSide>({{1, 0, 0, 0}});
  map.nodes = shared<ClipNode>({});
  map.brushes = shared<ClipBrush>({});
  map.leaf_brush_nodes = shared<LeafBrushNode>({});
  map.leaf_brushes = shared<std::uint16_t>({});
  // The plane word is an address, and the count is a deliberate 7 where the array has 2, to show
  // which of them the reader goes by.
  ClipMapZoneRefs refs{.header_words = {{8, 7}, {12, planes_at.word()}}};
  testkit::emit_clip_map(zw, map, refs);
  // Reads the same bytes twice with a fresh stream each time. The planes are taken either by
  // read_plane_array, which registers them under their address, or as 40 plain bytes that leave no
  // record. Both move past the planes, so the clip map starts at the same place in the two runs.
  const auto run = [&](bool register_planes) {
    ZoneStream stream(std::make_unique<MemorySource>(zw.out().data()));
    // No zone header is read on this path, so the block sizes that it would give are set from what
    // the writer used.
    for (std::size_t b = 0; b < kZoneBlockCount; ++b) stream.block_sizes[b] = zw.high_water(static_cast<Block>(b));
    zone_stream::push_block(stream, ZoneBlock::Virtual);
    if (register_planes) {
      auto world = zone_stream::read_plane_array(stream, ZonePointer::inline_data(), 2);
      EXPECT_TRUE(world.has_value());
    } else {
      EXPECT_TRUE(zone_stream::alloc_block_data(stream, 4, 40).has_value());
    }
    auto clip = zone_stream::read_clip_map_ref(stream, ZonePointer::inline_data(), 4, clipmap::kHeaderSize);
    auto shared_planes = zone_stream::find_shared_planes(stream, {ZoneBlock::Virtual, planes_at.offset});
    return std::pair{std::move(clip), std::move(shared_planes)};
  };
  const auto [clip, world] = run(true);
  ASSERT_TRUE(clip.has_value()) << clip.error().text();
  ASSERT_TRUE(world.has_value());
  // Pointer equality: the clip map holds the registered array itself.
  EXPECT_EQ((*clip)->planes, *world);  // the very array, whatever the header's count of 7
  EXPECT_EQ((*(*clip)->brush_sides)[0].plane, 1u);
  const auto [missing, nothing] = run(false);
  ASSERT_FALSE(missing.has_value());
  // The address lies within data already read, yet it does not resolve, because planes are found
  // by registration and not by position.
  EXPECT_EQ(missing.error(), ZoneError::bad_offset({ZoneBlock::Virtual, planes_at.offset}));

  // Planes read inline by a clip map are its own: nothing finds them at their address.
  ZoneWriter own;
  own.push(Block::Virtual);
  std::map<std::uint32_t, ZoneWriter::Place> placed;
  testkit::emit_clip_map(own, tiny_map(), {.placed = &placed});
  ZoneStream stream(std::make_unique<MemorySource>(own.out().data()));
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) stream.block_sizes[b] = own.high_water(static_cast<Block>(b));
  zone_stream::push_block(stream, ZoneBlock::Virtual);
  ASSERT_TRUE(zone_stream::read_clip_map_ref(stream, ZonePointer::inline_data(), 4, clipmap::kHeaderSize).has_value());
  // The recorded place at 12 is where the clip map's own inline planes were written, so the lookup
  // is made at their exact address.
  EXPECT_FALSE(zone_stream::find_shared_planes(stream, {ZoneBlock::Virtual, placed.at(12).offset}).has_value());
}

// The other asset type number is the one difference in the zone: the map is written by the same
// writer and must decode to an equal Clipmap.
TEST(ClipMaps, TheSinglePlayerTypeReadsTheSameMap) {
  ZoneWriter zw;
  zw.begin({}, {testkit::kClipMapSp});
  testkit::emit_clip_map(zw, tiny_map());
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_NE(decoded.get<Clipmap>(0), nullptr);
  expect_same(*decoded.get<Clipmap>(0), tiny_map());
}

}  // namespace
}  // namespace assets::zone
