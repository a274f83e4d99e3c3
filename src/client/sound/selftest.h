// The audio self-test: `orvik --audio-selftest` checks the sound system on the install's real tables with
// neither a window nor a sound card. An engine mixing into memory plays known aliases at chosen places; the
// left and right energy of fixed-length mixes is compared with fixed thresholds (direction, falloff, range,
// master volume, voice caps, footsteps, whizbys, surface impacts, reverb, EQ, ducking, restart, streamed
// ambience and music), then the client's own sound code is driven: movement and landing sounds, an entity
// loop, a turret round. The result is the report object ("audio.json") or the failure lines in the order the
// checks ran. Client only.
//
//   sound::SelftestResult result = sound::audio_selftest(install, "mp_tiny");
//   if (!result) fmt::print("audio selftest failed: {}", fmt::join(result.error(), "; "));
//
// Failure texts keep the debug-style forms that the harness stages compare: Some("x"), None, ["a", "b"],
// {"name": count}; real numbers in them are the shortest decimals that read back as the same float.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/zone/weapon_def.h"
#include "audio/bank/bank.h"
#include "audio/engine/engine.h"
#include "audio/engine/streams.h"
#include "client/sound/footsteps.h"
#include "util/error.h"

namespace sound {

using SelftestResult = std::expected<nlohmann::json, std::vector<std::string>>;

SelftestResult audio_selftest(const std::filesystem::path& install, const std::string& map);

namespace selftest {

inline constexpr std::string_view kShotAlias = "weap_ak47_fire_npc";
inline constexpr std::string_view kTurretMap = "mp_caravan";
inline constexpr std::size_t kExpectedChannels = 33;
inline constexpr std::uint64_t kFewestAliases = 5'000;  // a bank must hold more than this
inline constexpr std::uint32_t kTurretWeaponClass = 7;
inline constexpr int kStreamPolls = 200;

// Sums of squared samples of one mix, left and right.
struct Energy {
  float left = 0;
  float right = 0;
  float total() const { return left + right; }
};
struct ShotEnergy {
  Energy direct;  // the first 24,000 frames
  Energy tail;    // the 96,000 frames after them
};

Energy energy_of(std::span<const float> interleaved);
// Mixes the frames and measures them.
Energy mix_energy(audio::AudioEngine& engine, std::uint64_t frames);
// a / max(b, 1e-9).
float guarded_ratio(float a, float b);
// "[left, right]" in shortest decimals.
std::string energy_text(const Energy& energy);
// The real number as the report writes it: null when not finite.
nlohmann::json report_number(float value);

// The judgements at their edges: a shot is on the left when its left energy exceeds three times its right
// (a mirror pair for the right); the half-volume RMS ratio must lie in [0.3, 0.7).
bool is_left(const Energy& energy);
bool is_right(const Energy& energy);
bool volume_ratio_fits(float ratio);

// The shot at (300, 0, 0): the direct sound and its tail.
ShotEnergy shot_energy(audio::AudioEngine& engine);
// The first alias by name that has a streamed variant on the channel named exactly `kind`.
std::optional<std::string> find_streamed_alias(const audio::SoundBank& bank, std::string_view kind);

// The client checks' results.
struct CheckPair {
  std::string text;
  bool passed = false;
  bool operator==(const CheckPair&) const = default;
};
struct ClientChecks {
  std::vector<CheckPair> pairs;
  std::vector<std::string> turret_fire_aliases;
};

// {"a": 1, "b": 2} in key order.
std::string play_counts_text(const std::map<std::string, std::uint64_t>& plays);
// For each group the first alias the bank has must have been played; no groups, no pairs.
void expect_played(const audio::SoundBank& bank, const std::map<std::string, std::uint64_t>& plays,
                   std::vector<CheckPair>& results, std::string_view label, const AliasChoice& groups);
// The movement expectations over the play counts, then the foliage and wrong-surface landing checks.
void judge_movement(const audio::SoundBank& bank, const std::map<std::string, std::uint64_t>& plays,
                    std::vector<CheckPair>& results);
// The first alias, in the order given, fit to play as an entity's loop: looping, in memory, no secondary or
// chained alias, heard beyond 300 units, on a positional channel.
std::optional<std::string> find_loop_alias(std::span<const std::string> names, const audio::SoundBank& bank);
// The first definition whose weapon class is the turret's; null when none is.
std::shared_ptr<const assets::zone::ZoneWeaponDef> find_turret_weapon(
    std::span<const std::shared_ptr<const assets::zone::ZoneWeaponDef>> definitions);

// Movement and landing sounds, then the entity loop, over freshly loaded tables of the map.
void movement_and_loop_checks(util::Result<audio::SoundBank> tables, std::vector<CheckPair>& results);
// The turret round for the gunner and a bystander; the aliases that passed.
std::vector<std::string> turret_checks(util::Result<audio::SoundBank> tables,
                                       util::Result<std::shared_ptr<const assets::zone::ZoneWeaponDef>> turret,
                                       std::vector<CheckPair>& results);
// The turret weapon of the turret map through the install's content: "{} has no turret weapon" without one.
util::Result<std::shared_ptr<const assets::zone::ZoneWeaponDef>> load_turret_weapon(const std::filesystem::path& install);

// What a run works on; the program loads it from the install, tests hand in doctored tables.
struct SelftestInputs {
  util::Result<audio::SoundBank> map_tables = util::fail("no tables");
  util::Result<audio::SoundBank> front_end = util::fail("no tables");
  std::shared_ptr<audio::StreamService> streams{};
  std::function<ClientChecks()> client_checks{};
  std::function<void()> stream_wait{};  // the pause between stream polls; the program sleeps 25 ms
  // How a reverb room is set on the run's engine; the program's is `audio::engine::set_reverb`. Tests hand
  // in an engine that knows rooms the real one does not, to see the check refuse such an engine.
  std::function<bool(audio::AudioEngine&, std::uint64_t priority, std::string_view room, float wet,
                     std::uint32_t fade_ms)>
      set_reverb{};
};
SelftestResult run(SelftestInputs inputs);

}  // namespace selftest
}  // namespace sound
