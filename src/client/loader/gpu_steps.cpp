/*
 * Carries out the steps of a map load on the GPU and prepares the renderer so that play's first
 * frames have little left to build. build_renderer uploads the geometry and makes the renderer;
 * load_player_models feeds materials through RendererPreload into its kept lists and warm_queue;
 * warm_pipelines then warms it, and warm_up_frame draws the posed players off screen. The order
 * matters, because each of these works on what the one before left in the same Renderer. Failures
 * of the world, the library or the renderer come back as text, while an entity world or a warm-up
 * player that cannot be made is left out.
 */
#include "client/loader/gpu_steps.h"

#include <charconv>
#include <utility>

#include "content/registry.h"
#include "logging/log.h"
#include "render/frame/render_frame.h"
#include "render/post/record.h"
#include "render/texture/texture.h"
#include "render/world/geometry/geometry.h"
#include "render/world/spawn_points.h"
#include "sim/playeranim/choice.h"
#include "sim/skel/rig.h"
#include "util/check.h"

namespace loader {
namespace {

using Material = std::shared_ptr<const assets::zone::Material>;
namespace renderer_ns = render::renderer;

// Keeps the material once in `kept`; true when it is new there.
bool keep_once(std::vector<Material>& kept, const Material& material) {
  // Materials are compared by pointer, not by name. A null material counts as not new, so the
  // callers never queue one.
  if (!material) return false;
  for (const Material& have : kept) {
    if (have == material) return false;
  }
  kept.push_back(material);
  return true;
}

}  // namespace

void RendererPreload::add_models(std::span<const std::shared_ptr<const assets::zone::XModel>> models) {
  for (const auto& model : models) {
    if (!model || !model->materials) continue;
    for (const Material& material : *model->materials) {
      // Both vertex kinds are queued only when the material is first met: two models sharing one
      // material add two requests, not four.
      if (!keep_once(renderer_.model_materials, material)) continue;
      for (const auto kind : {render::material::VertexKind::World, render::material::VertexKind::Model}) {
        renderer_.warm_queue.push_back(
            {.material = material, .group = renderer_ns::kWarmBase, .vertex_kind = static_cast<std::uint8_t>(kind)});
      }
    }
  }
}

void RendererPreload::set_cloud_materials(std::span<const Material> materials) {
  renderer_.cloud_materials.assign(materials.begin(), materials.end());
}

// Effect materials are kept in mesh_materials, apart from model_materials, so one that serves both
// a model and an effect is still queued here for its lit lists.
void RendererPreload::add_effect_materials(std::span<const Material> materials) {
  for (const Material& material : materials) {
    if (keep_once(renderer_.mesh_materials, material))
      renderer_.warm_queue.push_back({.material = material, .group = renderer_ns::kWarmLitLists, .vertex_kind = 0});
  }
}

std::array<CharacterNames, 2> character_names(const models::ModelLibrary& library) {
  std::array<CharacterNames, 2> sets;
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const auto request = models::client_model_names(library, k);
    // A set without names keeps its place in the array, so the index still tells which character
    // set an entry belongs to.
    if (!request) continue;
    sets[k].body = request->model;
    if (!request->attachments.empty()) sets[k].head = request->attachments.front().model;
  }
  return sets;
}

renderer_ns::ModelDraw model_draw(const models::ModelPart& part) {
  return {.forced_lod = 0,
          .forced_lod_index = 0,
          .pose = part.transforms,
          .model = part.model,
          .hidden_parts = part.hidden,
          .origin = part.origin,
          .angles = part.angles,
          .scale = part.scale,
          .lighting_origin = part.lighting_origin,
          .view_model = part.view_model,
          .cookie = 0};
}

std::vector<renderer_ns::ModelDraw> warm_up_players(models::ModelLibrary& library,
                                                    std::span<const std::array<float, 3>> spawn_points) {
  std::vector<renderer_ns::ModelDraw> draws;
  for (std::uint32_t k = 0; k < 2; ++k) {
    const auto request = models::client_model_names(library, k);
    // A skipped set does not move the other one, as the origin comes from k: with no spawn points
    // set 1 stands at x = 120 whether or not set 0 is there.
    if (!request) continue;
    auto player = models::composite_skeleton(library, *request);
    if (!player) {
      logging::warn(kTarget, "cannot build the warm-up player", {{"team", k}, {"error", player.error()}});
      continue;
    }
    // The pose has to be set before the parts are placed, because place_held_models reads it
    // below.
    models::animate_player(*player, 0.0f, sim::playeranim::AnimInput{});
    const auto origin = warm_up_player_origin(spawn_points, k);
    for (const models::ModelPart& part :
         models::place_held_models(*player, origin, player->yaw, sim::skel::rig::pose_slice(player->pose)))
      draws.push_back(model_draw(part));
  }
  return draws;
}

gpuapi::Texture warm_up_frame(const render::gpu::GpuContext& gpu, renderer_ns::Renderer& renderer,
                              models::ModelLibrary& library, const render::LoadedWorld& world,
                              gpuapi::TextureFormat surface_format) {
  const auto spawn_points = render::map_spawn_points(world);
  gpuapi::Texture target;
  if (auto made = gpu.device.create_texture({.label = std::string(kWarmUpLabel),
                                             .size = {kWarmUpWidth, kWarmUpHeight, 1},
                                             .mip_level_count = 1,
                                             .sample_count = 1,
                                             .format = surface_format,
                                             .usage = gpuapi::TextureUsage::RenderAttachment})) {
    target = std::move(*made);
  } else {
    render::gpu::record_error(gpu, made.error().message);
  }
  // The players are appended and the post chain's pipelines warmed even when the target was
  // refused; only the drawing depends on it.
  for (auto& draw : warm_up_players(library, spawn_points)) renderer.models.push_back(std::move(draw));
  // The post chain's passes, which play would otherwise build at their first frame.
  render::post::warm_pipelines(*renderer.materials, gpu, renderer.textures, world.code_materials, surface_format);
  if (target) {
    // Drawn here, the first frame's one-time work (images' first uploads, bind groups, the driver's own
    // shader variants) is the load's and not the first frame of play's.
    auto view = target.create_view();
    if (view) {
      // With a first spawn point of (10, 20, 30) the eye is at (10, 20, 90), and the players stand
      // at x = 90 and x = 130. Without spawn points all of it is placed from the world's origin,
      // the eye at (0, 0, 60).
      const std::array<float, 3> eye = spawn_points.empty() ? std::array<float, 3>{} : spawn_points.front();
      const renderer_ns::FrameScene scene{.origin = {eye[0], eye[1], eye[2] + kWarmUpEyeHeight},
                                          .fov_x = kWarmUpFovX,
                                          .draws_per_submit = kWarmUpDrawsPerSubmit};
      renderer_ns::FrameState state = renderer_ns::new_frame_state(renderer, world.code_materials);
      renderer_ns::render_frame(renderer, state, scene, *view, surface_format, kWarmUpWidth, kWarmUpHeight);
    } else {
      render::gpu::record_error(gpu, view.error().message);
    }
  }
  // Its timings are not play's.
  renderer_ns::take_pass_timings(renderer);
  return target;
}

std::optional<std::uint64_t> texture_mip_skip(std::string_view setting) {
  std::uint64_t value = 0;
  const auto* end = setting.data() + setting.size();
  const auto [at, error] = std::from_chars(setting.data(), end, value);
  // from_chars stops at the first character that is no digit, so the whole word counts only if the
  // end was reached: "2" gives 2, while "2x" stops at the x and gives none. A minus sign is an
  // error for an unsigned value, and so is a number too large for 64 bits.
  if (setting.empty() || error != std::errc{} || at != end) return std::nullopt;
  return value;
}

render::texture::MipSkip cache_mip_skip(const MapLoadRequest& request) {
  // Hand-chosen skips win as a whole, a chosen 0 included: {0, 1, 3} beside the setting "2" gives
  // 0, 1 and 3, not 2 for the first.
  if (const auto& chosen = request.picmip) return {.colour = (*chosen)[0], .normal = (*chosen)[1], .specular = (*chosen)[2]};
  const std::uint64_t skip = texture_mip_skip(request.texture_setting).value_or(0);
  return {.colour = skip, .normal = skip, .specular = skip};
}

std::expected<void, std::string> weapon_view(std::optional<viewmodel::ViewModel>& view,
                                             const models::ModelLibrary& library, std::string_view weapon) {
  const auto definition = content::find_weapon(library.registry, weapon);
  if (!definition) return std::unexpected(std::string(weapon) + " not loaded");
  auto built = viewmodel::load_weapon(library, definition, std::nullopt);
  if (!built) return std::unexpected(std::move(built.error()));
  view = std::move(*built);
  return {};
}

std::expected<render::LoadedWorld, std::string> GpuMapSteps::load_world(const MapLoadRequest& request) {
  auto world = render::load_world(request.install, request.mod, request.map);
  if (!world) return std::unexpected(world.error().text());
  return std::move(*world);
}

std::expected<models::ModelLibrary, std::string> GpuMapSteps::load_library(const MapLoadRequest& request) {
  return models::library_load(request.install, request.mod, request.map);
}

std::shared_ptr<const assets::zone::Clipmap> map_collision(const render::LoadedWorld& world,
                                                           const content::ContentRegistry& content) {
  return world.clip_map ? world.clip_map : content::find_clip_map(content);
}

std::optional<net::SnapshotWorld> GpuMapSteps::entity_world(render::LoadedWorld& world, models::ModelLibrary& library) {
  // The library's registry is the fall-back, so both the world and the library must be loaded
  // before this step.
  auto clip_map = map_collision(world, library.registry);
  if (!clip_map) return std::nullopt;
  auto made = net::snapshot::new_entity_world(std::move(clip_map));
  if (!made) return std::nullopt;  // the game's own attempt reports why
  return std::move(*made);
}

std::expected<renderer_ns::Renderer, std::string> GpuMapSteps::build_renderer(const MapLoadRequest& request,
                                                                             render::LoadedWorld& world) {
  ORVIK_CHECK(gpu != nullptr, "a map load on the GPU has its context");
  auto vfs = open_vfs(request.install, request.mod, request.map);
  if (!vfs) return std::unexpected(vfs.error());
  // The upload comes before the renderer is created, which takes the geometry over; a failed
  // upload ends the step before a texture cache is made.
  auto geometry = render::upload_world_geometry(*gpu, world);
  if (!geometry) return std::unexpected(geometry.error());
  auto textures = render::texture::new_cache(std::make_shared<const assets::vfs::Vfs>(std::move(*vfs)), std::nullopt);
  textures.mip_skip = cache_mip_skip(request);
  auto made = renderer_ns::create(gpu, std::move(*geometry), world, std::move(textures));
  if (request.texture_filter && made.materials) {
    // Before any material is prepared, so that every sampler is made with it.
    made.materials->textures.filter = *request.texture_filter;
    // Samplers made so far are dropped with the old filter, as one kept here would go on filtering
    // the old way.
    made.materials->textures.samplers.clear();
  }
  if (settings) {
    // The fog is the map's own, which the caller cannot know before the world is read.
    const render::renderer::FogSettings fog = made.settings.fog;
    // This overwrites the whole settings record, the fog included, so the map's fog must be copied
    // before it and put back after it.
    made.settings = *settings;
    made.settings.fog = fog;
  }
  return made;
}

void load_player_models(renderer_ns::Renderer& renderer, const models::ModelLibrary& library) {
  RendererPreload sink(renderer);
  const auto characters = character_names(library);
  // The overload that takes a sink does the collecting; this one only supplies the renderer's sink
  // and the names. The sink holds a reference to the renderer and lives for this call alone.
  load_player_models(sink, library.registry, characters);
}

void GpuMapSteps::load_player_models(renderer_ns::Renderer& renderer, models::ModelLibrary& library) {
  // The qualified name picks the free function; unqualified, the lookup would stop at this member.
  loader::load_player_models(renderer, library);
}

void GpuMapSteps::warm_pipelines(renderer_ns::Renderer& renderer,
                                 const std::function<void(std::size_t, std::size_t)>& progress) {
  // The format must be the one warm_up_frame gives its target, since a pipeline is tied to the
  // format it draws into.
  renderer_ns::warm_pipelines(renderer, surface_format, progress);
}

void GpuMapSteps::warm_up_frame(renderer_ns::Renderer& renderer, models::ModelLibrary& library,
                                render::LoadedWorld& world) {
  ORVIK_CHECK(gpu != nullptr, "a map load on the GPU has its context");
  // The returned texture is dropped: the frame is drawn for what it makes the renderer and the
  // driver build, not for its picture.
  loader::warm_up_frame(*gpu, renderer, library, world, surface_format);
  // The load's uploads and its frame are done before play takes the renderer, so that the first frames'
  // presents do not wait behind them.
  gpu->device.poll(gpuapi::PollType::Wait);
  // From here a pipeline the warm-up missed is built by the background builders, not by a frame, and the
  // statistics of play start at zero.
  renderer_ns::reset_material_stats(renderer);
}

std::expected<listen::ListenBoot, std::string> GpuMapSteps::start_listen(const std::filesystem::path& install,
                                                                          listen::ListenSettings settings) {
  return listen::start(install, std::move(settings), make_server);
}

}  // namespace loader
