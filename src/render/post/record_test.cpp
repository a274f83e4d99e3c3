/*
 * Tests the post chain's pass preparation and recording on a real GPU device. PostRecord owns the
 * material and texture caches, the constant bank and its bind groups, and its tests build small
 * screen materials by hand. PostChainOfTheInstall reuses that fixture with the code materials of
 * the tiny test world. A drawing test follows the renderer's order: plan, prepare the passes,
 * upload quads and constants, record, submit, then read the output back. The staging list filled
 * by the preparation has to be written to the bank before the submit, because the recorded offsets
 * point into it.
 */
#include "render/post/record.h"

#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "render/material/state_bits.h"
#include "render/material/testing/material_records.h"
#include "render/world/testing/tiny_world.h"
#include "render/world/world.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;
namespace mt = render::material::testing;

// A full-screen pass that writes its quad's vertex colour: what a flash draws with.
constexpr std::string_view kScreenVertex = R"(vs_3_0
dcl_position v0
dcl_color0 v1
dcl_position o0
dcl_color0 o1
mov o0, v0
mov o1, v1
)";
// Passes the interpolated vertex colour straight through, so the pixels read back depend on the
// quad's colour and on no texture or constant.
constexpr std::string_view kVertexColour = R"(ps_3_0
dcl_color0 v0
mov oC0, v0
)";

// Builds a material whose only technique sits in `slot`, which lets a test choose between the post
// slot and the fallback of pass_slots.
std::shared_ptr<const assets::zone::Material> screen_material(std::string name, std::size_t slot) {
  assets::zone::VertexDecl decl;
  decl.stream_count = 2;
  decl.routing[0] = {0, 0};  // position
  decl.routing[1] = {1, 2};  // colour bytes into colour 0
  const auto pass = mt::pass_of(mt::shader_of(kScreenVertex), mt::shader_of(kVertexColour), {},
                                std::make_shared<const assets::zone::VertexDecl>(decl));
  // The default word: no blending, every channel written, back faces culled (the quads face front).
  std::vector<assets::zone::StateBits> bits(1);
  // The 64-bit state word is stored as two 32-bit halves, low half first.
  bits[0].words = {static_cast<std::uint32_t>(render::material::kDefaultStateBits),
                   static_cast<std::uint32_t>(render::material::kDefaultStateBits >> 32)};
  return mt::material_of(std::move(name), mt::set_of("screen_colour", {{slot, mt::technique_of({pass})}}), bits);
}

// Holds what the renderer would otherwise supply to the post code. The staging list is shared by
// the helpers and the tests, and its content must match the bank when a frame is submitted.
class PostRecord : public testkit::gpu::GpuTest {
 protected:
  // The frame's constant bank and its two bind groups, as the renderer makes them.
  void make_banks() {
    banks = *context->device.create_buffer(
        {.label = "constant banks", .size = 1 << 20, .usage = gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst});
    bools = *context->device.create_buffer({.label = "bool constants", .size = 32, .usage = gpuapi::BufferUsage::Uniform});
    // The binding covers 4096 bytes, or 256 constants of four floats, and not the whole bank.
    // record moves this window with the offsets kept in each pass.
    const gpuapi::BufferBinding window{.buffer = banks, .offset = 0, .size = 4096};
    vs = *context->device.create_bind_group(
        {.label = "vs constants", .layout = materials->vs_constants_layout, .entries = {{.binding = 0, .buffer = window}}});
    ps = *context->device.create_bind_group({.label = "ps constants",
                                             .layout = materials->ps_constants_layout,
                                             .entries = {{.binding = 0, .buffer = window},
                                                         {.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = bools}}}});
  }

  void SetUp() override {
    GpuTest::SetUp();
    // Without a device there is nothing to build, and `materials` stays null.
    if (!context) return;
    materials = render::material::new_cache(*context);
    make_banks();
  }

  // The chain's passes after the post-scene pass, made ready to draw into `output` (32 x 16).
  std::vector<render::post::PostPass> ready_passes(render::post::PostChain& chain, gpuapi::Texture& output) {
    // Offsets are counted from the start of the staging list, and the tests upload it to the start
    // of the bank, so passes left from an earlier chain must go first.
    staging.clear();
    const render::post::PassInputs inputs{.context = &*context, .materials = materials.get(), .textures = &textures,
                                          .constant_staging = &staging, .output = *output.create_view(),
                                          .output_size = {32, 16}};
    std::vector<render::post::PostPass> ready;
    // Only the second half of the plan is prepared here. The output format is left at its default,
    // since prepare_passes keys its pipelines on the chain's own format.
    render::post::prepare_passes(chain, inputs, chain.plan.second, ready);
    return ready;
  }

  std::unique_ptr<render::material::MaterialCache> materials;
  render::texture::TextureCache textures = render::texture::new_cache(nullptr, std::nullopt);
  std::vector<std::array<float, 4>> staging;
  gpuapi::Buffer banks, bools;
  gpuapi::BindGroup vs, ps;
};

// Follows a flash from the effect settings to pixels: two passes of one stage, the second covering
// the first, with a shared timed entry.
TEST_F(PostRecord, AFlashDrawsItsColourOverTheFrame) {
  const std::vector<std::shared_ptr<const assets::zone::Material>> code{
      screen_material("shellshock_flashed", render::post::kPostTechniqueSlot),
      screen_material("shellshock", 0)};  // a slot other than the unlit one still draws
  auto chain = render::post::new_chain(*context, code);
  render::renderer::RenderSettings settings;
  chain.effects.captured = true;
  // The flash is opaque mid-grey, so a correct frame shows nothing of the blur pass drawn before
  // it.
  chain.effects.shellshock = {.present = true, .blur = 0.2f, .flash_alpha = 1, .flash_grey = 0.5f};
  render::post::PlanInputs in{.width = 16, .height = 8, .settings = &settings, .effects = &chain.effects};
  render::post::make_plan(in, chain.materials, chain.plan);
  // One pass for the blur and one for the flash.
  ASSERT_EQ(chain.plan.second.size(), 2u);
  render::post::ensure_targets(chain, 16, 8, gpuapi::TextureFormat::Rgba8Unorm);

  auto output = *context->device.create_texture({.label = "frame",
                                                 .size = {16, 8, 1},
                                                 .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                 .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  const render::post::PassInputs inputs{.context = &*context,
                                        .materials = materials.get(),
                                        .textures = &textures,
                                        .constant_staging = &staging,
                                        .output = *output.create_view(),
                                        .output_size = {16, 8},
                                        .output_format = gpuapi::TextureFormat::Rgba8Unorm};
  std::vector<render::post::PostPass> ready;
  render::post::prepare_passes(chain, inputs, chain.plan.second, ready);
  // Both passes survive although "shellshock" has its technique in slot 0, because pass_slots
  // falls back to the first filled slot.
  ASSERT_EQ(ready.size(), 2u);
  // The material uses the default state word, which does not blend, so the pass clears its target
  // and does not load it.
  EXPECT_FALSE(ready[1].load);
  EXPECT_EQ(ready[1].target_size, (render::post::Size{16, 8}));
  EXPECT_EQ(ready[1].stage, render::post::Stage::Shellshock);
  EXPECT_EQ(render::post::write_quads(chain, context->queue), 2u);
  // Queue writes take effect before the commands of a later submit, so the upload only has to come
  // before submit and not before recording.
  context->queue.write_buffer(banks, 0, std::as_bytes(std::span(staging)));

  auto encoder = context->device.create_command_encoder();
  // Timed where the device has timestamps: the two shellshock passes share one entry.
  auto timing = render::gpu::timing::create(*context);
  // record opens timed entries only while a timing frame is current, so this has to come before
  // it.
  if (timing) render::gpu::timing::begin_frame(*timing, *context);
  std::vector<render::post::RecordedStage> recorded;
  render::post::record(encoder, ready, chain, vs, ps, timing ? &*timing : nullptr, &recorded);
  const bool timed = timing.has_value();
  // Both entries carry the same flag: with timestamps the two passes form one run and each reports
  // itself as timed, and without them neither does.
  EXPECT_EQ(recorded, (std::vector<render::post::RecordedStage>{{render::post::Stage::Shellshock, timed},
                                                                {render::post::Stage::Shellshock, timed}}));
  if (timing) {
    // One label for two passes shows that the run was not split into an entry for each pass.
    EXPECT_EQ(timing->pending_labels, (std::vector<std::string>{"post shellshock"}));
    // The resolve goes into the same encoder, so it has to come after the passes and before
    // finish(). after_submit belongs after the queue has taken the commands.
    render::gpu::timing::resolve(*timing, encoder);
  }
  context->queue.submit(encoder.finish());
  if (timing) render::gpu::timing::after_submit(*timing);
  const auto image = testkit::gpu::read_image(context->device, output);
  ASSERT_EQ(image.rgba.size(), 16u * 8 * 4);
  // The flash, drawn last over the blur's quad: grey 0.5 and alpha 1, rounded half away from zero.
  for (const std::size_t texel : {std::size_t{0}, std::size_t{5 * 16 + 9}, std::size_t{16 * 8 - 1}}) {
    SCOPED_TRACE(texel);
    // 0.5 * 255 is 127.5, which rounds to 128.
    EXPECT_EQ(image.rgba[4 * texel + 0], 128);
    EXPECT_EQ(image.rgba[4 * texel + 1], 128);
    EXPECT_EQ(image.rgba[4 * texel + 2], 128);
    EXPECT_EQ(image.rgba[4 * texel + 3], 255);
  }
}

// Gives prepare_passes two passes it has to reject for different reasons, next to one it has to
// keep.
TEST_F(PostRecord, PassesWithoutAUsableMaterialAreDropped) {
  auto bare = std::make_shared<assets::zone::Material>();
  bare->name = std::make_shared<const std::string>("shellshock");  // no technique set at all
  const std::vector<std::shared_ptr<const assets::zone::Material>> code{
      bare, screen_material("shellshock_flashed", render::post::kPostTechniqueSlot)};
  auto chain = render::post::new_chain(*context, code);
  render::renderer::RenderSettings settings;
  chain.effects.captured = true;
  chain.effects.shellshock = {.present = true, .blur = 1, .flash_alpha = 1};
  render::post::PlanInputs in{.width = 8, .height = 8, .settings = &settings, .effects = &chain.effects};
  render::post::make_plan(in, chain.materials, chain.plan);
  // The plan lists the pass of the bare material too: leaving it out is the work of
  // prepare_passes, not of the planner.
  ASSERT_EQ(chain.plan.second.size(), 2u);
  render::post::ensure_targets(chain, 8, 8, gpuapi::TextureFormat::Rgba8Unorm);
  auto output = *context->device.create_texture({.label = "frame",
                                                 .size = {8, 8, 1},
                                                 .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                 .usage = gpuapi::TextureUsage::RenderAttachment});
  const render::post::PassInputs inputs{.context = &*context,
                                        .materials = materials.get(),
                                        .textures = &textures,
                                        .constant_staging = &staging,
                                        .output = *output.create_view(),
                                        .output_size = {8, 8}};
  auto planned = chain.plan.second;
  // The list now holds the bare blur, the flash, and a copy of the flash that differs only in its
  // quad number.
  planned.push_back(planned.back());
  planned.back().quad = 128;  // beyond the quads one write holds
  std::vector<render::post::PostPass> ready;
  render::post::prepare_passes(chain, inputs, planned, ready);
  // Only the flash is left: the bare material has no technique to prepare, and quad 128 is
  // rejected before its material is looked at.
  ASSERT_EQ(ready.size(), 1u);
  // The surviving pass moves to the front of the list but keeps quad 1. Renumbering it would make
  // it draw the corners that were written for the dropped pass.
  EXPECT_EQ(ready[0].quad, 1u);
}

}  // namespace

namespace {

namespace gpuapi = render::gpuapi;

// Adds no state of its own. The separate name groups the tests that draw with the world's
// materials and not with hand-made ones.
class PostChainOfTheInstall : public PostRecord {};

// After the warm-up, a frame running any stage of the chain builds no pipeline of its own.
TEST_F(PostChainOfTheInstall, TheWarmUpLeavesNoPassToBuildInPlay) {
  const auto format = gpuapi::TextureFormat::Rgba8Unorm;
  const auto& code = render::tiny_test_world().code_materials;
  // The format has to be the one the frames below use, because it is part of the pipeline key.
  EXPECT_GT(render::post::warm_pipelines(*materials, *context, textures, code, format), 0u);
  {
    const std::scoped_lock lock(materials->late_work_mutex);
    // Empties the list after the warm-up, so that whatever it holds at the end was added by the
    // frames below. The lock is needed because the list is shared with code that may run on other
    // threads.
    materials->late_work.clear();
  }
  // Each entry switches on one way through the chain. The last combines depth of field with film,
  // to reach passes that neither may plan alone.
  const std::function<void(render::renderer::RenderSettings&, render::post::FrameEffects&)> stages[] = {
      [](auto&, auto& e) { e.capture_requested = true; },
      [](auto&, auto& e) { e.film = {.contrast = 1.5f, .enabled = true}; },
      [](auto& s, auto&) { s.blur = 1; },
      [](auto&, auto& e) { e.glow = {.radius = 300, .bloom_intensity = 1, .enabled = true}; },
      [](auto& s, auto&) { s.look_dof = {.enabled = 1, .near_start = 0, .near_end = 60, .near_blur = 6}; },
      [](auto& s, auto& e) {
        s.look_dof = {.enabled = 1, .near_start = 0, .near_end = 60, .near_blur = 6};
        e.film = {.contrast = 1.5f, .enabled = true};
      },
  };
  std::size_t prepared = 0;
  for (const auto& set : stages) {
    // A new chain for each setting keeps effects, targets and cached bind groups of one case out
    // of the next. The material cache is the one thing carried over, and it is what the test is
    // about.
    auto chain = render::post::new_chain(*context, code);
    render::renderer::RenderSettings settings;
    set(settings, chain.effects);
    render::post::PlanInputs in{.width = 32, .height = 16, .settings = &settings, .effects = &chain.effects};
    render::post::plan(chain, in, format);
    auto output = *context->device.create_texture(
        {.label = "frame", .size = {32, 16, 1}, .format = format, .usage = gpuapi::TextureUsage::RenderAttachment});
    prepared += ready_passes(chain, output).size();
  }
  // Without this the test would also pass if no pass had been prepared at all.
  EXPECT_GT(prepared, 0u);
  const std::scoped_lock lock(materials->late_work_mutex);
  // Comparing with an empty list, and not just its size, makes a failure print the entries that
  // were built late.
  EXPECT_EQ(materials->late_work, std::vector<std::string>{});
}

// The scene target is cleared to a colour; the frame then goes through the chain with each effect in turn,
// and what reaches the output is read back.
TEST_F(PostChainOfTheInstall, EveryEffectDrawsWithTheInstallsMaterials) {
  // One row of the table: the text shown on failure, the change to settings or effects, and the
  // expected colour of the centre pixel.
  struct Case {
    std::string_view name;
    std::function<void(render::renderer::RenderSettings&, render::post::FrameEffects&)> set;
    std::array<int, 4> expected;  // -1: not checked
  };
  // The scene is cleared to 0.2, 0.4 and 0.6, which read back as 51, 102 and 153. Effects that
  // only copy, blur or blend copies of a flat colour must return it unchanged.
  const Case cases[] = {
      {"a capture alone copies the scene through target 2",
       [](auto&, auto& e) { e.capture_requested = true; }, {51, 102, 153, 255}},
      {"film grades (our stand-in copies)", [](auto&, auto& e) { e.film = {.contrast = 1.5f, .enabled = true}; },
       {51, 102, 153, 255}},
      {"a faded blur blends the blurred copy over the scene",
       [](auto& s, auto&) { s.blur = 1; }, {51, 102, 153, -1}},  // alpha blends too
      {"glow adds its blurred copy", [](auto&, auto& e) {
         // Adding the blurred copy to a flat scene doubles it: 51 becomes 102, 102 becomes 204,
         // and 153 would become 306 but stops at 255.
         e.glow = {.radius = 300, .bloom_intensity = 1, .enabled = true};
       }, {102, 204, 255, 255}},
      {"depth of field", [](auto& s, auto&) {
         s.look_dof = {.enabled = 1, .near_start = 0, .near_end = 60, .near_blur = 6};
       }, {51, 102, 153, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chain = render::post::new_chain(*context, render::tiny_test_world().code_materials);
    render::renderer::RenderSettings settings;
    c.set(settings, chain.effects);
    render::post::PlanInputs in{.width = 32, .height = 16, .settings = &settings, .effects = &chain.effects};
    render::post::plan(chain, in, gpuapi::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(chain.size, (render::post::Size{32, 16}));
    // The scene has to be drawn into a chain target and not straight into the output, or the clear
    // below would never reach the passes.
    ASSERT_TRUE(chain.plan.scene_to_target);
    const auto planned = chain.plan.first.size() + chain.plan.second.size();
    ASSERT_GT(planned, 0u);

    auto output = *context->device.create_texture(
        {.label = "frame", .size = {32, 16, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
         .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    const std::vector<render::post::PostPass> ready = ready_passes(chain, output);
    EXPECT_EQ(ready.size(), chain.plan.second.size()) << "every pass has its material";
    // Quads are written from the plan, so the quad numbers in `ready` refer to what is uploaded
    // here.
    render::post::write_quads(chain, context->queue);
    // An effect may stage no constants, and an upload of zero bytes is left out.
    if (!staging.empty()) context->queue.write_buffer(banks, 0, std::as_bytes(std::span(staging)));

    auto encoder = context->device.create_command_encoder();
    {
      // The scene, drawn into target 0: one colour.
      const auto& scene = render::post::target(chain, *context, render::post::kSceneColour);
      const std::array<std::optional<gpuapi::RenderPassColorAttachment>, 1> colour{gpuapi::RenderPassColorAttachment{
          .view = scene.view, .load_op = gpuapi::LoadOp::Clear, .clear_value = {0.2, 0.4, 0.6, 1}}};
      // A render pass with no draws still performs its clear. It has to be encoded before the
      // chain's passes, which sample this target.
      auto pass = encoder.begin_render_pass({.label = "scene", .color_attachments = colour});
      pass.end();
    }
    render::post::record(encoder, ready, chain, vs, ps, nullptr);
    context->queue.submit(encoder.finish());
    const auto image = testkit::gpu::read_image(context->device, output);
    // Byte offset of the texel at row 8, column 16: 8 * 32 + 16 = 272, times four channels is
    // 1088.
    const std::size_t middle = 4 * (8 * 32 + 16);
    for (std::size_t k = 0; k < 4; ++k) {
      if (c.expected[k] < 0) continue;
      // A difference of two steps out of 255 is allowed, since a colour may be rounded to eight
      // bits several times on its way through the targets.
      EXPECT_NEAR(image.rgba[middle + k], c.expected[k], 2) << k;
    }
  }
}

}  // namespace
