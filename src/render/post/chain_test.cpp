/*
 * Exercises the chain in two halves. Name lookup and the grouping of timed runs need no device and
 * use plain values; the `PostChainOnDevice` tests create real buffers and textures and read their
 * descriptors back. The long device test follows one chain through adopting, filling and dropping
 * its targets, so its steps depend on their order.
 */
#include "render/post/chain.h"

#include <string_view>

#include <gtest/gtest.h>

#include "testkit/gpu/gpu.h"

namespace {

namespace gpuapi = render::gpuapi;

using render::post::PlannedPass;
using render::post::Stage;
using render::post::TimedRun;

// Each call makes a separate material, so comparing pointers shows which of two with the same name
// was kept.
std::shared_ptr<const assets::zone::Material> named(std::string_view name) {
  auto material = std::make_shared<assets::zone::Material>();
  material->name = std::make_shared<const std::string>(name);
  return material;
}

TEST(PostChain, MaterialsByNameWithoutLeadingCommas) {
  render::post::NamedMaterials materials;
  const auto first = named(",feedbackreplace");
  const auto later = named("feedbackreplace");
  materials.add(first);
  materials.add(named("postfx_dof"));
  // A null material is ignored and leaves the entries as they were.
  materials.add(nullptr);
  EXPECT_EQ(materials.find("feedbackreplace"), first);
  // `first` was stored without its comma, so `later` lands on the same key and replaces it.
  materials.add(later);
  EXPECT_EQ(materials.find("feedbackreplace"), later);
  EXPECT_NE(materials.find("postfx_dof"), nullptr);
  EXPECT_EQ(materials.find("postfx_do"), nullptr);
  // `find` does not drop commas, so the stored name is missed.
  EXPECT_EQ(materials.find(",postfx_dof"), nullptr);
}

TEST(PostChain, TimedRunsOfOneStage) {
  const auto list = [](std::initializer_list<Stage> stages) {
    std::vector<PlannedPass> out;
    // Only the stage is set, as it is the one field `timed_runs` reads.
    for (const auto s : stages) out.push_back({.stage = s});
    return out;
  };
  struct Case {
    std::string_view name;
    std::vector<PlannedPass> passes;
    std::size_t open;
    std::vector<TimedRun> runs;
  };
  const Case cases[] = {
      {"none", {}, 0, {}},
      {"runs of a stage share an entry",
       list({Stage::Copy, Stage::Dof, Stage::Dof, Stage::Glow, Stage::Glow, Stage::Glow, Stage::Copy}), 0,
       {{0, 0, Stage::Copy}, {1, 2, Stage::Dof}, {3, 5, Stage::Glow}, {6, 6, Stage::Copy}}},
      {"no entry opens once 16 exist", list({Stage::Blur, Stage::Sun, Stage::Copy}), 15, {{0, 0, Stage::Blur}}},
      {"all taken", list({Stage::Blur}), 16, {}},
  };
  // Starts with a stale run, and the first case has no passes, so it passes only if the output is
  // cleared. The later cases reuse the vector for the same reason.
  std::vector<TimedRun> runs{{9, 9, Stage::Sun}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    render::post::timed_runs(c.passes, c.open, runs);
    EXPECT_EQ(runs, c.runs);
  }
}

class PostChainOnDevice : public testkit::gpu::GpuTest {};

TEST_F(PostChainOnDevice, BuffersAndTargets) {
  const std::vector<std::shared_ptr<const assets::zone::Material>> code{named("feedbackreplace")};
  auto chain = render::post::new_chain(*context, code);
  ASSERT_TRUE(chain.quads);
  // 128 quads of 112 bytes.
  EXPECT_EQ(chain.quads.size(), 14'336u);
  EXPECT_EQ(chain.quads.label(), "post quads");
  EXPECT_TRUE(gpuapi::has_all(chain.quads.usage(), gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst));
  ASSERT_TRUE(chain.indices);
  EXPECT_EQ(chain.indices.size(), 12u);
  EXPECT_EQ(chain.indices.label(), "post quad indices");
  EXPECT_NE(chain.materials.find("feedbackreplace"), nullptr);

  // Nothing held yet: no change to report.
  EXPECT_FALSE(render::post::targets_changed(chain, 160, 90, gpuapi::TextureFormat::Bgra8Unorm));
  // 161 does not divide by four, so the quarter targets below also show the rounding down, to 40 ×
  // 22.
  render::post::ensure_targets(chain, 161, 90, gpuapi::TextureFormat::Bgra8Unorm);
  struct Case {
    std::uint8_t kind;
    std::uint32_t width, height;
    gpuapi::TextureFormat format;
  };
  // Kind 4 is left out on purpose: the check after the loop needs a slot nobody has asked for.
  const Case cases[] = {
      {0, 161, 90, gpuapi::TextureFormat::Bgra8Unorm}, {1, 161, 90, gpuapi::TextureFormat::R32Float},
      {2, 161, 90, gpuapi::TextureFormat::Bgra8Unorm}, {3, 40, 22, gpuapi::TextureFormat::Bgra8Unorm},
      {6, 40, 22, gpuapi::TextureFormat::Bgra8Unorm},  {7, 161, 90, gpuapi::TextureFormat::Bgra8Unorm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto& made = render::post::target(chain, *context, c.kind);
    ASSERT_TRUE(made.texture);
    EXPECT_EQ(made.texture.width(), c.width);
    EXPECT_EQ(made.texture.height(), c.height);
    EXPECT_EQ(made.texture.format(), c.format);
    EXPECT_EQ(made.texture.descriptor().label, "post");
    EXPECT_EQ(made.texture.descriptor().usage, gpuapi::TextureUsage::TextureBinding | gpuapi::TextureUsage::RenderAttachment);
  }
  EXPECT_FALSE(chain.targets[4]);  // made on first use only
  // Equal addresses show that the second call returns the held slot.
  const auto* first = &render::post::target(chain, *context, 0);
  EXPECT_EQ(&render::post::target(chain, *context, 0), first);

  // The same size and format keep them; another size drops them all and forgets the format.
  chain.bind_groups[{1, 0}] = {};
  EXPECT_FALSE(render::post::targets_changed(chain, 161, 90, gpuapi::TextureFormat::Bgra8Unorm));
  EXPECT_TRUE(chain.targets[0]);
  EXPECT_TRUE(render::post::targets_changed(chain, 160, 90, gpuapi::TextureFormat::Bgra8Unorm));
  EXPECT_FALSE(chain.targets[0]);
  EXPECT_TRUE(chain.bind_groups.empty());
  EXPECT_FALSE(chain.format);
  // Size and format both differ from the last ones held, yet the answer is false, because the
  // previous call forgot the format.
  EXPECT_FALSE(render::post::targets_changed(chain, 320, 180, gpuapi::TextureFormat::Rgba8Unorm));
  render::post::ensure_targets(chain, 160, 90, gpuapi::TextureFormat::Rgba8Unorm);
  render::post::target(chain, *context, 3);
  // Here the size is the same, so the format alone must trigger the drop.
  EXPECT_TRUE(render::post::targets_changed(chain, 160, 90, gpuapi::TextureFormat::Bgra8Unorm));

  // The chain holds no format at this point, which this texture, unlike the targets, does not
  // need.
  const auto& far = render::post::far_float_z(chain, *context);
  ASSERT_TRUE(far.texture);
  EXPECT_EQ(far.texture.descriptor().label, "far float z");
  EXPECT_EQ(far.texture.format(), gpuapi::TextureFormat::R32Float);
  EXPECT_EQ(far.texture.width(), 1u);
  EXPECT_EQ(&render::post::far_float_z(chain, *context), &far);
}

TEST_F(PostChainOnDevice, QuadsGoInOneWriteOfAtMost128) {
  auto chain = render::post::new_chain(*context, {});
  // A new chain has no planned quads, so nothing is written.
  EXPECT_EQ(render::post::write_quads(chain, context->queue), 0u);
  // Fills the plan directly, two quads past the cap, without going through `plan`.
  chain.plan.quads.resize(130);
  EXPECT_EQ(render::post::write_quads(chain, context->queue), 128u);
  // The staging bytes stop at the cap as well: 128 × 112, not 130 × 112.
  EXPECT_EQ(chain.quad_bytes.size(), 14'336u);
  context->device.poll(gpuapi::PollType::Wait);
}

}  // namespace
