/*
 * Queues text for one client as a console print, the default that derived rules can replace.
 */
#include "server/core/client_rules.h"

#include "server/core/server.h"

namespace server {

void ClientRules::client_print(Server& server, std::uint16_t client, std::string_view text) {
  netsv::send_command(server, kToClient, 0, client,
                      net::ui::command::Print{net::ui::PrintKind::Console, std::string(text)});
}

}  // namespace server
