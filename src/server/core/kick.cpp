/*
 * Carries out a kick together with the ban its mode asks for, and gives the mode and the usage
 * text for a kick word. ban_client looks up the client's address and records the ban first, then
 * drops the client whatever came of the ban, so a ban that cannot be saved costs a warning and not
 * the kick.
 */
#include "server/core/kick.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/ban.h"
#include "server/core/server.h"
#include "util/ascii.h"

namespace server::ban {
namespace {

constexpr std::string_view kTarget = "server::server";
constexpr std::int32_t kLongestTemporaryBan = 3600;  // seconds

}  // namespace

std::optional<std::string> ban_client(Server& server, std::uint16_t slot, KickMode mode) {
  NetworkSeam& network = *server.network;
  if (!network.has_network()) return "There is no network.";
  const auto record = network.client_record(slot);
  BanList* list = network.ban_list();
  if (record && record->address && list) {
    const net::Address ip = ip_of(*record->address);
    if (mode == KickMode::Temporary) {
      // A setting of 5000 is cut to 3600 and -5 becomes 0, which makes a ban that ends the moment
      // it starts.
      const auto seconds = std::clamp(cvar::get_int(server.cvars, "sv_kickBanTime"), 0, kLongestTemporaryBan);
      add_temporary(*list, ip, server.clock->now() + std::chrono::seconds(seconds));
    } else if (mode == KickMode::Permanent) {
      if (auto saved = add_permanent(*list, ip); !saved) {
        logging::error(kTarget, "ban not saved; it will not outlast this run", {{"ip", format_ip(ip)}, {"error", saved.error()}});
        print(server, fmt::format("WARNING: the ban will not outlast this run: {}\n", saved.error()));
      }
    }
  }
  drop_client(server, slot, DropReason::Kicked);
  return std::nullopt;
}

KickMode kick_mode(std::string_view word) {
  // The match is exact, so the caller must lower the word first; a word in neither list, such as
  // "clientkick", only kicks.
  if (word == "kick" || word == "tempbanuser" || word == "tempbanclient") return KickMode::Temporary;
  if (word == "banuser" || word == "banclient") return KickMode::Permanent;
  return KickMode::KickOnly;
}

std::string usage_by_number(std::string_view word) {
  if (util::to_lower(word) == "banclient") return "Usage: banClient <client number>";
  return fmt::format("Usage: {} <client number>", word);
}

std::string usage_by_name(std::string_view word) {
  if (util::to_lower(word) == "banuser") return "Usage: banUser <player name>";
  return fmt::format("Usage: {0} <player name>\n{0} all = kick everyone", word);
}

}  // namespace server::ban
