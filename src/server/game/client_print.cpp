/*
 * Queues two kinds of client command: a print for one client and a vision change for everyone. A
 * vision command typed by a client is first reduced to a name and a time in milliseconds, then
 * takes the same path through set_vision as a direct call.
 */
#include "server/game/client_print.h"

#include <cmath>

#include "logging/log.h"
#include "server/core/cvar.h"
#include "server/core/ui.h"
#include "util/saturate.h"

namespace server::game {

void client_print(Server& server, std::uint16_t client, std::string_view text) {
  netsv::send_command(server, kToClient, 0, client, net::ui::command::Print{net::ui::PrintKind::Normal, std::string(text)});
}

bool is_vision_name(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

void set_vision(Server& server, std::string_view name, std::int32_t transition_ms, std::uint8_t night) {
  if (!is_vision_name(name)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "vision", "server::game", "vision set name refused", {{"name", name}});
    return;
  }
  (night != 0 ? server.level.night_vision_set : server.level.vision_set) = std::string(name);
  netsv::send_command(server, kToEveryone, 0, 0, net::ui::command::Vision{night != 0, std::string(name), transition_ms});
}

void vision_command(Server& server, std::span<const std::string> words, bool night) {
  std::int32_t ms = 1000;
  if (words.size() == 2) {
    // The product is formed in double and rounded before it is narrowed, so "2.5" gives 2500 and a
    // huge value stops at the 32-bit limit instead of overflowing.
    ms = util::saturating_int(std::round(static_cast<double>(cvar::parse_float(words[1])) * 1000.0));
  } else if (words.size() != 1) {
    return;
  }
  set_vision(server, words[0], ms, night ? 1 : 0);
}

}  // namespace server::game
