/*
 * Sorts, trims and extends the lists of a netplay frame, keeping the order of what stays. Commands
 * are told apart by their first word or by the handlers that take them, and targets by a sight
 * trace. Props and loose bodies become model draws, a body's angles being worked out from its
 * axes.
 */
#include "client/netplay/filters.h"

#include <algorithm>
#include <cmath>

namespace netplay {
namespace {

constexpr float kDegreesPerRadian = 57.29578f;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }


Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

std::string_view first_word(std::string_view text) {
  // Text that is empty or all white space gives an empty word, which matches no command.
  const auto begin = std::find_if_not(text.begin(), text.end(), is_space);
  const auto end = std::find_if(begin, text.end(), is_space);
  return text.substr(static_cast<std::size_t>(begin - text.begin()), static_cast<std::size_t>(end - begin));
}

bool is_sound_command(std::string_view text) {
  const std::string_view word = first_word(text);
  return std::ranges::find(kSoundCommandWords, word) != kSoundCommandWords.end();
}

SplitCommands split_sound_commands(std::vector<std::string> texts) {
  SplitCommands out;
  for (std::string& text : texts) (is_sound_command(text) ? out.sound : out.others).push_back(std::move(text));
  return out;
}

void take_handled_commands(std::vector<std::string>& queue, SoundState& sound, ShockFiles& files, LookCommands& look,
                           std::int32_t now) {
  const auto handled = [&](const std::string& text) {
    // The channel-volume handler sees the raw text first; what it takes is neither parsed nor
    // offered to the look.
    if (channel_volume_command(text, sound, files)) return true;
    const std::optional<net::ui::ServerCommand> command = net::ui::parse_server_command(text);
    return command.has_value() && look.server_command(*command, files, now);
  };
  std::erase_if(queue, handled);
}

void keep_visible_targets(std::vector<InViewTarget>& targets, const sim::cm::TraceWorld& world,
                          const Vec3& view_origin) {
  const Vec3 point{0, 0, 0};
  std::erase_if(targets, [&](const InViewTarget& target) {
    const sim::cm::Trace trace = world.trace_box(view_origin, target.aim_point, point, point, 1023, kSightMask);
    // A trace stopped halfway still keeps its target if the target itself stopped it.
    return !(trace.fraction >= 1.0f || trace.entity == target.entity);
  });
}

Vec3 body_angles(const Vec3& f, const Vec3& up) {
  // Rounding can push the component just past 1, where asin gives NaN, hence the clamp. A forward
  // axis pointing up gives -90.
  const float pitch = -std::asin(std::clamp(f[2], -1.0f, 1.0f)) * kDegreesPerRadian;
  const float yaw = std::atan2(f[1], f[0]) * kDegreesPerRadian;
  Vec3 side{-f[1], f[0], 0};
  const float length = std::hypot(side[0], side[1]);
  // A vertical forward axis has no horizontal part to divide by. The +y side fits the yaw of 0
  // that atan2 gives there.
  if (length == 0 || !std::isfinite(length)) {
    side = {0, 1, 0};
  } else {
    side = {side[0] / length, side[1] / length, 0};
  }
  // Roll is measured from the level side axis: forward (1,0,0) with up (0,-1,0) gives atan2(1, 0),
  // which is 90.
  const float roll = std::atan2(-dot(side, up), dot(cross(f, side), up)) * kDegreesPerRadian;
  return {pitch, yaw, roll};
}

void prop_draws(std::vector<ModelDraw>& draws, const PropSource& props) {
  for (std::size_t p = 0; p < props.prop_count(); ++p) {
    if (!props.prop_destroyed(p)) draws.push_back(props.prop_draw(p));
  }
  for (std::size_t b = 0; b < props.body_count(); ++b) {
    const auto axes = props.body_axes(b);
    ModelDraw draw;
    draw.model = props.body_model(b);
    draw.origin = props.body_origin(b);
    draw.angles = body_angles(axes[0], axes[2]);
    draw.second_position = draw.origin;
    draws.push_back(std::move(draw));
  }
}

}  // namespace netplay
