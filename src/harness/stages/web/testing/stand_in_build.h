// A stand-in for the client's browser build, for the browser stages' tests: "{dir}/web" with a serve.py that
// serves the one page on every GET, prints each report the page POSTs to /report as a "REPORT {json}" line,
// and answers the control endpoint (/control) from a fixed state table (a state request gets the table's
// member its path names, a wait succeeds at once), and a placeholder pkg/orvik_bg.wasm.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "testkit/temp_dir.h"

namespace harness::web_testing {

// The folder written: the page, and the state table the control endpoint answers from.
std::filesystem::path stand_in_build(const testkit::TempDir& dir, std::string_view page,
                                     const nlohmann::json& state = nlohmann::json::object());

}  // namespace harness::web_testing
