// The post chain's GPU side: its eight full-screen or quarter-size targets, made on first use and dropped
// together when the frame's size or format changes; the far float-z stand-in; the one vertex buffer of up
// to 128 quads written once a frame and its six-index buffer; the chain's post materials by name; and which
// runs of passes get a timed entry. The plan (plan.h) decides the passes.
//
//   auto chain = render::post::new_chain(gpu, world.code_materials);
//   if (render::post::targets_changed(chain, w, h, format)) renderer.pass_bind_groups.clear();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/material.h"
#include "render/gpu/context.h"
#include "render/gpu/timing.h"
#include "render/gpuapi/gpuapi.h"
#include "render/post/plan.h"
#include "render/renderer/draws.h"

namespace render::post {

inline constexpr std::uint64_t kQuadBufferBytes = kMaxQuads * kQuadBytes;  // 14,336
inline constexpr float kFarFloatZ = 2'000'000.0f;
// The most timed entries a frame has.
inline constexpr std::size_t kMaxTimedEntries = gpu::timing::kMaxTimedPasses;

struct PostTarget {
  gpuapi::Texture texture{};
  gpuapi::TextureView view{};
  Size size{};
};

class NamedMaterials final : public MaterialLookup {
 public:
  std::shared_ptr<const assets::zone::Material> find(std::string_view name) const override;
  // The material kept under its name; a later one of the same name replaces it.
  void add(std::shared_ptr<const assets::zone::Material> material);

 private:
  std::map<std::string, std::shared_ptr<const assets::zone::Material>, std::less<>> by_name_;
};

// A run of consecutive passes of one stage that takes one timed entry.
struct TimedRun {
  std::size_t first = 0;  // pass index
  std::size_t last = 0;
  Stage stage = Stage::Copy;
  bool operator==(const TimedRun&) const = default;
};

struct PostChain {
  NamedMaterials materials{};
  Size size{};
  std::optional<gpuapi::TextureFormat> format{};
  std::array<std::optional<PostTarget>, kTargetCount> targets{};
  // (prepared material serial, source kind) → texture bind group; emptied with the targets.
  std::map<std::pair<std::uint32_t, std::uint8_t>, gpuapi::BindGroup> bind_groups{};
  gpuapi::Buffer quads{};    // "post quads"
  gpuapi::Buffer indices{};  // "post quad indices"
  std::optional<PostTarget> far_float_z{};
  FrameEffects effects{};
  Plan plan{};
  std::vector<std::uint8_t> quad_bytes{};  // staging of the one write
  // What recording works in, kept for its storage.
  std::vector<PlannedPass> recorded_stages{};
  std::vector<TimedRun> recorded_runs{};
  renderer::BankCache pass_banks{};  // a pass's constant banks while it is prepared
};

PostChain new_chain(const gpu::GpuContext& context,
                    std::span<const std::shared_ptr<const assets::zone::Material>> code_materials);
// True (targets and bind groups dropped, the format forgotten) when a format is held and the size or format
// differs.
bool targets_changed(PostChain& chain, std::uint32_t width, std::uint32_t height, gpuapi::TextureFormat format);
// Adopts the size and format, dropping what was made for others.
void ensure_targets(PostChain& chain, std::uint32_t width, std::uint32_t height, gpuapi::TextureFormat format);
// The target of that kind, made on first use: full or quarter size, the chain's format or R32Float for kind 1.
// Its texture is empty when the device refused it (the reason in the context's error list).
const PostTarget& target(PostChain& chain, const gpu::GpuContext& context, std::uint8_t kind);
// A 1 × 1 R32Float texture holding 2,000,000.
const PostTarget& far_float_z(PostChain& chain, const gpu::GpuContext& context);
// The frame's plan into the chain: the targets adopt the frame's size and format first.
void plan(PostChain& chain, const PlanInputs& in, gpuapi::TextureFormat format);
// The first 128 quads of the plan in one queue write; returns how many were written.
std::size_t write_quads(PostChain& chain, const gpuapi::Queue& queue);

// The runs of a list, none opened once `open_entries` plus those opened here reach 16.
void timed_runs(std::span<const PlannedPass> passes, std::size_t open_entries, std::vector<TimedRun>& out);

}  // namespace render::post
