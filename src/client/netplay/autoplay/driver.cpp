/*
 * Produces the player's input for one frame of autoplay. autoplay_input gathers the frame from the
 * newest snapshot, the prediction and the view; drive_autoplay then measures whether the player is
 * stuck, looks for enemies, picks something to walk to or aim at, and turns that into movement,
 * view changes and buttons. The autoplay state carries the clock, stuck time and last position
 * from frame to frame, and the navigation record carries the path. All their times are in seconds
 * of that clock, which advances by each frame's dt, so it must move before anything is compared
 * with it.
 */
#include "client/netplay/autoplay/driver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nav/search.h"
#include "net/snapshot.h"
#include "net/view.h"

namespace netplay {
namespace {

constexpr float kStuckSpeed = 30.0f;       // units per second
constexpr float kStuckBeforeProbe = 0.3f;  // seconds
// Seconds that a turn away from an obstacle lasts once a side has been picked.
constexpr float kProbeLength = 0.7f;
constexpr float kProbeHeight = 40.0f;
constexpr float kProbeReach = 400.0f;
constexpr float kEyeHeight = 60.0f;
constexpr float kAimHeight = 50.0f;
constexpr float kSightRange = 1500.0f;
constexpr float kFireRange = 900.0f;
constexpr float kStandOffRange = 250.0f;
constexpr float kCloseRange = 120.0f;
constexpr float kAimTolerance = 4.0f;  // degrees
constexpr float kTurnRate = 540.0f;    // degrees per second
// Seconds between searches, and also the wait after a failed search or a finished path.
constexpr float kReplanEvery = 1.5f;
constexpr std::int32_t kSolidMask = 1;
constexpr std::uint32_t kFlagTeamBits = 0x3;
constexpr std::uint32_t kFlagDead = 0x4;

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }
float degrees(float radians) { return radians * 180.0f / std::numbers::pi_v<float>; }

float horizontal_distance(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
float distance(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// [-180, 180)
float wrap_degrees(float angle) {
  // fmod keeps the sign of its argument, hence the correction below. 350 gives 530, then 170, then
  // -10; -190 gives -10, then 350, then 170.
  float wrapped = std::fmod(angle + 180.0f, 360.0f);
  if (wrapped < 0) wrapped += 360.0f;
  return wrapped - 180.0f;
}

// The share of 400 units that a box 24 wide and 30 high can travel in direction `yaw`: 1 when
// nothing is in the way.
float probe_fraction(const sim::world::World& world, const Vec3& from, float yaw) {
  const Vec3 end{from[0] + std::cos(radians(yaw)) * kProbeReach, from[1] + std::sin(radians(yaw)) * kProbeReach,
                 from[2]};
  return sim::world::trace_box(world, from, end, {-12, -12, 0}, {12, 12, 30}, sim::world::kNoEntity, kSolidMask)
      .fraction;
}

struct Enemy {
  Vec3 aim{};
  float distance = 0;
};

// `nearest` ignores walls and range, while `visible` needs a clear line within 1500 units, so the
// two can be different players.
struct Sighting {
  std::uint32_t seen = 0;
  std::uint32_t enemies = 0;
  std::optional<Enemy> nearest;
  std::optional<Enemy> visible;
};

Sighting look_for_enemies(const sim::world::World& world, const AutoplayFrame& frame, const Vec3& eye) {
  Sighting out;
  for (const net::EntityState& e : frame.entities) {
    if (e.type != net::entity_type::kPlayer) continue;
    ++out.seen;
    if ((e.flags & kFlagDead) != 0 || (e.flags & kFlagTeamBits) == frame.team) continue;
    ++out.enemies;
    const Vec3 aim{e.origin[0], e.origin[1], e.origin[2] + kAimHeight};
    const Enemy enemy{aim, distance(eye, aim)};
    if (!out.nearest || enemy.distance < out.nearest->distance) out.nearest = enemy;
    // The trace comes last, so it is spent only on an enemy in range that would replace the one
    // already visible.
    if (enemy.distance <= kSightRange && (!out.visible || enemy.distance < out.visible->distance)) {
      const auto line = sim::world::trace_box(world, eye, aim, {}, {}, sim::world::kNoEntity, kSolidMask);
      // Allows a hit in the last hundredth of the line: at 1000 units, within 10 units of the aim
      // point.
      if (line.fraction >= 0.99f) out.visible = enemy;
    }
  }
  return out;
}

// The next point to walk to along the graph toward `goal`, or none.
std::optional<Vec3> route(AutoplayState& state, AutoplayNav& nav, const sim::world::World& world,
                          const Vec3& position, const Vec3& goal, float eye_height) {
  // During a wait the caller gets no point and falls back to heading straight for the nearest
  // enemy.
  if (state.clock < nav.hold_time) return std::nullopt;
  if (nav.path.empty() || state.clock >= nav.replan_time) {
    // Set before the lookups: if one fails while an old path is held, that path is followed until
    // the next replanning. With an empty path the lookups run again on the next call.
    nav.replan_time = state.clock + kReplanEvery;
    const auto from = nav::nearest_node(nav.graph, position);
    const auto to = nav::nearest_node(nav.graph, goal);
    if (!from || !to) return std::nullopt;
    if (!nav::find_path(nav.graph, *from, *to, nav.search, nav.path)) {
      nav.hold_time = state.clock + kReplanEvery;
      return std::nullopt;
    }
    nav::smooth_path(nav.graph, world, nav.path);
    // The cursor counts into the old path and must start over with the new one.
    nav.follow = nav::PathFollow{};
  }
  const nav::PathStep step = nav::advance_path(nav.follow, nav.graph, nav.path, position);
  if (step.done) {
    // An empty path forces a new search as soon as the wait is over.
    nav.path.clear();
    nav.hold_time = state.clock + kReplanEvery;
    return std::nullopt;
  }
  // The node's height is replaced by the eye's, so the view stays level along the path instead of
  // tipping toward the floor.
  return Vec3{step.target[0], step.target[1], eye_height};
}

}  // namespace

GameInput drive_autoplay(AutoplayState& state, AutoplayNav* nav, const sim::world::World& world,
                         const AutoplayFrame& frame, AutoplayStats& stats) {
  // Returns before the clock moves, so the autoplay state stands still during an effect demo.
  if (frame.effect_demo) return GameInput{};
  const float dt = frame.dt;
  const Vec3& position = frame.origin;
  state.clock += dt;

  if (state.last_position) {
    const float moved = horizontal_distance(*state.last_position, position);
    // The limit scales with the frame: at dt 0.02 a move under 0.6 units counts as stuck. One
    // faster frame resets the time.
    state.stuck_time = moved < kStuckSpeed * dt ? state.stuck_time + dt : 0.0f;
  }
  state.last_position = position;

  float forward = 1.0f;
  float yaw_change = 0;
  float pitch_change = 0;
  std::uint32_t buttons = 0;

  // Adds up the room at 60 and 120 degrees to each side and turns toward the roomier one, positive
  // yaw on a tie. The stuck time restarts, so another probe needs a fresh 0.3 seconds as well as
  // the end of this one.
  if (state.stuck_time > kStuckBeforeProbe && state.clock > state.probe_until) {
    const Vec3 from{position[0], position[1], position[2] + kProbeHeight};
    const float positive = probe_fraction(world, from, frame.view_yaw + 60) + probe_fraction(world, from, frame.view_yaw + 120);
    const float negative = probe_fraction(world, from, frame.view_yaw - 60) + probe_fraction(world, from, frame.view_yaw - 120);
    state.turn_sign = positive >= negative ? 1.0f : -1.0f;
    state.probe_until = state.clock + kProbeLength;
    state.stuck_time = 0;
  }

  const Vec3 eye = frame.eye.value_or(Vec3{position[0], position[1], position[2] + kEyeHeight});
  const Sighting sighting = look_for_enemies(world, frame, eye);

  // Samples at most once a second. The empty check must come first, since back() needs an element;
  // a distance of -1 means no enemy is known.
  if (state.track.empty() || state.clock - state.track.back()[0] >= 1.0f) {
    state.track.push_back({state.clock, position[0], position[1], position[2], static_cast<float>(sighting.seen),
                           static_cast<float>(sighting.enemies),
                           sighting.nearest ? sighting.nearest->distance : -1.0f, sighting.visible ? 1.0f : 0.0f,
                           frame.can_act ? 1.0f : 0.0f, static_cast<float>(frame.team)});
  }

  std::optional<Vec3> steer;
  if (nav != nullptr && sighting.nearest && !sighting.visible && frame.can_act) {
    // Takes off the height added for aiming, because the graph lookup needs the enemy's origin.
    const Vec3 goal{sighting.nearest->aim[0], sighting.nearest->aim[1], sighting.nearest->aim[2] - kAimHeight};
    steer = route(state, *nav, world, position, goal, eye[2]);
  }

  std::optional<Vec3> target;
  if (sighting.visible) {
    target = sighting.visible->aim;
  } else if (steer) {
    target = steer;
  } else if (sighting.nearest) {
    target = sighting.nearest->aim;
  }
  // The distance to the enemy, even when the target is only the next point of a path.
  const std::optional<float> range = sighting.visible   ? std::optional(sighting.visible->distance)
                                     : sighting.nearest ? std::optional(sighting.nearest->distance)
                                                        : std::nullopt;
  const bool probing = state.clock < state.probe_until;

  // Turning away from an obstacle takes priority unless there is a path or a visible enemy: 200
  // degrees per second for 0.7 seconds is about 140 degrees.
  if (!steer && !sighting.visible && probing) {
    yaw_change = dt * state.turn_sign * 200.0f;
    forward = 0.7f;
  } else if (target && range && *range > kCloseRange) {
    const bool visible = sighting.visible.has_value();
    if (visible && frame.can_act) {
      ++stats.target_frames;
      if (*range < kFireRange) ++stats.in_range_frames;
      state.last_sighting = state.clock;
    }
    const Vec3 to{(*target)[0] - eye[0], (*target)[1] - eye[1], (*target)[2] - eye[2]};
    const float heading = degrees(std::atan2(to[1], to[0]));
    const float elevation = degrees(std::atan2(to[2], std::hypot(to[0], to[1])));
    // Wrapping picks the short way round: from yaw 170 to heading -170 the difference of -340
    // becomes 20.
    const float yaw_error = wrap_degrees(heading - frame.view_yaw);
    // Pitch grows downward, so a target 10 degrees above the eye needs a pitch of -10.
    const float pitch_error = -elevation - frame.view_pitch;
    // At dt 0.02 the view turns by at most 10.8 degrees a frame on each axis.
    const float limit = kTurnRate * dt;
    yaw_change = std::clamp(yaw_error, -limit, limit);
    pitch_change = std::clamp(pitch_error, -limit, limit);
    // The errors are those before this frame's turn. Fire is held for the first 0.35 of every 0.45
    // seconds, so the button is released in between.
    if (visible && std::fabs(pitch_error) < kAimTolerance && *range < kFireRange &&
        std::fabs(yaw_error) < kAimTolerance && std::fmod(state.clock, 0.45f) < 0.35f) {
      buttons |= kAutoplayFire;
    }
    // Stands still to shoot between 120 and 250 units, and otherwise keeps walking.
    forward = visible && *range <= kStandOffRange ? 0.0f : 1.0f;
  } else if (probing) {
    yaw_change = dt * state.turn_sign * 240.0f;
    forward = 0.4f;
  } else if (static_cast<std::int64_t>(std::floor(state.clock * 0.7f)) % 5 == 4) {
    yaw_change = dt * 45.0f;
  }

  // Level the view while there is nothing to look at.
  if (!target) pitch_change += std::clamp(-frame.view_pitch, -1.0f, 1.0f);

  if (!sighting.visible && std::fmod(state.clock, 8.0f) < 0.6f) buttons |= kAutoplayLook;
  // Hops wait until 0.3 seconds after the last frame spent on a visible enemy, so they don't
  // disturb the aim.
  if (state.clock - state.last_hop > 3.0f && state.clock - state.last_sighting > 0.3f) {
    buttons |= kAutoplayHop;
    state.last_hop = state.clock;
  }

  GameInput input;
  input.forward = forward;
  input.right = 0;
  input.yaw_delta = yaw_change;
  input.pitch_delta = pitch_change;
  input.yaw_key_delta = yaw_change;
  input.pitch_key_delta = pitch_change;
  input.buttons = buttons | frame.buttons;
  return input;
}

// Without autoplay state the input passes through unchanged; with it, only the input's buttons are
// carried over.
GameInput autoplay_input(Netplay& netplay, float dt, const GameInput& input, std::int32_t server_time) {
  if (!netplay.autoplay) return input;
  AutoplayState& state = *netplay.autoplay;
  const auto& frames = netplay.connection.view.frames;
  AutoplayFrame frame;
  frame.dt = dt;
  frame.origin = netplay.prediction.last_origin;
  frame.eye = netplay.play.last_eye;
  frame.view_yaw = netplay.view_yaw;
  frame.view_pitch = netplay.view_pitch;
  frame.effect_demo = netplay.fx_demo_name.has_value();
  frame.buttons = input.buttons;
  std::vector<net::EntityState> entities;
  // Before the first snapshot the frame keeps its default team and `can_act` and lists no
  // entities.
  if (!frames.empty()) {
    const net::SnapshotFrame& snapshot = frames.back().frame;
    const std::uint16_t client = net::snapshot::client_num(snapshot);
    if (const net::EntityState* own = net::snapshot::find_entity(snapshot, client)) {
      frame.team = static_cast<std::uint8_t>(own->flags & kFlagTeamBits);
    }
    const std::uint8_t move_type = snapshot.player_state.move_type;
    frame.can_act = !snapshot.follow && (move_type == 0 || move_type == 1 || move_type == 6);
    // Samples the entities kRenderDelayMs behind the server time, not at their newest positions.
    entities = net::view::entity_lerped(netplay.connection.view, server_time - kRenderDelayMs, true, client);
    frame.entities = entities;
  }
  // The cast gives null when there is no graph or it is of another type, and the driver then plays
  // without paths.
  return drive_autoplay(state, dynamic_cast<AutoplayNav*>(state.graph.get()), netplay.entity_world.world, frame,
                        netplay.play.autoplay_stats);
}

}  // namespace netplay
