// The client-load stage's steps: a map loaded from the console must arrive without freezing the window.
// The client goes from the main menu through the team and class menus to a spawn; the team menu and the
// spawn share one deadline counted from the typed map command, and the client measures its own load (the
// longest gap between presented frames while it loaded) into "client.load".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_load {

inline constexpr std::chrono::seconds kLoadDeadline{90};

// What is left of the load deadline since `load_start` (an instant of the session's clock); zero once it
// has passed.
std::chrono::nanoseconds remaining_window(const control::ControlSession& session, std::chrono::nanoseconds load_start);

// Steps "map {map} at the console", "team menu", "class menu" and "spawn"; the last answers the client's
// "client.load" record of that map.
util::Result<void> map_at_the_console(control::ControlSession& session, std::string_view map);
util::Result<void> team_menu(control::ControlSession& session, std::chrono::nanoseconds load_start);
util::Result<void> class_menu(control::ControlSession& session);
util::Result<nlohmann::json> spawn(control::ControlSession& session, std::chrono::nanoseconds load_start,
                                   std::string_view map);

inline constexpr std::string_view kStageName = "client-load";
inline constexpr std::string_view kFirstMap = "mp_ruins";
inline constexpr double kGapLimitMs = 100.0;
inline constexpr std::size_t kAttempts = 3;

// The maps to load: mp_ruins, then the largest "mp_" zone (stem longer than two characters, not a "_load"
// zone; equal sizes go to the greater stem, then the later file) when that is another map. Each zone comes
// with its size in bytes.
std::vector<std::string> map_list(const std::vector<std::pair<std::filesystem::path, std::uintmax_t>>& zones);

// The attempts of one map as the stage folds them.
struct MapAttempts {
  std::string last_error;
  bool measured = false;
  double best_gap_ms = 0;
  double best_load_ms = 0;
  bool done = false;  // an attempt passed: no further attempt runs
};
// Folds one attempt: its error, or the client's load record of the map (its note goes to the report).
void fold_attempt(MapAttempts& map, std::string_view name, std::size_t attempt, const util::Result<nlohmann::json>& load,
                  StageReport& report);
// The map's metrics once its attempts are over, and its failure, if any.
std::optional<std::string> finish_map(const MapAttempts& map, std::string_view name, StageReport& report);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_load
