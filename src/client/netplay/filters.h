// Four list steps of the netplay frame over lists the netplay owns: the sound commands split from the rest
// of the queued server commands, the texts the channel-volume and look handlers take removed from the
// queue, the targets the view cannot see dropped, and the dynamic props' model draws appended.
//
//   auto [sound, others] = netplay::split_sound_commands(std::exchange(queue, {}));
//   netplay::take_handled_commands(queue, *netplay.sound_state, shocks, look, now);
//   netplay::keep_visible_targets(targets, netplay.entity_world.world, view_origin);
//   if (play.props_drawn) netplay::prop_draws(draws, props);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/netplay/model_draw.h"
#include "client/netplay/requests.h"
#include "client/netplay/targets.h"
#include "net/server_command.h"
#include "sim/cm/trace_world.h"

namespace netplay {

// The words that make a server command a sound command, compared exactly.
inline constexpr std::array<std::string_view, 12> kSoundCommandWords{
    "snd",       "msnd",      "lsnd",       "music",      "reverb",     "ambient",
    "stoplsnd",  "soundfade", "musicstop",  "reverboff",  "stopsounds", "ambientstop"};

// The text's first word, split at white space.
std::string_view first_word(std::string_view text);

// The text's first word is one of the sound command words.
bool is_sound_command(std::string_view text);

struct SplitCommands {
  std::vector<std::string> sound;
  std::vector<std::string> others;
};
SplitCommands split_sound_commands(std::vector<std::string> texts);

// The look's handler of parsed server commands; the look module implements it.
class LookCommands {
 public:
  virtual ~LookCommands() = default;
  // True when the look took the command.
  virtual bool server_command(const net::ui::ServerCommand& command, ShockFiles& files, std::int32_t now) = 0;
};

void take_handled_commands(std::vector<std::string>& queue, SoundState& sound, ShockFiles& files, LookCommands& look,
                           std::int32_t now);

inline constexpr std::int32_t kSightMask = 0x2001;
void keep_visible_targets(std::vector<InViewTarget>& targets, const sim::cm::TraceWorld& world,
                          const Vec3& view_origin);

// The dynamic props and their loose bodies as the props module holds them.
class PropSource {
 public:
  virtual ~PropSource() = default;
  virtual std::size_t prop_count() const = 0;
  virtual bool prop_destroyed(std::size_t prop) const = 0;
  virtual ModelDraw prop_draw(std::size_t prop) const = 0;
  virtual std::size_t body_count() const = 0;
  virtual Vec3 body_origin(std::size_t body) const = 0;            // the model's origin in world space
  virtual std::array<Vec3, 3> body_axes(std::size_t body) const = 0;  // forward, left, up
  virtual std::shared_ptr<const void> body_model(std::size_t body) const = 0;
};

// (pitch, yaw, roll) in degrees of a body whose forward axis is `forward` and up axis `up`.
Vec3 body_angles(const Vec3& forward, const Vec3& up);

void prop_draws(std::vector<ModelDraw>& draws, const PropSource& props);

}  // namespace netplay
