// The HUD's share of a game frame, on the shell's HUD records. Before the game state's frame the handover:
// what the HUD shows of the netplay (the connection-interrupted notice, the server's address under the
// scoreboard) and the periodic score requests it sends. After it, once the newest snapshot is applied: the
// HUD view filled from that snapshot and the config strings, the frame driver's switches and the camera's
// projection and the crosshair on it, the radar sweep stepped and the voice mutes told to the server, the
// subtitles and the server's stat changes taken, the name labels of the players in view, and the frame
// fields the shell's frame update reads (map running, intermission, the held scoreboard, the crosshair's
// target, the scoreboard's rows).
//
//   shell::hand_over_hud(shell, frame, netplay);                       // before netplay::frame
//   shell::update_game_hud(shell, frame, input, netplay, mutes_sent, {.clock_ms = now, ...});
//
// The HUD state itself is refreshed by the game state's frame, into `Shell::hud_state`. Client only; main
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "assets/zone/weapon_def.h"
#include "client/hudstate/state.h"
#include "client/input/state.h"
#include "client/netplay/netplay.h"
#include "client/shell/frame.h"
#include "client/shell/shell.h"

namespace shell {

// The game state's view of the frame: where the eye is and where it looks (degrees, pitch down positive), and
// the camera as a world-to-clip matrix (entry [i][j] takes world coordinate i, 3 the translation, into clip
// component j), none while the projection is not valid. Outside the frame record so that it is complete where
// the record's optional holds it.
struct GameHudView {
  std::array<float, 3> eye{};
  float pitch = 0;
  float yaw = 0;
  std::optional<std::array<std::array<float, 4>, 4>> projection{};
};

// What the frame driver knows of the frame beside the netplay.
struct GameHudFrame {
  using View = GameHudView;
  std::int32_t clock_ms = 0;  // the connection's clock: the HUD clock of the frame
  bool scores_held = false;   // the "scores" bind is held
  bool damage_icon_in_scope = false;
  bool descriptive_text = true;
  std::optional<View> view{};  // none while the game state shows no view
  // tan(fov/2) over the view's aspect: turns a spread into the crosshair's 480-line units. 0 while the
  // projection is not valid, which draws no crosshair.
  float projection_value = 0;
};

// What the reticle takes beside the crosshair slot: the slot's weapon record (none when the content lacks
// it: no pieces), the weapon's spread in degrees at the shown player's spread value, and the fuse left on a
// grenade in hand, which a cooked grenade's centre grows by.
struct ReticleInputs {
  const assets::zone::ZoneWeaponDef* weapon = nullptr;
  float aim_spread = 0;
  std::int32_t cook_time_ms = 0;
};

// The crosshair of the frame into the HUD view: the game state's crosshair slot (none hides it) with its
// fades and alphas, the weapon's reticle, and the projection value. The reticle's colour is the shell
// frame's.
void take_reticle(hud::HudView& view, const std::optional<netplay::CrosshairSlot>& slot, const ReticleInputs& weapon,
                  float projection_value);

// The crosshair's target of the frame into the fields the crosshair colour reads: state 1 with its kind
// while a player is under it (the time it got there kept while it stays the same player), 0 without one,
// 2 while the game state shows no view.
void take_crosshair(FrameFields& frame, const std::optional<netplay::CrosshairPick>& target, bool has_view,
                    std::int32_t now_ms);

// The score requests go out while the scoreboard shows; the interrupted notice and the footer are copied
// into the HUD view.
void hand_over_hud(Shell& shell, const FrameFields& frame, netplay::Netplay& netplay);

// `mutes_sent` is what the server of this netplay was told of; it starts empty with each connection. The name
// labels are gathered here too (into `frame.labels_state`) and handed to the overhead names with the
// crosshair's target and how long it has been under the crosshair.
// The game state's subtitle lines of the frame go to the subtitle window while `cg_subtitles` is not "0", and
// the stats the server changed into the player's stats unless a level change waits.
void update_game_hud(Shell& shell, FrameFields& frame, const input::InputState& input, netplay::Netplay& netplay,
                     hudstate::MuteSet& mutes_sent, const GameHudFrame& at);

}  // namespace shell
