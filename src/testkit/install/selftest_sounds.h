// The sounds of the synthetic install that the client's audio self-test plays, all our own tones: the menu
// sounds of the front end (code_post_gfx_mp), and in localized_common_mp, which every map's sound tables
// read, the shot, footstep, impact, whizby and hold-breath sounds, the movement and landing sounds, an
// entity loop, streamed ambience and music (RIFF WAVE files in main/zq_00.zqd) and the caravan turret's fire
// sound, with silent fillers that give the tables the size of a real game's (over 5,000 aliases). The sound
// channels themselves are main_job.h's 33.
//
//   testkit::add_selftest_sounds(install);   // main_job_install() does it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/install/synthetic_install.h"

namespace testkit {

inline constexpr std::size_t kSelftestAliasCount = 5'100;
inline constexpr std::string_view kSelftestTurretFire = "weap_caravan_turret_fire";
inline constexpr std::string_view kSelftestLoop = "emt_selftest_hum";

// The footstep, gear-rattle and landing aliases every surface falls back to, on the body channel.
std::vector<std::string> footstep_alias_names();

// The channel numbers of main_job.h's channel list that the sounds sit on.
inline constexpr std::uint32_t kSoundUiChannel = 0, kSoundWeaponChannel = 1, kSoundAmbientChannel = 2,
                               kSoundMenuChannel = 3, kSoundImpactChannel = 4, kSoundMusicChannel = 5,
                               kSoundBodyChannel = 6;

void add_selftest_sounds(SyntheticInstall& install);

}  // namespace testkit
