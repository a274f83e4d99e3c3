// Helpers of the browser stages: whether a folder holds the browser build, and the text of a command the
// browser client has no engine for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace harness::web_match {

// True when both "{folder}/serve.py" and "{folder}/pkg/orvik_bg.wasm" exist.
bool web_files(const std::filesystem::path& folder);

// "no engine command {command}"
std::string no_engine_command(std::string_view command);

}  // namespace harness::web_match
