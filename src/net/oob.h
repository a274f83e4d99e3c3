// Connectionless messages: datagrams outside any connection, four 0xFF bytes and then a command word with
// its arguments as text (a file chunk carries raw bytes after its header line). `OobMessage` holds the twenty
// kinds this system sends or understands; `encode` writes one and `decode` reads one back or refuses the
// bytes with the reason. Neither logs or keeps state: whether a message is acceptable (challenges,
// addresses, rates) is up to whoever sends and receives it.
//
// Quoted fields (names, passwords, file names) cannot carry a double quote, a line feed or a carriage
// return: each is sent as an apostrophe. A password is therefore checked where it is set
// (`password_fault`), so that what a client types is what the server compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/address.h"
#include "net/file.h"
#include "net/info.h"

namespace net {

struct StatusPlayer {
  std::int32_t score = 0;
  std::int32_t ping = 0;
  std::string name;
  bool operator==(const StatusPlayer&) const = default;
};

namespace oob {

struct GetChallenge {
  bool operator==(const GetChallenge&) const = default;
};
struct Challenge {
  std::uint32_t challenge = 0;
  bool operator==(const Challenge&) const = default;
};
struct Connect {
  std::uint32_t challenge = 0;
  std::uint32_t protocol = 0;
  std::uint16_t qport = 0;
  std::uint32_t pure = 0;
  std::string name;
  std::string password;
  bool operator==(const Connect&) const = default;
};
struct ConnectResponse {
  bool operator==(const ConnectResponse&) const = default;
};
struct GetInfo {
  std::uint32_t challenge = 0;
  bool operator==(const GetInfo&) const = default;
};
struct InfoResponse {
  InfoList info;
  bool operator==(const InfoResponse&) const = default;
};
struct GetStatus {
  std::uint32_t challenge = 0;
  bool operator==(const GetStatus&) const = default;
};
struct StatusResponse {
  InfoList info;
  std::vector<StatusPlayer> players;
  bool operator==(const StatusResponse&) const = default;
};
struct Disconnect {
  bool operator==(const Disconnect&) const = default;
};
struct Error {
  std::string text;
  bool operator==(const Error&) const = default;
};
struct Rcon {
  std::string password;
  std::string command;
  bool operator==(const Rcon&) const = default;
};
struct Print {
  std::string text;
  bool operator==(const Print&) const = default;
};
struct GetFile {
  std::uint32_t challenge = 0;
  std::string name;
  std::uint64_t offset = 0;
  bool operator==(const GetFile&) const = default;
};
struct FileChunk {
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const FileChunk&) const = default;
};
struct GetManifest {
  std::uint32_t challenge = 0;
  bool operator==(const GetManifest&) const = default;
};
struct Manifest {
  std::uint16_t index = 0;
  std::uint16_t count = 0;
  File file;
  std::string www;
  bool operator==(const Manifest&) const = default;
};
struct Heartbeat {
  std::uint32_t protocol = 0;
  bool operator==(const Heartbeat&) const = default;
};
struct Flatline {
  bool operator==(const Flatline&) const = default;
};
struct GetServers {
  std::uint32_t challenge = 0;
  std::uint32_t protocol = 0;
  bool operator==(const GetServers&) const = default;
};
struct Servers {
  std::vector<Address> addresses;
  bool operator==(const Servers&) const = default;
};

}  // namespace oob

// The order is the wire vocabulary's: oob::kCommandWords follows it.
using OobMessage =
    std::variant<oob::GetChallenge, oob::Challenge, oob::Connect, oob::ConnectResponse, oob::GetInfo,
                 oob::InfoResponse, oob::GetStatus, oob::StatusResponse, oob::Disconnect, oob::Error, oob::Rcon,
                 oob::Print, oob::GetFile, oob::FileChunk, oob::GetManifest, oob::Manifest, oob::Heartbeat,
                 oob::Flatline, oob::GetServers, oob::Servers>;

namespace oob {

inline constexpr std::uint32_t kProtocol = 28;
inline constexpr std::array<std::uint8_t, 4> kMarker = {0xFF, 0xFF, 0xFF, 0xFF};
// A server list answer holds at most this many addresses; more are ignored.
inline constexpr std::size_t kMaxServers = 40;
// The most text one Print carries when a long answer is split.
inline constexpr std::size_t kMaxPrintBytes = 1294;

// The command word of each kind, by the kind's index in OobMessage.
inline constexpr std::array<std::string_view, 20> kCommandWords = {
    "getchallenge", "challengeResponse", "connect",     "connectResponse", "getinfo",
    "infoResponse", "getstatus",         "statusResponse", "disconnect",   "error",
    "rcon",         "print",             "getfile",     "filechunk",       "getmanifest",
    "manifest",     "heartbeat",         "flatline",    "getservers",      "getserversResponse"};
static_assert(kCommandWords.size() == std::variant_size_v<OobMessage>);

inline std::string_view command_word(const OobMessage& message) { return kCommandWords[message.index()]; }

// Why bytes are not a message this system understands; `decode_fault_key` names it for a log line.
enum class DecodeFault : std::uint8_t {
  Short,            // fewer than the four marker bytes
  NoMarker,         // the first four bytes are not all 0xFF
  NotUtf8,          // the text after the marker (or a file chunk's header) is not UTF-8
  UnknownWord,      // the command word is none of the vocabulary's
  MissingArgument,  // fewer words than the kind needs
  BadNumber,        // a number that does not parse or does not fit its field
  ChunkHeader,      // a file chunk without its header line, or with a header that is not "total offset"
};
std::string_view decode_fault_key(DecodeFault fault);

// The datagram payload, marker included. Cannot fail.
std::vector<std::uint8_t> encode(const OobMessage& message);

// Any bytes at all: malformed input is refused, never read past its end.
std::expected<OobMessage, DecodeFault> decode_checked(std::span<const std::uint8_t> datagram);
std::optional<OobMessage> decode(std::span<const std::uint8_t> datagram);

// A file chunk read in place, its data a view of the datagram: the download takes chunks without copying.
struct FileChunkView {
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> data;
};
// The chunk when the datagram is a well-formed one; nothing for any other datagram.
std::optional<FileChunkView> peek_file_chunk(std::span<const std::uint8_t> datagram);

// The info text of a datagram that decodes to an InfoResponse, as a view of the datagram, so that a reader
// can walk its pairs without building them (for_each_info); nothing for any other datagram.
std::optional<std::string_view> peek_info_response(std::span<const std::uint8_t> datagram);

// Pieces of at most kMaxPrintBytes, cut only between characters; always at least one piece.
std::vector<Print> split_text(std::string_view text);

// One player line of a status answer: score, ping and an optional name.
std::optional<StatusPlayer> parse_status_player(std::string_view line);

// Why a password cannot travel in a connectionless message unchanged, or nothing when it can.
std::optional<std::string_view> password_fault(std::string_view password);

}  // namespace oob
}  // namespace net
