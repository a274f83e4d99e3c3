// Player animation state and posing. Each player carries a PlayerAnimState: what its model plays now and
// how far into it. `update_event_anims` advances it once per frame from a fresh AnimInput: one-shot body
// animations for jumps, landings, getting up, mantles and deaths, the main body animation with its
// cross-fade and playback rate, upper-body overlays for weapon actions, shots and flinches, and the body
// swing toward the view. Posing turns the state into a skeleton pose through a player animation set; the
// server traces shots against that pose. Nothing here fails or logs, and after a thread's first pose
// nothing allocates; a name the set lacks is simply left out.
//
//   sim::playeranim::PlayerAnimState anim;                        // per player, from the client record on
//   sim::playeranim::update_event_anims(anim, set ? *set : sim::playeranim::empty_source(), 0.05f, input);
//   if (auto hit = sim::playeranim::trace_player_model(anim, *set, origin, start, end, true, 1.0f)) ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/playeranim/anim_set.h"
#include "sim/playeranim/choice.h"
#include "sim/pm/body.h"
#include "sim/skel/rig.h"
#include "sim/skel/trace.h"

namespace sim::playeranim {

struct PlayerAnimState {
  static constexpr std::uint8_t kLegsOneShot = 0, kLegsMantle = 1, kLegsFree = 2;

  sim::skel::PoseInput controller;  // the body controller angles, as last approached
  // Overlay layer.
  std::uint32_t overlay_kind = TorsoChoice::kNone;
  float overlay_limit = 0;  // seconds
  AnimId overlay = AnimId::kNone;
  std::uint16_t overlay_weapon_bound = 0;
  std::uint16_t overlay_weapon = 0;
  float overlay_time = 0;  // seconds since it started
  bool overlay_reload = false;
  std::uint8_t overlay_stance = 0;
  sim::pm::BodyAngles swing;
  // Legs layer.
  AnimId legs = AnimId::kNone;
  float legs_time_left = 0;
  std::uint8_t legs_mode = kLegsFree;
  // Main layer.
  AnimId main = AnimId::kNone;
  AnimId fade_source = AnimId::kNone;
  float fade_source_time = 0;
  float fade_source_rate = 0;
  AnimInput previous;
  float main_time = 0;
  float main_rate = 0;
  float fade_remaining = 0;
  float fade_total = 0;
  // Clocks, seconds.
  float total_time = 0;
  float stance_fade_timer = 0;
  float air_time = 0;
  // Counters and flags.
  std::uint32_t melee_counter = 0;
  bool legs_number_seen = false;
  std::uint8_t last_legs_toggle = 0;
  bool torso_number_seen = false;
  std::uint8_t last_torso_toggle = 0;
  bool angles_ready = false;
  bool initialized = false;
  bool flinching = false;
  std::uint8_t main_stance = 0;
  // Advance with every one-shot and overlay the server starts or ends; they travel as the toggles.
  std::uint8_t legs_counter = 0;
  std::uint8_t overlay_counter = 0;
};

void update_event_anims(PlayerAnimState& state, const AnimPlaySource& source, float dt, const AnimInput& input);

// One animation handed to the pose: its entry in the set, the time as a fraction of its length (not
// wrapped) and its weight.
struct PoseLayer {
  const AnimSetEntry* entry = nullptr;
  float fraction = 0;
  float weight = 0;
};

// The overlay's layer while it plays within its end, with a 0.1 s fade at either end.
std::optional<PoseLayer> select_anims(const PlayerAnimState& state, const PlayerAnimSet& set);
// The overlay's name while select_anims gives it a layer.
std::optional<AnimId> resolve_anims(const PlayerAnimState& state, const PlayerAnimSet& set);

// What a pose is made of: up to two base layers (the main animation and its fade source, or under a low
// mantle the body animation of the last input) and up to two overlay layers (the mantle, the overlay).
struct PoseLayers {
  std::array<PoseLayer, 2> base{};
  std::size_t base_count = 0;
  std::array<PoseLayer, 2> overlay{};
  std::size_t overlay_count = 0;
};
PoseLayers pose_layers(const PlayerAnimState& state, const PlayerAnimSet& set, bool with_overlay);

void pose_player(const PlayerAnimState& state, const PlayerAnimSet& set, bool with_overlay, sim::skel::Pose& pose);
inline void pose_skeleton(const PlayerAnimState& state, const PlayerAnimSet& set, sim::skel::Pose& pose) {
  pose_player(state, set, true, pose);
}

// The length in ms of the death the player would play, or none when the set lacks it.
std::optional<std::int32_t> death_anim_ms(const PlayerAnimState& state, const PlayerAnimSet& set);

// Hit classes ranked for the posed-model trace: the coarse table gives every hit of the body one rank, the
// precise one tells head, torso and limbs apart.
inline constexpr sim::skel::HitPriorities kCoarseHitCodes = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                                             3, 3, 3, 3, 3, 3, 3, 3, 0, 0};
inline constexpr sim::skel::HitPriorities kPreciseHitCodes = {1, 9, 9, 9, 8, 7, 6, 6, 6, 6,
                                                              5, 5, 4, 4, 4, 4, 3, 3, 0, 0};

// The segment against the player posed without overlay at `origin`, facing the yaw of its last input;
// only hits before `size` (a fraction of the segment) count.
std::optional<sim::skel::PosedHit> trace_player_model(const PlayerAnimState& state, const PlayerAnimSet& set,
                                                      const sim::Vec3& origin, const sim::Vec3& start,
                                                      const sim::Vec3& end, bool precise, float size);

}  // namespace sim::playeranim
