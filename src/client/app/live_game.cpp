#include "client/app/live_game.h"

#include <algorithm>
#include <array>
#include <numbers>

#include "client/app/game_control.h"
#include "client/app/live_showcase.h"
#include "client/app/live_sound.h"
#include "client/hud/camera.h"
#include "client/hud/killcam.h"
#include "client/input/cvar.h"
#include "client/input/pad.h"
#include "client/look/beam_light.h"
#include "client/loader/gpu_steps.h"
#include "client/netplay/autoplay/autoplay.h"
#include "client/netplay/control_ops.h"
#include "client/netplay/live/bodies.h"
#include "client/netplay/live/map_look.h"
#include "client/netplay/settings.h"
#include "client/shell/game_hud.h"
#include "client/shell/server_events.h"
#include "client/shell/ui_env.h"
#include "client/ui/assets.h"
#include "content/registry.h"
#include "render/frame/client_geometry.h"
#include "render/renderer/warm.h"
#include "render/texture/texture.h"
#include "sim/orient/orient.h"

namespace app {

std::unique_ptr<netplay::NavGraph> LiveMapServices::build_autoplay_nav(std::shared_ptr<const assets::zone::Clipmap> collision) {
  return netplay::build_autoplay_nav(std::move(collision));
}

std::unique_ptr<netplay::ClientEffects> LiveMapServices::new_effects(const content::ContentRegistry& content,
                                                                     const assets::zone::GfxWorld& world) {
  // The layer keeps its render world; the netplay holds the same one for as long as the layer lives.
  std::shared_ptr<const assets::zone::GfxWorld> kept =
      gfx_world && gfx_world.get() == &world ? gfx_world : std::make_shared<const assets::zone::GfxWorld>(world);
  return std::make_unique<MapEffects>(effects::new_effects(content, std::move(kept)), content);
}

void MapEffects::load_map_effects() {
  if (content_ == nullptr) return;
  effects::load_map_effects(state, *content_);
  content_ = nullptr;
}

std::vector<netplay::DynamicProp> LiveMapServices::spawn_dynents(const content::ContentRegistry& content) {
  // The content's own definitions first: their models are the ones the preload list handed the renderer
  // to warm. A collision map read apart from the content (a joined game's world) holds copies of them,
  // whose materials no pipeline was made for before play.
  std::shared_ptr<const assets::zone::Clipmap> map = content::find_clip_map(content);
  if (!map) map = collision;
  props = map ? props::spawn_dynents(map->dyn_entity_defs) : props::Props{};
  std::vector<netplay::DynamicProp> list;
  list.reserve(props.props.size());
  for (std::size_t i = 0; i < props.props.size(); ++i) {
    list.push_back({.id = static_cast<std::uint32_t>(i), .origin = props.props[i].placement.origin});
  }
  return list;
}

bool LiveMapServices::strike_nearest(std::vector<netplay::DynamicProp>& list, const netplay::Vec3& origin) {
  if (!props::strike_nearest(props, origin)) return false;
  // The list follows the struck prop to where it is now; the body carries it on from there.
  if (props.last_struck && *props.last_struck < list.size()) {
    list[*props.last_struck].origin = props::current_frame(props.props[*props.last_struck]).origin;
  }
  return true;
}

std::unique_ptr<netplay::LookState> LiveMapServices::new_look(const netplay::LookValues&) {
  return netplay::live::new_map_look(art);
}

namespace {

FilmRecord film_of(const look::VisionValues& v) {
  return {.contrast = v.film_contrast,
          .brightness = v.film_brightness,
          .desaturation = v.film_desaturation,
          .light_tint = v.film_light_tint,
          .dark_tint = v.film_dark_tint,
          .enabled = v.film_enabled,
          .invert = v.film_invert};
}

GlowRecord glow_of(const look::VisionValues& v) {
  return {.radius = v.glow_radius,
          .bloom_cutoff = v.bloom_cutoff,
          .bloom_desaturation = v.bloom_desaturation,
          .bloom_intensity = v.bloom_intensity,
          .enabled = v.glow_enabled};
}

render::post::FilmRecord post_film(const FilmRecord& f) {
  return {.contrast = f.contrast,
          .brightness = f.brightness,
          .desaturation = f.desaturation,
          .light_tint = f.light_tint,
          .dark_tint = f.dark_tint,
          .enabled = f.enabled,
          .invert = f.invert};
}

render::post::GlowRecord post_glow(const GlowRecord& g) {
  return {.radius = g.radius,
          .bloom_cutoff = g.bloom_cutoff,
          .bloom_desaturation = g.bloom_desaturation,
          .bloom_intensity = g.bloom_intensity,
          .enabled = g.enabled};
}

effects::ClientEffects* effects_of(netplay::Netplay& game) {
  auto* map = dynamic_cast<MapEffects*>(game.client_effects.get());
  return map != nullptr ? &map->state : nullptr;
}

// A dead player's camera: the third-person view behind the body, pulled in front of walls.
sim::Vec3 place_death_camera(const sim::Vec3& eye, const sim::Vec3& angles, std::optional<float> yaw, float range,
                             float angle, const std::function<float(const sim::Vec3&, const sim::Vec3&)>& trace) {
  return camera::third_person_view(eye, {angles[0], angles[1], angles[2]}, yaw, range, angle, trace).position;
}

void make_frame(GameParts& parts, netplay::Netplay& game, props::Props& props) {
  // The feeds' sink reads the old netplay's content: made again at the next frame.
  parts.messages.reset();
  parts.messages_shell = nullptr;
  parts.netplay = &game;
  parts.effects = effects_of(game);
  parts.sound = game.sound_state.get();
  parts.look = game.look_state.get();
  MapSound* sound = map_sound(&game);
  const auto* map = dynamic_cast<const MapEffects*>(game.client_effects.get());
  // A new connection's server knows of no mutes.
  parts.mutes_sent.clear();
  parts.frame = std::make_unique<netplay::live::LiveFrame>(
      game, netplay::live::GameParts{.library = parts.library ? &*parts.library : nullptr,
                                     .effects = parts.effects,
                                     .hud = &parts.hud,
                                     .sound = sound != nullptr ? &sound->state : nullptr,
                                     .voice = sound != nullptr ? &sound->voice : nullptr,
                                     .look = netplay::live::look_of(game),
                                     .props = &props,
                                     .static_loops = map != nullptr ? std::span(map->state.map_effects.loop_sounds)
                                                                    : std::span<const ambient::AmbientSound>(),
                                     .ambient_effects = map != nullptr ? std::span(map->state.map_effects.placements)
                                                                       : std::span<const ambient::AmbientPlacement>(),
                                     .muted = &parts.mutes_sent,
                                     .death_camera = place_death_camera});
}

// The camera's world-to-clip matrix as the HUD's records hold it: entry [i][j] takes world coordinate i
// (3: the translation) into clip component j.
std::array<std::array<float, 4>, 4> hud_projection(const GameView& view, const ProjectionValues& projection) {
  const render::renderer::FrameScene scene{
      .origin = view.origin, .yaw = view.yaw, .pitch = view.pitch, .roll = view.roll, .fov_x = projection.fov};
  const auto m = render::renderer::view_projection(scene, projection.aspect);
  std::array<std::array<float, 4>, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) out[i][j] = m[4 * i + j];
  }
  return out;
}

}  // namespace

GameParts* GameSlot::current() {
  if (!netplay) {
    parts.reset();
    return nullptr;
  }
  if (!parts) return nullptr;  // a netplay without its parts: nothing draws and nothing steps
  if (parts->netplay != netplay.get() || parts->effects != effects_of(*netplay) || parts->sound != netplay->sound_state.get() ||
      parts->look != netplay->look_state.get()) {
    make_frame(*parts, *netplay, services.props);
  }
  return &*parts;
}

void GameSlot::adopt(netplay::Netplay& game, models::ModelLibrary library) {
  parts.emplace();
  parts->library.emplace(std::move(library));
  make_frame(*parts, game, services.props);
}

void note_server(shell::Shell& shell, const netplay::Netplay* netplay) {
  shell.connected = netplay != nullptr && std::holds_alternative<net::connection::Connected>(netplay->connection.state);
  if (!shell.connected) {
    shell.server_address.clear();
  } else if (shell.server_address != netplay->server_text) {
    shell.server_address = netplay->server_text;
  }
}

bool reload_material_images(App& app, shell::Shell* shell, const netplay::Netplay* netplay, std::string_view name) {
  std::shared_ptr<const assets::zone::Material> material;
  if (netplay != nullptr) material = content::zone_lookup(netplay->content_registry, name);
  if (!material && shell != nullptr) material = ui::assets::find_material(shell->ui.assets, name);
  if (!material) return false;
  if (auto* part = app.running ? dynamic_cast<RendererPart*>(app.running->renderer.get()) : nullptr) {
    render::renderer::forget_material_images(part->renderer, *material);
  }
  // The 2D batcher drops its images once the cache's generation moves; the menus' names are looked up again.
  if (shell != nullptr && shell->textures && render::texture::forget_material(*shell->textures, *material) > 0 &&
      shell->images) {
    shell->images->clear();
  }
  return true;
}

void hand_scene_lights(std::span<const SceneLight> lights, std::vector<render::dlight::DynamicLight>& out) {
  out.clear();
  for (const SceneLight& light : lights) {
    out.push_back({.kind = light.kind == 1 ? render::dlight::LightKind::Spot : render::dlight::LightKind::Omni,
                   .axis = light.axis,
                   .cos_inner = light.cos_inner,
                   .cos_outer = light.cos_outer,
                   .apex_back = light.apex_back,
                   .origin = light.origin,
                   .color = light.colour,
                   .radius = light.radius});
  }
}

void fill_model_draws(std::span<const netplay::PartInstance> draws, std::vector<render::renderer::ModelDraw>& out) {
  std::size_t used = 0;
  for (const netplay::PartInstance& part : draws) {
    if (!part.posed) {
      // A plain model at rest (a script model without attachments, a weapon lying in the world, a vehicle):
      // its handle holds the model itself, drawn with no pose.
      auto model = std::static_pointer_cast<const assets::zone::XModel>(part.model);
      if (!model) continue;
      if (used == out.size()) out.emplace_back();
      render::renderer::ModelDraw& draw = out[used++];
      draw.forced_lod = 0;
      draw.forced_lod_index = 0;
      draw.pose.clear();  // keeps the pose list's room
      draw.model = std::move(model);
      draw.hidden_parts = {};
      draw.view_model = 0;
      draw.cookie = 0;
      draw.origin = part.origin;
      draw.angles = sim::orient::relative_angles({part.axes[0], part.axes[1], part.axes[2]});
      draw.scale = part.scale;
      draw.lighting_origin = part.origin;
      continue;
    }
    const models::ModelPart& model = netplay::live::model_part(part);
    if (!model.model) continue;
    if (used == out.size()) out.emplace_back();
    assign_model_draw(model, out[used++]);
  }
  out.resize(used);
}

void fill_beam_meshes(std::span<const netplay::PartInstance> quads, std::vector<render::DynamicMesh>& out) {
  out.clear();
  for (const netplay::PartInstance& quad : quads) {
    if (quad.model) out.push_back(*static_cast<const render::DynamicMesh*>(quad.model.get()));
  }
}

void fill_post_lights(std::span<const netplay::PartInstance> lights, const std::array<float, 3>& camera,
                      std::vector<render::DynamicMesh>& out) {
  out.clear();
  for (const netplay::PartInstance& light : lights) {
    if (!light.model) continue;
    if (auto mesh = look::segment_light_mesh(*static_cast<const render::SegmentLightDraw*>(light.model.get()), camera))
      out.push_back(*std::move(mesh));
  }
}

netplay::GameInput game_input(input::InputFrame& binds) {
  netplay::GameInput in;
  in.commands = std::move(binds.commands);
  in.forward = binds.forward;
  in.right = binds.side;
  in.pitch_delta = binds.pitch;
  in.yaw_delta = binds.yaw;
  in.pitch_key_delta = binds.pitch - binds.mouse_pitch;
  in.yaw_key_delta = binds.yaw - binds.mouse_yaw;
  in.buttons = binds.buttons;
  // While the map pick is up the attack button confirms the spot and melee or reload backs out.
  in.selection = binds.buttons & (netplay::kSelectConfirm | netplay::kSelectCancel);
  return in;
}

RendererPart* LiveGameSteps::renderer() const {
  return m_.running ? dynamic_cast<RendererPart*>(m_.running->renderer.get()) : nullptr;
}

bool LiveGameSteps::has_renderer() const { return renderer() != nullptr; }

void LiveGameSteps::step_showcase(float delta) {
  // The showcase's rows and view model are the scene's models.
  auto* stage = m_.running ? dynamic_cast<ShowcasePart*>(m_.running->showcase.get()) : nullptr;
  RendererPart* part = renderer();
  if (stage != nullptr && part != nullptr) app::step_showcase(*stage, delta, part->renderer.models);
}

input::InputFrame LiveGameSteps::update_binds(float delta) { return input::update_gamepad(m_.input, delta); }

net::ServerConnection* LiveGameSteps::connection() {
  return m_.slot.netplay ? &m_.slot.netplay->connection : nullptr;
}

void LiveGameSteps::store_settings(const GameSettings& settings) {
  if (!m_.slot.netplay) return;
  netplay::Netplay& game = *m_.slot.netplay;
  game.play.settings = netplay::read_client_settings(m_.input.dvars);
  // The kill-cam settings are the HUD's to read: they travel with the rest.
  game.play.settings.killcam = killcam_record(killcam::settings(m_.input.dvars));
  game.client_side_effects = settings.client_side_effects;
  game.effect_tuning = {settings.tracers.chance, settings.tracers.first_person_chance, settings.tracers.scale,
                        settings.tracers.scale_min_dist};
  game.effect_range = settings.tracers.scale_dist_range;
  game.pair_c = {settings.third_person_range, settings.third_person_angle};
  // The game's world step shows the hit in front of the view and counts it as the request's.
  if (settings.flesh_hit) game.flesh_hit_pending = true;
  game.dev_beam = settings.dev_beam;
  if (MapSound* sound = map_sound(&game)) sound->state.footsteps = settings.footsteps;
}

void LiveGameSteps::apply_cheats(bool on) { input::cvar::apply_cheats(m_.input.dvars, on); }

std::vector<net::voice::VoiceBlock> LiveGameSteps::voice_step(bool talking) {
  // The HUD's own talk icon shows what is being sent.
  if (m_.slot.netplay) m_.slot.netplay->play.voice_sending = talking;
  if (!m_.voice_step) return {};
  return m_.voice_step(talking);
}

void LiveGameSteps::hand_server_events(netplay::Netplay& game) {
  // The feeds took their lines in the frame; what stays (the map's start, the server's dvars and the menus it
  // opens and closes) goes to the shell, so the script menus open for the player to answer.
  std::vector<net::ui::UiEvent>& waiting = game.play.menu_pending;
  if (m_.shell == nullptr || waiting.empty()) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  shell::ShellHudFeeds feeds(*m_.shell);
  for (const net::ui::UiEvent& event : waiting) shell::apply_server_event(*m_.shell, m_.input, env, feeds, event);
  waiting.clear();
}

GameFrameResult LiveGameSteps::game_frame(float delta, const input::InputFrame& binds) {
  GameFrameResult result;
  GameParts* parts = m_.slot.current();
  if (parts == nullptr) return result;
  netplay::Netplay& game = *m_.slot.netplay;
  input::InputFrame taken = binds;
  input_ = game_input(taken);
  if (projection_ && projection_->view_valid) {
    game.projection_scales = {projection_->tan_half, projection_->tan_half_over_aspect};
  }
  const std::uint32_t spawns_before = game.play.spawn_count;
  if (parts->messages_shell != m_.shell) {
    parts->messages.reset();
    if (m_.shell != nullptr) parts->messages.emplace(*m_.shell, m_.input, game.content_registry);
    parts->messages_shell = m_.shell;
  }
  // The frame's messages are stamped on the HUD's clock, the connection's.
  if (m_.shell != nullptr) m_.shell->clock_ms = static_cast<std::int32_t>(net::client::now_ms(game.connection));
  parts->frame->set_messages(parts->messages ? &*parts->messages : nullptr);
  // One HUD state: the menus' while they run, so that what the game state refreshes is what they draw.
  parts->frame->set_hud(m_.shell != nullptr ? &m_.shell->hud_state : &parts->hud);
  scores_held_ = std::ranges::find(binds.held_buttons, "scores") != binds.held_buttons.end();
  camera_.reset();
  netplay::live::run_frame(parts->view, game, delta, input_, *parts->frame);
  hand_server_events(game);
  result.entered_level = spawns_before == 0 && game.play.spawn_count > 0;
  result.view_freeze = m_.input.look_frozen;
  const std::optional<look::LookFrame>& look = parts->frame->look_frame();
  const bool shocked = look && look->screen.present;
  if (m_.shell != nullptr) m_.shell->game.shell_shocked = shocked;
  if (parts->view.state == netplay::NetplayView::kNothing) return result;

  GameView view;
  view.origin = parts->view.origin;
  // The game state's angles are pitch (down positive), yaw and roll; the camera's pitch looks up positive.
  view.pitch = -parts->view.angles[0];
  view.yaw = parts->view.angles[1];
  view.roll = parts->view.angles[2];
  const netplay::DepthOfField& dof = parts->view.dof;
  view.look_dof = {dof.view_model_start, dof.view_model_end, dof.near_start, dof.near_end,
                   dof.far_start,        dof.far_end,        dof.near_blur,  dof.far_blur};
  view.shellshock = shocked;
  view.capture_requested = look && look->capture;
  if (look) {
    view.film = film_of(look->vision);
    view.glow = glow_of(look->vision);
  }
  camera_ = view;
  result.view = std::move(view);
  return result;
}

void LiveGameSteps::free_camera_step(const input::InputFrame& binds, float delta) {
  // The viewer sets out from where the start's camera looked, not from the world's origin.
  if (!fly_placed_ && m_.running) {
    const flythrough::FlyCamera& start = m_.running->camera;
    m_.fly = {.x = start.position[0], .y = start.position[1], .z = start.position[2], .yaw = start.yaw, .pitch = start.pitch};
  }
  fly_placed_ = true;
  // The sprint button's bit is the fast flag.
  fly_camera_step(m_.fly,
                  {.forward = binds.forward,
                   .right = binds.side,
                   .up = binds.up,
                   .yaw_change = binds.yaw,
                   .pitch_change = binds.pitch,
                   .flags = static_cast<std::uint8_t>(binds.buttons & kFlyFast)},
                  delta);
  m_.camera.origin = {m_.fly.x, m_.fly.y, m_.fly.z};
  m_.camera.yaw = m_.fly.yaw;
  m_.camera.pitch = m_.fly.pitch;
}

void LiveGameSteps::fly_path_camera(float at) {
  if (!m_.running) return;
  Running& running = *m_.running;
  running.camera = flythrough::camera_at(running.camera_path, at);
  m_.camera.origin = running.camera.position;
  m_.camera.yaw = running.camera.yaw;
  m_.camera.pitch = running.camera.pitch;
}

void LiveGameSteps::release_key(std::uint32_t) {
  // The game state names no key of its own to release; the key binds' releases are the input state's.
}

void LiveGameSteps::clear_ads_toggle() { m_.input.ads_toggle = false; }

std::size_t LiveGameSteps::collect_precache() {
  RendererPart* part = renderer();
  if (part == nullptr || !m_.slot.netplay) return 0;
  const auto models = netplay::take_new_models(*m_.slot.netplay);
  if (models.empty()) return 0;
  loader::RendererPreload preload(part->renderer);
  preload.add_models(models);
  return models.size();
}

std::size_t LiveGameSteps::models_pending() const {
  const RendererPart* part = renderer();
  return part != nullptr ? part->renderer.warm_queue.size() : 0;
}

std::size_t LiveGameSteps::prepare_models(std::chrono::nanoseconds budget) {
  RendererPart* part = renderer();
  if (part == nullptr || !m_.running) return 0;
  const std::size_t before = part->renderer.warm_queue.size();
  const std::size_t left = warm_queue_ahead(*part, m_.running->surface.configuration.format, budget, m_.clock);
  return before > left ? before - left : 0;
}

void LiveGameSteps::update_hud_state() {
  shell::FrameFields* frame = shell_frame_ ? shell_frame_() : nullptr;
  if (m_.shell == nullptr || frame == nullptr || !m_.slot.netplay) return;
  shell::hand_over_hud(*m_.shell, *frame, *m_.slot.netplay);
}

void LiveGameSteps::update_hud(const GameSettings& settings, std::int32_t, bool) {
  // The HUD counts on the connection's clock, as the game state's refresh of the HUD state did this frame.
  shell::FrameFields* frame = shell_frame_ ? shell_frame_() : nullptr;
  GameParts* parts = m_.slot.current();
  if (m_.shell == nullptr || frame == nullptr || parts == nullptr) return;
  netplay::Netplay& game = *m_.slot.netplay;
  shell::GameHudFrame at{.clock_ms = static_cast<std::int32_t>(net::client::now_ms(game.connection)),
                         .scores_held = scores_held_,
                         .damage_icon_in_scope = settings.damage_icon_in_scope,
                         .descriptive_text = settings.descriptive_text};
  if (camera_) {
    // The game state's angles are radians, pitch down positive; the names' gathering takes degrees.
    constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
    shell::GameHudFrame::View& seen = at.view.emplace();
    seen.eye = camera_->origin;
    seen.pitch = parts->view.angles[0] * kDegrees;
    seen.yaw = parts->view.angles[1] * kDegrees;
    if (projection_ && projection_->view_valid) seen.projection = hud_projection(*camera_, *projection_);
  }
  if (projection_ && projection_->view_valid) at.projection_value = projection_->tan_half_over_aspect;
  shell::update_game_hud(*m_.shell, *frame, m_.input, game, parts->mutes_sent, at);
}

void LiveGameSteps::fill_scene(const GameView& view, const SceneFill& fill) {
  RendererPart* part = renderer();
  GameParts* parts = m_.slot.current();
  if (part == nullptr || parts == nullptr) return;
  const auto& d = fill.dof;
  part->renderer.settings.look_dof = {.enabled = fill.dof_flags, .view_model_start = d[0], .view_model_end = d[1],
                                      .near_start = d[2], .near_end = d[3], .far_start = d[4], .far_end = d[5],
                                      .near_blur = d[6], .far_blur = d[7]};
  part->renderer.settings.fullbright = fill.fullbright ? 1 : 0;
  if (part->frame) {
    render::post::FrameEffects& effects = part->frame->post.effects;
    effects.film = post_film(fill.film);
    effects.glow = post_glow(fill.glow);
    const std::optional<look::LookFrame>& look = parts->frame->look_frame();
    // The screen effect as the post chain draws it: the kept blur, the shot's flash as its strength and the
    // white flash as its brightness. A capture asked for stays asked for until the chain honours it.
    effects.shellshock = fill.shellshock && look ? render::post::ShellshockRecord{.present = true,
                                                                                  .blur = look->screen.blur_keep,
                                                                                  .flash_alpha = look->screen.flash_shot,
                                                                                  .flash_grey = look->screen.flash_white}
                                                 : render::post::ShellshockRecord{};
    if (fill.raise_capture) effects.capture_requested = true;
  }
  hand_scene_lights(fill.lights, part->renderer.dynamic_lights);
  // The effect draws stay with the frame services; the surface hands them to the renderer's frame.
  fill_model_draws(parts->view.draws, part->renderer.models);
  // The laser's quads are the client's own meshes of the frame; the effect layer's join them inside the
  // renderer's frame.
  fill_beam_meshes(parts->frame->presented().beam_quads, part->renderer.dynamic_meshes);
  fill_post_lights(parts->frame->presented().beam_lights, view.origin, part->renderer.post_lights);
  auto& brushes = part->renderer.brush_models;
  brushes.clear();
  for (const netplay::BrushModelPlacement& placed : parts->frame->brush_placements())
    brushes.push_back({.origin = placed.origin, .angles = placed.angles, .brush_model = placed.model});
}

std::size_t warm_queue_ahead(RendererPart& part, gpuapi::TextureFormat format, std::chrono::nanoseconds budget,
                             const platform::Clock& clock) {
  if (!part.translator) part.translator = std::make_unique<render::renderer::ShaderTranslator>(part.renderer.gpu);
  return render::renderer::warm_queued_pipelines_ahead(part.renderer, *part.translator, format, budget, clock);
}

RendererRecords renderer_records(RendererPart& part, gpuapi::TextureFormat format) {
  render::renderer::Renderer& r = part.renderer;
  const render::post::PostChain* post = part.frame ? &part.frame->post : nullptr;
  return {.settings = &r.settings,
          .sun_flare = &r.sun_flare,
          .textures = &r.textures,
          .filter = r.materials ? &r.materials->textures.filter : nullptr,
          .effects = post != nullptr ? &post->effects : nullptr,
          .plan = post != nullptr ? &post->plan : nullptr,
          .sample_count = render::renderer::sample_count(r, format)};
}

}  // namespace app
