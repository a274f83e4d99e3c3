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
constexpr std::size_t kLongestKey = 13;

// A key of up to 16 bytes folded to lower case as two words, so that comparing keys ignoring case is
// comparing words.
struct PackedKey {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const PackedKey&) const = default;
};
// The table's keys, at compile time: the bytes in the order memcpy would lay them in a word.
constexpr PackedKey pack_name(std::string_view key) {
  static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
  PackedKey packed;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<std::uint8_t>(key[i]));
    const std::size_t at = std::endian::native == std::endian::little ? i % 8 : 7 - i % 8;
    (i < 8 ? packed.low : packed.high) |= byte << (8 * at);
  }
  return {util::fold_ascii_word(packed.low), util::fold_ascii_word(packed.high)};
}
template <class Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// `key` holds at most 16 bytes. Fixed-size loads that overlap rather than a copy of the key's length, which
// would be a library call for every pair.
PackedKey pack_key(std::string_view key) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  const char* p = key.data();
  const std::size_t n = key.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) {
      low = load<std::uint64_t>(p);
      if (n > 8) high = load<std::uint64_t>(p + n - 8) >> (8 * (16 - n));
    } else if (n >= 4) {
      low = std::uint64_t{load<std::uint32_t>(p)} | std::uint64_t{load<std::uint32_t>(p + n - 4)} << (8 * (n - 4));
    } else if (n > 0) {
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<std::uint8_t>(p[i])} << (8 * i); };
      low = byte(0) | byte(n / 2) | byte(n - 1);
    }
  } else {
    std::uint64_t words[2] = {0, 0};
    std::memcpy(words, p, n);
    low = words[0];
    high = words[1];
  }
  return {util::fold_ascii_word(low), util::fold_ascii_word(high)};
}

// The fields by a hash of their folded keys: one probe and one comparison a pair, where a walk over the
// keys of the pair's length ended at a place no branch predictor could learn.
constexpr std::size_t kKeySlots = 64;
constexpr std::size_t key_slot(const PackedKey& key, std::size_t length, std::uint64_t multiplier) {
  return static_cast<std::size_t>(((key.low ^ (key.high * 0x9E3779B97F4A7C15ull) ^ length) * multiplier) >> 58);
}
struct KeyTable {
  std::uint64_t multiplier = 0;
  std::array<std::uint8_t, kKeySlots> field{};  // kFieldCount where no key lands
  std::array<PackedKey, kFieldCount> packed{};
  std::array<std::uint8_t, kFieldCount> length{};
};
// The first multiplier (from the golden ratio's, kept odd) that gives every key a slot of its own.
constexpr KeyTable kKeyTable = [] {
  for (std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;; multiplier += 0x2545F4914F6CDD1Eull) {
    KeyTable table;
    table.multiplier = multiplier;
    table.field.fill(kFieldCount);
    bool is_clear = true;
    for (std::size_t i = 0; i < kFieldCount && is_clear; ++i) {
      table.packed[i] = pack_name(kFieldKeys[i]);
      table.length[i] = static_cast<std::uint8_t>(kFieldKeys[i].size());
      const std::size_t slot = key_slot(table.packed[i], kFieldKeys[i].size(), multiplier);
      is_clear = table.field[slot] == kFieldCount;
      table.field[slot] = static_cast<std::uint8_t>(i);
    }
    if (is_clear) return table;
  }
}();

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

// InfoReply::take, kept in line in the reading of every pair.
[[gnu::always_inline]] inline void take_pair(InfoReply& reply, std::string_view key, std::string_view value) {
  if (key.size() > kLongestKey) return;
  const PackedKey packed = pack_key(key);
  const std::uint8_t field = kKeyTable.field[key_slot(packed, key.size(), kKeyTable.multiplier)];
  if (field == kFieldCount || kKeyTable.length[field] != key.size() || !(kKeyTable.packed[field] == packed)) return;
  if (!reply.has(static_cast<InfoField>(field))) {
    reply.present |= std::uint32_t{1} << field;
    reply.data[field] = value.data();
    reply.size[field] = value.size();
  }
}

// A reply counts when one pair named exactly "challenge" carries ours back; others of that name are passed over.
bool is_our_challenge(std::string_view key, std::string_view value, std::uint32_t challenge) {
  if (key != "challenge") return false;
  if (const auto plain = plain_digits(value)) return *plain == challenge;
  return util::parse_decimal<std::uint32_t>(value) == challenge;
}

bool has_challenge(const net::InfoList& info, std::uint32_t challenge) {
  return std::ranges::any_of(info, [&](const net::InfoPair& pair) { return is_our_challenge(pair.key, pair.value, challenge); });
}

// Lower-cased as it is copied: names are short, and a copy then a second pass cost two calls a name.
void assign_lower(std::string& out, std::string_view text) {
  out.resize(text.size());
  char* to = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) to[i] = util::to_lower(text[i]);
}

// InfoReply::number, kept in line where a row's eleven numbers are read.
[[gnu::always_inline]] inline std::int32_t read_number(const InfoReply& reply, InfoField field) {
  if (!reply.has(field)) return 0;
  const std::string_view value = reply.text(field);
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

void InfoReply::take(std::string_view key, std::string_view value) { take_pair(*this, key, value); }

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
  entry.hw = has(kHw) ? leading_byte(text(kHw)) : 0;
  entry.ff = read_number(*this, kFf);
  entry.hc = read_number(*this, kHc);
  entry.od = read_number(*this, kOd);
  entry.min_ping = read_number(*this, kMinPing);
  entry.max_ping = read_number(*this, kMaxPing);
  entry.protocol = has(kProtocol) ? protocol_value(text(kProtocol)) : 0;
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

InfoRead gather_info_reply(std::span<const std::uint8_t> datagram, const net::Address& from, std::uint32_t challenge,
                           InfoReply& fields) {
  if (datagram.size() > kMaxDatagramBytes) return InfoRead::Ignored;
  const std::optional<std::string_view> text = net::oob::peek_info_response(datagram);
  if (!text) return InfoRead::NotInfo;
  fields.present = 0;
  bool ours = false;
  net::oob::for_each_info(*text, [&](std::string_view key, std::string_view value) {
    ours = ours || is_our_challenge(key, value, challenge);
    take_pair(fields, key, value);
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
