// Helpers of the browser stages: whether a folder holds the browser build, and the text of a command the
// browser client has no engine for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "util/channel.h"
#include "util/error.h"

namespace harness::web_match {

// True when both "{folder}/serve.py" and "{folder}/pkg/orvik_bg.wasm" exist.
bool web_files(const std::filesystem::path& folder);

// "no engine command {command}"
std::string no_engine_command(std::string_view command);

inline constexpr std::uint16_t kPageServerPort = 18092;

// POSTs the JSON body to the path of the page server on 127.0.0.1 and answers the response's body (cut to
// its Content-Length when it gives one), whatever its status code, for the page server words its own errors
// in its answer. Failures: the system's text of a connect, write or read; "bad HTTP status line: {line}";
// "the HTTP answer has no end of its headers"; "the HTTP body is shorter than its Content-Length".
util::Result<std::string> http_post(std::string_view path, std::string_view body,
                                    std::uint16_t port = kPageServerPort);

// The thread body that posts one control request to the page server's "/control" and sends the outcome
// (the answer, or the failure's text) over the channel.
void post_control(std::string request, std::shared_ptr<util::Channel<util::Result<std::string>>> channel,
                  std::uint16_t port = kPageServerPort);

// The thread body that reads a browser child's report lines: each line that begins "REPORT " has the rest
// of it (possibly empty) sent over the channel; other lines are dropped. At the end of the output, or at a
// read error, the pipe and the channel are closed, so the stage sees the channel close.
void report_reader(platform::Fd output, std::shared_ptr<util::Channel<std::string>> channel);

}  // namespace harness::web_match
