// The client-dedicated stage: the real orvik-server on a free port with three bots, the windowed client
// joins it with --connect, plays by itself for 45 s and quits; its report and frame tables are judged, and
// the server must have seen the player join and leave cleanly. The status test of a server's player list
// is shared with the client-session stage.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/stage/stage.h"
#include "harness/stages/client_match/client_match.h"
#include "platform/clock.h"

namespace harness::client_dedicated {

inline constexpr std::string_view kName = "client-dedicated";
inline constexpr std::string_view kPlayerName = "DedicatedTest";
inline constexpr std::uint32_t kBots = 3;
inline constexpr std::uint32_t kSeconds = 45;
inline constexpr std::chrono::seconds kDropLimit{20};
inline constexpr std::chrono::seconds kStatusLimit{10};

// Whether a status answer lists the player: a line with the name as one of its white-space separated
// words, unless the line holds " bot " (a bot's line names no person).
bool status_lists_player(std::span<const std::string> lines, std::string_view name);
// Whether the lines end with the end-of-output line of a closed server output.
bool output_closed(std::span<const std::string> lines);
// Whether a line names the player and holds the text.
bool log_mentions_player(std::span<const std::string> lines, std::string_view text);

// The client's side of the run, as failure texts in the order of the checks, and its metrics.
struct ClientVerdict {
  std::vector<std::string> failures;
  double snapshots = 0;
  double predictions = 0;
  double corrections = 0;
  double moved = 0;
  double attack = 0;
  double bytes = 0;
};
ClientVerdict check_client_report(const nlohmann::json& report, std::span<const double> frame_costs,
                                  const client_match::PhaseTable& phases);

// Asks `status` (a "status" command on the server) until its answer no longer lists the player, the
// server's output closes, an answer does not come, or `limit` has passed on the clock.
struct DropWatch {
  bool gone = false;
  std::vector<std::string> last_answer;
};
using StatusQuery = std::function<std::optional<std::vector<std::string>>()>;
DropWatch await_drop(const StatusQuery& status, std::chrono::nanoseconds limit, const platform::Clock& clock);

// The server's side of the run: the join announced, the slot freed by the player leaving, and a clean exit
// on "quit" (nothing: it had to be killed).
std::vector<std::string> check_server_side(std::span<const std::string> lines, const DropWatch& drop,
                                           std::optional<std::int32_t> server_exit);

// The stage from the display probe on, with the programs found.
util::Result<StageReport> play(const std::filesystem::path& client, const std::filesystem::path& server,
                               const std::filesystem::path& install, const std::filesystem::path& stage_dir,
                               const platform::Clock& clock = platform::system_clock());

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_dedicated
