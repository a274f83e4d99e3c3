#include "client/serverlist/browser_socket.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "platform/random.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace client::serverlist {
namespace {

// The socket of a running client.
class UdpPort final : public DatagramPort {
 public:
  explicit UdpPort(net::UdpTransport udp) : udp_(std::move(udp)) {}
  std::expected<void, net::IoError> send(const net::Address& to, std::span<const std::uint8_t> bytes) override {
    return udp_.send_to(to, bytes);
  }
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) override {
    return udp_.recv(buffer, timeout);
  }

 private:
  net::UdpTransport udp_;
};

constexpr std::size_t kFieldCount = kInfoFieldCount;
constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {
    "mapname", "hostname", "gametype", "game", "clients", "sv_maxclients", "hw", "ff", "hc", "od",
    "minPing", "maxPing", "protocol", "pswrd", "voice", "pure", "pb", "mod", "kc",
};
// The one key whose case counts.
constexpr std::string_view kChallengeKey = "challenge";
constexpr std::size_t kLongestKey = 13;

// A key of up to 16 bytes as two words, its bytes where memcpy would lay them, zero past its end.
struct KeyWords {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};
constexpr KeyWords pack_bytes(std::string_view bytes) {
  static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
  KeyWords packed;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i]));
    const std::size_t at = std::endian::native == std::endian::little ? i % 8 : 7 - i % 8;
    (i < 8 ? packed.low : packed.high) |= byte << (8 * at);
  }
  return packed;
}
template <class Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The first n bytes of a pair of words, for n of 0 to 16.
constexpr std::array<KeyWords, 17> kLengthMasks = [] {
  std::array<KeyWords, 17> masks{};
  constexpr std::string_view kOnes = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
  for (std::size_t n = 0; n < masks.size(); ++n) masks[n] = pack_bytes(kOnes.substr(0, n));
  return masks;
}();

// Every byte's case bit set: a key and each key equal to it ignoring ASCII case look alike so, which is
// all a slot needs; the row then tells them apart without folding the key.
constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;

// A key the table knows: its bytes folded to lower case, and the case bit of each letter among them. A key
// is that one when, its letters' case bits set, it has exactly those bytes.
struct KeyRow {
  KeyWords key;
  KeyWords letters;
  std::uint8_t length = UINT8_MAX;  // no key is this long: the row nothing matches
};
constexpr KeyRow key_row_of(std::string_view key, bool ignore_case) {
  std::array<char, 16> folded{};
  std::array<char, 16> letters{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    folded[i] = ignore_case ? util::to_lower(key[i]) : key[i];
    letters[i] = ignore_case && folded[i] >= 'a' && folded[i] <= 'z' ? '\x20' : '\0';
  }
  return {pack_bytes({folded.data(), key.size()}), pack_bytes({letters.data(), key.size()}),
          static_cast<std::uint8_t>(key.size())};
}

// The rows: the fields' in InfoField order, then the challenge's, then the row no key matches.
constexpr std::uint8_t kChallengeRow = kFieldCount;
constexpr std::uint8_t kNoKey = kFieldCount + 1;
constexpr std::size_t kKeyRows = kFieldCount + 2;

// The rows by a hash of their keys with the case bits set: one probe and one comparison a pair.
constexpr std::size_t kKeySlots = 64;
constexpr std::size_t key_slot(const KeyWords& key, std::size_t length, std::uint64_t multiplier) {
  // The first eight bytes and the length tell the keys apart; the rest is only compared.
  return static_cast<std::size_t>((((key.low | kCaseBits) ^ length) * multiplier) >> 58);
}
struct KeyTable {
  std::uint64_t multiplier = 0;
  std::array<std::uint8_t, kKeySlots> row{};  // kNoKey where no key lands
  std::array<KeyRow, kKeyRows> rows{};
};
// The first multiplier (from the golden ratio's, kept odd) that gives every key a slot of its own.
constexpr KeyTable kKeyTable = [] {
  for (std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;; multiplier += 0x2545F4914F6CDD1Eull) {
    KeyTable table;
    table.multiplier = multiplier;
    table.row.fill(kNoKey);
    for (std::size_t i = 0; i < kFieldCount; ++i) table.rows[i] = key_row_of(kFieldKeys[i], true);
    table.rows[kChallengeRow] = key_row_of(kChallengeKey, false);
    bool is_clear = true;
    for (std::size_t i = 0; i < kNoKey && is_clear; ++i) {
      const std::size_t slot = key_slot(table.rows[i].key, table.rows[i].length, multiplier);
      is_clear = table.row[slot] == kNoKey;
      table.row[slot] = static_cast<std::uint8_t>(i);
    }
    if (is_clear) return table;
  }
}();
static_assert(std::ranges::all_of(kFieldKeys, [](std::string_view key) { return key.size() <= kLongestKey; }));

// The table's row of `key`, or kNoKey. `end` is where the text holding the key ends: where 16 bytes from
// the key's start lie within it, they are read as two words and cut to the key's length, which every
// key but those near the end allows; otherwise the key is copied first.
[[gnu::always_inline]] inline std::uint8_t key_row(std::string_view key, const char* end) {
  const std::size_t n = key.size();
  if (n > kLongestKey) return kNoKey;
  KeyWords words;
  if (end - key.data() >= 16) {
    words.low = load<std::uint64_t>(key.data()) & kLengthMasks[n].low;
    words.high = load<std::uint64_t>(key.data() + 8) & kLengthMasks[n].high;
  } else {
    char bytes[16] = {};
    if (n != 0) std::memcpy(bytes, key.data(), n);
    words = {load<std::uint64_t>(bytes), load<std::uint64_t>(bytes + 8)};
  }
  const std::uint8_t row = kKeyTable.row[key_slot(words, n, kKeyTable.multiplier)];
  const KeyRow& known = kKeyTable.rows[row];
  const bool is_known = known.length == n && (words.low | known.letters.low) == known.key.low &&
                        (words.high | known.letters.high) == known.key.high;
  return is_known ? row : kNoKey;
}

// Digits alone, no more than an unsigned 64-bit number holds whatever they are: their value. The common
// form of a number in a reply, read without the general parser's checks; anything else is left to it.
std::optional<std::uint64_t> plain_digits(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A value for the row of its key, kept when it is a field's first.
[[gnu::always_inline]] inline void take_field(InfoReply& reply, std::uint8_t row, std::string_view value) {
  if (row >= kFieldCount || reply.has(static_cast<InfoField>(row))) return;
  reply.present |= std::uint32_t{1} << row;
  reply.data[row] = value.data();
  reply.size[row] = value.size();
}

// A reply counts when one pair named exactly "challenge" carries ours back; others of that name are passed over.
bool is_our_challenge_value(std::string_view value, std::uint32_t challenge) {
  if (const auto plain = plain_digits(value)) return *plain == challenge;
  return util::parse_decimal<std::uint32_t>(value) == challenge;
}
bool is_our_challenge(std::string_view key, std::string_view value, std::uint32_t challenge) {
  return key == kChallengeKey && is_our_challenge_value(value, challenge);
}

bool has_challenge(const net::InfoList& info, std::uint32_t challenge) {
  return std::ranges::any_of(info, [&](const net::InfoPair& pair) { return is_our_challenge(pair.key, pair.value, challenge); });
}

// Lower-cased as it is copied: names are short, and a copy then a second pass cost two calls a name. From
// four bytes on, the name is lowered as words whose ends overlap: lowering goes byte by byte, so a byte
// written twice is written alike.
[[gnu::always_inline]] inline void assign_lower(std::string& out, std::string_view text) {
  const std::size_t n = text.size();
  out.resize(n);
  char* to = out.data();
  const char* from = text.data();
  const auto lower_word = [&](std::size_t at) {
    const std::uint64_t word = util::fold_ascii_word(load<std::uint64_t>(from + at));
    std::memcpy(to + at, &word, sizeof word);
  };
  const auto lower_half = [&](std::size_t at) {
    const auto half = static_cast<std::uint32_t>(util::fold_ascii_word(load<std::uint32_t>(from + at)));
    std::memcpy(to + at, &half, sizeof half);
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) lower_word(at);
    lower_word(n - 8);
  } else if (n >= 4) {
    lower_half(0);
    lower_half(n - 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = util::to_lower(from[i]);
  }
}

// One or two digits, the commonest values (flags, player counts, the protocol), read at once: what every
// rule for a number gives them.
[[gnu::always_inline]] inline std::optional<std::uint32_t> short_digits(std::string_view value) {
  if (value.size() - 1 >= 2) return std::nullopt;
  const unsigned first = static_cast<unsigned char>(value[0]) - unsigned{'0'};
  if (value.size() == 1) return first < 10 ? std::optional<std::uint32_t>(first) : std::nullopt;
  const unsigned second = static_cast<unsigned char>(value[1]) - unsigned{'0'};
  if (first < 10 && second < 10) return first * 10 + second;
  return std::nullopt;
}

// InfoReply::number, kept in line where a row's eleven numbers are read.
[[gnu::always_inline]] inline std::int32_t read_number(const InfoReply& reply, InfoField field) {
  if (!reply.has(field)) return 0;
  const std::string_view value = reply.text(field);
  if (const auto small = short_digits(value)) return static_cast<std::int32_t>(*small);
  // Servers write plain numbers, which need no trimming.
  if (const auto plain = plain_digits(value); plain && *plain <= INT32_MAX) return static_cast<std::int32_t>(*plain);
  return util::parse_decimal<std::int32_t>(util::trim_unicode(value)).value_or(0);
}

// The send failures, each written at its call site's 1st, 2nd, 4th ... occurrence.
void send_with(BrowserSocket& socket, const net::Address& to, const net::OobMessage& message,
               logging::dedup::DedupSite& site, logging::Level level, std::string_view key, std::string_view text) {
  const std::vector<std::uint8_t> bytes = net::oob::encode(message);
  const auto sent = socket.socket->send(to, bytes);
  if (sent || !logging::enabled(level, kTarget)) return;
  const std::string message_text = std::string(text) + sent.error().message();
  const std::string server = net::format_address(to);
  logging::log(site, level, key, kTarget, message_text, {{"server", logging::Display{server}}});
}

}  // namespace

void InfoReply::take(std::string_view key, std::string_view value) {
  take_field(*this, key_row(key, key.data() + key.size()), value);
}

std::int32_t InfoReply::number(InfoField field) const { return read_number(*this, field); }

bool InfoReply::fill(const net::Address& from, std::int32_t ping, ServerEntry& entry) const {
  if (text(kMapName).empty()) return false;
  assign_lower(entry.mapname, text(kMapName));
  entry.hostname.assign(text(kHostName));
  assign_lower(entry.gametype, text(kGameType));
  entry.game.assign(text(kGame));
  entry.address = from;
  entry.clients = read_number(*this, kClients);
  entry.max_clients = read_number(*this, kMaxClients);
  entry.ping = ping;
  const auto byte_of = [](std::string_view value) {
    const auto small = short_digits(value);
    return small ? *small : leading_byte(value);
  };
  entry.hw = has(kHw) ? byte_of(text(kHw)) : 0;
  entry.ff = read_number(*this, kFf);
  entry.hc = read_number(*this, kHc);
  entry.od = read_number(*this, kOd);
  entry.min_ping = read_number(*this, kMinPing);
  entry.max_ping = read_number(*this, kMaxPing);
  const auto protocol_of = [](std::string_view value) {
    const auto small = short_digits(value);
    return small ? *small : protocol_value(value);
  };
  entry.protocol = has(kProtocol) ? protocol_of(text(kProtocol)) : 0;
  entry.pswrd = read_number(*this, kPswrd) != 0;
  entry.voice = read_number(*this, kVoice) != 0;
  entry.pure = read_number(*this, kPure) != 0;
  entry.pb = read_number(*this, kPb) != 0;
  entry.mod = read_number(*this, kMod) != 0;
  entry.kc = read_number(*this, kKc) != 0;
  return true;
}

std::uint32_t leading_byte(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r' || text[i] == ' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) % 256;
  return negative ? (256 - value) % 256 : value;
}

std::uint32_t protocol_value(std::string_view text) {
  // Servers write plain digits, which need neither trimming nor the general parser.
  if (const auto plain = plain_digits(text); plain && *plain <= UINT32_MAX) return static_cast<std::uint32_t>(*plain);
  text = util::trim(text);
  if (text.starts_with('-')) return 0;
  return util::parse_decimal<std::uint32_t>(text).value_or(0);
}

ServerEntry ServerEntry::placeholder(const net::Address& address) {
  ServerEntry entry;
  entry.hostname = net::format_address(address);
  entry.address = address;
  return entry;
}

std::optional<ServerEntry> ServerEntry::from_info(const net::InfoList& info, const net::Address& from, std::int32_t ping) {
  InfoReply fields;
  for (const net::InfoPair& pair : info) fields.take(pair.key, pair.value);
  ServerEntry entry;
  if (!fields.fill(from, ping, entry)) return std::nullopt;
  return entry;
}

std::expected<std::uint32_t, net::IoError> random_challenge() {
  for (;;) {
    std::array<std::uint8_t, 4> bytes{};
    if (!platform::random_bytes(bytes)) return std::unexpected(net::IoError(ENOSYS, std::system_category()));
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                                std::uint32_t{bytes[3]} << 24;
    if (value != 0) return value;
  }
}

std::expected<BrowserSocket, net::IoError> BrowserSocket::over(std::unique_ptr<DatagramPort> port,
                                                               const platform::Clock& clock) {
  const auto challenge = random_challenge();
  if (!challenge) return std::unexpected(challenge.error());
  BrowserSocket socket;
  socket.buffer.assign(net::kRecvBufferBytes, 0);
  socket.socket = std::move(port);
  socket.challenge = *challenge;
  socket.clock = &clock;
  socket.sent_at = clock.now();
  return socket;
}

std::expected<BrowserSocket, net::IoError> BrowserSocket::open(const platform::Clock& clock) {
  // The receive never waits unless asked to: recv without a time-out polls.
  auto udp = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, 0), net::BindOptions{.broadcast = true});
  if (!udp) return std::unexpected(udp.error());
  return over(std::make_unique<UdpPort>(std::move(*udp)), clock);
}

std::optional<BrowserSocket> open_socket(const platform::Clock& clock) {
  auto socket = BrowserSocket::open(clock);
  if (socket) return std::move(*socket);
  const std::string text = "server browser cannot open a UDP socket: " + socket.error().message();
  logging::error(kTarget, text);
  return std::nullopt;
}

void send_getinfo(BrowserSocket& socket, const net::Address& to) {
  static logging::dedup::DedupSite site;
  send_with(socket, to, net::oob::GetInfo{socket.challenge}, site, logging::Level::Debug, "getinfo", "cannot send getinfo: ");
}

void send_getstatus(BrowserSocket& socket, const net::Address& to) {
  static logging::dedup::DedupSite site;
  send_with(socket, to, net::oob::GetStatus{socket.challenge}, site, logging::Level::Warn, "getstatus",
            "cannot send getstatus: ");
}

void send_to_master(BrowserSocket& socket, const net::Address& to, const net::OobMessage& message) {
  static logging::dedup::DedupSite site;
  send_with(socket, to, message, site, logging::Level::Warn, "master", "cannot send to the master: ");
}

// Flattened: the walk over the pairs and what it calls for each become one loop whose state stays in registers.
[[gnu::flatten]] InfoRead gather_info_reply(std::span<const std::uint8_t> datagram, const net::Address& from,
                                            std::uint32_t challenge, InfoReply& fields) {
  if (datagram.size() > kMaxDatagramBytes) return InfoRead::Ignored;
  const std::optional<std::string_view> text = net::oob::peek_info_response(datagram);
  if (!text) return InfoRead::NotInfo;
  fields.present = 0;
  bool ours = false;
  const char* const end = text->data() + text->size();
  net::oob::for_each_info(*text, [&](std::string_view key, std::string_view value) {
    const std::uint8_t row = key_row(key, end);
    if (row == kChallengeRow) {
      ours = ours || is_our_challenge_value(value, challenge);
    } else {
      take_field(fields, row, value);
    }
    return true;
  });
  if (!ours) return InfoRead::Ignored;
  if (fields.text(kMapName).empty()) {
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Debug, kTarget)) {
      const std::string server = net::format_address(from);
      logging::debug(site, "infoResponse", kTarget, "infoResponse names no map; ignored",
                     {{"server", logging::Display{server}}});
    }
    return InfoRead::Ignored;
  }
  return InfoRead::Filled;
}

InfoRead read_info_reply(std::span<const std::uint8_t> datagram, const net::Address& from, std::uint32_t challenge,
                         std::int32_t ping, ServerEntry& into) {
  InfoReply reply;
  const InfoRead read = gather_info_reply(datagram, from, challenge, reply);
  if (read == InfoRead::Filled) reply.fill(from, ping, into);
  return read;
}

std::optional<BrowserEvent> read_datagram(std::span<const std::uint8_t> datagram, const net::Address& from,
                                          std::uint32_t challenge, std::int32_t ping) {
  if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
  ServerEntry entry;
  switch (read_info_reply(datagram, from, challenge, ping, entry)) {
    case InfoRead::Filled: return InfoEvent{std::move(entry)};
    case InfoRead::Ignored: return std::nullopt;
    case InfoRead::NotInfo: break;
  }
  std::optional<net::OobMessage> message = net::oob::decode(datagram);
  if (!message) return std::nullopt;
  if (std::holds_alternative<net::oob::Challenge>(*message) || std::holds_alternative<net::oob::Servers>(*message)) {
    return MasterEvent{std::move(*message), from};
  }
  if (auto* status = std::get_if<net::oob::StatusResponse>(&*message)) {
    if (!has_challenge(status->info, challenge)) return std::nullopt;
    return StatusEvent{ServerStatus{std::move(status->info), std::move(status->players), from}};
  }
  return std::nullopt;
}

std::vector<BrowserEvent> receive(BrowserSocket& socket, net::RecvTimeout first_wait) {
  std::vector<BrowserEvent> events;
  drain(socket, first_wait, [&](std::span<const std::uint8_t> datagram, const net::Address& from, std::int32_t ping) {
    if (auto event = read_datagram(datagram, from, socket.challenge, ping)) events.push_back(std::move(*event));
  });
  return events;
}

}  // namespace client::serverlist
