// The client settings the game-state code reads, taken from the dvar table once per frame so that no
// feature looks its dvars up on its own. Reading changes nothing: a server's settings reach the table only
// through input::cvar::set_from_server. The gun and the crosshair alphas follow their dvars only while
// cheats are on.
//
//   app.settings = netplay::read_client_settings(dvars);   // every frame, before netplay::frame
#pragma once

#include <array>
#include <cstdint>

#include "client/input/cvar.h"

namespace netplay {

// The kill-cam camera settings in record order: the helicopter camera's six blur values, the aerial
// camera's six, then the helicopter's reach, its printed value (the field of view) and its sample height.
using KillcamRecord = std::array<float, 15>;
inline constexpr KillcamRecord kDefaultKillcamRecord{0, 100, 100, 300, 4, 2, 0, 100, 100, 300, 4, 2, 1000, 15, 50};

struct ClientSettings {
  bool draw_crosshair = true;
  bool ragdoll = true;
  bool marks = true;
  bool blood = true;
  bool brass = true;
  bool blood_limit = true;
  std::int32_t blood_limit_ms = 330;
  bool draw_gun = true;
  float crosshair_alpha = 1.0f;
  float crosshair_alpha_min = 0.5f;
  float bullet_up_bias = 0.5f;
  float bullet_spin_scale = 3.0f;
  bool night_vision_effects = true;
  bool laser_light = true;
  // The kill-cam settings are read by the HUD's reader, which sits above the game state: the frame driver
  // copies them in with the rest of the settings.
  KillcamRecord killcam = kDefaultKillcamRecord;
  bool operator==(const ClientSettings&) const = default;
};

ClientSettings read_client_settings(const input::DvarTable& dvars);

}  // namespace netplay
