// The web-client stage: the browser build in a headless Chromium plays its flythrough once on WebGL2 and
// once on WebGPU, served by the local web server, and the page's own measurements come back as metrics. It
// passes when the WebGL2 run drew surfaces.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/stage/stage.h"
#include "harness/stages/web/web_match.h"
#include "platform/clock.h"
#include "util/channel.h"

namespace harness::web_client {

inline constexpr std::string_view kName = "web-client";
inline constexpr std::uint16_t kPort = 18090;

// "http://localhost:18090/?dev-install=/install&autostart&flythrough&report=120&backend={backend}"
std::string page_address(std::string_view backend);

inline constexpr std::chrono::seconds kReportLimit{300};

// The browser adapter probe of one back end: the browser on the page over its DevTools pipe, with a private
// profile ("orvik-web-{pid}-{backend}-…"), until the first line of `reports` that is a JSON object (the
// page's report; other lines are dropped), the limit or the browser's end: "the page sent no report within
// {} s", the DevTools session's error. The browser is ended and its profile removed before it returns.
std::expected<nlohmann::json, std::string> adapter_probe(const std::filesystem::path& browser, std::string_view backend,
                                                         const std::string& address, const std::filesystem::path& log,
                                                         util::Channel<std::string>& reports,
                                                         std::chrono::nanoseconds limit,
                                                         const platform::Clock& clock = platform::system_clock());

enum class Next : std::uint8_t { Go, Stop };

// Folds one back end's outcome (the page's report or an error text) into the report: notes, the four
// "{backend}_…" metrics, Passed once WebGL2 drew a surface, or Failed with the error, which stops the stage.
// A WebGPU report that found an adapter is judged by the browser's log as well.
Next record_backend(StageReport& report, std::string_view backend,
                    const std::expected<nlohmann::json, std::string>& result, const std::filesystem::path& browser_log);

// The stage with its tools already looked up.
util::Result<StageReport> run_with(const StageCtx& ctx, const web_match::WebTools& tools);
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::web_client
