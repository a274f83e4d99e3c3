// What the netplay frame keeps across frames beside the prediction: the view angles it turns, the kick and
// sway it advances, the command cadence, the weapon choices of the local commands, the queues it empties
// and the counters the statistics read. The `Netplay` holds one; only the frame and its steps write it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/netplay/kick.h"
#include "client/netplay/melee.h"
#include "client/netplay/settings.h"
#include "client/netplay/sorted_samples.h"
#include "net/game_state.h"
#include "net/session.h"
#include "net/view.h"
#include "sim/cm/vec3.h"
#include "sim/pm/damage_kick.h"
#include "sim/state/player_state.h"

namespace netplay {

// The eye's dip after a landing.
struct LandingDip {
  std::uint64_t landings = 0;
  bool active = false;
  std::int32_t start_time = 0;  // ms of the client game time
  float amount = 0;             // negative: downward
};

struct WeaponChoice {
  bool set = false;
  std::uint16_t weapon = 0;
  bool operator==(const WeaponChoice&) const = default;
};

// The posed turret the player uses: the handle is the model cache's, the place the entity's.
struct TurretSlot {
  std::shared_ptr<const void> pose;
  sim::Vec3 origin{};
  sim::Vec3 angles{};
};

struct CommandStats {
  std::uint64_t commands = 0;
  std::uint64_t attack_commands = 0;
  float largest_kick_share = 0;  // degrees
  // Command time minus drawn time, ms, one per command built while a time was drawn; ascending.
  SortedSamples<std::int32_t> lead_samples;
};

// Frames the autoplay had a visible target while the player could act, and those nearer than 900 units.
struct AutoplayStats {
  std::uint64_t target_frames = 0;
  std::uint64_t in_range_frames = 0;
};

struct ViewStats {
  std::uint64_t damage_events = 0;
  std::uint8_t last_damage_event = 0;
  float largest_kick_pitch = 0;
  std::uint64_t kick_settled = 0;
  float largest_sway[2] = {};
  std::uint64_t lean_frames = 0;
  std::uint64_t death_camera_frames = 0;
  std::uint64_t attached_view_frames = 0;
  std::uint64_t stair_steps = 0;    // eye height changes the step smoothing covered
  std::uint64_t visible_jumps = 0;  // ones it did not
  std::array<float, 2> last_jump{};  // the eye height change and the shown change of the last visible jump
  SortedSamples<float> eye_speeds;  // units per second, one per short frame with a small eye move; ascending
  float bob_max = 0;                // the largest eye bob; the control op "bobmark" sets it back to 0
  // The largest of each, absolute: how far the living player's lean moved the eye sideways, the landing dip,
  // the step offset, the view's turn in one frame (degrees, the larger of pitch and yaw) and the death
  // camera's distance from the eye.
  float lean_max = 0, dip_max = 0, step_max = 0, turn_max = 0, death_range_max = 0;
  std::optional<std::array<float, 2>> last_view_angles;  // pitch, yaw of the frame before; none before the first
  std::array<std::uint64_t, 32> weapon_state_frames{};
  std::array<std::uint64_t, 32> crosshair_frames{};
};

// The frame's crosshair: filled while the HUD should draw one.
struct CrosshairSlot {
  std::uint16_t weapon = 0;
  float spread = 0;
  float aim_fraction = 0;
  std::array<float, 2> alphas{1.0f, 0.5f};
};

struct FrameState {
  ClientSettings settings;  // the frame driver stores this frame's before the frame runs

  // View input.
  std::array<float, 2> turn_limits{};  // pitch, yaw; degrees per second, 0 or less: none
  std::array<float, 2> cursor{0.5f, 0.5f};
  std::optional<std::array<float, 2>> last_delta_angles;  // pitch, yaw

  // Commands.
  bool has_command = false;
  std::int32_t last_command_time = 0;
  std::chrono::nanoseconds last_command_instant{};
  WeaponChoice pending_switch;
  WeaponChoice previous_weapon;
  std::uint16_t primary_to_return = 0;
  bool action_slot_3 = false;
  bool melee_flag = false;
  automelee::MeleeLock melee_lock;  // the view steering's target of this swing
  float melee_charge_yaw = 0;
  std::uint8_t melee_charge_distance = 0;
  bool props_drawn = true;
  bool vehicles_drawn = true;
  bool script_models_drawn = true;
  std::uint64_t props_stopped = 0;
  std::optional<std::int32_t> drawn_time;  // the render time snapshot application drew
  // The time of the command this frame built, until this frame's drawing pairs it with its render time.
  std::optional<std::int32_t> unpaired_command_time;
  CommandStats command_stats;

  // View.
  Kick kick;
  std::array<float, 2> recoil{};
  sim::pm::WeaponViewState weapon_view;  // damage kick and idle sway, stepped as the server steps them
  LandingDip landing;
  std::optional<std::int32_t> landing_time;
  std::array<float, 2> landing_scales{1.0f, 1.0f};
  std::array<float, 2> gun_landing{};  // pitch, yaw offsets of the view model after a landing
  std::optional<sim::Vec3> last_eye;
  std::optional<float> last_raw_eye_height;  // the eye's height before the step smoothing
  std::optional<std::uint32_t> last_snapshot;
  float eye_yaw = 0;
  std::optional<sim::Vec3> first_origin;
  std::optional<sim::Vec3> previous_origin;
  double path_length = 0;
  std::optional<CrosshairSlot> crosshair;
  bool hide_crosshair_when_aiming = false;
  std::int32_t crosshair_hidden_until = 0;  // server ms; set by the server
  ViewStats view_stats;
  AutoplayStats autoplay_stats;
  bool spawned = false;  // the predicted movement type was 0, 1 or 6 once on this map
  // How often the predicted player came to life on this map, for the HUD's spawn record.
  std::uint32_t spawn_count = 0;
  bool was_alive = false;
  // The player state the frame showed (predicted, or the followed player's), read by the HUD after it.
  std::optional<sim::state::PlayerState> shown_player;
  // The kind bits (8 friendly, 16 enemy) of the crosshair target the HUD last judged; the next predicted
  // player shown carries them in its weapon flags, where the control channel reads them.
  std::uint32_t crosshair_target_kind = 0;
  // When a voice record of each talker last came in, on the connection's clock; none: never.
  std::array<std::optional<std::chrono::nanoseconds>, net::ui::kClientLimit> voice_heard{};
  std::uint16_t weapon_seen = 0;
  float eye_bob = 0;  // this frame's eye bob (ViewOffset::bob), own or followed view

  // The frame.
  std::optional<TurretSlot> turret;
  bool view_model_filled = false;  // the view-model slot of this frame
  std::string movement_text;  // config string 2 as last read
  bool movement_read = false;
  net::view::PlayerEvents predicted_events;
  std::array<std::uint64_t, 256> event_tally{};
  std::int32_t server_time = 0;
  std::uint32_t slow_reports = 0;
  std::uint64_t predictions = 0;
  std::uint64_t kill_cam_frames = 0;
  std::uint64_t dof_frames = 0;
  std::uint8_t first_person = 2;  // the last frame's NetplayView::state: its scene, with or without the gun

  // Voice and menus. Playback is the voice-receive switch; sending is the frame driver's talking flag,
  // stored before the frame runs.
  bool voice_playback = true;
  bool voice_sending = false;
  std::array<bool, net::ui::kClientLimit> muted{};
  std::vector<net::ServerVoice> voice_in;  // swapped with the connection's queue each frame
  std::vector<net::ui::UiEvent> menu_pending;
  std::vector<net::ui::UiEvent> menu_in;
  std::string last_menu_text;
  std::uint64_t menu_class_counter = 0;
  // The join's own game state names the map the client loaded; every later map command, and one naming
  // another map, moves the connection to a level the frame driver must load or restart.
  bool level_announced = false;
  std::optional<std::string> level_change;
  std::optional<std::uint64_t> names_at_gamestate;  // player names when the game state was first complete
};

}  // namespace netplay
