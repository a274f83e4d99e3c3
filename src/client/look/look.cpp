/*
 * Turns vision and shell shock commands from the server into what one frame shows and plays.
 * apply_command loads the named files into LookState, and update then reads that state once a
 * frame: it picks the naked or night vision, hands over queued sound events and advances the
 * running shock. A shock has two clocks, t since its start and remain until its end; its sounds
 * may run on after remain falls below zero, its screen effects don't. Events queued between frames
 * by stop_shock wait in state.events for the next update.
 */
#include "client/look/look.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include "logging/log.h"
#include "util/utf8.h"

namespace look {
namespace {

constexpr std::string_view kTarget = "orvik::look";
constexpr std::string_view kDefaultVision = "vision/default.vision";
constexpr std::string_view kDefaultShock = "shock/default.shock";

void note_missing(LookState& state, std::string path) {
  // The list keeps every miss, but a server that names missing files forever must not grow it forever.
  if (state.missing.size() < kMissingLimit) {
    state.missing.push_back(std::move(path));
  } else {
    ++state.missing_overflow;
  }
}

// A named file: a name that could leave its folder is only looked up in the zones.
std::optional<std::string> read_named(const FileSource& files, std::string_view name, const std::string& path) {
  // A refused name looks the same to the callers as a missing file, so they go on to the default
  // file.
  if (!files.reads_zones_only() && !is_plain_name(name)) return std::nullopt;
  return files.read(path);
}

void apply_vision(LookState& state, const net::ui::command::Vision& vision, std::int32_t now,
                  const FileSource& files) {
  // An empty name loads nothing and leaves the slot as it was; only the recorded name changes.
  if (!vision.name.empty()) {
    const std::string path = "vision/" + vision.name + ".vision";
    std::optional<std::string> text = read_named(files, vision.name, path);
    if (!text) {
      static logging::dedup::DedupSite named_site;
      logging::warn(named_site, path, kTarget, "vision file missing; vision/default.vision is used instead",
                    {{"file", path}});
      note_missing(state, path);
      text = files.read(kDefaultVision);
      if (!text) {
        static logging::dedup::DedupSite default_site;
        logging::warn(default_site, "vision-default", kTarget,
                      "the default vision file is missing; the look stays as it was", {{"file", kDefaultVision}});
      }
    }
    if (text) {
      const VisionValues values = read_vision(*text);
      VisionSlot& slot = vision.night ? state.night : state.naked;
      if (vision.ms > 0 && slot.set) {
        // Must run before the slot's other fields change, because it works out the mix from the
        // old ends and times. A command that arrives in the middle of a blend thus goes on from
        // what is shown, without a jump.
        slot.from = blended_vision(slot, now);
        slot.start = now;
        slot.duration = vision.ms;
      } else {
        // With no time given, or nothing in the slot to blend from, both ends get the same values
        // and the change is immediate.
        slot.from = values;
        slot.duration = 0;
      }
      slot.to = values;
      slot.set = true;
    }
  }
  (vision.night ? state.night_name : state.naked_name) = vision.name;
}

void apply_shell_shock(LookState& state, const net::ui::command::ShellShock& shock, std::int32_t now,
                       const FileSource& files) {
  // Runs before the name and time are checked, so a command with an empty name or a time below 1
  // simply ends the running shock.
  stop_shock(state);
  if (shock.name.empty() || shock.ms < 1) return;
  const std::string path = "shock/" + shock.name + ".shock";
  std::optional<std::string> text = read_named(files, shock.name, path);
  // The default file stands in silently here; a miss is noted only when it can't be read either.
  if (!text) text = files.read(kDefaultShock);
  if (!text) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "shock-file", kTarget, "shell shock file missing", {{"file", path}});
    note_missing(state, path);
    return;
  }
  state.shock = RunningShock{.params = parse_shock(*text), .start = now, .duration = shock.ms};
  ++state.shocks_applied;
}

VisionValues without_glow_and_film(VisionValues values) {
  values.glow_enabled = false;
  values.film_enabled = false;
  return values;
}

// Picks the values to show from the two slots, which blend by time whether shown or not. Night
// needs both the goggles and night_vision.
void choose_channel(LookState& state, std::int32_t now) {
  const bool want_night = state.goggles && state.night_vision;
  VisionValues current;
  VisionValues target;
  if (want_night && state.night.set) {
    current = blended_vision(state.night, now);
    target = state.night.to;
  } else if (want_night) {
    // Goggles without a night set: the naked set, without the glow and film that would read as night vision.
    current = without_glow_and_film(blended_vision(state.naked, now));
    target = without_glow_and_film(state.naked.to);
  } else {
    current = blended_vision(state.naked, now);
    target = state.naked.to;
  }
  // Recorded only when the channel changes, so last_switch keeps the values of the first frame
  // after the switch and the values the blend was heading for.
  if (want_night != state.showing_night) {
    state.showing_night = want_night;
    state.last_switch = {
        .at = now, .first = current, .target = target, .to_night = static_cast<std::uint8_t>(want_night ? 1 : 0)};
  }
  state.applied = current;
}

// Ends the shock in an update: what is still applied is undone, the end sound plays if it has not.
void finish_shock(LookState& state, std::vector<ShockSoundEvent>& events) {
  RunningShock& shock = *state.shock;
  // In Releasing the fade-out was already sent and runs on undisturbed. With a fade_out of 0 the
  // shock never enters Releasing, so its mods are still released here.
  if (shock.mods == ModState::FadingIn || shock.mods == ModState::Applied) events.push_back(shock_event::ReleaseMods{0});
  if (shock.loop_playing) events.push_back(shock_event::StopLoop{});
  if (!shock.end_sound_started && shock.params.sound) events.push_back(shock_event::Play{shock.params.sound->end});
  state.shock.reset();
}

// The sound timeline of one frame; false when the shock has finished.
bool shock_sound(RunningShock& shock, std::int64_t t, std::int64_t remain, std::vector<ShockSoundEvent>& events) {
  const ShockSound& sound = *shock.params.sound;
  const std::int64_t loop_end_delay = sound.loop_end_delay;
  const std::int64_t mod_end_delay = sound.mod_end_delay;
  const std::int64_t loop_fade = sound.loop_fade;
  const std::int64_t fade_out = sound.fade_out;
  // How long the shock lives past its end, so that the loop, the mods and the end sound can all
  // finish. With loop_end_delay 500, loop_fade 200, mod_end_delay 100 and fade_out 1000 it is the
  // largest of 0, 501, 700 and 1100.
  const std::int64_t tail = std::max({std::int64_t{0}, loop_end_delay + 1, loop_fade + loop_end_delay,
                                      mod_end_delay + fade_out});
  if (remain < -tail) return false;

  if (t < sound.fade_in) {
    // The state makes this a single event rather than one a frame. It carries the time left: a
    // first frame at t 100 of a 1000 ms fade asks for 900.
    if (shock.mods != ModState::FadingIn) {
      shock.mods = ModState::FadingIn;
      events.push_back(shock_event::ApplyMods{sound.wet_level, static_cast<std::int32_t>(sound.fade_in - t),
                                              sound.room_type, sound.volumes});
    }
  } else if (remain + mod_end_delay > 0) {
    // None is accepted too, for a shock with no fade-in or one whose first frame came after it.
    if (shock.mods == ModState::None || shock.mods == ModState::FadingIn) {
      shock.mods = ModState::Applied;
      events.push_back(shock_event::ApplyMods{sound.wet_level, 0, sound.room_type, sound.volumes});
    }
  } else {
    // What is left of the fade-out. With mod_end_delay 100 and fade_out 1000, a remain of -150
    // gives 950, so a late frame releases faster and still ends on time.
    const std::int64_t x = remain + mod_end_delay + fade_out;
    if (x >= 0 && x < fade_out && shock.mods != ModState::Releasing) {
      shock.mods = ModState::Releasing;
      events.push_back(shock_event::ReleaseMods{static_cast<std::int32_t>(x)});
    }
  }

  const std::int64_t y = remain + loop_end_delay + loop_fade;
  if (y > 0) {
    shock.loop_playing = true;
    // The fade runs from 0 to 1 over the last loop_fade ms: at 200, with y at 50, it is 0.75. A
    // loop_fade of 0 always takes the first branch, as y is above 0, so nothing is divided by
    // zero.
    const float fade = y > loop_fade ? 0.0f : 1.0f - static_cast<float>(y) / static_cast<float>(loop_fade);
    events.push_back(shock_event::Loop{fade, sound.loop, sound.loop_silent});
  } else if (shock.loop_playing) {
    events.push_back(shock_event::StopLoop{});
    shock.loop_playing = false;
  }

  if (t < std::int64_t{shock.duration} + loop_end_delay) {
    // With start and duration fixed, the flag can be set here only if `now` has stepped back. The
    // end sound is then cut off and can start again later.
    if (shock.end_sound_started) {
      shock.end_sound_started = false;
      events.push_back(shock_event::Play{sound.end_abort});
    }
  } else if (!shock.end_sound_started) {
    shock.end_sound_started = true;
    events.push_back(shock_event::Play{sound.end});
  }
  return true;
}

// 1 until the last fade time of the shock, then easing down to 0.
float ease_out(float c) {
  // The clamp holds the result at 1 until the fade begins, and also takes the infinity that a fade
  // time of 0 gives. In between it follows a sine: 0.5 gives 0.5, 0.25 about 0.15.
  c = std::clamp(c, 0.0f, 1.0f);
  return (std::sin((c - 0.5f) * std::numbers::pi_v<float>) + 1.0f) / 2.0f;
}

// Needs remain_ms above 0: several fades divide by it or by a fraction made from it.
void shock_effects(RunningShock& shock, std::int32_t now, std::int64_t remain_ms, std::int32_t dt, LookFrame& frame) {
  const ShockParams& p = shock.params;
  const float remain = static_cast<float>(remain_ms);
  if (p.look.enabled) {
    const float fade = static_cast<float>(p.look.fade_time);
    const float f = remain >= fade ? 1.0f : remain / fade;
    // Both settings ease back to normal. At f 0.5 a sensitivity scale of 0.5 becomes 0.75, and the
    // speed limits double, growing without bound as f nears 0.
    frame.sensitivity_scale = 1.0f + (p.look.mouse_sensitivity_scale - 1.0f) * f;
    frame.speed_limits = {p.look.max_pitch_speed / f, p.look.max_yaw_speed / f};
  }
  switch (p.screen.type) {
    case ShockScreenType::Blurred:
      // The blur captures every frame but is drawn only from the second one on, when there is an
      // earlier capture to blend with.
      frame.capture = true;
      if (shock.started) {
        const ShockScreen& s = p.screen;
        float b = remain < s.blur_blend_fade_time ? remain / s.blur_blend_fade_time * s.blur_blend_time
                                                  : s.blur_blend_time;
        // Keeps the division below away from zero when the blend time has faded out or is very
        // short.
        b = std::max(b, 1.0f);
        // After b ms one hundredth of the old picture is left, whatever the frame rate: 16 ms with
        // b 1000 keeps about 0.93. The cap lets at least 1% of the new picture in.
        frame.screen = {.present = true,
                        .blur_keep = std::min(std::pow(0.01f, static_cast<float>(dt) / b), 0.99f)};
      }
      break;
    case ShockScreenType::Flashed:
      if (!shock.started) {
        // The flash captures its first frame only; later frames fade that one shot out together
        // with the white.
        frame.capture = true;
      } else {
        frame.screen = {.present = true,
                        .blur_keep = 0,
                        .flash_shot = ease_out(remain / p.screen.flash_shot_fade_time),
                        .flash_white = ease_out(remain / p.screen.flash_white_fade_time)};
      }
      break;
    case ShockScreenType::None:
      break;
  }
  // Set after the switch, so that the shock's first frame still sees it as false and only
  // captures.
  shock.started = true;
  if (p.screen.view_kick_radius > 0 && p.screen.view_kick_period > 0) {
    const float phase = static_cast<float>(std::int64_t{now} - shock.start) / 1000.0f / p.screen.view_kick_period * 2.0f *
                        std::numbers::pi_v<float>;
    const float g = std::min(remain / p.screen.view_kick_fade_time, 1.0f);
    const float r = p.screen.view_kick_radius * g;
    // The two axes swing at rates 1.618 apart, so the view doesn't run round one closed loop. The
    // radius shrinks over the last view_kick_fade_time ms.
    frame.view_kick = {std::sin(phase) * r, std::cos(phase * 1.618f) * r};
  }
}

}  // namespace

// Cuts the text at the first zero byte, then repairs what isn't valid UTF-8. The result is its own
// string, so it outlives both the input and the local buffer.
std::string raw_file_text(std::string_view bytes) {
  const std::size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  std::string repaired;
  return std::string(util::as_utf8(bytes, repaired));
}

std::optional<std::string> ZoneFileSource::read(std::string_view path) const {
  const content::SharedText bytes = content::find_rawfile_text(registry_, path);
  if (!bytes) return std::nullopt;
  return raw_file_text(*bytes);
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  if (name.find(':') != std::string_view::npos) return false;  // drive letters and other roots
  std::size_t start = 0;
  // Looks at each part between slashes, so "a/../b" is refused while "a..b" passes. The bound
  // includes size() so that the part after a trailing slash is looked at as well.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

LookState new_look_state(const VisionValues& map_values) {
  LookState state;
  // The naked slot counts as set from the start, so the first timed vision command blends from the
  // map's own values.
  state.naked = {.from = map_values, .to = map_values, .set = true};
  state.applied = map_values;
  return state;
}

bool apply_command(LookState& state, const net::ui::ServerCommand& command, std::int32_t now,
                   const FileSource& files) {
  if (const auto* vision = std::get_if<net::ui::command::Vision>(&command)) {
    apply_vision(state, *vision, now, files);
    return true;
  }
  if (const auto* shock = std::get_if<net::ui::command::ShellShock>(&command)) {
    apply_shell_shock(state, *shock, now, files);
    return true;
  }
  return false;
}

bool blocks_names(const LookState& state, std::int32_t now) {
  if (!state.shock || state.shock->params.screen.type != ShockScreenType::Flashed) return false;
  // Summed in 64 bits, because a start near the top of the 32-bit range plus the duration would
  // overflow. Names return at the shock's end even if its sounds run on.
  return std::int64_t{state.shock->start} + state.shock->duration > now;
}

void stop_shock(LookState& state) {
  if (!state.shock) return;
  const RunningShock& shock = *state.shock;
  // Unlike finish_shock, this also cuts short a fade-out that is under way. It plays end_abort if
  // the end sound had started and no end sound otherwise.
  if (shock.mods != ModState::None) state.events.push_back(shock_event::ReleaseMods{0});
  if (shock.loop_playing) state.events.push_back(shock_event::StopLoop{});
  if (shock.end_sound_started && shock.params.sound) {
    state.events.push_back(shock_event::Play{shock.params.sound->end_abort});
  }
  state.shock.reset();
}

LookFrame update(LookState& state, std::int32_t now) {
  choose_channel(state, now);
  LookFrame frame;
  frame.vision = state.applied;

  std::int64_t dt = std::int64_t{now} - state.last_update;
  // Time that stands still or runs backwards counts as 1 ms, and a long pause as at most 200, so
  // the blur never gets a zero or negative step.
  if (dt < 2) dt = 1;
  dt = std::min<std::int64_t>(dt, 200);
  state.last_update = now;

  // Taking the queue first puts the events of a stopped shock ahead of those of the shock that
  // replaced it, and empties it so that none is sent twice.
  frame.events = std::exchange(state.events, {});
  if (!state.shock) return frame;
  RunningShock& shock = *state.shock;
  const std::int64_t t = std::int64_t{now} - shock.start;
  const std::int64_t remain = shock.duration - t;
  if (shock.params.sound) {
    if (!shock_sound(shock, t, remain, frame.events)) {
      // finish_shock destroys the shock that `shock` refers to, so the function must return
      // without touching it again.
      finish_shock(state, frame.events);
      return frame;
    }
  } else if (remain < 0) {
    finish_shock(state, frame.events);
    return frame;
  }
  // During the sound tail remain is zero or negative, and the frame keeps its plain screen and
  // view.
  if (remain > 0) shock_effects(shock, now, remain, static_cast<std::int32_t>(dt), frame);
  return frame;
}

nlohmann::json state_json(const LookState& state) {
  const auto name = [](const std::optional<std::string>& n) { return n ? nlohmann::json(*n) : nlohmann::json(nullptr); };
  // Falls back to the naked slot as choose_channel does. Its ends are written as stored, so with
  // goggles and no night set they may still have the glow and film that "applied" lacks.
  const VisionSlot& shown = state.showing_night && state.night.set ? state.night : state.naked;
  nlohmann::json out = {
      {"naked", name(state.naked_name)},
      {"night", name(state.night_name)},
      {"missing", state.missing},
      {"goggles", state.goggles},
      {"night_vision", state.goggles && state.night_vision},
      {"channel", state.showing_night ? "night" : "naked"},
      {"night_defined", state.night.set},
      {"time", state.last_update},
      {"applied", vision_json(state.applied)},
      {"blend",
       {{"start_ms", shown.start}, {"ms", shown.duration}, {"from", vision_json(shown.from)}, {"to", vision_json(shown.to)}}},
      {"switch", nullptr},
      {"shocks", state.shocks_applied},
      {"shock", nullptr},
  };
  if (state.missing_overflow > 0) out["missing_overflow"] = state.missing_overflow;
  // choose_channel writes only 0 or 1, so 2 stands for no switch yet and "switch" stays null.
  if (state.last_switch.to_night != 2) {
    out["switch"] = {{"to_night", state.last_switch.to_night == 1},
                     {"at_ms", state.last_switch.at},
                     {"first", vision_json(state.last_switch.first)},
                     {"target", vision_json(state.last_switch.target)}};
  }
  if (state.shock) out["shock"] = {{"start_ms", state.shock->start}, {"duration_ms", state.shock->duration}};
  return out;
}

}  // namespace look
