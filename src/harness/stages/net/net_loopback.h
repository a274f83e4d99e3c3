// The net-loopback stage: the protocol layer alone, without game server, rules or data. One synthetic
// server and eight synthetic clients inside the driver exchange datagrams over real UDP on 127.0.0.1, every
// endpoint behind an impaired link (10% loss, 2% duplicates, 5% reordering) for 300 ticks, then 12 clean
// ticks. It checks the connectionless handshake, reliable server commands, delta-coded snapshots against
// `expected_frame`, usercmds, voice relay, the demo client 0 records and plays back, and a file download
// from a server thread over impaired links. It reads no install, so it never skips.
//
//   auto report = harness::net_loopback::run(ctx);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/netclient/lossy_link.h"
#include "harness/stage/stage.h"
#include "net/file.h"
#include "net/session.h"
#include "net/snapshot.h"
#include "net/voice.h"

namespace harness::net_loopback {

inline constexpr std::size_t kClients = 8;
inline constexpr std::int32_t kTicks = 312;
inline constexpr std::int32_t kImpairedTicks = 300;
inline constexpr std::int32_t kCommandTicks = 100;
inline constexpr std::int32_t kTickMs = 33;
inline constexpr std::size_t kEntities = 32;
inline constexpr LinkOdds kImpaired{.loss = 0.10f, .duplicate = 0.02f, .reorder = 0.05f};
inline constexpr std::uint64_t kServerSeed = 11;
inline constexpr std::uint16_t kQportBase = 1000;
inline constexpr std::uint32_t kUsercmdsPerTick = 4;
inline constexpr std::uint64_t kMinUsercmds = 4'800;
inline constexpr std::uint64_t kMinArrivals = 180;  // snapshots per client, voice frames per listener

// The link seed of client k: clients 2m and 2m + 1 share one, so a pair draws the same impairment.
constexpr std::uint64_t client_seed(std::size_t k) { return 100 + (k | 1u); }

// What the server sends client `client` at tick `tick`, as the client decodes it; its snapshot number is
// left 0 (a comparison takes the received frame's).
net::SnapshotFrame expected_frame(std::int32_t tick, std::uint16_t client);

struct ClientOutcome {
  std::vector<std::string> commands;  // reliable command texts, in arrival order
  std::vector<net::ServerVoice> voice;
  std::optional<net::SnapshotFrame> last;
  std::uint64_t accepted = 0;  // snapshots
};

// What the ticks leave for the checks.
struct Outcome {
  std::vector<ClientOutcome> clients;
  std::vector<net::VoiceBlock> sent_voice;  // the speaker's blocks; index = sequence number
  std::uint64_t usercmds = 0;              // received by the server
};

// The failure texts of the checks after the last tick, in order: per client its commands, last frame,
// mismatch and snapshot count; the usercmd total; each listener's voice and the speaker's.
std::vector<std::string> judge(const Outcome& outcome);

// Reads the demo back against what client 0 recorded and received, then plays it to its end; nothing when
// it all agrees, else one failure text.
std::optional<std::string> check_demo(const std::filesystem::path& demo, std::span<const net::SnapshotFrame> recorded,
                                      std::span<const std::string> commands);

// Writes a generated 300,000-byte "mp_dl.ff" into the folder and downloads it from a server thread over
// impaired links on both sides; nothing when the copy arrives whole, else one failure text. Leaves no file.
std::optional<std::string> check_download(const std::filesystem::path& stage_dir);

// The download check's server: until `stop` is set, answers challenges and requests for the one offered
// file (listed as `offered`, read from `path`) through its link.
void file_server(LossyLink& link, const net::File& offered, const std::filesystem::path& path,
                 const std::atomic<bool>& stop);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_loopback
