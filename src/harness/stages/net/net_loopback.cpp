/*
 * Runs several clients against a small server over real UDP sockets on the loopback address, with
 * each socket behind a LossyLink, and judges what came through. run does the handshake, then plays
 * a fixed number of ticks on one thread, moving both ends in turn and gathering an Outcome for
 * judge. Index k names the same client in the pending, session, client and outcome lists.
 * expected_frame makes both the frames sent and the frames judged. What client 0 received is also
 * written to a demo, which check_demo reads and plays back; check_download then fetches a file
 * from a server on a second thread.
 */
#include "harness/stages/net/net_loopback.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "assets/crc/crc.h"
#include "harness/netclient/client_state.h"
#include "net/challenge.h"
#include "net/connect.h"
#include "net/connection.h"
#include "net/connectionless.h"
#include "net/demo.h"
#include "net/download.h"
#include "net/oob.h"
#include "net/reliable.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/whole_file.h"
#include "util/check.h"

namespace harness::net_loopback {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStage = "net-loopback";
constexpr std::string_view kDemoName = "loopback.ovkdemo";
// The failure text in run spells this out as 30 s, so the two change together.
constexpr auto kHandshakeLimit = 30s;
// The longest a drain waits for its first datagram. With 8 clients a handshake pass idles at most
// 2 + 8 * 1 = 10 ms and a tick at most 8 * 2 + 2 = 18 ms.
constexpr auto kServerWait = 2ms;
constexpr auto kTickClientWait = 2ms;
constexpr auto kHandshakeClientWait = 1ms;
// The value written with each demo record: those of tick 3 carry 15. Commands and snapshots of one
// tick share it.
constexpr std::int32_t kDemoValuePerTick = 5;
// Simulated time. The tick loop is not paced by a clock, so the byte rates are divided by this and
// not by the time the run took.
constexpr double kServerSeconds = kTicks * kTickMs / 1000.0;  // 10.296
// Radians per sample, so one cycle of the tone takes about 18.2 samples.
constexpr double kPhaseStep = 0.34557518;
constexpr double kToneLevel = 10'000;
constexpr std::uint64_t kDownloadServerSeed = 31;
constexpr std::uint64_t kDownloadClientSeed = 33;
constexpr std::size_t kDownloadBytes = 300'000;
// Measured on the playback's manual clock: at 10 ms a pump it allows 3000 pumps, however long they
// really take.
constexpr auto kDemoPlayLimit = 30s;
constexpr auto kDemoPumpStep = 10ms;
constexpr auto kFileServerWait = 10ms;

// Port 0 lets the system choose a free port, so the real address has to be asked of the link once
// it is bound.
const net::Address kLoopback = net::Address::v4({127, 0, 0, 1}, 0);

// Each point that takes datagrams waits once for the first, then takes what is queued without waiting.
template <class Take>
void drain(net::Transport& socket, std::span<std::uint8_t> buffer, std::chrono::milliseconds first_wait, Take take) {
  // A receive error ends the drain just as an empty queue does and is not reported. The bytes
  // handed to `take` lie in the shared buffer and are overwritten by the next receive, so a
  // callback must copy what it wants to keep.
  net::RecvTimeout wait = first_wait;
  for (;;) {
    const net::RecvResult got = socket.recv(buffer, wait);
    wait = std::nullopt;
    if (!got || !*got) return;
    take((*got)->from, std::span<const std::uint8_t>(buffer.data(), (*got)->size));
  }
}

struct NoInfo final : net::netsv::InfoSource {
  net::InfoList server_info() const override { return {}; }
};

// The protocol's connectionless side with nothing offered.
struct Connectionless {
  Connectionless(const net::oob::ChallengeKey& key, std::span<const net::File> offered)
      : key(key), limiter(key), offered(offered) {}
  // Called afresh for each message, while the key and the limiter live on in this object between
  // calls.
  net::netsv::ServerFacts facts() { return {key, info, offered, limiter, net::netsv::QueryRate{}}; }

  net::oob::ChallengeKey key;
  NoInfo info;
  net::netsv::QueryLimiter limiter;
  // Not owned: the files must outlive this object. run offers none, file_server exactly one.
  std::span<const net::File> offered;
};

// A connect request the server has taken, at most one for each address. After the handshake, run
// turns the address and qport into a server session.
struct Accepted {
  net::Address from;
  std::uint16_t qport = 0;
  std::string name;
  std::string password;
};

// One client during the ticks. The link is held by pointer, so it can pass from the handshake's
// list to this one without the LossyLink itself moving.
struct LoopbackClient {
  net::ClientSession session;
  std::unique_ptr<LossyLink> link;
  ClientOutcome seen;
};

// The phase belongs to the caller and carries over from block to block, so successive blocks join
// into one unbroken wave. From phase 0 the first sample is sin(0.34557518) * 10000, cut to 3387.
std::array<std::int16_t, net::voice::kBlockSamples> tone(double& phase) {
  std::array<std::int16_t, net::voice::kBlockSamples> samples{};
  for (std::int16_t& sample : samples) {
    phase += kPhaseStep;
    const double value = std::clamp(std::sin(phase) * kToneLevel, -32'768.0, 32'767.0);
    sample = static_cast<std::int16_t>(value);
  }
  return samples;
}

std::vector<std::uint8_t> download_bytes() {
  std::vector<std::uint8_t> bytes(kDownloadBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The unsigned product wraps at 32 bits by design, giving the same varied bytes on each run.
    // Byte 1 is 1538481 >> 13 = 187; byte 2 is 3076962 >> 13 = 375, whose low eight bits are 119.
    const auto word = static_cast<std::uint32_t>(static_cast<std::uint32_t>(i) * 1'538'481u);
    bytes[i] = static_cast<std::uint8_t>((word >> 13) & 0xFF);
  }
  return bytes;
}

std::string io_text(const net::IoError& error) { return error.message(); }

// Clean-up only: a file that is already gone, or cannot be removed, does not change the verdict.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

// A pure function of tick and client, which lets judge rebuild the frame instead of storing each
// one sent. At tick 10 client 2 stands at x = 3.5 * 10 + 2 = 37, and entity 3 at x = 50 * 3 + 2 *
// 10 = 170. The client number shifts the player only; the entities are the same for all clients.
net::SnapshotFrame expected_frame(std::int32_t tick, std::uint16_t client) {
  net::SnapshotFrame frame = net::snapshot::new_frame();
  frame.server_time = kTickMs * tick;
  frame.player_state.command_time = kTickMs * tick;
  frame.player_state.origin[0] = 3.5f * static_cast<float>(tick) + static_cast<float>(client);
  frame.player_state.origin[1] = 2;
  frame.player_state.origin[2] = 8;
  frame.player_state.view_angles[0] = 0;
  // Wrapped to stay below 360: tick 121 gives 363 and so 3.
  frame.player_state.view_angles[1] = static_cast<float>((3 * tick) % 360);
  frame.player_state.view_angles[2] = 0;
  frame.entities.reserve(kEntities);
  for (std::uint16_t n = 0; n < kEntities; ++n) {
    net::EntityState entity{};
    entity.number = n;
    entity.type = 1;
    entity.origin[0] = static_cast<float>(50 * n + 2 * tick);
    entity.origin[1] = static_cast<float>(n);
    entity.angles[1] = std::fmod(static_cast<float>(5 * tick + n), 360.0f);
    frame.entities.push_back(entity);
  }
  // Quantized here, so that the sent frame and the one judge rebuilds have gone through the same
  // rounding.
  return net::snapshot::quantize_frame(std::move(frame));
}

// Gathers all the failures instead of stopping at the first; an empty list is a pass. Snapshots
// and voice may be lost, so they are held to minimum counts, but the reliable commands must all
// arrive, once each and in order.
std::vector<std::string> judge(const Outcome& outcome) {
  std::vector<std::string> failures;
  std::vector<std::string> expected;
  for (std::int32_t t = 1; t <= kCommandTicks; ++t) expected.push_back(fmt::format("s{}", t));
  for (std::size_t k = 0; k < outcome.clients.size(); ++k) {
    const ClientOutcome& client = outcome.clients[k];
    if (client.commands != expected) {
      failures.push_back(
          fmt::format("client {}: reliable commands wrong ({} of {} arrived)", k, client.commands.size(), kCommandTicks));
    }
    std::uint64_t mismatches = 0;
    if (!client.last) {
      failures.push_back(fmt::format("client {}: no snapshot", k));
    } else {
      // The tick is worked back from the snapshot's own time, so a client that stopped early is
      // still compared with the right frame, and the early stop is reported separately.
      const std::int32_t tick = client.last->server_time / kTickMs;
      net::SnapshotFrame wanted = expected_frame(tick, static_cast<std::uint16_t>(k));
      // expected_frame does not set the frame's number, so it is taken over from the arrived one
      // and plays no part in the comparison.
      wanted.number = client.last->number;
      if (!same_frame(*client.last, wanted)) ++mismatches;
      if (client.last->server_time != kTicks * kTickMs) {
        failures.push_back(fmt::format("client {}: stopped at tick {} of {}", k, tick, kTicks));
      }
    }
    if (mismatches > 0) failures.push_back(fmt::format("client {}: a snapshot differs from the server's", k));
    if (client.accepted < kMinArrivals) {
      failures.push_back(fmt::format("client {}: only {} snapshots arrived", k, client.accepted));
    }
  }
  if (outcome.usercmds < kMinUsercmds) failures.push_back(fmt::format("server received only {} usercmds", outcome.usercmds));
  // Starts at 1 because client 0 is the speaker, whose own list must stay empty and is looked at
  // after the loop.
  for (std::size_t k = 1; k < outcome.clients.size(); ++k) {
    const std::vector<net::ServerVoice>& heard = outcome.clients[k].voice;
    std::set<std::uint16_t> sequences;
    std::size_t good_entries = 0;
    for (const net::ServerVoice& entry : heard) {
      // The speaker's sequence number serves as the index into sent_voice, so it is checked
      // against the size before the lookup.
      const bool good = entry.talker == 0 && entry.sequence < outcome.sent_voice.size() &&
                        entry.block == outcome.sent_voice[entry.sequence];
      if (!good) {
        failures.push_back(fmt::format("client {}: a voice frame differs from the speaker's", k));
        // One bad entry is enough to fail the client; the scan ends there to avoid a line for
        // each.
        break;
      }
      sequences.insert(entry.sequence);
      ++good_entries;
    }
    // Against the good entries scanned: a bad one that ended the scan is no duplicate.
    if (sequences.size() != good_entries) failures.push_back(fmt::format("client {}: a voice frame arrived twice", k));
    if (heard.size() < kMinArrivals) failures.push_back(fmt::format("client {}: only {} voice frames arrived", k, heard.size()));
  }
  if (!outcome.clients.empty() && !outcome.clients[0].voice.empty()) {
    failures.push_back("the speaker heard their own voice");
  }
  return failures;
}

// Returns the first fault found, or nothing when the demo is good. The file is read twice: first
// record by record against what was recorded, then played through a client connection, which must
// deliver the same commands and end at the last snapshot.
std::optional<std::string> check_demo(const std::filesystem::path& demo, std::span<const net::SnapshotFrame> recorded,
                                      std::span<const std::string> commands) {
  auto reader = net::snapshot::open_demo(demo);
  if (!reader) return reader.error().text();
  std::vector<net::SnapshotFrame> frames;
  std::vector<std::string> texts;
  for (;;) {
    auto record = net::snapshot::read_demo_record(*reader);
    if (!record) return record.error().text();
    // A record that is read without error but is empty marks the end of the file.
    if (!*record) break;
    if (auto* snapshot = std::get_if<net::demo::Snapshot>(&**record)) {
      frames.push_back(std::move(snapshot->frame));
    } else if (auto* command = std::get_if<net::demo::Command>(&**record)) {
      texts.push_back(std::move(command->text));
    }
  }
  // Equal counts in this message mean that the contents differ.
  if (frames.size() != recorded.size() || !std::ranges::equal(frames, recorded, same_frame)) {
    return fmt::format("{} snapshots read back, {} recorded", frames.size(), recorded.size());
  }
  // Snapshots and commands are compared as two separate lists, so how they were interleaved in the
  // file is not checked.
  if (!std::ranges::equal(texts, commands)) return std::string("the commands read back differ");

  // Playback runs on a clock of its own that each pump moves on, so the demo plays as fast as it reads.
  auto played = net::snapshot::open_demo(demo);
  if (!played) return played.error().text();
  platform::ManualClock clock;
  auto connection = net::client::play_demo(std::move(*played), clock);
  if (!connection) return connection.error().text();
  std::vector<std::string> heard;
  const net::connection::Disconnected* ended = nullptr;
  for (auto elapsed = 0ms; elapsed < kDemoPlayLimit; elapsed += kDemoPumpStep) {
    net::client::pump_connection(*connection, 0ms);
    // Taking the list out leaves it empty for the next pump, so no command is counted twice. This
    // comes before the test for the end, so commands delivered by the last pump are kept.
    for (std::string& text : std::exchange(connection->received_commands, {})) heard.push_back(std::move(text));
    ended = std::get_if<net::connection::Disconnected>(&connection->state);
    if (ended) break;
    clock.advance(kDemoPumpStep);
  }
  if (!ended) return std::string("the demo did not play to its end");
  if (ended->reason != "End of demo") return fmt::format("the demo ended with {}", ended->reason);
  // A recording without snapshots must leave the view without frames too; otherwise the newest
  // frame held must carry the last recorded time.
  const auto& held = connection->view.frames;
  const bool reached = recorded.empty() ? held.empty()
                                        : !held.empty() && held.back().frame.server_time == recorded.back().server_time;
  if (!reached) return std::string("the demo did not reach its last snapshot");
  if (!std::ranges::equal(heard, commands)) return std::string("the played commands differ");
  return std::nullopt;
}

// Answers connectionless messages until `stop` is set. It runs on its own thread, so `link`,
// `offered`, `path` and `stop` must outlive the join. Without a challenge key it returns at once,
// and the fetch on the other side is left without a server.
void file_server(LossyLink& link, const net::File& offered, const std::filesystem::path& path,
                 const std::atomic<bool>& stop) {
  auto key = net::oob::new_challenge_key();
  if (!key) return;
  Connectionless server(*key, std::span(&offered, 1));
  const auto started = Clock::now();
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  while (!stop.load(std::memory_order_acquire)) {
    // The short wait bounds how long a set `stop` can go unnoticed while nothing arrives.
    const net::RecvResult got = link.recv(buffer, kFileServerWait);
    if (!got || !*got) continue;
    const auto message = net::oob::decode(std::span(buffer).first((*got)->size));
    if (!message) continue;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    auto facts = server.facts();
    const net::netsv::ConnectionlessAction action =
        net::netsv::handle_connectionless(facts, (*got)->from, now, *message);
    if (const auto* reply = std::get_if<net::netsv::Reply>(&action)) {
      link.send((*got)->from, net::oob::encode(reply->message));
    } else if (const auto* request = std::get_if<net::netsv::GetFile>(&action)) {
      // The file is opened anew at the offset each request names, so no transfer state is kept
      // here. After a loss the client can simply ask again from where it stands.
      const auto chunks = net::download::open_served_file(path, request->offset);
      if (!chunks) continue;
      for (const net::oob::FileChunk& chunk : *chunks) link.send((*got)->from, net::oob::encode(chunk));
    }
  }
}

// Fetches a generated file through two impaired links and compares it byte for byte. Returns the
// fault, or nothing when the copy is right.
std::optional<std::string> check_download(const std::filesystem::path& stage_dir) {
  const std::filesystem::path source = stage_dir / "mp_dl.ff";
  const std::filesystem::path copy = stage_dir / "mp_dl_got.ff";
  const std::vector<std::uint8_t> bytes = download_bytes();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = platform::replace_file(source, text); !written) return written.error();

  // The download protocol offers a map's file under its place in the usermaps folder; the client's copy
  // lands at the same place under the stage folder and is then moved to its own name beside the source.
  const auto sum = assets::crc::file_checksum(source);
  // A failed checksum leaves 0 here, but that offer is never served: the function returns with the
  // checksum's error before any socket is bound.
  const net::File offered{.name = "usermaps/mp_dl/mp_dl.ff",
                          .size = kDownloadBytes,
                          .crc = sum ? sum->crc : 0};
  const auto destination = net::download::Destination::under(stage_dir, "", offered.name);
  ORVIK_CHECK(destination.has_value(), "check_download: the offered name has a destination");
  // Each return from here on goes through this, so the source, the copy and the usermaps folder
  // are removed whether the download worked or not. The checksum error waits for it too.
  const auto finish = [&](std::optional<std::string> failure) {
    remove_quietly(source);
    remove_quietly(copy);
    std::error_code ignored;
    std::filesystem::remove_all(stage_dir / "usermaps", ignored);
    return failure;
  };
  if (!sum) return finish(sum.error().text());

  auto server_socket = net::transport::bind_socket(kLoopback);
  if (!server_socket) return finish(io_text(server_socket.error()));
  auto client_socket = net::transport::bind_socket(kLoopback);
  if (!client_socket) return finish(io_text(client_socket.error()));
  // Each end has its own seed, so the two directions do not draw the same run of losses.
  LossyLink server_link(std::move(*server_socket), kImpaired, kDownloadServerSeed);
  LossyLink client_link(std::move(*client_socket), kImpaired, kDownloadClientSeed);
  const net::Address server_address = server_link.local_addr();

  std::atomic<bool> stop{false};
  platform::Thread thread("net-loopback-dl",
                          [&](std::stop_token) { file_server(server_link, offered, source, stop); });
  net::download::Progress progress;
  const std::atomic<bool> cancel{false};
  const auto fetched = net::download::fetch_file(client_link, server_address, offered, *destination, progress, cancel);
  // Must come before the join: the server loop leaves only on this flag and ignores the thread's
  // own stop token, so joining first would wait for ever.
  stop.store(true, std::memory_order_release);
  // A server thread that failed is absorbed here: the fetched file alone decides.
  (void)thread.join();
  if (!fetched) return finish(fetched.error());

  std::error_code moved;
  // The server thread has ended by now, and the source keeps its own name, so the comparison below
  // reads the fetched file and not the original.
  std::filesystem::rename(destination->path(), copy, moved);
  if (moved) return finish(fmt::format("{}: {}", copy.string(), moved.message()));
  const auto got = platform::read_whole_file(copy, kDownloadBytes + 1);
  if (!got) return finish(fmt::format("{}: {}", copy.string(), got.error().message()));
  return finish(*got == bytes ? std::nullopt : std::optional<std::string>("the file arrived different"));
}

// An error is returned when the stage cannot do its work, as with a socket, a key or the demo
// file. What the protocol gets wrong becomes a failed report instead.
util::Result<StageReport> run(const StageCtx& ctx) {
  auto server_socket = net::transport::bind_socket(kLoopback);
  if (!server_socket) return util::fail(io_text(server_socket.error()));
  LossyLink server_link(std::move(*server_socket), kImpaired, kServerSeed);
  const net::Address server_address = server_link.local_addr();
  auto key = net::oob::new_challenge_key();
  if (!key) return util::fail(key.error());
  Connectionless connectionless(*key, {});
  // One clock for both ends of the handshake: each pass hands the same elapsed time to the
  // clients' resends and to the server.
  const auto start = Clock::now();

  struct Pending {
    std::unique_ptr<LossyLink> link;
    net::Connector connector;
  };
  std::vector<Pending> pending;
  for (std::size_t k = 0; k < kClients; ++k) {
    auto socket = net::transport::bind_socket(kLoopback);
    if (!socket) return util::fail(io_text(socket.error()));
    // Each client has its own socket, seed and qport, and the qport must be the same one its
    // session gets after the handshake.
    pending.push_back({std::make_unique<LossyLink>(std::move(*socket), kImpaired, client_seed(k)),
                       net::connect::new_connector(server_address, static_cast<std::uint16_t>(kQportBase + k),
                                                   fmt::format("p{}", k), "")});
  }

  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  std::vector<Accepted> accepted;
  const auto all_connected = [&] {
    return std::ranges::all_of(pending, [](const Pending& p) {
      return std::holds_alternative<net::Connector::Connected>(p.connector.state);
    });
  };
  // Each pass lets the clients resend, the server answer and the clients read, so a datagram lost
  // in either direction is made up for in a later pass.
  while (!all_connected() && Clock::now() - start < kHandshakeLimit) {
    const auto m = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    for (Pending& p : pending) net::connect::resend(p.connector, static_cast<std::uint32_t>(m.count()), *p.link);
    std::vector<std::pair<net::Address, net::OobMessage>> replies;
    drain(server_link, buffer, kServerWait, [&](const net::Address& from, std::span<const std::uint8_t> bytes) {
      auto message = net::oob::decode(bytes);
      if (!message) return;
      auto facts = connectionless.facts();
      auto action = net::netsv::handle_connectionless(facts, from, m, std::move(*message));
      if (auto* reply = std::get_if<net::netsv::Reply>(&action)) {
        replies.emplace_back(from, std::move(reply->message));
      } else if (auto* connect = std::get_if<net::netsv::Connect>(&action)) {
        // A request can arrive again, by duplication or because the response was lost. It is
        // recorded once, so no client gets two sessions.
        if (std::ranges::none_of(accepted, [&](const Accepted& a) { return a.from == from; })) {
          accepted.push_back({from, connect->qport, std::move(connect->name), std::move(connect->password)});
        }
        // Sent for repeated requests as well; otherwise a client whose first response was lost
        // could not finish connecting.
        replies.emplace_back(from, net::oob::ConnectResponse{});
      }
    });
    for (const auto& [to, message] : replies) server_link.send(to, net::oob::encode(message));
    for (Pending& p : pending) {
      drain(*p.link, buffer, kHandshakeClientWait, [&](const net::Address& from, std::span<const std::uint8_t> bytes) {
        if (auto message = net::oob::decode(bytes)) net::connect::handle_reply(p.connector, from, std::move(*message));
      });
    }
  }
  if (!all_connected()) return StageReport::failed(std::string(kStage), "not every client connected within 30 s");

  std::vector<net::ServerSession> sessions;
  std::vector<LoopbackClient> clients;
  for (std::size_t k = 0; k < kClients; ++k) {
    // All the sockets share the loopback host, so the port alone tells the clients apart. It has
    // to be read before the link is moved out of `pending` below.
    const std::uint16_t port = pending[k].link->local_addr().port;
    const auto entry = std::ranges::find_if(accepted, [&](const Accepted& a) { return a.from.port == port; });
    if (entry == accepted.end()) {
      return StageReport::failed(std::string(kStage), "a connected client has no accepted request");
    }
    // Sessions are added in client order and not in order of arrival, which makes a session's
    // index the client's number. The voice relay and judge both count on this.
    sessions.push_back(net::session::new_server_session(entry->from, entry->qport));
    clients.push_back({net::session::new_client_session(server_address, static_cast<std::uint16_t>(kQportBase + k)),
                       std::move(pending[k].link), {}});
  }

  const std::filesystem::path demo_path = ctx.stage_dir / kDemoName;
  auto demo = net::snapshot::create_demo(demo_path);
  if (!demo) return util::fail(demo.error().text());
  std::vector<net::SnapshotFrame> recorded;

  Outcome outcome;
  net::voice::EncoderState encoder;
  double phase = 0;
  net::ClientPacket packet;
  std::vector<std::pair<net::Address, std::vector<std::uint8_t>>> arrived;
  // Within a tick the server sends first, the clients then read and answer, and the server reads
  // last. Voice relayed at the end of a tick can thus reach a listener in the next tick at the
  // earliest.
  for (std::int32_t t = 1; t <= kTicks; ++t) {
    // The remaining ticks run with the default odds on all links. They give lost commands time to
    // be sent again and let the final snapshot through, which judge requires of each client.
    if (t == kImpairedTicks + 1) {
      server_link.odds = {};
      for (LoopbackClient& client : clients) client.link->odds = {};
    }
    for (std::size_t k = 0; k < sessions.size(); ++k) {
      net::ServerSession& session = sessions[k];
      // Queued before this tick's snapshot is sent. Commands stop after kCommandTicks, which
      // leaves the later ticks for delivering the stragglers.
      if (t <= kCommandTicks) net::session::queue_reliable(session.reliable, fmt::format("s{}", t));
      session.now = kTickMs * t;
      net::session::send_snapshot(session, server_link, expected_frame(t, static_cast<std::uint16_t>(k)));
    }
    for (std::size_t k = 0; k < clients.size(); ++k) {
      LoopbackClient& client = clients[k];
      drain(*client.link, buffer, kTickClientWait, [&](const net::Address&, std::span<const std::uint8_t> bytes) {
        auto message = net::session::receive_server_message(client.session, bytes);
        if (!message) return;
        for (std::string& text : message->command_texts) {
          // Only client 0 is recorded. The write comes before the text is moved into the client's
          // list, which would leave it empty. Write errors are dropped here, as a missing record
          // shows up when the demo is read back.
          if (k == 0) (void)net::snapshot::demo_write_command(*demo, kDemoValuePerTick * t, text);
          client.seen.commands.push_back(std::move(text));
        }
        for (const net::ServerVoice& entry : message->voice) client.seen.voice.push_back(entry);
        if (message->snapshot) {
          ++client.seen.accepted;
          if (k == 0) {
            (void)net::snapshot::demo_write_snapshot(*demo, kDemoValuePerTick * t, *message->snapshot);
            // Copied before the snapshot is moved into `last` just below.
            recorded.push_back(*message->snapshot);
          }
          client.seen.last = std::move(*message->snapshot);
        }
      });
      for (std::uint32_t j = 0; j < kUsercmdsPerTick; ++j) {
        net::UserCmd command{};
        // Steps of 8 inside a tick and 32 between ticks: tick 1 starts with 32, 40, 48, 56 and
        // tick 2 with 64, so times keep rising for up to four commands a tick.
        command.time = 32 * t + 8 * static_cast<std::int32_t>(j);
        command.forward_move = 127;
        net::session::push_usercmd(client.session, command);
      }
      net::session::send_client_packet(client.session, *client.link);
    }
    const net::VoiceBlock block = net::voice::encode_block(encoder, tone(phase));
    // Kept in the order queued, because judge looks each block up by its sequence number.
    outcome.sent_voice.push_back(block);
    // Client 0 has already sent its packet for this tick, so the block travels with the next one
    // at the earliest.
    net::session::queue_voice(clients[0].session, block);

    arrived.clear();
    drain(server_link, buffer, kServerWait, [&](const net::Address& from, std::span<const std::uint8_t> bytes) {
      // The bytes are copied, since the buffer is reused for the next datagram while these wait to
      // be handled after the drain.
      arrived.emplace_back(from, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    });
    for (const auto& [from, bytes] : arrived) {
      const auto sender = std::ranges::find_if(sessions, [&](const net::ServerSession& s) { return s.remote == from; });
      // A datagram from an address without a session is dropped.
      if (sender == sessions.end()) continue;
      if (!net::session::receive_client_packet(*sender, bytes, packet)) continue;
      outcome.usercmds += packet.usercmds.size();
      const auto talker = static_cast<std::uint8_t>(sender - sessions.begin());
      for (const net::ClientVoice& voice : packet.voice) {
        for (net::ServerSession& other : sessions) {
          // The speaker's sequence number is passed on unchanged so that judge can find the
          // original block. The sender is left out, which the check on client 0's empty voice list
          // relies on.
          if (&other != &*sender) net::session::push_voice(other, {voice.sequence, talker, voice.block});
        }
      }
    }
  }

  // Copied, not moved: the clients are needed again below for their sent byte counts.
  for (LoopbackClient& client : clients) outcome.clients.push_back(client.seen);
  std::vector<std::string> failures = judge(outcome);

  // The demo has to be closed before check_demo opens the same path to read it.
  if (auto closed = net::snapshot::close_demo(*demo); !closed) return util::fail(closed.error().text());
  // Compared with what client 0 received, not with what the server sent, so a command lost on the
  // way is judge's finding and not the demo's.
  if (auto failure = check_demo(demo_path, recorded, outcome.clients[0].commands)) {
    failures.push_back("demo: " + *failure);
  }
  remove_quietly(demo_path);
  // Runs on sockets of its own and even after earlier failures, so one report covers all three
  // checks.
  if (auto failure = check_download(ctx.stage_dir)) failures.push_back("download: " + *failure);

  StageReport report = StageReport::make(std::string(kStage), Status::Passed);
  // The metrics are filled in for failed runs too; the status is changed only at the end.
  std::uint64_t down = 0, up = 0, snapshot_bytes = 0, snapshots = 0;
  for (const net::ServerSession& s : sessions) {
    down += s.sent_bytes;
    snapshot_bytes += s.snapshot_bytes;
    snapshots += s.snapshots_sent;
  }
  for (const LoopbackClient& c : clients) up += c.session.sent_bytes;
  std::uint64_t accepted_total = 0, heard = 0;
  for (std::size_t k = 0; k < outcome.clients.size(); ++k) {
    accepted_total += outcome.clients[k].accepted;
    if (k > 0) heard += outcome.clients[k].voice.size();
  }
  // Averages per client. Voice is divided by one less, as the speaker hears nothing: 7 listeners
  // for 8 clients.
  const auto per_client = static_cast<double>(kClients);
  report.metrics["server_to_client.bytes_per_sec"] = static_cast<double>(down) / kServerSeconds / per_client;
  report.metrics["client_to_server.bytes_per_sec"] = static_cast<double>(up) / kServerSeconds / per_client;
  report.metrics["snapshot.avg_bytes"] =
      static_cast<double>(snapshot_bytes) / static_cast<double>(std::max<std::uint64_t>(snapshots, 1));
  report.metrics["usercmds.received"] = static_cast<double>(outcome.usercmds);
  report.metrics["snapshots.accepted_per_client"] = static_cast<double>(accepted_total) / per_client;
  report.metrics["voice.frames_heard_per_listener"] = static_cast<double>(heard) / (per_client - 1);
  report.metrics["demo.snapshots"] = static_cast<double>(recorded.size());
  report.notes.push_back("8 clients, 32 moving entities each, 10% loss/2% duplicates/5% reorder both ways for 300 ticks");
  if (!failures.empty()) {
    report.status = Status::Failed;
    std::string reason;
    // All the failures go into one line, parted by semicolons.
    for (const std::string& failure : failures) reason += (reason.empty() ? "" : "; ") + failure;
    report.reason = std::move(reason);
  }
  return report;
}

}  // namespace harness::net_loopback
