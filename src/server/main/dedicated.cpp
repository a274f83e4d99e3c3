#include "server/main/dedicated.h"

#include "devctrl/channel.h"
#include "devctrl/polled.h"

namespace server {

std::expected<void, std::string> open_control(Server& server, std::uint16_t port,
                                              const std::optional<std::filesystem::path>& address_file) {
  auto listener = devctrl::transport::start_polled_listener(port, address_file);
  if (!listener) return std::unexpected(listener.error().text());
  server.control = std::make_unique<devctrl::ControlChannel>(std::move(*listener));
  return {};
}

void set_console_input(Server& server, std::shared_ptr<util::Channel<std::string>> lines) {
  server.console_lines = std::move(lines);
}

void run_dedicated(Server& server) {
  // Only the dedicated program reports to master servers; a listen server inside a client never does.
  server.master_reporting = true;
  run_until(server, std::nullopt);
}

}  // namespace server
