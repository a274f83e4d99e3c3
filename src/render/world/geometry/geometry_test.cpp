/*
 * Runs the world upload and its per-frame lighting calls on a GPU context and checks the buffers,
 * the atlas and the drawn pixel they lead to. Tests begin from a hand-made one-triangle world or
 * from the tiny test world, change a copy of it where they need to, and upload it. Dynamic
 * lighting follows a fixed round: take entries, write their rows to the texture, reset, take
 * again. The row arithmetic and the material order need no device, so those tests fill the structs
 * by hand.
 */
#include "render/world/geometry/geometry.h"

#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "render/world/testing/tiny_world.h"
#include "render/world/world.h"
#include "testkit/gfxworld/light_grid.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace zone = assets::zone;

// A world of one triangle's vertices, the given indices and static models, no clip map.
render::LoadedWorld small_world(std::vector<std::uint16_t> indices, std::uint32_t static_models = 0) {
  // Fields left alone keep their defaults: no sun light, no model draws and no grid rows. The
  // static model count is set without any model records, which is enough to size the atlas.
  auto gfx = std::make_shared<zone::GfxWorld>();
  // Three vertices of 44 bytes, 132 in all; the tests read back only the size, not the filler
  // byte.
  gfx->vertices.assign(3 * 44, 0x5A);
  gfx->indices = std::move(indices);
  gfx->static_vis.static_model_count = static_models;
  gfx->sun.sun_color = {0.25f, 0.5f, 0.75f};
  render::LoadedWorld world;
  world.gfx_world = std::move(gfx);
  return world;
}

// Two rows of two columns of two samples at the origin's cell; entries of corners 0 to 3 name colour record 0
// (red), those of 4 to 7 record 1 (blue), all lit by light 2.
zone::LightGrid two_colour_grid() {
  // Axis 0 picks the row and axis 1 the column, so moving a point along x goes from the red row to
  // the blue one. The bounds span two positions on each axis, which is one cell.
  testkit::GfxWorldZone::Grid grid{.light_index = 1, .row_axis = 0, .col_axis = 1};
  grid.mins = {4096, 4096, 2048};
  grid.maxs = {4097, 4097, 2049};
  testkit::GridRows rows;
  for (std::uint32_t r = 0; r < 2; ++r) {
    // Two columns of two samples use four entries a row, so row 0 starts at entry 0 and row 1 at
    // entry 4.
    rows.push_back(testkit::GridRow{.first_column = 4096, .column_count = 2, .first_z = 2048, .z_count = 2, .first_entry = 4 * r,
                                    .runs = {{.columns = 2, .samples = 2}}});
  }
  testkit::set_grid_rows(grid, rows);
  for (std::uint16_t k = 0; k < 8; ++k) testkit::add_grid_entry(grid, {.color = static_cast<std::uint16_t>(k / 4), .light = 2});
  testkit::add_grid_colors(grid, {240, 0, 0});
  testkit::add_grid_colors(grid, {0, 0, 200});
  return testkit::light_grid_of(grid);
}

// Supplies the `context` that the tests upload with. It shares its name with the struct under
// test, which is why that one is written render::WorldGeometry here.
class WorldGeometry : public testkit::gpu::GpuTest {};

TEST_F(WorldGeometry, WorldBuffersAndTheLightingTexture) {
  struct Case {
    std::vector<std::uint16_t> indices;
    std::uint64_t index_bytes;
  };
  // Indices take two bytes and their count is made even: 3 become 4 (8 bytes), 5 become 6 (12
  // bytes), and 6 stay as they are. An empty list still gets a buffer of 4 bytes, not one of size
  // zero.
  const Case cases[] = {{{0, 1, 2}, 8}, {{0, 1, 2, 2, 1, 0}, 12}, {{0, 1, 2, 2, 1}, 12}, {{}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indices.size());
    const auto geometry = render::upload_world_geometry(*context, small_world(c.indices));
    ASSERT_TRUE(geometry) << geometry.error();
    EXPECT_EQ(geometry->world_buffers->vertices.label(), "world vertices");
    EXPECT_EQ(geometry->world_buffers->vertices.size(), 3 * 44u);
    EXPECT_EQ(geometry->world_buffers->indices.label(), "world indices");
    EXPECT_EQ(geometry->world_buffers->indices.size(), c.index_bytes);
    const auto& texture = geometry->lighting_texture->texture.descriptor();
    EXPECT_EQ(texture.label, "model lighting");
    EXPECT_EQ(texture.dimension, render::gpuapi::TextureDimension::D3);
    EXPECT_EQ(texture.format, render::gpuapi::TextureFormat::Bgra8Unorm);
    EXPECT_EQ(texture.size.width, 256u);
    // An entry is a block of 4 × 4 × 4 texels, so a band of four rows holds 256 / 4 = 64 entries.
    // The 1024 dynamic entries need 16 bands, which makes 64 rows.
    EXPECT_EQ(texture.size.height, 64u);
    EXPECT_EQ(texture.size.depth_or_array_layers, 4u);
  }
}

TEST_F(WorldGeometry, LightingEntriesForTheStaticModels) {
  struct Case {
    std::uint32_t static_models;
    std::uint32_t entries;
  };
  // The atlas needs the static models plus 1024 dynamic entries: 0 gives 1024 exactly, 100 needs
  // 1124 and gets 2048, and 31744 reaches 32768 exactly.
  for (const Case& c : {Case{0, 1024}, Case{100, 2048}, Case{31744, 32768}}) {
    SCOPED_TRACE(c.static_models);
    const auto geometry = render::upload_world_geometry(*context, small_world({0, 1, 2}, c.static_models));
    ASSERT_TRUE(geometry) << geometry.error();
    EXPECT_EQ(geometry->lighting.total_entries, c.entries);
    // 64 entries share four rows, hence one row for every 16 entries: 2048 entries make 128 rows.
    EXPECT_EQ(geometry->lighting.rows_per_layer, c.entries / 16);
    EXPECT_EQ(geometry->lighting.static_count, c.static_models);
    EXPECT_EQ(geometry->lighting_texture->texture.height(), c.entries / 16);
  }
  // One model more needs 32769 entries, past the largest atlas, and the whole upload fails instead
  // of dropping a model.
  const auto too_many = render::upload_world_geometry(*context, small_world({0, 1, 2}, 31745));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "too many lighting entries");
}

TEST_F(WorldGeometry, TheSun) {
  const auto plain = render::upload_world_geometry(*context, small_world({0, 1, 2}));
  ASSERT_TRUE(plain);
  // Without a sun light the direction is the fixed default, while the colour comes from the
  // world's own sun record.
  EXPECT_EQ(plain->sun_direction, (std::array<float, 3>{0.3094264f, 0.20628427f, 0.92827916f}));
  EXPECT_EQ(plain->sun_color, (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
  auto world = small_world({0, 1, 2});
  auto gfx = std::make_shared<zone::GfxWorld>(*world.gfx_world);
  auto sun = std::make_shared<zone::GfxLight>();
  // The light keeps its floats as raw 32-bit words: the first three are the colour, the next three
  // the direction. Multiples of 0.125 are exact in binary, so the comparisons below can ask for
  // equality.
  for (std::uint32_t i = 0; i < 6; ++i) sun->values[i] = std::bit_cast<std::uint32_t>(0.125f * static_cast<float>(i + 1));
  gfx->sun_light_def = sun;
  world.gfx_world = gfx;
  const auto lit = render::upload_world_geometry(*context, world);
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->sun_color, (std::array<float, 3>{0.125f, 0.25f, 0.375f}));
  EXPECT_EQ(lit->sun_direction, (std::array<float, 3>{0.5f, 0.625f, 0.75f}));
}

TEST_F(WorldGeometry, ClipMapsGiveTheSunsWorld) {
  const auto& tiny = render::tiny_test_world();
  ASSERT_NE(tiny.clip_map, nullptr);
  const auto with = render::upload_world_geometry(*context, tiny);
  ASSERT_TRUE(with);
  EXPECT_NE(with->sun_world, nullptr);
  EXPECT_NE(with->sight_tester, nullptr);
  // The lighting's own list keeps one light per primary light, so a light index from the grid
  // means the same in both.
  EXPECT_EQ(with->lights.size(), tiny.primary_lights->size());

  // The tiny world is held by reference here, so the changes are made to copies.
  auto without = tiny;
  without.clip_map = nullptr;
  const auto none = render::upload_world_geometry(*context, without);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->sun_world, nullptr);
  EXPECT_EQ(none->sight_tester, nullptr);

  auto damaged = tiny;
  auto clip_map = std::make_shared<zone::Clipmap>(*tiny.clip_map);
  // Copying the clip map copies only its pointer to the nodes. The node list is copied as well, or
  // the change would reach the tiny world that other tests use.
  auto nodes = *clip_map->nodes;
  nodes[0].children = 5000;
  clip_map->nodes = std::make_shared<const std::vector<zone::ClipNode>>(std::move(nodes));
  damaged.clip_map = clip_map;
  auto [refused, events] = logging::capture_events([&] { return render::upload_world_geometry(*context, damaged); });
  // A refused clip map is not an upload error: the world is still made, just without sight tests.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->sun_world, nullptr);
  EXPECT_EQ(refused->sight_tester, nullptr);
  std::size_t warnings = 0;
  for (const auto& e : events) {
    // Other events may be captured too; only warnings with this target count towards the single
    // one expected.
    if (e.level != logging::Level::Warn || e.target != "render::world") continue;
    ++warnings;
    EXPECT_NE(e.field("error"), std::nullopt);
  }
  EXPECT_EQ(warnings, 1u);
}

TEST_F(WorldGeometry, TinysStaticModelsAndRoomSampleItsGrid) {
  const auto geometry = render::upload_world_geometry(*context, render::tiny_test_world());
  ASSERT_TRUE(geometry) << geometry.error();
  const auto& atlas = geometry->lighting;
  ASSERT_EQ(atlas.static_count, 2u);
  for (std::uint32_t model = 0; model < 2; ++model) {
    SCOPED_TRACE(model);
    // Static entries are indexed by model from 0, unlike handles, which start at 1.
    EXPECT_EQ(atlas.entry_lights[model], testkit::kTinyLampLight);
    // All 64 texels of the block hold the same colour. The texture's format, Bgra8Unorm, orders
    // the four bytes blue, green, red, alpha.
    for (std::uint32_t t = 0; t < 64; ++t) {
      const std::size_t at = lightgrid::texel_offset(atlas, model, t);
      EXPECT_EQ(std::vector<std::uint8_t>(atlas.texels.begin() + at, atlas.texels.begin() + at + 4),
                (std::vector<std::uint8_t>{150, 180, 200, 255}));
    }
  }
  const auto& grid = geometry->gfx_world->light_grid;
  for (const lightgrid::Vec3& point : {lightgrid::Vec3{0, 0, 40}, {-1000, -500, 10}, {1000, 500, 200}, {317, -123, 100}}) {
    SCOPED_TRACE(testing::Message() << point[0] << " " << point[1] << " " << point[2]);
    const auto s = lightgrid::sample(grid, point, 0, true, geometry->sample_context());
    ASSERT_GE(s.count, 1u);
    // A sample can blend several grid entries, and each of them must name one of the room's two
    // colours, wherever in the room the point lies.
    for (std::uint32_t i = 0; i < s.count; ++i) {
      EXPECT_TRUE(s.color_indices[i] == testkit::kTinyGridLampColor || s.color_indices[i] == testkit::kTinyGridSunColor);
    }
    EXPECT_TRUE(s.primary_light == testkit::kTinyLampLight || s.primary_light == testkit::kTinySunLight);
  }
  // Outside the room the grid has nothing: the fallback records.
  EXPECT_EQ(lightgrid::sample(grid, {0, 0, -300}, 0, false, {}).color_indices[0], testkit::kTinyGridBelowColor);
  // The empty context means no lights and no sight tester, so the result rests on the grid alone.
  EXPECT_EQ(lightgrid::sample(grid, {5000, 0, 100}, 0, false, {}).color_indices[0], testkit::kTinyGridOutsideColor);
}

TEST_F(WorldGeometry, DynamicEntriesEachFrame) {
  auto geometry = render::upload_world_geometry(*context, small_world({0, 1, 2}, 100));
  ASSERT_TRUE(geometry);
  const lightgrid::Vec3 point{0, 0, 0};
  const auto first = render::dynamic_lighting_entry(*geometry, point, 0);
  ASSERT_TRUE(first);
  // Handles are the entry index plus one, which leaves 0 for no entry. Static models hold indices
  // 0 to 99, so the first dynamic index is 100 and its handle 101.
  EXPECT_EQ(first->handle, 101);
  const auto coordinates = render::lighting_coordinates(geometry->lighting, first->handle);
  // Index 100 lies in band 100 / 64 = 1 at column 100 % 64 = 36. The block's centre is therefore
  // at x = 36 × 4 + 2 = 146 of 256 and y = 1 × 4 + 2 = 6 of 128.
  EXPECT_EQ(coordinates[0], 146.0f / 256);
  EXPECT_EQ(coordinates[1], 6.0f / 128);
  EXPECT_EQ(render::lighting_coordinates(geometry->lighting, 0), (std::array<float, 2>{0, 0}));
  std::vector<std::uint16_t> handles{first->handle};
  while (auto entry = render::dynamic_lighting_entry(*geometry, point, 0)) handles.push_back(entry->handle);
  // The loop ends when the atlas is full, not after 1024 entries: the space gained by rounding the
  // size up is handed out as well. The last index, 2047, has handle 2048.
  EXPECT_EQ(handles.size(), 2048u - 100);
  EXPECT_EQ(handles.back(), 2048);
  EXPECT_EQ(render::dynamic_lighting_entry(*geometry, point, 0), std::nullopt);
  render::upload_dynamic_lighting(*geometry, context->queue);  // every dynamic row
  render::reset_dynamic_lighting(*geometry);
  // The reset goes back to the first index after the static models, so handles from the previous
  // frame are given out again and must not be kept across it.
  EXPECT_EQ(render::dynamic_lighting_entry(*geometry, point, 0)->handle, 101);
  render::upload_dynamic_lighting(*geometry, context->queue);
  render::reset_dynamic_lighting(*geometry);
  render::upload_dynamic_lighting(*geometry, context->queue);  // none taken: nothing written
  context->device.poll(render::gpuapi::PollType::Wait);
}

TEST(DynamicLightingRows, WholeBandsFromTheFirstDynamicEntryToTheLast) {
  struct Case {
    std::uint32_t static_count, next_entry;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rows;
  };
  // `next_entry` is one past the last entry taken, and a band holds 64 entries. With 0 static and
  // next 65, entries 0 to 64 touch bands 0 and 1, rows 0 to 8; with 63 and 64, only entry 63 is
  // taken, the last of band 0. Equal values mean that nothing was taken.
  const Case cases[] = {
      {100, 100, std::nullopt}, {100, 101, std::pair{4u, 8u}}, {0, 65, std::pair{0u, 8u}},
      {63, 64, std::pair{0u, 4u}}, {64, 65, std::pair{4u, 8u}}, {100, 2048, std::pair{4u, 128u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.static_count << " " << c.next_entry);
    lightgrid::ModelLighting atlas;
    // Must agree with the total below: 2048 entries / 16 = 128 rows.
    atlas.rows_per_layer = 128;
    atlas.static_count = c.static_count;
    atlas.total_entries = 2048;
    atlas.next_entry = c.next_entry;
    EXPECT_EQ(render::dynamic_lighting_rows(atlas), c.rows);
  }
}

// The entry's block as the model shaders read it: one pixel sampled at its centre, in layer 0.
testkit::Image sample_entry(const render::gpu::GpuContext& context, const render::WorldGeometry& geometry,
                            std::uint16_t handle) {
  namespace gpuapi = render::gpuapi;
  const auto& device = context.device;
  const auto uv = render::lighting_coordinates(geometry.lighting, handle);
  // Depth 0.125 is the centre of the first of four layers (0.5 / 4), so linear filtering mixes in
  // nothing from the second. In x and y the block's centre is a corner shared by four texels of
  // the same block, so neighbouring entries stay out too.
  const std::array<float, 4> at{uv[0], uv[1], 0.125f, 0};
  auto uniform = render::gpu::create_buffer_init(context, "at", std::as_bytes(std::span(at)), gpuapi::BufferUsage::Uniform);
  auto view = geometry.lighting_texture->texture.create_view({.dimension = gpuapi::TextureViewDimension::D3});
  auto sampler = device.create_sampler({.label = "entry", .mag_filter = gpuapi::FilterMode::Linear, .min_filter = gpuapi::FilterMode::Linear});
  // The binding numbers 0, 1 and 16 have to match the shader's, and the group below has to repeat
  // them.
  auto layout = device.create_bind_group_layout(
      {.label = "entry",
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment,
                    .texture = gpuapi::TextureBindingLayout{.view_dimension = gpuapi::TextureViewDimension::D3}},
                   {.binding = 1, .visibility = gpuapi::ShaderStages::Fragment, .buffer = gpuapi::BufferBindingLayout{}},
                   {.binding = 16, .visibility = gpuapi::ShaderStages::Fragment, .sampler = gpuapi::SamplerBindingLayout{}}}});
  // ADD_FAILURE with a return, because the fatal ASSERT macros work only in functions that return
  // void.
  if (!uniform || !view || !sampler || !layout) {
    ADD_FAILURE() << "the sampling draw cannot be made";
    return {};
  }
  auto group = device.create_bind_group({.label = "entry",
                                         .layout = *layout,
                                         .entries = {{.binding = 0, .texture_view = *view},
                                                     {.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = *uniform}},
                                                     {.binding = 16, .sampler = *sampler}}});
  if (!group) {
    ADD_FAILURE() << group.error().message;
    return {};
  }
  return testkit::gpu::draw_quad(device, "volume_at.frag", *layout, *group, 1, 1);
}

TEST_F(WorldGeometry, ADrawSamplesAnEntrysBlendedColour) {
  auto world = small_world({0, 1, 2}, 3);
  auto gfx = std::make_shared<zone::GfxWorld>(*world.gfx_world);
  gfx->light_grid = two_colour_grid();
  world.gfx_world = gfx;
  auto geometry = render::upload_world_geometry(*context, world);
  ASSERT_TRUE(geometry);
  // A quarter of the way along the rows: three quarters red, a quarter blue.
  const auto entry = render::dynamic_lighting_entry(*geometry, {8, 0, 0}, 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->primary_light, 2);
  const auto before = sample_entry(*context, *geometry, entry->handle);
  EXPECT_EQ(before.rgba, (std::vector<std::uint8_t>{0, 0, 0, 0}));  // not written yet
  // Taking an entry fills only the atlas in memory; the texture changes with this call, which has
  // to come before the draw.
  render::upload_dynamic_lighting(*geometry, context->queue);
  const auto after = sample_entry(*context, *geometry, entry->handle);
  // The point is 8 units into a 32-unit cell, so red is 240 × 0.75 = 180 and blue 200 × 0.25 = 50.
  EXPECT_EQ(after.rgba, (std::vector<std::uint8_t>{180, 0, 50, 255}));
}

TEST_F(WorldGeometry, ModelSurfaceBuffersAreMadeOnceAndShared) {
  auto geometry = render::upload_world_geometry(*context, render::tiny_test_world());
  ASSERT_TRUE(geometry);
  const auto& barrel = geometry->gfx_world->static_vis.static_model_draws.at(0).model;
  ASSERT_NE(barrel, nullptr);
  const auto buffers = render::model_surface_buffers(*geometry, *context, barrel, 0);
  ASSERT_NE(buffers, nullptr);
  EXPECT_EQ(buffers->vertices.label(), "mp_tiny_barrel0");
  EXPECT_EQ(buffers->vertices.size(), 24 * 32u);
  EXPECT_EQ(buffers->indices.size(), 36 * 2u);
  // Equal shared pointers mean the very same buffers, not a second pair with equal contents.
  EXPECT_EQ(render::model_surface_buffers(*geometry, *context, barrel, 0), buffers);
  // The model has one surface, so index 1 is past the list and gives null.
  EXPECT_EQ(render::model_surface_buffers(*geometry, *context, barrel, 1), nullptr);

  // The same records under another model record are other buffers; a model without a name is "unnamed".
  auto unnamed = std::make_shared<zone::XModel>(*barrel);
  unnamed->name = nullptr;
  const auto other = render::model_surface_buffers(*geometry, *context, unnamed, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, buffers);
  EXPECT_EQ(other->indices.label(), "unnamed");

  // Three indices are padded to four.
  auto odd = std::make_shared<zone::XModel>();
  const std::vector<testkit::ModelVertex> three(3);
  const std::vector<testkit::Triangle> one{{0, 1, 2}};
  // The second surface has vertices but no triangles, to reach the case without indices.
  auto surfaces = std::vector<zone::Surface>{testkit::surface_of(testkit::rigid_surface(three, one, {})),
                                             testkit::surface_of(testkit::rigid_surface(three, {}, {}))};
  odd->surfs = std::make_shared<const std::vector<zone::Surface>>(std::move(surfaces));
  EXPECT_EQ(render::model_surface_buffers(*geometry, *context, odd, 0)->indices.size(), 8u);
  EXPECT_EQ(render::model_surface_buffers(*geometry, *context, odd, 1), nullptr);  // no indices
  // One entry each for the barrel, its unnamed copy and the odd model; the requests that gave null
  // left none.
  EXPECT_EQ(geometry->surface_buffers.size(), 3u);
}

// Lowers the device's buffer limit so that a creation failure can be had with little data.
class SmallBuffers : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options o;
    // The plain small world still fits, with 132 bytes of vertices and 8 of indices; the 1024 and
    // 1280 bytes used below do not.
    o.mask.max_buffer_size = 512;
    return o;
  }
};

TEST_F(SmallBuffers, BufferFailures) {
  auto world = small_world({0, 1, 2});
  auto gfx = std::make_shared<zone::GfxWorld>(*world.gfx_world);
  gfx->vertices.assign(1024, 0);
  world.gfx_world = gfx;
  const auto refused = render::upload_world_geometry(*context, world);
  ASSERT_FALSE(refused);
  // The message carries the buffer's label, which tells the caller which of the two failed.
  EXPECT_NE(refused.error().find("world vertices"), std::string::npos) << refused.error();

  auto geometry = render::upload_world_geometry(*context, small_world({0, 1, 2}));
  ASSERT_TRUE(geometry);
  auto model = std::make_shared<zone::XModel>();
  const std::vector<testkit::ModelVertex> many(40);  // 1,280 bytes
  const std::vector<testkit::Triangle> one{{0, 1, 2}};
  model->surfs = std::make_shared<const std::vector<zone::Surface>>(
      std::vector<zone::Surface>{testkit::surface_of(testkit::rigid_surface(many, one, {}))});
  EXPECT_EQ(render::model_surface_buffers(*geometry, *context, model, 0), nullptr);
  // Taking the errors also empties the record, so the count of one after the second request shows
  // a new attempt and not the old error.
  EXPECT_EQ(render::gpu::take_errors(*context).size(), 1u);
  EXPECT_TRUE(geometry->surface_buffers.empty());
  EXPECT_EQ(render::model_surface_buffers(*geometry, *context, model, 0), nullptr);  // tried again
  EXPECT_EQ(render::gpu::take_errors(*context).size(), 1u);
}

TEST(WorldMaterials, EachOnceTheWorldsFirst) {
  const auto material = [](const char* name) {
    auto m = std::make_shared<zone::Material>();
    m->name = std::make_shared<const std::string>(name);
    return std::shared_ptr<const zone::Material>(m);
  };
  const auto a = material("a"), b = material("b"), c = material("c"), d = material("d");
  auto gfx = std::make_shared<zone::GfxWorld>();
  // Holds a repeat and an empty slot, neither of which may add to the result.
  gfx->material_slots = {{.material = a}, {.material = b}, {.material = nullptr}, {.material = a}};
  // A surface's own reference counts too: the float-z and shadow passes draw surfaces by it.
  gfx->static_vis.draw_surfaces.resize(3);
  gfx->static_vis.draw_surfaces[0].material = d;
  gfx->static_vis.draw_surfaces[1].material = b;
  auto model = std::make_shared<zone::XModel>();
  model->materials = std::make_shared<const std::vector<std::shared_ptr<const zone::Material>>>(
      std::vector<std::shared_ptr<const zone::Material>>{c, nullptr, b});
  gfx->static_vis.static_model_draws.resize(3);
  gfx->static_vis.static_model_draws[0].model = model;
  // The same model is placed twice and draw 1 has none. Its materials come last, and b, already
  // seen in the slots, is not repeated, so only c is new.
  gfx->static_vis.static_model_draws[2].model = model;
  render::WorldGeometry geometry;
  geometry.gfx_world = gfx;
  EXPECT_EQ(render::world_materials(geometry), (std::vector<std::shared_ptr<const zone::Material>>{a, b, d, c}));
}

}  // namespace
