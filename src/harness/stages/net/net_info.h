// The net-info stage: the server's answers to the connectionless info queries against what the game's own
// servers send. Seven differently set-up servers of the driver's own process are asked getinfo over UDP
// one after the other: the answer must begin with the challenge, carry only the game's keys and in the
// game's order, and carry the expected hw, pure, game, mod and hc values. An eighth is asked getstatus and
// then administered over the remote console, where sets follow the stock cvar types and cheat protection.
// The mod, the extra archive and the custom map live in a scratch folder of links to the install.
//
//   auto report = harness::net_info::run(ctx);
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/info.h"
#include "net/transport.h"
#include "util/error.h"

namespace server {
struct Server;
}

namespace harness {

namespace stages {

// A symbolic link at `link` to `target`, a folder link when the target is a folder.
util::Result<void> link_path(const std::filesystem::path& target, const std::filesystem::path& link);
// The destination (made with its parents) gets a link to every entry of the source whose name is none of
// `leave_out` (ASCII case ignored). The first error ends it.
util::Result<void> mirror_folder(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 std::span<const std::string_view> leave_out);
// A zqd archive whose only file, `inner`, holds the 9 bytes "net-info\n".
util::Result<void> write_test_zqd(const std::filesystem::path& path, std::string_view inner);
// Sends the command over rcon with the password, then runs the server in 30 ms slices for 0.7 s and joins
// the text of every print that arrives, from anyone.
std::string rcon_exchange(server::Server& server, net::UdpTransport& socket, const net::Address& to,
                          std::string_view password, std::string_view command);

}  // namespace stages

namespace net_info {

inline constexpr std::string_view kFixtureWord = "quorbel";
inline constexpr std::uint32_t kChallenge = 418'207;
inline constexpr std::chrono::seconds kAnswerWait{10};
inline constexpr std::chrono::milliseconds kSendEvery{500};
inline constexpr std::chrono::milliseconds kSlice{30};

// The keys of the game's info answer, in its order.
inline constexpr std::array<std::string_view, 22> kKeyOrder = {
    "challenge", "protocol", "hostname", "mapname",   "clients", "sv_maxclients", "gametype", "pure",
    "minPing",   "maxPing",  "game",     "sv_allowAnonymous", "con_disabled", "pswrd", "ff", "kc",
    "hc",        "od",       "hw",       "mod",       "voice",   "pb"};

struct Expected {
  std::string_view key;
  std::optional<std::string_view> value;  // none: the key must be absent
};

// One server set-up: where it starts from, its start-up words, its map and what its answer must hold.
struct Case {
  std::string_view description;
  enum class Root : std::uint8_t { Install, ModMirror, ExtraMirror } root;
  std::vector<std::string> words;
  std::string map;
  std::vector<Expected> expected;
};
// The seven set-ups, in the order they run.
std::vector<Case> cases();

// Each case's answer (or the text of the step that failed) judged in order; a failing case does not stop
// the later ones. The passing lines are notes, the failing ones "{description}: {fault}".
using CaseQuery = std::function<std::expected<net::InfoList, std::string>(const Case&)>;
struct Judged {
  std::vector<std::string> notes;
  std::vector<std::string> failures;
};
Judged judge_cases(std::span<const Case> list, const CaseQuery& query);

// The first fault of an answer: the challenge first, known keys in rising order, the expected values.
std::optional<std::string> check_info(const net::InfoList& info, std::uint32_t challenge, std::span<const Expected> expected);

// The cvar's value text, empty when there is no such cvar.
std::string cvar_text(const server::Server& server, std::string_view name);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace net_info
}  // namespace harness
