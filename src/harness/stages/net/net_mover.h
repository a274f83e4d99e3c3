// The net-mover stage: a real UDP client's prediction while its player stands on a moving platform. On
// mp_freighter, under the client's player, the stage spawns a script_brushmodel of the shape of the map's
// largest solid brush model, moves it up and down eight times and samples how far the predicted feet are
// from the platform's top as the client draws it.
//
//   auto report = harness::net_mover::run(ctx);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/snapshot.h"
#include "server/core/game.h"
#include "sim/cm/vec3.h"

namespace server {
struct Server;
}

namespace harness::net_mover {

inline constexpr float kMinPlatformSpan = 48;
inline constexpr float kRise = 192;
inline constexpr std::uint32_t kMoves = 8;
inline constexpr std::uint32_t kIdleFramesBeforeMove = 21;
inline constexpr std::uint64_t kMinRidingFrames = 30;
inline constexpr float kMaxMedianError = 2.5f;
inline constexpr float kMaxP95Error = 4;

struct PlatformModel {
  std::string name;
  sim::Vec3 mins{};
  sim::Vec3 maxs{};
  bool operator==(const PlatformModel&) const = default;
};

// The platform filter: in use, a script_brushmodel, an inline model ("*N"), solid, at least 48 units across
// in x and y; the largest horizontal area wins, the later entity on a tie.
std::optional<std::size_t> next_platform_entity(std::span<const server::GameEntity> entities, std::size_t from);
const server::GameEntity* widest_platform_entity(std::span<const server::GameEntity> entities);
std::optional<PlatformModel> find_platform_model(const server::Server& server);
// The first spawn point of the map's entity text with floor under it and 200 units of room above.
std::optional<sim::Vec3> find_spawn_spot(const server::Server& server);
// A linear move of 0.64 s from where the platform is to the target, from the level's time.
void move_platform(server::Server& server, std::uint16_t entity, const sim::Vec3& target);

StageReport fail(std::string reason);

// A frame is sampled when it holds the platform, the player stands on it and it moves.
const net::EntityState* moving_platform_under(const net::SnapshotFrame& frame, std::uint16_t platform);
// The predicted feet as the client draws its own player at `now`: the prediction ran in the frame's world,
// with the platform where the frame had it, so they move on with the platform they stand on.
float predicted_feet(const net::SnapshotFrame& frame, const sim::state::PlayerState& predicted, std::int32_t now);
// The top of the platform as the client draws it `elapsed_ms` after the frame.
float drawn_top(const net::EntityState& platform, float maxs_z, std::int32_t elapsed_ms);

struct FeetSummary {
  float median = 0;
  float p95 = 0;
  float max = 0;
};
// Sorted ascending with NaN last; NaN each for no errors.
FeetSummary summarize_feet(std::vector<float> errors);
// The metrics and, when the ride falls short, the failure as the report's status and reason.
void judge_ride(StageReport& report, std::uint64_t riding_frames, const FeetSummary& summary);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_mover
