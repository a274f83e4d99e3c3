// The client-smoke steps: a first client joins a dedicated server with a stock class that carries a smoke
// grenade off-hand and throws it with its own bind; a second client joins after the burst. The throw holds
// the bind down only while it watches the grenade prime and always lets it go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_smoke {

// The stock classes in the order the smoke join tries them.
inline constexpr std::string_view kStockClasses[] = {"Assault", "Spec Ops", "Heavy Gunner", "Demolitions", "Sniper"};

// Connects to `address`, picks a team by the auto-assign item and `class_item`, and waits for the spawn.
util::Result<void> join_and_spawn(control::ControlSession& session, std::string_view address, std::string_view class_item);
inline util::Result<void> join_with_class(control::ControlSession& session, std::string_view address,
                                          std::string_view class_item) {
  return join_and_spawn(session, address, class_item);
}

// Tries the stock classes until one spawns with a smoke grenade as its off-hand secondary: its name.
util::Result<std::string> join_before_smoke(control::ControlSession& session, std::string_view address);

// Steps "join before smoke" (the class), "throw smoke with the off-hand bind" and "join after the smoke
// burst".
util::Result<std::string> join_before_smoke_step(control::ControlSession& session, std::string_view address);
util::Result<void> throw_smoke(control::ControlSession& session);
util::Result<void> join_after_the_smoke_burst(control::ControlSession& session, std::string_view address);

// (world explosion events, explosion sound cues) from the "events" and "sound" sections.
util::Result<std::pair<std::uint64_t, std::uint64_t>> burst_counts(control::ControlSession& session);
// The one entry of "fx.persistent_smoke".
util::Result<nlohmann::json> single_smoke_cloud(control::ControlSession& session);
// The record's member as a signed 64-bit integer.
util::Result<std::int64_t> int_field(const nlohmann::json& record, std::string_view key);

inline constexpr std::string_view kStageName = "client-smoke";
inline constexpr std::int64_t kBurstWindowMs = 200;
inline constexpr std::int64_t kCloudLifeMs = 61'000;

// What the first observer saw: the class it threw with, its cloud when first read, its final control-run
// object.
struct FirstView {
  std::string class_name;
  nlohmann::json cloud;
  nlohmann::json run;
};
// The first observer on a client that has just started: join, throw, and the burst, deadline and
// no-restart checks, ending with its "on-time-smoke" capture and state.json.
util::Result<FirstView> first_observer(control::ControlSession& session, std::string_view address);

// What the late joiner saw: the cloud as first drawn, 2 s later, and its final control-run object.
struct LateView {
  nlohmann::json restored;
  nlohmann::json advanced;
  nlohmann::json run;
};
// The late joiner on a client that has just started: join after the burst and draw the first observer's
// cloud at its age, without a burst of its own or a restart.
util::Result<LateView> late_joiner(control::ControlSession& session, std::string_view address,
                                   const nlohmann::json& first_cloud);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_smoke
