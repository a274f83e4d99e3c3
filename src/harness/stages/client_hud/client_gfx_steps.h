// The check steps of the client-gfx stage: the graphics, view and console settings of the client, first at
// the main menu and then in a listen-server match that the steps start and reload as a development map.
// Most steps are a fixed list of actions (a console line, a pause, a value read back and compared, a
// developer operation, a screenshot) run in order until the first one fails; a few have bodies of their
// own. Every step runs under the check step runner, which records it and prefixes its failure with its name.
//
//   if (auto ran = client_gfx::run_steps(session, report.notes); !ran) report = ...fail(ran.error().message);
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_gfx {

// One action of a step.
enum class Act : std::uint8_t {
  Type,        // a: the console line
  Pause,       // secs
  Gfx,         // a: gfx key, b: wanted text (expect_gfx)
  Cgame,       // a: cgame key, b: wanted text, byte for byte
  Cvar,        // a: cvar name, b: wanted text
  Dev,         // a: operation, b: argument
  Capture,     // a: picture name
  Distortion,  // a: picture name, taken right after the distortion pass
  Press,       // a: mouse button, down and up
  Walk,        // forward and back (eye_bob)
  Expect,      // a: expectation as JSON text, secs: window, b: note
  Click,       // a: menu item text
  Join,        // into the running match through its menus
  Refused,     // a: line typed, b: the console line that must answer it within 5 s (echoes not counted)
  SeeLine,     // a: console text within 5 s, echoes counted
  NoPrint,     // a: a text no console line may show
  Toggle,      // one row of kToggles by its cgame key in a
};

struct Action {
  Act act;
  std::string_view a = {};
  std::string_view b = {};
  double secs = 0;
};

// A view setting switched and switched back, the cgame value following each time (set_and_capture).
struct ToggleRow {
  std::string_view step;
  std::string_view key;
  std::string_view before;
  std::string_view set_line;
  std::string_view after;
  std::string_view capture;  // empty: none
  std::string_view restore_line;
};

inline constexpr ToggleRow kToggles[] = {
    {"frame counter", "fps", "0", "set cg_drawFPS 1", "1", "fps", "set cg_drawFPS Off"},
    {"view model", "gun", "1", "set cg_drawGun 0", "0", "no-gun", "set cg_drawGun 1"},
    {"2D", "hud2d", "1", "set cg_draw2D 0", "0", "no-2d", "set cg_draw2D 1"},
    {"shellshock", "shock", "1", "set cg_drawShellshock 0", "0", "", "set cg_drawShellshock 1"},
    {"unlit scene", "fullbright", "0", "set r_fullbright 1", "1", "fullbright", "set r_fullbright 0"},
};

// A cvar and the value the client registers it with.
struct CvarDefault {
  std::string_view name;
  std::string_view value;
};

// The renderer's dvars as a client that has just started must report them.
inline constexpr CvarDefault kRegisteredDefaults[] = {
    {"r_znear", "4"},
    {"r_znear_depthhack", "0.1"},
    {"r_zfar", "0"},
    {"r_outdoor", "1"},
    {"r_outdoorAwayBias", "32"},
    {"r_outdoorDownBias", "0"},
    {"r_outdoorFeather", "8"},
    {"r_filmUseTweaks", "0"},
    {"r_filmTweakEnable", "0"},
    {"r_filmTweakBrightness", "0"},
    {"r_filmTweakContrast", "1.4"},
    {"r_filmTweakDesaturation", "0.2"},
    {"r_filmTweakInvert", "0"},
    {"r_filmTweakLightTint", "1.1 1.05 0.85"},
    {"r_filmTweakDarkTint", "0.7 0.85 1"},
    {"r_glowUseTweaks", "0"},
    {"r_glowTweakEnable", "0"},
    {"r_glowTweakRadius0", "5"},
    {"r_glowTweakBloomIntensity0", "1"},
    {"r_glowTweakBloomCutoff", "0.5"},
    {"r_blur", "0"},
    {"r_sun_from_dvars", "0"},
    {"r_lightTweakSunLight", "1"},
    {"r_lightTweakSunColor", "0 1 0 1"},
    {"r_lightTweakSunDirection", "0 0 0"},
    {"r_lightTweakAmbient", "0.1"},
    {"r_lightTweakAmbientColor", "1 0 0 1"},
    {"r_lightTweakDiffuseFraction", "0.5"},
    {"r_lightTweakSunDiffuseColor", "0 0 1 1"},
    {"r_sunsprite_shader", "sun"},
    {"r_sunsprite_size", "16"},
    {"r_sunflare_shader", "sun_flare"},
    {"r_sunflare_min_size", "0"},
    {"r_sunflare_max_size", "2500"},
    {"r_sunflare_max_alpha", "1"},
    {"r_sunflare_fadein", "1"},
    {"r_sunflare_fadeout", "1"},
    {"r_sun_fx_position", "0 0 0"},
};
static_assert(std::size(kRegisteredDefaults) == 38);

// The actions of a step that is a plain list; empty for a step with a body of its own or no such step.
std::span<const Action> step_actions(std::string_view step);

// The actions in order, stopping at the first failure, whose text is the result.
util::Result<void> run_actions(control::ControlSession& session, std::span<const Action> actions);

// One step by its name, under the check step runner ("{step}: {note}" on failure). The blood steps append
// their note to `notes`.
util::Result<void> run_step(control::ControlSession& session, std::vector<std::string>& notes, std::string_view step);

// The stage's step sequence, the listen server's script errors checked twice among the steps; the first
// failure ends it.
util::Result<void> run_steps(control::ControlSession& session, std::vector<std::string>& notes);

// The stage's sequence of step names; kScriptErrors stands for the script-error check, which is no step.
inline constexpr std::string_view kScriptErrors = "";
std::span<const std::string_view> step_sequence();

}  // namespace harness::client_gfx
