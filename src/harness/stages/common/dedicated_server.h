// The real orvik-server as a client stage runs it: started on a free UDP port with bots on mp_ruins, typed
// into through its standard input, read through one output reader thread that fills a line store and the
// server's log file, and stopped with "quit" (killed when it does not go). Only the stage thread uses a
// ServerProc; the line store is shared with the reader under its mutex, and every line added wakes all
// waiters, so no waiter misses one.
//
//   auto server = stages::start_server({.program = exe, .install = install, .folder = dir, .bot_count = 4,
//                                        .log_file = dir / "server.log"});
//   if (!server) return StageReport::failed(name, server.error().message);
//   const auto status = stages::server_command(*server, "status", std::chrono::seconds(10));
//   const auto exit_code = stages::stop_server(std::move(*server));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "util/error.h"

namespace harness::stages {

// The last line of a line store once the server's output has closed: a NUL and "end of output", which no
// line the server prints can be.
inline constexpr std::string_view kEndOfOutput{"\0end of output", 14};

// The server's output lines so far, without their line ends; it only grows.
struct LineStore {
  std::mutex mutex;
  std::condition_variable added;
  std::vector<std::string> lines;
};

// The output reader thread's body: reads `output` in lines through an 8 KiB buffer (a "\r" before the "\n"
// dropped; a last line without "\n" still counts), writes each to `log` with "\n" (a failed write is
// ignored) and then appends it to the store, waking all waiters, the lines of one read together; bytes that
// are not UTF-8 read as U+FFFD. At the end of the output or at a read error it appends kEndOfOutput, wakes
// all waiters and closes both.
void read_server_output(std::shared_ptr<LineStore> store, platform::Fd output, platform::Fd log);

// The reading of read_server_output for any reader of a program's output: every line of `output` through an
// 8 KiB buffer, without its line end (a "\r" before the "\n" dropped; a last line without "\n" still
// counts), handed to `take` until it answers false, the output ends or a read fails. `drained`, when given,
// is called once the lines of each read are handed over, before the next read can wait, and at the end.
void read_output_lines(const platform::Fd& output, const std::function<bool(std::string)>& take,
                       const std::function<void()>& drained = {});

// A running dedicated server owned by the stage that started it. Dropping it kills the server's process
// group, reaps it and joins the reader, whose output has closed with the process.
struct ServerProc {
  std::shared_ptr<LineStore> lines;
  std::jthread reader;
  platform::ChildProcess process;
  platform::Fd input;  // the write end of the server's standard input
  std::uint16_t port = 0;
};

struct ServerStart {
  std::filesystem::path program;
  std::filesystem::path install;
  std::filesystem::path folder;  // the server's working folder
  std::uint32_t bot_count = 0;
  std::filesystem::path log_file;
  std::optional<std::filesystem::path> control_file;  // turns the control listener on, on a port of its choice
};

inline constexpr std::chrono::seconds kMapLoadLimit{240};
inline constexpr std::chrono::seconds kStopLimit{15};

// Starts the server with "--install", "+set net_port <free port>", "+set g_gametype war",
// "+set bot_count <n>", "+map mp_ruins" and, with a control file, "--control 0 --control-file <file>"; its
// standard error stays ours. Ready once the line "map mp_ruins loaded ..." reports " 0 script errors", which
// it must print within kMapLoadLimit on `clock`; output that ends first fails at once. Failures: "no free port: {}", "cannot start orvik-server:
// {}" (the start or the log file), "the server's map did not load cleanly: {line}", "orvik-server never
// loaded the map (see {log})"; a server that was started is killed then.
util::Result<ServerProc> start_server(const ServerStart& start, const platform::Clock& clock = platform::system_clock());

// Types "quit" and waits up to kStopLimit for the server to end: its exit code (a signal as the watchdog
// words it), or nothing when it had to be killed.
std::optional<std::int32_t> stop_server(ServerProc server, const platform::Clock& clock = platform::system_clock());

// Types the command and then "echo end-of-{N}" (N the lines stored before it) and waits up to `limit` for
// that marker: every line from line N on (the marker or kEndOfOutput, whichever came, among them). Nothing
// when the input is closed, the marker does not come in time, or the output had closed before the command.
std::optional<std::vector<std::string>> server_command(ServerProc& server, std::string_view command,
                                                       std::chrono::nanoseconds limit,
                                                       const platform::Clock& clock = platform::system_clock());

}  // namespace harness::stages
