// The render world reader, reached through its asset-list entry: an empty world, a populated one with every
// family of arrays and its Runtime accounting worked out by hand, and the count checks at their boundaries.
#include "assets/zone/gfx_world.h"

#include <gtest/gtest.h>

#include "assets/zone/records_test.h"
#include "assets/zone/image.h"
#include "assets/zone/material.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/gfxworld/gfx_world_zone.h"

namespace assets::zone {
namespace {

using testkit::GfxWorldZone;
// Index of the Runtime block in the summary's high_water array, which holds one peak size per
// block.
constexpr std::size_t kRuntime = static_cast<std::size_t>(ZoneBlock::Runtime);

// Keeps the decode result next to the world taken from it. error() returns null on success and
// otherwise a pointer into this object's own summary, so it stays valid only while the Read lives.
// A test may dereference it on a temporary only within the same full expression.
struct Read {
  Decoded decoded;
  std::shared_ptr<const GfxWorld> world;
  const ZoneError* error() const { return decoded.summary ? nullptr : &decoded.summary.error(); }
};

// Runs the world through the asset-list path, as the only entry of the list, so it is fetched back
// as asset 0. Tests look at error() before they use the world.
Read read(const GfxWorldZone& w) {
  Read r{decode_body(testkit::gfx_world_body(w)), nullptr};
  r.world = r.decoded.get<GfxWorld>(0);
  return r;
}

// The error that the byte-size and sum checks share. The count cases compare against it to tell a
// refused count from a refused pointer.
ZoneError overflow() { return ZoneError::invalid("gfxworld count overflow"); }

// Covers both forms of an empty runtime array, a null word and an inline word with nothing behind
// it. Neither may raise the Runtime peak above 0.
TEST(GfxWorlds, AnEmptyWorldReadsToEmptyListsWithoutRuntimeUse) {
  for (const bool runtime_inline : {false, true}) {
    SCOPED_TRACE(runtime_inline);
    GfxWorldZone w;
    w.runtime_arrays = runtime_inline;
    const Read r = read(w);
    ASSERT_EQ(r.error(), nullptr) << r.error()->text();
    ASSERT_NE(r.world, nullptr);
    const GfxWorld& g = *r.world;
    EXPECT_EQ(g.name, nullptr);
    EXPECT_TRUE(g.indices.empty() && g.vertices.empty() && g.cells.empty() && g.planes->empty());
    EXPECT_TRUE(g.light_index_lists.empty() && g.light_piece_lists.empty() && g.static_vis.draw_surfaces.empty());
    EXPECT_EQ(g.sky_image, nullptr);
    EXPECT_EQ(g.sun_light_def, nullptr);
    // Even an empty world needs one primary light, because the sun light index, here 0, has to be
    // below the count.
    EXPECT_EQ(g.primary_light_count, 1u);
    EXPECT_EQ(g.light_grid.row_starts.size(), 0u);
    EXPECT_EQ(r.decoded.summary->high_water[kRuntime], 0u);
  }
  // The same world by hand: the list of one entry, then the header with only primary_light_count set.
  Hand h = zone_of({testkit::kGfxWorld});
  // 220 zero bytes put the 1 at offset 220, the primary_light_count word. The 4 bytes of that word
  // and the remaining size - 224 zeros fill the header exactly.
  h.zeros(220).u32(1).zeros(testkit::kGfxWorldHeaderSize - 224);
  GfxWorldZone w;
  // With the runtime arrays null, the writer's header has no pointer words set, which is what the
  // hand-built one contains. The comparison below then checks the test kit's writer itself,
  // independently of the reader.
  w.runtime_arrays = false;
  EXPECT_TRUE(testkit::gfx_world_body(w) == h.body({732, 0, 0, 0, 8, 0, 0, 0, 0}));
  ZoneWriter zw;
  zw.begin({}, {testkit::kGfxWorld});
  // The last argument places the world behind an insert word instead of a plain inline one. The
  // asset entry accepts that form, although the arrays inside the header refuse it.
  testkit::emit_gfx_world(zw, w, true);
  const Decoded behind_insert = decode(zw);
  ASSERT_TRUE(behind_insert.summary.has_value()) << behind_insert.summary.error().text();
  ASSERT_NE(behind_insert.get<GfxWorld>(0), nullptr);
  EXPECT_EQ(text_of(behind_insert.get<GfxWorld>(0)->name), "<none>");
}

// The test kit's sample world, with the places of the first cell's node lists learnt.
GfxWorldZone populated(ZoneWriter::Place* a_list = nullptr, ZoneWriter::Place* b_list = nullptr) {
  // The two places are filled in when the world is emitted, not here, so the pointers passed in
  // must still be valid at that time. Null pointers leave the places unrecorded.
  GfxWorldZone w = testkit::sample_gfx_world();
  w.cells[0].nodes[0].index_where = a_list;
  w.cells[0].nodes[1].index_where = b_list;
  return w;
}

TEST(GfxWorlds, APopulatedWorldReadsBackEveryFamily) {
  // A first pass learns where the first cell's node lists go; the second cell's nodes then name them.
  ZoneWriter::Place a, b;
  {
    // The probe's bytes are thrown away; it runs for the sake of a and b. They hold for the second
    // pass because that one changes just the second cell's nodes, which come after the lists being
    // named.
    ZoneWriter probe;
    probe.begin({}, {testkit::kGfxWorld});
    testkit::emit_gfx_world(probe, populated(&a, &b));
  }
  GfxWorldZone w = populated();
  auto& shared = w.cells[1].nodes;
  // Four bytes skip two 16-bit values, 10 and 11, so the four values from here are 12 to 15. 2 + 4
  // = 6 reaches the end of the list exactly, the longest run allowed from this start.
  shared[0].index_word = ZoneWriter::address_word(a.block, a.offset + 4);  // values 2 to 5 of the first list
  shared[0].index_count = 4;
  // The end of the first list is the start of the second: the later list wins.
  shared[1].index_word = ZoneWriter::address_word(b.block, b.offset);
  // One value is enough to tell the lists apart: the second list begins with 20, while the first
  // has nothing left at this address.
  shared[1].index_count = 1;
  const Read r = read(w);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  const GfxWorld& g = *r.world;
  EXPECT_EQ(text_of(g.name), "maps/mp/mp_ruins");
  EXPECT_EQ(g.indices, (std::vector<std::uint16_t>{0, 1, 2}));
  EXPECT_EQ(g.surface_indices, std::vector<std::uint32_t>{7});
  EXPECT_EQ(g.vertex_count, 2u);
  // Two vertices of 44 bytes each, kept as raw bytes, so size() counts bytes and not vertices.
  EXPECT_EQ(g.vertices.size(), 88u);
  EXPECT_EQ(g.vertex_layer_data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(g.sun.name, "sunny");
  ASSERT_NE(g.sun_light_def, nullptr);
  EXPECT_EQ(g.sun_light_def->kind, 1);
  EXPECT_TRUE(g.sun_light_def->flag);
  EXPECT_EQ(g.sun_light_def->values[0], 9u);
  ASSERT_EQ(g.reflection_probes.size(), 1u);
  EXPECT_EQ(g.reflection_probes[0].origin, (Vec3f{1, 2, 3}));
  ASSERT_EQ(g.planes->size(), 1u);
  EXPECT_EQ((*g.planes)[0].dist, 8.0f);
  EXPECT_EQ(g.nodes, (std::vector<std::uint16_t>{4, 5}));

  ASSERT_EQ(g.cells.size(), 2u);
  const WorldCell& c0 = g.cells[0];
  EXPECT_EQ(c0.values[5], 6u);
  ASSERT_EQ(c0.aabb_nodes.size(), 2u);
  EXPECT_EQ(c0.aabb_nodes[0].index_list, (std::vector<std::uint16_t>{10, 11, 12, 13, 14, 15}));
  // Offsets count bytes from the node's own record: 44 / 44 = 1, so the first child of node 0 is
  // node 1.
  EXPECT_EQ(c0.aabb_nodes[0].child_offset, 44);
  EXPECT_EQ(c0.aabb_nodes[1].surface_count, 2u);
  ASSERT_EQ(c0.portals.size(), 1u);
  EXPECT_EQ(c0.portals[0].target_cell, 1u);
  EXPECT_EQ(c0.portals[0].vertices.size(), 3u);
  EXPECT_EQ(c0.portals[0].vertices[2], (Vec3f{3, 3, 3}));
  EXPECT_EQ(c0.portals[0].word_a, 77u);
  EXPECT_EQ(c0.words, std::vector<std::uint32_t>{0xDEADBEEF});
  EXPECT_EQ(c0.bytes, (std::vector<std::uint8_t>{5, 6}));
  ASSERT_EQ(g.cells[1].aabb_nodes.size(), 2u);
  // These values are copies of a range of the first cell's list, so the second cell can be used
  // without knowing where they came from.
  EXPECT_EQ(g.cells[1].aabb_nodes[0].index_list, (std::vector<std::uint16_t>{12, 13, 14, 15}));
  EXPECT_EQ(g.cells[1].aabb_nodes[1].index_list, std::vector<std::uint16_t>{20});

  ASSERT_EQ(g.lightmaps.size(), 1u);
  // A lightmap without images still takes its place in the list, so that lightmap_index values
  // keep their meaning.
  EXPECT_EQ(g.lightmaps[0].primary, nullptr);
  const LightGrid& grid = g.light_grid;
  EXPECT_TRUE(grid.flag);
  EXPECT_EQ(grid.row_starts, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(grid.raw_row_data, (std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(grid.entry_count, 2u);
  // Two entries of 4 bytes each. The entry count is stored separately because the list holds plain
  // bytes.
  EXPECT_EQ(grid.entries.size(), 8u);
  EXPECT_EQ(grid.color_count, 1u);
  EXPECT_EQ(grid.colors, std::vector<std::uint8_t>(168, 2));
  EXPECT_EQ(grid.col_axis, 7u);
  EXPECT_EQ(g.float_records.at(0).shorts[2], 3u);
  EXPECT_EQ(g.material_slots.at(0).word, 42u);

  ASSERT_EQ(g.light_index_lists.size(), 2u);
  EXPECT_EQ(g.light_index_lists[1].surface_indexes, (std::vector<std::uint16_t>{1, 2}));
  // A light with no static models keeps an empty list rather than being dropped, since a list is
  // found by its position.
  EXPECT_TRUE(g.light_index_lists[1].static_model_indexes.empty());
  ASSERT_EQ(g.light_piece_lists.size(), 2u);
  EXPECT_TRUE(g.light_piece_lists[0].pieces.empty());
  ASSERT_EQ(g.light_piece_lists[1].pieces.size(), 2u);
  EXPECT_EQ(g.light_piece_lists[1].pieces[0].values[0], 3u);
  ASSERT_EQ(g.light_piece_lists[1].pieces[0].points.size(), 1u);
  EXPECT_EQ(g.light_piece_lists[1].pieces[0].points[0].extra[1], 5.0f);

  const StaticVisibility& v = g.static_vis;
  // The list's length is a sum of two header counts, the static surfaces and the extra ones. Here
  // sorted_extra_count supplies 1 of the 2 entries.
  EXPECT_EQ(v.sorted_surfaces, (std::vector<std::uint16_t>{0, 3}));
  EXPECT_EQ(v.sorted_extra_count, 1u);
  EXPECT_EQ(v.static_model_entries.at(0).word, 1u);
  ASSERT_EQ(v.draw_surfaces.size(), 1u);
  EXPECT_EQ(v.draw_surfaces[0].base_vertex, 1u);
  EXPECT_EQ(v.draw_surfaces[0].flags, 1u);
  EXPECT_EQ(v.draw_surfaces[0].material, nullptr);
  EXPECT_EQ(v.float_index_records.at(0).word_c, 5u);
  ASSERT_EQ(v.static_model_draws.size(), 1u);
  EXPECT_EQ(v.static_model_draws[0].scale, 2.0f);
  EXPECT_EQ(v.static_words[0], 6u);

  // Probe slots 4; cell slots 2,048; two lightmap slot arrays of 4; cell pair bits 8; slot records 6, then 4
  // at 2,076; light cell bits 16,384 at 2,080; light slot bits 4 and 4; one slot light byte (18,473); six
  // byte slots (18,479); model vis slots 8 at 18,560; surface pair slots 8 (18,576); surface vis slots 4
  // at 18,688; slot cell bits 8 at 18,692 and 0; slot vis bits three of 32 from 18,704, then three of 0.
  EXPECT_EQ(r.decoded.summary->high_water[kRuntime], 18800u);
}

// A node list given by address must lie wholly inside one list that was read earlier. It is not
// enough that the address falls somewhere in the block.
TEST(GfxWorlds, NodeListAddressesMustNameARecordedList) {
  ZoneWriter::Place a, b;
  {
    ZoneWriter probe;
    probe.begin({}, {testkit::kGfxWorld});
    testkit::emit_gfx_world(probe, populated(&a, &b));
  }
  // Changes one node of the second cell and leaves the first cell alone, so the places learnt by
  // the probe stay correct in each variant.
  const auto with = [&](std::uint32_t offset, std::uint16_t count) {
    GfxWorldZone w = populated();
    w.cells[1].nodes[0].index_word = ZoneWriter::address_word(a.block, offset);
    w.cells[1].nodes[0].index_count = count;
    return read(w);
  };
  // Starting at value 2, a count of 5 would need 7 values, and the list has 6. The second list
  // follows directly, but a range may not run on from one list into the next.
  const Addr past{ZoneBlock::Virtual, a.offset + 4};
  EXPECT_EQ(*with(a.offset + 4, 5).error(), ZoneError::bad_offset(past));
  // An odd distance starts at the value below it.
  const Read odd = with(a.offset + 3, 2);
  // Three bytes in is 3 / 2 = 1 after rounding down, so the range starts at value 1 and gives 11
  // and 12.
  ASSERT_EQ(odd.error(), nullptr) << odd.error()->text();
  EXPECT_EQ(odd.world->cells[1].aabb_nodes[0].index_list, (std::vector<std::uint16_t>{11, 12}));
  // A count of 0 does not excuse the address: it is looked up all the same, and no recorded list
  // begins at or before it.
  const Read before = with(a.offset - 2, 0);
  ASSERT_NE(before.error(), nullptr);
  EXPECT_EQ(*before.error(), ZoneError::bad_offset({ZoneBlock::Virtual, a.offset - 2}));
}

// A portal stores its target as an address inside the cell array, and the reader turns that into
// an index. Since the array's place is needed first, a probe pass learns it.
TEST(GfxWorlds, PortalTargetsNameCellsOfTheSameArray) {
  ZoneWriter::Place cells;
  {
    GfxWorldZone w = populated();
    w.cells_where = &cells;
    ZoneWriter probe;
    probe.begin({}, {testkit::kGfxWorld});
    testkit::emit_gfx_world(probe, w);
  }
  const auto with = [&](std::uint32_t word) {
    GfxWorldZone w = populated();
    w.cells[0].portals[0].target_word = word;
    return read(w);
  };
  // The distance is 56 × 7 + 20 = 412 bytes, and 412 / 56 rounds down to 7, so an address in the
  // middle of a record counts as that cell. The world has just two cells: the reader passes the
  // index on unchecked, and the range check is left to the renderer.
  const Read inside = with(ZoneWriter::address_word(cells.block, cells.offset + 56 * 7 + 20));
  ASSERT_EQ(inside.error(), nullptr) << inside.error()->text();
  EXPECT_EQ(inside.world->cells[0].portals[0].target_cell, 7u);
  // A portal must lead somewhere, so null is refused along with the inline and insert words. The
  // last two are an address 4 bytes before the array and the right offset in the wrong block.
  for (const std::uint32_t word : {ZoneWriter::kNull, ZoneWriter::kInline, ZoneWriter::kInsert,
                                   ZoneWriter::address_word(cells.block, cells.offset - 4),
                                   ZoneWriter::address_word(ZoneWriter::Block::Large, cells.offset)}) {
    SCOPED_TRACE(word);
    const Read r = with(word);
    ASSERT_NE(r.error(), nullptr);
    EXPECT_EQ(*r.error(), ZoneError::bad_pointer(word));
  }
}

// Tests each limit from both sides, with the largest accepted count and the one above it. No data
// backs these huge counts, so the read has to stop with a known error before it would need any.
TEST(GfxWorlds, CountChecksAtTheirBoundaries) {
  constexpr std::uint32_t kInsert = ZoneWriter::kInsert;
  // Header offset at which the static visibility words begin; kVis + 4, for example, is
  // static_surface_count.
  constexpr std::uint32_t kVis = 580;
  // A count that passes its check goes on to the next word, an insert word that fails on its own.
  struct Case {
    const char* name;
    // Header words to set beforehand, for limits that depend on a second count.
    std::map<std::uint32_t, std::uint32_t> words;
    // Byte offset in the header of the count under test, with the largest value that passes in the
    // next member.
    std::uint32_t field;
    std::uint32_t passing;
    std::uint32_t next_word;
  };
  // Most limits are the last count whose byte size fits 32 bits. For vertices, 0x5D1745D × 44 =
  // 0xFFFFFFFC fits and one more does not; for colours, 25,565,281 × 168 = 4,294,967,208 is the
  // last below 2^32. Cells take 1,024 bytes of slots each, so 0x400000 of them make exactly 2^32.
  // The sorted surfaces are a sum instead: 1 + 0xFFFFFFFE is still 0xFFFFFFFF, and one more wraps
  // to 0.
  const Case cases[] = {
      {"vertex_count", {}, 48, 0x5D1745D, 64},
      {"cell_count", {}, 240, 0x3FFFFF, 268},
      {"reflection_probe_count", {}, 228, 0x3FFFFFFF, 244},
      {"light grid entry_count", {}, 312, 0x3FFFFFFF, 324},
      {"light grid color_count", {}, 320, 25565281, 328},
      {"slot_count 0", {}, 692, 0x2AAAAAAA, 548},
      {"slot_count 1", {}, 696, 0x3FFFFFFF, 552},
      {"lights", {}, 220, 0x40000, 556},
      {"model_vis_word_count", {}, kVis + 36, 0x1FFFFFFF, kVis + 68},
      {"static_surface_count", {}, kVis + 4, 0x1FFFFFFF, kVis + 92},
      {"surface_vis_word_count", {}, kVis + 40, 0x3FFFFFFF, kVis + 96},
      {"sorted surfaces sum", {{kVis + 4, 1}}, kVis + 8, 0xFFFFFFFE, kVis + 76},
      {"slot_word_count by cells", {{240, 1}}, 684, 0x3FFFFFFF, 700},
      {"slot_word_count", {}, 688, 0x7FFFFFF, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool passes : {true, false}) {
      GfxWorldZone w;
      // Null runtime arrays leave the insert word set below as the pointer that stops a passing
      // case.
      w.runtime_arrays = false;
      w.header_words = c.words;
      // Set after the case's own words are copied in, because that assignment replaces the whole
      // map.
      w.header_words[c.field] = passes ? c.passing : c.passing + 1;
      w.header_words[c.next_word] = kInsert;
      const Read r = read(w);
      ASSERT_NE(r.error(), nullptr);
      // The two errors tell how far the reader came: a refused insert word proves that the count
      // before it was accepted.
      EXPECT_EQ(*r.error(), passes ? ZoneError::bad_pointer(kInsert) : overflow()) << passes;
    }
  }
  // A stored −1 is out of range, not negative.
  GfxWorldZone w;
  // This is model_vis_word_count. The expected error is the overflow one, unlike the counts that
  // are read as signed and report a negative count.
  w.header_words[kVis + 36] = 0xFFFFFFFF;
  EXPECT_EQ(*read(w).error(), overflow());
}

TEST(GfxWorlds, HeaderFaultsAndTheSunLightIndex) {
  struct Case {
    const char* name;
    std::map<std::uint32_t, std::uint32_t> words;
    ZoneError error;
  };
  const ZoneError negative = ZoneError::invalid("negative gfxworld count");
  const ZoneError past = ZoneError::invalid("sun light index past primary lights");
  // The signed counts are tried at -1 and at the lowest value, 0x80000000. A sun index of 2 needs
  // at least 3 primary lights. The row axis may be 0 to 2. The word at 280 sets the first grid
  // minimum to 2 while its maximum stays 0, so the extent on row axis 0 would run backwards.
  const Case cases[] = {
      {"negative plane_count", {{8, 0xFFFFFFFF}}, negative},
      {"negative surface_count", {{24, 0xFFFFFFFF}}, negative},
      {"negative float_index_record_count", {{224, 0x80000000}}, negative},
      {"a bad header word", {{4, 0x90000001}}, ZoneError::bad_pointer(0x90000001)},
      {"indices behind an insert", {{16, 1}, {20, ZoneWriter::kInsert}}, ZoneError::bad_pointer(ZoneWriter::kInsert)},
      {"no primary lights", {{220, 0}}, past},
      {"the sun past them", {{216, 2}, {220, 2}}, past},
      {"light grid row axis", {{292, 3}}, ZoneError::invalid("light grid row axis")},
      {"light grid extent", {{280, 0x00000002}}, ZoneError::invalid("light grid extent")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GfxWorldZone w;
    w.header_words = c.words;
    const Read r = read(w);
    ASSERT_NE(r.error(), nullptr);
    EXPECT_EQ(*r.error(), c.error);
  }
  // One light past the sun is none.
  GfxWorldZone last;
  // Index 4 of 5 lights is the highest that is valid.
  last.header_words = {{216, 4}, {220, 5}};
  EXPECT_EQ(read(last).error(), nullptr);
}


using testkit::GfxArray;

// Emits once to learn where the writer puts things, so a second world can name them by address.
void learn_places(const GfxWorldZone& w) {
  ZoneWriter probe;
  probe.begin({}, {testkit::kGfxWorld});
  // The places are written through pointers held in w, so the emitted bytes themselves can be
  // dropped.
  testkit::emit_gfx_world(probe, w);
}

TEST(GfxWorlds, ElementWordsOfTheArrayFamily) {
  constexpr std::uint32_t kInsert = ZoneWriter::kInsert;
  // Each key names an array, an element in it and a byte offset in that element's record; the
  // value replaces the word there. The rest is the sample world, which reads without error, so a
  // failure comes from the replaced word.
  const auto with = [](std::map<GfxWorldZone::ElementWord, std::uint32_t> words) {
    GfxWorldZone w = populated();
    w.element_words = std::move(words);
    return read(w);
  };
  struct Case {
    const char* name;
    std::map<GfxWorldZone::ElementWord, std::uint32_t> words;
    ZoneError error;
  };
  const ZoneError negative = ZoneError::invalid("negative gfxworld count");
  // Negative counts in a cell report a negative count, while a piece count of -1 fails the size
  // check and reports an overflow. Pointer words are checked even when the count is 0. A node list
  // of a cell must be inline, so an address word is a bad pointer there; a material may be named
  // by address, so the same word is decoded to offset 0 of the Virtual block and fails because
  // nothing is recorded there.
  const Case cases[] = {
      // Counts are checked before any child of the cell is read, whatever the pointers say.
      {"a cell's portal count of -1", {{{GfxArray::Cells, 1, 32}, 0xFFFFFFFF}}, negative},
      {"a cell's word count of -1", {{{GfxArray::Cells, 0, 40}, 0x80000000}}, negative},
      {"a damaged word in a cell", {{{GfxArray::Cells, 1, 52}, 0x90000001}}, ZoneError::bad_pointer(0x90000001)},
      {"a cell's node list by address", {{{GfxArray::Cells, 1, 28}, 0x40000001}}, ZoneError::bad_pointer(0x40000001)},
      {"a piece count of -1", {{{GfxArray::LightPieceLists, 0, 0}, 0xFFFFFFFF}, {{GfxArray::LightPieceLists, 0, 4}, ZoneWriter::kInline}}, overflow()},
      {"no pieces behind an insert", {{{GfxArray::LightPieceLists, 0, 4}, kInsert}}, ZoneError::bad_pointer(kInsert)},
      {"a damaged model index word", {{{GfxArray::LightIndexLists, 1, 8}, 0x90000001}}, ZoneError::bad_pointer(0x90000001)},
      {"a damaged secondary lightmap", {{{GfxArray::Lightmaps, 0, 4}, 0x90000001}}, ZoneError::bad_pointer(0x90000001)},
      {"a surface material by a missing address", {{{GfxArray::Surfaces, 0, 16}, 0x40000001}},
       ZoneError::bad_offset({ZoneBlock::Virtual, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = with(c.words);
    ASSERT_NE(r.error(), nullptr);
    EXPECT_EQ(*r.error(), c.error);
  }
  // A count of 0 behind an inline word reads nothing and places nothing: the stream stays in step.
  const Read empty = with({{{GfxArray::LightPieceLists, 0, 4}, ZoneWriter::kInline}});
  ASSERT_EQ(empty.error(), nullptr) << empty.error()->text();
  EXPECT_TRUE(empty.world->light_piece_lists[0].pieces.empty());
  // Not even alignment: after an odd count of bytes, a cell's empty inline word list leaves the cursor be.
  const auto odd_cursor = [](std::uint32_t words_word) {
    GfxWorldZone w;
    // One byte in the first cell leaves the cursor at an odd position when the second cell's empty
    // word list is reached.
    w.cells = {{.bytes = {1}}, {.bytes = {2}}};
    w.element_words = {{{GfxArray::Cells, 1, 44}, words_word}};
    return read(w);
  };
  const Read unaligned = odd_cursor(ZoneWriter::kInline);
  const Read none = odd_cursor(ZoneWriter::kNull);
  ASSERT_EQ(unaligned.error(), nullptr) << unaligned.error()->text();
  ASSERT_EQ(none.error(), nullptr) << none.error()->text();
  constexpr std::size_t kVirtual = static_cast<std::size_t>(ZoneBlock::Virtual);
  // Aligning for the empty list would move the cursor and show up as a larger Virtual peak than in
  // the null case. The byte checked next shows that the input position was not disturbed either.
  EXPECT_EQ(unaligned.decoded.summary->high_water[kVirtual], none.decoded.summary->high_water[kVirtual]);
  EXPECT_EQ(unaligned.world->cells[1].bytes, std::vector<std::uint8_t>{2});
}

TEST(GfxWorlds, RecordsLeadToImagesMaterialsAndModels) {
  using Image = ZoneWriter::Image;
  using Material = ZoneWriter::Material;
  ZoneWriter::Place first;
  GfxWorldZone w = populated();
  w.sky_image = ZoneWriter::Ref<Image>::of({.name = "sky"});
  w.outdoor_image = ZoneWriter::Ref<Image>::of({.name = "outdoor"});
  w.probes[0].image = ZoneWriter::Ref<Image>::of({.name = "probe"});
  w.lightmaps[0].primary = ZoneWriter::Ref<Image>::of({.name = "lm0"});
  w.lightmaps[0].secondary = ZoneWriter::Ref<Image>::of({.name = "lm1"});
  w.sprite_material = ZoneWriter::Ref<Material>::of({.name = "sprite"});
  w.vis.surfaces[0].material = ZoneWriter::Ref<Material>::of({.name = "wall"});
  w.vis.draws[0].model = ZoneWriter::Ref<ZoneWriter::XModel>::of(testkit::model_of("tree", {{}}, {-1, -1, 0}, {1, 1, 8}));
  // The place recorded in first is that of the material field in slot 0, which later slots can
  // name. Slots 1 and 2 are present but null during the first pass, so the array already has its
  // final length.
  w.material_slots = {{.material = ZoneWriter::Ref<Material>::of({.name = "slot"}, &first)}, {}, {}};
  learn_places(w);
  // The later slots name the first one's material by its field.
  w.material_slots[1].material = ZoneWriter::Ref<Material>::at(first.word());
  // Only the values of existing words change here, and slot 0 is read before these slots, so the
  // learnt address is both correct and already recorded when it is looked up.
  w.material_slots[2].material = ZoneWriter::Ref<Material>::at(first.word());
  const Read r = read(w);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  const GfxWorld& g = *r.world;
  ASSERT_NE(g.sky_image, nullptr);
  EXPECT_EQ(text_of(g.sky_image->name), "sky");
  EXPECT_EQ(text_of(g.outdoor_image->name), "outdoor");
  EXPECT_EQ(text_of(g.reflection_probes[0].image->name), "probe");
  EXPECT_EQ(text_of(g.lightmaps[0].primary->name), "lm0");
  EXPECT_EQ(text_of(g.lightmaps[0].secondary->name), "lm1");
  EXPECT_EQ(text_of(g.sun_flare.sprite_material->name), "sprite");
  EXPECT_EQ(g.sun_flare.flare_material, nullptr);
  EXPECT_EQ(text_of(g.static_vis.draw_surfaces[0].material->name), "wall");
  ASSERT_NE(g.static_vis.static_model_draws[0].model, nullptr);
  EXPECT_EQ(text_of(g.static_vis.static_model_draws[0].model->name), "tree");
  ASSERT_EQ(g.material_slots.size(), 3u);
  ASSERT_NE(g.material_slots[0].material, nullptr);
  // Compares handles, not names: an address gives back the very object read for slot 0, not a
  // second copy of it.
  EXPECT_EQ(g.material_slots[1].material, g.material_slots[0].material);
  EXPECT_EQ(g.material_slots[2].material, g.material_slots[0].material);
}

// The clip map gives its planes by address, which works only if the world was read earlier in the
// same stream; the asset list therefore puts the world first.
TEST(GfxWorlds, PlanesAreSharedWithTheClipMapReadAfter) {
  ZoneWriter::Place planes;
  GfxWorldZone w;
  w.planes = {{.normal = {1, 0, 0}, .dist = 3, .kind = 0}, {.normal = {0, 1, 0}, .dist = 4, .kind = 1}};
  w.planes_where = &planes;
  ZoneWriter zw;
  zw.begin({}, {testkit::kGfxWorld, testkit::kClipMapMp});
  testkit::emit_gfx_world(zw, w);
  // No probe pass is needed, because emitting the world has already filled in planes. Words 8 and
  // 12 of the clip map's header are its plane count, 2, and the address of the list.
  testkit::emit_clip_map(zw, Clipmap{}, {.header_words = {{8, 2}, {12, planes.word()}}});
  const Decoded d = decode(zw);
  ASSERT_TRUE(d.summary.has_value()) << d.summary.error().text();
  const auto world = d.get<GfxWorld>(0);
  const auto clip = d.get<Clipmap>(1);
  ASSERT_NE(world, nullptr);
  ASSERT_NE(clip, nullptr);
  // Handle equality shows that both assets hold one list; equal contents alone would not prove
  // sharing.
  EXPECT_EQ(clip->planes, world->planes);
  EXPECT_EQ((*world->planes)[1].dist, 4.0f);
}

TEST(GfxWorlds, TheSunNameAndTheLightGridRows) {
  GfxWorldZone w;
  // The name is 64 bytes long with no terminator. 0xFF is not valid UTF-8, so it reads back as the
  // replacement character U+FFFD, whose encoding is the three bytes EF BF BD.
  w.sun_name = std::string(63, 'a') + "\xFF";
  // Row axis 2 selects the third extent, and both ends count: 65535 - 0 + 1 = 65,536 rows. That is
  // one more than 16 bits can hold, so a row count kept in the bounds' own type would wrap to 0.
  w.grid = {.mins = {0, 0, 0}, .maxs = {0, 0, 65535}, .row_axis = 2, .col_axis = 9,
            .row_starts = std::vector<std::uint16_t>(65536, 7)};
  const Read r = read(w);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  EXPECT_EQ(r.world->sun.name, std::string(63, 'a') + "\xEF\xBF\xBD");
  EXPECT_EQ(r.world->light_grid.row_starts.size(), 65536u);
  EXPECT_EQ(r.world->light_grid.col_axis, 9u);
  // Without its list the grid has no row starts, whatever the row count.
  w.grid.row_starts.clear();
  // The bounds still describe 65,536 rows, but the null list decides: nothing is read and no zeros
  // are filled in.
  const Read bare = read(w);
  ASSERT_EQ(bare.error(), nullptr) << bare.error()->text();
  EXPECT_TRUE(bare.world->light_grid.row_starts.empty());
}

}  // namespace
}  // namespace assets::zone
