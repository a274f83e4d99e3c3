// The polled control listener's line cutting, over a real loopback connection: the input is written in
// pieces (split at NUL bytes), with one poll after each. Every line handed out must be one non-blank line of
// valid UTF-8 within the limit; each is answered, and the replies are read back so none piles up. The
// listener and its connection live across inputs; a LF after each input ends whatever line it left open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "devctrl/polled.h"
#include "input.h"
#include "platform/descriptor.h"
#include "util/utf8.h"

namespace {

struct Link {
  std::unique_ptr<devctrl::transport::PolledListener> listener;
  platform::Fd client;
};

Link& link() {
  static Link made = [] {
    Link l;
    l.listener = std::move(*devctrl::transport::start_polled_listener(0));
    l.client.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(l.listener->address().substr(10))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(l.client.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) l.client.reset();
    return l;
  }();
  return made;
}

bool send_all(const Link& l, std::string_view bytes) {
  return platform::write_all(l.client.get(), bytes, platform::Sink::Socket).has_value();
}

void poll_and_answer(Link& l) {
  for (const auto& line : l.listener->take_lines()) {
    if (line.conn != 1 || line.too_long || line.text.size() > devctrl::kMaxLineBytes) __builtin_trap();
    if (line.text.find('\n') != std::string::npos || !util::is_valid_utf8(line.text)) __builtin_trap();
    if (util::trim_unicode(line.text).empty() || line.text.ends_with('\r')) __builtin_trap();
    l.listener->send(line.conn, "ok");
  }
  // The replies are read so the connection never reaches its backlog.
  char buffer[4096];
  while (::recv(l.client.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Link& l = link();
  if (!l.client) return 0;
  for (std::string_view piece : fuzz::split(fuzz::as_text(std::span(data, size)), '\0', 64)) {
    if (!send_all(l, piece)) __builtin_trap();
    poll_and_answer(l);
  }
  if (!send_all(l, "\n")) __builtin_trap();
  poll_and_answer(l);
  if (l.listener->connection_count() != 1) __builtin_trap();
  return 0;
}
