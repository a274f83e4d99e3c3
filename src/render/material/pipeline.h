// The pipeline cache: a prepared material's render pipelines, one per target, kept in the material itself.
// A draw asks `get_pipeline`; a missing pipeline is built on the spot, or, once the background builders run,
// requested from them while the draw is skipped. A pipeline the device refuses (or whose two shaders do not
// fit together) is never handed out: the pair is marked failed, logged once, and its draws are skipped.
//
//   render::material::start_builders(cache, context);          // after warm-up
//   auto pipeline = render::material::get_pipeline(cache, context, prepared, target);
//   if (!pipeline) return;                                      // skipped this frame, counted as deferred
//   render::material::take_deferred(cache, frame_deferred);         // once a frame
//
// Warm-up builds ahead of time with `run_warm_workers`, each job on a worker thread. Only the client uses
// this module.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <span>
#include <string>
#include <utility>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/material_cache.h"

namespace render::material {

// The pipeline of the target, or none: absent, or marked failed (an empty pipeline).
std::optional<gpuapi::RenderPipeline> find_cached_pipeline(const PreparedMaterial& prepared, const Target& target);

// Whether the pipeline runs the pixel shader: always with a colour target; into depth alone only when the
// shader may drop a pixel, as it writes no depth and is otherwise only work (a software rasteriser runs it,
// texture samples and all, for every covered pixel of a shadow map).
bool needs_pixel_stage(const PreparedMaterial& prepared, const Target& target);

// One pipeline from the material's state word, or the layer's error, or why its shaders do not fit.
std::expected<gpuapi::RenderPipeline, std::string> build_pipeline(const gpuapi::Device& device,
                                                                  const gpuapi::BindGroupLayout& vs_constants,
                                                                  const gpuapi::BindGroupLayout& ps_constants,
                                                                  const PreparedMaterial& prepared, const Target& target);

// Why a pixel shader's inputs or bindings do not fit the vertex shader or the layouts; empty when they fit.
std::string interface_mismatch(const PreparedMaterial& prepared);

// The pipeline, built now when absent (another thread's build for the same target wins). Empty when it
// cannot be built; the pair is then failed.
gpuapi::RenderPipeline pipeline_for_key(MaterialCache& cache, const gpu::GpuContext& context,
                                        const PreparedMaterial& prepared, const Target& target);

// For every draw: none means skip it this frame.
std::optional<gpuapi::RenderPipeline> get_pipeline(MaterialCache& cache, const gpu::GpuContext& context,
                                                   const std::shared_ptr<const PreparedMaterial>& prepared,
                                                   const Target& target);

// Queues a build unless the pipeline exists or is already pending (then only `wanted` is added).
void request_pipeline(MaterialCache& cache, const std::shared_ptr<const PreparedMaterial>& prepared,
                      const Target& target, bool wanted);

// Starts the background builders unless they run: one thread below 8 usable processors, else two.
void start_builders(MaterialCache& cache, const gpu::GpuContext& context);
bool builders_running(const MaterialCache& cache);

struct Deferred {
  std::uint64_t count = 0;
  std::vector<std::pair<std::uint32_t, Target>> pairs;  // each once, in the order they were put off
};
// The draws put off since the last take, into `out`, whose list goes back to the cache empty: the two lists
// are handed to and fro and keep their storage, so a frame that takes them allocates nothing.
void take_deferred(MaterialCache& cache, Deferred& out);
Deferred take_deferred(MaterialCache& cache);

}  // namespace render::material

namespace render {

using WarmJob = std::pair<std::shared_ptr<const material::PreparedMaterial>, material::Target>;

// Warm-up: every job's pipeline built once, on min(jobs, workers) threads pulling from one counter; returns
// when all are done. `progress` gets (done, total) after each job, from the worker threads, possibly at once.
void run_warm_workers(std::span<const WarmJob> jobs, std::size_t workers, material::MaterialCache& cache,
                      const gpu::GpuContext& context, const std::function<void(std::size_t, std::size_t)>& progress);
// The body of one warm-up worker.
void warm_worker(std::span<const WarmJob> jobs, std::atomic<std::size_t>& next, std::atomic<std::size_t>& done,
                 material::MaterialCache& cache, const gpu::GpuContext& context,
                 const std::function<void(std::size_t, std::size_t)>& progress);

}  // namespace render
