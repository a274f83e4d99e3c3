/*
 * Builds one input sample per call from what has gathered in the state: pad events, mouse motion,
 * buttons and sticks. update_gamepad first turns pad events into key events, so that their binds
 * count in the same sample, then works out button bits, stance, movement and look angles, and last
 * clears the latches and releases the tapped keys. A sample uses up motion, latches, owed releases
 * and queued commands, so a second call would not see them again. Statistics are optional and run
 * only after start_statistics.
 */
#include "client/input/pad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "client/input/buttons.h"
#include "client/input/events.h"
#include "client/input/key_names.h"
#include "logging/log.h"

namespace input {
namespace {

constexpr std::string_view kTarget = "orvik::input";

// The bits a `+` button of the bind system sets while it is active.
struct ButtonBits {
  // Matched whole against the names in `state.buttons`, so `speed_throw` and `throw` need a row
  // each.
  std::string_view name;
  std::uint32_t bits;
};
// A row may set two bits, as `breath_sprint` does, and several names may share one, as `gostand`
// and `moveup` do. A button found here is not listed in `held_buttons`.
constexpr ButtonBits kButtonBits[] = {
    {"attack", kButtonAttack},
    {"sprint", kButtonSprint},
    {"breath_sprint", kButtonSprint | kButtonHoldBreath},
    {"melee", kButtonMelee},
    {"melee_breath", kButtonMelee | kButtonHoldBreath},
    {"activate", kButtonActivate},
    {"reload", kButtonReload},
    {"usereload", kButtonUseReload},
    {"leanleft", kButtonLeanLeft},
    {"leanright", kButtonLeanRight},
    {"gostand", kButtonGoStand},
    {"moveup", kButtonGoStand},
    {"holdbreath", kButtonHoldBreath},
    {"frag", kButtonFrag},
    {"smoke", kButtonSmoke},
    {"throw", kButtonThrow},
    {"speed_throw", kButtonThrow},
    {"toggleads_throw", kButtonThrow},
};

// Buttons read for movement, look or stance: they set no bit by name and are not listed as held.
constexpr std::string_view kRoleButtons[] = {
    "forward", "back",  "moveleft", "moveright", "left",    "right",         "lookup",       "lookdown",
    "strafe",  "mlook", "speed",    "stance",    "prone",   "movedown",      "gostand_stand", "moveup_stance",
};

// Null when the state has no button of that name; is_held and is_active both take that as not
// pressed.
const ButtonState* find_button(const InputState& state, std::string_view name) {
  const auto it = state.buttons.find(name);
  return it == state.buttons.end() ? nullptr : &it->second;
}

bool is_held(const InputState& state, std::string_view name) {
  const ButtonState* button = find_button(state, name);
  return button != nullptr && button->down_count > 0;
}

// Unlike is_held this also counts a latched button whose keys are already up, so it still shows in
// one sample; step 19 then clears the latch.
bool is_active(const InputState& state, std::string_view name) {
  const ButtonState* button = find_button(state, name);
  return button != nullptr && (button->down_count > 0 || button->latched);
}

float dvar(const InputState& state, std::string_view name) { return cvar::get_number(state.dvars, name, 0.0f); }

std::int64_t saturate_i32(double value) {
  // NaN has to go first: clamp would let it through, and converting it to an integer is undefined.
  // The 64-bit result leaves room to add several saturated moves without overflow.
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}
// A key fraction as a move of -127..127 steps, truncated toward zero.
std::int64_t key_steps(float fraction) { return saturate_i32(std::trunc(static_cast<double>(fraction) * 127.0)); }
// Halves away from zero.
std::int64_t nearest(float value) { return saturate_i32(std::round(static_cast<double>(value))); }

// Empties the pad's queue in one go. Sticks and held keys are updated as the events are read, but
// the key events are only gathered and run after the loop, once focus and `in_gamepad` are
// checked.
void take_pad_events(InputState& state) {
  // The views point into the static pad name table, not into `held_pad_keys`, so they outlive the
  // strings that a disconnect clears.
  std::vector<std::pair<std::string_view, bool>> events;
  while (auto event = state.pad->next_event()) {
    if (const auto* change = std::get_if<PadButtonChange>(&*event)) {
      const auto name = pad_key_name(change->button);
      if (!name) continue;
      if (change->pressed) {
        state.held_pad_keys.emplace_back(*name);
      } else {
        std::erase(state.held_pad_keys, *name);
      }
      events.emplace_back(*name, change->pressed);
    } else if (const auto* axis = std::get_if<PadAxisChange>(&*event)) {
      switch (axis->axis) {
        case PadAxis::LeftX: state.left_stick[0] = axis->value; break;
        case PadAxis::LeftY: state.left_stick[1] = axis->value; break;
        case PadAxis::RightX: state.right_stick[0] = axis->value; break;
        case PadAxis::RightY: state.right_stick[1] = axis->value; break;
        default: break;  // the triggers arrive as their buttons
      }
    } else if (std::holds_alternative<PadDisconnected>(*event)) {
      // A pad that is gone sends no more axis values, so the last deflection would keep turning
      // and moving the player. Its held buttons are released here for the same reason.
      state.left_stick = {};
      state.right_stick = {};
      for (const std::string& name : state.held_pad_keys) {
        // Looks the held name up to get a view of the static table entry, since the string itself
        // is destroyed by the clear below.
        const auto names = pad_key_names();
        const auto known = std::ranges::find(names, name);
        if (known != names.end()) events.emplace_back(*known, false);
      }
      state.held_pad_keys.clear();
    }
  }
  const bool accepted = state.focused && dvar(state, "in_gamepad") != 0.0f;
  // The queue is already empty at this point, so key events from this time are dropped and do not
  // run later when the focus returns.
  if (!accepted) return;
  for (const auto& [name, pressed] : events) pad_key_entry(state, name, pressed);
}

// `state.statistics` must hold a value, as it is dereferenced unchecked; update_gamepad tests it
// before the call. `reason` is null when nothing blocks look.
void update_statistics(InputState& state, double dx, double dy, const char* reason) {
  InputStatistics& stats = *state.statistics;
  ++stats.frames;
  stats.sum_dx += dx;
  stats.sum_dy += dy;
  // A blocked frame counts only if there was motion to lose, so a mouse at rest still reports
  // "ok".
  if ((dx != 0.0 || dy != 0.0) && reason != nullptr) {
    ++stats.blocked_frames;
    stats.blocked_reason = reason;
  }
  const double now = input_clock(state);
  const double elapsed = now - stats.started_at;
  // Written as a negation so that a NaN time also returns. Past this line `elapsed` is at least 1,
  // and the rates can divide by it.
  if (!(elapsed >= 1.0)) return;
  // Spares the formatting when debug output is off; the window below starts anew either way.
  if (logging::enabled(logging::Level::Debug, kTarget)) {
    const auto rate = [&](std::uint64_t count, std::uint64_t at_start) {
      // Events per second since the window began: 1300 now, 800 at the start and 1.25 seconds give
      // 400.
      return static_cast<double>(count - at_start) / elapsed;
    };
    const std::string look = stats.blocked_frames == 0
                                 ? std::string("ok")
                                 : fmt::format("dropped({}) in {} frames", stats.blocked_reason, stats.blocked_frames);
    // Linux offers no raw mouse device beside the window's events: that rate is always 0.
    const std::string line = fmt::format(
        "input: src={} gc/s={:.0f} {}/s={:.0f} used/s={:.0f} sum=({:+.1f},{:+.1f}) look={} focused={} "
        "pointer_lock={} frames={} mice=0 n/a",
        kWindowLayerName, 0.0, kWindowLayerName, rate(stats.window_events, stats.window_events_at_start),
        rate(stats.used_events, stats.used_events_at_start), stats.sum_dx, stats.sum_dy, look, state.focused,
        state.pointer_locked, stats.frames);
    logging::debug(kTarget, line);
  }
  InputStatistics next;
  next.started_at = now;
  // The totals run on and become the new baseline, so the next rate counts from zero. Frames, sums
  // and blocked frames go back to their defaults.
  next.window_events = next.window_events_at_start = stats.window_events;
  next.used_events = next.used_events_at_start = stats.used_events;
  stats = std::move(next);
}

}  // namespace

std::optional<std::string_view> pad_key_name(PadButton button) {
  const auto names = pad_key_names();
  const auto index = static_cast<std::size_t>(button);
  // A button past the named ones has no key name, and take_pad_events skips it.
  if (index >= names.size()) return std::nullopt;
  return names[index];
}

void set_pointer_lock(InputState& state, bool locked) {
  const bool changed = state.pointer_locked != locked;
  state.pointer_locked = locked;
  // Logged only on a real change and while statistics run, so setting the same value each frame
  // stays quiet.
  if (state.statistics && changed) logging::info(kTarget, "input: pointer lock", {{"captured", locked}});
}

void start_statistics(InputState& state) {
  state.statistics = InputStatistics{};
  // The window must start at the present clock, or the first elapsed time would be measured from
  // the default start.
  state.statistics->started_at = input_clock(state);
}

// `frame_seconds` scales the look rates and the mouse speed, while the key fractions use the time
// since the last sample on the input clock.
InputFrame update_gamepad(InputState& state, float frame_seconds) {
  InputFrame frame;

  // 1. The pad's events become key events, unless the window is in the background or pads are off.
  if (state.pad != nullptr) take_pad_events(state);

  // 2. Mouse motion, dropped (never replayed) while something blocks look.
  const double dx = std::exchange(state.motion_dx, 0.0);
  const double dy = std::exchange(state.motion_dy, 0.0);
  const std::uint64_t motion_events = std::exchange(state.motion_events, 0);
  if (state.statistics) {
    state.statistics->window_events += motion_events;
    state.statistics->used_events += motion_events;
  }
  // The first cause found is the one reported: an unfocused window says "unfocused" even if the
  // pointer is free as well.
  const char* reason = nullptr;
  if (!state.focused) {
    reason = "unfocused";
  } else if (!state.pointer_locked) {
    reason = "pointer free";
  } else if (dvar(state, "in_mouse") == 0.0f) {
    reason = "in_mouse 0";
  }
  // The sample sees zero motion while blocked, but the statistics still get the full `dx` and
  // `dy`.
  const std::array<float, 2> used =
      reason != nullptr ? std::array<float, 2>{} : std::array{static_cast<float>(dx), static_cast<float>(dy)};

  // 3. The debug statistics.
  if (state.statistics) update_statistics(state, dx, dy, reason);

  // 4. The clock.
  const double now = input_clock(state);
  const double dt = now - state.previous_sample_time;
  state.previous_sample_time = now;

  // 5. Key fractions.
  const auto fraction = [&](std::string_view name) { return button_fraction(state, name, now, dt); };
  const float forward_key = fraction("forward");
  const float back_key = fraction("back");
  const float moveleft_key = fraction("moveleft");
  const float moveright_key = fraction("moveright");
  const float left_key = fraction("left");
  const float right_key = fraction("right");
  const float lookup_key = fraction("lookup");
  const float lookdown_key = fraction("lookdown");

  // 6. The buttons with a role.
  const bool prone = is_active(state, "prone");
  // Prone and crouch count a latched press, whereas the modifiers below act only while they are
  // down.
  const bool movedown = is_active(state, "movedown");
  const bool strafe = is_held(state, "strafe");
  const bool mlook = is_held(state, "mlook");
  // `speed_throw` does double duty: it sets the throw bit by its table row and inverts the aim
  // toggle here.
  const bool speed = is_held(state, "speed") || is_held(state, "speed_throw");

  // 7. Bits by name, and the other active buttons.
  std::uint32_t bits = 0;
  for (const auto& [name, button] : state.buttons) {
    if (button.down_count == 0 && !button.latched) continue;
    const auto row = std::ranges::find(kButtonBits, std::string_view(name), &ButtonBits::name);
    if (row != std::end(kButtonBits)) {
      bits |= row->bits;
    } else if (std::ranges::find(kRoleButtons, std::string_view(name)) == std::end(kRoleButtons)) {
      // Neither a bit nor a role: the button is passed on by name.
      frame.held_buttons.push_back(name);
    }
  }
  // Sorted so that the list does not depend on the order in which the map is walked.
  if (frame.held_buttons.size() > 1) std::ranges::sort(frame.held_buttons);

  // 8. Stance: a held prone or crouch key wins over the latch for as long as it is held.
  if (prone || movedown) {
    // The three stance bits are cleared first so that just one stance is left, marked as
    // temporary. With both keys active prone wins.
    bits &= ~(kButtonProne | kButtonCrouch | kButtonTempStance);
    bits |= (prone ? kButtonProne : kButtonCrouch) | kButtonTempStance;
  } else {
    // The hold time is in milliseconds and the clock in seconds, so 300 means 0.3 seconds. A long
    // press goes to prone, or to standing if prone was latched when the key went down.
    if (state.stance_hold && now - state.stance_hold->pressed_at >= dvar(state, "cl_stanceholdtime") / 1000.0) {
      state.stance_latch = state.stance_hold->latch_at_press == kStanceProne ? kStanceStand : kStanceProne;
      // Ends the hold so that one long press changes the latch once, not again in each later
      // sample.
      state.stance_hold.reset();
    }
    bits |= state.stance_latch;
  }

  // 9. Holding `speed` inverts the aim toggle. 10. Running backwards is no sprint.
  if (state.ads_toggle != speed) bits |= kButtonAds;
  // Has to come before step 12, where `strafe` adds the turn keys to the side move only if the
  // sprint bit is clear.
  if (is_held(state, "back")) bits &= ~kButtonSprint;

  // 11. Up.
  const bool up_key = is_active(state, "gostand") || is_active(state, "gostand_stand") || is_active(state, "moveup");
  // 1 for up, -1 for down, and 0 when both or neither are active.
  frame.up = static_cast<float>((up_key ? 1 : 0) - (movedown ? 1 : 0));

  // 12. Key moves in steps of 1/127.
  std::int64_t fwd = key_steps(forward_key) - key_steps(back_key);
  // A key down for the whole sample gives 127 steps and one down for half of it 63, as 63.5 is
  // truncated. Opposite keys cancel.
  std::int64_t side = key_steps(moveright_key) - key_steps(moveleft_key);
  // Both side keys together can reach 254 here; `move` cuts that to 127.
  if (strafe && (bits & kButtonSprint) == 0) side += key_steps(right_key) - key_steps(left_key);

  // 13. Look rates.
  const float angle_seconds = speed ? dvar(state, "cl_anglespeedkey") * frame_seconds : frame_seconds;
  const float invert = dvar(state, "input_invertpitch") != 0.0f ? -1.0f : 1.0f;
  // Swapped in even when look is frozen or blocked, so the filter below averages with the motion
  // the last sample really used.
  const std::array<float, 2> previous_mouse = std::exchange(state.previous_mouse, used);

  // 14. Keys and mouse.
  float yaw = 0.0f;
  float pitch = 0.0f;
  float mouse_yaw = 0.0f;
  float mouse_pitch = 0.0f;
  // Frozen look drops turning by keys and mouse, and the mouse's share of movement too. The sticks
  // in step 15 still turn.
  if (!state.look_frozen) {
    // Turning left is positive. While `strafe` is held the turn keys do not turn.
    const float key_yaw = strafe ? 0.0f : (left_key - right_key) * dvar(state, "cl_yawspeed") * angle_seconds;
    float fx = used[0];
    float fy = used[1];
    if (dvar(state, "m_filter") != 0.0f) {
      // Spreads a jolt over two samples without losing any of it: motion 10 between two zeros is
      // used as 5 and then 5.
      fx = (used[0] + previous_mouse[0]) * 0.5f;
      fy = (used[1] + previous_mouse[1]) * 0.5f;
    }
    const float milliseconds = 1000.0f * frame_seconds;
    // Mouse speed in counts per millisecond: motion (30, 40) in a 10 ms frame is 50 / 10 = 5. A
    // frame of no length gives 0 instead of a division by zero.
    const float rate = milliseconds > 0.0f ? std::hypot(fx, fy) / milliseconds : 0.0f;
    // With sensitivity 5, speed 5, acceleration 0.1 and a look scale of 0.5 this is (5 + 0.5) *
    // 0.5 = 2.75.
    const float scale = (dvar(state, "sensitivity") + rate * dvar(state, "cl_mouseaccel")) * state.look_scale;
    if (strafe) {
      // The mouse moves the player here instead of turning the view, in the same 1/127 steps as
      // the keys.
      side += nearest(fx * scale * dvar(state, "m_side"));
      fwd -= nearest(fy * scale * dvar(state, "m_forward"));
    } else {
      mouse_yaw = -(fx * scale * dvar(state, "m_yaw"));
      // Without mouse look, vertical motion walks forward and back while horizontal motion still
      // turns.
      if (mlook || dvar(state, "cl_freelook") != 0.0f) {
        mouse_pitch = fy * scale * dvar(state, "m_pitch") * invert;
      } else {
        fwd -= nearest(fy * scale * dvar(state, "m_forward"));
      }
    }
    // Looking down is positive. `input_invertpitch` does not apply to these keys, only to the
    // mouse and the stick.
    const float key_pitch = (lookdown_key - lookup_key) * dvar(state, "cl_pitchspeed") * angle_seconds;
    yaw = key_yaw + mouse_yaw;
    pitch = key_pitch + mouse_pitch;
  }

  // 15. Sticks turn and move whatever the focus and the pad switch.
  const float dead_zone = std::clamp(dvar(state, "in_gamepad_deadzone"), 0.0f, 0.99f);
  const auto shaped = [&](const std::array<float, 2>& stick) -> std::array<float, 2> {
    const float length = std::hypot(stick[0], stick[1]);
    // Also returns for a centred stick, whose zero length would be divided by below, and for NaN.
    if (!(length > dead_zone)) return {};
    // Restarts from 0 at the edge of the dead zone, so there is no jump: with a zone of 0.2 a
    // deflection of 0.6 gives 0.4 / 0.8 = 0.5. The cap of 0.99 on the zone keeps the divisor above
    // zero.
    const float scale = std::min((length - dead_zone) / (1.0f - dead_zone), 1.0f);
    return {stick[0] / length * scale, stick[1] / length * scale};
  };
  const std::array<float, 2> left_stick = shaped(state.left_stick);
  const std::array<float, 2> right_stick = shaped(state.right_stick);
  // Stick turning is not multiplied by the look scale, so step 17 has nothing to undo for it.
  yaw += dvar(state, "in_gamepad_yawrate") * -right_stick[0] * frame_seconds;
  pitch += invert * dvar(state, "in_gamepad_pitchrate") * -right_stick[1] * frame_seconds;

  // 16. Movement.
  const float run = dvar(state, "cl_run") != 0.0f ? 1.0f : 0.5f;
  const auto move = [&](std::int64_t steps, float stick) {
    // Only the keys are halved when `cl_run` is off. The stick is added afterwards at full
    // strength, so keys at 0.5 and a stick at 0.7 make 1.2, cut to 1.
    const float keys = std::clamp(static_cast<float>(std::clamp<std::int64_t>(steps, -127, 127)) / 127.0f * run, -1.0f, 1.0f);
    return std::clamp(keys + stick, -1.0f, 1.0f);
  };
  frame.forward = move(fwd, left_stick[1]);
  frame.side = move(side, left_stick[0]);

  // 17. Look without the zoom, for what must not slow down when zoomed.
  const float unzoom = 1.0f / std::max(state.look_scale, 1e-6f) - 1.0f;
  frame.yaw = yaw;
  frame.pitch = pitch;
  frame.mouse_yaw = mouse_yaw;
  frame.mouse_pitch = mouse_pitch;
  // Only the mouse part carries the look scale, so only it is restored: at scale 0.5 `unzoom` is
  // 1, and a mouse yaw of 2 becomes 4. The floor of 1e-6 avoids a division by zero.
  frame.yaw_unscaled = yaw + mouse_yaw * unzoom;
  frame.pitch_unscaled = pitch + mouse_pitch * unzoom;

  // 18. Edges.
  frame.buttons = bits;
  // Compares with the last sample, so `previous_buttons` may be replaced only after both edges are
  // taken. From 0110 to 0011, 0001 is pressed and 0100 released.
  frame.pressed = bits & ~state.previous_buttons;
  frame.released = state.previous_buttons & ~bits;
  state.previous_buttons = bits;

  // 19. Latches end with the sample, and taps owe their release now.
  for (auto& [name, button] : state.buttons) button.latched = false;
  // The releases run after the bits are built, so a wheel step counts as down for this one sample.
  // The list is emptied before the loop, so a tap added meanwhile would wait for the next sample.
  for (const std::string& key : std::exchange(state.tap_releases, {})) key_event(state, key, false);
  // Taken after the tap releases, so that anything they queue leaves with this frame.
  frame.commands = std::exchange(state.forward_queue, {});
  return frame;
}

}  // namespace input
