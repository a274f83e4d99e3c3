/*
 * Owns what the post passes draw with and read from, and fills it lazily. A frame calls `plan`,
 * which settles the size and format before the pass list is made; `target` then creates textures
 * as they are asked for, and `write_quads` uploads the quads of that plan. A refused device call
 * is recorded in the context and leaves an empty handle behind, so later code has to test the
 * handle. `targets_changed` is the early question for a caller that holds bind groups of its own.
 */
#include "render/post/chain.h"

#include <algorithm>
#include <cstring>

#include "util/check.h"

namespace render::post {
namespace {

using gpuapi::BufferUsage;
using gpuapi::TextureUsage;

// Each path returns a value, even a failed one, which carries the size and empty handles. The slot
// in `target` is therefore filled after a refusal, and the device is not asked again until the
// targets are dropped.
std::optional<PostTarget> make_target(const gpu::GpuContext& context, std::string label, Size size,
                                      gpuapi::TextureFormat format) {
  auto texture = context.device.create_texture({.label = std::move(label),
                                                .size = {size.width, size.height, 1},
                                                .format = format,
                                                .usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
  if (!texture) {
    gpu::record_error(context, texture.error().message);
    return PostTarget{.size = size};
  }
  auto view = texture->create_view();
  if (!view) {
    gpu::record_error(context, view.error().message);
    return PostTarget{.size = size};
  }
  return PostTarget{std::move(*texture), std::move(*view), size};
}

// The range relies on the quarter-size kinds being numbered consecutively; a full-size kind placed
// between these bounds would be made at quarter size.
bool is_quarter(std::uint8_t kind) { return kind >= kEffect0 && kind <= kBlurScratchB; }

}  // namespace

// The name is matched exactly as given. Commas are dropped only in `add`, so a lookup that still
// has one finds nothing and returns null.
std::shared_ptr<const assets::zone::Material> NamedMaterials::find(std::string_view name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

void NamedMaterials::add(std::shared_ptr<const assets::zone::Material> material) {
  if (!material || !material->name) return;
  std::string_view name = *material->name;
  // Names compare with their leading commas dropped.
  while (!name.empty() && name.front() == ',') name.remove_prefix(1);
  // The view reads the material's own string, so the key is copied from it before the map takes
  // over the pointer.
  by_name_.insert_or_assign(std::string(name), std::move(material));
}

PostChain new_chain(const gpu::GpuContext& context,
                    std::span<const std::shared_ptr<const assets::zone::Material>> code_materials) {
  PostChain chain;
  for (const auto& material : code_materials) chain.materials.add(material);
  if (auto quads = context.device.create_buffer(
          {.label = "post quads", .size = kQuadBufferBytes, .usage = BufferUsage::Vertex | BufferUsage::CopyDst})) {
    chain.quads = std::move(*quads);
  } else {
    gpu::record_error(context, quads.error().message);
  }
  // Two triangles that share the edge from corner 0 to corner 2; six 16-bit indices make 12 bytes.
  const std::array<std::uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
  if (auto made = gpu::create_buffer_init(context, "post quad indices", std::as_bytes(std::span(indices)),
                                          BufferUsage::Index)) {
    chain.indices = std::move(*made);
  } else {
    gpu::record_error(context, made.error().message);
    // An empty stand-in keeps the chain usable; its draws then read nothing.
    const auto size = std::min<std::uint64_t>(context.device.limits().max_buffer_size, 12);
    if (auto empty = context.device.create_buffer({.label = "post quad indices", .size = size, .usage = BufferUsage::Index}))
      chain.indices = std::move(*empty);
  }
  // `write_quads` never stages more than this, so its resizing does not allocate again.
  chain.quad_bytes.reserve(kQuadBufferBytes);
  return chain;
}

bool targets_changed(PostChain& chain, std::uint32_t width, std::uint32_t height, gpuapi::TextureFormat format) {
  if (!chain.format) return false;
  if (*chain.format == format && chain.size == Size{width, height}) return false;
  chain.targets = {};
  chain.bind_groups.clear();
  // The empty format marks that nothing is held: `target` fails its check until `ensure_targets`
  // runs, and another call here returns false whatever the size. The old `size` stays but means
  // nothing meanwhile.
  chain.format.reset();
  return true;
}

void ensure_targets(PostChain& chain, std::uint32_t width, std::uint32_t height, gpuapi::TextureFormat format) {
  // An empty format equals no format, so the first call always goes on to adopt.
  if (chain.format == format && chain.size == Size{width, height}) return;
  chain.targets = {};
  // The keys name a source kind, not a texture, so an entry left here would still be found and
  // would bind a dropped target.
  chain.bind_groups.clear();
  chain.size = {width, height};
  chain.format = format;
}

const PostTarget& target(PostChain& chain, const gpu::GpuContext& context, std::uint8_t kind) {
  ORVIK_CHECK(kind < kTargetCount, "post targets are kinds 0 to 7");
  ORVIK_CHECK(chain.format.has_value(), "post targets need a size and format first");
  // The returned reference points into this slot and holds only until the targets are next
  // dropped.
  auto& slot = chain.targets[kind];
  if (!slot) {
    // A frame with a zero side still gets a texture one texel wide or high.
    const Size full{std::max(chain.size.width, 1u), std::max(chain.size.height, 1u)};
    const auto format = kind == kFloatDepth ? gpuapi::TextureFormat::R32Float : *chain.format;
    slot = make_target(context, "post", is_quarter(kind) ? quarter(full) : full, format);
  }
  return *slot;
}

const PostTarget& far_float_z(PostChain& chain, const gpu::GpuContext& context) {
  if (chain.far_float_z) return *chain.far_float_z;
  const gpuapi::TextureDescriptor descriptor{.label = "far float z",
                                             .size = {1, 1, 1},
                                             .format = gpuapi::TextureFormat::R32Float,
                                             .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst};
  const float value = kFarFloatZ;
  const std::array<std::span<const std::byte>, 1> levels{std::as_bytes(std::span(&value, 1))};
  // Stored before the device is asked, so both failure paths return a lasting 1 × 1 target without
  // a texture, and later calls do not try again. A change of frame size leaves it alone, as it
  // depends on neither size nor format.
  chain.far_float_z = PostTarget{.size = {1, 1}};
  auto texture = context.device.create_texture_with_data(descriptor, levels);
  if (!texture) {
    gpu::record_error(context, texture.error().message);
    return *chain.far_float_z;
  }
  auto view = texture->create_view();
  if (!view) {
    gpu::record_error(context, view.error().message);
    return *chain.far_float_z;
  }
  chain.far_float_z = PostTarget{std::move(*texture), std::move(*view), {1, 1}};
  return *chain.far_float_z;
}

void plan(PostChain& chain, const PlanInputs& in, gpuapi::TextureFormat format) {
  ensure_targets(chain, in.width, in.height, format);
  make_plan(in, chain.materials, chain.plan);
}

std::size_t write_quads(PostChain& chain, const gpuapi::Queue& queue) {
  const std::size_t count = std::min(chain.plan.quads.size(), kMaxQuads);
  if (count == 0 || !chain.quads) return 0;
  // Only the quads in use are staged and sent, 112 bytes each: three quads write 336 bytes, and
  // the buffer beyond them keeps its earlier contents.
  chain.quad_bytes.resize(count * kQuadBytes);
  for (std::size_t i = 0; i < count; ++i)
    write_quad(chain.plan.quads[i], std::span<std::uint8_t, kQuadBytes>(chain.quad_bytes.data() + i * kQuadBytes, kQuadBytes));
  queue.write_buffer(chain.quads, 0, std::as_bytes(std::span(chain.quad_bytes)));
  return count;
}

void timed_runs(std::span<const PlannedPass> passes, std::size_t open_entries, std::vector<TimedRun>& out) {
  out.clear();
  for (std::size_t i = 0; i < passes.size();) {
    // Only neighbours join a run, so Copy, Dof, Dof, Copy gives three runs, with the two Copy
    // passes apart.
    std::size_t last = i;
    while (last + 1 < passes.size() && passes[last + 1].stage == passes[i].stage) ++last;
    // Tested before each run opens, and it ends the whole walk: with 15 entries already open one
    // run is added, and the passes after it get none.
    if (open_entries + out.size() >= kMaxTimedEntries) break;
    out.push_back({i, last, passes[i].stage});
    i = last + 1;
  }
}

}  // namespace render::post
