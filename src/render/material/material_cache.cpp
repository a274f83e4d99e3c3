/*
 * Turns a material and a list of acceptable technique slots into something a draw can use, and
 * keeps the result in maps inside a `MaterialCache`. Control runs from `prepare` through `resolve`
 * (which set), `chosen_slot` (which technique) and `pass_jobs` (which shader variants) to
 * `translate_shader`, which translates and compiles on a cache miss. `missing_translations` walks
 * the same path without changing the cache, so its jobs can go to `compile_shader` on other
 * threads and come back through `keep_translation` before `prepare` asks for them. Technique sets
 * have to be registered before a material that relies on a registered set can resolve.
 */
#include "render/material/material_cache.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "logging/dedup.h"
#include "logging/log.h"
#include "render/material/state_bits.h"
#include "sm3/translate.h"
#include "util/ascii.h"

namespace render::material {
namespace {

using assets::zone::Material;
using assets::zone::Shader;
using assets::zone::ShaderArg;
using assets::zone::TechniqueSet;

constexpr std::string_view kTarget = "render::material";
// Pulls a decal's depth towards the eye in the vertex shader when the state word asks for the decal offset.
constexpr float kDecalDepthOffset = 7.62939453125e-06f;  // 2^-17
// Both bits must be set: `pass_jobs` compares the masked word with this whole mask, so bit 36 or
// bit 37 alone gives no offset. They lie above bit 31, so the state word has to stay 64 bits wide
// until that test.
constexpr std::uint64_t kDecalOffsetBits = (std::uint64_t{1} << 36) | (std::uint64_t{1} << 37);

// Drops leading commas so that ",,abc" and "abc" name the same set. The result is a view into the
// caller's text and must not outlive it; a name of nothing but commas becomes empty.
std::string_view strip_commas(std::string_view name) {
  while (!name.empty() && name.front() == ',') name.remove_prefix(1);
  return name;
}

// Borrows the shared text without copying, so the view is good only while its owner lives. A null
// text reads as an empty name.
std::string_view name_of(const assets::zone::SharedText& text) { return text ? std::string_view(*text) : std::string_view(); }

std::string print_list(std::span<const std::size_t> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  out += "]";
  return out;
}

// One non-empty vertex program is enough; pixel shaders are not looked at. `resolve` uses this to
// tell a set that carries its own code from one that has to be looked up by name.
bool has_program(const TechniqueSet& set) {
  for (const auto& technique : set.techniques) {
    if (!technique) continue;
    for (const auto& pass : technique->passes) {
      if (pass.vertex_shader && !pass.vertex_shader->program.empty()) return true;
    }
  }
  return false;
}

// Binding 0 has a dynamic offset, so one bind group can serve many draws by moving the offset,
// which must leave 4096 bytes readable. The pixel stage gets a second, fixed-offset buffer of at
// least 32 bytes at binding 1. Changing either means changing the bind groups and pipelines built
// against these layouts.
gpuapi::BindGroupLayout constant_layout(const gpu::GpuContext& context, std::string label, bool is_pixel) {
  gpuapi::BindGroupLayoutDescriptor descriptor;
  descriptor.label = std::move(label);
  const gpuapi::ShaderStages stage = is_pixel ? gpuapi::ShaderStages::Fragment : gpuapi::ShaderStages::Vertex;
  descriptor.entries.push_back({.binding = 0,
                                .visibility = stage,
                                .buffer = gpuapi::BufferBindingLayout{.type = gpuapi::BufferBindingType::Uniform,
                                                                      .has_dynamic_offset = true,
                                                                      .min_binding_size = 4096}});
  if (is_pixel) {
    descriptor.entries.push_back({.binding = 1,
                                  .visibility = stage,
                                  .buffer = gpuapi::BufferBindingLayout{.type = gpuapi::BufferBindingType::Uniform,
                                                                        .has_dynamic_offset = false,
                                                                        .min_binding_size = 32}});
  }
  auto layout = context.device.create_bind_group_layout(descriptor);
  ORVIK_CHECK(layout.has_value(), "the constant bank layouts are fixed and valid");
  return *std::move(layout);
}

// Where an input of this usage reads in the routing table, or none.
std::optional<std::uint32_t> routing_destination(std::uint32_t usage, std::uint32_t usage_index) {
  // Usages 5 and 6 share one range starting at 4, so usage 5 with index 2 gives 6, while usage 6
  // with index 0 gives 4, the same as usage 5 with index 0. Usage 10 with index 1 gives 3. The
  // index is ignored for usages 0 and 3.
  switch (usage) {
    case 0: return 0u;
    case 3: return 1u;
    case 5:
    case 6: return 4 + usage_index;
    case 10: return 2 + usage_index;
    default: return std::nullopt;
  }
}

// A format and the byte offset inside one vertex where that data begins. These must match the
// vertex structures the draws upload.
struct Source {
  gpuapi::VertexFormat format;
  std::uint64_t offset;
};
using gpuapi::VertexFormat;
// Marks a source that a vertex kind does not carry; `attribute_for` then keeps its fallback.
constexpr std::optional<Source> kUnrouted = std::nullopt;
// By routing source (rows) and vertex kind (columns): what a draw's vertex holds there.
constexpr std::array<std::array<std::optional<Source>, 4>, 6> kSources{{
    {Source{VertexFormat::Float32x3, 0}, Source{VertexFormat::Float32x3, 0}, Source{VertexFormat::Float32x3, 0},
     Source{VertexFormat::Float32x3, 0}},
    {Source{VertexFormat::Unorm8x4, 16}, Source{VertexFormat::Unorm8x4, 16}, Source{VertexFormat::Unorm8x4, 16}, kUnrouted},
    {Source{VertexFormat::Float32x4, 20}, Source{VertexFormat::Unorm8x4, 20}, Source{VertexFormat::Float32x2, 20},
     Source{VertexFormat::Float32x2, 12}},
    {Source{VertexFormat::Unorm8x4, 36}, Source{VertexFormat::Unorm8x4, 24}, kUnrouted, kUnrouted},
    {Source{VertexFormat::Unorm8x4, 40}, Source{VertexFormat::Unorm8x4, 28}, kUnrouted, kUnrouted},
    {Source{VertexFormat::Float32x2, 28}, kUnrouted, kUnrouted, kUnrouted},
}};

// Goes from shader input to destination, from destination to routing source, and from source and
// kind to a cell of `kSources`. For a World draw, usage 5 index 0 gives destination 4; a routing
// pair {2, 4} then selects row 2, column 0: Float32x4 at byte 20. The same pair for a Screen draw
// gives Float32x2 at byte 20. The fallback equals row 0, which each kind has, so it stays inside
// the vertex.
gpuapi::VertexAttribute attribute_for(const assets::zone::VertexDecl& decl, const sm3::IoDecl& input, VertexKind kind) {
  // An input the draw does not feed still gets a value, so the shader reads something defined.
  gpuapi::VertexAttribute attribute{.format = VertexFormat::Float32x3, .offset = 0, .shader_location = input.location};
  const auto destination = routing_destination(input.usage, input.usage_index);
  if (!destination) return attribute;
  // The count comes from the asset, so it is capped by the routing array's size to keep the loop
  // in bounds.
  const std::size_t pair_count = std::min<std::size_t>(decl.stream_count, decl.routing.size());
  for (std::size_t i = 0; i < pair_count; ++i) {
    if (decl.routing[i][1] != *destination) continue;
    const std::uint8_t source = decl.routing[i][0];
    // A source past the table's six rows, or an empty cell such as source 3 for a Screen draw,
    // leaves the fallback in place.
    if (source < kSources.size()) {
      if (const auto& cell = kSources[source][static_cast<std::size_t>(kind)]) {
        attribute.format = cell->format;
        attribute.offset = cell->offset;
      }
    }
    // The first pair with this destination decides, even when it fed nothing; later pairs for the
    // same destination are not tried.
    break;
  }
  return attribute;
}

// Linear search in which the first matching hash wins. A hash the material does not define gives
// four zeros, so the register is still written. `material.constants` must be set before this is
// called.
std::array<float, 4> material_constant(const Material& material, std::uint32_t hash) {
  for (const auto& def : *material.constants) {
    if (def.name_hash == hash) return def.literal;
  }
  return {0, 0, 0, 0};
}

// Expands a multi-row constant into one entry per register. With dest 4, first_row 0 and row_count
// 4, registers 4 to 7 read rows 0 to 3 of the same index.
void add_code_constants(std::vector<CodeConstantRef>& out, const ShaderArg& arg, const assets::zone::ShaderArgCodeConst& code) {
  // A row count of 0 is treated as a single row, so the argument still yields one entry.
  const std::uint32_t rows = std::max<std::uint32_t>(code.row_count, 1);
  for (std::uint32_t i = 0; i < rows; ++i) {
    out.push_back({.reg = arg.dest + i, .index = code.index, .row = code.first_row + i});
  }
}

// Two lookups: the technique slot selects an entry number, and that number selects the state
// record in the material's table. A slot or an entry out of range falls back to the default word.
// `prepare` and `missing_translations` both use this, so they derive the same shader variants.
std::uint64_t word_for_slot(const Material& material, std::size_t slot) {
  if (slot < material.state_bits_entry.size() && material.state_bits_entry[slot] < material.state_bits->size()) {
    return state_word((*material.state_bits)[material.state_bits_entry[slot]]);
  }
  return kDefaultStateBits;
}

// The defaults mean no alpha test, which is also what a vertex job carries.
struct AlphaTestArgs {
  std::uint8_t func = sm3::kNoAlphaTest;
  float ref = 0.0f;
};

// Reads only the low 32 bits. Bit 11 switches the test off whatever else is set; otherwise bits 12
// and 13 choose it. A low half of 0x2000 selects case 2, function 0 against about 0.502; 0x2800
// has bit 11 as well and gives no test, as does 0.
AlphaTestArgs alpha_test_of(std::uint64_t word) {
  const std::uint32_t low = static_cast<std::uint32_t>(word);
  if ((low >> 11) & 1u) return {};
  switch ((low >> 12) & 3u) {
    case 1: return {2, 0.0f};
    case 2: return {0, 128.0f / 255.0f};
    case 3: return {3, 128.0f / 255.0f};
    default: return {};
  }
}

}  // namespace

std::string_view vertex_kind_name(VertexKind kind) {
  switch (kind) {
    case VertexKind::World: return "World";
    case VertexKind::Model: return "Model";
    case VertexKind::Screen: return "Screen";
    case VertexKind::Cloud: return "Cloud";
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of those.
  return "World";
}

std::string target_text(const Target& target) {
  const auto format = [](const std::optional<gpuapi::TextureFormat>& f) {
    return f ? std::string(gpuapi::format_name(*f)) : std::string("none");
  };
  return "color=" + format(target.color) + " depth=" + format(target.depth) + " samples=" + std::to_string(target.samples);
}

// The cache holds mutexes and atomics and so cannot be moved, which is why it is built on the heap
// and handed out by pointer.
std::unique_ptr<MaterialCache> new_cache(const gpu::GpuContext& context) {
  auto cache = std::make_unique<MaterialCache>();
  cache->vs_constants_layout = constant_layout(context, "vs constants", false);
  cache->ps_constants_layout = constant_layout(context, "ps constants", true);
  return cache;
}

// Keys are stored without leading commas, matching how `resolve` searches. When two usable sets
// share a name, the later one replaces the earlier.
void register_techsets(MaterialCache& cache, std::span<const std::shared_ptr<const TechniqueSet>> sets) {
  for (const auto& set : sets) {
    if (!set || !set->name || set->name->empty()) continue;
    // A set without techniques is passed over, so it cannot displace a usable set already
    // registered under that name.
    if (!has_techniques(*set)) continue;
    cache.techsets.insert_or_assign(std::string(strip_commas(*set->name)), set);
  }
}

// The tests run from most to least specific, and the order matters: a set's own programs win over
// a registered namesake, and a set with techniques but no vertex program is returned only when its
// name is not registered.
std::shared_ptr<const TechniqueSet> resolve(const MaterialCache& cache, const std::shared_ptr<const TechniqueSet>& set,
                                            bool hardware_shadow) {
  if (!set) return nullptr;
  const std::string_view name = strip_commas(name_of(set->name));
  if (hardware_shadow && name.find("_sm_") != std::string_view::npos) {
    std::string shadow_name(name);
    // "a_sm_b" becomes "a_hsm_b". The search resumes five characters on, just past the inserted
    // text, so the loop moves forward and replaces later occurrences too.
    for (std::size_t at = shadow_name.find("_sm_"); at != std::string::npos; at = shadow_name.find("_sm_", at + 5)) {
      shadow_name.replace(at, 4, "_hsm_");
    }
    // When the shadow variant is not registered, control falls through and the material draws with
    // its ordinary set.
    if (const auto found = cache.techsets.find(shadow_name); found != cache.techsets.end()) return found->second;
  }
  if (has_program(*set)) return set;
  if (const auto found = cache.techsets.find(name); found != cache.techsets.end()) return found->second;
  if (has_techniques(*set)) return set;
  return nullptr;
}

bool has_techniques(const TechniqueSet& set) {
  return std::ranges::any_of(set.techniques, [](const auto& technique) { return technique != nullptr; });
}

std::optional<std::size_t> first_technique(const TechniqueSet& set) {
  for (std::size_t i = 0; i < set.techniques.size(); ++i) {
    if (set.techniques[i]) return i;
  }
  return std::nullopt;
}

// Returns positions in the technique array, not a compacted numbering: with slots 0 and 4 filled
// the result is {0, 4}.
std::vector<std::size_t> technique_list(const TechniqueSet& set) {
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < set.techniques.size(); ++i) {
    if (set.techniques[i]) slots.push_back(i);
  }
  return slots;
}

// Matches the start of the name without regard to case, so "ShadowMapSamplerA" counts. Registers
// without a name are skipped. The names come from the translated shader's constants, so a first
// translation has to exist before this can run.
std::set<std::uint32_t> shadow_map_samplers(const sm3::TranslatedShader& shader) {
  std::set<std::uint32_t> registers;
  for (const auto& [reg, use] : shader.samplers) {
    const auto name = sm3::sampler_name(shader.constants, reg);
    if (name && util::to_lower(*name).starts_with("shadowmapsampler")) registers.insert(reg);
  }
  return registers;
}

// Two jobs share a translation when these fields agree. Floats are compared by bit pattern, which
// gives an exact, total order for the map. `job.shader` must not be null.
TranslationKey translation_key(const ShaderJob& job) {
  const Shader& shader = *job.shader;
  // A program with no storage has a null data pointer, so the shader object's own address stands
  // in; otherwise such shaders would all share one key.
  return {.program = shader.program.data() == nullptr ? static_cast<const void*>(&shader) : shader.program.data(),
          .alpha_func = job.alpha_func,
          .alpha_ref_bits = std::bit_cast<std::uint32_t>(job.alpha_ref),
          .vertex_kind = job.vertex_kind,
          .hardware_shadow = job.hardware_shadow,
          .depth_offset_bits = std::bit_cast<std::uint32_t>(job.depth_offset)};
}

std::shared_ptr<const CompiledShader> compile_shader(const gpu::GpuContext& context, const ShaderJob& job) {
  ORVIK_CHECK(job.shader != nullptr, "a shader to translate");
  // The translator takes bytes, so each word is written lowest byte first: 0x11223344 becomes 44
  // 33 22 11. Shifting makes this independent of the host's byte order.
  std::vector<std::uint8_t> bytes(job.shader->program.size() * 4);
  for (std::size_t i = 0; i < job.shader->program.size(); ++i) {
    const std::uint32_t word = job.shader->program[i];
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  sm3::TranslateOptions options;
  options.alpha_ref = job.alpha_ref;
  options.alpha_func = job.alpha_func;
  options.depth_offset = job.depth_offset;
  const bool is_vertex = job.vertex_kind != kPixelStage;
  if (is_vertex) {
    // Inputs a kind's vertex leaves out read a neutral value; colours come in as unorm bytes to swizzle.
    options.input_fixups = {{{3, 0}, false}, {{6, 0}, false}, {{5, 2}, false}, {{10, 0}, true}, {{10, 1}, true}};
    // Model draws add a fixup that the other kinds lack, so one program can give different WGSL
    // per kind. That is why the vertex kind belongs in the translation key.
    if (job.vertex_kind == static_cast<std::uint8_t>(VertexKind::Model)) options.input_fixups[{5, 0}] = false;
  }
  auto translated = sm3::translate(bytes, options);
  std::shared_ptr<const CompiledShader> compiled;
  if (!translated) {
    logging::error(kTarget, "shader translation failed, its draws are skipped", {{"error", translated.error().text()}});
  } else {
    bool ok = true;
    // The registers to compare are known only after translating once, so a pixel shader that reads
    // shadow maps is translated a second time with them listed. One without such samplers keeps
    // its first translation.
    if (!is_vertex && job.hardware_shadow) {
      auto compared = shadow_map_samplers(*translated);
      if (!compared.empty()) {
        options.comparison_samplers = std::move(compared);
        translated = sm3::translate(bytes, options);
        ok = translated.has_value();
      }
    }
    if (ok) {
      auto module = context.device.create_shader_module({.label = name_of(job.shader->name).empty()
                                                                      ? std::string("shader")
                                                                      : std::string(name_of(job.shader->name)),
                                                         .wgsl = translated->wgsl});
      // Two conditions: the call succeeded, and the handle it returned is not empty.
      if (module && *module) {
        compiled = std::make_shared<const CompiledShader>(CompiledShader{std::move(*translated), std::move(*module)});
      } else {
        // A module the device refuses would void the frame it is drawn in; it is never handed out.
        const std::string error = module ? std::string("the device gave no shader module") : module.error().text();
        logging::error(kTarget, "shader translation failed, its draws are skipped", {{"error", error}});
      }
    }
  }
  return compiled;
}

// Does not overwrite: if the key is already present, the earlier result stays. A null result is
// stored as well, which stops a failed program from being translated again. Keeping `job.shader`
// beside it pins the address used in the key.
void keep_translation(MaterialCache& cache, const ShaderJob& job, std::shared_ptr<const CompiledShader> compiled) {
  cache.shaders.emplace(translation_key(job), std::pair(job.shader, std::move(compiled)));
}

std::shared_ptr<const CompiledShader> translate_shader(MaterialCache& cache, const gpu::GpuContext& context,
                                                       const std::shared_ptr<const Shader>& shader, float alpha_ref,
                                                       std::uint8_t alpha_func, std::uint8_t vertex_kind,
                                                       bool hardware_shadow, float depth_offset) {
  ORVIK_CHECK(shader != nullptr, "a shader to translate");
  const ShaderJob job{.shader = shader,
                      .alpha_ref = alpha_ref,
                      .alpha_func = alpha_func,
                      .vertex_kind = vertex_kind,
                      .hardware_shadow = hardware_shadow,
                      .depth_offset = depth_offset};
  // A hit may hold null, meaning an earlier attempt failed; it is returned as it is.
  if (const auto found = cache.shaders.find(translation_key(job)); found != cache.shaders.end()) return found->second.second;
  auto compiled = compile_shader(context, job);
  keep_translation(cache, job, compiled);
  return compiled;
}

namespace {

// The first slot of `wanted` whose technique has passes.
std::optional<std::size_t> chosen_slot(const TechniqueSet& set, std::span<const std::size_t> wanted) {
  // The order of `wanted` is the order of preference: {4, 0} takes slot 4 when usable and slot 0
  // otherwise. Requiring passes here is what lets callers take `passes.front()` without a check.
  for (const std::size_t slot : wanted) {
    if (slot < set.techniques.size() && set.techniques[slot] && !set.techniques[slot]->passes.empty()) return slot;
  }
  return std::nullopt;
}

// The vertex and pixel translations a pass with both its shaders draws with.
std::pair<ShaderJob, ShaderJob> pass_jobs(const assets::zone::Pass& pass, std::uint64_t word, VertexKind kind,
                                          bool hardware_shadow) {
  const float depth_offset = (word & kDecalOffsetBits) == kDecalOffsetBits ? kDecalDepthOffset : 0.0f;
  const AlphaTestArgs alpha = alpha_test_of(word);
  // The vertex job leaves out the alpha test and the pixel job leaves out the depth offset.
  // Materials that differ only in alpha test can therefore share a vertex translation.
  return {ShaderJob{.shader = pass.vertex_shader,
                    .vertex_kind = static_cast<std::uint8_t>(kind),
                    .hardware_shadow = hardware_shadow,
                    .depth_offset = depth_offset},
          ShaderJob{.shader = pass.pixel_shader,
                    .alpha_ref = alpha.ref,
                    .alpha_func = alpha.func,
                    .vertex_kind = kPixelStage,
                    .hardware_shadow = hardware_shadow}};
}

}  // namespace

// Follows the same steps as `prepare`, up to the translation keys. The two must change together,
// or work done ahead would land under keys that `prepare` does not look up.
void missing_translations(const MaterialCache& cache, const std::shared_ptr<const Material>& material,
                          std::span<const std::size_t> wanted, VertexKind kind, bool hardware_shadow,
                          std::vector<ShaderJob>& out) {
  if (!material) return;
  const auto set = resolve(cache, material->technique_set, hardware_shadow);
  if (!set) return;
  const std::optional<std::size_t> chosen = chosen_slot(*set, wanted);
  if (!chosen) return;
  const PreparedKey key{.material = material.get(), .slot = *chosen, .kind = kind, .hardware_shadow = hardware_shadow};
  // Failed preparations are in this map too, so a material known to be broken asks for no further
  // translations.
  if (cache.prepared.contains(key)) return;
  const assets::zone::Pass& pass = set->techniques[*chosen]->passes.front();
  if (!pass.vertex_shader || !pass.pixel_shader) return;
  const auto [vertex, pixel] = pass_jobs(pass, word_for_slot(*material, *chosen), kind, hardware_shadow);
  for (const ShaderJob& job : {vertex, pixel}) {
    const TranslationKey wanted_key = translation_key(job);
    if (cache.shaders.contains(wanted_key)) continue;
    // Compares by key rather than by shader pointer, and `out` may already hold jobs from earlier
    // calls, so a shared shader is queued once across many materials.
    const bool listed = std::ranges::any_of(out, [&](const ShaderJob& have) { return translation_key(have) == wanted_key; });
    if (!listed) out.push_back(job);
  }
}

// The two early exits, no set and no usable slot, leave `cache.prepared` untouched, so a later
// call tries again and can succeed once a suitable set has been registered. Failures after the key
// is made are stored and not retried.
std::shared_ptr<const PreparedMaterial> prepare(MaterialCache& cache, const gpu::GpuContext& context,
                                                texture::TextureCache& textures,
                                                const std::shared_ptr<const Material>& material,
                                                std::span<const std::size_t> wanted, VertexKind kind,
                                                bool hardware_shadow, bool record) {
  ORVIK_CHECK(material != nullptr, "a material to prepare");
  // A view of the name: a material found prepared, as every frame finds its own, copies nothing.
  const std::string_view name = name_of(material->name);
  const auto set = resolve(cache, material->technique_set, hardware_shadow);
  if (!set) {
    // The failure entry doubles as the memory of having warned. A material that fails on each
    // frame logs this once while its entry remains.
    if (!cache.failures.contains(name)) {
      logging::warn(kTarget, "material has no techset, its draws are skipped", {{"material", name}});
    }
    cache.failures.insert_or_assign(std::string(name), "no techset");
    return nullptr;
  }

  const std::optional<std::size_t> chosen = chosen_slot(*set, wanted);
  const std::string_view set_name = name_of(set->name);
  if (!chosen) {
    const auto slots = technique_list(*set);
    // Reads like "techset x has techniques [0, 4], wanted [7]". A slot can appear in both lists
    // when its technique exists but has no passes.
    std::string reason = "techset " + std::string(set_name) + " has techniques " + print_list(slots) + ", wanted " +
                         print_list(wanted);
    static logging::dedup::DedupSite site;
    logging::warn(site, name, kTarget, "material has no usable technique, its draws are skipped",
                  {{"material", name}, {"techset", set_name}});
    cache.failures.insert_or_assign(std::string(name), std::move(reason));
    return nullptr;
  }

  // The key uses the slot that was chosen, not the list, so calls with {4, 0} and {4} share one
  // entry when slot 4 is usable.
  const PreparedKey key{.material = material.get(), .slot = *chosen, .kind = kind, .hardware_shadow = hardware_shadow};
  if (const auto found = cache.prepared.find(key); found != cache.prepared.end()) return found->second.second;

  const auto start = std::chrono::steady_clock::now();
  const assets::zone::Technique& technique = *set->techniques[*chosen];
  const assets::zone::Pass& pass = technique.passes.front();
  const std::uint64_t word = word_for_slot(*material, *chosen);

  // Stays null unless the lambda below reaches its last line, so a null here means failure.
  std::shared_ptr<const PreparedMaterial> made;
  const auto fail = [&](std::string reason) {
    logging::error(kTarget, "cannot prepare material, its draws are skipped", {{"material", name}, {"error", reason}});
    cache.failures.insert_or_assign(std::string(name), std::move(reason));
  };
  // Called on the spot so that each check can leave early while the timing and the cache insert
  // after it still run.
  [&] {
    if (!pass.vertex_shader) return fail("no vertex shader");
    if (!pass.pixel_shader) return fail("no pixel shader");
    const auto [vertex_job, pixel_job] = pass_jobs(pass, word, kind, hardware_shadow);
    auto vertex = translate_shader(cache, context, vertex_job.shader, vertex_job.alpha_ref, vertex_job.alpha_func,
                                   vertex_job.vertex_kind, vertex_job.hardware_shadow, vertex_job.depth_offset);
    if (!vertex) return fail("vertex shader does not translate");
    auto pixel = translate_shader(cache, context, pixel_job.shader, pixel_job.alpha_ref, pixel_job.alpha_func,
                                  pixel_job.vertex_kind, pixel_job.hardware_shadow, pixel_job.depth_offset);
    if (!pixel) return fail("pixel shader does not translate");
    // The translation options assumed a stage from the pass's field; this confirms that the
    // bytecode really is of that stage.
    if (vertex->shader.is_pixel || !pixel->shader.is_pixel) return fail("shader stage mismatch");

    auto made_here = std::make_shared<PreparedMaterial>();
    PreparedMaterial& out = *made_here;
    for (const ShaderArg& arg : pass.args) {
      using namespace assets::zone;
      // At most one of these three is non-null. An argument whose stored value does not fit its
      // kind is skipped.
      const auto* literal = std::get_if<ShaderArgLiteral>(&arg.value);
      const auto* hash = std::get_if<ShaderArgNameHash>(&arg.value);
      const auto* code = std::get_if<ShaderArgCodeConst>(&arg.value);
      // Kinds 0, 1 and 3 fill the vertex lists, and 6, 7 and 5 the pixel lists. Literals and
      // material constants are resolved to values now; code constants stay references, because
      // only their index and row are recorded here.
      switch (arg.kind) {
        case 1:
        case 7:
          if (literal && literal->value) {
            (arg.kind == 1 ? out.vs_constants : out.ps_constants).push_back({arg.dest, *literal->value});
          }
          break;
        case 0:
        case 6:
          if (hash) {
            (arg.kind == 0 ? out.vs_constants : out.ps_constants).push_back({arg.dest, material_constant(*material, hash->hash)});
          }
          break;
        case 3:
        case 5:
          if (code) add_code_constants(arg.kind == 3 ? out.vs_code_constants : out.ps_code_constants, arg, *code);
          break;
        default: break;  // samplers are the texture binding's; other kinds are not arguments
      }
    }
    auto prepared_textures = prepare_textures(cache.textures, context, textures, *material, pass.args, pixel->shader);
    if (!pass.vertex_decl) return fail("no vertex declaration");
    // One attribute per shader input, in the shader's order. This has to run before `vertex` is
    // moved from below, just as the texture step above needs `pixel`.
    for (const sm3::IoDecl& input : vertex->shader.inputs) out.attributes.push_back(attribute_for(*pass.vertex_decl, input, kind));

    out.name = name;
    out.textures = std::move(prepared_textures.bindings);
    out.texture_layout = std::move(prepared_textures.layout);
    out.vertex_shader = std::move(vertex);
    out.pixel_shader = std::move(pixel);
    out.technique_slot = *chosen;
    out.state_bits = word;
    // Incremented before use, so the first prepared material gets 1. A failed preparation does not
    // consume a number.
    out.serial = ++cache.serial;
    out.technique_flags = technique.flags;
    out.vertex_kind = kind;
    made = std::move(made_here);
  }();

  // Failures are counted and listed too. Cache hits returned earlier and are not.
  if (record) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    cache.stats->preparations.fetch_add(1);
    cache.stats->preparation_us.fetch_add(static_cast<std::uint64_t>(elapsed.count()));
    // Guards `late_work` alone and is released at the end of this block; the counters above are
    // atomic and need no lock.
    const std::scoped_lock lock(cache.late_work_mutex);
    cache.late_work.push_back("pass " + std::string(name) + " tech " + std::to_string(*chosen) + " " + std::string(vertex_kind_name(kind)));
  }
  // Stores null after a failure, so the next call with this key returns at the lookup without
  // logging again. Holding `material` keeps the address in the key from being reused.
  cache.prepared.emplace(key, std::pair(material, made));
  return made;
}

}  // namespace render::material
