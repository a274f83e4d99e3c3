/*
 * Turns the post chain's planned passes into ready draws and encodes them into the frame's command
 * stream. prepare_passes resolves each planned material to a pipeline, appends its constants to
 * the caller's staging list and binds textures through PostTextures. record then encodes the
 * resulting list in the same order, one render pass for each entry. The chain is shared by both
 * steps: it lends the plan's constants, the targets, the bind group cache and the scratch lists.
 * The staged constants and the quads must reach their GPU buffers before the encoded commands are
 * submitted. warm_pipelines runs the same lookups ahead of time so that the pipelines are already
 * in the material cache.
 */
#include "render/post/record.h"

#include <algorithm>
#include <array>

#include "render/material/pipeline.h"
#include "render/material/sampler.h"
#include "render/material/state_bits.h"
#include "render/renderer/draws.h"
#include "render/renderer/warm.h"
#include "util/check.h"

namespace render::post {
namespace {

using material::CodeSampler;
using material::ProvidedTexture;

std::uint32_t code_number(CodeSampler sampler) { return static_cast<std::uint32_t>(sampler); }

// The chain's targets as the post code textures; everything else is left to the binder's defaults.
class PostTextures final : public material::CodeSamplerProvider {
 public:
  PostTextures(PostChain& chain, const gpu::GpuContext& context, std::optional<std::uint8_t> source)
      : chain_(chain), context_(context), source_(source) {}

  std::optional<ProvidedTexture> code_sampler(std::uint32_t number) const override {
    // Feedback is the one answer that differs between passes of a chain: it is whatever target the
    // pass reads as its source.
    if (number == code_number(CodeSampler::Feedback)) return source_ ? view_of(*source_) : std::nullopt;
    if (number == code_number(CodeSampler::ResolvedScene)) return view_of(kSceneColour);
    if (number == code_number(CodeSampler::PostEffect0)) return view_of(kEffect0);
    if (number == code_number(CodeSampler::PostEffect1)) return view_of(kEffect1);
    if (number == code_number(CodeSampler::FloatZ)) {
      // The depth target is looked at directly and not through view_of, because it has to be
      // sampled raw and because its entry can be empty.
      if (!chain_.targets[kFloatDepth] || !chain_.targets[kFloatDepth]->view) return std::nullopt;
      return ProvidedTexture{.view = chain_.targets[kFloatDepth]->view, .sampler_mode = material::kSamplerShadowRaw};
    }
    return std::nullopt;
  }

 private:
  std::optional<ProvidedTexture> view_of(std::uint8_t kind) const {
    // kOutput is the frame's own output and not a chain target, so it must be turned away before
    // target() is asked for it.
    if (kind == kOutput || kind >= kTargetCount) return std::nullopt;
    const auto& made = target(chain_, context_, kind);
    if (!made.view) return std::nullopt;
    return ProvidedTexture{.view = made.view};
  }

  PostChain& chain_;
  const gpu::GpuContext& context_;
  std::optional<std::uint8_t> source_;
};

// Only the low 32 bits of the state word are passed on. A material with a blend state needs what
// its target already holds, which is why this decides between load and clear.
bool blends(const material::PreparedMaterial& prepared) {
  return material::blend_state(static_cast<std::uint32_t>(prepared.state_bits)).has_value();
}

}  // namespace

// With slot 4 filled the result is {4, 4}. With a technique in slot 0 alone it is {4, 0}, and a
// set with no technique at all stays at {4, 4}, which leaves the preparation nothing to find.
std::array<std::size_t, 2> pass_slots(const assets::zone::TechniqueSet& set) {
  std::array<std::size_t, 2> wanted{kPostTechniqueSlot, kPostTechniqueSlot};
  const bool has_post = kPostTechniqueSlot < set.techniques.size() && set.techniques[kPostTechniqueSlot] != nullptr;
  if (const auto first = material::first_technique(set); first && !has_post) wanted[1] = *first;
  return wanted;
}

std::size_t warm_pipelines(material::MaterialCache& materials, const gpu::GpuContext& context,
                           texture::TextureCache& textures,
                           std::span<const std::shared_ptr<const assets::zone::Material>> code_materials,
                           gpuapi::TextureFormat format) {
  NamedMaterials named;
  for (const auto& material : code_materials) named.add(material);
  // This key has to equal the one prepare_passes builds, with one sample and no depth. A pipeline
  // built for another colour format would not serve the frame's passes.
  const material::Target key{.color = format, .depth = std::nullopt, .samples = 1};
  std::vector<WarmJob> jobs;
  for (const std::string_view name : kPassMaterials) {
    const auto material = named.find(name);
    // A name without a material, a set that does not resolve and a failed preparation each add no
    // job, so the returned count can be lower than the number of names.
    if (!material) continue;
    const auto set = material::resolve(materials, material->technique_set, false);
    if (!set) continue;
    if (auto prepared = material::prepare(materials, context, textures, material, pass_slots(*set),
                                          material::VertexKind::Screen, false, false)) {
      jobs.emplace_back(std::move(prepared), key);
    }
  }
  run_warm_workers(jobs, renderer::warm_worker_count(renderer::available_processors()), materials, context,
                   [](std::size_t, std::size_t) {});
  return jobs.size();
}

// Fills `out` afresh and keeps the planned order. A pass that cannot be made ready is left out, so
// positions in `out` need not match positions in `planned`.
void prepare_passes(PostChain& chain, const PassInputs& in, std::span<const PlannedPass> planned,
                    std::vector<PostPass>& out) {
  ORVIK_CHECK(in.context && in.materials && in.textures && in.constant_staging, "post passes need their context");
  out.clear();
  if (!chain.format) return;
  const material::Target key{.color = *chain.format, .depth = std::nullopt, .samples = 1};
  for (const auto& pass : planned) {
    // The quad number later becomes a byte offset into the chain's vertex buffer, so it has to
    // stay below kMaxQuads.
    if (pass.material == nullptr || pass.quad >= kMaxQuads) continue;
    const auto set = material::resolve(*in.materials, pass.material->technique_set, false);
    if (!set) continue;
    const auto prepared = material::prepare(*in.materials, *in.context, *in.textures, pass.material, pass_slots(*set),
                                            material::VertexKind::Screen, false, true);
    if (!prepared) continue;
    const auto pipeline = material::get_pipeline(*in.materials, *in.context, prepared, key);
    if (!pipeline || !*pipeline) continue;

    PostPass ready;
    ready.stage = pass.stage;
    ready.pipeline = *pipeline;
    ready.quad = pass.quad;
    ready.load = blends(*prepared);
    if (pass.destination == kOutput) {
      ready.target = in.output;
      ready.target_size = in.output_size;
    } else {
      const auto& made = target(chain, *in.context, pass.destination);
      ready.target = made.view;
      ready.target_size = made.size;
    }
    if (!ready.target) continue;

    // A copy for each pass: pass_constants writes the target size and the filter into it, and
    // those must not carry over to the next pass.
    auto block = chain.plan.constants;
    pass_constants(block, ready.target_size.width, ready.target_size.height, pass.filter ? &*pass.filter : nullptr);
    // Each pass's banks are its own; the cache is the chain's so that its list keeps its storage.
    chain.pass_banks.clear();
    const auto [vs, ps] = renderer::draw_constants(*in.constant_staging, *prepared, block, {}, chain.pass_banks, 0);
    ready.vs_offset = vs;
    ready.ps_offset = ps;

    // kOutput doubles as "no source" in the key. That is sound because PostTextures gives no
    // feedback texture in either case.
    const std::uint8_t source = pass.source.value_or(kOutput);
    const auto bind_key = std::pair{prepared->serial, source};
    // A cached group holds views of the chain's targets, so an entry is good only while those
    // targets keep their views.
    if (const auto found = chain.bind_groups.find(bind_key); found != chain.bind_groups.end()) {
      ready.textures = found->second;
    } else {
      const PostTextures provider(chain, *in.context, pass.source);
      ready.textures = material::bind_textures(in.materials->textures, *in.context, *in.textures, prepared->textures,
                                               prepared->texture_layout, provider);
      if (!ready.textures) continue;
      chain.bind_groups.emplace(bind_key, ready.textures);
    }
    out.push_back(std::move(ready));
  }
}

void record(gpuapi::CommandEncoder& encoder, std::span<const PostPass> passes, PostChain& chain,
            const gpuapi::BindGroup& vs_constants, const gpuapi::BindGroup& ps_constants,
            gpu::timing::FrameTiming* timing, std::vector<RecordedStage>* recorded) {
  // Which passes open and close a timed entry: a run of one stage shares one.
  auto& stages = chain.recorded_stages;
  stages.resize(passes.size());
  for (std::size_t i = 0; i < passes.size(); ++i) stages[i].stage = passes[i].stage;
  auto& runs = chain.recorded_runs;
  runs.clear();
  // Without timing, or outside a timed frame, `runs` stays empty and every pass below is recorded
  // untimed.
  if (timing && timing->current) timed_runs(stages, timing->pending_labels.size(), runs);
  std::size_t next_run = 0;
  std::optional<gpuapi::RenderPassTimestampWrites> run{};
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const auto& pass = passes[i];
    std::optional<gpuapi::RenderPassTimestampWrites> writes{};
    // Timestamps are requested once, on the run's first pass, and `run` keeps them until the last.
    // If none are granted the whole run goes untimed.
    if (next_run < runs.size() && runs[next_run].first == i)
      run = gpu::timing::pass_timestamps(*timing, stage_label(pass.stage));
    const bool in_run = next_run < runs.size() && runs[next_run].first <= i && i <= runs[next_run].last;
    if (in_run && run) {
      const bool opens = runs[next_run].first == i;
      const bool closes = runs[next_run].last == i;
      // For a run over passes 2 to 4, pass 2 writes the begin index, pass 3 writes nothing and
      // pass 4 writes the end index. A run of one pass writes both.
      if (opens || closes) {
        writes = gpuapi::RenderPassTimestampWrites{run->query_set};
        if (opens) writes->beginning_of_pass_write_index = run->beginning_of_pass_write_index;
        if (closes) writes->end_of_pass_write_index = run->end_of_pass_write_index;
      }
    }
    if (recorded) recorded->push_back({pass.stage, in_run && run.has_value()});
    // Moves on only after this pass has used the run, since the checks above read runs[next_run].
    if (in_run && runs[next_run].last == i) {
      ++next_run;
      run.reset();
    }
    const std::array<std::optional<gpuapi::RenderPassColorAttachment>, 1> colour{gpuapi::RenderPassColorAttachment{
        .view = pass.target,
        .load_op = pass.load ? gpuapi::LoadOp::Load : gpuapi::LoadOp::Clear,
        .store_op = gpuapi::StoreOp::Store,
        .clear_value = {0, 0, 0, 1}}};
    auto render_pass = encoder.begin_render_pass(
        {.label = stage_label(pass.stage), .color_attachments = colour, .timestamp_writes = writes});
    render_pass.set_pipeline(pass.pipeline);
    const std::array<std::uint32_t, 1> vs_offset{pass.vs_offset};
    const std::array<std::uint32_t, 1> ps_offset{pass.ps_offset};
    render_pass.set_bind_group(0, vs_constants, vs_offset);
    render_pass.set_bind_group(1, ps_constants, ps_offset);
    render_pass.set_bind_group(2, pass.textures);
    // Binds just this pass's quad: quad 3 starts at 3 * kQuadBytes. The six indices are therefore
    // relative to the quad and are shared by all of them.
    render_pass.set_vertex_buffer(0, chain.quads, std::uint64_t{pass.quad} * kQuadBytes, kQuadBytes);
    render_pass.set_index_buffer(chain.indices, gpuapi::IndexFormat::Uint16);
    render_pass.draw_indexed(6, 1);
    render_pass.end();
  }
}

}  // namespace render::post
