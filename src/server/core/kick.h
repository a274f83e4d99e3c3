// Kicks: every console word that removes a player ends in ban_client, which drops the client with the
// reason "was kicked" and, by the kick mode, first bans its IP address for sv_kickBanTime seconds (in
// memory only) or for good (in the ban list, whose file is rewritten at once). A client without an
// address is only dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct Server;

enum class KickMode : std::uint8_t { KickOnly = 0, Temporary = 1, Permanent = 2 };

namespace ban {

// "There is no network." without a network state; then nothing happens. `slot` is a client slot.
std::optional<std::string> ban_client(Server& server, std::uint16_t slot, KickMode mode);
// The mode a kick word (lowered) asks for.
KickMode kick_mode(std::string_view word);
// What a kick word without its argument answers; `word` as typed.
std::string usage_by_number(std::string_view word);
std::string usage_by_name(std::string_view word);

}  // namespace ban
}  // namespace server
