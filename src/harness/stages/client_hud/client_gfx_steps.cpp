/*
 * Drives the client through console writes, clicks and probes that are written down as constant
 * tables of Action values and carried out by one switch. run_steps walks kSequence, run_step finds
 * the body of a step by its name, and run_actions hands the step's table to run_action one entry
 * at a time. The first failure ends the whole sequence. The steps share the state of the running
 * client: a setting written in one is often read or put back in a later one, so the order of
 * kSequence can't be changed freely.
 */
#include "harness/stages/client_hud/client_gfx_steps.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_gfx.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/client_session.h"
#include "util/check.h"

namespace harness::client_gfx {
namespace {

using namespace std::chrono_literals;

// These helpers fill Action by position: the kind, two texts and the seconds. A pause therefore
// passes two empty texts to reach the seconds, and expect puts its failure note into the second
// text.
constexpr Action type(std::string_view line) { return {Act::Type, line}; }
constexpr Action pause(double secs) { return {Act::Pause, {}, {}, secs}; }
constexpr Action gfx(std::string_view key, std::string_view wanted) { return {Act::Gfx, key, wanted}; }
constexpr Action cgame(std::string_view key, std::string_view wanted) { return {Act::Cgame, key, wanted}; }
constexpr Action cvar(std::string_view name, std::string_view wanted) { return {Act::Cvar, name, wanted}; }
constexpr Action dev(std::string_view op, std::string_view arg) { return {Act::Dev, op, arg}; }
constexpr Action capture(std::string_view name) { return {Act::Capture, name}; }
constexpr Action refused(std::string_view line, std::string_view answer) { return {Act::Refused, line, answer}; }
constexpr Action toggle(std::string_view key) { return {Act::Toggle, key}; }
constexpr Action expect(std::string_view expectation, double secs, std::string_view note) {
  return {Act::Expect, expectation, note, secs};
}

// The steps at the main menu.
constexpr Action kMainMenu[] = {
    expect(R"({"menu.open":{"contains":"main"}})", 90, "the main menu did not open"),
};
// The writes come first and one vid_restart follows them all. Only uncapped and aspect are probed
// at the menu; the others are read in kMenuSettingsInMatch, where r_picmip 0 with bump 1 and spec
// 1 shows as "0 1 1".
constexpr Action kMenuSettingsApplied[] = {
    type("set r_vsync 0"),          type("set r_aspectRatio standard"), type("set r_aaSamples 16"),
    type("set r_picmip_manual 1"),  type("set r_picmip 0"),             type("set r_picmip_bump 1"),
    type("set r_picmip_spec 1"),    type("set r_zFeather 0"),           type("set r_drawWater 0"),
    type("set r_specular 0"),       type("set r_dof_enable 0"),         type("set r_glow_allowed 0"),
    type("set sm_enable 0"),        type("set r_dlightLimit 4"),        type("set r_texFilterAnisoMin 2"),
    type("set r_texFilterMipMode 2"), type("vid_restart"),              pause(1),
    gfx("uncapped", "1"),           gfx("aspect", "1.33"),
};
// Here the value itself is turned down, while most refusals in kProtectedWrites are about cheat
// protection.
constexpr Action kValuesRefused[] = {
    refused("set snd_khz 22", "'22' is not a valid value for dvar 'snd_khz'"),
    refused("set snd_enableEq 0", "'0' is not a valid value for dvar 'snd_enableEq'"),
    refused("set cg_drawLagometer 1", "'1' is not a valid value for dvar 'cg_drawLagometer'"),
};
// At the menu these writes are taken, as the r_znear probe shows. They are there to be undone:
// kCheatDvarsReset expects r_znear back at 4, and kProtectedWrites expects the gun drawn again.
constexpr Action kCheatDvarsWritten[] = {
    type("set cg_drawGun 0"),
    type("set r_znear 0.5"),
    cvar("r_znear", "0.5"),
};
// The game type is written before the menu opens. The second click waits until the server settings
// are open, for up to 20 seconds, as "Start" belongs to that menu.
constexpr Action kStartNewServer[] = {
    type("set ui_netGametypeName war"),
    {Act::Click, "Start New Server"},
    expect(R"({"menu.open":{"contains":"createserver"}})", 20, "Start New Server did not open the server settings"),
    {Act::Click, "Start"},
    {Act::Join},
    pause(2),
};

// The first match, started from the menus: cheat-protected settings are refused.
constexpr Action kMenuSettingsInMatch[] = {
    gfx("aa", "max"),     gfx("picmip", "0 1 1"), gfx("zfeather", "0"), gfx("water", "0"),
    gfx("specular", "0"), gfx("dof", "0"),        gfx("blur", "0"),     gfx("glow", "0"),
    gfx("shadows", "0"),  gfx("aniso", "2 4"),    gfx("mipmode", "2"),  capture("gfx-on"),
};
// r_znear was left at 0.5 by kCheatDvarsWritten, so reading 4 here proves that the match reset it.
constexpr Action kCheatDvarsReset[] = {
    gfx("nearfar", "4 0"),      gfx("depthhack_near", "0.1"), gfx("outdoor", "1 32 0 8"),
    gfx("blur_radius", "0"),    cvar("r_znear", "4"),
};
// Most refusals are followed by a probe, because the message alone would not show that the old
// value was kept. The gun is probed before and after its refused write, with a pause between so
// that frames pass first.
constexpr Action kProtectedWrites[] = {
    refused("set r_znear 0.5", "r_znear is cheat protected."),
    cvar("r_znear", "4"),
    gfx("nearfar", "4 0"),
    refused("set r_zfar 2000", "r_zfar is cheat protected."),
    cvar("r_zfar", "0"),
    refused("set r_znear_depthhack 0.25", "r_znear_depthhack is cheat protected."),
    gfx("depthhack_near", "0.1"),
    refused("set r_blur 3", "r_blur is cheat protected."),
    gfx("blur_radius", "0"),
    refused("set r_filmUseTweaks 1", "r_filmUseTweaks is cheat protected."),
    cvar("r_filmUseTweaks", "0"),
    refused("set r_glowUseTweaks 1", "r_glowUseTweaks is cheat protected."),
    cvar("r_glowUseTweaks", "0"),
    refused("set r_sun_from_dvars 1", "r_sun_from_dvars is cheat protected."),
    cvar("r_sun_from_dvars", "0"),
    // A read-only setting names itself in lower case.
    refused("set r_lightTweakAmbient 0.9", "r_lighttweakambient is read only."),
    cgame("gun", "1"),
    refused("set cg_drawGun 0", "cg_drawGun is cheat protected."),
    pause(1),
    cgame("gun", "1"),
    refused("set sv_cheats 1", "sv_cheats is write protected."),
};
// The text is a key into kToggles; the row found there holds the values, the console lines and the
// picture's name.
constexpr Action kFrameCounter[] = {toggle("fps")};
// The subtitle is seen after half a second and gone four seconds later. With cg_subtitles 0 the
// same request must show nothing at the half second, when the first one was visible. The last line
// turns subtitles on again.
constexpr Action kSubtitles[] = {
    dev("subtitle", "MP_WAITING"), pause(0.5), cgame("subtitle", "1"), pause(4), cgame("subtitle", "0"),
    type("set cg_subtitles 0"),   dev("subtitle", "MP_WAITING"),      pause(0.5), cgame("subtitle", "0"),
    type("set cg_subtitles 1"),
};

// The development-map match, where cheat-protected settings can be written.
constexpr Action kDevmap[] = {type("devmap mp_ruins"), {Act::Join}, type("god"), pause(1)};
// The starting values are probed first, then two different sets are written and read, so a probe
// can't pass on a stale value. The outdoor probe lists the switch, away bias, down bias and
// feather: 0, 4, 2 and 16 read "0 4 2 16". The sun tweak lists light, colour and direction, and
// there the colour 0 0 2 reads back as 0 0 1. r_sun_from_dvars stays on at the end because
// kSunFlare needs it.
constexpr Action kNearFarTweaks[] = {
    gfx("nearfar", "4 0"),
    gfx("depthhack_near", "0.1"),
    gfx("outdoor", "1 32 0 8"),
    type("set r_znear 0.5"),
    type("set r_zfar 2000"),
    type("set r_znear_depthhack 0.25"),
    type("set r_outdoor 0"),
    type("set r_outdoorAwayBias 4"),
    type("set r_outdoorDownBias 2"),
    type("set r_outdoorFeather 16"),
    type("set r_sun_from_dvars 1"),
    pause(1),
    gfx("sun_flare", "1 16 0 1250 1 1000 1000 sun sun_flare"),
    type("set r_lightTweakSunLight 4"),
    type("set r_lightTweakSunColor 0 0 2"),
    type("set r_lightTweakSunDirection 10 20 0"),
    pause(1),
    gfx("nearfar", "0.5 2000"),
    gfx("depthhack_near", "0.25"),
    gfx("outdoor", "0 4 2 16"),
    gfx("sun_tweak", "4 0 0 1 10 20 0"),
    type("set r_znear 1"),
    type("set r_zfar 4000"),
    type("set r_znear_depthhack 0.2"),
    type("set r_outdoor 1"),
    type("set r_outdoorAwayBias 12"),
    type("set r_outdoorDownBias 3"),
    type("set r_outdoorFeather 6"),
    type("set r_lightTweakSunLight 3"),
    type("set r_lightTweakSunColor 1 0 0"),
    type("set r_lightTweakSunDirection 0 90 0"),
    pause(1),
    gfx("nearfar", "1 4000"),
    gfx("depthhack_near", "0.2"),
    gfx("outdoor", "1 12 3 6"),
    gfx("sun_tweak", "3 1 0 0 0 90 0"),
};
// Some values are read in another form than they were written: the flare sizes 8 and 1200 read as
// 4 and 600, the fade times 0.25 and 0.5 as 250 and 500, and the position 0 90 0 as 0 1 0. The
// sprite size 24 and the alpha 0.6 stay as they are. The later sizes 40 and 1800 must leave this
// probe unchanged.
constexpr Action kSunFlare[] = {
    type("set r_lightTweakSunLight 1"),
    type("set r_lightTweakSunColor 1 1 1"),
    type("set r_lightTweakSunDirection 0 0 0"),
    type("set r_sunsprite_shader sun"),
    type("set r_sunflare_shader sun_flare"),
    type("set r_sunsprite_size 24"),
    type("set r_sunflare_min_size 8"),
    type("set r_sunflare_max_size 1200"),
    type("set r_sunflare_max_alpha 0.6"),
    type("set r_sunflare_fadein 0.25"),
    type("set r_sunflare_fadeout 0.5"),
    type("set r_sun_fx_position 0 90 0"),
    pause(1),
    gfx("sun_flare", "1 24 4 600 0.6 250 500 sun sun_flare"),
    gfx("sun_fx_position", "0 1 0"),
    // With the overrides off the renderer keeps what it took.
    type("set r_sun_from_dvars 0"),
    type("set r_sunsprite_size 40"),
    type("set r_sunflare_max_size 1800"),
    pause(1),
    gfx("sun_flare", "1 24 4 600 0.6 250 500 sun sun_flare"),
    gfx("sun_fx_position", "0 1 0"),
};
// Undoes the second set of kNearFarTweaks. r_outdoor needs no write, since that set already left
// it at 1, the first number of the outdoor probe.
constexpr Action kNearFarBack[] = {
    type("set r_znear 4"),          type("set r_zfar 0"),              type("set r_znear_depthhack 0.1"),
    type("set r_outdoorAwayBias 32"), type("set r_outdoorDownBias 0"), type("set r_outdoorFeather 8"),
    pause(1),                       gfx("nearfar", "4 0"),             gfx("depthhack_near", "0.1"),
    gfx("outdoor", "1 32 0 8"),
};
// The shape is read while the standard aspect from the menu step is still set; kMenuSettingsBack
// returns it to auto much later. Two radii, 3 and 4, show that the probe follows the setting, and
// the last write takes the blur away again.
constexpr Action kBlurShape[] = {
    gfx("blur_radius", "0"), type("set r_blur 3"),    pause(1), gfx("blur_radius", "3"), gfx("blur_shape", "1.33"),
    type("set r_blur 4"),    pause(1),                gfx("blur_radius", "4"),
    type("set r_blur 0"),    pause(1),                gfx("blur_radius", "0"),
};
constexpr Action kViewModel[] = {toggle("gun")};
constexpr Action k2d[] = {toggle("hud2d")};
// There must be a shellshock to hide; it is still in force at the last check.
constexpr Action kShellshock[] = {dev("shock", "8000"), pause(1), toggle("shock")};
constexpr Action kUnlit[] = {toggle("fullbright")};
// The setting is in seconds and the probe in milliseconds, so 1.5 reads as 1500.
constexpr Action kCentreTime[] = {
    cgame("centertime", "3000"), type("set cg_centertime 1.5"), pause(1), cgame("centertime", "1500"),
    type("set cg_centertime 3"),
};
// The minimum acts as a floor: with the opacity still 0, raising the minimum to 0.75 makes the
// probe read 0.75. The first press of mouse2 hides the crosshair and the second brings it back.
// Both settings get new values at the end so that the later steps have a visible crosshair.
constexpr Action kCrosshairOpacity[] = {
    type("set cg_crosshairAlpha 0"),
    type("set cg_crosshairAlphaMin 0"),
    pause(1),
    cgame("crosshair_alpha", "0.00"),
    type("set cg_crosshairAlphaMin 0.75"),
    pause(1),
    cgame("crosshair_alpha", "0.75"),
    {Act::Press, "mouse2"},
    pause(1),
    cgame("crosshair_alpha", "hidden"),
    {Act::Press, "mouse2"},
    pause(1),
    cgame("crosshair_alpha", "0.75"),
    type("set cg_crosshairAlpha 1"),
    type("set cg_crosshairAlphaMin 0.5"),
};
// The blur ranges are read as distances from the camera. For the airstrike, 300 and 40 add up to
// 340; the near end is 340 - 120 = 220, the far start 340 + 200 = 540 and the far end 540 + 500 =
// 1040. The helicopter's numbers fit the same pattern around 1500: 1300, 1650 and 2050. The last
// two numbers are the near and far blur as written.
constexpr Action kKillcamCameras[] = {
    cgame("heli_camera", "-1000 50 15 0 1900 2100 2400 4 2"),
    type("set cg_heliKillCamDist 500"),
    type("set cg_heliKillCamFov 40"),
    type("set cg_heliKillCamZDist 80"),
    type("set cg_heliKillCamNearBlurStart 10"),
    type("set cg_heliKillCamNearBlurEnd 200"),
    type("set cg_heliKillCamFarBlurStart 150"),
    type("set cg_heliKillCamFarBlurDist 400"),
    type("set cg_heliKillCamNearBlur 6"),
    type("set cg_heliKillCamFarBlur 3"),
    pause(1),
    cgame("heli_camera", "-500 80 40 10 1300 1650 2050 6 3"),
    type("set cg_airstrikeKillCamDist 300"),
    type("set cg_airstrikeKillCamFov 60"),
    type("set cg_airstrikeKillCamCloseZDist 40"),
    type("set cg_airstrikeKillCamNearBlurStart 20"),
    type("set cg_airstrikeKillCamNearBlurEnd 120"),
    type("set cg_airstrikeKillCamFarBlurStart 200"),
    type("set cg_airstrikeKillCamFarBlurDist 500"),
    type("set cg_airstrikeKillCamNearBlur 7"),
    type("set cg_airstrikeKillCamFarBlur 5"),
    pause(1),
    cgame("air_camera", "340 60 20 220 540 1040 7 5"),
};
// The film sample lists brightness, contrast and desaturation. The last is scaled: 0, 1 and 2 read
// as 0.25, 0.50 and 0.75. The step ends with brightness 0, contrast 1 and desaturation 1, so that
// kFilmTweaks starts from plain values.
constexpr Action kBrightness[] = {
    type("set r_brightness 0.25"), pause(1), cgame("brightness", "0.25"),
    type("set r_brightness 0"),    pause(1), cgame("brightness", "0.00"),
    type("set r_contrast 2"),      type("set r_desaturation 0"), pause(1), cgame("film_sample", "0.00 2.00 0.25"),
    type("set r_desaturation 2"),  pause(1), cgame("film_sample", "0.00 2.00 0.75"),
    type("set r_contrast 1"),      type("set r_desaturation 1"), pause(1), cgame("film_sample", "0.00 1.00 0.50"),
};
// This needs the development map, as the first match refused r_filmUseTweaks. The probe lists
// brightness, contrast, desaturation, invert, light tint and dark tint, which is not the order of
// the writes. The film sample then reads 0.10 1.50 0.25, so the tweaks have replaced the values
// that kBrightness left. Both switches are turned off at the end.
constexpr Action kFilmTweaks[] = {
    type("set r_filmUseTweaks 1"),
    type("set r_filmTweakEnable 1"),
    pause(1),
    gfx("film_tweak", "0 1.4 0.2 0 1.1 1.05 0.85 0.7 0.85 1"),
    type("set r_filmTweakContrast 1.5"),
    type("set r_filmTweakBrightness 0.1"),
    type("set r_filmTweakDesaturation 0.25"),
    type("set r_filmTweakInvert 1"),
    type("set r_filmTweakLightTint 0.5 1 2"),
    type("set r_filmTweakDarkTint 0 0 0"),
    pause(1),
    gfx("film_tweak", "0.1 1.5 0.25 1 0.5 1 2 0 0 0"),
    cgame("film_sample", "0.10 1.50 0.25"),
    type("set r_filmUseTweaks 0"),
    type("set r_filmTweakEnable 0"),
};
// The probe lists the switch, radius, bloom intensity and cutoff. Two sets of values follow the
// starting ones, so neither can pass by being the default.
constexpr Action kGlowTweaks[] = {
    type("set r_glowUseTweaks 1"),
    type("set r_glowTweakEnable 1"),
    pause(1),
    gfx("glow_tweak", "1 5 1 0.5"),
    type("set r_glowTweakRadius0 7"),
    type("set r_glowTweakBloomIntensity0 1.5"),
    type("set r_glowTweakBloomCutoff 0.3"),
    pause(1),
    gfx("glow_tweak", "1 7 1.5 0.3"),
    type("set r_glowTweakRadius0 3"),
    type("set r_glowTweakBloomIntensity0 2"),
    type("set r_glowTweakBloomCutoff 0.6"),
    pause(1),
    gfx("glow_tweak", "1 3 2 0.6"),
    type("set r_glowUseTweaks 0"),
    type("set r_glowTweakEnable 0"),
};
// A missing line would also fit a console that shows nothing at all, so a second echo must appear
// once the setting is off. The two texts differ, which keeps the hidden one from being taken for
// the visible one.
constexpr Action kNoPrint[] = {
    type("set cl_noprint 1"),          pause(1),
    type("echo hidden_print_369"),     pause(1),
    {Act::NoPrint, "hidden_print_369"}, type("set cl_noprint 0"),
    pause(1),                          type("echo visible_print_369"),
    {Act::SeeLine, "visible_print_369"},
};
// The position is probed after a vid_restart. The last two writes put the dvars back to the
// profile's 40 and 60 without a restart of their own.
constexpr Action kWindowPosition[] = {
    type("set vid_xpos 40"),    type("set vid_ypos 60"),     type("vid_restart"), pause(2),
    cgame("window_position", "40 60"),
    // Far off the desktop: limited to 4096 each way.
    type("set vid_xpos 10000"), type("set vid_ypos -10000"), type("vid_restart"), pause(2),
    cgame("window_position", "4096 -4096"),
    type("set vid_xpos 40"),    type("set vid_ypos 60"),
};

// The last group.
constexpr Action kFrameCap[] = {
    type("set com_maxfps 20"), pause(1), dev("pacereset", ""), pause(2), gfx("pace", "1"), type("set com_maxfps 0"),
};
// Both pictures are taken in fullscreen and are the pair that judge's gamma check reads from the
// stage folder. The gamma goes back to 0.8 before the window returns.
constexpr Action kFullscreenGamma[] = {
    type("set r_fullscreen 1"), type("vid_restart"), pause(2), gfx("fullscreen", "1"),
    type("set r_gamma 0.5"),    pause(1),            capture("gamma-lo"),
    type("set r_gamma 2"),      pause(1),            capture("gamma-hi"),
    type("set r_gamma 0.8"),
    type("set r_fullscreen 0"), type("vid_restart"), pause(2), gfx("fullscreen", "0"),
};
// The same effect is on for both pictures, so r_distortion is what differs between them. Each
// change of it is followed by a vid_restart, and the setting is on again before the effect is
// turned off.
constexpr Action kDistortion[] = {
    dev("fxdemo", "distortion/distortion_tank_muzzleflash"),
    pause(2),
    {Act::Distortion, "distort-on"},
    type("set r_distortion 0"),
    type("vid_restart"),
    pause(2),
    {Act::Distortion, "distort-off"},
    type("set r_distortion 1"),
    type("vid_restart"),
    pause(2),
    dev("fxdemo", "off"),
};
// The picture without the light is taken first as the base for the comparison, and the light is
// probed before the second one so that a light that failed to appear is named as such.
constexpr Action kDynamicLight[] = {
    dev("dlight", "0"), pause(1), capture("dlight-off"),
    dev("dlight", "1"), pause(1), gfx("dlights", "1+"), capture("dlight-on"),
    dev("dlight", "0"),
};
// Undoes most of kMenuSettingsApplied with one vid_restart. The blur is read as 0 before the
// aiming starts, which ties the later 1 to the aim. The second press of mouse2 ends the aiming so
// that gfx-off is taken from the ordinary view.
constexpr Action kMenuSettingsBack[] = {
    type("set r_aaSamples 1"),
    type("set r_specular 1"),
    type("set r_dof_enable 1"),
    type("set r_glow_allowed 1"),
    type("set sm_enable 1"),
    type("set r_zFeather 1"),
    type("set r_drawWater 1"),
    type("set r_texFilterAnisoMin 1"),
    type("set r_texFilterMipMode Unchanged"),
    type("set r_aspectRatio auto"),
    type("vid_restart"),
    pause(2),
    gfx("zfeather", "1"),
    gfx("water", "1"),
    gfx("aa", "1"),
    gfx("specular", "1"),
    gfx("dof", "1"),
    gfx("blur", "0"),
    // Aiming down the sight blurs the world around it while depth of field is on.
    {Act::Press, "mouse2"},
    pause(2),
    gfx("blur", "1"),
    {Act::Press, "mouse2"},
    pause(1),
    gfx("glow", "1"),
    gfx("shadows", "1"),
    gfx("aspect", "0.00"),
    capture("gfx-off"),
};
// The mark is set anew before each walk, so each probe tells about its own walk. Walking moves the
// eye with the setting as it stands and must not with bg_bobMax 0; the value 8 is written back at
// the end.
constexpr Action kEyeBob[] = {
    dev("bobmark", ""), {Act::Walk}, cgame("eyebob", "1"), type("set bg_bobMax 0"), pause(1),
    dev("bobmark", ""), {Act::Walk}, cgame("eyebob", "0"), type("set bg_bobMax 8"), pause(1),
};
// The two waits go from the coarse to the fine: first the world is drawable, then the player is
// spawned and alive. The aa probe reads the 1 that kMenuSettingsBack wrote, so the setting must
// have outlived the device. judge reads the recovered picture afterwards.
constexpr Action kDeviceLost[] = {
    dev("losedevice", ""),
    expect(R"({"client.in_world":true})", 90, "the world was not drawable again"),
    expect(R"({"net.spawned":true,"player.alive":true})", 120, "the match did not go on after the device was made again"),
    pause(2),
    gfx("aa", "1"),
    capture("recovered"),
};
// The view is placed once and the laser stays on for both pictures, so cg_laserLight is what
// changes between them. The post light probe runs before each capture.
constexpr Action kLaser[] = {
    type("setviewpos 200.8 2267.5 323.5 175.3 20"), pause(1), dev("laser", "1"),
    type("set cg_laserLight 0"), pause(1), gfx("postlights", "0"),  capture("laser-off"),
    type("set cg_laserLight 1"), pause(1), gfx("postlights", "1+"), capture("laser-on"),
    dev("laser", "0"),
};

// Holds views only: the name is a literal and the actions are one of the constant tables above,
// which live as long as the program.
struct StepActions {
  std::string_view step;
  std::span<const Action> actions;
};

// A lookup by name; the order of the run is that of kSequence. A name has to be spelled the same
// in both, otherwise run_step finds no actions and its check trips.
constexpr StepActions kSteps[] = {
    {"main menu", kMainMenu},
    {"menu settings applied with vid_restart", kMenuSettingsApplied},
    {"values the dvars refuse", kValuesRefused},
    {"cheat dvars written before the match", kCheatDvarsWritten},
    {"Start New Server", kStartNewServer},
    {"the menus' settings in the match", kMenuSettingsInMatch},
    {"cheat dvars reset by the match", kCheatDvarsReset},
    {"protected writes refused", kProtectedWrites},
    {"frame counter", kFrameCounter},
    {"subtitles", kSubtitles},
    {"devmap at the console", kDevmap},
    {"near/far, depth hack, outdoor and sun tweaks", kNearFarTweaks},
    {"sun flare overrides", kSunFlare},
    {"near/far and outdoor back", kNearFarBack},
    {"r_blur shaped for 4:3", kBlurShape},
    {"view model", kViewModel},
    {"2D", k2d},
    {"shellshock", kShellshock},
    {"unlit scene", kUnlit},
    {"centre print time", kCentreTime},
    {"crosshair opacity", kCrosshairOpacity},
    {"killcam cameras", kKillcamCameras},
    {"brightness, contrast and desaturation", kBrightness},
    {"film tweaks", kFilmTweaks},
    {"glow tweaks", kGlowTweaks},
    {"cl_noprint", kNoPrint},
    {"window position", kWindowPosition},
    {"frame cap", kFrameCap},
    {"fullscreen and gamma", kFullscreenGamma},
    {"distortion", kDistortion},
    {"dynamic light", kDynamicLight},
    {"menu settings back with vid_restart", kMenuSettingsBack},
    {"eye bob", kEyeBob},
    {"device lost and made again", kDeviceLost},
    {"laser post light", kLaser},
};

// Named constants because run_step compares against them. The first three have bodies in code and
// no row in kSteps; the last has a row, but its actions are run with the bots held still.
constexpr std::string_view kRegisteredDefaultsStep = "registered defaults";
constexpr std::string_view kBloodAndBrass = "blood and brass";
constexpr std::string_view kBloodLimit = "blood limit";
constexpr std::string_view kProtectedWritesStep = "protected writes refused";

// The registered defaults are read before the menu settings overwrite them, and the steps that
// write cheat-protected settings come after the devmap. The script errors are looked at twice, at
// the end of the first match and at the end of the run.
constexpr std::array kSequence = {
    std::string_view("main menu"),
    kRegisteredDefaultsStep,
    std::string_view("menu settings applied with vid_restart"),
    std::string_view("values the dvars refuse"),
    std::string_view("cheat dvars written before the match"),
    std::string_view("Start New Server"),
    std::string_view("the menus' settings in the match"),
    std::string_view("cheat dvars reset by the match"),
    kProtectedWritesStep,
    std::string_view("frame counter"),
    std::string_view("subtitles"),
    kScriptErrors,
    std::string_view("devmap at the console"),
    std::string_view("near/far, depth hack, outdoor and sun tweaks"),
    std::string_view("sun flare overrides"),
    std::string_view("near/far and outdoor back"),
    std::string_view("r_blur shaped for 4:3"),
    std::string_view("view model"),
    std::string_view("2D"),
    std::string_view("shellshock"),
    kBloodAndBrass,
    std::string_view("unlit scene"),
    std::string_view("centre print time"),
    std::string_view("crosshair opacity"),
    std::string_view("killcam cameras"),
    std::string_view("brightness, contrast and desaturation"),
    std::string_view("film tweaks"),
    std::string_view("glow tweaks"),
    kBloodLimit,
    std::string_view("cl_noprint"),
    std::string_view("window position"),
    std::string_view("frame cap"),
    std::string_view("fullscreen and gamma"),
    std::string_view("distortion"),
    std::string_view("dynamic light"),
    std::string_view("menu settings back with vid_restart"),
    std::string_view("eye bob"),
    std::string_view("device lost and made again"),
    std::string_view("laser post light"),
    kScriptErrors,
};
// The 35 rows of kSteps, the three steps with bodies of their own and the two script-error checks
// make 40. A step added to the sequence has to change this number too.
static_assert(kSequence.size() == 40);

// How long a refusal or an expected console line may take to appear before the step fails.
constexpr std::chrono::seconds kRefusalWindow{5};

// The tables hold fractions of a second, so the conversion goes through double: 0.5 becomes
// 500,000,000 nanoseconds.
std::chrono::nanoseconds duration_of(double secs) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(secs));
}

// The check comes before the dereference, since an unknown key leaves row at the end of kToggles.
const ToggleRow& toggle_row(std::string_view key) {
  const auto* row = std::ranges::find(kToggles, key, &ToggleRow::key);
  ORVIK_CHECK(row != std::end(kToggles), "a toggle action names a row of kToggles");
  return *row;
}

// Throws the value away and keeps the error, so that calls which answer something fit the void
// result of run_action.
template <class T>
util::Result<void> dropped(util::Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

// Each case returns, so the line after the switch is reached only by a value that has no case. A
// new action kind needs a case here.
util::Result<void> run_action(control::ControlSession& session, const Action& action) {
  switch (action.act) {
    case Act::Type:
      return control::console_command(session, action.a);
    case Act::Pause:
      return control::wait_frames(session, duration_of(action.secs));
    case Act::Gfx:
      return expect_gfx(session, action.a, action.b);
    case Act::Cgame:
      return expect_cgame(session, action.a, action.b);
    case Act::Cvar:
      return expect_cvar(session, action.a, action.b);
    case Act::Dev:
      return dev_op(session, action.a, action.b);
    case Act::Capture:
      return dropped(control::capture(session, action.a));
    case Act::Distortion:
      return distortion(session, action.a);
    case Act::Press:
      return press_button(session, action.a);
    case Act::Walk:
      return eye_bob(session);
    case Act::Expect: {
      // The parse throws on malformed text instead of returning an error, so an expectation in the
      // tables has to be valid JSON.
      const nlohmann::json expectation = nlohmann::json::parse(action.a);
      return dropped(control::expect_within(session, expectation, duration_of(action.secs), action.b));
    }
    case Act::Click:
      return dropped(control::click_menu_item(session, action.a));
    case Act::Join:
      return join_match(session);
    case Act::Refused:
      // When the line could not be typed, that error is returned and no answer is waited for.
      if (auto typed = control::console_command(session, action.a); !typed) return typed;
      return wait_console_line(session, action.b, true, kRefusalWindow);
    case Act::SeeLine:
      return wait_console_line(session, action.a, false, kRefusalWindow);
    case Act::NoPrint:
      return cl_noprint(session, action.a);
    case Act::Toggle: {
      const ToggleRow& row = toggle_row(action.a);
      // A row without a picture name becomes an absent value, not an empty name.
      const std::optional<std::string_view> picture =
          row.capture.empty() ? std::nullopt : std::optional<std::string_view>(row.capture);
      return set_and_capture(session, row.key, row.before, row.after, row.set_line, row.restore_line, picture);
    }
  }
  ORVIK_CHECK(false, "every action kind is run");
  return {};
}

// The view model's probe tells what the person's own view draws, and in his death view that is no gun
// whatever cg_drawGun says: the first match's bots, not yet facing a god, may kill him at any moment. The
// writes are made for a living person while the bots stand still, and made again should he die all the same.
util::Result<void> for_a_living_person(control::ControlSession& session, std::span<const Action> actions) {
  if (auto idle = client_hud::set_bot_idle(session, "1"); !idle) return std::unexpected(std::move(idle.error()));
  // The actions may run more than once, so they must leave the client as they found it.
  // kProtectedWrites does, because it expects its writes to be refused.
  auto done = client_session::in_one_life(session, [&] { return run_actions(session, actions); });
  // The bots are set moving again before the result is looked at, so a failed action does not
  // leave them idle. The action's error is reported ahead of one from this call.
  auto active = client_hud::set_bot_idle(session, "0");
  if (!done) return done;
  if (!active) return std::unexpected(std::move(active.error()));
  return {};
}

util::Result<void> registered_defaults(control::ControlSession& session) {
  for (const CvarDefault& row : kRegisteredDefaults) {
    if (auto held = expect_cvar(session, row.name, row.value); !held) return held;
  }
  // This position comes from kProfileConfig, so it also shows that the client read the profile.
  return expect_cgame(session, "window_position", "40 60");
}

}  // namespace

// An unknown name gives an empty span, and so do the steps with a body of their own.
std::span<const Action> step_actions(std::string_view step) {
  const auto* found = std::ranges::find(kSteps, step, &StepActions::step);
  return found == std::end(kSteps) ? std::span<const Action>() : found->actions;
}

// Stops at the first failure, so the writes at the end of a table that put settings back are then
// not made.
util::Result<void> run_actions(control::ControlSession& session, std::span<const Action> actions) {
  for (const Action& action : actions) {
    if (auto done = run_action(session, action); !done) return done;
  }
  return {};
}

util::Result<void> run_step(control::ControlSession& session, std::vector<std::string>& notes, std::string_view step) {
  return control::check_step(session, step, [&]() -> util::Result<void> {
    // These three are sorted out before the lookup because they have no actions, which the check
    // below would refuse.
    if (step == kRegisteredDefaultsStep) return registered_defaults(session);
    if (step == kBloodAndBrass) return blood_and_brass(session, notes, step);
    if (step == kBloodLimit) return blood_limit(session, notes, step);
    const std::span<const Action> actions = step_actions(step);
    ORVIK_CHECK(!actions.empty(), "a client-gfx step has actions or a body of its own");
    if (step == kProtectedWritesStep) return for_a_living_person(session, actions);
    return run_actions(session, actions);
  });
}

// The span refers to a constant table, so the caller may keep it.
std::span<const std::string_view> step_sequence() { return kSequence; }

// Ends at the first failure, since later steps build on what earlier ones left in the client. The
// error is handed on as it came, and judge makes it the whole reason.
util::Result<void> run_steps(control::ControlSession& session, std::vector<std::string>& notes) {
  for (const std::string_view step : kSequence) {
    // The script-error check records no step: its failure text is the sequence's as it is.
    auto done = step == kScriptErrors ? script_errors(session) : run_step(session, notes, step);
    if (!done) return done;
  }
  return {};
}

}  // namespace harness::client_gfx
