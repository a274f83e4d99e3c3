// The net-killcam stage: one real UDP client on mp_ruins with six bots is killed by a playing bot
// ("devkill") and must watch the kill-cam: frames that replay the killer's archived player state at least
// 2 s back, name killer and viewer right, carry the kill-cam's skip prompt and the client's corpse, end,
// and give the client a new body while the old corpse stays.
//
//   auto report = harness::net_killcam::run(ctx);
//
// The stage thread runs the server and orders the kill; the client thread plays the client. They share the
// client's slot and its ready flag; the client's watch comes back at the join.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/game_state.h"
#include "net/snapshot.h"

namespace harness::net_killcam {

inline constexpr std::uint8_t kPlayerType = 1;
inline constexpr std::uint8_t kCorpseType = 2;
inline constexpr std::uint32_t kDeadBit = 0x4;
inline constexpr std::int32_t kCorpseGraceMs = 1500;
// The stock kill-cam starts 2.5 s back; 2 s is the bar on purpose.
inline constexpr std::uint32_t kMinLookBackMs = 2000;
inline constexpr std::int32_t kMinArchiveAgeMs = 1500;
inline constexpr std::uint32_t kReadyPasses = 90;
inline constexpr std::uint16_t kQport = 5200;
inline constexpr int kBots = 6;

struct KillcamWatch {
  std::optional<std::uint16_t> followed;
  std::uint32_t killcam_snapshots = 0;
  std::uint32_t max_look_back_ms = 0;
  std::int32_t min_archive_age_ms = std::numeric_limits<std::int32_t>::max();
  std::uint32_t mixups = 0;
  std::uint32_t dead_without_corpse = 0;
  std::uint16_t own_number = 0;
  bool given_body = false;
  bool skip_prompt_seen = false;
  bool killcam_ended = false;
  bool respawned = false;
  bool corpse_while_dead = false;
  bool body_persisted = false;
  bool operator==(const KillcamWatch&) const = default;
};

// What the stage thread reads of the client thread, and where the thread leaves its watch.
struct KillcamShared {
  std::atomic<std::int32_t> client_slot{-1};
  std::atomic<bool> ready{false};
  std::atomic<bool> finished{false};
  KillcamWatch watch{};  // written by the client thread just before `finished`
};

// The client thread's judgement of the frames it examines, one pass at a time.
struct KillcamObserver {
  KillcamWatch watch{};
  std::map<std::uint16_t, std::int32_t> dead_since;  // client number: frame time first seen dead
  std::uint32_t bodied_passes = 0;
  bool slot_published = false;
  bool ready = false;  // set at the 90th pass with a body before any kill-cam
};

// One pass over the newest frame, with the game state whose HUD elements and localized strings the
// client holds. Sets `ready` and the own number for the stage thread to read.
void observe(KillcamObserver& observer, const net::SnapshotFrame& frame, const net::ui::GameState& state);

// The failure texts for the watch; `killer` is none when no kill was ordered.
std::vector<std::string> verdict(const KillcamWatch& watch, std::optional<std::uint16_t> killer);
// The verdict with its two metrics.
StageReport report_for(const KillcamWatch& watch, std::optional<std::uint16_t> killer);

// The client thread's body: connects as "kcclient" and watches until it respawned after the kill-cam, its
// connection ended or 240 s passed.
KillcamWatch run_client(std::uint16_t port, std::atomic<std::int32_t>& client_slot, std::atomic<bool>& ready);
// The thread entry: runs the client with the shared handles, leaves the watch (all zeros when the body
// failed) and marks the thread finished.
void worker_thread(std::uint16_t port, std::shared_ptr<KillcamShared> shared);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_killcam
