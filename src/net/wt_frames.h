// The HTTP/3 and WebTransport wire forms the browser endpoint speaks above QUIC: variable-length integers,
// frame and stream-type codes, the SETTINGS a browser waits for before it asks for a session, and the small
// header blocks of a session request and its answer. Header blocks are written without the dynamic table
// (both ends announce a capacity of 0) and read with the QPACK decoder of nghttp3.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net::wt {

// ---- QUIC variable-length integers

inline constexpr std::uint64_t kVarintMax = (std::uint64_t{1} << 62) - 1;

// 1, 2, 4 or 8.
std::size_t varint_size(std::uint64_t value);
void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value);

// Reads one integer at the front of `in`; nothing when `in` ends inside it.
struct VarintRead {
  std::uint64_t value = 0;
  std::size_t size = 0;
};
std::optional<VarintRead> read_varint(std::span<const std::uint8_t> in);

// ---- Codes

enum class FrameType : std::uint64_t { Data = 0x00, Headers = 0x01, Settings = 0x04, GoAway = 0x07 };
// The frame type that turns a peer's bidirectional stream into a WebTransport stream of a session.
inline constexpr std::uint64_t kWebTransportBidiFrame = 0x41;

enum class StreamType : std::uint64_t {
  Control = 0x00,
  Push = 0x01,
  QpackEncoder = 0x02,
  QpackDecoder = 0x03,
  WebTransport = 0x54
};

// Application error codes on QUIC streams and connections.
inline constexpr std::uint64_t kH3NoError = 0x100;
inline constexpr std::uint64_t kH3GeneralProtocolError = 0x101;
inline constexpr std::uint64_t kH3FrameError = 0x106;
inline constexpr std::uint64_t kH3RequestRejected = 0x10b;
inline constexpr std::uint64_t kH3ClosedCriticalStream = 0x104;
inline constexpr std::uint64_t kWtSessionGone = 0x170d7b68;

// ---- SETTINGS

struct Setting {
  std::uint64_t id;
  std::uint64_t value;
  std::string_view name;
};

// What the endpoint announces. Browsers ask for a session only once they have seen every one of these: no
// QPACK dynamic table, extended CONNECT, HTTP datagrams and WebTransport (the early flag and the later
// session count, so that either framing generation of the browser connects).
inline constexpr std::array kServerSettings = {
    Setting{0x01, 0, "qpack_max_table_capacity"},
    Setting{0x07, 0, "qpack_blocked_streams"},
    Setting{0x08, 1, "enable_connect_protocol"},
    Setting{0x33, 1, "h3_datagram"},
    Setting{0x2b603742, 1, "enable_webtransport"},
    Setting{0xc671706a, 1, "webtransport_max_sessions"},
};

// The whole control stream a side opens: its stream type, then one SETTINGS frame.
std::vector<std::uint8_t> control_stream_preamble(std::span<const Setting> settings);

// One frame: type, length, payload.
void append_frame(std::vector<std::uint8_t>& out, std::uint64_t type, std::span<const std::uint8_t> payload);

// Reads frames off the front of a growing stream buffer. `next` gives a frame once all of it has arrived.
struct Frame {
  std::uint64_t type = 0;
  std::span<const std::uint8_t> payload;
};
enum class FrameRead : std::uint8_t { Frame, NeedMore, TooLarge };
// A frame longer than `max_payload` is refused before its payload is waited for.
FrameRead next_frame(std::span<const std::uint8_t> in, std::size_t max_payload, Frame& frame, std::size_t& used);

// The settings of a peer's SETTINGS payload, or nothing when it is malformed.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> parse_settings(
    std::span<const std::uint8_t> payload);

// ---- Header blocks

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A header block of literal fields with literal names and no Huffman coding, which every decoder reads.
std::vector<std::uint8_t> encode_headers(const HeaderList& headers);

// The status line alone ("200", "404" ...), as the answer to a session request.
std::vector<std::uint8_t> encode_status(int status);

// Decodes a header block that uses no dynamic table; nothing when it is malformed or refers to one.
std::optional<HeaderList> decode_headers(std::span<const std::uint8_t> block);

const std::string* find_header(const HeaderList& headers, std::string_view name);

}  // namespace net::wt
