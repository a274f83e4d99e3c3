// Shell shock files and the sound events of a running shock. A shock file is one setting a line (key, then
// value; keys in any case, values in optional double quotes); what it does not set keeps its default, and a
// damaged number reads as 0, so reading never fails. The shock's timeline itself runs in the look update.
//
//   const look::ShockParams shock = look::parse_shock(text);
//   const auto volumes = look::parse_shock_volume(input::cvar::list_prefixed(dvars, "bg_shock_volume_"));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace look {

struct ChannelVolume {
  std::string channel;
  float volume = 0;
  bool operator==(const ChannelVolume&) const = default;
};

struct ShockSound {
  std::string loop;
  std::string loop_silent;
  std::string end;
  std::string end_abort;
  std::string room_type = "default";
  std::vector<ChannelVolume> volumes;
  std::int32_t fade_in = 1;  // ms, as every time below
  std::int32_t fade_out = 1;
  std::int32_t loop_fade = 1;
  std::int32_t loop_end_delay = 0;  // may be negative: the end sound then starts before the shock ends
  std::int32_t mod_end_delay = 0;
  float wet_level = 0;
  bool operator==(const ShockSound&) const = default;
};

struct ShockLookControl {
  bool enabled = false;
  float max_pitch_speed = 0;  // degrees a second; 0: no limit
  float max_yaw_speed = 0;
  float mouse_sensitivity_scale = 1;
  std::int32_t fade_time = 1;  // ms
  bool operator==(const ShockLookControl&) const = default;
};

enum class ShockScreenType : std::uint8_t { Blurred = 0, Flashed = 1, None = 2 };

struct ShockScreen {
  float blur_blend_time = 4000;  // ms, as the fade times
  float blur_blend_fade_time = 1000;
  float flash_white_fade_time = 1000;
  float flash_shot_fade_time = 500;
  float view_kick_period = 0;  // seconds
  float view_kick_radius = 0;  // degrees
  float view_kick_fade_time = 3000;
  ShockScreenType type = ShockScreenType::Blurred;
  bool operator==(const ShockScreen&) const = default;
};

struct ShockParams {
  std::vector<ChannelVolume> volumes;  // also without a sound block: the chanvol command reads them
  std::optional<ShockSound> sound;
  ShockLookControl look;
  ShockScreen screen;
  bool operator==(const ShockParams&) const = default;
};

ShockParams parse_shock(std::string_view text);

// The (channel, volume) of every `bg_shock_volume_` dvar whose value is a number, in the given order;
// volumes are taken as they stand.
std::vector<ChannelVolume> parse_shock_volume(std::span<const std::pair<std::string, std::string>> dvars);

// The sound side's share of a shock, in the order the look produces them.
namespace shock_event {
struct ApplyMods {
  float wet_level = 0;
  std::int32_t fade_ms = 0;
  std::string room_type;
  std::vector<ChannelVolume> volumes;
  bool operator==(const ApplyMods&) const = default;
};
struct ReleaseMods {
  std::int32_t fade_ms = 0;
  bool operator==(const ReleaseMods&) const = default;
};
struct Loop {
  float fade = 0;  // 0 full loop, towards 1 as it fades out
  std::string alias;
  std::string silent_alias;
  bool operator==(const Loop&) const = default;
};
struct StopLoop {
  bool operator==(const StopLoop&) const = default;
};
struct Play {
  std::string alias;
  bool operator==(const Play&) const = default;
};
}  // namespace shock_event

// The variant index is the event's kind: 0 apply mods, 1 release mods, 2 loop, 3 stop loop, 4 play.
using ShockSoundEvent = std::variant<shock_event::ApplyMods, shock_event::ReleaseMods, shock_event::Loop,
                                     shock_event::StopLoop, shock_event::Play>;

}  // namespace look
