/*
 * Holds the constant rows behind the dvar table: the built-in dvars, the cheat-protected ones and
 * the ones with a fixed value. The hand-written built-in rows are joined with the kill-camera rows
 * of the cheat table while compiling, so those names and defaults are written down once. The same
 * compile step checks the row counts, and a mismatch stops the build. Code outside reads the rows
 * through the three spans at the end, which point at constant arrays and own nothing.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "client/input/cvar.h"

namespace input {
namespace {

// The hand-written part of the built-in rows: 118 of the 137, since 19 more come from the cheat
// table. Names keep their mixed case here, while the table stores them folded, so two rows that
// differ only in case would be one dvar. `version` has no row because new_table adds it itself.
// The third field defaults to false, so a row that leaves it out is not archived.
constexpr std::array kBuiltinRows = {
    // Archived: the player's settings, kept in the profile configuration.
    BuiltinDvar{"sensitivity", "5", true},
    BuiltinDvar{"m_pitch", "0.022", true},
    BuiltinDvar{"m_yaw", "0.022", true},
    BuiltinDvar{"input_invertpitch", "0", true},
    BuiltinDvar{"cl_pitchmin", "-85", true},
    BuiltinDvar{"cl_pitchmax", "85", true},
    BuiltinDvar{"cl_run", "1", true},
    BuiltinDvar{"cl_freelook", "1", true},
    BuiltinDvar{"m_filter", "0", true},
    BuiltinDvar{"cl_mouseaccel", "0", true},
    BuiltinDvar{"m_side", "0.25", true},
    BuiltinDvar{"m_forward", "0.25", true},
    BuiltinDvar{"cl_anglespeedkey", "1.5", true},
    BuiltinDvar{"cl_yawspeed", "140", true},
    BuiltinDvar{"cl_pitchspeed", "140", true},
    BuiltinDvar{"cg_fov", "65", true},
    BuiltinDvar{"in_mouse", "1", true},
    BuiltinDvar{"in_gamepad", "1", true},
    BuiltinDvar{"cl_voice", "1", true},
    BuiltinDvar{"cl_allowdownload", "1", true},
    BuiltinDvar{"winvoice_mic_scaler", "1", true},
    BuiltinDvar{"in_gamepad_deadzone", "0.2", true},
    BuiltinDvar{"in_gamepad_yawrate", "140", true},
    BuiltinDvar{"in_gamepad_pitchrate", "100", true},
    BuiltinDvar{"ragdoll_max_simulating", "16", true},
    BuiltinDvar{"phys_bulletspinscale", "3", true},
    BuiltinDvar{"cg_crosshairAlpha", "1", true},
    BuiltinDvar{"cg_crosshairAlphaMin", "0.5", true},
    BuiltinDvar{"cg_crosshairEnemyColor", "1", true},
    BuiltinDvar{"cg_bloodLimit", "0", true},
    BuiltinDvar{"cg_bloodLimitMsec", "330", true},
    BuiltinDvar{"cg_teamChatsOnly", "0", true},
    BuiltinDvar{"vid_xpos", "3", true},
    BuiltinDvar{"vid_ypos", "22", true},
    BuiltinDvar{"nightVisionDisableEffects", "0", true},
    BuiltinDvar{"r_filmTweakEnable", "0", true},
    BuiltinDvar{"r_filmTweakContrast", "1.4", true},
    BuiltinDvar{"r_filmTweakBrightness", "0", true},
    BuiltinDvar{"r_filmTweakDesaturation", "0.2", true},
    BuiltinDvar{"r_filmTweakInvert", "0", true},
    BuiltinDvar{"r_filmTweakDarkTint", "0.7 0.85 1", true},
    BuiltinDvar{"r_filmTweakLightTint", "1.1 1.05 0.85", true},
    BuiltinDvar{"r_glow_allowed", "1", true},
    BuiltinDvar{"r_glow_allowed_script_forced", "0", true},
    BuiltinDvar{"r_outdoor", "1", true},
    BuiltinDvar{"r_outdoorFeather", "8", true},
    BuiltinDvar{"r_outdoorAwayBias", "32", true},
    BuiltinDvar{"r_outdoorDownBias", "0", true},
    BuiltinDvar{"r_lightTweakSunDirection", "0 0 0", true},
    BuiltinDvar{"compassMaxRange", "2500", true},
    BuiltinDvar{"snd_outputConfiguration", "Windows default", true},
    BuiltinDvar{"monkeytoy", "0", true},
    BuiltinDvar{"winvoice_mic_reclevel", "65535", true},
    // Not archived: the session's own state and tuning.
    BuiltinDvar{"developer", "0"},
    BuiltinDvar{"log_filter", ""},
    BuiltinDvar{"cl_stanceholdtime", "300"},
    BuiltinDvar{"cg_fovscale", "1"},
    BuiltinDvar{"cg_fovmin", "10"},
    BuiltinDvar{"cl_freezedemo", "0"},
    BuiltinDvar{"cg_drawtalk", "ALL"},
    BuiltinDvar{"ragdoll_max_life", "4500"},
    BuiltinDvar{"ragdoll_jointlerp_time", "3000"},
    BuiltinDvar{"ragdoll_explode_force", "18000"},
    BuiltinDvar{"ragdoll_explode_upbias", "0.8"},
    BuiltinDvar{"ragdoll_self_collision_scale", "1.2"},
    BuiltinDvar{"ragdoll_rotvel_scale", "1"},
    BuiltinDvar{"phys_bulletupbias", "0.5"},
    BuiltinDvar{"cl_paused", "0"},
    BuiltinDvar{"sv_cheats", "1"},
    BuiltinDvar{"cg_centertime", "3"},
    BuiltinDvar{"cl_noprint", "0"},
    BuiltinDvar{"r_brightness", "0"},
    BuiltinDvar{"r_contrast", "1"},
    BuiltinDvar{"r_desaturation", "1"},
    BuiltinDvar{"r_filmUseTweaks", "0"},
    BuiltinDvar{"r_glow", "1"},
    BuiltinDvar{"r_glowUseTweaks", "0"},
    BuiltinDvar{"r_glowTweakEnable", "0"},
    BuiltinDvar{"r_glowTweakRadius0", "5"},
    BuiltinDvar{"r_glowTweakBloomIntensity0", "1"},
    BuiltinDvar{"r_glowTweakBloomCutoff", "0.5"},
    BuiltinDvar{"r_glowTweakBloomDesaturation", "0"},
    BuiltinDvar{"r_znear", "4"},
    BuiltinDvar{"r_znear_depthhack", "0.1"},
    BuiltinDvar{"r_zfar", "0"},
    BuiltinDvar{"r_sun_from_dvars", "0"},
    BuiltinDvar{"r_lightTweakSunLight", "1"},
    BuiltinDvar{"r_lightTweakSunColor", "0 1 0 1"},
    BuiltinDvar{"r_lightTweakSunDiffuseColor", "0 0 1 1"},
    BuiltinDvar{"r_lightTweakAmbient", "0.1"},
    BuiltinDvar{"r_lightTweakAmbientColor", "1 0 0 1"},
    BuiltinDvar{"r_lightTweakDiffuseFraction", "0.5"},
    BuiltinDvar{"r_blur", "0"},
    BuiltinDvar{"r_sunsprite_shader", "sun"},
    BuiltinDvar{"r_sunsprite_size", "16"},
    BuiltinDvar{"r_sunflare_shader", "sun_flare"},
    BuiltinDvar{"r_sunflare_min_size", "0"},
    BuiltinDvar{"r_sunflare_min_angle", "45"},
    BuiltinDvar{"r_sunflare_max_size", "2500"},
    BuiltinDvar{"r_sunflare_max_angle", "2"},
    BuiltinDvar{"r_sunflare_max_alpha", "1"},
    BuiltinDvar{"r_sunflare_fadein", "1"},
    BuiltinDvar{"r_sunflare_fadeout", "1"},
    BuiltinDvar{"r_sunblind_min_angle", "30"},
    BuiltinDvar{"r_sunblind_max_angle", "5"},
    BuiltinDvar{"r_sunblind_max_darken", "0.75"},
    BuiltinDvar{"r_sunblind_fadein", "0.5"},
    BuiltinDvar{"r_sunblind_fadeout", "3"},
    BuiltinDvar{"r_sunglare_min_angle", "30"},
    BuiltinDvar{"r_sunglare_max_angle", "5"},
    BuiltinDvar{"r_sunglare_max_lighten", "0.75"},
    BuiltinDvar{"r_sunglare_fadein", "0.5"},
    BuiltinDvar{"r_sunglare_fadeout", "3"},
    BuiltinDvar{"r_sun_fx_position", "0 0 0"},
    // The kill-camera rows follow from kCheatRows (the names starting with a kill-camera prefix).
    BuiltinDvar{"shortversion", "2.4"},
    BuiltinDvar{"ui_multiplayer", "1"},
    BuiltinDvar{"ui_buildLocation", "-100 52"},
    BuiltinDvar{"ui_buildSize", "0.3"},
};

// The text here wins over a dvar's own default when it is reset, so a name that is also in
// kBuiltinRows, such as `r_znear` with "4", should carry the same text in both; no check here
// compares them. Ten rows, among them `cg_drawGun` and `r_fullbright`, have no built-in row, so a
// new table lacks them until something sets them or cheats are switched off. The order of the rows
// is the order of the resets.
constexpr std::array kCheatRows = {
    CheatDvar{"cg_drawGun", "1"},
    CheatDvar{"cg_draw2D", "1"},
    CheatDvar{"cg_drawShellshock", "1"},
    CheatDvar{"r_fullbright", "0"},
    CheatDvar{"r_dof_bias", "0.5"},
    CheatDvar{"r_dof_tweak", "0"},
    CheatDvar{"snd_slaveFadeTime", "500"},
    CheatDvar{"snd_enableReverb", "1"},
    CheatDvar{"snd_levelFadeTime", "250"},
    CheatDvar{"ragdoll_max_life", "4500"},
    CheatDvar{"ragdoll_jointlerp_time", "3000"},
    CheatDvar{"ragdoll_explode_force", "18000"},
    CheatDvar{"ragdoll_explode_upbias", "0.8"},
    CheatDvar{"ragdoll_self_collision_scale", "1.2"},
    CheatDvar{"ragdoll_rotvel_scale", "1"},
    CheatDvar{"clientSideEffects", "1"},
    CheatDvar{"cg_crosshairAlpha", "1"},
    CheatDvar{"cg_crosshairAlphaMin", "0.5"},
    CheatDvar{"cg_crosshairEnemyColor", "1"},
    CheatDvar{"cg_centertime", "3"},
    CheatDvar{"r_brightness", "0"},
    CheatDvar{"r_contrast", "1"},
    CheatDvar{"r_desaturation", "1"},
    CheatDvar{"r_filmUseTweaks", "0"},
    CheatDvar{"r_glow", "1"},
    CheatDvar{"r_glowUseTweaks", "0"},
    CheatDvar{"r_glowTweakEnable", "0"},
    CheatDvar{"r_glowTweakRadius0", "5"},
    CheatDvar{"r_glowTweakBloomIntensity0", "1"},
    CheatDvar{"r_glowTweakBloomCutoff", "0.5"},
    CheatDvar{"r_glowTweakBloomDesaturation", "0"},
    CheatDvar{"r_znear", "4"},
    CheatDvar{"r_znear_depthhack", "0.1"},
    CheatDvar{"r_zfar", "0"},
    CheatDvar{"r_sun_from_dvars", "0"},
    CheatDvar{"r_lightTweakSunLight", "1"},
    CheatDvar{"r_lightTweakSunColor", "0 1 0 1"},
    CheatDvar{"r_lightTweakSunDirection", "0 0 0"},
    CheatDvar{"r_blur", "0"},
    CheatDvar{"cg_heliKillCamDist", "1000"},
    CheatDvar{"cg_heliKillCamFov", "15"},
    CheatDvar{"cg_heliKillCamZDist", "50"},
    CheatDvar{"cg_heliKillCamNearBlur", "4"},
    CheatDvar{"cg_heliKillCamFarBlur", "2"},
    CheatDvar{"cg_heliKillCamFarBlurStart", "100"},
    CheatDvar{"cg_heliKillCamFarBlurDist", "300"},
    CheatDvar{"cg_heliKillCamNearBlurStart", "0"},
    CheatDvar{"cg_heliKillCamNearBlurEnd", "100"},
    CheatDvar{"cg_airstrikeKillCamDist", "200"},
    CheatDvar{"cg_airstrikeKillCamFov", "80"},
    CheatDvar{"cg_airstrikeKillCamCloseXYDist", "24"},
    CheatDvar{"cg_airstrikeKillCamCloseZDist", "24"},
    CheatDvar{"cg_airstrikeKillCamNearBlur", "4"},
    CheatDvar{"cg_airstrikeKillCamFarBlur", "2"},
    CheatDvar{"cg_airstrikeKillCamFarBlurStart", "100"},
    CheatDvar{"cg_airstrikeKillCamFarBlurDist", "300"},
    CheatDvar{"cg_airstrikeKillCamNearBlurStart", "0"},
    CheatDvar{"cg_airstrikeKillCamNearBlurEnd", "100"},
    CheatDvar{"compassMaxRange", "2500"},
};

// Two of these names, `snd_outputConfiguration` and `monkeytoy`, are also archived built-in rows
// whose default equals the locked value. Change both places together, or a new table would start
// with a value that this list rules out. The other three have no built-in row. The reason is text
// the console shows to the player, so it is worded as an explanation.
constexpr std::array kLockedRows = {
    LockedDvarRow{"snd_khz", "44", "the mixer runs at the sound device's own rate; this build has no 11/22 kHz output"},
    LockedDvarRow{"snd_outputConfiguration", "Windows default", "the mixer plays through the sound device's own channel layout"},
    LockedDvarRow{"monkeytoy", "0", "the console is always open to the player in this build"},
    LockedDvarRow{"snd_enableEq", "1", "the script equalizer cannot be switched off in this build"},
    LockedDvarRow{"cg_drawLagometer", "0", "the lagometer is not drawn in this build"},
};

// The kill cameras' dvars are cheat protected and built in, with the same defaults.
constexpr bool is_kill_camera_dvar(std::string_view name) {
  // The comparison is case-sensitive, unlike dvar lookups, so it works on names as kCheatRows
  // spells them and not on folded names from the table. A cheat row spelled "cg_helikillcamFov"
  // would not be picked up, and the count check below would then fail.
  return name.starts_with("cg_heliKillCam") || name.starts_with("cg_airstrikeKillCam");
}

// The lambda is called on the spot to initialise a constexpr variable, so the whole join runs in
// the compiler and costs nothing at start-up.
constexpr auto kAllBuiltinRows = [] {
  // The array has its final size from the start, with empty names in the slots; `filled` is the
  // next free slot and, at the end, the number of rows written.
  std::array<BuiltinDvar, kBuiltinDvarCount> rows{};
  std::size_t filled = 0;
  // Writing past the last slot is not allowed in a constant expression, so too many rows already
  // stop the build here or in the next loop, before the count is compared.
  for (const BuiltinDvar& row : kBuiltinRows) rows[filled++] = row;
  for (const CheatDvar& row : kCheatRows) {
    // Kill-camera rows are added as not archived, so they never count towards the 53 archived rows
    // and stay out of a new table's profile lines.
    if (is_kill_camera_dvar(row.name)) rows[filled++] = BuiltinDvar{row.name, row.default_value, false};
  }
  // Reached only with too few rows, as 118 + 19 = 137 fills the array exactly. A throw cannot be
  // part of a constant expression, so it becomes a compile error rather than a run-time exception.
  // Adding or removing a built-in or kill-camera row means changing kBuiltinDvarCount too.
  if (filled != rows.size()) throw "the built-in rows and the kill-camera cheat rows make the 137 built-in dvars";
  return rows;
}();

// Counts over the joined array. Giving a row the archived flag, or taking it away, changes what is
// written into a player's configuration, so this number has to be changed on purpose along with
// it.
static_assert(std::count_if(kAllBuiltinRows.begin(), kAllBuiltinRows.end(),
                            [](const BuiltinDvar& row) { return row.archived; }) == 53,
              "fifty-three archived built-in rows");
// The array takes its size from its rows, so without this check a dropped or doubled line would
// pass unnoticed.
static_assert(kCheatRows.size() == 59, "fifty-nine cheat-protected dvars");
static_assert(kLockedRows.size() == 5, "five locked dvars");

}  // namespace

// The header's extern declaration gives these constants external linkage; a plain const at
// namespace scope would be visible in this file alone. The arrays have static storage, so the
// views stay valid for the whole run.
const std::span<const BuiltinDvar> kBuiltinDvars{kAllBuiltinRows};
const std::span<const CheatDvar> kCheatDvars{kCheatRows};
const std::span<const LockedDvarRow> kLockedDvars{kLockedRows};

}  // namespace input
