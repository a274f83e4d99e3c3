/*
 * Draws one frame. render_frame settles the targets, culls the world, builds geometry and draw
 * lists, uploads the staged constants, then records the passes in the order they depend on each
 * other and submits them. The renderer carries what the list builders read, while FrameState keeps
 * lists and scratch whose storage is reused by the next frame. The client's models, meshes and
 * lights are moved out, extended for the frame and cut back to their old length before the return.
 * Whatever stages constants has to run before the upload.
 */
#include "render/frame/render_frame.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <iterator>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "logging/log.h"
#include "render/cull/cull.h"
#include "render/frame/client_geometry.h"
#include "render/frame/effect_inputs.h"
#include "render/frame/filters.h"
#include "render/frame/frame_rules.h"
#include "render/material/pipeline.h"
#include "render/renderer/draw_lists.h"
#include "render/renderer/targets.h"
#include "render/renderer/view.h"
#include "render/skin/dynamic.h"
#include "render/world/geometry/geometry.h"
#include "util/check.h"

namespace render::renderer {
namespace {

using gpuapi::LoadOp;
using gpuapi::StoreOp;
using Clock = std::chrono::steady_clock;

// Side of one sun cascade in texels. The cascades are stacked downwards in one target, cascade i
// starting at y = 1024 * i.
constexpr std::uint32_t kSunSide = 1024;
constexpr std::uint32_t kSpotSide = 512;
// The cookie atlas is 128 wide and 1,024 high, so it holds eight of these cells in a column.
constexpr std::uint32_t kCookieCell = 128;
// View models are drawn into the depth range 0 to 0.05. The scene pass and the lights' view-model
// draws share the value, so a surface lands at the same depth both times.
constexpr float kViewModelDepth = 0.05f;

// The lighting atlas's dynamic entries as the frame geometry asks for them.
class AtlasLighting final : public LightingSource {
 public:
  // Keeps a reference, so the geometry must outlive this object; render_frame makes one on its
  // stack for a single build.
  explicit AtlasLighting(WorldGeometry& geometry) : geometry_(geometry) {}
  std::optional<LightingPlace> request(const Vec3& point, std::uint8_t light_flag) override {
    const auto entry = dynamic_lighting_entry(geometry_, point, light_flag);
    // No entry is passed on as no place, and the caller has to cope with that.
    if (!entry) return std::nullopt;
    return LightingPlace{.uv = lighting_coordinates(geometry_.lighting, entry->handle),
                         .primary_light = entry->primary_light};
  }

 private:
  WorldGeometry& geometry_;
};

// The sun probe's sight test through the world's collision data; none without it.
class WorldSight final : public sun_probe::SunSight {
 public:
  explicit WorldSight(const SightTester& tester) : tester_(tester) {}
  // The third argument of the interface is not used by this test.
  bool blocked(const Vec3& from, const Vec3& to, std::uint32_t&) override { return tester_.is_blocked(from, to); }

 private:
  const SightTester& tester_;
};

// Zero gives 1, 300 gives 512, and a power of two stays as it is. Above 2^63 bit_ceil has no
// defined result.
std::uint64_t next_power_of_two(std::uint64_t n) { return std::bit_ceil(std::max<std::uint64_t>(n, 1)); }

gpuapi::Buffer make_buffer(const gpu::GpuContext& context, std::string label, std::uint64_t size,
                           gpuapi::BufferUsage usage) {
  auto buffer = context.device.create_buffer({.label = std::move(label), .size = size, .usage = usage});
  // A refusal goes to the context's error list and comes back as an empty buffer, which the
  // callers test for.
  if (!buffer) {
    gpu::record_error(context, buffer.error().message);
    return {};
  }
  return std::move(*buffer);
}

// A larger "constant banks" buffer, and the two bind groups over its first window made again.
void grow_constant_banks(Renderer& renderer, std::uint64_t vectors) {
  const auto& context = *renderer.gpu;
  // Sizes are counted in vectors of 16 bytes, with 256 spare ones asked for. 1,000 staged vectors
  // need 1,256, which rounds up to 2,048 vectors or 32,768 bytes.
  const auto want = next_power_of_two(vectors + 256);
  if (renderer.constant_bank_vectors >= vectors + 256 && renderer.constant_banks) return;
  auto banks = make_buffer(context, "constant banks", want * 16, gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst);
  if (!banks) return;  // the old, smaller buffer stays; its reason is in the context's error list
  renderer.constant_banks = std::move(banks);
  // Updated together with the buffer and only after it was made, so the count always describes the
  // buffer held.
  renderer.constant_bank_vectors = want;
  // Bind groups refer to one particular buffer, so replacing the buffer means making them again.
  const gpuapi::BufferBinding window{.buffer = renderer.constant_banks, .offset = 0, .size = kConstantWindowBytes};
  auto vs = context.device.create_bind_group(
      {.label = "vs constants", .layout = renderer.materials->vs_constants_layout, .entries = {{.binding = 0, .buffer = window}}});
  auto ps = context.device.create_bind_group(
      {.label = "ps constants",
       .layout = renderer.materials->ps_constants_layout,
       .entries = {{.binding = 0, .buffer = window},
                   {.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = renderer.bool_constants}}}});
  if (!vs || !ps) {
    gpu::record_error(context, !vs ? vs.error().message : ps.error().message);
    renderer.vs_constants = {};
    renderer.ps_constants = {};
    return;
  }
  renderer.vs_constants = std::move(*vs);
  renderer.ps_constants = std::move(*ps);
}

void grow_skinned_vertices(Renderer& renderer, std::uint64_t bytes) {
  // Never shrinks: 70,000 bytes get a buffer of 131,072, which then serves smaller frames too. Old
  // contents are not carried over, as the caller writes the frame's bytes from offset 0
  // afterwards.
  if (bytes <= renderer.skinned_vertex_bytes && renderer.skinned_vertices) return;
  const auto want = next_power_of_two(bytes);
  auto buffer = make_buffer(*renderer.gpu, "skinned vertices", want,
                            gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst);
  if (!buffer) return;
  renderer.skinned_vertices = std::move(buffer);
  renderer.skinned_vertex_bytes = want;
}

// Puts the eye back into a matrix that expects positions relative to it, so that world positions
// can be used. Elements 12 to 14 are the translation: with the eye at x = 10, a world x of 12
// becomes 2 before the camera matrix applies.
Mat4 with_eye(const Mat4& camera_relative, const Vec3& eye) {
  Mat4 to_eye = kIdentity;
  for (std::size_t k = 0; k < 3; ++k) to_eye[12 + k] = -eye[k];
  return multiply(camera_relative, to_eye);
}

// Measured from the given start. The frame passes its own start each time, so the phase_ms entries
// are running totals: 2 for Setup and 5 for Dynamic means that Dynamic took 3 ms.
float ms_since(Clock::time_point start) {
  return std::chrono::duration<float, std::milli>(Clock::now() - start).count();
}

// Spot shadow mode 0 drops the spot target with what was chosen for it.
void spot_target(Renderer& renderer, FrameState& state) {
  const auto mode = renderer.settings.shadow_mode;
  if (mode == 0) {
    // The chosen spots name slots in the target, so they go with it. The bind groups are emptied
    // because they may still hold its view.
    if (renderer.spot_shadow) {
      renderer.spot_shadow.reset();
      state.spots.clear();
      renderer.spot_entries.clear();
      renderer.pass_bind_groups.clear();
    }
    return;
  }
  // Any mode other than 0 and 1 is compared as 2. A new target has new views, so the bind groups
  // are emptied again.
  if (!renderer.spot_shadow || renderer.spot_shadow->mode != (mode == 1 ? 1 : 2)) {
    renderer.spot_shadow = create_shadow_target(*renderer.gpu, mode, kSpotSide, "spot shadow");
    renderer.pass_bind_groups.clear();
  }
}

// Points at the renderer's own members and owns nothing. It has to be filled after the buffers
// have grown, and what it points at must stay put until recording ends.
struct Records {
  const gpuapi::BindGroup* vs = nullptr;
  const gpuapi::BindGroup* ps = nullptr;
  const gpuapi::Buffer* skinned = nullptr;
};

void record_list(gpuapi::RenderPass& pass, std::span<const DrawRecord> draws, const Records& r, const Viewport& viewport) {
  // Leaves before the pointers are followed, so an empty list records nothing into the pass.
  if (draws.empty()) return;
  record_draws(pass, draws, *r.vs, *r.ps, *r.skinned, viewport);
}

// A pass's timestamps when the frame is timed and a timed entry is left.
std::optional<gpuapi::RenderPassTimestampWrites> timestamps(Renderer& renderer, std::string_view label) {
  if (!renderer.timing) return std::nullopt;
  return gpu::timing::pass_timestamps(*renderer.timing, label);
}

// The post chain's textures the frame's draws sample, at the frame's size and format. Lent to the renderer
// while the frame builds its lists, so a target no material reads is never made.
class FramePostTextures final : public PostTextures {
 public:
  // Holds references to the frame's objects and must not outlive the frame.
  FramePostTextures(post::PostChain& chain, const gpu::GpuContext& context, const RenderSettings& settings,
                    std::uint32_t width, std::uint32_t height, gpuapi::TextureFormat format)
      : chain_(chain), context_(context), settings_(settings), width_(width), height_(height), format_(format) {}

  gpuapi::TextureView scene_copy() override {
    // The chain is told the frame's size and format before the target is asked for, so the view
    // belongs to a target of this frame.
    post::ensure_targets(chain_, width_, height_, format_);
    return post::target(chain_, context_, post::kSceneCopy).view;
  }
  gpuapi::TextureView float_z() override {
    // With feathering off the view comes from far_float_z, and no frame-sized depth target is
    // asked for here. Changing the setting therefore changes the texture that draws bind.
    if (settings_.float_z_feather == 0) return post::far_float_z(chain_, context_).view;
    post::ensure_targets(chain_, width_, height_, format_);
    return post::target(chain_, context_, post::kFloatDepth).view;
  }

 private:
  post::PostChain& chain_;
  const gpu::GpuContext& context_;
  const RenderSettings& settings_;
  std::uint32_t width_;
  std::uint32_t height_;
  gpuapi::TextureFormat format_;
};

// Takes the lent pointer back when the scope ends, whichever way the frame is left.
struct LentPostTextures {
  Renderer& renderer;
  ~LentPostTextures() { renderer.post_textures = nullptr; }
};

}  // namespace

// Everything but the post chain starts empty. The first frame thus makes its targets anew and has
// no previous time, which makes its step 0.
FrameState new_frame_state(const Renderer& renderer,
                           std::span<const std::shared_ptr<const assets::zone::Material>> code_materials) {
  FrameState state;
  state.post = post::new_chain(*renderer.gpu, code_materials);
  return state;
}

// The target view must have the given size and format, and the renderer must have a world. A
// nonzero scene.draws_per_submit cuts the frame into several submits and waits for the GPU between
// them; zero gives a single submit.
FrameStats render_frame(Renderer& renderer, FrameState& state, const FrameScene& scene,
                        const gpuapi::TextureView& target, gpuapi::TextureFormat format, std::uint32_t width,
                        std::uint32_t height) {
  // 1.
  const auto start = Clock::now();
  FrameStats stats;
  const auto& context = *renderer.gpu;
  auto& settings = renderer.settings;
  auto& targets = state.targets;
  // Filled again by note and record_post in the order the passes are recorded.
  state.passes.clear();

  // 2. 3.
  ensure_depth(targets, context, width, height);
  // Read once for the whole frame: the sun target, the shadow blocks and the colour attachments
  // must agree on it. Mode 0 leaves an existing sun target in place, unlike the spot target.
  const auto mode = settings.shadow_mode;
  if (mode != 0 && (!renderer.sun_shadow || renderer.sun_shadow->mode != (mode == 1 ? 1 : 2))) {
    renderer.sun_shadow = create_shadow_target(context, mode, kSunSide, "sun shadow");
    renderer.pass_bind_groups.clear();
  }
  // 4. 5.
  if (post::targets_changed(state.post, width, height, format) || settings.float_z_feather != renderer.seen_zfeather ||
      settings.outdoor != renderer.seen_outdoor)
    renderer.pass_bind_groups.clear();
  // Kept for the next frame's comparison. The feather setting decides which texture float_z
  // returns, so bind groups made under the old value would hold the wrong one.
  renderer.seen_zfeather = settings.float_z_feather;
  renderer.seen_outdoor = settings.outdoor;
  renderer.target_size = {width, height, 1};
  renderer.target_format = format;
  // Emptied before the first builder runs, as what is staged from here on belongs to this frame
  // and is uploaded from offset 0.
  renderer.constant_staging.clear();
  FramePostTextures post_textures(state.post, context, settings, width, height, format);
  // Points at a local object, so it must be cleared before this function returns.
  renderer.post_textures = &post_textures;
  // Declared after post_textures and so destroyed before it, which means the renderer never points
  // at a dead object.
  const LentPostTextures lent{renderer};

  // 6.
  if (renderer.timing) {
    // Poll does not wait. It lets work the GPU has finished complete before the timing of a new
    // frame begins.
    context.device.poll(gpuapi::PollType::Poll);
    gpu::timing::begin_frame(*renderer.timing, context);
  }

  // 7.
  ORVIK_CHECK(renderer.geometry.gfx_world != nullptr, "a renderer draws the world it was made for");
  const auto& gfx = *renderer.geometry.gfx_world;
  const float aspect = aspect_of(settings, width, height);
  renderer.lod_factors = lod_factors(settings, scene.fov_x, aspect);
  Sun sun{.direction = renderer.geometry.sun_direction, .color = renderer.geometry.sun_color};
  // The adjusted sun goes on to the view constants, the cascades and the cookies, so they all
  // follow a tweak together.
  if (settings.light_tweaks.any()) sun = sun_from_tweaks(settings.light_tweaks, gfx.sun, sun);
  auto main = main_view_constants(scene, settings,
                                  {.width = width,
                                   .height = height,
                                   .sun_direction = sun.direction,
                                   .sun_color = sun.color,
                                   .lighting_rows = renderer.geometry.lighting.rows_per_layer,
                                   .outdoor_lookup = gfx.lookup_matrix});
  // With the animation off the water is still updated, but at time 0, so it stands still in one
  // fixed state.
  material::update_water(renderer.materials->textures, context.queue, settings.water_animation != 0 ? scene.time : 0);

  // 8.
  const auto basis = view_basis(scene.yaw, scene.pitch, scene.roll);
  const Mat4 camera_view_projection = multiply(main.projection, main.view);
  auto& planes = state.planes;
  // The view matrix leaves the eye out while culling works on world positions, hence with_eye.
  cull::frustum_planes(with_eye(camera_view_projection, scene.origin), planes);
  // A distance of zero or less adds no plane, leaving the view unlimited by it. The planes are
  // used again when the dynamic lights are planned.
  if (settings.zfar > 0) planes.push_back(far_plane(scene.origin, basis.forward, settings.zfar));
  // The result is read by the spot, scene, light, cookie and float depth steps below, so
  // state.seen must not be written again during the frame.
  cull::visible_set(gfx, scene.origin, planes, state.cull_scratch, state.seen);
  const auto& seen = state.seen;
  stats.cells_visited = seen.cells_visited;
  stats.visible_surfaces = seen.surfaces.size();
  stats.phase_ms[static_cast<std::size_t>(Phase::Setup)] = ms_since(start);

  // 9.
  // The effect layer's models, batches and clouds join the client's lists for the frame, after them.
  const EffectDraws* effects = scene.effects;
  // Moved out, which leaves the renderer's list without them until it is put back after the
  // geometry is built. The count taken next marks where the client's part ends.
  auto models = std::move(renderer.models);
  const std::size_t model_count = models.size();
  if (effects) models.insert(models.end(), effects->models.begin(), effects->models.end());
  auto meshes = std::move(renderer.dynamic_meshes);
  const std::size_t mesh_count = meshes.size();
  // The state's list may be longer than what this frame fills, so the returned count and not its
  // size says how many meshes to lend.
  const std::size_t effect_mesh_count = effects ? effect_meshes(effects->batches, state.effect_meshes) : 0;
  const auto effect_begin = state.effect_meshes.begin();
  // Moved so that their vertex storage can return to the state at the end and be reused.
  meshes.insert(meshes.end(), std::make_move_iterator(effect_begin),
                std::make_move_iterator(effect_begin + static_cast<std::ptrdiff_t>(effect_mesh_count)));
  const std::uint32_t samples = sample_count(renderer, format);
  const sun_probe::SceneView view{.view_projection = camera_view_projection,
                                  .width = width,
                                  .height = height,
                                  .eye = scene.origin,
                                  .forward = basis.forward,
                                  .znear = settings.znear,
                                  .time_ms = scene_time_ms(scene.time)};
  // Without a sight tester the probe gets a null pointer and has to do without the test.
  std::optional<WorldSight> sight;
  if (renderer.geometry.sight_tester) sight.emplace(*renderer.geometry.sight_tester);
  const auto sprite = sun_probe::update_frame(renderer.sun_probe, context, renderer.sun_flare, settings.sun != 0, view,
                                              sight ? &*sight : nullptr,
                                              {.color = format, .depth = gpuapi::TextureFormat::Depth32Float, .samples = samples});
  // The post lights go in as copies, after the effects, so that the list is the client's again untouched.
  for (const DynamicMesh& light : renderer.post_lights) {
    // Lights that have nothing to draw are left out and not counted.
    if (!light.material || light.vertices.empty()) continue;
    meshes.push_back(light);
    ++stats.post_lights;
  }
  // The sun's quad is made in the frame state's mesh, which lends it to the frame's list and takes it back.
  const bool sun_sprite = sprite && renderer.sun_flare.sprite_material;
  // Remembered for the end of the frame, where the last mesh is taken to be the sun's. Nothing may
  // be added to meshes after it.
  if (sun_sprite) {
    quad_mesh(*sprite, renderer.sun_flare.sprite_material, state.sun_sprite);
    meshes.push_back(std::move(state.sun_sprite));
  }

  // 10.
  reset_dynamic_lighting(renderer.geometry);
  // Hands out entries of the dynamic lighting that was just reset, so nothing is left over from
  // the last frame.
  AtlasLighting lighting(renderer.geometry);
  build_frame_geometry(models, meshes,
                       {.eye = scene.origin,
                        .view = main.view,
                        .lod = renderer.lod_factors,
                        .light_grid_flag = settings.light_grid_flag,
                        .sun_light = static_cast<std::uint8_t>(gfx.sun_light_index),
                        .point_quads = renderer.point_quads},
                       lighting, renderer.frame_geometry);
  // Must follow the build, since it is the build that asks for entries through the lighting
  // source.
  upload_dynamic_lighting(renderer.geometry, context.queue);
  const auto& bytes = renderer.frame_geometry.bytes;
  if (!bytes.empty()) {
    // The buffer is grown first, as growing replaces it and would lose bytes written earlier.
    grow_skinned_vertices(renderer, bytes.size());
    if (renderer.skinned_vertices) context.queue.write_buffer(renderer.skinned_vertices, 0, std::as_bytes(std::span(bytes)));
  }
  // A view into the frame geometry, used by nearly every list below, so that geometry must stay
  // unchanged until the lists are built.
  const std::span<const SkinnedSurface> skinned = renderer.frame_geometry.skinned;
  stats.phase_ms[static_cast<std::size_t>(Phase::Dynamic)] = ms_since(start);

  // The models are the frame's for the views below; the builders read them from the renderer.
  renderer.models = std::move(models);

  // 11. Every draw-list builder of the frame adds to these.
  ListCounters counters;
  // The answer is used twice: it tells the scene's draws whether they have sun shadows, and it
  // decides whether the cascade pass is recorded.
  const bool sun_shadows =
      sun_cascade_views(renderer, main, scene, aspect, sun.direction, skinned, state.cascades, counters, state.list_scratch);
  stats.phase_ms[static_cast<std::size_t>(Phase::SunShadow)] = ms_since(start);

  // 12.
  const float step = frame_step(scene.time, state.previous_time);
  // Stored after the step was taken; the other way round each step would be 0. From 5.0 to 5.5 s
  // the step is held to 0.1.
  state.previous_time = scene.time;
  // Has to come before the test of spot_shadow below, because it may drop or replace the target.
  spot_target(renderer, state);
  // The spot draws and the entry maps are written over in place: the same spots frame after frame make
  // nothing new.
  std::size_t spot_draw_count = 0;
  // Gives out the next kept entry and grows the list when none is left. World spots and then
  // dynamic lights draw from the same count. Use the returned reference before the next call,
  // which may move the entries.
  const auto next_spot_draws = [&](std::uint32_t slot) -> std::vector<DrawRecord>& {
    if (spot_draw_count == state.spot_draws.size()) state.spot_draws.emplace_back();
    auto& entry = state.spot_draws[spot_draw_count++];
    entry.slot = slot;
    return entry.draws;
  };
  auto& spot_entries = state.spot_entries;
  if (renderer.spot_shadow && settings.spot_shadows != 0 && settings.lights_allowed != 0) {
    choose_world_spots(state.spots, gfx, renderer.lights, seen.surfaces, seen.static_models,
                       {.eye = scene.origin,
                        .forward = basis.forward,
                        .step = step,
                        .fade_time = settings.spot_shadow_fade_time,
                        .limit = settings.spot_shadow_limit},
                       state.chosen);
    // True for a light that is no longer chosen. Both maps lose such lights, while those that stay
    // keep their nodes and are overwritten in the loop.
    const auto not_chosen = [&](const auto& entry) {
      return std::ranges::none_of(state.chosen, [&](const ChosenSpot& c) { return c.light == entry.first; });
    };
    std::erase_if(spot_entries, not_chosen);
    std::erase_if(renderer.spot_entries, not_chosen);
    ObjectLists& casters = state.list_scratch.casters;
    std::vector<SkinnedSurface>& reached = state.list_scratch.reached;
    // Each turn overwrites the shared scratch lists, so the draws are made from them before the
    // next light is handled.
    for (const auto& chosen : state.chosen) {
      spot_entries[chosen.light] = chosen.entry;
      renderer.spot_entries[chosen.light] = chosen.slot;
      const auto& light = renderer.lights[chosen.light];
      const auto block = spot_shadow_block(chosen.view_projection, scene.origin, mode, light.radius);
      auto& light_planes = state.list_scratch.planes;
      cull::frustum_planes(chosen.view_projection, light_planes);
      spot_light_casters(gfx, chosen.light, light_planes, casters);
      // The world light is restated as a dynamic spot so that the same test can find the skinned
      // surfaces and models it reaches.
      const dlight::DynamicLight as_spot{.kind = dlight::LightKind::Spot,
                                         .axis = light.direction,
                                         .cos_inner = light.cos_inner,
                                         .cos_outer = light.cos_outer,
                                         .origin = light.origin,
                                         .color = light.color,
                                         .radius = light.radius};
      items_in_light(skinned, renderer.models, as_spot, reached);
      spot_shadow_draws(next_spot_draws(chosen.slot), renderer, block, casters, reached, scene.origin, counters);
    }
  } else {
    // Cleared on both sides, so that no light keeps a slot or a fade from an earlier frame.
    state.spots.clear();
    state.chosen.clear();
    spot_entries.clear();
    renderer.spot_entries.clear();
  }
  if (settings.lights_allowed != 0) {
    // Runs after the spots were chosen, because the blocks take in their entries.
    world_light_blocks(main, renderer.lights, scene.origin, spot_entries, state.light_blocks);
  } else {
    state.light_blocks.clear();
  }
  // Uses the same sample count as scene_key below; the scene's pipelines and attachments must
  // match in it.
  ensure_multisample(targets, context, width, height, format, samples);
  stats.phase_ms[static_cast<std::size_t>(Phase::SpotShadow)] = ms_since(start);

  // 13.
  const material::Target scene_key{.color = format, .depth = gpuapi::TextureFormat::Depth32Float, .samples = samples};
  // One setting governs both the split of the scene list and the view models' distortion draws.
  const bool distortion = settings.post_scene_split != 0;
  const ListRequest scene_request{.kind = ViewKind::Scene,
                                  .sun_shadows = sun_shadows,
                                  .frame = &main,
                                  .light_frames = &state.light_blocks,
                                  .target = scene_key,
                                  .view_origin = scene.origin};
  world_draws(state.scene, renderer, scene_request, seen.surfaces, seen.static_models, counters);
  // Asked before skinned surfaces and meshes join the list, so it speaks of the world alone.
  const bool world_drawn = !state.scene.empty();
  skinned_draws(state.scene, renderer, scene_request, skinned, renderer.models, false);
  stats.faded_mesh_draws =
      dynamic_mesh_draws(state.scene, renderer, scene_request, renderer.frame_geometry.dynamic, meshes);
  // Sorted before the split, which keeps the order, so both resulting lists come out sorted.
  sort_draws(state.scene);
  state.post_scene.clear();
  split_post_scene(state.scene, state.post_scene, distortion);
  const auto view_model = view_model_constants(main, scene, settings, width, height);
  // Copied entry by entry over the last frame's, whose nodes stay.
  std::erase_if(state.view_model_light_blocks, [&](const auto& entry) { return !state.light_blocks.contains(entry.first); });
  // The view models are lit by the same lights but have their own projection. If the scene has two
  // lights, the map ends with two blocks that differ from the scene's in the projection alone.
  for (const auto& [index, block] : state.light_blocks) {
    auto& copy = state.view_model_light_blocks[index];
    copy = block;
    copy.projection = view_model.projection;
  }
  state.view_models.clear();
  // The last argument is true here and false for the scene list, which keeps the view models in a
  // list of their own with its own depth range.
  skinned_draws(state.view_models, renderer,
                {.kind = ViewKind::Scene,
                 .frame = &view_model,
                 .light_frames = &state.view_model_light_blocks,
                 .target = scene_key,
                 .view_origin = scene.origin},
                skinned, renderer.models, true);
  // Their distortion draws are kept or dropped but not moved to the post-scene list.
  drop_distortion(state.view_models, distortion);
  stats.world_drawn = world_drawn ? 1 : 0;
  stats.phase_ms[static_cast<std::size_t>(Phase::SceneDraws)] = ms_since(start);

  // 14. The client's lights are the frame's for the phase and go back unchanged.
  auto lights_in = std::move(renderer.dynamic_lights);
  // Taken before the effects' lights are added, so that exactly those can be cut off again.
  const std::size_t light_count = lights_in.size();
  if (effects) append_effect_lights(effects->lights, spot_settings(settings), lights_in);
  // Gets the number of spot entries the world lights already took, so that the plan can allow for
  // them.
  plan_dynamic_lights(lights_in, settings, renderer.light_attenuation, gfx, seen.surfaces, seen.static_models,
                      {.main = &main,
                       .camera_view_projection = camera_view_projection,
                       .planes = planes,
                       .eye = scene.origin,
                       .width = width,
                       .height = height,
                       .spot_target = renderer.spot_shadow.has_value() && settings.dynamic_spot_shadows != 0,
                       .spot_entries = static_cast<std::uint32_t>(spot_draw_count)},
                      state.light_views, state.plan_scratch);
  // The two pipelines serve the light passes, so a scene without lights never has them made here.
  if (!state.light_views.empty()) ensure_alpha_fill(targets, context, format, samples);
  // The lights' and cookies' lists are kept from frame to frame and written over.
  std::size_t light_lists = 0;
  for (const auto& light_view : state.light_views) {
    const auto& light = lights_in[light_view.light];
    // A light with a slot also adds its shadow casters to the spot atlas, after those of the
    // world's spots.
    if (light_view.spot_slot) {
      const auto block = spot_shadow_block(light_view.view_projection, scene.origin, mode, light.radius);
      spot_shadow_draws(next_spot_draws(*light_view.spot_slot), renderer, block, light_view.receivers, skinned,
                        scene.origin, counters);
    }
    // Entries are reused by position and the list grows only when this frame has more lights than
    // it holds.
    if (light_lists == state.lights.size()) state.lights.emplace_back();
    ScissoredLight& entry = state.lights[light_lists++];
    entry.rect = light_view.rect;
    dynamic_light_lists(renderer, light, light_view, scene_key, scene.origin, view_model.projection, skinned, entry.lists,
                        counters, state.list_scratch);
    stats.light_draws += entry.lists.draws.size() + entry.lists.view_model_draws.size();
  }
  // Cuts off what earlier, busier frames left: with three entries held and two lights planned, the
  // third goes. The same holds for the spot draws, so no slot may be asked for after this.
  state.lights.resize(light_lists);
  state.spot_draws.resize(spot_draw_count);
  stats.scissored_lights = state.lights.size();
  const bool world_has_sun = gfx.sun_light_def != nullptr;
  plan_cookies(renderer.models, settings, world_has_sun, scene.origin, sun.direction, gfx, seen.surfaces,
               seen.static_models, state.cookie_views, state.plan_scratch);
  // The atlas is not made before there is something to draw into it. Once made, its new view
  // replaces the renderer's and the bind groups over the old one are emptied.
  if (!state.cookie_views.empty() && ensure_cookie_targets(targets, context)) {
    renderer.shadow_cookies = targets.cookie_atlas ? targets.cookie_atlas->view : gpuapi::TextureView{};
    renderer.pass_bind_groups.clear();
  }
  // Grown before the loop fills entries by index, and cut to the exact number after it.
  if (state.cookies.size() < state.cookie_views.size()) state.cookies.resize(state.cookie_views.size());
  for (std::size_t i = 0; i < state.cookie_views.size(); ++i)
    cookie_lists(renderer, state.cookie_views[i], main, scene_key, scene.origin, skinned, state.cookies[i], counters,
                 state.list_scratch);
  state.cookies.resize(state.cookie_views.size());
  stats.cookies_drawn = state.cookies.size();
  // Removes the effects' lights from the end, leaving the client's in their old order.
  lights_in.resize(light_count);
  renderer.dynamic_lights = std::move(lights_in);
  stats.phase_ms[static_cast<std::size_t>(Phase::Lights)] = ms_since(start);

  // 15.
  material::take_deferred(*renderer.materials, state.deferred);
  // The sum of two sources: 3 deferred draws and 2 skipped by the list builders give 5.
  stats.skipped_draws = state.deferred.count + counters.skipped;
  {
    // Each exchange reads and zeroes a counter in one step, so work counted by another thread in
    // between is not lost but falls to a later frame. Times are kept in microseconds and reported
    // in milliseconds.
    auto& shared = *renderer.materials->stats;
    stats.late_pipeline_builds = shared.late_pipelines.exchange(0);
    stats.late_pipeline_ms = static_cast<double>(shared.late_pipeline_us.exchange(0)) / 1000;
    stats.late_preparations = shared.preparations.exchange(0);
    stats.late_preparation_ms = static_cast<double>(shared.preparation_us.exchange(0)) / 1000;
    // The list is not atomic like the counters, so it is taken under its mutex. The clear gives
    // the moved-from list a known empty state.
    const std::lock_guard lock(renderer.materials->late_work_mutex);
    stats.late_work = std::move(renderer.materials->late_work);
    renderer.materials->late_work.clear();
  }
  const std::span<const DrawRecord> feathered[] = {state.scene, state.post_scene, state.view_models};
  // Two separate needs: a draw that reads depth while feathering is on, or an active depth of
  // field, which counts even when no draw reads it.
  const bool float_z = (settings.float_z_feather != 0 && reads_float_z(feathered)) ||
                       post::depth_of_field(settings).active;
  state.float_z.clear();
  // Stays null when float depth is not needed, and the pass is then left out.
  const post::PostTarget* float_z_target = nullptr;
  if (float_z) {
    post::ensure_targets(state.post, width, height, format);
    float_z_target = &post::target(state.post, context, post::kFloatDepth);
    // Always one sample and R32Float, whatever the scene uses. View models and dynamic meshes are
    // not added to this list.
    const ListRequest request{.kind = ViewKind::FloatZ,
                              .frame = &main,
                              .target = {.color = gpuapi::TextureFormat::R32Float,
                                         .depth = gpuapi::TextureFormat::Depth32Float,
                                         .samples = 1},
                              .view_origin = scene.origin};
    world_draws(state.float_z, renderer, request, seen.surfaces, seen.static_models, counters);
    skinned_draws(state.float_z, renderer, request, skinned, renderer.models, false);
  }
  stats.float_z_prepared = float_z ? 1 : 0;
  stats.static_models_drawn = counters.static_models_drawn;
  stats.brush_models_drawn = counters.brush_models_drawn;
  stats.phase_ms[static_cast<std::size_t>(Phase::FloatZ)] = ms_since(start);

  // 16.
  const bool post_scene = !state.post_scene.empty();
  // Told whether post-scene draws follow, because the chain is recorded in two halves around them.
  post::plan(state.post,
             {.width = width,
              .height = height,
              .znear = settings.znear,
              .post_scene_follows = post_scene,
              .settings = &settings,
              .effects = &state.post.effects,
              .flare = renderer.sun_probe.flare,
              .tint = renderer.sun_probe.tint,
              .flare_material = renderer.sun_flare.flare_material},
             format);
  const auto& plan = state.post.plan;
  const post::PassInputs post_inputs{.context = &context,
                                     .materials = renderer.materials.get(),
                                     .textures = &renderer.textures,
                                     .constant_staging = &renderer.constant_staging,
                                     .output = target,
                                     .output_size = {width, height},
                                     .output_format = format};
  // Both halves receive the staging list through post_inputs, so they must be prepared before the
  // constants are uploaded.
  post::prepare_passes(state.post, post_inputs, plan.first, state.first_post);
  post::prepare_passes(state.post, post_inputs, plan.second, state.second_post);
  post::write_quads(state.post, context.queue);
  gpuapi::TextureView scene_target = target;
  // The scene goes straight to the output unless the plan wants it in a texture of its own. If
  // that texture could not be made, the output is used after all.
  if (plan.scene_to_target) {
    const auto& colour = post::target(state.post, context, post::kSceneColour);
    if (colour.texture) scene_target = colour.view;
  }
  // Nothing may be staged after this point: the buffer is sized and written from what the list
  // holds now.
  grow_constant_banks(renderer, renderer.constant_staging.size());
  if (!renderer.constant_staging.empty() && renderer.constant_banks)
    context.queue.write_buffer(renderer.constant_banks, 0, std::as_bytes(std::span(renderer.constant_staging)));
  stats.phase_ms[static_cast<std::size_t>(Phase::ConstantUpload)] = ms_since(start);

  // 17.
  const Records records{&renderer.vs_constants, &renderer.ps_constants, &renderer.skinned_vertices};
  // For the passes that set their own viewport; in_scene below is the counterpart for the scene's
  // passes.
  const Viewport elsewhere{.scene = false, .width = width, .height = height};
  auto encoder = context.device.create_command_encoder();
  // Hands what is recorded so far to the GPU and waits for it (a frame in pieces only).
  auto hand_over_piece = [&] {
    // Does nothing when the frame goes out in one submit. Otherwise no pass may be open at the
    // call, since an encoder cannot be finished while one is, and recording goes on in a new
    // encoder.
    if (scene.draws_per_submit == 0) return;
    context.queue.submit(encoder.finish());
    ++stats.submits;
    context.device.poll(gpuapi::PollType::Wait);
    encoder = context.device.create_command_encoder();
  };
  auto note = [&](std::string_view label, const std::optional<gpuapi::RenderPassTimestampWrites>& writes) {
    // Untimed passes are listed too, with the flag false.
    state.passes.push_back({std::string(label), writes.has_value()});
  };
  // The number of colour attachments in the shadow passes: one in mode 2, else none and depth
  // alone.
  const std::uint32_t shadow_mode_colour = mode == 2 ? 1 : 0;

  // 1: the sun's cascades.
  if (sun_shadows && renderer.sun_shadow) {
    const logging::Span span("pass", {{"name", "sun shadow"}});
    const auto& sun_target = *renderer.sun_shadow;
    const auto writes = timestamps(renderer, "sun shadow");
    note("sun shadow", writes);
    // In a frame in pieces each cascade is a piece, its pass keeping the cascades drawn before it.
    const std::size_t per_pass = scene.draws_per_submit != 0 ? 1 : state.cascades.size();
    for (std::size_t first = 0; first < state.cascades.size(); first += per_pass) {
      const std::size_t end = std::min(state.cascades.size(), first + per_pass);
      // A clear wipes the entire target and not just the viewport, so passes after the first must
      // load or they would erase the cascades already drawn.
      const LoadOp load = first == 0 ? LoadOp::Clear : LoadOp::Load;
      if (first != 0) hand_over_piece();
      std::optional<gpuapi::RenderPassColorAttachment> colour[1];
      if (shadow_mode_colour)
        colour[0] = gpuapi::RenderPassColorAttachment{
            .view = sun_target.color_view, .load_op = load, .clear_value = {1, 1, 1, 1}};
      // The timestamps go to the last of these passes alone, so that one pair is not written by
      // several passes.
      auto pass = encoder.begin_render_pass(
          {.label = "sun shadow",
           .color_attachments = std::span(colour, shadow_mode_colour),
           .depth_stencil_attachment =
               gpuapi::RenderPassDepthStencilAttachment{.view = sun_target.depth_view, .depth_load_op = load},
           .timestamp_writes = end == state.cascades.size() ? writes : std::nullopt});
      for (std::size_t i = first; i < end; ++i) {
        // Cascade 1 starts at y = 1,024, directly below cascade 0.
        pass.set_viewport(0, static_cast<float>(kSunSide * i), kSunSide, kSunSide, 0, 1);
        record_list(pass, state.cascades[i].draws, records, elsewhere);
      }
    }
    stats.shadow_draws += state.cascades[0].draws.size() + state.cascades[1].draws.size();
  }
  // 2: the cookie atlas.
  if (!state.cookies.empty() && targets.cookie_atlas && targets.cookie_depth) {
    const logging::Span span("pass", {{"name", "shadow cookies"}});
    const auto writes = timestamps(renderer, "shadow cookies");
    note("shadow cookies", writes);
    // Parts of the atlas without casters stay at middle grey with alpha 0.
    const std::optional<gpuapi::RenderPassColorAttachment> colour[] = {
        gpuapi::RenderPassColorAttachment{.view = targets.cookie_atlas->view, .clear_value = {0.5, 0.5, 0.5, 0.0}}};
    auto pass = encoder.begin_render_pass(
        {.label = "shadow cookies",
         .color_attachments = colour,
         .depth_stencil_attachment =
             gpuapi::RenderPassDepthStencilAttachment{.view = targets.cookie_depth->view, .depth_store_op = StoreOp::Discard},
         .timestamp_writes = writes});
    for (const auto& cookie : state.cookies) {
      // Leaves a border of one texel around each cell. Cell 2 starts at y = 257 and is 126 texels
      // on a side, so two cleared texels separate it from its neighbour.
      pass.set_viewport(1, static_cast<float>(kCookieCell * cookie.cell + 1), kCookieCell - 2, kCookieCell - 2, 0, 1);
      record_list(pass, cookie.casters, records, elsewhere);
    }
  }
  // 3: the spot atlas.
  if (!state.spot_draws.empty() && renderer.spot_shadow) {
    const logging::Span span("pass", {{"name", "spot shadow"}});
    const auto& spot = *renderer.spot_shadow;
    const auto writes = timestamps(renderer, "spot shadow");
    note("spot shadow", writes);
    std::optional<gpuapi::RenderPassColorAttachment> colour[1];
    if (shadow_mode_colour)
      colour[0] = gpuapi::RenderPassColorAttachment{.view = spot.color_view, .clear_value = {1, 1, 1, 1}};
    auto pass = encoder.begin_render_pass(
        {.label = "spot shadow",
         .color_attachments = std::span(colour, shadow_mode_colour),
         .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = spot.depth_view},
         .timestamp_writes = writes});
    for (const auto& entry : state.spot_draws) {
      // The slot decides the place in the atlas, so the order of the entries does not matter: slot
      // 3 starts at y = 1,536.
      pass.set_viewport(0, static_cast<float>(kSpotSide * entry.slot), kSpotSide, kSpotSide, 0, 1);
      record_list(pass, entry.draws, records, elsewhere);
      stats.shadow_draws += entry.draws.size();
    }
  }
  // 4: float depth.
  if (float_z_target && float_z_target->texture && targets.depth) {
    const logging::Span span("pass", {{"name", "floatz"}});
    const auto writes = timestamps(renderer, "floatz");
    note("floatz", writes);
    // Pixels that no draw covers keep the far value. The pass borrows the frame's single-sample
    // depth and discards it, and the scene clears depth again.
    const std::optional<gpuapi::RenderPassColorAttachment> colour[] = {gpuapi::RenderPassColorAttachment{
        .view = float_z_target->view, .clear_value = {post::kFarFloatZ, 0, 0, 0}}};
    auto pass = encoder.begin_render_pass(
        {.label = "floatz",
         .color_attachments = colour,
         .depth_stencil_attachment =
             gpuapi::RenderPassDepthStencilAttachment{.view = targets.depth->view, .depth_store_op = StoreOp::Discard},
         .timestamp_writes = writes});
    record_list(pass, state.float_z, records, elsewhere);
  }
  // 5: the scene.
  const bool multisampled = samples >= 2 && targets.msaa_colour && targets.msaa_depth;
  const auto clear = clear_colour(settings, scene.time);
  const gpuapi::Color clear_value{clear[0], clear[1], clear[2], 1.0};
  // Builds the same attachment for each of the scene's passes. With several samples the draws go
  // to the multisampled texture, and each pass ends by resolving into scene_target.
  auto scene_colour = [&](LoadOp load, StoreOp store) {
    if (multisampled)
      return gpuapi::RenderPassColorAttachment{.view = targets.msaa_colour->view,
                                               .resolve_target = scene_target,
                                               .load_op = load,
                                               .store_op = store,
                                               .clear_value = clear_value};
    return gpuapi::RenderPassColorAttachment{.view = scene_target, .load_op = load, .store_op = store, .clear_value = clear_value};
  };
  // Has to have the same sample count as the colour attachment chosen above.
  const gpuapi::TextureView scene_depth = multisampled ? targets.msaa_depth->view
                                          : targets.depth ? targets.depth->view
                                                          : gpuapi::TextureView{};
  const Viewport in_scene{.scene = true, .width = width, .height = height};
  std::span<const DrawRecord> scene_draws = state.scene;
  LoadOp scene_load = LoadOp::Clear;
  // The loop stops while at least one draw is left, so the main pass below gets the rest. 1,000
  // draws at 300 a piece make three pieces and leave 100; 600 make one piece and leave 300.
  if (scene.draws_per_submit != 0) {
    hand_over_piece();
    // The scene's leading draws, a piece at a time, each piece's pass keeping what it drew for the next.
    while (scene_draws.size() > scene.draws_per_submit) {
      {
        // Colour and depth are both stored, as the next piece loads them. The inner scope ends the
        // pass before the piece is handed over.
        const std::optional<gpuapi::RenderPassColorAttachment> colour[] = {scene_colour(scene_load, StoreOp::Store)};
        auto pass = encoder.begin_render_pass(
            {.label = "scene",
             .color_attachments = colour,
             .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{
                 .view = scene_depth, .depth_load_op = scene_load, .depth_store_op = StoreOp::Store}});
        record_list(pass, scene_draws.first(scene.draws_per_submit), records, in_scene);
      }
      hand_over_piece();
      scene_draws = scene_draws.subspan(scene.draws_per_submit);
      // From the second piece on, clearing would wipe what the earlier ones drew.
      scene_load = LoadOp::Load;
    }
  }
  {
    const logging::Span span("pass", {{"name", "scene"}});
    const auto writes = timestamps(renderer, "scene");
    note("scene", writes);
    // Without post-scene draws the multisampled colour is not needed once it is resolved, so it is
    // discarded. It is stored when the emissive pass will load it again.
    const std::optional<gpuapi::RenderPassColorAttachment> colour[] = {
        scene_colour(scene_load, multisampled && !post_scene ? StoreOp::Discard : StoreOp::Store)};
    const bool probe_queries = renderer.sun_probe.mode == sun_probe::Mode::Drawn;
    // Recorded even when there are no scene draws, since this pass also clears the target. Depth
    // is stored only for the post-scene pass, which tests against it.
    auto pass = encoder.begin_render_pass(
        {.label = "scene",
         .color_attachments = colour,
         .depth_stencil_attachment =
             gpuapi::RenderPassDepthStencilAttachment{.view = scene_depth,
                                                      .depth_load_op = scene_load,
                                                      .depth_store_op = post_scene ? StoreOp::Store : StoreOp::Discard},
         .occlusion_query_set = probe_queries ? renderer.sun_probe.queries : gpuapi::QuerySet{},
         .timestamp_writes = writes});
    record_list(pass, scene_draws, records, in_scene);
    sun_probe::draw(renderer.sun_probe, pass, width, height);
    if (!state.view_models.empty()) {
      // The near slice of depth is set for the view models and the full range is restored right
      // after, as the cookies' receivers belong to the scene.
      pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, kViewModelDepth);
      record_list(pass, state.view_models, records, in_scene);
      pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
    }
    for (const auto& cookie : state.cookies) record_list(pass, cookie.receivers, records, in_scene);
    // Both pipelines are needed: without the second, alpha would stay as the light draws left it.
    if (targets.alpha_fill && targets.alpha_fill->zero && targets.alpha_fill->one && !state.lights.empty()) {
      for (const auto& light : state.lights) {
        pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
        pass.set_scissor_rect(light.rect.x, light.rect.y, light.rect.width, light.rect.height);
        // Writes alpha 0 with a single triangle inside the light's rectangle, so each light starts
        // from the same alpha whatever was drawn before it.
        pass.set_pipeline(targets.alpha_fill->zero);
        pass.draw(3);
        record_list(pass, light.lists.draws, records, in_scene);
        if (!light.lists.view_model_draws.empty()) {
          pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, kViewModelDepth);
          record_list(pass, light.lists.view_model_draws, records, in_scene);
          pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
        }
        // Puts alpha back to 1 in the rectangle, which is the value the scene was cleared to.
        pass.set_pipeline(targets.alpha_fill->one);
        pass.draw(3);
      }
      // The scissor stays in force for the rest of the pass, so it is opened to the whole target
      // after the last light.
      pass.set_scissor_rect(0, 0, width, height);
    }
  }
  stats.scene_draws = state.scene.size() + state.post_scene.size();
  for (const auto& cookie : state.cookies) stats.scene_draws += cookie.receivers.size();
  auto* timing = renderer.timing ? &*renderer.timing : nullptr;
  // Used for each half of the chain. The list of recorded stages is emptied every time, then added
  // to the frame's, so state.passes keeps the order of recording.
  auto record_post = [&](std::span<const post::PostPass> passes) {
    state.post_recorded.clear();
    post::record(encoder, passes, state.post, renderer.vs_constants, renderer.ps_constants, timing, &state.post_recorded);
    for (const auto& pass : state.post_recorded) state.passes.push_back({std::string(post::stage_label(pass.stage)), pass.timed});
  };
  // 6: what draws over the finished scene, between the chain's two halves.
  if (post_scene) {
    // This half runs on the finished scene, before the draws that go over it.
    record_post(state.first_post);
    note("scene emissive", std::nullopt);
    // Loads what the scene pass stored. With several samples this pass resolves again, so
    // scene_target ends up with the post-scene draws included, and the samples can then be
    // dropped.
    const std::optional<gpuapi::RenderPassColorAttachment> colour[] = {
        scene_colour(LoadOp::Load, multisampled ? StoreOp::Discard : StoreOp::Store)};
    auto pass = encoder.begin_render_pass(
        {.label = "scene emissive",
         .color_attachments = colour,
         .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{
             .view = scene_depth, .depth_load_op = LoadOp::Load, .depth_store_op = StoreOp::Discard}});
    record_list(pass, state.post_scene, records, in_scene);
  }
  // Comes after the emissive pass, so its stages see the scene with those draws in it.
  record_post(state.second_post);
  sun_probe::resolve(renderer.sun_probe, encoder);
  if (timing) gpu::timing::resolve(*timing, encoder);
  stats.phase_ms[static_cast<std::size_t>(Phase::Encoding)] = ms_since(start);

  // 18.
  context.queue.submit(encoder.finish());
  ++stats.submits;
  // Follows the submit, because the results it is concerned with were recorded in the commands
  // just handed over.
  sun_probe::after_submit(renderer.sun_probe);
  if (timing) {
    gpu::timing::after_submit(*timing);
    stats.frame_number = timing->frame_counter;
    stats.gpu_ms = timing->last_total_ms;
  }
  // The effect meshes go back to the frame state with their storage; the client's lists as it left them.
  const auto effect_end = meshes.begin() + static_cast<std::ptrdiff_t>(mesh_count + effect_mesh_count);
  // The list runs client, effects, post lights, sun. With 3, 2, 1 and 1 meshes the effects are at
  // positions 3 and 4, and they move back to the front of the state's list.
  std::move(meshes.begin() + static_cast<std::ptrdiff_t>(mesh_count), effect_end, state.effect_meshes.begin());
  // Must come before the resize below, which destroys what lies past the client's meshes.
  if (sun_sprite) state.sun_sprite = std::move(meshes.back());
  meshes.resize(mesh_count);
  renderer.dynamic_meshes = std::move(meshes);
  // The effect layer's models were copies, so they are dropped and not handed back.
  renderer.models.erase(renderer.models.begin() + static_cast<std::ptrdiff_t>(model_count), renderer.models.end());
  stats.post_scene_ran = post_scene ? 1 : 0;
  stats.phase_ms[static_cast<std::size_t>(Phase::Submission)] = ms_since(start);

  // 19.
  stats.cpu_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // cpu_ms spans the whole call, including the waits between pieces when the frame is cut up.
  return stats;
}

}  // namespace render::renderer
