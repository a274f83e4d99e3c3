// The two sound dvars that are developer tweaks under sv_cheats; the footstep alias names they sit beside are
// the sound module's.
#pragma once

#include <cstdint>

#include "client/display/dvars.h"
#include "client/sound/footsteps.h"

namespace sound {

struct CheatSoundSettings {
  std::uint32_t slave_fade_ms = 500;
  bool reverb = true;
  bool operator==(const CheatSoundSettings&) const = default;
};
CheatSoundSettings read_cheat_dvars(const display::Dvars& dvars);

}  // namespace sound
