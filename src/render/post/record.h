// The post chain's passes made ready and recorded: each planned pass gets its material prepared (its unlit
// technique, else the first slot holding one, for the Screen vertex), its constants appended to the frame's
// constant bank, its textures bound with the chain's targets as the post code textures, and its pipeline for
// the chain's colour format, one sample and no depth; a pass without a usable material or pipeline is dropped.
// Recording is one render pass a pass, consecutive passes of one stage sharing one timed entry.
//
//   render::post::prepare_passes(chain, inputs, chain.plan.second, ready);
//   render::post::record(encoder, ready, chain, vs_constants, ps_constants, timing);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "render/gpu/context.h"
#include "render/gpu/timing.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/material_cache.h"
#include "render/post/chain.h"
#include "render/texture/texture.h"

namespace render::post {

// Post materials draw with the unlit technique first.
inline constexpr std::size_t kPostTechniqueSlot = 4;

// The slots a post material is prepared with: its unlit technique, else the first slot holding one.
std::array<std::size_t, 2> pass_slots(const assets::zone::TechniqueSet& set);

// Builds now, on worker threads, the pipeline of every material of kPassMaterials among the map's code
// materials, as prepare_passes prepares them: otherwise the first frame that runs a stage (the depth of
// field of the first aim, the first film or glow) builds it. Returns how many were built.
std::size_t warm_pipelines(material::MaterialCache& materials, const gpu::GpuContext& context,
                           texture::TextureCache& textures,
                           std::span<const std::shared_ptr<const assets::zone::Material>> code_materials,
                           gpuapi::TextureFormat format);

struct PostPass {
  Stage stage = Stage::Copy;
  gpuapi::RenderPipeline pipeline{};
  gpuapi::BindGroup textures{};
  gpuapi::TextureView target{};
  Size target_size{};
  std::uint32_t vs_offset = 0;  // bytes into the constant bank
  std::uint32_t ps_offset = 0;
  std::uint32_t quad = 0;
  bool load = false;  // the material blends: keep what the target holds
};

struct PassInputs {
  const gpu::GpuContext* context = nullptr;
  material::MaterialCache* materials = nullptr;
  texture::TextureCache* textures = nullptr;
  std::vector<std::array<float, 4>>* constant_staging = nullptr;
  gpuapi::TextureView output{};
  Size output_size{};
  gpuapi::TextureFormat output_format = gpuapi::TextureFormat::Rgba8Unorm;
};

void prepare_passes(PostChain& chain, const PassInputs& in, std::span<const PlannedPass> planned,
                    std::vector<PostPass>& out);

// A recorded pass as the frame lists it: its stage and whether it shares a timed entry.
struct RecordedStage {
  Stage stage = Stage::Copy;
  bool timed = false;
  bool operator==(const RecordedStage&) const = default;
};

// Appends every recorded pass to `recorded` when given.
void record(gpuapi::CommandEncoder& encoder, std::span<const PostPass> passes, PostChain& chain,
            const gpuapi::BindGroup& vs_constants, const gpuapi::BindGroup& ps_constants,
            gpu::timing::FrameTiming* timing, std::vector<RecordedStage>* recorded = nullptr);

}  // namespace render::post
