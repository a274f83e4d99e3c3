// The web-join and web-download stages: the browser build in a headless Chromium joins a game server that
// runs inside the driver with a WebTransport endpoint, among nine bots, and is judged from the page's report
// and from the server. web-download plays a custom map the browser's install lacks, so the page must
// download it, and visits a second time with the same profile to find it kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/stage/stage.h"
#include "harness/stages/web/web_match.h"

namespace harness::web_join {

struct WebJoinConfig {
  std::string_view name;
  bool download = false;
};
inline constexpr WebJoinConfig kJoin{"web-join", false};
inline constexpr WebJoinConfig kDownload{"web-download", true};
inline constexpr std::uint16_t kPort = 18091;
inline constexpr std::uint32_t kBots = 9;

std::string_view map_of(const WebJoinConfig& config);

// A number of the page's report: a JSON number, or a text that reads as one; else NaN.
double report_number(const nlohmann::json* value);
// The number after the first word "received" of the text; NaN without one.
double received_count(std::string_view text);
// The texts of the report's "saved" list; empty when it is no list.
std::vector<std::string> saved_paths(const nlohmann::json& report);

// The page address for the WebTransport port and the query-safe certificate hash.
std::string page_address(std::uint16_t port, std::string_view cert);

// The console lines that set the match up on the map, before "bots 9".
std::vector<std::string> setup_lines(std::string_view map);

// The judgement of the visits: metrics, the note and every problem, in check order.
StageReport judge_visits(const WebJoinConfig& config, const web_match::BrowserRun& first,
                         const std::optional<web_match::BrowserRun>& second);

// The server's install for web-download in `work`: every top-level entry of the game install but usermaps
// linked in, and mp_ruins.ff copied as usermaps/mp_ruinscopy/mp_ruinscopy.ff. Nothing when the install has
// no mp_ruins.ff (the stage is Skipped); an error for a file operation that fails.
util::Result<std::optional<std::filesystem::path>> build_download_install(const std::filesystem::path& install,
                                                                          const std::filesystem::path& work);

util::Result<StageReport> run(const StageCtx& ctx, const WebJoinConfig& config, const web_match::WebTools& tools);
util::Result<StageReport> run_join(const StageCtx& ctx);
util::Result<StageReport> run_download(const StageCtx& ctx);

}  // namespace harness::web_join
