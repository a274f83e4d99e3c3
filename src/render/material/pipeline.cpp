/*
 * Builds render pipelines and keeps each outcome in the material's own map, under that material's
 * pipeline_mutex; an empty pipeline in the map means the build failed. Draws come in through
 * get_pipeline, which uses a stored result, puts the draw off once the deadline has passed, builds
 * on the spot, or queues a request for the builder threads. Warm-up workers go through
 * pipeline_for_key instead. These routes meet in build_and_keep, where the first result stored for
 * a target wins. Draws that got no pipeline are counted in the cache until take_deferred collects
 * them.
 */
#include "render/material/pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "platform/thread.h"
#include "render/material/state_bits.h"
#include "util/channel.h"
#include "util/check.h"

namespace render::material {

namespace {

constexpr std::string_view kTarget = "render::material";
constexpr std::uint32_t kUsagePosition = 0;
// Requests are deduplicated by the pending set, so the queue holds at most one per (material, target).
constexpr std::size_t kRequestCapacity = 1 << 16;

// Bytes from one vertex to the next in the single interleaved buffer. It has to cover the
// attributes routed for the kind: a Cloud texcoord of two floats at offset 12 ends at 20, exactly
// the stride.
std::uint64_t stride_of(VertexKind kind) {
  switch (kind) {
    case VertexKind::World: return 44;
    case VertexKind::Model: return 32;
    case VertexKind::Screen: return 28;
    case VertexKind::Cloud: return 20;
  }
  // Reached only by a value outside the enumeration.
  return 44;
}

bool has_stencil_aspect(gpuapi::TextureFormat format) { return gpuapi::has_stencil(format); }

std::uint64_t elapsed_us(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// Runs on drawing and builder threads alike. The two counters are atomic, but the list needs its
// mutex.
void count_late(MaterialCache& cache, const PreparedMaterial& prepared, const Target& target, std::uint64_t us) {
  cache.stats->late_pipelines.fetch_add(1);
  cache.stats->late_pipeline_us.fetch_add(us);
  const std::scoped_lock lock(cache.late_work_mutex);
  cache.late_work.push_back("pipeline " + prepared.name + " " + target_text(target));
}

// Builds (under the map lock when asked) and keeps the outcome: the first stored entry wins.
gpuapi::RenderPipeline build_and_keep(const gpuapi::Device& device, const gpuapi::BindGroupLayout& vs,
                                      const gpuapi::BindGroupLayout& ps, const PreparedMaterial& prepared,
                                      const Target& target) {
  // Built with no lock held, so lookups of the material's other targets do not wait for the
  // device. Two threads may thus build the same pair; the one that stores second drops its own and
  // returns the first one's.
  auto built = build_pipeline(device, vs, ps, prepared, target);
  gpuapi::RenderPipeline pipeline = built ? *built : gpuapi::RenderPipeline{};
  const std::scoped_lock lock(prepared.pipeline_mutex);
  const auto [at, inserted] = prepared.pipelines.emplace(target, pipeline);
  // Only the thread that stored the failure logs it, which gives one line per material and target.
  if (inserted && !built) {
    logging::error(kTarget, "cannot build pipeline, its draws are skipped",
                   {{"material", prepared.name}, {"target", target_text(target)}, {"error", built.error()}});
  }
  return at->second;
}

}  // namespace

struct PipelineBuilders {
  util::Channel<std::pair<std::shared_ptr<const PreparedMaterial>, Target>> requests{kRequestCapacity};
  std::mutex pending_mutex;
  // Whether a draw is waiting for the pair, by material serial and target. An entry lives from the
  // request until its build has been stored.
  std::map<std::pair<std::uint32_t, Target>, bool> pending;
  // Declared last and so destroyed first: a jthread joins in its destructor, while the channel and
  // the mutex it uses still exist.
  std::vector<std::jthread> threads;
};

void PipelineBuildersDeleter::operator()(PipelineBuilders* builders) const {
  // Closing comes first, so that a thread waiting in recv wakes and nothing new is accepted.
  // Clearing the threads then joins them, which lets a build in progress finish. They read the
  // constant layouts from the cache, so these must still be alive here.
  builders->requests.close();
  // What is still queued is dropped; the threads then see the closed, empty channel.
  while (builders->requests.try_recv()) {
  }
  builders->threads.clear();
  delete builders;
}

// The result does not tell a failed pair from an absent one. get_pipeline needs that difference,
// to avoid building a failed pair again, and reads the map itself.
std::optional<gpuapi::RenderPipeline> find_cached_pipeline(const PreparedMaterial& prepared, const Target& target) {
  const std::scoped_lock lock(prepared.pipeline_mutex);
  const auto found = prepared.pipelines.find(target);
  if (found == prepared.pipelines.end() || !found->second) return std::nullopt;
  return found->second;
}

// Every pixel input except the position needs a vertex output at the same location; outputs nobody
// reads are fine. With vertex outputs at 5 and 8, an input at 5 fits and one at 1 is reported.
// Each sampler register in turn needs a binding of the same dimension. Only the first mismatch is
// returned.
std::string interface_mismatch(const PreparedMaterial& prepared) {
  const sm3::TranslatedShader& vertex = prepared.vertex_shader->shader;
  const sm3::TranslatedShader& pixel = prepared.pixel_shader->shader;
  for (const sm3::IoDecl& input : pixel.inputs) {
    if (input.usage == kUsagePosition) continue;
    const bool fed = std::ranges::any_of(vertex.outputs, [&](const sm3::IoDecl& output) {
      return output.usage != kUsagePosition && output.location == input.location;
    });
    if (!fed) return "pixel input at location " + std::to_string(input.location) + " has no vertex output";
  }
  for (const auto& [reg, use] : pixel.samplers) {
    const auto binding = std::ranges::find(prepared.textures, reg, &TextureBinding::reg);
    if (binding == prepared.textures.end()) return "sampler " + std::to_string(reg) + " has no texture binding";
    if (binding->dimension != use.dimension) return "sampler " + std::to_string(reg) + " has another dimension";
  }
  return {};
}

bool needs_pixel_stage(const PreparedMaterial& prepared, const Target& target) {
  return target.color || prepared.pixel_shader->shader.discards;
}

std::expected<gpuapi::RenderPipeline, std::string> build_pipeline(const gpuapi::Device& device,
                                                                  const gpuapi::BindGroupLayout& vs_constants,
                                                                  const gpuapi::BindGroupLayout& ps_constants,
                                                                  const PreparedMaterial& prepared, const Target& target) {
  ORVIK_CHECK(prepared.vertex_shader && prepared.pixel_shader, "a prepared material has both shaders");
  // Checked before the device is asked for anything, so a mismatch gives a precise reason and
  // costs no device objects.
  if (std::string mismatch = interface_mismatch(prepared); !mismatch.empty()) return std::unexpected(std::move(mismatch));
  // The position in the list is the group number: vertex constants 0, pixel constants 1, textures
  // 2. Draws have to bind their groups in the same order.
  auto layout = device.create_pipeline_layout(
      {.label = prepared.name, .bind_group_layouts = {vs_constants, ps_constants, prepared.texture_layout}});
  if (!layout) return std::unexpected(layout.error().text());

  const RenderState state = decode_state(prepared.state_bits);
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = prepared.name;
  descriptor.layout = *layout;
  descriptor.vertex.module = prepared.vertex_shader->module;
  descriptor.vertex.buffers.push_back({.array_stride = stride_of(prepared.vertex_kind),
                                       .step_mode = gpuapi::VertexStepMode::Vertex,
                                       .attributes = prepared.attributes});
  descriptor.primitive = {.topology = gpuapi::PrimitiveTopology::TriangleList,
                          .front_face = gpuapi::FrontFace::Cw,
                          .cull_mode = state.cull};
  gpuapi::FragmentState fragment{.module = prepared.pixel_shader->module};
  if (target.color) {
    fragment.targets.push_back(gpuapi::ColorTargetState{
        .format = *target.color,
        .blend = state.blend ? std::optional(gpu_blend(*state.blend)) : std::nullopt,
        .write_mask = state.writes});
  }
  // A depth-only target has no colour slot to fill: the pixel shader's colour goes nowhere, whatever the
  // blend bits say.
  if (needs_pixel_stage(prepared, target)) descriptor.fragment = std::move(fragment);
  // Without a depth format the depth, bias and stencil parts of the state word have no effect.
  if (target.depth) {
    gpuapi::DepthStencilState depth{.format = *target.depth,
                                    .depth_write_enabled = state.depth_write,
                                    .depth_compare = state.depth_compare,
                                    .depth_bias = state.offset.constant,
                                    .depth_bias_slope_scale = state.offset.slope,
                                    .depth_bias_clamp = 0.0f};
    if (has_stencil_aspect(*target.depth)) {
      depth.stencil_front = state.stencil.front;
      depth.stencil_back = state.stencil.back;
      depth.stencil_read_mask = state.stencil.read_mask;
      depth.stencil_write_mask = state.stencil.write_mask;
    } else {
      // The state word can ask for stencil work whatever the target is. A format without stencil,
      // such as Depth32Float, cannot do it, so the defaults are set instead.
      depth.stencil_front = {};
      depth.stencil_back = {};
      depth.stencil_read_mask = 0;
      depth.stencil_write_mask = 0;
    }
    descriptor.depth_stencil = depth;
  }
  // A sample count of 0 is taken as 1.
  descriptor.multisample = {.count = std::max<std::uint32_t>(target.samples, 1), .mask = 0xffffffff,
                            .alpha_to_coverage_enabled = false};
  auto pipeline = device.create_render_pipeline(descriptor);
  if (!pipeline) return std::unexpected(pipeline.error().text());
  // An empty handle stands for failure in the map. Turned into an error here, it is also logged by
  // build_and_keep; passed on as a success, it would be stored as failed without a word.
  if (!*pipeline) return std::unexpected(std::string("the device gave no pipeline"));
  return *std::move(pipeline);
}

gpuapi::RenderPipeline pipeline_for_key(MaterialCache& cache, const gpu::GpuContext& context,
                                        const PreparedMaterial& prepared, const Target& target) {
  {
    // The lock ends with this block because build_and_keep takes the same mutex. A failed pair is
    // found here too and comes back empty, without another try.
    const std::scoped_lock lock(prepared.pipeline_mutex);
    if (const auto found = prepared.pipelines.find(target); found != prepared.pipelines.end()) return found->second;
  }
  return build_and_keep(context.device, cache.vs_constants_layout, cache.ps_constants_layout, prepared, target);
}

// The order of the checks matters. The map comes first, so finished pipelines are still drawn
// after the deadline, and the deadline comes before any build or request, so a late frame starts
// no new work.
std::optional<gpuapi::RenderPipeline> get_pipeline(MaterialCache& cache, const gpu::GpuContext& context,
                                                   const std::shared_ptr<const PreparedMaterial>& prepared,
                                                   const Target& target) {
  {
    const std::scoped_lock lock(prepared->pipeline_mutex);
    if (const auto found = prepared->pipelines.find(target); found != prepared->pipelines.end()) {
      if (found->second) return found->second;
      // A failed pair counts as a skipped draw but is not listed in deferred, as trying it again
      // would not help.
      cache.deferred_count.fetch_add(1);
      return std::nullopt;
    }
  }
  {
    const std::scoped_lock lock(cache.deadline_mutex);
    if (cache.deadline && std::chrono::steady_clock::now() >= *cache.deadline) {
      cache.deferred_count.fetch_add(1);
      // Taken while deadline_mutex is held. Code that needs both must lock them in this order, or
      // two threads can block each other.
      const std::scoped_lock deferred(cache.deferred_mutex);
      const std::pair key{prepared->serial, target};
      // The count is per draw and the list per pair: three draws of one missing pair add 3 to the
      // count and one entry here.
      if (std::ranges::find(cache.deferred, key) == cache.deferred.end()) cache.deferred.push_back(key);
      return std::nullopt;
    }
  }
  // Without builders the draw pays for the build itself, and the time counts as late even if the
  // build fails.
  if (!cache.builders) {
    const auto start = std::chrono::steady_clock::now();
    gpuapi::RenderPipeline pipeline = pipeline_for_key(cache, context, *prepared, target);
    count_late(cache, *prepared, target, elapsed_us(start));
    if (!pipeline) {
      cache.deferred_count.fetch_add(1);
      return std::nullopt;
    }
    return pipeline;
  }
  request_pipeline(cache, prepared, target, true);
  cache.deferred_count.fetch_add(1);
  return std::nullopt;
}

// The check for a stored pipeline comes before the check for builders, so a request for something
// already built is harmless when none run.
void request_pipeline(MaterialCache& cache, const std::shared_ptr<const PreparedMaterial>& prepared,
                      const Target& target, bool wanted) {
  {
    const std::scoped_lock lock(prepared->pipeline_mutex);
    if (prepared->pipelines.contains(target)) return;
  }
  ORVIK_CHECK(cache.builders != nullptr, "pipeline requests need the builders");
  PipelineBuilders& builders = *cache.builders;
  {
    const std::scoped_lock lock(builders.pending_mutex);
    const auto [at, inserted] = builders.pending.emplace(std::pair(prepared->serial, target), wanted);
    if (!inserted) {
      // The flag only ever goes from false to true: a draw that joins a queued request makes it
      // wanted, and a later unwanted request does not undo that.
      at->second = at->second || wanted;
      return;
    }
  }
  // Sent without the pending lock: a full queue waits for a builder, which takes that lock when it is done.
  builders.requests.send({prepared, target});
}

bool builders_running(const MaterialCache& cache) { return cache.builders != nullptr; }

void start_builders(MaterialCache& cache, const gpu::GpuContext& context) {
  if (cache.builders) return;
  cache.builders.reset(new PipelineBuilders);
  // The processors this process may use: under a CPU affinity mask (as CI runs) the machine's count overstates them.
  const unsigned hardware = platform::usable_processors();
  const std::size_t count = hardware < 8 ? 1 : 2;
  PipelineBuilders* builders = cache.builders.get();
  for (std::size_t i = 0; i < count; ++i) {
    // The threads use the plain pointer because cache.builders may already be null while its old
    // value is being deleted. The device is copied into each thread, whereas the cache is held by
    // reference and must outlive them.
    builders->threads.emplace_back([&cache, builders, device = context.device] {
      // recv gives nothing once the channel is closed and empty, which ends the thread.
      while (auto request = builders->requests.recv()) {
        const auto start = std::chrono::steady_clock::now();
        // These refer into the request, whose shared pointer keeps the material alive for the
        // whole build.
        const auto& [prepared, target] = *request;
        bool absent = false;
        {
          const std::scoped_lock lock(prepared->pipeline_mutex);
          // The pair may have been built since it was requested, by a warm-up worker for example.
          // The build is then skipped, but the pending entry below still has to go.
          absent = !prepared->pipelines.contains(target);
        }
        // A failed build marks the pair, so that later draws do not request it again.
        if (absent) build_and_keep(device, cache.vs_constants_layout, cache.ps_constants_layout, *prepared, target);
        bool wanted = false;
        {
          // The entry is erased only after the outcome is in the map. Erased earlier, a draw
          // during the build would find neither and queue the pair again.
          const std::scoped_lock lock(builders->pending_mutex);
          if (const auto found = builders->pending.find({prepared->serial, target}); found != builders->pending.end()) {
            wanted = found->second;
            builders->pending.erase(found);
          }
        }
        // Only builds a draw waited for count as late. The time starts when the request is taken
        // from the queue, so waiting there is not included.
        if (wanted) count_late(cache, *prepared, target, elapsed_us(start));
      }
    });
  }
}

void take_deferred(MaterialCache& cache, Deferred& out) {
  out.pairs.clear();
  {
    const std::scoped_lock lock(cache.deferred_mutex);
    out.pairs.swap(cache.deferred);
  }
  // One atomic step reads and resets the count, so no increment is lost. A draw running at the
  // same moment may have its count in this take and its pair in the next.
  out.count = cache.deferred_count.exchange(0);
}

Deferred take_deferred(MaterialCache& cache) {
  Deferred out;
  // Starts from a new list each time, so the cache's list loses its storage and must grow again.
  // The other overload suits a call made every frame.
  take_deferred(cache, out);
  return out;
}

}  // namespace render::material

namespace render {

void run_warm_workers(std::span<const WarmJob> jobs, std::size_t workers, material::MaterialCache& cache,
                      const gpu::GpuContext& context, const std::function<void(std::size_t, std::size_t)>& progress) {
  const std::size_t count = std::min(workers, jobs.size());
  // With no jobs or no workers nothing is built and progress is not called.
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  {
    // Leaving this block joins the threads. They hold references to the counters and to the
    // caller's arguments, so the function must not return earlier.
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back([&] { warm_worker(jobs, next, done, cache, context, progress); });
    }
  }
}

// Workers share the two counters and need no lock: fetch_add hands out each index once. A worker
// stops at its first index past the end, so 3 jobs and 2 workers leave next at 5.
void warm_worker(std::span<const WarmJob> jobs, std::atomic<std::size_t>& next, std::atomic<std::size_t>& done,
                 material::MaterialCache& cache, const gpu::GpuContext& context,
                 const std::function<void(std::size_t, std::size_t)>& progress) {
  for (;;) {
    const std::size_t i = next.fetch_add(1);
    if (i >= jobs.size()) return;
    material::pipeline_for_key(cache, context, *jobs[i].first, jobs[i].second);
    // Each value from 1 to the total is reported once, but calls from different threads may arrive
    // out of order. A failed build counts as done too.
    const std::size_t d = done.fetch_add(1) + 1;
    progress(d, jobs.size());
  }
}

}  // namespace render
