// Helpers of the browser stages: whether a folder holds the browser build, and the text of a command the
// browser client has no engine for.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "util/channel.h"

namespace harness::web_match {

// True when both "{folder}/serve.py" and "{folder}/pkg/orvik_bg.wasm" exist.
bool web_files(const std::filesystem::path& folder);

// "no engine command {command}"
std::string no_engine_command(std::string_view command);

// The thread body that reads a browser child's report lines: each line that begins "REPORT " has the rest
// of it (possibly empty) sent over the channel; other lines are dropped. At the end of the output, or at a
// read error, the pipe and the channel are closed, so the stage sees the channel close.
void report_reader(platform::Fd output, std::shared_ptr<util::Channel<std::string>> channel);

}  // namespace harness::web_match
