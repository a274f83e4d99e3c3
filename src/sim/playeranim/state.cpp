/*
 * Advances a player's animation state by one input at a time and turns that state into weighted
 * layers, a skeleton pose and a hit trace. update_event_anims is the one entry that changes the
 * state: it settles the legs one-shot, cross-fades the main animation toward it or toward the base
 * animation, advances the clocks, then handles the overlay and the body angles. Changes are found
 * by comparing the input with the previous one, which is stored last. The posing functions read
 * the state without changing it and take their clips from a PlayerAnimSet.
 */
#include "sim/playeranim/state.h"

#include <algorithm>
#include <cmath>

#include "util/saturate.h"

namespace sim::playeranim {
namespace {

using enum AnimId;
using State = PlayerAnimState;

constexpr float kRunSpeed = 10.0f;

// The result lies in [0, 1), also for negative input: 2.75 gives 0.75 and -0.25 gives 0.75.
float fraction_part(float x) { return x - std::floor(x); }

bool is_climb(AnimId anim) { return anim == pb_climbup || anim == pb_climbdown; }

// The input that chooses a death: the last living frame's, marked dead, with the new frame's variation.
AnimInput death_input(const AnimInput& previous, const AnimInput& now) {
  // Movement and stance come from the previous frame, because the new frame already describes a
  // dead player.
  AnimInput in = previous;
  in.dead = true;
  in.last_stand = previous.last_stand || now.last_stand;
  in.variation = now.variation;
  return in;
}

// The animation name stays in st.legs, so readers must look at the mode first. The counter has to
// change with every start and end on the server, since it travels as the legs toggle and is the
// client's sign that something new happened.
void free_legs(State& st) {
  st.legs_mode = State::kLegsFree;
  ++st.legs_counter;
}

void start_legs(State& st, AnimId anim, std::uint8_t mode, float time_left) {
  st.legs = anim;
  st.legs_mode = mode;
  st.legs_time_left = time_left;
  ++st.legs_counter;
}

// Seconds a one-shot holds the legs. Landings and take-offs have fixed short times; other clips
// last at least 0.55 s. A clip of 1.2 s gives 1.25, one of 0.3 s gives 0.55, and so does a clip
// without play info. The added 0.05 matches the point at which update_legs lets go, so the legs
// are freed about when the clip ends.
float one_shot_length(AnimId anim, const AnimPlaySource& source) {
  switch (anim) {
    case pb_runjump_land:
    case pb_standjump_land: return 0.15f;
    case pb_runjump_takeoff:
    case pb_standjump_takeoff:
    case pb_standjump_land_pistol: return 0.055f;
    default: break;
  }
  const auto info = source.play_info(anim);
  return info ? std::max(info->duration, 0.5f) + 0.05f : 0.55f;
}

// The code of the k-th newest of the new events (k = 0 the newest).
std::uint8_t newest_event(const AnimInput& in, unsigned k) {
  // Events sit in a ring of four slots, and event_sequence counts one past the newest. For a
  // sequence of 6, k = 0 reads slot 5 % 4 = 1 and k = 1 reads slot 0.
  return in.events[static_cast<std::uint8_t>(in.event_sequence - 1 - k) % 4];
}

unsigned new_event_count(const AnimInput& now, const AnimInput& previous) {
  // The cast to a byte keeps the difference right when the sequence wraps: from 254 to 1 is 3 new
  // events. More than four cannot be read back, because older ones have been overwritten in the
  // ring.
  return std::min<unsigned>(static_cast<std::uint8_t>(now.event_sequence - previous.event_sequence), 4);
}

AnimId event_candidate(const AnimInput& in, unsigned n) {
  const bool running = moving_fast(in) && in.stance == 0 && !in.sprint && !in.walk;
  const AnimId takeoff = running && !in.backward ? pb_runjump_takeoff : pb_standjump_takeoff;
  const bool pistol_or_thrown = in.weapon_anim_type != kAnimTypeHeld &&
                                (in.weapon_class == kClassPistol || in.weapon_class == kClassGrenade);
  const AnimId landing = running ? pb_runjump_land : pistol_or_thrown ? pb_standjump_land_pistol : pb_standjump_land;
  AnimId candidate = kNone;
  // A later match replaces an earlier one, so the newest jump or landing wins. With n = 0 the loop
  // does not run and the result is kNone.
  for (unsigned k = n; k-- > 0;) {  // oldest first
    const std::uint8_t code = newest_event(in, k);
    if (code == 76) candidate = takeoff;
    if (code >= 77 && code <= 134) candidate = landing;
  }
  return candidate;
}

void mantle_legs(State& st, const AnimPlaySource& source, const AnimInput& in) {
  // An unknown mantle kind leaves the legs as they are.
  if (in.mantle_kind >= lists::kMantles.size()) return;
  const auto& kind = lists::kMantles[in.mantle_kind];
  AnimId anim = kind[0];
  // A mantle that goes over plays its first clip until mantle_time reaches that clip's length in
  // milliseconds, then the second. Without play info the length counts as 0, so the second clip is
  // taken at once.
  if (in.mantle_over) {
    const auto up = source.play_info(kind[0]);
    const float up_ms = up ? up->duration * 1000.0f : 0.0f;
    if (static_cast<float>(in.mantle_time) >= up_ms) anim = kind[1];
  }
  // This runs on every mantling frame, so a clip that already plays must not be started again;
  // otherwise the counter would change each frame.
  if (st.legs_mode != State::kLegsFree && st.legs == anim) return;
  start_legs(st, anim, State::kLegsMantle, 0);
}

// Steps 2 and 3: the legs layer.
void update_legs(State& st, const AnimPlaySource& source, float dt, const AnimInput& in, const AnimInput& prev,
                 unsigned new_events) {
  if (in.legs_by_number) {
    // The first number seen is applied even without a change of toggle, so a player who comes into
    // view dead or in mid-jump shows it. Afterwards the toggle alone decides. No time runs here: a
    // one-shot stays until the server sends a new toggle, and number 0 frees the legs.
    if (!st.legs_number_seen || in.legs_toggle != st.last_legs_toggle) {
      const AnimId anim = legs_anim_of_number(in.legs_number);
      st.legs = anim;
      st.legs_time_left = 0;
      st.legs_mode = anim == kNone ? State::kLegsFree : State::kLegsOneShot;
      st.legs_number_seen = true;
      st.last_legs_toggle = in.legs_toggle;
    }
    return;
  }
  if (in.dead) {
    // The death is chosen when the player turns dead and then kept, because later dead frames
    // return here before any expiry check. That is why its time of 0 does not end it.
    if (!prev.dead || (st.legs_mode == State::kLegsFree && !st.initialized)) {
      start_legs(st, base_anim(death_input(prev, in)), State::kLegsOneShot, 0);
    }
    return;
  }
  if (prev.dead) {
    free_legs(st);
  } else if (st.legs_mode != State::kLegsFree) {
    st.legs_time_left -= dt;
  }
  st.air_time = in.in_air ? st.air_time + dt : 0;
  // On the first update the previous input is not a real frame, so differences from it must not
  // start a one-shot.
  if (!st.initialized) return;

  AnimId candidate = event_candidate(in, new_events);
  // Getting up from prone takes precedence over a jump or landing in the same frame.
  if (prev.stance == 2 && in.stance == 1) {
    candidate = prev.speed >= kRunSpeed && prev.moving ? pb_prone2crouchrun : pb_prone2crouch;
  }
  // A player who has been airborne for 0.4 s with free legs gets the take-off pose without a jump
  // event, as when falling off a ledge.
  if (candidate == kNone && st.legs_mode == State::kLegsFree && st.air_time >= 0.4f && !in.mantling) {
    candidate = pb_standjump_takeoff;
  }
  if (candidate != kNone) start_legs(st, candidate, State::kLegsOneShot, one_shot_length(candidate, source));
  // This comes after the candidate has started, so a mantle overrides a jump or landing from the
  // same frame. When the mantle is over, the legs are freed unless a new one-shot has just
  // replaced it.
  if (in.mantling) {
    mantle_legs(st, source, in);
  } else if (candidate == kNone && st.legs_mode == State::kLegsMantle) {
    free_legs(st);
  }
  // In the air a one-shot is held past its time, so a take-off lasts until the player is down. On
  // the ground a take-off of 0.055 s survives the frame that starts it, and after a step of 0.05 s
  // has 0.005 left and is freed.
  if (st.legs_mode == State::kLegsOneShot && st.legs_time_left < 0.05f && !in.in_air) free_legs(st);
}

// Legs that are not free decide the main animation. A dead player with free legs, which can happen
// when the legs come by number, gets a death chosen once and then keeps the current animation, so
// later inputs do not switch it.
AnimId main_candidate(const State& st, const AnimInput& in, const AnimInput& prev) {
  if (st.legs_mode != State::kLegsFree) return st.legs;
  if (!in.dead) return base_anim(in);
  if (!prev.dead) return base_anim(death_input(prev, in));
  return st.main != kNone ? st.main : base_anim(in);
}

bool moves(const std::optional<AnimPlayInfo>& info) { return info && info->speed != 0; }

// Step 5: a new main animation cross-fades from the old one.
void change_main(State& st, const AnimPlaySource& source, AnimId candidate, const AnimInput& in) {
  // The first animation starts at full weight, as there is nothing to fade from.
  if (st.main == kNone) {
    st.main = candidate;
    st.main_stance = in.stance;
    st.main_time = 0;
    return;
  }
  if (candidate == st.main) return;
  const auto old_info = source.play_info(st.main);
  const auto new_info = source.play_info(candidate);
  // The timer outlives this change: another change 0.1 s later still fades for at least the
  // remaining 0.3 s.
  if (in.stance != st.main_stance) {
    st.stance_fade_timer = 0.4f;
    st.main_stance = in.stance;
  }
  float fade_ms = 170;
  if (candidate == pb_runjump_takeoff || candidate == pb_standjump_takeoff) {
    fade_ms = 100;
  } else if (candidate == pb_runjump_land || candidate == pb_standjump_land) {
    fade_ms = 50;
  } else if (moves(new_info)) {
    fade_ms = 120;
  } else if (moves(old_info)) {
    fade_ms = 250;
  }
  // The stance timer sets a lower bound. A change to a moving clip normally takes 120 ms, but
  // takes 400 ms when the stance has just changed.
  st.fade_remaining = st.fade_total = std::max(fade_ms, st.stance_fade_timer * 1000.0f) / 1000.0f;

  float time = 0;
  // This must be read before the fade source is overwritten below.
  if (st.fade_source == candidate) {
    time = st.fade_source_time;  // going back to an animation resumes it
  } else if (moves(new_info) && new_info->looping != 0) {
    if (moves(old_info) && old_info->looping != 0 && old_info->duration > 0) {
      // With an old clip of 0.8 s at time 2.0 the phase is 2.5, fraction 0.5, so a new clip of 1.0
      // s starts at 0.5 s and the feet stay in step.
      time = new_info->duration * fraction_part(st.main_time / old_info->duration);  // keeps the step phase
    } else {
      // Without a step to carry over, the start comes from the state's total time. For a clip of
      // 1.0 s the cycle is 1200 ms; at 3.0 s the remainder is 600, half the cycle, so the clip
      // starts at 0.5 s.
      const float cycle = new_info->duration * 1000.0f + 200.0f;
      const float r = std::fmod(st.total_time * 1000.0f, cycle);
      time = new_info->duration * fraction_part(r / cycle);
    }
  }
  // The old main animation becomes the fade source before its fields are replaced. There is room
  // for one source, so an animation still fading out from an earlier change is dropped.
  st.fade_source = st.main;
  st.fade_source_time = st.main_time;
  st.fade_source_rate = st.main_rate;
  st.main = candidate;
  st.main_time = time;
}

// Step 6: the playback rate that matches the animation to the player's real speed.
float playback_rate(const State& st, const AnimPlaySource& source, const AnimInput& in) {
  const auto info = source.play_info(st.main);
  if (!moves(info)) return 1;
  const bool climb = is_climb(st.main);
  const float v = climb ? std::fabs(in.vertical_speed) : std::sqrt(in.speed * in.speed + in.vertical_speed * in.vertical_speed);
  const float ratio = v / info->speed;
  // A slow player still plays at a tenth of the speed instead of freezing; on a ladder the climb
  // stops fully below a hundredth.
  if (ratio < 0.1f) return climb && ratio < 0.01f ? 0.0f : 0.1f;
  if (ratio <= 2) return ratio;
  if (climb) return std::min(ratio, 4.0f);
  if (info->speed > 150) return 2;
  // The cap falls evenly from 3 for a clip made for speed 20 to 2 for one made for 150. A clip of
  // speed 85 may play at most 3 - 65 / 130 = 2.5 times as fast.
  if (info->speed >= 20) return std::min(ratio, 3.0f - (info->speed - 20.0f) / 130.0f);
  return std::min(ratio, 3.0f);
}

void advance(State& st, float dt, float rate) {
  st.main_rate = rate;
  st.main_time += dt * rate;
  // The outgoing animation keeps the rate it had as the main one, so the player's present speed
  // does not change it.
  if (st.fade_source != kNone) st.fade_source_time += dt * st.fade_source_rate;
  st.fade_remaining = std::max(st.fade_remaining - dt, 0.0f);
  // The clamp above ends at exactly 0, so this equality test is reliable.
  if (st.fade_remaining == 0) st.fade_source = kNone;
  if (st.overlay_kind != TorsoChoice::kNone) st.overlay_time += dt;
}

void end_overlay(State& st) {
  st.overlay_kind = TorsoChoice::kNone;
  ++st.overlay_counter;
}

bool reloading(std::uint8_t weapon_state) { return weapon_state >= 7 && weapon_state <= 11; }

// Step 8: the client plays the overlay the server numbered.
void overlay_by_number(State& st, const AnimInput& in) {
  // The toggle is recorded before any early return, so one that changes while the player is dead
  // is not replayed later. On the first update it is just recorded, so an overlay that began
  // before the player was seen does not start late.
  const bool seen = st.torso_number_seen;
  const bool changed = in.torso_toggle != st.last_torso_toggle;
  st.torso_number_seen = true;
  st.last_torso_toggle = in.torso_toggle;
  if (in.dead) {
    st.overlay_kind = TorsoChoice::kNone;
    return;
  }
  if (!seen || !changed) return;
  st.overlay = torso_anim_of_number(in.torso_number);
  st.overlay_kind = st.overlay == kNone  ? TorsoChoice::kNone
                    : in.torso_limit != 0 ? TorsoChoice::kLimited
                                          : TorsoChoice::kOnce;
  st.overlay_limit = static_cast<float>(in.torso_limit) * 0.01f;
  st.overlay_time = 0;
  // The client does not end an overlay on a weapon change or a broken-off reload; the server does
  // that and sends a new toggle.
  st.overlay_weapon_bound = 0;
  st.overlay_reload = false;
  st.overlay_stance = in.stance;
}

// Step 9: the server chooses overlays from weapon states, shots and flinches.
void choose_overlay(State& st, const AnimInput& in, const AnimInput& prev, bool was_initialized, unsigned new_events) {
  const bool flinching_now = in_damage_window(in) && in.stance == 0 && !moving_fast(in);
  const bool was_flinching = st.flinching;
  // Stored before the early return below, so that a flinch starts just once, on the frame its
  // condition becomes true.
  st.flinching = flinching_now;

  // A stance change, another weapon for a bound overlay, or leaving the reload states cuts the
  // overlay short. A new choice further down may replace it in the same update.
  if (st.overlay_kind != TorsoChoice::kNone &&
      (in.dead || in.stance != st.overlay_stance || (st.overlay_weapon_bound != 0 && in.weapon != st.overlay_weapon) ||
       (st.overlay_reload && !reloading(in.weapon_state)))) {
    end_overlay(st);
  }
  if (in.dead || !was_initialized) return;

  const std::size_t stance = std::min<std::size_t>(in.stance, 2);
  TorsoChoice choice;
  // Bound overlays end when the weapon changes. The pullout is left unbound so that it can play on
  // through the switch it belongs to.
  bool bound = true;
  bool reload = false;
  if (in.weapon_state != prev.weapon_state) {
    switch (in.weapon_state) {
      case 3:
      case 4:
        if (!in.mantling) {
          choice = {lists::kPullout[stance], TorsoChoice::kOnce, 0};
          bound = false;
        }
        break;
      case 5: choice = fire_anim(in); break;
      case 7:
      case 9:
        // Moving between reload states, for instance from 7 to 9, continues the reload already
        // under way.
        if (!reloading(prev.weapon_state)) {
          choice = reload_anim(in);
          reload = true;
        }
        break;
      case 12: choice = melee_anim(in, ++st.melee_counter); break;
      case 17:
        choice = {moving_fast(in) ? lists::kThrowMoving[stance] : lists::kThrowStill[stance], TorsoChoice::kOnce, 0};
        break;
      default: break;
    }
  }
  // Choices are ranked: a change of weapon state first, then a shot event, then a flinch. The
  // flags are set again because a state case may have changed them without yielding an animation.
  if (choice.kind == TorsoChoice::kNone) {
    for (unsigned k = 0; k < new_events; ++k) {
      const std::uint8_t code = newest_event(in, k);
      if (code == 26 || code == 27) {
        choice = fire_anim(in);
        reload = false;
        bound = true;
        break;
      }
    }
  }
  if (choice.kind == TorsoChoice::kNone && flinching_now && !was_flinching) {
    choice = flinch_anim(in);
    reload = false;
    bound = true;
  }
  if (choice.kind == TorsoChoice::kNone) return;
  st.overlay_kind = choice.kind;
  st.overlay_limit = choice.limit;
  st.overlay = choice.anim;
  st.overlay_weapon_bound = bound ? 1 : 0;
  st.overlay_weapon = in.weapon;
  st.overlay_time = 0;
  st.overlay_reload = reload;
  st.overlay_stance = in.stance;
  ++st.overlay_counter;
}

// Step 10: the body swings toward the view and the spine follows.
void update_angles(State& st, float dt, const AnimInput& in) {
  const bool fast = moving_fast(in);
  const bool prone = in.stance >= 2;
  const float yaw_offset = fast ? in.move_angle : 0.0f;
  const sim::pm::BodySwingInput swing{.view_pitch = in.view_angles[0],
                                      .view_yaw = in.view_angles[1],
                                      .yaw_offset = yaw_offset,
                                      .prone = prone,
                                      .idle = !fast && !prone,
                                      .controllers_off = in.on_turret,
                                      .mantling = in.mantling,
                                      .on_ladder = in.ladder,
                                      .torso_follow = in.weapon_state == 5,
                                      .strafing = strafing(in)};
  const sim::pm::ControllerInput controls{.view_pitch = in.view_angles[0],
                                          .view_yaw = in.view_angles[1],
                                          .yaw_offset = yaw_offset,
                                          .prone_pitch_a = in.second_angles[0],
                                          .prone_pitch_b = in.second_angles[1],
                                          .lean = in.lean,
                                          .prone = prone,
                                          .crouched = in.stance == 1,
                                          .controllers_off = in.on_turret};
  // The first update takes the target angles at once, so a new player does not swing round from
  // the default pose.
  if (!st.angles_ready) {
    sim::pm::snap_body_angles(st.swing, swing);
    st.controller = sim::pm::body_controller_angles(controls, st.swing);
  } else {
    const float ms = dt * 1000.0f;
    // The swing goes first, because the controller targets are computed from the swung body
    // angles.
    sim::pm::swing_body_angles(st.swing, ms, swing);
    sim::pm::approach_angles(st.controller, sim::pm::body_controller_angles(controls, st.swing), ms);
  }
  st.angles_ready = true;
}

float time_fraction(float time, float duration) { return duration > 0 ? time / duration : 0.0f; }

std::optional<PoseLayer> layer_of(const PlayerAnimSet& set, AnimId anim, float time, float weight) {
  // The layer points into the set and does not own the entry, so the set must outlive it.
  const AnimSetEntry* entry = set.find(anim);
  if (entry == nullptr) return std::nullopt;
  return PoseLayer{entry, time_fraction(time, entry->duration), weight};
}

// The skeleton's layers hold their own bone maps; one set per thread is kept so that posing reuses their
// storage instead of allocating for every pose.
struct LayerScratch {
  std::array<sim::skel::AnimLayer, 2> base;
  std::array<sim::skel::AnimLayer, 2> overlay;
};

void add(std::array<PoseLayer, 2>& into, std::size_t& count, const std::optional<PoseLayer>& layer) {
  // There is no bounds check: pose_layers adds at most two layers to each array.
  if (layer) into[count++] = *layer;
}

// Fills the first slots and returns how many; the rest keep old contents, so callers must pass on
// no more than that count.
std::size_t to_skeleton(std::span<const PoseLayer> layers, std::array<sim::skel::AnimLayer, 2>& out) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    sim::skel::AnimLayer& to = out[i];
    const PoseLayer& from = layers[i];
    to.anim = from.entry->parts;
    to.bone_map.assign(from.entry->bone_map.begin(), from.entry->bone_map.end());
    to.time = from.fraction;
    to.weight = from.weight;
  }
  return layers.size();
}

}  // namespace

void update_event_anims(PlayerAnimState& st, const AnimPlaySource& source, float dt, const AnimInput& in) {
  const AnimInput prev = st.previous;
  const bool was_initialized = st.initialized;
  const unsigned new_events = new_event_count(in, prev);
  st.total_time += dt;
  st.stance_fade_timer = std::max(st.stance_fade_timer - dt, 0.0f);

  // The legs must be settled before the main animation is chosen, since they can override it, and
  // the rate is worked out for the animation chosen. The overlay comes after advance, so a new one
  // starts at 0 instead of one step in.
  update_legs(st, source, dt, in, prev, new_events);
  change_main(st, source, main_candidate(st, in, prev), in);
  advance(st, dt, playback_rate(st, source, in));
  if (in.torso_by_number) {
    overlay_by_number(st, in);
  } else {
    choose_overlay(st, in, prev, was_initialized, new_events);
  }
  update_angles(st, dt, in);
  st.initialized = true;
  // Stored last: the steps above still need the earlier input, and the posing functions read this
  // one.
  st.previous = in;
}

std::optional<PoseLayer> select_anims(const PlayerAnimState& st, const PlayerAnimSet& set) {
  if (st.overlay_kind == TorsoChoice::kNone) return std::nullopt;
  const AnimSetEntry* entry = set.find(st.overlay);
  if (entry == nullptr) return std::nullopt;
  float end = entry->duration;
  if (st.overlay_kind == TorsoChoice::kLimited) end = std::isnan(end) ? st.overlay_limit : std::min(st.overlay_limit, end);
  // An overlay that has run out is not cleared in the state; it just yields no layer from here on.
  // The negated test also rejects NaN.
  if (!(st.overlay_time < end)) return std::nullopt;
  // The weight rises over the first 0.1 s and falls over the last. With an end of 0.15 s it is 0.5
  // at 0.05 s and peaks at 0.75 at 0.075 s, so a short burst does not reach full weight.
  const float weight = std::clamp(std::min(st.overlay_time / 0.1f, (end - st.overlay_time) / 0.1f), 0.0f, 1.0f);
  // The fraction is taken of the full clip, not of the limit, so a limited overlay is cut off
  // rather than sped up.
  return PoseLayer{entry, time_fraction(st.overlay_time, entry->duration), weight};
}

std::optional<AnimId> resolve_anims(const PlayerAnimState& st, const PlayerAnimSet& set) {
  if (!select_anims(st, set)) return std::nullopt;
  return st.overlay;
}

PoseLayers pose_layers(const PlayerAnimState& st, const PlayerAnimSet& set, bool with_overlay) {
  PoseLayers out;
  const bool fading = st.fade_source != kNone;
  // The old animation's share runs from 1 down to 0 during a fade; the new one gets 1 - w.
  const float w = fading && st.fade_total > 0 ? st.fade_remaining / st.fade_total : 0.0f;
  if (st.main == mp_mantle_up_27 || st.main == mp_mantle_up_21 || st.main == player_mantle_over_low) {
    // The low mantles lay the climb over the body instead of fading between them.
    add(out.base, out.base_count, layer_of(set, base_anim(st.previous), st.main_time, 1));
    add(out.overlay, out.overlay_count, layer_of(set, st.main, st.main_time, 1 - w));
  } else {
    add(out.base, out.base_count, layer_of(set, st.main, st.main_time, fading ? 1 - w : 1));
    if (fading) add(out.base, out.base_count, layer_of(set, st.fade_source, st.fade_source_time, w));
  }
  // Added after a low mantle, which may already hold the first overlay slot.
  if (with_overlay) add(out.overlay, out.overlay_count, select_anims(st, set));
  return out;
}

void pose_player(const PlayerAnimState& st, const PlayerAnimSet& set, bool with_overlay, sim::skel::Pose& pose) {
  thread_local LayerScratch scratch;
  const PoseLayers layers = pose_layers(st, set, with_overlay);
  const std::size_t bases = to_skeleton(std::span(layers.base).first(layers.base_count), scratch.base);
  const std::size_t overlays = to_skeleton(std::span(layers.overlay).first(layers.overlay_count), scratch.overlay);
  sim::skel::rig::compute_pose(set.rig, std::span(scratch.base.data(), bases),
                               std::span(scratch.overlay.data(), overlays), st.controller, pose);
  // The scratch keeps only its storage: a set dropped at map start must not live on in it.
  for (auto* layers : {&scratch.base, &scratch.overlay}) {
    for (sim::skel::AnimLayer& layer : *layers) layer.anim.reset();
  }
}

// Tells how long a death would last if the player died from the last stored input. The state is
// left alone, and a set without that clip gives no value.
std::optional<std::int32_t> death_anim_ms(const PlayerAnimState& st, const PlayerAnimSet& set) {
  AnimInput in = st.previous;
  in.dead = true;
  const AnimSetEntry* entry = set.find(base_anim(in));
  if (entry == nullptr) return std::nullopt;
  return util::saturating_int(entry->duration * 1000.0f);
}

std::optional<sim::skel::PosedHit> trace_player_model(const PlayerAnimState& st, const PlayerAnimSet& set,
                                                      const sim::Vec3& origin, const sim::Vec3& start,
                                                      const sim::Vec3& end, bool precise, float size) {
  sim::skel::Pose pose;
  // The pose is built without the upper-body overlay, so shots, reloads and flinches do not move
  // what the trace hits. A low mantle still counts, as pose_layers adds it regardless.
  pose_player(st, set, false, pose);
  // The model is turned by the view yaw alone; looking up or down acts through the controller
  // angles in the pose.
  const sim::skel::Angles placement{0, st.previous.view_angles[1], 0};
  return sim::skel::skel_trace::trace_posed_model(set.rig, pose, origin, placement, start, end,
                                                  precise ? kPreciseHitCodes : kCoarseHitCodes, size);
}

}  // namespace sim::playeranim
