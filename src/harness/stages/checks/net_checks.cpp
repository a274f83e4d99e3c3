/*
 * Small decisions for the network stages: each function works on its arguments and hands back its
 * answer, and no state is kept between calls. handle_master_reply and record_hits also write to an
 * object the caller passes in. The searches for floor and turret spots take their candidates in
 * order and stop at the first that fits. The weapon checks test a weapon number or slot before
 * they index with it.
 */
#include "harness/stages/checks/net_checks.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>

#include <fmt/format.h>

#include "net/game_state.h"
#include "server/core/cvar.h"
#include "server/core/server.h"

namespace harness {
namespace {

// The box's bottom is at its origin (mins z is 0), so the height where a downward trace stops it
// is the floor height, with no offset to take off.
constexpr sim::Vec3 kPlayerMins{-15, -15, 0};
constexpr sim::Vec3 kPlayerMaxs{15, 15, 70};
constexpr std::int32_t kFloorMask = 0x10011;
constexpr std::int32_t kHeadroomMask = 0x10001;
// The downward trace runs from 40 above the candidate to 100 below it, 140 units in all. The start
// above lets a candidate that lies on the floor, or a little under it, still meet the surface from
// the open side.
constexpr float kAbove = 40;
constexpr float kBelow = 100;
// How far the box itself must be able to rise. Its top is 70 above its origin, so the clear height
// needed over the spot is 270, not 200.
constexpr float kHeadroom = 200;
constexpr std::uint16_t kFirstVoteString = 13;
constexpr std::size_t kAmmoSlots = 128;
constexpr char kChatMarker = '\x15';

}  // namespace

std::optional<std::vector<net::Address>> net_master::handle_master_reply(std::span<const net::Address> masters,
                                                                         const net::Address& sender,
                                                                         const net::OobMessage& message,
                                                                         std::vector<Outgoing>& outgoing) {
  // Senders are checked before the message is looked at. The whole address is compared, so a
  // listed host writing from another port is a stranger.
  if (std::ranges::find(masters, sender) == masters.end()) return std::nullopt;
  if (const auto* challenge = std::get_if<net::oob::Challenge>(&message)) {
    // The answer is only queued; sending it is up to the caller. It repeats the master's challenge
    // number. The empty result is the same as for a dropped message, so only the queue tells the
    // two apart.
    outgoing.push_back({sender, net::oob::GetServers{challenge->challenge, net::oob::kProtocol}});
    return std::nullopt;
  }
  if (const auto* servers = std::get_if<net::oob::Servers>(&message)) return servers->addresses;
  return std::nullopt;
}

std::optional<sim::Vec3> net_mover::find_floor_spot(const sim::cm::TraceWorld& collision,
                                                    const sim::cm::TraceWorld& second,
                                                    std::span<const FloorCandidate> candidates) {
  for (const FloorCandidate& candidate : candidates) {
    const auto [x, y, z] = candidate.position;
    const sim::cm::Trace down = collision.trace_box({x, y, z + kAbove}, {x, y, z - kBelow}, kPlayerMins, kPlayerMaxs,
                                                    sim::cm::kNoEntity, kFloorMask);
    // A fraction of 1 means the box fell the full 140 units without touching anything.
    if (down.fraction >= 1 || down.all_solid || !down.walkable) continue;
    // Turns the fraction back into a height and adds 1, so the upward trace does not start in
    // contact with the floor. For z = 0 and a stop at height 0.125 the fraction is 39.875 / 140,
    // and 40 - 39.875 + 1 gives 1.125.
    const float floor = z + kAbove - (kAbove + kBelow) * down.fraction + 1;
    const sim::cm::Trace up = second.trace_box({x, y, floor}, {x, y, floor + kHeadroom}, kPlayerMins, kPlayerMaxs,
                                               sim::cm::kNoEntity, kHeadroomMask);
    if (up.all_solid || up.fraction != 1) continue;
    return sim::Vec3{x, y, floor};
  }
  return std::nullopt;
}

std::optional<net_turret::TurretSpot> net_turret::find_turret_spot(std::span<const TurretCandidate> candidates,
                                                                   const SpotFinder& finder) {
  for (const TurretCandidate& turret : candidates) {
    // The finder is not called again after its first success, so the order of the candidates sets
    // the preference.
    if (const auto spot = finder(turret)) return TurretSpot{turret, *spot};
  }
  return std::nullopt;
}

bool net_turret::turret_turned(std::span<const net::EntityState> entities, std::uint16_t number) {
  const auto turret = std::ranges::find_if(
      entities, [&](const net::EntityState& e) { return e.number == number && e.type == kTurretType; });
  if (turret == entities.end()) return false;
  // fmod keeps the sign of its input, so a negative remainder is moved up by a full turn before
  // the upper half is folded down. 359.5 becomes -0.5 and -359.5 becomes 0.5, both within 1
  // degree; 181 becomes -179 and counts as a swing.
  float aim = std::fmod(turret->angles2[1], 360.0f);
  if (aim < 0) aim += 360.0f;
  if (aim > 180.0f) aim -= 360.0f;
  return std::abs(aim) > 1.0f;
}

StageReport net_turret::failed(std::string reason) { return StageReport::failed("net-turret", std::move(reason)); }

std::string net_info::cvar_text(const server::Server& server, std::string_view name) {
  return std::string(server::cvar::get_string(server.cvars, name));
}

net::ServerConnection net_loopback::new_connection(std::unique_ptr<net::Transport> transport,
                                                   const net::Address& server, std::uint16_t qport, std::string name,
                                                   std::string password, const platform::Clock& clock) {
  return net::client::connect_to(server, std::move(transport), clock, qport, std::move(name), std::move(password));
}

bool net_vote::check_unknown_verb(std::span<const std::string> lines) {
  return std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("GAME_UNKNOWNCLIENTCOMMAND") != std::string::npos && line.find("frobnicate") != std::string::npos;
  });
}

// The index of the first other character is also the number of characters to erase: two markers
// before "yes" give 2. Markers further inside the text stay.
ChatLine net_vote::strip_chat_marker(ChatLine line) {
  // npos (markers only) erases the whole text.
  line.text.erase(0, line.text.find_first_not_of(kChatMarker));
  return line;
}

std::array<std::string, 4> net_vote::vote_strings(const net::ServerConnection& connection) {
  std::array<std::string, 4> strings;
  const auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (!connected) return strings;
  for (std::uint16_t i = 0; i < strings.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(kFirstVoteString + i);
    strings[i] = std::string(net::ui::config_string(connected->session->game_state, index));
  }
  return strings;
}

StageReport net_vote::failed_report(std::string reason) { return StageReport::failed("net-vote", std::move(reason)); }

bool net_items::holds_with_ammo(std::uint32_t weapon, const sim::weapon::WeaponTable& table,
                                const sim::state::Inventory& inventory) {
  // The range test comes first so that a number outside 1 to 255 reaches neither the held set nor
  // the table.
  if (weapon < 1 || weapon > 255 || !inventory.held.has(weapon)) return false;
  // A slot past the stock table is no ammunition type this inventory keeps.
  const std::size_t slot = table.def(weapon).ammo_index;
  return slot < kAmmoSlots && inventory.stock[slot] > 0;
}

bool net_items::holds_weapon(std::uint32_t weapon, const sim::weapon::WeaponTable& table,
                             const sim::state::Inventory& inventory) {
  if (weapon < 1 || weapon > 255 || !inventory.held.has(weapon)) return false;
  const std::size_t clip = table.def(weapon).clip_index;
  return clip < inventory.clip.size() && inventory.clip[clip] > 0;
}

StageReport net_items::failed_report(std::string reason) {
  return StageReport::failed("net-items", std::move(reason));
}

void net_antilag::record_hits(StageReport& report, std::string_view prefix, const ShotStats& stats) {
  // Dividing by at least 1 gives a rate of 0, not NaN, when no shot was fired.
  const double rate = static_cast<double>(stats.hits) / static_cast<double>(std::max<std::uint32_t>(stats.shots, 1));
  // The 0.0 start value keeps the sum in double; an int 0 would cut off the fraction at each step.
  const double mean = stats.rewind_ms.empty()
                          ? 0.0
                          : std::accumulate(stats.rewind_ms.begin(), stats.rewind_ms.end(), 0.0) /
                                static_cast<double>(stats.rewind_ms.size());
  report.metrics[fmt::format("{}.hit_rate", prefix)] = rate;
  report.metrics[fmt::format("{}.shots", prefix)] = static_cast<double>(stats.shots);
  report.metrics[fmt::format("{}.rewind_ms", prefix)] = mean;
}

StageReport net_antilag::failed_report(std::string reason) {
  return StageReport::failed("net-antilag", std::move(reason));
}

}  // namespace harness
