// The net-mantle stage: mantling over a real UDP connection. On mp_ruins one test client jumps at a ledge
// the movement code can climb; the server's player must climb it and block the landing spot while it does,
// and the client's prediction must start the mantle, end on the same ledge and never be corrected.
//
//   auto report = harness::net_mantle::run(ctx);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/netclient/client_state.h"
#include "harness/netclient/net_stage_client.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/connection.h"
#include "net/snapshot_world.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/state/player_state.h"
#include "sim/weapon/table.h"

namespace harness::net_mantle {

inline constexpr std::size_t kMaxSpots = 6;
inline constexpr std::size_t kSpotStride = 24;
inline constexpr std::uint32_t kMantleFlag = 4;
inline constexpr float kEndTolerance = 4;

struct Spot {
  sim::Vec3 start{};
  float yaw = 0;  // degrees
  sim::Vec3 ledge{};
  bool operator==(const Spot&) const = default;
};

// The probe's spot for one candidate, when the candidate gives one.
using SpotProbe = std::function<std::optional<Spot>(const LedgeSpot&)>;

// The probe run on the first candidate and then on every `stride`-th one after it (stride at least 1),
// keeping each spot it gives, until `limit` spots are kept or the candidates end.
std::vector<Spot> first_probe_results(std::span<const LedgeSpot> candidates, std::size_t stride, std::size_t limit,
                                      const SpotProbe& probe);

// At most six spots where a jump mantles, testing every (n / 24)-th candidate (each when fewer than 24).
std::vector<Spot> find_spots(std::span<const LedgeSpot> candidates, const sim::cm::TraceWorld& world,
                             std::shared_ptr<const sim::pm::MoveParams> params);

struct MantleClient {
  net::ServerConnection connection;
  net::SnapshotWorld world;
  std::shared_ptr<const sim::weapon::WeaponTable> weapons;
  std::shared_ptr<const sim::pm::MoveParams> params;
  Prediction prediction = {};
  std::optional<sim::state::PlayerState> predicted = {};
  bool has_body = false;
  std::uint16_t client_num = 0;
  float wanted_yaw = 0;  // degrees
  std::uint32_t buttons = 0;
  std::int32_t last_command_time = 0;
  std::uint64_t class_answers = 0;
};

// One client step: the connection for at most 1 ms, the menus answered (team "autoassign", the classes in
// turn), the body, and once the server's clock is known one command with the wanted yaw and buttons, sent
// and predicted.
void client_tick(MantleClient& client);

StageReport fail(std::string reason);

struct Attempt {
  bool server_mantled = false;
  bool client_mantled = false;
  bool blocked = false;
  sim::Vec3 server_end{};
  std::optional<sim::Vec3> client_end;  // none without a predicted state: judged at the origin
  std::uint32_t corrections = 0;        // since the jump
};

// The judged spot's metrics, failures (or note) and status; script runtime errors replace the reason.
void judge_attempt(StageReport& report, const Spot& spot, const Attempt& attempt, std::size_t script_errors);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_mantle
