// The model showcase of --show-models and the renderer's start settings, on the real modules: the model
// library and the stage as parts of the running client, the stage placed over the renderer's collision world,
// light grid and sight tester, each frame's models posed into the renderer's model list, and the camera
// that looks at the rows.
//
//   auto library = app::load_library_part(install, game, map);
//   auto stage = app::place_showcase_part(library_part->library, renderer, path, weapon, count, format);
//   app::step_showcase(*stage, delta, renderer.models);   // every showcase frame
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/frame.h"
#include "client/app/start.h"
#include "client/app/tweaks.h"
#include "client/display/client_options.h"
#include "client/display/settings.h"
#include "client/flythrough/path.h"
#include "client/loader/map_thread.h"
#include "client/models/library.h"
#include "client/showcase/stage.h"
#include "render/gpuapi/gpuapi.h"
#include "render/renderer/renderer.h"
#include "render/world/world.h"

namespace app {

struct ModelLibraryPart final : Part {
  explicit ModelLibraryPart(models::ModelLibrary made) : library(std::move(made)) {}
  models::ModelLibrary library;
};

struct ShowcasePart final : Part {
  explicit ShowcasePart(showcase::ShowcaseStage made) : stage(std::move(made)) {}
  showcase::ShowcaseStage stage;
  std::vector<models::ModelPart> parts;  // the last frame's, their room reused
};

// The library's loader text on failure.
std::expected<PartPtr, std::string> load_library_part(const std::filesystem::path& install, std::string_view game,
                                                      std::string_view map);

// Whether the renderer's world has the collision data the stage's sight tests need.
bool has_collision_world(const render::renderer::Renderer& renderer);

// The stage over the renderer's world; its player models loaded into the renderer and their pipelines built,
// so that the first frame draws them without late builds. The stage's error text on failure.
std::expected<PartPtr, std::string> place_showcase_part(models::ModelLibrary& library,
                                                        render::renderer::Renderer& renderer,
                                                        const flythrough::FlyPath& path, std::string_view weapon,
                                                        std::size_t model_count, gpuapi::TextureFormat format);

// One showcase frame: the stage advanced by `delta` seconds and its parts as the renderer's model list,
// replacing what was there; the lists' room is reused from frame to frame.
void step_showcase(ShowcasePart& showcase, float delta, std::vector<render::renderer::ModelDraw>& models);
void put_model_draws(std::span<const models::ModelPart> parts, std::vector<render::renderer::ModelDraw>& models);
// One posed part as the renderer's model draw, field by field so that the draw's pose keeps its room.
void assign_model_draw(const models::ModelPart& part, render::renderer::ModelDraw& draw);

// The camera of the showcase: at eye height over the stage's anchor, looking along its yaw.
ViewInputs showcase_camera(const showcase::ShowcaseStage& stage);

// The command line's render settings over the renderer's own: what they name replaces its value, the rest
// (fog colours, tweaks, the frame's own switches) stays.
void apply_render_settings(const display::RenderSettings& settings, render::renderer::RenderSettings& renderer);
// The command line's render settings and then the display settings the dvars give (display::read_settings)
// over the renderer's own: the forced aspect, the light, shadow and level-of-detail limits, the
// depth-of-field bias and tweak, the clear colours, the scene and post switches and the multisample count.
// The sun's shadow mode is the one the command line chose, held at none while sm_enable is off; the map's
// fog and the frame's own values stay.
// What the new renderer's textures take from the display settings: the hand-chosen mip skips and the
// filtering.
void map_load_textures(const display::DisplaySettings& settings, loader::MapLoadRequest& request);

void apply_display_settings(const display::RenderSettings& options, const display::DisplaySettings& settings,
                            render::renderer::RenderSettings& renderer);
// The view record the console variables gave this frame, into the renderer's settings: the planes, the
// outdoor values and the light tweaks (the sun direction's first two numbers are its pitch and yaw).
void apply_view_record(const ViewRecord& view, render::renderer::RenderSettings& renderer);
// The client's sun settings over the map's: every number and the direction replaced, marked present; the
// sprite and flare materials stay those the map or the sun commands gave.
void apply_sun_effects(const SunEffects& sun, render::sun_probe::SunFlareSettings& flare);
// The world whose sun the view's dvars start from: the one the scene renderer was loaded with, else the one
// the run started in (a run that goes straight into its map); none without either.
const assets::zone::GfxWorld* view_world(const std::optional<render::LoadedWorld>& renderer_world,
                                         const std::optional<render::LoadedWorld>& started_world);
// The render world's own light values, which the light tweaks start from.
WorldLights world_lights(const assets::zone::SunLightParams& sun);

}  // namespace app
