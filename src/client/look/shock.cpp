/*
 * Turns shock file text and volume dvars into the values a running shock works with. parse_shock
 * cuts the text into lines, read_line splits each into key and value, and the matching table row
 * converts the value and stores it in a ShockFile. The sound block is gathered on the side and
 * joins the result after the last line, if the file switched it on. parse_shock_volume takes dvars
 * instead of text and shares just the name prefix and the number parser.
 */
#include "client/look/shock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace look {
namespace {

// What follows the prefix is the channel name, which may be empty.
constexpr std::string_view kVolumePrefix = "bg_shock_volume_";

// A shock file read so far: the sound block's settings are gathered even while `bg_shock_sound` is off,
// since a later line may switch it on.
struct ShockFile {
  ShockParams params;
  ShockSound sound;
  bool has_sound = false;
};

// The whole value has to be a number: "1 2" gives 0, not 1.
float number(std::string_view value) { return util::parse_float(value).value_or(0.0f); }

// Halves round away from zero, so -0.0005 s becomes -1 ms. NaN is caught first because converting
// it to an integer is undefined. The clamp runs in double because a float cannot hold 2147483647
// exactly and would round it up past the integer's range.
std::int32_t to_ms(float seconds) {
  const float ms = seconds * 1000.0f;
  if (std::isnan(ms)) return 0;
  const double rounded = std::round(static_cast<double>(ms));
  return static_cast<std::int32_t>(std::clamp(rounded, double{std::numeric_limits<std::int32_t>::min()},
                                              double{std::numeric_limits<std::int32_t>::max()}));
}
// A fade of 0, a negative one or a damaged number ends up as 1 ms.
std::int32_t to_ms_at_least_1(float seconds) { return std::max(to_ms(seconds), 1); }
// Fractions of a millisecond are kept here, unlike in to_ms.
float to_float_ms_at_least_1(float seconds) { return std::max(seconds * 1000.0f, 1.0f); }

// Any other word, "2" included, means None. That differs from a file without the line, which keeps
// the default of Blurred.
ShockScreenType screen_type(std::string_view value) {
  const std::string word = util::to_lower(value);
  if (word == "blurred" || word == "0") return ShockScreenType::Blurred;
  if (word == "flashed" || word == "1") return ShockScreenType::Flashed;
  return ShockScreenType::None;
}

using Apply = void (*)(ShockFile&, std::string_view value);
// Keys must be written in lower case, because read_line folds the file's key before it compares.
// The row's function does its own conversion and limiting, so a new setting needs a row and a
// field to store into.
struct ShockKey {
  std::string_view key;
  Apply apply;
};

// The one table of shock file keys; `bg_shock_volume_` entries are read beside it.
constexpr ShockKey kShockKeys[] = {
    {"bg_shock_screentype", [](ShockFile& f, std::string_view v) { f.params.screen.type = screen_type(v); }},
    {"bg_shock_screenblurblendtime",
     [](ShockFile& f, std::string_view v) { f.params.screen.blur_blend_time = number(v) * 1000.0f; }},
    {"bg_shock_screenblurblendfadetime",
     [](ShockFile& f, std::string_view v) { f.params.screen.blur_blend_fade_time = to_float_ms_at_least_1(number(v)); }},
    {"bg_shock_screenflashwhitefadetime",
     [](ShockFile& f, std::string_view v) { f.params.screen.flash_white_fade_time = to_float_ms_at_least_1(number(v)); }},
    {"bg_shock_screenflashshotfadetime",
     [](ShockFile& f, std::string_view v) { f.params.screen.flash_shot_fade_time = to_float_ms_at_least_1(number(v)); }},
    {"bg_shock_viewkickperiod", [](ShockFile& f, std::string_view v) { f.params.screen.view_kick_period = number(v); }},
    {"bg_shock_viewkickradius", [](ShockFile& f, std::string_view v) { f.params.screen.view_kick_radius = number(v); }},
    {"bg_shock_viewkickfadetime",
     [](ShockFile& f, std::string_view v) { f.params.screen.view_kick_fade_time = to_float_ms_at_least_1(number(v)); }},
    {"bg_shock_sound", [](ShockFile& f, std::string_view v) { f.has_sound = number(v) != 0; }},
    {"bg_shock_soundloop", [](ShockFile& f, std::string_view v) { f.sound.loop = v; }},
    {"bg_shock_soundloopsilent", [](ShockFile& f, std::string_view v) { f.sound.loop_silent = v; }},
    {"bg_shock_soundend", [](ShockFile& f, std::string_view v) { f.sound.end = v; }},
    {"bg_shock_soundendabort", [](ShockFile& f, std::string_view v) { f.sound.end_abort = v; }},
    {"bg_shock_soundroomtype", [](ShockFile& f, std::string_view v) { f.sound.room_type = v; }},
    {"bg_shock_soundwetlevel",
     [](ShockFile& f, std::string_view v) { f.sound.wet_level = std::clamp(number(v), 0.0f, 1.0f); }},
    {"bg_shock_soundfadeintime", [](ShockFile& f, std::string_view v) { f.sound.fade_in = to_ms_at_least_1(number(v)); }},
    {"bg_shock_soundfadeouttime",
     [](ShockFile& f, std::string_view v) { f.sound.fade_out = to_ms_at_least_1(number(v)); }},
    {"bg_shock_soundloopfadetime",
     [](ShockFile& f, std::string_view v) { f.sound.loop_fade = to_ms_at_least_1(number(v)); }},
    {"bg_shock_soundloopenddelay", [](ShockFile& f, std::string_view v) { f.sound.loop_end_delay = to_ms(number(v)); }},
    {"bg_shock_soundmodenddelay", [](ShockFile& f, std::string_view v) { f.sound.mod_end_delay = to_ms(number(v)); }},
    {"bg_shock_lookcontrol", [](ShockFile& f, std::string_view v) { f.params.look.enabled = number(v) != 0; }},
    {"bg_shock_lookcontrol_maxpitchspeed",
     [](ShockFile& f, std::string_view v) { f.params.look.max_pitch_speed = number(v); }},
    {"bg_shock_lookcontrol_maxyawspeed", [](ShockFile& f, std::string_view v) { f.params.look.max_yaw_speed = number(v); }},
    {"bg_shock_lookcontrol_mousesensitivityscale",
     [](ShockFile& f, std::string_view v) { f.params.look.mouse_sensitivity_scale = number(v); }},
    {"bg_shock_lookcontrol_fadetime",
     [](ShockFile& f, std::string_view v) { f.params.look.fade_time = to_ms_at_least_1(number(v)); }},
};

// The value runs from the second word to the end of the line, so it may contain spaces: the line
// `key "Shock Loop"` gives Shock Loop. The pointer subtraction relies on the words being views
// into the line itself.
void read_line(std::string_view line, ShockFile& file) {
  const std::vector<std::string_view> words = util::split_white_space(line);
  // A key without a value leaves the default alone, while a key followed by "" counts as an empty
  // value and reads as 0 where a number is expected.
  if (words.size() < 2) return;
  const std::string key = util::to_lower(words[0]);
  // Trimming comes before the quotes are removed, since blanks after the closing quote would
  // otherwise hide it.
  std::string_view value = util::trim_unicode(line.substr(static_cast<std::size_t>(words[1].data() - line.data())));
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  if (key.starts_with(kVolumePrefix)) {
    // A volume that is not a number is dropped instead of reading as 0, which would silence the
    // channel. Repeated channels are appended, not replaced.
    if (const std::optional<float> volume = util::parse_float(value)) {
      file.params.volumes.push_back({key.substr(kVolumePrefix.size()), std::clamp(*volume, 0.0f, 1.0f)});
    }
    return;
  }
  // Keys in the table are unique, so at most one row applies, and an unknown key passes without
  // effect.
  for (const ShockKey& row : kShockKeys) {
    if (row.key == key) row.apply(file, value);
  }
}

}  // namespace

ShockParams parse_shock(std::string_view text) {
  ShockFile file;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The carriage return is removed only as part of a line ending.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    read_line(line, file);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (file.has_sound) {
    // Copied, not moved, because the volumes also stay in the parameters for files without a sound
    // block.
    file.sound.volumes = file.params.volumes;
    file.params.sound = std::move(file.sound);
  }
  // A member of a local variable is not moved on return by itself, so the move is spelled out to
  // avoid a copy.
  return std::move(file.params);
}

std::vector<ChannelVolume> parse_shock_volume(std::span<const std::pair<std::string, std::string>> dvars) {
  std::vector<ChannelVolume> out;
  for (const auto& [name, value] : dvars) {
    // The comparison is exact, so names have to arrive in lower case.
    if (!name.starts_with(kVolumePrefix)) continue;
    if (const std::optional<float> volume = util::parse_float(util::trim(value))) {
      out.push_back({name.substr(kVolumePrefix.size()), *volume});
    }
  }
  return out;
}

}  // namespace look
