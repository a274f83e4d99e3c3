/*
 * Plays a client through input requests: it reads the game state, picks a target, walks, turns and
 * fires until an expected state is reached. A LookDriver carries what must survive between steps,
 * such as the held binds, the look mode, the turning speeds and the counters. hold_until
 * alternates short waits with steer, which goes through turn and set_held. Turning starts with the
 * mouse and changes to the arrow keys when a test turn does not move the view. The key-only check
 * at the end uses the same parts, then restores the speeds and the look mode.
 */
#include "harness/control/look.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "util/decimal.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;

constexpr float kDegreesPerRadian = 180.0f / std::numbers::pi_v<float>;
constexpr float kEyeHeight = 60;
// Beyond this distance the driver walks and below it may fire; at exactly 900 it does neither.
constexpr float kFireRange = 900;
constexpr float kAlignedDegrees = 4;
// Horizontal distance between two steering steps below which a player walking forward counts as
// stuck.
constexpr float kStuckDistance = 8;
constexpr std::int32_t kStrafeSteps = 4;
constexpr float kStrafeDegrees = 30;
// Upper limit for the key turning speeds; a slower turn makes each key hold finer.
constexpr float kKeySpeedLimit = 20;
constexpr std::uint64_t kCrosshairOverTarget = 16;
constexpr auto kHoldSlice = 150ms;

const Json* at(const Json& root, std::string_view path) { return devctrl::protocol::lookup_path(root, path); }

bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// Gives none for a missing member as well as for a negative number, a fraction or a string, so
// callers handle a single absent case.
std::optional<std::uint64_t> unsigned_at(const Json& root, std::string_view path) {
  const Json* value = at(root, path);
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

// The section a state request answered, placed under its name so that paths start with the section.
Json under(std::string_view section, Json value) { return Json{{section, std::move(value)}}; }

util::Result<Json> section(ControlSession& session, std::string_view name) {
  auto value = state(session, name);
  if (!value) return value;
  return under(name, std::move(*value));
}

struct Target {
  std::array<float, 3> aim_point{};
  float distance = 0;
};

// The errors are relative to the aim before the turn. yaw_to and pitch_to keep the absolute
// direction, so that after the turn the fire test can measure against freshly read angles. An
// empty target means there is nothing to shoot at in this step.
struct Heading {
  float yaw_error = 0;
  float pitch_error = 0;
  std::optional<Target> target;
  float yaw_to = 0;
  float pitch_to = 0;
};

// Height of the aim point above the entity's origin. A missing or unknown stance counts as
// standing, 50.
float stance_height(const Json& entry) {
  const Json* stance = at(entry, "stance");
  const std::string word = stance != nullptr && stance->is_string() ? stance->get<std::string>() : "";
  if (word == "crouch") return 30;
  if (word == "prone") return 10;
  return 50;
}

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Returns the nearest matching player, or none when the list is missing or nothing passes the
// filters. On equal distances the earlier entry stays, because only a strictly smaller distance
// replaces it.
std::optional<Target> choose_target(const LookDriver& driver, const Json& entities, std::optional<std::uint64_t> own_client,
                                    std::uint64_t own_team, const std::array<float, 3>& eye) {
  const Json* list = at(entities, "entities.list");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::optional<Target> best;
  for (const Json& entry : *list) {
    const Json* kind = at(entry, "kind");
    if (kind == nullptr || !kind->is_string() || kind->get<std::string>() != "player") continue;
    if (is_true(at(entry, "actor")) || is_true(at(entry, "dead"))) continue;
    const auto client = unsigned_at(entry, "client");
    if (own_client && client == own_client) continue;
    if (driver.target_mode == TargetMode::Client && client != driver.target_client) continue;
    const auto team = unsigned_at(entry, "team");
    // Without a team number friend and enemy cannot be told apart, so the entry is skipped.
    if (!team) continue;
    // Keeps enemies normally and team mates when aim_at_team_mates is set: for a team mate the
    // left side is true, which differs from a false flag and skips the entry.
    if ((*team == own_team) != driver.aim_at_team_mates) continue;
    // The contains test comes first because indexing a const JSON object with a missing key is not
    // allowed. A missing origin becomes the zero vector.
    std::array<float, 3> aim = vector_of(entry.is_object() && entry.contains("origin") ? entry["origin"] : Json());
    aim[2] += stance_height(entry);
    const float to_eye = distance(eye, aim);
    if (!best || to_eye < best->distance) best = Target{aim, to_eye};
  }
  return best;
}

// Yaw and pitch from the eye toward a point, in degrees.
std::pair<float, float> angles_toward(const std::array<float, 3>& eye, const std::array<float, 3>& point) {
  const float dx = point[0] - eye[0], dy = point[1] - eye[1], dz = point[2] - eye[2];
  const float yaw = std::atan2(dy, dx) * kDegreesPerRadian;
  // Pitch is negated because looking up is negative here: a point 100 ahead and 100 above the eye
  // gives pitch -45.
  const float pitch = -std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kDegreesPerRadian;
  return {yaw, pitch};
}

std::string compact_or_null(const Json& root, std::string_view path) {
  const Json* value = at(root, path);
  return value == nullptr ? "null" : devctrl::protocol::to_text(*value);
}

// If the pause fails, the bind stays in driver.held, so a later release_keys still lets it go.
util::Result<void> hold_for(LookDriver& driver, ControlSession& session, std::string_view bind,
                            std::chrono::milliseconds time) {
  if (auto down = set_held(driver, session, bind, true); !down) return down;
  if (auto paused = pause(session, time); !paused) return paused;
  return set_held(driver, session, bind, false);
}

util::Result<void> failed(util::Error error) { return std::unexpected(std::move(error)); }

}  // namespace

bool LookDriver::is_held(std::string_view bind) const { return std::find(held.begin(), held.end(), bind) != held.end(); }

// Maps an angle to the range from -180 up to but not including 180, so that a difference of two
// yaws is the short way round. For example 190 gives fmod(370, 360) = 10 and then -170. For -190
// the remainder is -10, which is raised to 350 and gives 170.
float wrap_degrees(float angle) {
  float wrapped = std::fmod(angle + 180.0f, 360.0f);
  if (wrapped < 0) wrapped += 360.0f;
  return wrapped - 180.0f;
}

// Elements that are missing or not numbers stay 0, and values past the third are ignored.
std::array<float, 3> vector_of(const Json& value) {
  std::array<float, 3> out{};
  if (!value.is_array()) return out;
  for (std::size_t i = 0; i < 3 && i < value.size(); ++i) {
    if (value[i].is_number()) out[i] = value[i].get<float>();
  }
  return out;
}

util::Result<LookDriver> look_driver(ControlSession& session) {
  float read[5] = {};
  // The order fixes the indexes of read used below. The second value is the fallback handed to
  // cvar_float; the fallbacks give 0.022 * 5 = 0.11 degrees per mouse count.
  const std::pair<std::string_view, float> settings[] = {
      {"sensitivity", 5.0f}, {"m_yaw", 0.022f}, {"m_pitch", 0.022f}, {"cl_yawspeed", 140.0f}, {"cl_pitchspeed", 140.0f}};
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    auto value = cvar_float(session, settings[i].first, settings[i].second);
    if (!value) return std::unexpected(std::move(value.error()));
    read[i] = *value;
  }
  LookDriver driver;
  driver.yaw_per_count = read[1] * read[0];
  driver.pitch_per_count = read[2] * read[0];
  driver.yaw_key_speed = read[3];
  driver.pitch_key_speed = read[4];
  return driver;
}

// Sends a request only when the state changes, so steer can call it in each step without repeating
// key events. The held list is updated after the request succeeded and so follows what the client
// was told.
util::Result<void> set_held(LookDriver& driver, ControlSession& session, std::string_view bind, bool down) {
  const bool held = driver.is_held(bind);
  if (held == down) return {};
  if (auto sent = key_bind(session, bind, down ? Action::Down : Action::Up); !sent) return sent;
  if (down) driver.held.emplace_back(bind);
  else std::erase(driver.held, std::string(bind));
  return {};
}

util::Result<void> release_keys(LookDriver& driver, ControlSession& session) {
  // The list is moved out first, so driver.held is already empty while the up requests are sent.
  const std::vector<std::string> held = std::exchange(driver.held, {});
  for (const std::string& bind : held) {
    if (auto sent = key_bind(session, bind, Action::Up); !sent) return sent;
  }
  return {};
}

util::Result<void> use_arrow_keys(LookDriver& driver, ControlSession& session) {
  // Held keys go up before the console is opened for the settings line.
  if (auto released = release_keys(driver, session); !released) return released;
  // The capped speeds are both kept in the driver and typed to the client. They must agree, since
  // key_hold computes its times from the driver's copy: 140 becomes 20, while a speed of 15 stays.
  driver.yaw_key_speed = std::min(driver.yaw_key_speed, kKeySpeedLimit);
  driver.pitch_key_speed = std::min(driver.pitch_key_speed, kKeySpeedLimit);
  const std::string line = fmt::format("set cl_yawspeed {}; set cl_pitchspeed {}", util::shortest_decimal(driver.yaw_key_speed),
                                       util::shortest_decimal(driver.pitch_key_speed));
  if (auto typed = console_command(session, line); !typed) return typed;
  driver.look_mode = LookMode::ArrowKeys;
  return {};
}

// Yaw grows to the left while dx grows to the right, hence the minus sign; pitch and dy both grow
// downward. At 0.11 degrees per count a yaw error of 45 gives -409.09 counts. The lower bound on
// the divisor prevents division by zero, and the clamp limits one motion to 2000 counts each way.
MouseCounts mouse_counts(const LookDriver& driver, float yaw_error, float pitch_error) {
  const float dx = std::clamp(-yaw_error / std::max(driver.yaw_per_count, 0.0001f), -2000.0f, 2000.0f);
  const float dy = std::clamp(pitch_error / std::max(driver.pitch_per_count, 0.0001f), -2000.0f, 2000.0f);
  return {dx, dy};
}

// Holds for half the time the whole turn would take, so the error shrinks over several steps: 10
// degrees at speed 20 gives 10 / 20 * 500 = 250 ms. An error of 30 would give 750 and is cut to
// 500.
std::chrono::milliseconds key_hold(float error, float key_speed) {
  const float size = std::fabs(error);
  // Written as a negation so that a NaN error also gives no hold.
  if (!(size >= 1.5f)) return 0ms;
  const float ms = std::clamp(size / std::max(key_speed, 1.0f) * 500.0f, 16.0f, 500.0f);
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

// current_yaw is the aim yaw read before this call; the mouse test compares the view with it after
// the motion. Positive errors mean left and down.
util::Result<void> turn(LookDriver& driver, ControlSession& session, float yaw_error, float pitch_error,
                        float current_yaw) {
  if (driver.look_mode != LookMode::ArrowKeys) {
    if (std::fabs(yaw_error) < 2 && std::fabs(pitch_error) < 2) return {};
    const MouseCounts counts = mouse_counts(driver, yaw_error, pitch_error);
    if (auto moved = mouse_turn(session, counts.dx, counts.dy); !moved) return moved;
    // The mouse is judged only on a turn of at least 10 degrees, which stands well clear of the 1
    // degree threshold below. Smaller turns are sent but leave the mode Untried.
    if (driver.look_mode == LookMode::Untried && std::fabs(yaw_error) >= 10) {
      // The client needs frames to apply the motion before the aim angles are read back.
      if (auto stepped = step_frames(session, 3); !stepped) return stepped;
      auto aim = state_value(session, "player.aim_angles");
      if (!aim) return failed(std::move(aim.error()));
      auto client = section(session, "client");
      if (!client) return failed(std::move(client.error()));
      driver.note = fmt::format("focused {}, pointer locked {}, look gate {}", compact_or_null(*client, "client.focused"),
                                compact_or_null(*client, "client.pointer_locked"),
                                compact_or_null(*client, "client.look_gate"));
      // Wrapped because the view may cross the half turn: going from 179 to -179 is a change of 2
      // degrees, not 358.
      if (std::fabs(wrap_degrees(vector_of(*aim)[1] - current_yaw)) > 1) {
        driver.look_mode = LookMode::Mouse;
      } else if (auto switched = use_arrow_keys(driver, session); !switched) {
        return switched;
      }
    }
    // Checked again because the test above may have switched modes. In that case control falls
    // through and the same error is turned with the keys.
    if (driver.look_mode != LookMode::ArrowKeys) {
      driver.mouse_turns += 1;
      return {};
    }
  }
  driver.key_turns += 1;
  // Yaw and pitch are held one after the other, and an axis with less than 1.5 degrees of error
  // gets no key at all.
  if (const auto time = key_hold(yaw_error, driver.yaw_key_speed); time > 0ms) {
    if (auto held = hold_for(driver, session, yaw_error > 0 ? "+left" : "+right", time); !held) return held;
  }
  if (const auto time = key_hold(pitch_error, driver.pitch_key_speed); time > 0ms) {
    if (auto held = hold_for(driver, session, pitch_error > 0 ? "+lookdown" : "+lookup", time); !held) return held;
  }
  return {};
}

// One step reads the state, decides on walking, turns, runs two frames and then decides on firing
// from the new aim.
util::Result<void> steer(LookDriver& driver, ControlSession& session) {
  driver.steering_steps += 1;
  auto player = section(session, "player");
  if (!player) return failed(std::move(player.error()));
  auto hud = section(session, "hud");
  if (!hud) return failed(std::move(hud.error()));
  const Json* open_menus = at(*hud, "hud.open_menus");
  // A missing alive flag counts as dead. The console is asked for separately, and only when none
  // of these conditions has already ended the step.
  bool bail = is_true(at(*hud, "hud.live.killcam")) || (open_menus != nullptr && open_menus->is_array() && !open_menus->empty()) ||
              !is_true(at(*player, "player.alive"));
  if (!bail) {
    auto console_open = state_value(session, "console.open");
    if (!console_open) return failed(std::move(console_open.error()));
    bail = console_open->is_boolean() && console_open->get<bool>();
  }
  // With a menu or the console open, or without a living player, held keys are let go and nothing
  // else is sent.
  if (bail) return release_keys(driver, session);

  const auto own_client = unsigned_at(*player, "player.client");
  const std::uint64_t own_team = unsigned_at(*player, "player.team").value_or(0);
  const Json* origin = at(*player, "player.origin");
  const std::array<float, 3> position = vector_of(origin == nullptr ? Json() : *origin);
  const std::array<float, 3> eye = {position[0], position[1], position[2] + kEyeHeight};

  auto entities = section(session, "entities");
  if (!entities) return failed(std::move(entities.error()));
  const std::optional<Target> target = choose_target(driver, *entities, own_client, own_team, eye);

  if (driver.last_position) {
    const float dx = position[0] - (*driver.last_position)[0], dy = position[1] - (*driver.last_position)[1];
    // The +forward state here is still the one from the previous step, so a player standing still
    // on purpose resets the count instead of adding to it.
    if (std::sqrt(dx * dx + dy * dy) < kStuckDistance && driver.is_held("+forward")) driver.stuck_count += 1;
    else driver.stuck_count = 0;
  }
  driver.last_position = position;

  const Json* aim_value = at(*player, "player.aim_angles");
  const std::array<float, 3> aim = vector_of(aim_value == nullptr ? Json() : *aim_value);
  Heading heading;
  // Three slow steps in a row start a detour of four steps. Its side depends on whether the step
  // number is even, so successive detours can go to different sides.
  if (driver.stuck_count >= 3 && driver.strafe_steps_left == 0) {
    driver.strafe_steps_left = kStrafeSteps;
    driver.strafe_direction = driver.steering_steps % 2 == 0 ? 1.0f : -1.0f;
    driver.stuck_count = 0;
  }
  if (driver.strafe_steps_left > 0) {
    driver.strafe_steps_left -= 1;
    // A detour step turns 30 degrees and leaves heading.target empty. Outside crosshair mode this
    // makes the player walk, and in either mode it keeps the player from firing.
    heading.yaw_error = driver.strafe_direction * kStrafeDegrees;
  } else if (target) {
    std::tie(heading.yaw_to, heading.pitch_to) = angles_toward(eye, target->aim_point);
    // Yaw is wrapped to turn the short way; pitch does not run full circle, so a plain difference
    // is enough.
    heading.yaw_error = wrap_degrees(heading.yaw_to - aim[1]);
    heading.pitch_error = heading.pitch_to - aim[0];
    heading.target = target;
  }

  bool walk = false;
  if (driver.crosshair_mode) {
    const auto flags = unsigned_at(*player, "player.crosshair_flags");
    // In crosshair mode the player walks until this flag bit is set; missing flags count as not
    // set.
    walk = !flags || (*flags & kCrosshairOverTarget) == 0;
  } else {
    walk = !heading.target || heading.target->distance > kFireRange;
  }
  if (auto walked = set_held(driver, session, "+forward", walk); !walked) return walked;

  if (auto turned = turn(driver, session, heading.yaw_error, heading.pitch_error, aim[1]); !turned) return turned;
  // Lets the turn take effect, so that the angles read next show the new aim.
  if (auto stepped = step_frames(session, 2); !stepped) return stepped;

  auto after = section(session, "player");
  if (!after) return failed(std::move(after.error()));
  const Json* new_aim_value = at(*after, "player.aim_angles");
  const std::array<float, 3> new_aim = vector_of(new_aim_value == nullptr ? Json() : *new_aim_value);
  // The last condition makes shots separate presses: when +attack is already held, fire is false
  // and the key goes up, so the next press can come one step later at the earliest.
  const bool fire = heading.target && !driver.crosshair_mode && !driver.aim_at_team_mates &&
                    heading.target->distance < kFireRange &&
                    std::fabs(wrap_degrees(heading.yaw_to - new_aim[1])) < kAlignedDegrees &&
                    std::fabs(heading.pitch_to - new_aim[0]) < kAlignedDegrees && !driver.is_held("+attack");
  if (fire) driver.shots += 1;
  return set_held(driver, session, "+attack", fire);
}

// Each pass waits at most 150 ms for the expectation and then steers once. On a match or at the
// deadline the held keys are released before returning.
util::Result<Json> hold_until(LookDriver& driver, ControlSession& session, Json expectation,
                              std::chrono::nanoseconds duration, std::string_view what) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + duration;
  for (;;) {
    WaitOutcome outcome = wait(session, expectation, kHoldSlice);
    if (auto* matched = std::get_if<Matched>(&outcome)) {
      if (auto released = release_keys(driver, session); !released) return std::unexpected(std::move(released.error()));
      return std::move(matched->reply);
    }
    if (auto* error = std::get_if<util::Error>(&outcome)) return std::unexpected(std::move(*error));
    // Checked after the wait, so even a zero duration gives the expectation one chance to match.
    if (clock.now() >= deadline) {
      if (auto released = release_keys(driver, session); !released) return std::unexpected(std::move(released.error()));
      return not_within(session, expectation, duration, what);
    }
    if (auto stepped = steer(driver, session); !stepped) return std::unexpected(std::move(stepped.error()));
  }
}

std::string look_gate_note(const LookDriver& driver) {
  switch (driver.look_mode) {
    case LookMode::Untried: return "never turned";
    case LookMode::Mouse: return fmt::format("the mouse ({})", driver.note);
    case LookMode::ArrowKeys: return fmt::format("the arrow keys: the mouse motion was dropped by the look gate ({})", driver.note);
  }
  return "never turned";
}

}  // namespace harness::control

namespace harness::client_hud {
namespace {

using control::ControlSession;
using control::Json;
using control::LookDriver;

// The aiming itself, between the switch to the arrow keys and the clean-up.
util::Result<void> aim_with_keys_and_fire(LookDriver& driver, ControlSession& session) {
  auto angles = control::state_value(session, "player.angles");
  if (!angles) return std::unexpected(std::move(angles.error()));
  const std::array<float, 3> start = control::vector_of(*angles);
  // The goal lies 20 degrees below and 35 to the left of the start. A start pitch of 50 is limited
  // to 60, and a start yaw of 160 becomes -165.
  const float target_pitch = std::clamp(start[0] + 20.0f, -60.0f, 60.0f);
  const float target_yaw = control::wrap_degrees(start[1] + 35.0f);

  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + std::chrono::seconds(20);
  for (;;) {
    // Asked for without the section wrapper, so the paths below start inside the player section.
    auto player = control::state(session, "player");
    if (!player) return std::unexpected(std::move(player.error()));
    const Json* alive = devctrl::protocol::lookup_path(*player, "alive");
    if (alive == nullptr || !alive->is_boolean() || !alive->get<bool>()) {
      return util::fail("the player died during the key-only aiming check");
    }
    const Json* aim_value = devctrl::protocol::lookup_path(*player, "aim_angles");
    const std::array<float, 3> aim = control::vector_of(aim_value == nullptr ? Json() : *aim_value);
    const float yaw_error = control::wrap_degrees(target_yaw - aim[1]);
    const float pitch_error = target_pitch - aim[0];
    // Aligned means under 4 degrees on both axes. The shot is then proved by the magazine, which
    // must hold at least one round beforehand.
    if (std::fabs(yaw_error) < 4 && std::fabs(pitch_error) < 4) {
      auto clip = control::state_value(session, "hud.report.weapon.clip");
      if (!clip) return std::unexpected(std::move(clip.error()));
      if (!clip->is_number_integer()) return util::fail("no magazine ammunition");
      const std::int64_t rounds = clip->get<std::int64_t>();
      if (rounds < 1) return util::fail("no ammunition for the key-only aiming check");
      if (auto down = control::set_held(driver, session, "+attack", true); !down) return down;
      // A shot shows as a clip count lower than the one just read.
      auto fired = control::expect_within(session, Json{{"hud.report.weapon.clip", Json{{"lt", *clip}}}},
                                          std::chrono::seconds(5), "the aligned key-only player never fired");
      // The attack key goes up before the outcome is examined, so a wait that failed does not
      // leave it held.
      if (auto up = control::set_held(driver, session, "+attack", false); !up) return up;
      if (!fired) return std::unexpected(std::move(fired.error()));
      return {};
    }
    // Tested after the alignment check, so a view that is aligned when the time runs out still
    // gets its shot.
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("the key-only fallback did not align: yaw error {}, pitch error {}",
                                    util::shortest_decimal(yaw_error), util::shortest_decimal(pitch_error)));
    }
    if (auto turned = control::turn(driver, session, yaw_error, pitch_error, aim[1]); !turned) return turned;
    if (auto stepped = control::step_frames(session, 3); !stepped) return stepped;
  }
}

}  // namespace

util::Result<void> key_fallback_aim_and_fire(LookDriver& driver, ControlSession& session) {
  // Saved first, because use_arrow_keys lowers both speeds in the driver and in the client.
  const float kept_yaw_speed = driver.yaw_key_speed;
  const float kept_pitch_speed = driver.pitch_key_speed;
  if (auto switched = control::use_arrow_keys(driver, session); !switched) return switched;
  // The result is held back until the clean-up is done, so the keys and speeds are restored after
  // a failed aim too. An error in the clean-up itself is returned instead of this result.
  const util::Result<void> result = aim_with_keys_and_fire(driver, session);
  if (auto released = control::release_keys(driver, session); !released) return released;
  const std::string line = fmt::format("set cl_yawspeed {}; set cl_pitchspeed {}", util::shortest_decimal(kept_yaw_speed),
                                       util::shortest_decimal(kept_pitch_speed));
  if (auto typed = control::console_command(session, line); !typed) return typed;
  driver.yaw_key_speed = kept_yaw_speed;
  driver.pitch_key_speed = kept_pitch_speed;
  // Back to Untried, so the next large turn tests the mouse again. The key turns and shots restart
  // at zero and do not include this check.
  driver.look_mode = control::LookMode::Untried;
  driver.key_turns = 0;
  driver.shots = 0;
  return result;
}

}  // namespace harness::client_hud
