// The state document the control channel's `state`, `wait` and `assert` read, and the "cgame" probes.
// A pending `wait` builds the whole default document every frame, so each section only copies values.
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "client/app/control_ops.h"
#include "client/app/graphics_state.h"
#include "client/app/helpers.h"
#include "client/app/window_start.h"
#include "client/input/cvar.h"
#include "logging/redact.h"

namespace host {
namespace {

using devctrl::finite_or_null;

// 180 divided by pi: the pose holds its angles in radians and the view section writes degrees, so
// a yaw of 1.5707963 reads as 90.
constexpr float kRadiansToDegrees = 57.29578f;

using devctrl::ObjectBuilder;

// An absent text becomes null rather than "", so a reader can tell a probe that has no answer from
// one whose answer is empty text, such as "fpstext" with no text to show.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The drawable size as [width, height], or [0, 0] while nothing is running. view_section reads the
// two elements back by index as unsigned integers, so their order and type matter beyond the
// document itself.
Json surface_size(const app::App& app) {
  if (!app.running) return Json::array({0u, 0u});
  const auto& configuration = app.running->surface.configuration;
  return Json::array({configuration.width, configuration.height});
}

// Gathers the session facts from three places: the App, the host's parts and the running GPU. What
// has no value yet is written as null and its key stays, so the section keeps the same keys before
// and after a map loads.
Json client_section(AppHost host) {
  app::App& app = host.app;
  const display::ClientOptions& options = app.options;
  Json gpu = nullptr;
  if (const auto* description = host.parts.gpu_description()) gpu = app::gpu_info(*description);
  Json health = nullptr;
  // Both the running state and its GPU have to exist before errors can be taken. Otherwise the
  // same two keys are written with empty lists, so a reader can look into "errors" without first
  // testing for null.
  if (app.running && app.running->gpu) {
    health = app::gpu_health_json(app.running->losses, app.running->gpu->take_errors());
  } else {
    health = Json::object({{"device_losses", Json::array()}, {"errors", Json::array()}});
  }
  // The gate is the reason why mouse look is held back, such as "unfocused"; null means that
  // nothing holds it back.
  const auto look = look_gate(host.parts.input());
  // Measured on the app's own clock and not the system's, so a test that advances its clock by
  // 2500 ms reads 2.5.
  const double seconds = std::chrono::duration<double>(app.clock->now() - app.start_instant).count();
  Json out = nullptr;
  if (options.out) out = options.out->string();
  return ObjectBuilder()
      .add("map", std::string(shown_map(app)))
      .add("frames", app.frame_counter)
      .add("seconds", devctrl::json_number(seconds))
      .add("size", surface_size(app))
      .add("loading", host.parts.map_loading())
      .add("in_world", host.parts.world_loaded())
      .add("out", std::move(out))
      .add("backends", options.backend)
      .add("gpu", std::move(gpu))
      .add("present", options.present)
      .add("focused", host.parts.window_focused())
      .add("pointer_locked", app.pointer_grabbed)
      .add("look_gate", look ? Json(*look) : Json(nullptr))
      .add("gpu_health", std::move(health))
      .add("load", app.level_entry ? Json(*app.level_entry) : Json(nullptr))
      .take();
}

// Writes the camera pose in degrees. Each number passes through finite_or_null, so a NaN pitch
// appears as null while the rest of the section stays readable.
Json view_section(const app::App& app) {
  const app::FramePose& pose = app.pose;
  float aspect = 0;
  // A forced aspect wins over the surface, whose size is then not looked at.
  if (app.forced_aspect) {
    aspect = *app.forced_aspect;
  } else {
    const Json size = surface_size(app);
    const auto width = size[0].get<std::uint32_t>();
    const auto height = size[1].get<std::uint32_t>();
    // A height of 0 is divided as 1 to avoid a division by zero: 800 by 0 gives 800, and the 0 by
    // 0 of an app that is not running gives 0.
    aspect = static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
  }
  return ObjectBuilder()
      .add("origin", Json::array({finite_or_null(pose.origin[0]), finite_or_null(pose.origin[1]),
                                  finite_or_null(pose.origin[2])}))
      .add("pitch", finite_or_null(pose.pitch * kRadiansToDegrees))
      .add("yaw", finite_or_null(pose.yaw * kRadiansToDegrees))
      .add("roll", finite_or_null(pose.roll * kRadiansToDegrees))
      .add("drawn_frames", app.frame_counter)
      .add("fov_x", finite_or_null(pose.fov_x * kRadiansToDegrees))
      .add("aspect", finite_or_null(aspect))
      .take();
}

// The figures of what was drawn. "surfaces" is null when the host has no count to give, which
// differs from a count of 0. "late" is a plain array that readers take by position: pipelines,
// their milliseconds, passes, their milliseconds.
Json draw_section(AppHost host) {
  const app::App& app = host.app;
  const app::RenderStatistics& s = app.render_statistics;
  const auto surfaces = host.parts.surfaces_drawn();
  return ObjectBuilder()
      .add("surfaces", surfaces ? Json(*surfaces) : Json(nullptr))
      .add("lights", app.dynamic_lights)
      .add("post_lights", app.post_lights)
      .add("distortion_copy", host.parts.distortion_drawn())
      .add("late", Json::array({finite_or_null(s.late_pipelines), finite_or_null(s.late_pipeline_ms),
                                finite_or_null(s.late_passes), finite_or_null(s.late_pass_ms)}))
      .take();
}

// Lines that echo a `set` of a password dvar or list one carry its value: masked as logging masks them.
std::string masked_line(std::string_view line) { return std::string(logging::redact(line).text()); }

// Has two sources: the messages come from the input state and exist even without menus, while the
// open flag, field and lines need the host's console view. Without that view the console reads as
// closed, with null and not empty lists for what is unknown.
Json console_section(AppHost host) {
  const input::InputState& state = host.parts.input();
  Json messages = Json::array();
  for (const std::string& line : state.console_output) messages.push_back(masked_line(line));
  const auto console = host.parts.console();
  if (!console) {
    return ObjectBuilder()
        .add("open", false)
        .add("field", nullptr)
        .add("lines", nullptr)
        .add("text", nullptr)
        .add("messages", std::move(messages))
        .take();
  }
  Json lines = Json::array();
  std::string text;
  for (const std::string& line : console->lines) {
    std::string masked = masked_line(line);
    // Runs before the push, so the separator goes in front of each line but the first. The size of
    // the list is tested as well because the first line may be empty: "" followed by "a" has to
    // give "\na", and the text alone could not tell that a line came before.
    if (!text.empty() || lines.size() > 0) text += '\n';
    // Appended before the move below, which leaves `masked` without a value to rely on.
    text += masked;
    lines.push_back(std::move(masked));
  }
  return ObjectBuilder()
      .add("open", console->open)
      .add("field", console->field)
      .add("lines", std::move(lines))
      .add("text", std::move(text))
      .add("messages", std::move(messages))
      .take();
}

// Masking is decided by the dvar's name and not its value, and the star replaces the value whole,
// so neither its length nor whether it is empty shows.
Json cvars_section(const input::InputState& state) {
  ObjectBuilder out;
  for (const auto& [name, dvar] : state.dvars) {
    // Drivers save their documents; a password never goes into one.
    out.add(name, logging::has_secret_key(name) ? std::string("*") : dvar.value);
  }
  return out.take();
}

Json binds_section(const input::InputState& state) {
  ObjectBuilder out;
  for (const auto& [key, command] : state.binds) out.add(key, command);
  return out.take();
}

// Each listed name gets a key, with null where gfx_value has no answer.
Json gfx_section(const app::App& app) {
  ObjectBuilder out;
  for (const std::string_view name : app::gfx_names()) out.add(name, optional_text(app::gfx_value(app, name)));
  return out.take();
}

// Takes the facts gathered once by the caller, so the probes of one document answer from the same
// snapshot.
Json cgame_section(const ProbeFacts& facts) {
  ObjectBuilder out;
  for (const std::string_view name : app::probe_names()) out.add(name, optional_text(app::probe_value(facts, name)));
  return out.take();
}

// Names match exactly, case included. The ones listed here are answered first and hide a game
// section of the same name; the others go to the game's query. Without a game they are null, so
// "player" is null in the main menu and "Client" is not "client".
Json section(AppHost host, std::string_view name) {
  if (name == "client") return client_section(host);
  if (name == "menu") return host.parts.menu_section();
  if (name == "hud") return host.parts.hud_section();
  if (name == "draw") return draw_section(host);
  if (name == "render") return host.parts.render_section();
  if (name == "voice") return host.parts.voice_section();
  if (name == "console") return console_section(host);
  if (name == "cvars") return cvars_section(host.parts.input());
  if (name == "binds") return binds_section(host.parts.input());
  if (name == "view") return view_section(host.app);
  if (name == "gfx") return gfx_section(host.app);
  if (name == "cgame") return cgame_section(host.parts.probe_facts());
  GameControl* game = host.parts.game();
  return game != nullptr ? game->query(name) : Json(nullptr);
}

}  // namespace

// Builds the sections one by one in the caller's order. An unknown name is no error: it stays in
// the document with a null value.
Json build_state(AppHost host, std::span<const std::string_view> sections) {
  ObjectBuilder document;
  for (const std::string_view name : sections) document.add(name, section(host, name));
  return document.take();
}

}  // namespace host

namespace app {
namespace {

// These are the keys of the "cgame" section. A new name also needs its branch in probe_value, or
// it reads null, and the array size has to grow with it: a size larger than the list would add
// empty names.
constexpr std::array<std::string_view, 17> kProbeNames = {
    "gun",        "hud2d",      "fps",        "fpstext",     "fullbright",      "shock",
    "centertime", "heli_camera", "air_camera", "brightness", "film_sample",     "crosshair_alpha",
    "window_position", "levelfade", "eyebob", "subtitle", "props"};

std::string flag(bool on) { return on ? "1" : "0"; }
std::string two_decimals(float value) { return fmt::format("{:.2f}", value); }

// "{props} {stopped} {struck prop moving}": the stopped count before the flag, as the phys_stop check reads them.
std::string props_text(const host::PropsSummary& props) {
  // The dash stands in until a prop has been struck, which keeps the text at three fields: "3 7 -"
  // and later "3 7 1".
  const std::string moving = props.struck_moving ? std::to_string(*props.struck_moving) : std::string("-");
  return fmt::format("{} {} {}", props.count, props.stopped, moving);
}

}  // namespace

std::span<const std::string_view> probe_names() { return kProbeNames; }

std::optional<host::RendererProbes> renderer_probes(const App& app, bool has_renderer) {
  if (!has_renderer) return std::nullopt;
  const GameSettings& settings = app.game.settings;
  return host::RendererProbes{.shock = static_cast<std::uint8_t>(settings.draw_shellshock ? 1 : 0),
                              .fullbright = static_cast<std::uint8_t>(settings.fullbright ? 1 : 0),
                              .brightness = app.game.film ? app.game.film->film.brightness : 0.0f};
}

// Carries the base brightness that probe_value subtracts from the renderer's, so both have to come
// from the same film.
std::optional<host::FilmProbes> film_probes(const App& app, const display::Dvars& dvars) {
  if (!app.game.film) return std::nullopt;
  return host::FilmProbes{.brightness_base = app.game.film->base.brightness, .sample = film_sample(dvars)};
}

// Turns one name into its text. No value is returned both for an unknown name and for a known one
// whose subject (game, menus, renderer or film) does not exist at the moment; the document shows
// either as null.
std::optional<std::string> probe_value(const host::ProbeFacts& facts, std::string_view name) {
  const auto& game = facts.game;
  const auto& menus = facts.menus;
  const auto& renderer = facts.renderer;
  if (name == "gun") return game ? std::optional(std::to_string(game->gun)) : std::nullopt;
  // Tells only whether there is a text, "0" when there is none; "fpstext" below gives the text
  // itself, empty in that case.
  if (name == "fps") return menus ? std::optional(watch_present_flag(menus->fps_text.has_value())) : std::nullopt;
  if (name == "fpstext") return menus ? std::optional(menus->fps_text.value_or("")) : std::nullopt;
  if (name == "hud2d") return menus ? std::optional(flag(menus->hud2d)) : std::nullopt;
  if (name == "shock") return renderer ? std::optional(std::to_string(renderer->shock)) : std::nullopt;
  if (name == "props") return game ? std::optional(props_text(game->props)) : std::nullopt;
  // Strictly above the threshold: a bob of 0.2 reads "1", while exactly 0.1f reads "0".
  if (name == "eyebob") return game ? std::optional(flag(game->eye_bob > 0.1f)) : std::nullopt;
  if (name == "subtitle") return menus ? std::optional(flag(menus->subtitle_showing)) : std::nullopt;
  if (name == "levelfade") {
    // A game without a fade sample has no answer either.
    if (!game || !game->level_fade) return std::nullopt;
    const host::LevelFadeSample& fade = *game->level_fade;
    return watch_level_fade(fade.fade_ms, fade.start_volume, fade.volume_after_300ms);
  }
  if (name == "fullbright") return renderer ? std::optional(std::to_string(renderer->fullbright)) : std::nullopt;
  if (name == "centertime") return menus ? std::optional(std::to_string(menus->centre_time)) : std::nullopt;
  if (name == "air_camera") return game ? std::optional(game->air_camera) : std::nullopt;
  if (name == "heli_camera") return game ? std::optional(game->heli_camera) : std::nullopt;
  if (name == "brightness") {
    if (!renderer || !facts.film) return std::nullopt;
    // The change against the base and not the absolute value: 0.3 over a base of 0.1 reads "0.20".
    return two_decimals(renderer->brightness - facts.film->brightness_base);
  }
  if (name == "film_sample") {
    if (!facts.film) return std::nullopt;
    const auto& c = facts.film->sample;
    return fmt::format("{:.2f} {:.2f} {:.2f}", c[0], c[1], c[2]);
  }
  if (name == "crosshair_alpha") {
    // Needs the game as well as the menus: in the main menu there is no answer, while in a game a
    // crosshair without an alpha reads "hidden" and an alpha of 0.5 reads "0.50".
    if (!menus || !game) return std::nullopt;
    return menus->crosshair_alpha ? two_decimals(*menus->crosshair_alpha) : std::string("hidden");
  }
  if (name == "window_position") {
    if (!facts.window_position) return std::nullopt;
    return watch_pair({(*facts.window_position)[0], (*facts.window_position)[1]});
  }
  return std::nullopt;
}

}  // namespace app
