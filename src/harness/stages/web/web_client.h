// The web-client stage: the browser build in a headless Chromium plays its flythrough once on WebGL2 and
// once on WebGPU, served by the local web server, and the page's own measurements come back as metrics. It
// passes when the WebGL2 run drew surfaces.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/stage/stage.h"
#include "harness/stages/web/web_match.h"

namespace harness::web_client {

inline constexpr std::string_view kName = "web-client";
inline constexpr std::uint16_t kPort = 18090;

// "http://localhost:18090/?dev-install=/install&autostart&flythrough&report=120&backend={backend}"
std::string page_address(std::string_view backend);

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
