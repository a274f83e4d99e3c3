// The real work of a map load on the GPU, as the map-load thread's `Steps`: the world and the model library
// decoded from the install, the world's geometry uploaded, the texture cache and the scene renderer made with
// the application's settings, every model and effect material play may draw handed to the renderer, every
// pipeline warmed for the window's format, and the small frame of the two players set up off screen. Also
// the renderer's side of the preload and the view model the view-model tour shows.
//
//   auto load = loader::start_map_load(request, loader::GpuMapSteps{.gpu = gpu, .surface_format = format});
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/listen/listen.h"
#include "client/loader/map_thread.h"
#include "client/loader/preload.h"
#include "client/models/library.h"
#include "client/models/player_model.h"
#include "client/viewmodel/view_model.h"
#include "content/registry.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/renderer/renderer.h"
#include "render/texture/texture.h"
#include "render/world/world.h"

namespace loader {

namespace gpuapi = render::gpuapi;

inline constexpr std::uint32_t kWarmUpWidth = 320;
inline constexpr std::uint32_t kWarmUpHeight = 180;
inline constexpr std::string_view kWarmUpLabel = "warm-up frame";
// The warm-up frame's scene goes to the GPU this many draws at a time: its first draws are where the
// software GPU builds its own shader variants, on the queue the loading screen's presents wait on.
inline constexpr std::uint32_t kWarmUpDrawsPerSubmit = 24;
inline constexpr float kWarmUpEyeHeight = 60.0f;
inline constexpr float kWarmUpFovX = 1.9f;

// The renderer's side of the preload: each model's materials kept once and queued for both the unskinned and
// the skinned vertex kind, the clouds replaced, each effect material kept once and queued for its lit lists.
class RendererPreload final : public PreloadSink {
 public:
  explicit RendererPreload(render::renderer::Renderer& renderer) : renderer_(renderer) {}
  void add_models(std::span<const std::shared_ptr<const assets::zone::XModel>> models) override;
  void set_cloud_materials(std::span<const std::shared_ptr<const assets::zone::Material>> materials) override;
  void add_effect_materials(std::span<const std::shared_ptr<const assets::zone::Material>> materials) override;

 private:
  render::renderer::Renderer& renderer_;
};

// The character sets the library's default player models name: the body, and its first joined model as the
// head; no view hands (those are found by their name prefix).
std::array<CharacterNames, 2> character_names(const models::ModelLibrary& library);

// The preload into a renderer from the library's content and its character sets; also what the frame driver
// runs when it builds a renderer outside a map load.
void load_player_models(render::renderer::Renderer& renderer, const models::ModelLibrary& library);

// One model part as the renderer's draw record.
render::renderer::ModelDraw model_draw(const models::ModelPart& part);

// The warm-up frame's players: character set k posed once and stood 80 + 40 k units along x from the first
// spawn point. A set the content has no names for is left out; one whose skeleton cannot be built is warned
// about ("cannot build the warm-up player") and left out.
std::vector<render::renderer::ModelDraw> warm_up_players(models::ModelLibrary& library,
                                                         std::span<const std::array<float, 3>> spawn_points);

// The warm-up frame: the off-screen colour target "warm-up frame" (320 × 180, the surface format), the two
// players appended to the renderer's model draws, the frame drawn into it from 60 units above the first spawn
// point, and the frame's pass timings collected and dropped. Returns the target, empty when the device refused
// it (the reason kept in the context's error list).
gpuapi::Texture warm_up_frame(const render::gpu::GpuContext& gpu, render::renderer::Renderer& renderer,
                              models::ModelLibrary& library, const render::LoadedWorld& world,
                              gpuapi::TextureFormat surface_format);

// The mip skip a texture setting word asks for: a decimal number; none (no skip) for any other word.
std::optional<std::uint64_t> texture_mip_skip(std::string_view setting);
// The new texture cache's three skips: the request's hand-chosen ones, else its setting's one for all three.
render::texture::MipSkip cache_mip_skip(const MapLoadRequest& request);

// The view model of a weapon by name, into `view` on success; else "{weapon} not loaded" or the view-model
// builder's error, `view` left as it was.
std::expected<void, std::string> weapon_view(std::optional<viewmodel::ViewModel>& view,
                                             const models::ModelLibrary& library, std::string_view weapon);

// The collision data a loaded map is played on: the world's own, else the one its content holds; may be none.
std::shared_ptr<const assets::zone::Clipmap> map_collision(const render::LoadedWorld& world,
                                                           const content::ContentRegistry& content);

// The map-load thread's steps on a GPU device.
struct GpuMapSteps {
  using World = render::LoadedWorld;
  using Library = models::ModelLibrary;
  using Renderer = render::renderer::Renderer;

  std::shared_ptr<const render::gpu::GpuContext> gpu;
  gpuapi::TextureFormat surface_format = gpuapi::TextureFormat::Bgra8UnormSrgb;
  // Copied into the renderer once it is made, all but the fog the map's art settings give; the renderer's
  // own defaults when none.
  std::optional<render::renderer::RenderSettings> settings;
  // The listen server's maker; the real server unless a test hands in its own.
  listen::ServerMaker make_server = listen::real_server();

  std::expected<World, std::string> load_world(const MapLoadRequest& request);
  std::expected<Library, std::string> load_library(const MapLoadRequest& request);
  // Made from the world's collision data, else from the library's; none when neither holds any.
  std::optional<net::SnapshotWorld> entity_world(World& world, Library& library);
  std::expected<Renderer, std::string> build_renderer(const MapLoadRequest& request, World& world);
  void load_player_models(Renderer& renderer, Library& library);
  void warm_pipelines(Renderer& renderer, const std::function<void(std::size_t done, std::size_t total)>& progress);
  void warm_up_frame(Renderer& renderer, Library& library, World& world);
  std::expected<listen::ListenBoot, std::string> start_listen(const std::filesystem::path& install,
                                                               listen::ListenSettings settings);
};

}  // namespace loader
