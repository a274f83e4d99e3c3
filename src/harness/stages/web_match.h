// Helpers of the browser stages: whether a folder holds the browser build, and the text of a command the
// browser client has no engine for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::web_match {

// True when both "{folder}/serve.py" and "{folder}/pkg/orvik_bg.wasm" exist.
bool web_files(const std::filesystem::path& folder);

// "no engine command {command}"
std::string no_engine_command(std::string_view command);

// The members of the list, in order, that the set does not hold.
std::vector<std::int64_t> missing_values(std::span<const std::int64_t> list, const std::set<std::int64_t>& held);

// The first line of a browser log that tells of a GPU failure, trimmed; nothing when there is none or the
// file cannot be read (a missing log is no GPU failure).
std::optional<std::string> browser_gpu_errors(const std::filesystem::path& log);

}  // namespace harness::web_match
