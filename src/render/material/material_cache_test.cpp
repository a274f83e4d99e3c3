/*
 * Checks how a material becomes a PreparedMaterial: which technique slot is picked, which state
 * word, constants, vertex attributes, sample types and translated shaders it gets, and what the
 * cache remembers afterwards. Most tests build small records by hand, pass them to prepare_one and
 * compare the result, or the cache's failures, stats and late_work, with expected values. The
 * cache and texture cache belong to the fixture, so calls within a test share state and their
 * order matters: a repeated call must find what an earlier one stored. The last two tests use
 * synthetic install materials instead, one of them going on to real pipelines.
 */
#include "render/material/material_cache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets/vfs/search_path.h"
#include "logging/capture.h"
#include "testkit/gpu/gpu.h"
#include "render/material/pipeline.h"
#include "render/material/testing/material_records.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace render::material {
namespace {

using namespace assets::zone;
using namespace render::material::testing;

// Holds what a preparation needs beside the material: a cache, a texture cache, and one vertex and
// one pixel shader. The two shaders are shared by the techniques of a test, which makes pointer
// comparisons of their translations meaningful.
class MaterialCacheTest : public testkit::gpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // Without a context there is nothing to make a cache from, and cache stays null. prepare_one
    // dereferences both, so it may run only when SetUp got past this point.
    if (!context) return;
    cache = new_cache(*context);
  }
  // The defaults give the plainest request: World vertices, no hardware shadows, nothing recorded.
  // A test names only the argument it is about.
  std::shared_ptr<const PreparedMaterial> prepare_one(const std::shared_ptr<const Material>& material,
                                                      std::vector<std::size_t> wanted, VertexKind kind = VertexKind::World,
                                                      bool shadow = false, bool record = false) {
    return prepare(*cache, *context, textures, material, wanted, kind, shadow, record);
  }

  std::unique_ptr<MaterialCache> cache;
  // Starts without a file system to load images from; the install test replaces it before its
  // first preparation.
  texture::TextureCache textures = texture::new_cache(nullptr, std::nullopt);
  std::shared_ptr<const Shader> vertex = shader_of(kVertex);
  std::shared_ptr<const Shader> pixel = shader_of(kPixel);
};

// Slots are tried in the caller's order, not in slot order. With {40, 34, 5, 0} the first two do
// not exist, so 5 wins although 0 would also do; with {9, 0} slot 9 exists but has no passes, so 0
// is taken.
TEST_F(MaterialCacheTest, ChoosesTheFirstUsableSlotOfThePreferences) {
  const auto set = set_of(",ts", {{0, technique_of({pass_of(vertex, pixel)})}, {5, technique_of({pass_of(vertex, pixel)}, 7)},
                                  {9, technique_of({})}});
  struct Case {
    std::vector<std::size_t> wanted;
    std::optional<std::size_t> slot;
    std::string reason;
  };
  const Case cases[] = {
      {{}, std::nullopt, "techset ,ts has techniques [0, 5, 9], wanted []"},
      {{40, 34, 5, 0}, 5, ""},  // past the slot count: skipped
      {{9, 1}, std::nullopt, "techset ,ts has techniques [0, 5, 9], wanted [9, 1]"},  // no passes: unusable
      {{9, 0}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.wanted));
    // The name stays "m" in each round while failures holds one reason per name. The second
    // failing case must therefore replace the reason left by the first.
    const auto material = material_of("m", set);
    const auto prepared = prepare_one(material, c.wanted);
    // This has to be fatal: the lines below dereference c.slot on the strength of prepared being
    // set.
    ASSERT_EQ(prepared != nullptr, c.slot.has_value());
    if (prepared) {
      EXPECT_EQ(prepared->technique_slot, *c.slot);
      // Only the technique in slot 5 was built with flags, so the flags show that the technique
      // really came from the chosen slot.
      EXPECT_EQ(prepared->technique_flags, *c.slot == 5 ? 7 : 0);
    } else {
      EXPECT_EQ(cache->failures.at("m"), c.reason);
    }
  }
}

// The slot's entry is an index into the material's state table, whose two 32-bit halves are joined
// low half first: {0x11223344, 0x5} gives 0x511223344.
TEST_F(MaterialCacheTest, StateWordFromTheSlotsEntry) {
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, pixel)})}, {1, technique_of({pass_of(vertex, pixel)})}});
  Material record = *material_of("m", set, {StateBits{{0x11223344, 0x5}}});
  record.state_bits_entry[0] = 0;
  record.state_bits_entry[1] = 1;  // past the end
  const auto material = std::make_shared<const Material>(record);
  EXPECT_EQ(prepare_one(material, {0})->state_bits, 0x511223344u);
  // The table has one element, so index 1 must not be read. The fixed word 0xD18008800 is used and
  // the preparation still succeeds.
  EXPECT_EQ(prepare_one(material, {1})->state_bits, 0xD18008800u);
}

// The first number of each argument selects both the stage and the kind of source, and the
// expected lists show which: 0, 1 and 3 end up with the vertex shader, 5, 6 and 7 with the pixel
// shader. Literals and hashed material constants share one list per stage, while code constants
// have their own.
TEST_F(MaterialCacheTest, ArgumentsBecomeConstantLists) {
  const std::vector<ShaderArg> args = {
      literal(1, 4, {1, 2, 3, 4}),
      hash_arg(0, 5, 0xAA),
      hash_arg(0, 6, 0xBB),              // no such constant: zeros
      literal(7, 0, {5, 6, 7, 8}),
      hash_arg(6, 1, 0xAA),
      code_arg(3, 10, 58, 0, 0),          // row count 0: one row
      code_arg(5, 2, 62, 1, 3),
      literal(3, 20, {9, 9, 9, 9}),       // a literal where a code constant belongs: ignored
      code_arg(1, 21, 3, 0, 1),           // and the other way round
  };
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, pixel, args)})}});
  const auto material = material_of("m", set, {}, {ConstantDef{.name_hash = 0xAA, .literal = {0.5f, 0.25f, 0, 1}}});
  const auto prepared = prepare_one(material, {0});
  ASSERT_TRUE(prepared);
  // Register 6 stays in the list with zeros although the material has no constant 0xBB; leaving it
  // out would let the shader read whatever the register held.
  EXPECT_EQ(prepared->vs_constants,
            (std::vector<ConstantValue>{{4, {1, 2, 3, 4}}, {5, {0.5f, 0.25f, 0, 1}}, {6, {0, 0, 0, 0}}}));
  EXPECT_EQ(prepared->ps_constants, (std::vector<ConstantValue>{{0, {5, 6, 7, 8}}, {1, {0.5f, 0.25f, 0, 1}}}));
  EXPECT_EQ(prepared->vs_code_constants, (std::vector<CodeConstantRef>{{10, 58, 0}}));
  EXPECT_EQ(prepared->ps_code_constants, (std::vector<CodeConstantRef>{{2, 62, 1}, {3, 62, 2}, {4, 62, 3}}));
}

// The same declaration yields different formats and offsets per vertex kind. Texcoord 0 is four
// floats at byte 20 for World, four normalised bytes at 20 for Model and two floats at 12 for
// Cloud. An input without a source of its own still gets an attribute, reading three floats at
// offset 0.
TEST_F(MaterialCacheTest, AttributesFollowTheRoutingForTheKind) {
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, pixel)})}});
  const auto material = material_of("m", set);
  using gpuapi::VertexFormat;
  struct Case {
    VertexKind kind;
    std::vector<gpuapi::VertexAttribute> attributes;  // position, texcoord 0, colour 0, normal
  };
  const Case cases[] = {
      {VertexKind::World, {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x4, 20, 5}, {VertexFormat::Unorm8x4, 16, 8},
                           {VertexFormat::Float32x3, 0, 1}}},
      {VertexKind::Model, {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Unorm8x4, 20, 5}, {VertexFormat::Unorm8x4, 16, 8},
                           {VertexFormat::Float32x3, 0, 1}}},
      // Cloud vertices carry no colour: unrouted.
      {VertexKind::Cloud, {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x2, 12, 5}, {VertexFormat::Float32x3, 0, 8},
                           {VertexFormat::Float32x3, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vertex_kind_name(c.kind));
    const auto prepared = prepare_one(material, {0}, c.kind);
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->attributes.size(), c.attributes.size());
    for (std::size_t i = 0; i < c.attributes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(prepared->attributes[i].format, c.attributes[i].format);
      EXPECT_EQ(prepared->attributes[i].offset, c.attributes[i].offset);
      // Attribute i has to feed input i of the translated shader, so the location is compared with
      // the shader's own input rather than a fixed number.
      EXPECT_EQ(prepared->attributes[i].shader_location, prepared->vertex_shader->shader.inputs[i].location);
    }
  }
}

// The vertex kind is part of what identifies a preparation and a vertex translation, but not a
// pixel translation.
TEST_F(MaterialCacheTest, EachKindHasItsOwnPreparationAndVertexTranslation) {
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, pixel)})}});
  const auto material = material_of("m", set);
  const auto world = prepare_one(material, {0}, VertexKind::World);
  const auto model = prepare_one(material, {0}, VertexKind::Model);
  ASSERT_TRUE(world && model);
  EXPECT_NE(world, model);
  EXPECT_NE(world->vertex_shader, model->vertex_shader);
  EXPECT_EQ(world->pixel_shader, model->pixel_shader);
  // Two vertex translations and one shared pixel translation make three.
  EXPECT_EQ(cache->shaders.size(), 3u);
  // Serials start at 1 and grow with each new preparation. The pipeline code keys its pending and
  // deferred pairs by them, so two preparations must not share one.
  EXPECT_EQ(world->serial, 1u);
  EXPECT_EQ(model->serial, 2u);
  EXPECT_EQ(prepare_one(material, {0}, VertexKind::World), world);
}

// State bits that change the generated shader code must lead to separate translations, and bits
// that do not must share one. Bits 11 to 13 concern the pixel shader, bits 36 and 37 the vertex
// shader.
TEST_F(MaterialCacheTest, AlphaTestAndDecalOffsetAreTranslationKeys) {
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, pixel)})}});
  // Clearing bit 11 turns the alpha test on: 0xD18008800 becomes 0xD18008000. Bits 12, 13, 36 and
  // 37 are zero in that word, so the values or-ed in below arrive unchanged.
  const std::uint64_t base = 0xD18008800 & ~(1ull << 11);
  const std::uint64_t words[] = {base, base | (1u << 12), base | (2u << 12), base | (3u << 12),
                                 base | (1u << 11) | (3u << 12),  // alpha test off wins: as base
                                 base | (3ull << 36)};            // the decal offset: another vertex shader
  std::vector<std::shared_ptr<const PreparedMaterial>> prepared;
  for (const std::uint64_t word : words) {
    prepared.push_back(prepare_one(material_of("m", set, {StateBits{{static_cast<std::uint32_t>(word),
                                                                     static_cast<std::uint32_t>(word >> 32)}}}),
                                   {0}));
    ASSERT_TRUE(prepared.back());
  }
  std::set<const CompiledShader*> pixels;
  for (const auto& p : prepared) pixels.insert(p->pixel_shader.get());
  // Six words give four pixel shaders: the four values of bits 12 and 13. The fifth and sixth
  // words fall back on the first one's.
  EXPECT_EQ(pixels.size(), 4u);
  EXPECT_EQ(prepared[4]->pixel_shader, prepared[0]->pixel_shader);
  EXPECT_EQ(prepared[5]->pixel_shader, prepared[0]->pixel_shader);
  EXPECT_NE(prepared[5]->vertex_shader, prepared[0]->vertex_shader);
  EXPECT_EQ(prepared[1]->vertex_shader, prepared[0]->vertex_shader);
}

// Sampler 1 is recognised as a shadow map from the translated shader in both rounds, but its
// texture is bound as depth only when hardware shadows are asked for. The second round must also
// not get the first round's preparation back, although material, slot and kind are equal.
TEST_F(MaterialCacheTest, HardwareShadowsCompareShadowMapSamplers) {
  const auto shadowed = shader_of(R"(ps_3_0
.ctab
.const ShadowMapSampler sampler 1 1
.const colorMapSampler sampler 0 1
dcl_texcoord0 v0
dcl_2d s0
dcl_2d s1
texld r0, v0, s0
texld r1, v0, s1
add oC0, r0, r1
)");
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, shadowed)})}});
  const auto material = material_of("m", set);
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow);
    const auto prepared = prepare_one(material, {0}, VertexKind::World, shadow);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(shadow_map_samplers(prepared->pixel_shader->shader), (std::set<std::uint32_t>{1}));
    ASSERT_EQ(prepared->textures.size(), 2u);
    EXPECT_EQ(prepared->textures[0].sample_type, SampleType::Filterable);
    EXPECT_EQ(prepared->textures[1].sample_type, shadow ? SampleType::Depth : SampleType::Filterable);
  }
}

// With hardware shadows, ",,mc_sm_x" is looked up as "mc_hsm_x": leading commas do not count and
// sm becomes hsm. Until that set is registered the material keeps its own, so its draws are not
// lost.
TEST_F(MaterialCacheTest, ResolvesHardwareShadowNamesakesOnlyWhenRegistered) {
  const auto own = set_of(",,mc_sm_x", {{0, technique_of({pass_of(vertex, pixel)})}});
  const auto shadow = set_of("mc_hsm_x", {{0, technique_of({pass_of(vertex, pixel)})}});
  EXPECT_EQ(resolve(*cache, own, true), own);
  const std::vector sets{shadow};
  register_techsets(*cache, sets);
  EXPECT_EQ(resolve(*cache, own, true), shadow);
  EXPECT_EQ(resolve(*cache, own, false), own);
  EXPECT_EQ(resolve(*cache, nullptr, true), nullptr);

  // A set without programs (a name only) draws with the registered set of its name.
  const auto bare = set_of(",mc_hsm_x", {});
  EXPECT_EQ(resolve(*cache, bare, false), shadow);
  // A set with a name only and no registered namesake has nothing to draw with, hence null rather
  // than the empty set.
  EXPECT_EQ(resolve(*cache, set_of("unknown", {}), false), nullptr);
}

// Each case breaks one part of a pass and expects its own reason. A failed preparation is
// remembered, so the second call neither tries nor logs again, which keeps a broken material from
// filling the log frame after frame.
TEST_F(MaterialCacheTest, FailuresAreCachedAndLoggedOnce) {
  const auto broken = shader_of("vs_3_0\nop200 r0, r1\n");
  struct Case {
    std::string name;
    Pass pass;
    std::string reason;
  };
  const Case cases[] = {
      {"novs", pass_of(nullptr, pixel), "no vertex shader"},
      {"nops", pass_of(vertex, nullptr), "no pixel shader"},
      {"badvs", pass_of(broken, pixel), "vertex shader does not translate"},
      {"swapped", pass_of(pixel, pixel), "shader stage mismatch"},
      {"nodecl", pass_of(vertex, pixel, {}, nullptr), "no vertex declaration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto material = material_of(c.name, set_of("ts", {{0, technique_of({c.pass})}}));
    const auto first = logging::capture_events([&] { EXPECT_EQ(prepare_one(material, {0}), nullptr); });
    // Only this message is counted, since a failing step may log lines of its own, such as a
    // shader that does not translate. The second call, in contrast, must log nothing at all.
    const auto cannot = std::ranges::count_if(first, [](const auto& e) {
      return e.message == "cannot prepare material, its draws are skipped";
    });
    EXPECT_EQ(cannot, 1);
    EXPECT_EQ(cache->failures.at(c.name), c.reason);
    const auto second = logging::capture_events([&] { EXPECT_EQ(prepare_one(material, {0}), nullptr); });
    EXPECT_TRUE(second.empty());
  }
  EXPECT_TRUE(uncaught->take().empty());
}

// A missing technique set differs from the failures above: the message is logged once, but the
// outcome is not kept, because registration can still supply the set.
TEST_F(MaterialCacheTest, NoTechsetIsEvaluatedEachTimeAndLoggedOnce) {
  const auto material = material_of("bare", nullptr);
  const auto first = logging::capture_events([&] { EXPECT_EQ(prepare_one(material, {0}), nullptr); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].message, "material has no techset, its draws are skipped");
  EXPECT_EQ(cache->failures.at("bare"), "no techset");
  const auto second = logging::capture_events([&] { EXPECT_EQ(prepare_one(material, {0}), nullptr); });
  EXPECT_TRUE(second.empty());
  // Registered later, the set is found on the next call: nothing was cached.
  const auto named = set_of("late", {});
  // The material has the failed one's name and a set that is only a name. Its first call fails,
  // and the same call works once "late" is registered, which a cached failure would prevent.
  const auto material2 = material_of("bare", named);
  const std::vector sets{set_of("late", {{0, technique_of({pass_of(vertex, pixel)})}})};
  EXPECT_EQ(prepare_one(material2, {0}), nullptr);
  register_techsets(*cache, sets);
  EXPECT_NE(prepare_one(material2, {0}), nullptr);
}

// Four calls give a count of two. Only calls that ask for recording and really do the work are
// counted, and late_work lists them in call order with slot and vertex kind.
TEST_F(MaterialCacheTest, RecordedPreparationsAreCountedAndListed) {
  const auto set = set_of("ts", {{0, technique_of({pass_of(vertex, pixel)})}, {1, technique_of({pass_of(nullptr, pixel)})}});
  const auto material = material_of("m", set);
  prepare_one(material, {0}, VertexKind::Model, false, true);
  prepare_one(material, {1}, VertexKind::World, false, true);  // a failure counts too
  prepare_one(material, {0}, VertexKind::World, false, false);  // warm-up: not counted
  prepare_one(material, {0}, VertexKind::Model, false, true);  // cached: not counted
  EXPECT_EQ(cache->stats->preparations.load(), 2u);
  EXPECT_EQ(cache->late_work, (std::vector<std::string>{"pass m tech 0 Model", "pass m tech 1 World"}));
}

// The installs the other tests play from: every material of their zones, read back as a loaded zone gives
// it, prepares in each of its slots for each vertex kind and gets a pipeline, with nothing logged; the
// images they sample load from the main install's files.
TEST_F(MaterialCacheTest, EverySyntheticInstallMaterialPrepares) {
  const Target target{.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float,
                      .samples = 1};
  const testkit::SyntheticInstall main_install = testkit::main_job_install();
  const testkit::TempDir dir;
  main_install.write(dir.path());
  auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(vfs.has_value());
  // Replaced before anything is prepared, so that images come from the files just written. The
  // directory object lives until the end of the test, as those files must.
  textures = texture::new_cache(std::make_shared<const assets::vfs::Vfs>(std::move(*vfs)), std::nullopt);
  std::vector<std::shared_ptr<const Material>> materials = testkit::install_materials(testkit::standard_install());
  for (auto& material : testkit::install_materials(main_install)) materials.push_back(std::move(material));
  std::set<std::string> names;
  for (const auto& material : materials) names.insert(*material->name);
  for (const char* name : {"$default", "white", "mp_tiny_floor"}) EXPECT_TRUE(names.contains(name)) << name;
  for (const auto& material : materials) {
    SCOPED_TRACE(*material->name);
    ASSERT_NE(material->technique_set, nullptr);
    // The occupied slots are asked for one at a time, so a slot that cannot be prepared is not
    // hidden by a usable one.
    const auto slots = technique_list(*material->technique_set);
    EXPECT_FALSE(slots.empty());
    for (const std::size_t slot : slots) {
      for (const VertexKind kind : {VertexKind::World, VertexKind::Model, VertexKind::Screen}) {
        SCOPED_TRACE(::testing::Message() << "slot " << slot << " " << vertex_kind_name(kind));
        const auto events = logging::capture_events([&] {
          const auto prepared = prepare_one(material, {slot}, kind);
          // A fatal assertion leaves only the enclosing lambda. One failed preparation skips its
          // pipeline, and the loop goes on to the next kind.
          ASSERT_NE(prepared, nullptr);
          // No builders are started here, so a missing pipeline is built within the call and can
          // be checked at once.
          const auto pipeline = get_pipeline(*cache, *context, prepared, target);
          EXPECT_TRUE(pipeline && *pipeline);
        });
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(events.empty()) << events.front().message;
      }
    }
  }
  EXPECT_TRUE(cache->failures.empty());
  EXPECT_TRUE(uncaught->take().empty());
}

// A material written in the zone writer's form reads back with its technique set, passes and programs.
TEST_F(MaterialCacheTest, ZoneWriterMaterialsReadBackWhole) {
  const auto material = testkit::read_material(testkit::drawable_material("white"));
  EXPECT_EQ(*material->name, "white");
  ASSERT_NE(material->technique_set, nullptr);
  EXPECT_EQ(*material->technique_set->name, "unlit_white");
  EXPECT_EQ(technique_list(*material->technique_set), (std::vector<std::size_t>{1, 2, 4, 7}));
  // Slot 4 is one of the occupied slots checked just above, so the array entry is not null; at(0)
  // then throws if the technique came back without passes.
  const auto& pass = material->technique_set->techniques[4]->passes.at(0);
  ASSERT_NE(pass.vertex_shader, nullptr);
  ASSERT_NE(pass.pixel_shader, nullptr);
  EXPECT_FALSE(pass.vertex_shader->program.empty());
  ASSERT_NE(pass.vertex_decl, nullptr);
  EXPECT_EQ(pass.vertex_decl->stream_count, 2);
}

}  // namespace
}  // namespace render::material
