// Small text forms of the client's user interface: the quoted argument of a command, the client-info text
// the server publishes for every player (config string 2315 + client), and the server id a client puts
// into each "menuresponse" command so that a server can ignore answers meant for an earlier map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net::ui {

struct ClientInfo {
  std::string name;
  std::int32_t score = 0;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::uint8_t team = 0;
  std::uint8_t rank = 0;
  std::uint8_t prestige = 0;
  bool operator==(const ClientInfo&) const = default;
};

// Appends the text in double quotes; a line feed, a double quote and a backslash go escaped with a
// backslash ("\n", "\"", "\\"), so any text reads back unchanged.
void quote(std::string_view text, std::string& out);

// "n\<name>\t\<team>\s\<score>\k\<kills>\d\<deaths>\r\<rank>\p\<prestige>"; backslashes are dropped from
// the name, which keeps the text readable.
std::string write_client_info(const ClientInfo& info);
// Unknown keys are skipped, a number that does not read is 0, a later key wins; nothing for an empty text.
std::optional<ClientInfo> parse_client_info(std::string_view text);

// "menuresponse <rest>" becomes "menuresponse <server id> <rest>"; anything else passes unchanged.
std::string menu_response_command(std::string_view text, std::int32_t server_id);

}  // namespace net::ui
