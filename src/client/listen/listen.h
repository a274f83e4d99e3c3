// The listen server: a complete game server, the one `orvik-server` runs, hosted on a thread "listen-server"
// inside the client and joined over the loopback address like any remote server. `listen::start` boots it
// (its start-up console lines, three seconds of play, the bots) and `listen::wait_boot` waits for its join
// address; `listen::stop` ends it and hands back its run report. While it runs the client's other threads
// reach it only through process-wide queues (commands, control requests and their replies, console lines
// and their results, the debug drawing lists), each behind its own lock and never two locks at once; the run
// loop drains them between 100 ms slices of play. One listen server runs in a process at a time.
//
//   auto host = listen::start_and_wait(install, settings);  // or start() now, wait_boot() later
//   net::client::connect_to(..., host->address, ...);
//   devctrl::Json report = listen::stop(*host);
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "devctrl/protocol.h"
#include "net/address.h"
#include "platform/thread.h"
#include "server/core/server.h"
#include "util/channel.h"
#include "util/poison_mutex.h"

namespace listen {

inline constexpr std::string_view kTarget = "orvik::listen";
inline constexpr std::string_view kAlreadyRuns = "a listen server already runs in this process";
inline constexpr std::string_view kNoSocket = "cannot bind a UDP socket";
inline constexpr std::string_view kDiedWhileStarting = "the listen server died while starting";
inline constexpr std::string_view kRequestQueueGone = "the listen server's request queue is gone";
inline constexpr std::chrono::seconds kBootPlay{3};
inline constexpr std::chrono::milliseconds kSlice{100};
inline constexpr std::uint16_t kFirstPort = 28960;
inline constexpr std::uint16_t kLastPort = 28963;

// What starts a listen server; every field is copied into its thread.
struct ListenSettings {
  std::optional<std::uint32_t> bots_override;  // the "bots" count; none: bot_count
  std::string map;
  std::string fs_game;  // may be empty
  std::vector<std::pair<std::string, std::string>> cvars;
  std::optional<std::string> gametype;  // none: "war" with its time and score limits off
  std::optional<std::string> rotation;  // none: built from the game type and the map
  std::uint32_t bot_count = 0;
  std::uint16_t port = 0;  // 0: the system chooses
  bool devmap = false;
};

// Makes the server a listen thread runs, from the install and the start-up words; the real one is
// `orvik-server`'s (its rules and content, not dedicated). Tests hand in a server of their own.
using ServerMaker = std::function<std::expected<std::unique_ptr<server::Server>, std::string>(
    const std::filesystem::path& install, std::span<const std::string> words)>;
ServerMaker real_server();

// The console lines of a boot before its three seconds of play, in order; a setting that would smuggle a
// second command into them (";", CR or LF anywhere, a map or game type that is no plain name) is refused.
std::expected<std::vector<std::string>, std::string> boot_lines(const ListenSettings& settings);
// The two lines after those three seconds: "set bot_count N" and "bots n".
std::vector<std::string> bot_lines(const ListenSettings& settings);

using BootReply = std::expected<net::Address, std::string>;

// A listen server whose start is not yet confirmed. Dropping it unwaited stops its server and joins it.
struct ListenBoot {
  ListenBoot() = default;
  ListenBoot(ListenBoot&&) noexcept = default;
  ListenBoot& operator=(ListenBoot&&) noexcept;
  ~ListenBoot();

  std::shared_ptr<util::Channel<BootReply>> reply;
  std::shared_ptr<devctrl::Json> report;  // written by the thread before it ends
  platform::Thread thread;
};

// The handle of a running listen server. Its stop flag is the thread's stop request; dropping the handle
// stops and joins it as `stop` does, the report discarded.
struct ListenServer {
  net::Address address;  // 127.0.0.1 and the bound port
  std::shared_ptr<devctrl::Json> report;
  platform::Thread thread;
};

// The first of 28960 to 28963 that binds on 0.0.0.0 (closed again at once), else 0. Another program may bind
// it before the listen server does: the server then takes the next port, kPortTries ports in all.
std::uint16_t pick_port();
inline constexpr std::uint16_t kPortTries = kLastPort - kFirstPort + 1;

std::expected<ListenBoot, std::string> start(const std::filesystem::path& install, ListenSettings settings,
                                             ServerMaker make_server = real_server());
// Blocks until the boot replies.
std::expected<ListenServer, std::string> wait_boot(ListenBoot boot);
std::expected<ListenServer, std::string> start_and_wait(const std::filesystem::path& install, ListenSettings settings,
                                                        ServerMaker make_server = real_server());
// Stops and joins the thread and returns its run report: null when the start failed, the thread ended on an
// internal failure, or it was stopped before.
devctrl::Json stop(ListenServer& server);

struct Pending {
  bool operator==(const Pending&) const = default;
};
// What a posted request has come to: the server's answer (its reply or its error text), still pending, or
// the error that no answer can come.
using RequestAnswer = std::expected<std::variant<std::expected<devctrl::Json, std::string>, Pending>, std::string>;

// Polled once per frame with the same request (keyed by its `seq`) until it is answered: the first call
// queues it, later ones find it queued, and the answer is handed out once.
RequestAnswer post_request(const devctrl::ControlRequest& request);
// Queued for the next pass of this or a later listen server.
void queue_command(std::string_view text);
// False when no listen server runs or the text could not be queued: the caller handles the line itself.
bool queue_console_line(std::string_view text);

struct ConsoleResult {
  std::string line;
  std::string output;  // empty when the server printed nothing or did not take the line
  bool not_handled = false;
  bool operator==(const ConsoleResult&) const = default;
};
// The results since the last call, in order.
std::vector<ConsoleResult> take_console_results();
bool is_running();

// The process-wide side of the listen server.
struct ListenShared {
  util::PoisonMutex<std::vector<std::string>> commands;
  // A request stays queued while the server works on it, so that a poll meanwhile does not queue it again.
  struct QueuedRequest {
    devctrl::ControlRequest request;
    bool taken = false;
  };
  util::PoisonMutex<std::vector<QueuedRequest>> requests;
  util::PoisonMutex<std::vector<std::pair<std::uint64_t, std::expected<devctrl::Json, std::string>>>> replies;
  util::PoisonMutex<std::vector<std::string>> console_lines;
  util::PoisonMutex<std::vector<ConsoleResult>> console_results;
  std::atomic<bool> running{false};
  std::atomic<bool> claimed{false};  // a listen thread exists
};
ListenShared& shared();

// The run report's pieces, each from what the server holds.
struct FramePercentiles {
  std::optional<double> tick_p50, tick_p99, net_p50;
};
FramePercentiles frame_percentiles(std::span<const server::FrameTiming> frames);
// The human player in game (not a bot) of the highest slot; null when there is none.
devctrl::Json person(const server::Server& server);
devctrl::Json run_report(const server::Server& server, std::span<const server::FrameTiming> frames, std::uint32_t bots,
                         const devctrl::Json& person);

}  // namespace listen
