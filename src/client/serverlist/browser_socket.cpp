#include "client/serverlist/browser_socket.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "platform/random.h"
#include "util/ascii.h"
#include "util/decimal.h"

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

std::string lower_value(const net::InfoList& info, std::string_view key) {
  const std::string* value = net::oob::find_info(info, key);
  return value == nullptr ? std::string() : util::to_lower(*value);
}

std::string plain_value(const net::InfoList& info, std::string_view key) {
  const std::string* value = net::oob::find_info(info, key);
  return value == nullptr ? std::string() : *value;
}

bool flag(const net::InfoList& info, std::string_view key) { return net::oob::info_int(info, key) != 0; }

// A reply counts when one pair named exactly "challenge" carries ours back; others of that name are passed over.
bool has_challenge(const net::InfoList& info, std::uint32_t challenge) {
  for (const net::InfoPair& pair : info) {
    if (pair.key == "challenge" && util::parse_decimal<std::uint32_t>(pair.value) == challenge) return true;
  }
  return false;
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
  ServerEntry entry;
  entry.mapname = lower_value(info, "mapname");
  if (entry.mapname.empty()) return std::nullopt;
  entry.hostname = plain_value(info, "hostname");
  entry.gametype = lower_value(info, "gametype");
  entry.game = plain_value(info, "game");
  entry.address = from;
  entry.clients = net::oob::info_int(info, "clients");
  entry.max_clients = net::oob::info_int(info, "sv_maxclients");
  entry.ping = ping;
  const std::string* hw = net::oob::find_info(info, "hw");
  entry.hw = hw == nullptr ? 0 : leading_byte(*hw);
  entry.ff = net::oob::info_int(info, "ff");
  entry.hc = net::oob::info_int(info, "hc");
  entry.od = net::oob::info_int(info, "od");
  entry.min_ping = net::oob::info_int(info, "minPing");
  entry.max_ping = net::oob::info_int(info, "maxPing");
  const std::string* protocol = net::oob::find_info(info, "protocol");
  entry.protocol = protocol == nullptr ? 0 : protocol_value(*protocol);
  entry.pswrd = flag(info, "pswrd");
  entry.voice = flag(info, "voice");
  entry.pure = flag(info, "pure");
  entry.pb = flag(info, "pb");
  entry.mod = flag(info, "mod");
  entry.kc = flag(info, "kc");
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

std::optional<BrowserEvent> read_datagram(std::span<const std::uint8_t> datagram, const net::Address& from,
                                          std::uint32_t challenge, std::int32_t ping) {
  if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
  std::optional<net::OobMessage> message = net::oob::decode(datagram);
  if (!message) return std::nullopt;
  if (std::holds_alternative<net::oob::Challenge>(*message) || std::holds_alternative<net::oob::Servers>(*message)) {
    return MasterEvent{std::move(*message), from};
  }
  if (auto* info = std::get_if<net::oob::InfoResponse>(&*message)) {
    if (!has_challenge(info->info, challenge)) return std::nullopt;
    auto entry = ServerEntry::from_info(info->info, from, ping);
    if (!entry) {
      static logging::dedup::DedupSite site;
      if (logging::enabled(logging::Level::Debug, kTarget)) {
        const std::string server = net::format_address(from);
        logging::debug(site, "infoResponse", kTarget, "infoResponse names no map; ignored",
                       {{"server", logging::Display{server}}});
      }
      return std::nullopt;
    }
    return InfoEvent{std::move(*entry)};
  }
  if (auto* status = std::get_if<net::oob::StatusResponse>(&*message)) {
    if (!has_challenge(status->info, challenge)) return std::nullopt;
    return StatusEvent{ServerStatus{std::move(status->info), std::move(status->players), from}};
  }
  return std::nullopt;
}

std::vector<BrowserEvent> receive(BrowserSocket& socket, net::RecvTimeout first_wait) {
  std::vector<BrowserEvent> events;
  net::RecvTimeout wait = first_wait;
  for (;;) {
    const net::RecvResult got = socket.socket->recv(socket.buffer, wait);
    wait = std::nullopt;
    if (!got || !*got) break;
    const net::Received& datagram = **got;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(socket.now() - socket.sent_at).count();
    const auto ping = static_cast<std::int32_t>(std::clamp<long long>(elapsed, 1, INT32_MAX));
    auto event = read_datagram(std::span(socket.buffer).first(datagram.size), datagram.from, socket.challenge, ping);
    if (event) events.push_back(std::move(*event));
  }
  return events;
}

}  // namespace client::serverlist
