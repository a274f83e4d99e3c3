/*
 * Decides what a pass draws, in which order and with which inputs. Two sorters share one template
 * and differ in the comparator they pass in. The selection functions are pure lookups over view
 * kind, light, distance or world tree, and keep no state between calls. Constant banks are
 * appended to a caller's staging vector, and a sorted cache remembers their byte offsets so that
 * later draws can point at the same bytes. Those offsets are positions in that one vector and hold
 * values from one frame's constants, so cache, staging and frame have to change together.
 */
#include "render/renderer/draws.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "render/cull/order.h"

namespace render::renderer {
namespace {

constexpr float kMinScale = 1.1920929e-7f;
constexpr std::uint8_t kCameraRegionShadowOnly = 3;
// Insertion below this length, an unstable sort with the places as tie-break from it on.
constexpr std::size_t kInsertionSortLimit = 21;

// Packs group into bits 0-7, sort key into 8-15 and order key into 32-63. This is a layout, not a
// ranking: sort key 4 with order key 9 packs to a larger number than sort key 5 with order key 1,
// yet has to be drawn first. A record without a prepared material counts as serial 0.
DrawOrderKey order_key_of(const DrawRecord& record) {
  const std::uint64_t key = std::uint64_t{record.order_group} | (std::uint64_t{record.sort_key} << 8) |
                            (std::uint64_t{record.order_key} << 32);
  return {.draw_key = key, .material_number = record.prepared ? record.prepared->serial : 0, .is_sky = record.is_sky != 0};
}

template <class Before>
void sort_records(std::vector<DrawRecord>& draws, Before before) {
  const auto compare = [&](const DrawRecord& a, const DrawRecord& b) { return before(order_key_of(a), order_key_of(b)); };
  if (draws.size() < kInsertionSortLimit) {
    // Swapping on a strict "before" leaves equal neighbours alone, which keeps this path stable.
    // Up to 20 records come through here, and their sequence fields are not touched.
    for (std::size_t i = 1; i < draws.size(); ++i)
      for (std::size_t j = i; j > 0 && compare(draws[j], draws[j - 1]); --j) std::swap(draws[j], draws[j - 1]);
    return;
  }
  // A stable sort would take a buffer of its own every call; the places make the unstable one stable.
  for (std::size_t i = 0; i < draws.size(); ++i) draws[i].sequence = static_cast<std::uint32_t>(i);
  // Sequence numbers are distinct, so no two records tie and the result is fully determined. Both
  // directions are tested because "not before" may also mean equal, and only then may the place
  // decide.
  std::sort(draws.begin(), draws.end(), [&](const DrawRecord& a, const DrawRecord& b) {
    const DrawOrderKey ka = order_key_of(a), kb = order_key_of(b);
    if (before(ka, kb)) return true;
    if (before(kb, ka)) return false;
    return a.sequence < b.sequence;
  });
}

// These arrays have static storage, so the spans technique_preference returns stay valid after the
// call.
constexpr std::array<std::size_t, 1> kOmni{22};
constexpr std::array<std::size_t, 1> kSpot{21};
constexpr std::array<std::size_t, 2> kSpotShadowed{23, 21};
constexpr std::array<std::size_t, 1> kUnlit{4};
constexpr std::array<std::size_t, 5> kSunShadowed{9, 8, 7, 5, 4};
constexpr std::array<std::size_t, 4> kSun{8, 7, 5, 4};
constexpr std::array<std::size_t, 3> kUnlitOrLightmap{7, 5, 4};
constexpr std::array<std::size_t, 4> kOmniScene{12, 7, 5, 4};
constexpr std::array<std::size_t, 5> kSpotSceneShadowed{11, 10, 7, 5, 4};
constexpr std::array<std::size_t, 4> kSpotScene{10, 7, 5, 4};
constexpr std::array<std::size_t, 1> kShadowDepth{2};
constexpr std::array<std::size_t, 1> kShadowColor{3};
constexpr std::array<std::size_t, 1> kFloatZ{1};
constexpr std::array<std::size_t, 1> kCookieBuild{30};
constexpr std::array<std::size_t, 1> kCookieReceivers{31};

}  // namespace

void sort_draws(std::vector<DrawRecord>& draws) { sort_records(draws, draws_before_sky_first); }
void sort_light_draws(std::vector<DrawRecord>& draws) { sort_records(draws, draws_before); }

// The match is case-sensitive and may sit anywhere in the rest of the name. A name that is empty
// or made of commas has nothing left to search and is not sky.
bool is_sky_material(std::string_view name) {
  const auto first = name.find_first_not_of(',');
  if (first == std::string_view::npos) return false;
  return name.substr(first).find("sky") != std::string_view::npos;
}

std::span<const std::size_t> technique_preference(ViewKind kind, const TechniqueChoice& choice,
                                                  std::span<const LightRecord> lights, std::uint8_t light,
                                                  bool spot_shadow) {
  switch (kind) {
    case ViewKind::OmniLight: return kOmni;
    // The two lists are arrays of different lengths and so different types; the cast gives the
    // conditional a common one.
    case ViewKind::SpotLight: return spot_shadow ? std::span<const std::size_t>(kSpotShadowed) : kSpot;
    case ViewKind::Shadow: return choice.shadow_mode == 2 ? kShadowColor : kShadowDepth;
    case ViewKind::FloatZ: return kFloatZ;
    case ViewKind::CookieBuild: return kCookieBuild;
    case ViewKind::CookieReceivers: return kCookieReceivers;
    case ViewKind::Scene: break;
  }
  // From here on the view is the scene, and the order of the checks is the priority. Fullbright
  // beats the sun, and the sun beats the light list, so a sun index of 9 works with only four
  // lights and ignores lights_allowed.
  if (choice.fullbright) return kUnlit;
  if (light == choice.sun_light) return choice.sun_shadows ? std::span<const std::size_t>(kSunShadowed) : kSun;
  // The range test has to come first because it guards the indexing after it.
  if (light >= lights.size() || lights[light].state == kLightOff || !choice.lights_allowed) return kUnlitOrLightmap;
  switch (lights[light].kind) {
    case kOmniLight: return kOmniScene;
    case kSpotLight: return spot_shadow ? std::span<const std::size_t>(kSpotSceneShadowed) : kSpotScene;
    default: return kUnlitOrLightmap;
  }
}

bool draws_in_view(const assets::zone::Material& material, ViewKind kind) {
  if (material.camera_region != kCameraRegionShadowOnly) return true;
  return kind == ViewKind::Shadow || kind == ViewKind::FloatZ || kind == ViewKind::CookieBuild;
}

std::optional<std::size_t> static_model_lod(const assets::zone::StaticModelDraw& model, const Vec3& view_origin,
                                            const LodFactors& factors) {
  if (!model.model) return std::nullopt;
  float squared = 0;
  for (std::size_t k = 0; k < 3; ++k) squared += (model.origin[k] - view_origin[k]) * (model.origin[k] - view_origin[k]);
  const float d = std::sqrt(squared) * factors.rigid_scale + factors.rigid_bias;
  // Culling uses the distance before the model's scale is applied. A model exactly at its cull
  // distance is dropped, and a limit of zero or less turns the test off.
  if (model.cull_distance > 0 && !(d < model.cull_distance)) return std::nullopt;
  // The floor keeps a zero or negative scale from reaching the division below.
  const float scale = std::max(model.scale, kMinScale);
  const auto& lods = model.model->lod_info;
  const std::size_t count = std::clamp<std::size_t>(model.model->num_lods, 1, lods.size());
  // The first level whose switch distance lies strictly beyond the scaled distance wins, and a
  // switch distance of 0 has no limit. With switches at 500 and 1000, a model of scale 2 at 900 is
  // judged at 450 and gets level 0.
  for (std::size_t k = 0; k < count; ++k)
    if (lods[k].dist == 0 || lods[k].dist > d / scale) return k;
  return std::nullopt;
}

// Entries are blocks of 4 by 4, 64 to a row across a width of 256, and the +2 and -2 aim at a
// block's middle. Index 63 gives column 254 in the first row; index 64 wraps to column 2 and moves
// down to row 6.
std::array<float, 2> static_model_lighting(std::uint32_t index, std::uint32_t lighting_rows) {
  const std::uint32_t handle = index + 1;
  return {static_cast<float>((handle * 4 - 2) % 256) / 256.0f,
          static_cast<float>(((handle - 1) >> 6) * 4 + 2) / static_cast<float>(lighting_rows)};
}

std::uint8_t reflection_probe_at(const assets::zone::GfxWorld& world, const Vec3& point) {
  const auto& nodes = world.nodes;
  const auto& planes = *world.planes;
  const std::size_t cells = world.cells.size();
  std::optional<std::size_t> cell;
  // Every step moves forward through the list, so the walk ends within its length.
  std::size_t at = 0;
  // A word of 0 ends the walk, 1 to cells names a cell, and anything larger names a plane. With
  // two cells, word 2 is the second cell and word 3 is plane 0. The word after a plane is the skip
  // to its back side, while the front side starts right behind that pair.
  while (at < nodes.size()) {
    const std::size_t word = nodes[at];
    if (word == 0) break;
    if (word <= cells) {
      cell = word - 1;
      break;
    }
    const std::size_t plane = word - cells - 1;
    if (plane >= planes.size()) break;
    const auto& p = planes[plane];
    const float distance = p.normal[0] * point[0] + p.normal[1] * point[1] + p.normal[2] * point[2] - p.dist;
    // A point lying on the plane counts as in front.
    if (distance >= 0) {
      at += 2;
    } else {
      if (at + 1 >= nodes.size() || nodes[at + 1] == 0) break;
      at += nodes[at + 1];
    }
  }
  const std::size_t probes = world.reflection_probes.size();
  std::optional<std::uint8_t> best;
  float best_distance = 0;
  // Keeps the nearest candidate by squared distance. Indices past the probe list are ignored, and
  // on a tie the earlier candidate stays.
  const auto consider = [&](std::size_t candidate) {
    if (candidate >= probes) return;
    const auto& origin = world.reflection_probes[candidate].origin;
    float squared = 0;
    for (std::size_t k = 0; k < 3; ++k) squared += (origin[k] - point[k]) * (origin[k] - point[k]);
    if (!best || squared < best_distance) {
      best = static_cast<std::uint8_t>(candidate);
      best_distance = squared;
    }
  };
  // A cell that was found but lists no usable probe yields 0; the search over the whole world is
  // for points without a cell. That search leaves out probe 0, which doubles as the fallback
  // answer, and stops at 254 so the index fits a byte.
  if (cell) {
    for (const std::uint8_t candidate : world.cells[*cell].bytes) consider(candidate);
  } else {
    const std::size_t last = std::min<std::size_t>(probes, 255);
    for (std::size_t candidate = 1; candidate < last; ++candidate) consider(candidate);
  }
  return best.value_or(0);
}

// Relies on put keeping the entries in key order. The returned pointer goes into the vector, so a
// later put may invalidate it.
const BankCache::Banks* BankCache::find(const Key& key) const {
  const auto at = std::ranges::lower_bound(entries_, key, {}, &std::pair<Key, Banks>::first);
  return at != entries_.end() && at->first == key ? &at->second : nullptr;
}

void BankCache::put(const Key& key, const Banks& banks) {
  // The lower bound is also the insertion point that keeps the order. An existing key has its
  // offsets replaced, so keys stay unique.
  const auto at = std::ranges::lower_bound(entries_, key, {}, &std::pair<Key, Banks>::first);
  if (at != entries_.end() && at->first == key) {
    at->second = banks;
  } else {
    entries_.insert(at, {key, banks});
  }
}

std::pair<std::uint32_t, std::uint32_t> draw_constants(std::vector<std::array<float, 4>>& staging,
                                                       const material::PreparedMaterial& prepared,
                                                       const material::FrameConstants& frame,
                                                       const material::ObjectConstants& object, BankCache& banks,
                                                       std::uint8_t light) {
  const auto key = std::pair{prepared.serial, light};
  const auto cached = banks.find(key);
  // Returns the byte offset of one stage's bank, either the cached one or that of a bank appended
  // here. Vertex and pixel stages are judged separately, so one can be reused while the other is
  // rewritten.
  const auto stage_bank = [&](std::span<const material::ConstantValue> literals,
                              std::span<const material::CodeConstantRef> code, std::optional<std::uint32_t> reuse) {
    // A stage that reads one of these indices gets a fresh bank on every draw, even when the cache
    // has an entry.
    const bool shared = std::none_of(code.begin(), code.end(), [](const material::CodeConstantRef& ref) {
      return ref.index == 17 || ref.index == 53 || ref.index >= 55;
    });
    if (reuse && shared) return *reuse;
    std::size_t used = 0;
    for (const auto& value : literals) used = std::max<std::size_t>(used, value.reg + 1);
    for (const auto& ref : code) used = std::max<std::size_t>(used, ref.reg + 1);
    // Rounds up to whole groups of 16 vectors and never below one group: 21 registers take 32
    // vectors, none take 16. With 16-byte vectors this keeps each bank on a 256-byte boundary as
    // long as staging started on one.
    const std::size_t vectors = std::max(kBankVectors, (used + kBankVectors - 1) / kBankVectors * kBankVectors);
    const std::size_t first = staging.size();
    // Registers nobody writes read as zero. The resize may move the storage, so the bank is
    // addressed by index and the span is made afterwards.
    staging.resize(first + vectors, std::array<float, 4>{});
    for (const auto& value : literals) staging[first + value.reg] = value.value;
    material::write_code_constants(frame, code, object, std::span(staging).subspan(first, vectors));
    return static_cast<std::uint32_t>(first * 16);
  };
  // The offsets are copied out of the entry here, before put changes the cache.
  const auto reuse_vs = cached ? std::optional(cached->first) : std::nullopt;
  const auto reuse_ps = cached ? std::optional(cached->second) : std::nullopt;
  const std::uint32_t vs = stage_bank(prepared.vs_constants, prepared.vs_code_constants, reuse_vs);
  const std::uint32_t ps = stage_bank(prepared.ps_constants, prepared.ps_code_constants, reuse_ps);
  banks.put(key, {vs, ps});
  return {vs, ps};
}

}  // namespace render::renderer
