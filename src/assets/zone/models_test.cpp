// The record readers of models (skeleton, surfaces, collision), physics presets and geometry, and
// animations, reached through their asset-list entries. Each kind has one zone written out by hand, byte
// by byte, which the test kit's writer must reproduce and the reader must decode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "assets/zone/material.h"
#include "assets/zone/physics.h"
#include "assets/zone/records_test.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"

namespace assets::zone {
namespace {

constexpr std::uint32_t kNull = ZoneWriter::kNull;

// Each byte holds its own index, so a copy that is shifted, shortened or reordered differs from
// the original. The values repeat after 256 bytes; the vertex here needs 32.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

// Two bones (one root), one surface with blends, vertices, a rigid run with its collision tree and
// triangle indices, one material, one collision surface with one triangle, and bone bounds.
W::XModel described_model() {
  // The model is kept small, but each array the hand fixture spells out has at least one element,
  // so a skipped or swapped array shows in the byte comparison. Only bone 1 has a parent, rotation
  // and translation, since those arrays hold entries for the non-root bones alone. Most scalars
  // have distinct values, such as base_tri_index 5 and base_vert_index 6, so that two swapped
  // fields are noticed.
  return W::XModel{
      .name = "m",
      .bones = {{.name = 7, .bounds_min = {-1, -1, -1}, .bounds_max = {1, 1, 1}, .radius_squared = 3},
                {.name = 8,
                 .parent = 0,
                 .quat = {1, 2, 3, 4},
                 .trans = {0.5f, 0, 0, 0},
                 .part_classification = 1,
                 .base_mat = {0, 0, 0, 1, 1, 0, 0, 1},
                 .bounds_min = {-1, -1, -1},
                 .bounds_max = {1, 1, 1},
                 .radius_squared = 2}},
      .surfaces = {{.tile_mode = 1,
                    .deformed = 3,
                    .vert_count = 1,
                    .tri_count = 1,
                    .zone_handle = 2,
                    .base_tri_index = 5,
                    .base_vert_index = 6,
                    .blend_counts = {1, 0, 0, 0},
                    .blends = {1},
                    .vert_list = {{.vert_count = 1,
                                   .tri_count = 1,
                                   .collision_tree = W::Ref<W::CollisionTree>::of(
                                       {.nodes = {{0, 0, 0, 10, 10, 10, 0, 0}}, .leafs = {0}})}},
                    .part_bits = {1, 2, 3, 4},
                    .verts = {.bytes = counting(32)},
                    .tri_indices = {.bytes = std::vector<std::uint8_t>(6, 0)}}},
      .materials = {W::Ref<W::Material>::of({.name = "mat", .textures_word = 0, .constants_word = 0, .state_bits_word = 0})},
      .lods = {{{.dist = 100, .surf_count = 1, .part_bits = {0xF, 0, 0, 0}, .smc_index_plus_one = 1, .smc_alloc_bits = 2}}},
      .coll_surfs = {{.tris = {{.plane = {0, 0, 1, 0}, .svec = {1, 0, 0, 0}, .tvec = {0, 1, 0, 0}}},
                      .mins = {-1, -1, -1},
                      .maxs = {1, 1, 1},
                      .contents = 1,
                      .surface_flags = 2}},
      .contents = 1,
      .radius = 10,
      .mins = {-1, -2, -3},
      .maxs = {1, 2, 3},
      .num_lods = 1,
      .mem_usage = 1234,
      .flags = 4,
      .bad = 2,
  };
}

std::vector<std::uint8_t> hand_written_model() {
  // The numbered comments give block offsets. Alignment advances a block without adding bytes to
  // the body: the parent byte ends at Virtual 15 and the rotation starts at 16, the tree ends at
  // 220 and its node starts at 224. Three further blocks are in use: Temp for the model and
  // material headers, Vertex for the vertex, Index for the triangle.
  Hand h = zone_of({W::kXModel});  // Virtual 0: the entry
  // Temp 0: the model header.
  h.u32(kInline).u8(2).u8(1).u8(1).u8(0);
  // These eight words come in the order their arrays are read: bone names, parents, rotations,
  // translations, part classification, base matrices, surfaces, materials. They are all inline, so
  // each array's bytes follow later in this same order.
  for (int i = 0; i < 8; ++i) h.u32(kInline);
  // One level of detail takes 28 bytes: distance (4), surface count and an unset half-word (4),
  // part bits (16) and four single bytes. The record has room for four of them whatever the model
  // uses, hence the three zero ones after it. Leaving them out would move the collision, bounds
  // and physics words.
  h.f32(100).u16(1).u16(0).u32(0xF).u32(0).u32(0).u32(0).u8(0).u8(1).u8(2).u8(0).zeros(3 * 28);
  h.u32(kInline).u32(1).u32(1).u32(kInline).f32(10).f32(-1).f32(-2).f32(-3).f32(1).f32(2).f32(3);
  h.u16(1).u16(0).u32(0).u32(1234).u8(4).u8(2).zeros(2).u32(0).u32(0);
  h.text("m");                                  // Virtual 8
  h.u16(7).u16(8);                              // Virtual 10: bone names
  h.u8(0);                                      // Virtual 14: the parent of bone 1
  h.u16(1).u16(2).u16(3).u16(4);                // Virtual 16: its rotation
  h.f32(0.5f).f32(0).f32(0).f32(0);             // Virtual 24: its translation
  h.u8(0).u8(1);                                // Virtual 40: part classification
  h.f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1);  // Virtual 44: base matrices
  h.f32(0).f32(0).f32(0).f32(1).f32(1).f32(0).f32(0).f32(1);
  // Virtual 108: the surface.
  h.u8(1).u8(3).u16(1).u16(1).u8(2).u8(0).u16(5).u16(6).u32(kInline).u16(1).u16(0).u16(0).u16(0);
  h.u32(kInline).u32(kInline).u32(1).u32(kInline).u32(1).u32(2).u32(3).u32(4);
  h.u16(1);                                                      // Virtual 164: blends
  for (std::uint8_t i = 0; i < 32; ++i) h.u8(i);                 // Vertex 0: the vertex
  h.u16(0).u16(1).u16(0).u16(1).u32(kInline);                    // Virtual 168: the rigid run
  // The tree is 40 bytes: translation, scale, then a count and a word each for nodes and leaves.
  // The node behind it is aligned to 16, so it starts at Virtual 224 and not at 220.
  h.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).u32(1).u32(kInline).u32(1).u32(kInline);  // Virtual 180: its tree
  h.u16(0).u16(0).u16(0).u16(10).u16(10).u16(10).u16(0).u16(0);  // Virtual 224: its node
  h.u16(0);                                                      // Virtual 240: its leaf
  h.u16(0).u16(0).u16(0);                                        // Index 0: the triangle
  h.u32(kInline);                                                // Virtual 244: the material slot
  h.u32(kInline).zeros(76);                                      // Temp 220: the material header
  h.text("mat");                                                 // Virtual 248
  // Virtual 252: the collision surface, then its triangle at 296 and the bone bounds at 344.
  h.u32(kInline).u32(1).f32(-1).f32(-1).f32(-1).f32(1).f32(1).f32(1).u32(0).u32(1).u32(2);
  h.f32(0).f32(0).f32(1).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0);
  for (const float r : {3.0f, 2.0f}) h.f32(-1).f32(-1).f32(-1).f32(1).f32(1).f32(1).f32(0).f32(0).f32(0).f32(r);
  // Temp is the 220-byte model header plus the 80-byte material header, Virtual ends after two
  // 40-byte bone bounds at 344, Vertex holds one 32-byte vertex and Index three 16-bit indices.
  return h.body({300, 0, 0, 0, 424, 0, 0, 32, 6});
}

TEST(Models, AHandWrittenModelWithBonesSurfacesAndCollision) {
  const auto body = hand_written_model();
  ZoneWriter zw;
  zw.begin({}, {W::kXModel});
  zw.xmodel(described_model());
  // The writer is checked against the hand-written bytes first. The other tests in this file build
  // their zones with it, so a failure here makes their results doubtful too.
  EXPECT_EQ(zw.body(), body) << first_difference(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto model = decoded.get<XModel>(0);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::XModel);
  EXPECT_EQ(text_of(model->name), "m");
  EXPECT_EQ(model->num_bones, 2);
  EXPECT_EQ(*model->bone_names, (std::vector<std::uint16_t>{7, 8}));
  // Bone 0 is a root and has no parent entry, so parent() gives nothing for it. Bone 1 reads the
  // first entry of the parent list, because that list starts after the roots.
  EXPECT_EQ(model->parent(0), std::nullopt);
  EXPECT_EQ(model->parent_bone(1), 0u);
  EXPECT_EQ(*model->quats, (std::vector<Quat16>{{1, 2, 3, 4}}));
  EXPECT_EQ(*model->trans, (std::vector<float>{0.5f, 0, 0, 0}));
  EXPECT_EQ((*model->base_mat)[1].trans, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(model->lod_info[0].dist, 100);
  EXPECT_EQ(model->lod_info[0].part_bits[0], 0xFu);
  EXPECT_EQ(model->lod_info[0].smc_alloc_bits, 2);
  EXPECT_EQ(model->radius, 10);
  EXPECT_EQ(model->maxs, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(model->mem_usage, 1234u);
  EXPECT_EQ(model->flags, 4);
  EXPECT_TRUE(model->bad);
  EXPECT_EQ(model->phys_preset, nullptr);
  EXPECT_EQ(model->phys_geoms, nullptr);

  ASSERT_EQ(model->surfs->size(), 1u);
  const Surface& surface = (*model->surfs)[0];
  EXPECT_TRUE(surface.deformed);
  EXPECT_EQ(surface.base_vert_index, 6);
  EXPECT_EQ(*surface.blends, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(surface.verts->bytes, counting(32));
  // The accessors bound their index: vertex(1) of a one-vertex surface is an empty span and
  // triangle(1) has no value, so callers test the result and need no count of their own.
  EXPECT_EQ(surface.vertex(0).size(), 32u);
  EXPECT_TRUE(surface.vertex(1).empty());
  EXPECT_EQ(surface.triangle(0), (std::array<std::uint16_t, 3>{0, 0, 0}));
  EXPECT_EQ(surface.triangle(1), std::nullopt);
  ASSERT_EQ(surface.vert_list->size(), 1u);
  const RigidVertList& run = (*surface.vert_list)[0];
  EXPECT_TRUE(surface.in_range(run));
  ASSERT_NE(run.collision_tree, nullptr);
  EXPECT_EQ(run.collision_tree->scale, (std::array<float, 3>{1, 1, 1}));
  ASSERT_EQ(run.collision_tree->nodes->size(), 1u);
  EXPECT_EQ((*run.collision_tree->nodes)[0].maxs, (std::array<std::uint16_t, 3>{10, 10, 10}));
  EXPECT_TRUE(run.collision_tree->children((*run.collision_tree->nodes)[0]).empty());
  EXPECT_EQ(*run.collision_tree->leafs, (std::vector<std::uint16_t>{0}));

  ASSERT_EQ(model->materials->size(), 1u);
  EXPECT_EQ(text_of((*model->materials)[0]->name), "mat");
  ASSERT_EQ(model->coll_surfs->size(), 1u);
  const CollisionSurface& coll = (*model->coll_surfs)[0];
  EXPECT_EQ(coll.surface_flags, 2);
  ASSERT_EQ(coll.tris->size(), 1u);
  EXPECT_EQ((*coll.tris)[0].tvec, (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ((*model->bone_info)[1].radius_squared, 2);
}

TEST(Models, WithoutKeepingDataTheSameBytesAreConsumedAndTheHeavyArraysAreEmpty) {
  const auto body = hand_written_model();
  // The same bytes are read twice, with and without keeping data. Consumed bytes, high-water marks
  // and block cursors must agree, because later address words are worked out from block positions:
  // a skipped array that failed to advance its block would make the pointers after it name the
  // wrong place.
  const auto kept = decode_body(body);
  const auto skipped = decode_body(body, Filter(false));
  ASSERT_TRUE(kept.summary.has_value()) << kept.summary.error().text();
  ASSERT_TRUE(skipped.summary.has_value()) << skipped.summary.error().text();
  EXPECT_EQ(skipped.summary->consumed, kept.summary->consumed);
  EXPECT_EQ(skipped.summary->high_water, kept.summary->high_water);
  EXPECT_EQ(skipped.summary->block_cursors, kept.summary->block_cursors);
  const Surface& surface = (*skipped.get<XModel>(0)->surfs)[0];
  EXPECT_TRUE(surface.verts->bytes.empty());
  EXPECT_TRUE(surface.tri_indices->bytes.empty());
  EXPECT_TRUE(surface.blends->empty());
  EXPECT_EQ(surface.vert_count, 1);
  EXPECT_EQ(surface.tri_count, 1);
  ASSERT_EQ(surface.vert_list->size(), 1u);
  // The tree is dropped but the rigid run and its counts stay, so a null tree here means "not
  // kept" and not "the model has none". Code working on such a zone must test the tree before
  // using it.
  EXPECT_EQ((*surface.vert_list)[0].collision_tree, nullptr);
  EXPECT_EQ((*surface.vert_list)[0].vert_count, 1);
  // What collision and naming need stays.
  EXPECT_EQ((*skipped.get<XModel>(0)->coll_surfs)[0].tris->size(), 1u);
  EXPECT_EQ(skipped.get<XModel>(0)->bone_names->size(), 2u);
}

TEST(Models, MaterialsAndSurfaceDataAreSharedByAddress) {
  ZoneWriter zw;
  zw.begin({}, {W::kXModel, W::kXModel});
  // The places are filled in while the first model is written, so that model must be written
  // before word() is called for the second.
  W::Place slot, verts, indices;
  W::XModel first = testkit::model_of("a", {{}}, {-1, -1, -1}, {1, 1, 1});
  first.surfaces = {{.vert_count = 1,
                     .tri_count = 1,
                     .verts = {.bytes = counting(32), .where = &verts},
                     .tri_indices = {.bytes = {0, 0, 0, 0, 0, 0}, .where = &indices}}};
  first.materials = {W::Ref<W::Material>::of({.name = "shared"}, &slot)};
  zw.xmodel(first);
  W::XModel second = testkit::model_of("b", {{}}, {-1, -1, -1}, {1, 1, 1});
  second.surfaces = {{.vert_count = 1,
                      .tri_count = 1,
                      .verts = {.word = verts.word()},
                      .tri_indices = {.word = indices.word()}}};
  second.materials = {W::Ref<W::Material>::at(slot.word())};
  zw.xmodel(second);
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto a = decoded.get<XModel>(0);
  const auto b = decoded.get<XModel>(1);
  // A shared material is named by the word in Virtual that points to it, not by its header in
  // Temp. Vertices and indices are named directly by their position in their own blocks. The
  // comparisons are of pointers, since equal contents in two copies would not be sharing.
  EXPECT_EQ(slot.block, Block::Virtual);
  EXPECT_EQ((*b->materials)[0], (*a->materials)[0]);
  EXPECT_EQ((*b->surfs)[0].verts, (*a->surfs)[0].verts);
  EXPECT_EQ((*b->surfs)[0].tri_indices, (*a->surfs)[0].tri_indices);
  EXPECT_EQ(verts.block, Block::Vertex);
  EXPECT_EQ(indices.block, Block::Index);
}

TEST(Models, IndicesAreKeptAsReadAndCheckedByTheAccessors) {
  ZoneWriter zw;
  zw.begin({}, {W::kXModel});
  // The model is readable but its numbers don't fit: bone 1 names parent 9 of two bones, a run
  // counts 3 vertices in a surface of 2, and a node claims five children from index 1 where the
  // tree has two nodes.
  W::XModel m = testkit::model_of("bent", {{}, {.parent = 9}}, {0, 0, 0}, {1, 1, 1});
  m.surfaces = {{.vert_count = 2,
                 .tri_count = 1,
                 .vert_list = {{.vert_count = 3,
                                .tri_count = 1,
                                .collision_tree = W::Ref<W::CollisionTree>::of(
                                    {.nodes = {{0, 0, 0, 1, 1, 1, 1, 5}, {0, 0, 0, 1, 1, 1, 0, 0}}})}},
                 .verts = {.word = kNull},
                 .tri_indices = {.word = kNull}}};
  m.materials = {W::Ref<W::Material>::of({.name = "x"})};
  zw.xmodel(m);
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto model = decoded.get<XModel>(0);
  // parent() returns the stored number, 9, while parent_bone() also checks it against the bone
  // count and gives nothing. Code that uses the result as an index has to go through
  // parent_bone().
  EXPECT_EQ(model->parent(1), 9);
  EXPECT_EQ(model->parent_bone(1), std::nullopt);
  EXPECT_EQ(model->parent(2), std::nullopt);
  const Surface& surface = (*model->surfs)[0];
  const RigidVertList& run = (*surface.vert_list)[0];
  EXPECT_EQ(run.vert_count, 3);
  EXPECT_FALSE(surface.in_range(run));
  const CollisionTree& tree = *run.collision_tree;
  // A child range that runs past the nodes gives no children at all, not the part that fits. Begin
  // 1 with count 1 ends exactly at the second node and is accepted.
  EXPECT_TRUE(tree.children((*tree.nodes)[0]).empty());
  EXPECT_EQ(tree.children(CollisionNode{.child_begin = 1, .child_count = 1}).size(), 1u);
}

TEST(Models, DamagedModelsAreRefusedWithTheirReasons) {
  // Builds a model with one default surface and one material word, then applies a single change.
  // Each case differs from the others by that change alone, so the expected error can be put down
  // to it.
  const auto with = [](auto change) {
    W::XModel m = testkit::model_of("d", {{}}, {0, 0, 0}, {1, 1, 1});
    m.surfaces = {W::Surface{}};
    m.materials = {W::Ref<W::Material>::at(0)};
    change(m);
    return m;
  };
  struct Case {
    const char* what;
    W::XModel model;
    ZoneError error;
  };
  // The blend total weighs the four counts by 1, 3, 5 and 7, so {-1, 0, 0, 0} gives -1. A
  // collision triangle takes 48 bytes: 89478486 of them are 4294967328 bytes, 32 more than 2^32,
  // so the size would wrap to 32, while one triangle fewer still fits. 0x9FFFFFFF names block 9,
  // past the last block, which is 8. Vertex 64 is a well-formed address at which nothing was read.
  const std::vector<Case> cases = {
      {"more root bones than bones", with([](W::XModel& m) { m.num_bones = 0; }),
       ZoneError::invalid("more root bones than bones")},
      {"a negative blend total", with([](W::XModel& m) { m.surfaces[0].blend_counts = {-1, 0, 0, 0}; }),
       ZoneError::invalid("negative blend count")},
      {"an insert vertex word", with([](W::XModel& m) { m.surfaces[0].verts.word = kInsert; }),
       ZoneError::invalid("insert pointer on surface data")},
      {"an insert index word", with([](W::XModel& m) { m.surfaces[0].tri_indices.word = kInsert; }),
       ZoneError::invalid("insert pointer on surface data")},
      {"an insert collision tree",
       with([](W::XModel& m) {
         m.surfaces[0].vert_list = {{.collision_tree = W::Ref<W::CollisionTree>::at(kInsert)}};
       }),
       ZoneError::bad_pointer(kInsert)},
      {"vertex data at an address of nothing",
       with([](W::XModel& m) { m.surfaces[0].verts.word = W::address_word(Block::Vertex, 64); }),
       ZoneError::bad_offset({ZoneBlock::Vertex, 64})},
      {"a triangle count past 32 bits of bytes",
       with([](W::XModel& m) { m.coll_surfs = {{.tri_count = 89478486}}; }), ZoneError::invalid("array too large")},
      {"an insert triangle array",
       with([](W::XModel& m) { m.coll_surfs = {{.tris_word = kInsert, .tri_count = 1}}; }),
       ZoneError::bad_pointer(kInsert)},
      {"a damaged bone name word",
       with([](W::XModel& m) { m.array_words[0] = 0x9FFFFFFFu; }), ZoneError::bad_pointer(0x9FFFFFFFu)},
  };
  for (const Case& c : cases) {
    ZoneWriter zw;
    zw.begin({}, {W::kXModel});
    zw.xmodel(c.model);
    const auto decoded = decode(zw);
    ASSERT_FALSE(decoded.summary.has_value()) << c.what;
    EXPECT_EQ(decoded.summary.error(), c.error) << c.what << ": " << decoded.summary.error().text();
  }
  // A stored count of 0x8000 or more is negative, but the total is what counts.
  ZoneWriter zw;
  zw.begin({}, {W::kXModel});
  W::XModel ok = with([](W::XModel& m) {
    // The counts -1 and 1 weigh -1 * 1 + 1 * 3 = 2, so exactly two blend words follow. Refusing
    // each negative count by itself would turn this model away.
    m.surfaces[0].blend_counts = {-1, 1, 0, 0};
    m.surfaces[0].blends = {1, 2};
  });
  zw.xmodel(ok);
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_EQ(*(*decoded.get<XModel>(0)->surfs)[0].blends, (std::vector<std::uint16_t>{1, 2}));
}

TEST(Models, ARootOnlySkeletonAndTheHelpers) {
  ZoneWriter zw;
  zw.begin({}, {W::kXModel});
  // The last argument makes both bones roots. Rotations, translations and parents cover only the
  // non-root bones and so have length 0; they are empty arrays, not null pointers, which the
  // dereferences below rely on.
  zw.xmodel(testkit::model_of("roots", {{.name = 1}, {.name = 2}}, {0, 0, 0}, {1, 1, 1}, 2));
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto model = decoded.get<XModel>(0);
  EXPECT_TRUE(model->parent_list->empty());
  EXPECT_TRUE(model->quats->empty());
  EXPECT_TRUE(model->trans->empty());
  EXPECT_EQ(model->bone_names->size(), 2u);

  const std::array<std::int32_t, 4> weights = {1, 3, 5, 7};
  // Worked sums of count times weight: 2*1 + 0*3 + 1*5 - 1*7 = 0; then -1*1 = -1, which the reader
  // refuses; then 2*1 + 1*3 = 5, where the shorter list of counts leaves the later weights unused.
  // Empty lists add up to 0.
  EXPECT_EQ(zone_stream::blend_count(std::array<std::int16_t, 4>{2, 0, 1, -1}, weights), 0);
  EXPECT_EQ(zone_stream::blend_count(std::array<std::int16_t, 4>{-1, 0, 0, 0}, weights), -1);
  EXPECT_EQ(zone_stream::blend_count(std::array<std::int16_t, 2>{2, 1}, weights), 5);
  EXPECT_EQ(zone_stream::blend_count({}, {}), 0);

  const float a = std::numbers::pi_v<float> / 6;
  // A turn of 30° about Z comes back as the first angle; the matrix row {cos, sin, 0} is where the
  // X axis ends up. The tolerance allows for rounding in the sine and cosine.
  const auto z30 = euler_from_rotation({{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}});
  EXPECT_NEAR(z30[0], a, 1e-6);
  EXPECT_NEAR(z30[1], 0, 1e-6);
  EXPECT_NEAR(z30[2], 0, 1e-6);
  // X onto Z: the second angle is -90° and the third is exactly 0.
  const auto degenerate = euler_from_rotation({{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}});
  EXPECT_NEAR(degenerate[1], -std::numbers::pi_v<float> / 2, 1e-6);
  EXPECT_EQ(degenerate[2], 0.0f);
}

TEST(PhysPresets, AHandWrittenPreset) {
  Hand h = zone_of({W::kPhysPreset});
  // The record is 44 bytes of Temp, with the sound prefix word at 28 between the force scales and
  // the piece values. Both strings follow the record in the order of their words, without
  // alignment: 8 for the entry, 6 for "crate" and 5 for "wood" make 19 bytes of Virtual.
  h.u32(kInline).u32(3).f32(10).f32(0.5f).f32(0.25f).f32(1).f32(2).u32(kInline).f32(0.1f).f32(0.2f).u8(7).zeros(3);
  h.text("crate").text("wood");
  const auto body = h.body({44, 0, 0, 0, 19, 0, 0, 0, 0});
  ZoneWriter zw;
  zw.begin({}, {W::kPhysPreset});
  zw.phys_preset({.name = "crate",
                  .kind = 3,
                  .mass = 10,
                  .bounce = 0.5f,
                  .friction = 0.25f,
                  .bullet_force_scale = 1,
                  .explosive_force_scale = 2,
                  .snd_alias_prefix = "wood",
                  .pieces_spread_fraction = 0.1f,
                  .pieces_upward_velocity = 0.2f,
                  .temp_default_to_cylinder = 7});
  EXPECT_EQ(zw.body(), body) << first_difference(zw.body(), body);
  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto preset = decoded.get<PhysPreset>(0);
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(text_of(preset->name), "crate");
  EXPECT_EQ(text_of(preset->snd_alias_prefix), "wood");
  EXPECT_EQ(preset->kind, 3);
  EXPECT_EQ(preset->friction, 0.25f);
  EXPECT_EQ(preset->explosive_force_scale, 2);
  EXPECT_EQ(preset->pieces_upward_velocity, 0.2f);
  // The stored byte is 7: a nonzero value other than 1 also counts as true.
  EXPECT_TRUE(preset->temp_default_to_cylinder);
}

// A model without arrays whose physics geometry holds one brush of two sides, each with its own plane;
// the brush's plane list names the first side's plane, and the second follows 20 bytes on.
std::vector<std::uint8_t> hand_written_physics_model(std::uint32_t planes_word) {
  // The lone inline word at the end of the header is the physics geometry. The two sides come
  // first as one array at 204, and their planes follow at 228 and 248, 20 bytes each. The
  // adjacent-side bytes at 268 come after the planes although their word precedes the plane word
  // in the brush.
  Hand h = zone_of({W::kXModel});
  h.u32(kInline).u8(0).u8(0).u8(0).u8(0).zeros(8 * 4 + 112).u32(0).u32(0).u32(0).u32(0).zeros(4 + 24);
  h.u16(0).u16(0).u32(0).u32(0).u8(0).u8(0).zeros(2).u32(0).u32(kInline);
  h.text("g");                                                                 // Virtual 8
  h.u32(1).u32(kInline).f32(0).f32(0).f32(1).f32(1).f32(1).f32(1).zeros(12);  // Virtual 12: the list
  h.u32(kInline).u32(2).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1);  // Virtual 56: the geom
  h.f32(0).f32(0).f32(0).f32(4).f32(4).f32(4);
  // Virtual 124: the brush.
  h.f32(-1).f32(-1).f32(-1).u32(1).f32(1).f32(1).f32(1).u32(2).u32(kInline);
  h.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u32(kInline);
  // The 0xFFFF is the signed offset -1. The 2 in front of the plane word counts the adjacent-side
  // bytes at Virtual 268; the number of sides stands earlier, at 28 in the brush, and also gives
  // the length of the plane list.
  h.u16(0xFFFF).u16(0).u16(0).u16(0).u16(0).u16(0).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).zeros(2).u32(2).u32(planes_word);
  h.u32(kInline).u32(5).u16(0xFFFE).u8(3).u8(0);  // Virtual 204: the sides
  h.u32(kInline).u32(6).u16(2).u8(4).u8(0);
  h.f32(1).f32(0).f32(0).f32(1).u8(0).u8(0).zeros(2);  // Virtual 228: the first side's plane
  h.f32(-1).f32(0).f32(0).f32(1).u8(0).u8(1).zeros(2);  // Virtual 248: the second's
  h.u8(1).u8(0);                                        // Virtual 268: base adjacent sides
  return h.body({220, 0, 0, 0, 270, 0, 0, 0, 0});
}

W::XModel described_physics_model(std::uint32_t planes_word) {
  // The same model for the writer. Root bones are set to 0 because there are no bones, and
  // array_words is cleared so that all the model's array words match the zeros of the hand
  // fixture. The plane list goes in as a raw word, since its target is planes the sides have yet
  // to put down.
  W::XModel m{.name = "g", .root_bones = 0, .num_lods = 0, .array_words = {}};
  W::Brush brush{.mins = {-1, -1, -1},
                 .contents = 1,
                 .maxs = {1, 1, 1},
                 .sides = {{.plane = W::Ref<W::Plane>::of({.normal = {1, 0, 0}, .dist = 1}),
                            .material_num = 5,
                            .first_adjacent_side_offset = -2,
                            .edge_count = 3},
                           {.plane = W::Ref<W::Plane>::of({.normal = {-1, 0, 0}, .dist = 1, .sign_bits = 1}),
                            .material_num = 6,
                            .first_adjacent_side_offset = 2,
                            .edge_count = 4}},
                 .axial_material_num = {{{1, 2, 3}, {4, 5, 6}}},
                 .base_adjacent_side = {1, 0},
                 .first_adjacent_side_offsets = {{{-1, 0, 0}, {0, 0, 0}}},
                 .edge_count = {{{1, 1, 1}, {1, 1, 1}}},
                 .planes_word = planes_word};
  m.phys_geoms = W::Ref<W::PhysGeomList>::of(
      {.geoms = {{.brush = W::Ref<W::Brush>::of(brush), .kind = 2, .half_lengths = {4, 4, 4}}},
       .center_of_mass = {0, 0, 1},
       .moments_of_inertia = {1, 1, 1}});
  return m;
}

TEST(PhysGeometry, AHandWrittenBrushWhosePlanesAreItsSidesPlanes) {
  // 228 is where the first side's plane starts in Virtual, so the word is 0x400000E5: block 4 on
  // top and 228 + 1 below. The brush record with this word stands before the planes in the body,
  // so the address can be looked up only after the sides have been read.
  const std::uint32_t first_plane = W::address_word(Block::Virtual, 228);
  const auto body = hand_written_physics_model(first_plane);
  ZoneWriter zw;
  zw.begin({}, {W::kXModel});
  zw.xmodel(described_physics_model(first_plane));
  EXPECT_EQ(zw.body(), body) << first_difference(zw.body(), body);

  // The last byte of a side is never read.
  auto marked = body;
  // The terms are, in order, the body's first 44 bytes, the asset list with its entry, the model
  // header, "g", the geometry list, the geometry, the brush, and 11 bytes into the first side. The
  // two alignment bytes before Virtual 12 are not in the body and are not counted.
  const std::size_t side_pad = 44 + 24 + 220 + 2 + 44 + 68 + 80 + 11;
  ASSERT_EQ(marked[side_pad], 0);
  marked[side_pad] = 0xEE;
  const auto decoded = decode_body(marked);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto geoms = decoded.get<XModel>(0)->phys_geoms;
  ASSERT_NE(geoms, nullptr);
  EXPECT_EQ(geoms->center_of_mass, (Vec3f{0, 0, 1}));
  ASSERT_EQ(geoms->geoms->size(), 1u);
  const PhysGeom& geom = (*geoms->geoms)[0];
  EXPECT_EQ(geom.kind, 2);
  EXPECT_EQ(geom.orientation[1], (Vec3f{0, 1, 0}));
  EXPECT_EQ(geom.half_lengths, (Vec3f{4, 4, 4}));
  ASSERT_NE(geom.brush, nullptr);
  const Brush& brush = *geom.brush;
  EXPECT_EQ(brush.contents, 1);
  EXPECT_EQ(brush.axial_material_num[1][2], 6);
  EXPECT_EQ(brush.first_adjacent_side_offsets[0][0], -1);
  EXPECT_EQ(*brush.base_adjacent_side, (std::vector<std::uint8_t>{1, 0}));
  ASSERT_EQ(brush.sides->size(), 2u);
  EXPECT_EQ((*brush.sides)[0].first_adjacent_side_offset, -2);
  EXPECT_EQ((*brush.sides)[0].edge_count, 3);
  EXPECT_EQ((*brush.sides)[1].material_num, 6u);
  ASSERT_EQ(brush.planes->size(), 2u);
  // The plane list must hold the very planes of the sides, not equal copies. The first is found at
  // 228 and the second one plane size further on, at 248.
  EXPECT_EQ((*brush.planes)[0], (*brush.sides)[0].plane);
  EXPECT_EQ((*brush.planes)[1], (*brush.sides)[1].plane);
  EXPECT_EQ((*brush.planes)[1]->sign_bits, 1);

  // Named one side on, the second plane is looked for past the last one and not found.
  const auto refused = decode_body(hand_written_physics_model(W::address_word(Block::Virtual, 248)));
  ASSERT_FALSE(refused.summary.has_value());
  EXPECT_EQ(refused.summary.error(), ZoneError::bad_offset({ZoneBlock::Virtual, 268}));
}

// A brush naming its sides and planes by address with the largest side count: read whole it is refused at
// its sides, not found; passed over, its planes are not looked up one at a time, so it ends at once (short of
// the sides' bytes it left in the body).
TEST(PhysGeometry, ABrushOfCountlessPlanesByAddressIsPassedOverAtOnce) {
  // This filter wants nothing and passes over all types, yet keep_data stays true, so the short
  // cut below comes from passing over and not from dropping the data.
  struct PassOverAll final : AssetFilter {
    bool wants(AssetType) const override { return false; }
    bool keep_data() const override { return true; }
    bool wants_nested(AssetType) const override { return false; }
    bool passes_over(AssetType) const override { return true; }
  };
  auto body = hand_written_physics_model(W::address_word(Block::Virtual, 228));
  // The brush's position in the body, 402: the first 44 bytes, the asset list, the model header,
  // "g", the geometry list and the geometry. The side count is at 28 and the sides' word at 32 in
  // the brush, which is where the two copies go.
  constexpr std::size_t kBrush = 44 + 24 + 220 + 2 + 44 + 68;
  const std::uint32_t count = 0xFFFFFFFFu, sides = W::address_word(Block::Virtual, 204);
  std::memcpy(body.data() + kBrush + 28, &count, 4);
  std::memcpy(body.data() + kBrush + 32, &sides, 4);
  const auto read = decode_body(body);
  ASSERT_FALSE(read.summary.has_value());
  // No side array was read inline in this body, so nothing is recorded at Virtual 204 and the
  // lookup fails there, before the enormous count can cost anything.
  EXPECT_EQ(read.summary.error(), ZoneError::bad_offset({ZoneBlock::Virtual, 204}));
  const auto passed = decode_body(body, PassOverAll());
  ASSERT_FALSE(passed.summary.has_value());
  // The body has 548 bytes. With sides and planes named by address, nothing is consumed for them,
  // and the pass ends after the brush and two adjacent-side bytes, at 402 + 80 + 2 = 484. The 64
  // bytes left are the two 12-byte sides and the two 20-byte planes.
  EXPECT_EQ(passed.summary.error(), ZoneError::size_mismatch(548, 484));
}

TEST(PhysGeometry, AnAddressInsideAPlaneRunNamesThePlaneThatStartsThere) {
  // Writes two models. The first puts down a run of three planes inline; the second names the run
  // at second_planes bytes past its start, or has no plane list if that is null. side_plane works
  // as a switch: only the inline value has an effect, and it makes the first side name the run's
  // second plane by address. The run's place is returned too, because the expected errors are
  // counted from it.
  const auto decode_with = [](std::uint32_t second_planes, std::uint32_t side_count, std::uint32_t side_plane) {
    ZoneWriter zw;
    zw.begin({}, {W::kXModel, W::kXModel});
    W::Place run, brush_place;
    W::Brush first{.sides = {{}, {}, {}}, .planes = {{.dist = 1}, {.dist = 2}, {.dist = 3}}, .planes_where = &run};
    W::XModel m{.name = "runs", .root_bones = 0, .array_words = {}};
    m.phys_geoms = W::Ref<W::PhysGeomList>::of({.geoms = {{.brush = W::Ref<W::Brush>::of(first, &brush_place)}}});
    zw.xmodel(m);
    // The second model's brush names the run the first one's brush put down, 20 bytes a plane.
    W::Brush second{.sides = std::vector<W::BrushSide>(side_count)};
    second.planes_word = second_planes == kNull ? kNull : run.word() + second_planes;
    if (side_plane == kInline) second.sides[0].plane = W::Ref<W::Plane>::at(run.word() + 20);
    W::XModel n{.name = "again", .root_bones = 0, .array_words = {}};
    n.phys_geoms = W::Ref<W::PhysGeomList>::of(
        {.geoms = {{.brush = W::Ref<W::Brush>::of(second)}, {.brush = W::Ref<W::Brush>::at(brush_place.word())}}});
    zw.xmodel(n);
    return std::pair{decode(zw), run};
  };
  {
    // 20 bytes in is the second plane, so a list of two gives planes two and three of the run. The
    // second geometry names the first model's whole brush and must get the same object.
    const auto [decoded, run] = decode_with(20, 2, kNull);
    ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
    const auto first = (*decoded.get<XModel>(0)->phys_geoms->geoms)[0].brush;
    const auto& second_geoms = *decoded.get<XModel>(1)->phys_geoms->geoms;
    EXPECT_EQ((*second_geoms[0].brush->planes)[0], (*first->planes)[1]);
    EXPECT_EQ((*second_geoms[0].brush->planes)[1], (*first->planes)[2]);
    EXPECT_EQ(second_geoms[1].brush, first);
  }
  {
    // 10 bytes in lies in the middle of the first plane, where no plane starts.
    const auto [decoded, run] = decode_with(10, 1, kNull);
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), ZoneError::bad_offset({ZoneBlock::Virtual, run.offset + 10}));
  }
  {
    // 40 bytes in is the third and last plane, so the first lookup succeeds and the second one, at
    // 60, is past the run.
    const auto [decoded, run] = decode_with(40, 2, kNull);
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), ZoneError::bad_offset({ZoneBlock::Virtual, run.offset + 60}));
  }
  {
    // A side's plane is a single plane: the planes of a run are not found one by one under its tag.
    const auto [decoded, run] = decode_with(kNull, 1, kInline);
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), ZoneError::bad_offset({ZoneBlock::Virtual, run.offset + 20}));
  }
}

TEST(PhysGeometry, APresetOfAModelAndInsertWordsForBrushesAndPlanes) {
  ZoneWriter zw;
  // Three models are announced and two written. Reading stops at the second, whose brush word is
  // an insert marker, before the third entry's data is needed.
  zw.begin({}, {W::kXModel, W::kXModel, W::kXModel});
  W::XModel m = testkit::model_of("p", {{}}, {0, 0, 0}, {1, 1, 1});
  m.phys_preset = W::Ref<W::PhysPreset>::of({.name = "default", .mass = 3, .snd_alias_prefix = "metal"});
  m.phys_geoms = W::Ref<W::PhysGeomList>::of({.geoms = {{.kind = 1}}});
  zw.xmodel(m);
  W::XModel insert_brush = testkit::model_of("q", {{}}, {0, 0, 0}, {1, 1, 1});
  insert_brush.phys_geoms = W::Ref<W::PhysGeomList>::of({.geoms = {{.brush = W::Ref<W::Brush>::at(kInsert)}}});
  zw.xmodel(insert_brush);
  const auto decoded = decode(zw);
  ASSERT_FALSE(decoded.summary.has_value());
  EXPECT_EQ(decoded.summary.error(), ZoneError::bad_pointer(kInsert));
  // Assets are handed over one by one, so the first model was delivered before the second failed
  // and can still be inspected. A caller that must have all or nothing has to look at the summary
  // before using what arrived.
  ASSERT_EQ(decoded.assets.size(), 1u);
  const auto model = decoded.get<XModel>(0);
  ASSERT_NE(model->phys_preset, nullptr);
  EXPECT_EQ(text_of(model->phys_preset->snd_alias_prefix), "metal");
  EXPECT_EQ((*model->phys_geoms->geoms)[0].brush, nullptr);
  EXPECT_EQ((*model->phys_geoms->geoms)[0].kind, 1);

  ZoneWriter planes;
  planes.begin({}, {W::kXModel});
  W::XModel insert_plane = testkit::model_of("r", {{}}, {0, 0, 0}, {1, 1, 1});
  // The plane list is null here, so the refusal can come only from the side's own plane word.
  insert_plane.phys_geoms = W::Ref<W::PhysGeomList>::of(
      {.geoms = {{.brush = W::Ref<W::Brush>::of({.sides = {{.plane = W::Ref<W::Plane>::at(kInsert)}}, .planes_word = kNull})}}});
  planes.xmodel(insert_plane);
  EXPECT_EQ(decode(planes).summary.error(), ZoneError::bad_pointer(kInsert));
}

W::XAnimParts described_animation() {
  // 255 frames is the largest count whose frame indices are stored as bytes. The translation's
  // size of 1 means two keys, so it has two indices and two frames, while the rotation keeps its
  // size of 0 and stores one constant, frame0, without indices. Part code 9 picks the last of the
  // ten bone counts.
  return W::XAnimParts{
      .name = "a",
      .num_frames = 255,
      .looping = 1,
      .delta_flag = 1,
      .part_bone_count = {1},
      .part_code = 9,
      .rate_values = {30, 0.5f},
      .names = {3, 4},
      .notify = {{.name = 5, .time = 0x3F800000}},
      .delta_part = W::AnimDeltaPart{.trans = W::AnimDeltaTrans{.size = 1,
                                                                 .small_trans = 1,
                                                                 .mins = {1, 2, 3},
                                                                 .frame_size = {4, 5, 6},
                                                                 .indices = {0, 254},
                                                                 .frames = {{1, 2, 3}, {4, 5, 6}}},
                                     .quat = W::AnimDeltaQuat{.frame0 = {-7, 8}}},
      .data_byte = {1, 2, 3},
      .data_short = {-2},
      .indices = {0, 200},
  };
}

TEST(Animations, AHandWrittenAnimationOf255FramesWithADeltaPart) {
  Hand h = zone_of({W::kXAnimParts});
  // Temp 0: the header.
  h.u32(kInline).u16(3).u16(1).u16(0).u16(0).u16(0).u16(255).u8(1).u8(1).u8(1).zeros(7).u8(0).u8(2);
  h.u8(1).u8(9).u8(0).u8(0).u32(0).u32(2).f32(30).f32(0.5f);
  // The words are not in reading order: names, data_byte, data_short, four unused ones, indices,
  // and then the note and delta words. In the body the note and the delta part come straight after
  // the names, and the data arrays and indices close it.
  h.u32(kInline).u32(kInline).u32(kInline).u32(0).u32(0).u32(0).u32(0).u32(kInline).u32(kInline).u32(kInline);
  h.text("a");                                                         // Virtual 8
  h.u16(3).u16(4);                                                     // Virtual 10: bone names
  h.u16(5).u16(0).u32(0x3F800000);                                     // Virtual 16: the note
  h.u32(kInline).u32(kInline);                                         // Virtual 24: the delta part
  h.u16(1).u8(1).u8(0);                                                // Virtual 32: translation head
  h.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).u32(kInline);            // Virtual 36: its frame record
  h.u8(0).u8(254);                                                     // Virtual 64: its indices
  h.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);                               // Virtual 66: its frames
  h.u16(0).u16(0);                                                     // Virtual 72: rotation head
  h.u16(static_cast<std::uint16_t>(-7)).u16(8);                        // Virtual 76: its constant
  h.u8(1).u8(2).u8(3);                                                 // Virtual 80: data_byte
  h.u16(static_cast<std::uint16_t>(-2));                               // Virtual 84: data_short
  h.u8(0).u8(200);                                                     // Virtual 86: indices
  const auto body = h.body({88, 0, 0, 0, 88, 0, 0, 0, 0});
  ZoneWriter zw;
  zw.begin({}, {W::kXAnimParts});
  zw.xanim(described_animation());
  EXPECT_EQ(zw.body(), body) << first_difference(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto anim = decoded.get<XAnimParts>(0);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(text_of(anim->name), "a");
  EXPECT_EQ(anim->num_frames, 255);
  EXPECT_TRUE(anim->looping);
  EXPECT_EQ(anim->bone_count[9], 2);
  EXPECT_EQ(anim->part_code, 9);
  EXPECT_EQ(anim->rate_values[0], 30);
  EXPECT_EQ(anim->names, (std::vector<std::uint16_t>{3, 4}));
  ASSERT_EQ(anim->notify.size(), 1u);
  EXPECT_EQ(anim->notify[0].time, 0x3F800000u);
  ASSERT_TRUE(anim->delta_part.has_value());
  ASSERT_TRUE(anim->delta_part->trans.has_value());
  const AnimDeltaTrans& trans = *anim->delta_part->trans;
  EXPECT_EQ(trans.frame_size, (std::array<float, 3>{4, 5, 6}));
  // The alternative of the variant is the stored width: 0 nothing, 1 bytes, 2 sixteen-bit values.
  // std::get throws on the wrong one, so this also checks that 255 frames chose bytes.
  EXPECT_EQ(std::get<1>(trans.indices), (std::vector<std::uint8_t>{0, 254}));
  EXPECT_EQ(std::get<1>(trans.frames), (std::vector<std::array<std::uint8_t, 3>>{{1, 2, 3}, {4, 5, 6}}));
  ASSERT_TRUE(anim->delta_part->quat.has_value());
  EXPECT_EQ(anim->delta_part->quat->frame0, (std::array<std::int16_t, 2>{-7, 8}));
  EXPECT_EQ(anim->data_byte, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(anim->data_short, (std::vector<std::int16_t>{-2}));
  EXPECT_TRUE(anim->data_int.empty());
  EXPECT_EQ(std::get<1>(anim->indices), (std::vector<std::uint8_t>{0, 200}));
}

TEST(Animations, From256FramesIndicesAreSixteenBitsWide) {
  W::XAnimParts a = described_animation();
  // One frame more than the other fixture makes all frame indices 16 bits wide, those of the delta
  // part included: 0 and 254 are unchanged but now take two bytes each. The width of the
  // translation frames is chosen separately by small_trans, which is cleared here because 400 does
  // not fit a byte.
  a.num_frames = 256;
  a.indices = {0, 255, 300};
  a.delta_part->trans->small_trans = 0;
  a.delta_part->trans->frames = {{1, 2, 3}, {400, 500, 600}};
  a.delta_part->quat = W::AnimDeltaQuat{.size = 1, .indices = {0, 256}, .frames = {{1, -1}, {2, -2}}};
  ZoneWriter zw;
  zw.begin({}, {W::kXAnimParts});
  zw.xanim(a);
  const auto body = zw.body();
  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto anim = decoded.get<XAnimParts>(0);
  EXPECT_EQ(std::get<2>(anim->indices), (std::vector<std::uint16_t>{0, 255, 300}));
  const AnimDeltaTrans& trans = *anim->delta_part->trans;
  EXPECT_EQ(std::get<2>(trans.indices), (std::vector<std::uint16_t>{0, 254}));
  EXPECT_EQ(std::get<2>(trans.frames), (std::vector<std::array<std::uint16_t, 3>>{{1, 2, 3}, {400, 500, 600}}));
  const AnimDeltaQuat& quat = *anim->delta_part->quat;
  EXPECT_EQ(std::get<2>(quat.indices), (std::vector<std::uint16_t>{0, 256}));
  EXPECT_EQ(quat.frames, (std::vector<std::array<std::int16_t, 2>>{{1, -1}, {2, -2}}));
  // A wrong width for any of these arrays would leave bytes over or run short, so the whole body
  // must be used up.
  EXPECT_EQ(decoded.summary->consumed, body.size());
}

TEST(Animations, PointersOtherThanNullOrInlineAreRefused) {
  // In the one-asset zones below, Virtual 16 is where the note of the described animation lies, so
  // the address leads to data that was read. These words are refused for being addresses at all,
  // with bad_pointer and not bad_offset.
  const std::uint32_t elsewhere = W::address_word(Block::Virtual, 16);
  struct Case {
    const char* what;
    std::size_t word;  // into the ten words; 10 for the delta part's rotation
    std::uint32_t value;
  };
  const std::vector<Case> cases = {
      {"data_short by address", 2, elsewhere},
      {"names behind an insert", 0, kInsert},
      {"indices with a damaged word", 7, 0x9FFFFFFFu},
      {"the delta rotation by address", 10, elsewhere},
  };
  for (const Case& c : cases) {
    W::XAnimParts a = described_animation();
    // 10 stands outside the ten header words and sends the value to the delta part's rotation
    // word, which is stored in another record.
    if (c.word == 10) {
      a.delta_part->quat_word = c.value;
    } else {
      a.words[c.word] = c.value;
    }
    ZoneWriter zw;
    zw.begin({}, {W::kXAnimParts});
    zw.xanim(a);
    const auto decoded = decode(zw);
    ASSERT_FALSE(decoded.summary.has_value()) << c.what;
    EXPECT_EQ(decoded.summary.error(), ZoneError::bad_pointer(c.value)) << c.what;
  }

  // The name may be shared like any string, and with every other word null only the name is read.
  ZoneWriter zw;
  zw.begin({}, {W::kXAnimParts, W::kXAnimParts});
  zw.xanim(testkit::animation_of("walk", 10, {1, 2}, {5, 6}, true));
  // With two assets the entries take 16 bytes, so Virtual 16 now holds "walk", the first string of
  // the first animation. The same address that the arrays refuse is accepted for a name.
  W::XAnimParts bare{.name_word = elsewhere, .num_frames = 1};
  zw.xanim(bare);
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  // Both names must be the same shared object; the text comparison after it then confirms that the
  // address led to the right string.
  EXPECT_EQ(decoded.get<XAnimParts>(1)->name, decoded.get<XAnimParts>(0)->name);
  EXPECT_EQ(text_of(decoded.get<XAnimParts>(1)->name), "walk");
  EXPECT_TRUE(decoded.get<XAnimParts>(1)->names.empty());
  EXPECT_FALSE(decoded.get<XAnimParts>(1)->delta_part.has_value());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(decoded.get<XAnimParts>(1)->indices));
  EXPECT_EQ(decoded.get<XAnimParts>(0)->data_short, (std::vector<std::int16_t>{5, 6}));
}

TEST(Models, TheModelZoneOfThePlainForms) {
  // Goes through the complete file path, where most tests above decode a bare body. The bones name
  // their strings by index into the list given first, and the one parent, translation and
  // animation length set here are enough to see that both assets arrived in order and intact.
  const auto file = testkit::model_zone(
      {"tag_origin", "j_head"},
      {testkit::model_of("body", {{.name = 0}, {.name = 1, .parent = 0, .trans = {0, 0, 60, 0}}}, {-16, -16, 0},
                         {16, 16, 72})},
      {testkit::animation_of("idle", 30, {0, 1})});
  auto zone = zone::load_fastfile(std::make_unique<MemorySource>(file));
  ASSERT_TRUE(zone) << zone.error().text();
  std::vector<ZoneAsset> assets;
  // The zone is moved into the decoder and must not be used afterwards. Assets reach the callback
  // one at a time, so they are collected here and looked at only once the summary reports success.
  const auto summary = zone::decode_assets(std::move(*zone), Filter(), [&](ZoneAsset a) { assets.push_back(a); });
  ASSERT_TRUE(summary) << summary.error().text();
  ASSERT_EQ(assets.size(), 2u);
  const auto model = assets[0].get<XModel>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->parent_bone(1), 0u);
  EXPECT_EQ((*model->trans)[2], 60);
  EXPECT_EQ(model->mins, (std::array<float, 3>{-16, -16, 0}));
  EXPECT_EQ(assets[1].get<XAnimParts>()->num_frames, 30);
}

}  // namespace
}  // namespace assets::zone
