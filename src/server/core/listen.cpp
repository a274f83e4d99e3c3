/*
 * Opens what the server listens on: a UDP socket and, when net_wt is not blank, a WebTransport
 * endpoint joined with it in one combined transport. open_transports works through bind, endpoint
 * start and info file in that order and returns either everything or nothing. A socket bound ahead
 * of time waits in thread-local state: HeldUdpPort puts it there, open_transports takes it out on
 * the same thread, and the holder's destructor closes whatever was not taken.
 */
#include "server/core/listen.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logging/log.h"
#include "net/wt.h"
#include "server/core/cvar.h"
#include "server/core/helpers.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/check.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";
constexpr std::uint16_t kStandardPort = 28960;

bool is_unspecified(const net::Address& address) {
  return std::ranges::all_of(address.ip, [](std::uint8_t byte) { return byte == 0; });
}

// One leading plus is allowed: "+443" gives 443, while "", "+", "-1", "80x" and "65536" give none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// What failed, in the words both the log and the console show.
std::optional<Listening> no_network_wt(std::string_view bind, std::string_view error) {
  logging::error(kTarget, "webtransport endpoint did not start", {{"bind", bind}, {"error", error}});
  return std::nullopt;
}

std::expected<void, std::string> write_info_file(const std::string& path, const std::string& json) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(json.data(), 1, json.size(), file) == json.size();
  // Saved at once, because the fclose below may change errno; the value counts only when the write
  // failed.
  int error = errno;
  // Closing flushes buffered bytes, so a full disk may show up only here. If the write had already
  // failed, its error is kept.
  if (file != nullptr && std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return std::unexpected(fmt::format("{}: {}", path, std::generic_category().message(error)));
  return {};
}

}  // namespace

std::uint16_t udp_port(std::int64_t net_port) {
  // 65536 and -1 become 28960, but 0 is kept and lets the system choose a free port.
  return net_port >= 0 && net_port <= 65535 ? static_cast<std::uint16_t>(net_port) : kStandardPort;
}

std::expected<net::Address, std::string> parse_wt_bind(std::string_view text) {
  if (auto address = net::parse_address(text)) return *address;
  if (auto port = parse_port(text)) return net::Address::v4({0, 0, 0, 0}, *port);
  return std::unexpected(std::string("expected [host:]port"));
}

std::string wt_url(const net::Address& bound) {
  std::string host;
  if (is_unspecified(bound)) {
    host = "localhost";
  } else {
    // The text form ends with ":port"; the host is what comes before it, brackets and all.
    const std::string text = net::format_address(bound);
    // The last colon is the one before the port, since an IPv6 host has colons of its own:
    // "[::1]:28961" leaves "[::1]".
    host = text.substr(0, text.rfind(':'));
  }
  return fmt::format("https://{}:{}/", host, bound.port);
}

std::string wt_info_json(const net::Address& bound, const std::optional<net::wt::CertHash>& made_hash) {
  nlohmann::ordered_json info;
  // ordered_json keeps the keys as inserted; the plain json type sorts them and would put the
  // digest first.
  info["url"] = wt_url(bound);
  if (made_hash) info["certHashSha256Base64"] = util::base64_encode(*made_hash);
  return info.dump();
}

namespace {

// One per thread, so that servers constructed on other threads meanwhile never see it.
thread_local std::optional<net::UdpTransport> held_udp;

}  // namespace

HeldUdpPort::HeldUdpPort(net::UdpTransport socket) {
  // The thread has one place for a held socket. A second holder would close the first one's
  // socket, and whichever holder ended first would empty the place for both.
  ORVIK_CHECK(!held_udp, "one UDP port is held at a time on a thread");
  held_udp.emplace(std::move(socket));
}

// Has to run on the thread that made the holder, as held_udp is per thread; after a successful
// take there is nothing left to close.
HeldUdpPort::~HeldUdpPort() { held_udp.reset(); }

std::optional<net::UdpTransport> HeldUdpPort::take(const net::Address& address) {
  // A socket bound to a different address stays held.
  if (!held_udp || held_udp->local_addr() != address) return std::nullopt;
  // The exchange empties held_udp; a plain move would leave it engaged around a moved-from socket,
  // and the next holder would fail its check.
  return std::exchange(held_udp, std::nullopt);
}

std::optional<Listening> open_transports(Server& server) {
  const std::int32_t net_port = cvar::get_int(server.cvars, "net_port");
  const std::uint16_t port = udp_port(net_port);
  const net::Address address = net::Address::v4(server.udp_host, port);
  // Port 0 means any free port, so no held socket is looked for.
  std::optional<net::UdpTransport> held = port == 0 ? std::nullopt : HeldUdpPort::take(address);
  auto udp = held ? std::expected<net::UdpTransport, net::IoError>(std::move(*held)) : net::transport::bind_socket(address);
  if (!udp) {
    const std::string error = udp.error().message();
    logging::error(kTarget, "cannot bind udp port", {{"port", std::to_string(net_port)}, {"error", error}});
    print(server, fmt::format("WARNING: cannot bind udp port {}: {}\n", net_port, error));
    return std::nullopt;
  }

  const std::string bind(util::trim(cvar::get_string(server.cvars, "net_wt")));
  if (bind.empty()) return Listening{.transport = std::make_unique<net::UdpTransport>(std::move(*udp)), .wt_url = {}};

  // Everything bound so far goes with this frame on failure: the server then has no network, UDP included.
  auto started = [&]() -> std::expected<Listening, std::string> {
    auto address = parse_wt_bind(bind);
    if (!address) return std::unexpected(address.error());
    const std::string cert(cvar::get_string(server.cvars, "net_wt_cert"));
    const std::string key(cvar::get_string(server.cvars, "net_wt_key"));
    const std::string info_path(cvar::get_string(server.cvars, "net_wt_info"));
    // Both empty is fine and leaves the config without a certificate; one without the other stops
    // the start.
    if (cert.empty() != key.empty()) return std::unexpected(std::string("net_wt_cert and net_wt_key go together"));
    auto combined = net::transport::bind_udp(std::move(*udp));
    if (!combined) return std::unexpected(combined.error().message());
    net::WtConfig config{.cert = std::nullopt, .key = std::nullopt, .bind = *address};
    if (!cert.empty()) {
      config.cert = cert;
      config.key = key;
    }
    auto endpoint = net::wt::start(config, combined->inbox(), *server.clock);
    if (!endpoint) return std::unexpected(endpoint.error().text);
    // The address really bound, not the one asked for: with port 0 in net_wt, the URL needs the
    // port the system chose.
    const net::Address bound = endpoint->local_addr;
    const std::optional<net::wt::CertHash> made = endpoint->cert_hash;
    net::transport::add_transport(*combined, std::move(endpoint->endpoint));
    Listening listening{.transport = std::make_unique<net::CombinedTransport>(std::move(*combined)),
                        .wt_url = wt_url(bound)};
    print(server, fmt::format("listening on webtransport {}\n", *listening.wt_url));
    if (made) {
      print(server, fmt::format("webtransport certificate (valid 13 days) sha256 base64={} hex={}\n",
                                util::base64_encode(*made), hex(*made)));
    }
    if (!info_path.empty()) {
      // A page could not find the endpoint without this file, so a failed write gives up the
      // endpoint and the UDP socket too.
      if (auto written = write_info_file(info_path, wt_info_json(bound, made)); !written) {
        return std::unexpected(written.error());
      }
    }
    return listening;
  }();
  if (!started) {
    print(server, fmt::format("WARNING: webtransport {}: {}\n", bind, started.error()));
    return no_network_wt(bind, started.error());
  }
  // Listening owns its transport through a unique_ptr, so it can only be moved out.
  return std::move(*started);
}

}  // namespace server
