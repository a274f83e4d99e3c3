// Player methods for ranks, stats, perks and scores, and the obituary function: they queue server
// commands, sent to the clients at the end of the frame.
#include <array>

#include <fmt/format.h>

#include "net/server_command.h"
#include "server/game/combat.h"
#include "server/game/context.h"
#include "server/script/host.h"
#include "server/script/player/player.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "sim/weapon/table.h"
#include "util/ascii.h"

namespace server::script::player {
namespace {

using gsc::HostResult;
namespace command = net::ui::command;

// Handles the script calls that change a player's rank, stats and perks, that send scores, and
// that announce a death. The player methods share one shape: self_client turns the entity into a
// client number, the arguments are checked, and only then is the client record changed or a
// command queued. A failed call therefore returns its error with nothing stored or sent. Ranks and
// perks are just stored here, while a stat is both stored and sent to its client. The obituary is
// a plain function without a self, and its command goes to everyone.
constexpr std::int32_t kStatCount = 4000;


// Takes the command by value and moves it on, so callers can pass a temporary of any command type
// that converts to ServerCommand.
void to_client(Server& server, std::uint16_t client, net::ui::ServerCommand command) {
  netsv::send_command(server, kToClient, 0, client, std::move(command));
}

Param<std::uint8_t> param_byte(const BuiltinCall& call, std::size_t index, std::string_view what) {
  const auto v = param_int(call, index);
  if (!v) return fail(v);
  // Checked before the cast, which would otherwise wrap 256 to 0 and -1 to 255. A negative number
  // gets the same "less than 256" message.
  if (*v < 0 || *v > 255) {
    return std::unexpected(fmt::format("'{}' is an illegal {} value.  Must be less than 256.\n", *v, what));
  }
  return static_cast<std::uint8_t>(*v);
}

// The perk named by argument 0, as its bit.
Param<std::uint32_t> param_perk(const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // The position in kPerkNames is the bit number: the name at position 3 gives 1 << 3 = 8. The
  // order of that table therefore decides what a stored mask means, and it cannot grow past 32
  // names. Case is ignored.
  for (std::size_t bit = 0; bit < kPerkNames.size(); ++bit) {
    if (util::iequals(kPerkNames[bit], *name)) return std::uint32_t{1} << bit;
  }
  return std::unexpected(fmt::format("Unknown perk: {}\n", *name));
}

// The common part of setperk and unsetperk. `change` receives the current mask and the bit of the
// named perk and returns the mask to store; it is not called when the player or the perk name is
// refused.
template <class Change>
HostResult change_perks(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                        Change change) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto bit = param_perk(call);
  if (!bit) return fail(bit);
  std::uint32_t& perks = host.server.level.clients[*n].ps.perks;
  perks = change(perks, *bit);
  return gsc::Value();
}

}  // namespace

HostResult setrank(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto rank = param_byte(call, 0, "rank");
  if (!rank) return fail(rank);
  // Held back until both arguments are known to be good. With rank 3 and prestige 300 the call
  // fails on the second one, and the rank must not have been stored by then.
  std::optional<std::uint8_t> prestige;
  if (call.args.size() >= 2) {
    const auto p = param_byte(call, 1, "prestige");
    if (!p) return fail(p);
    prestige = *p;
  }
  GameClient& client = host.server.level.clients[*n];
  client.rank = *rank;
  // A call with the rank alone keeps the prestige the client already has.
  if (prestige) client.prestige = *prestige;
  return gsc::Value();
}

HostResult setstat(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto index = param_int(call, 0);
  if (!index) return fail(index);
  const auto value = param_int(call, 1);
  if (!value) return fail(value);
  // The stats a client keeps are the 4000 of its stats file; anything else would grow the table and the
  // reliable queue without end.
  if (*index < 0 || *index >= kStatCount) {
    return std::unexpected(fmt::format("setstat: stat index {} out of range (0 - {})", *index, kStatCount - 1));
  }
  auto& stats = host.server.level.clients[*n].stats;
  // try_emplace inserts when the index is new and otherwise leaves the old value in place, so a
  // single lookup tells a first write from a repeat.
  const auto [at, added] = stats.try_emplace(*index, *value);
  // A repeated value sends nothing: 10, 10, 11 written to one index queue two commands. A first
  // write is sent even if it is 0, although an unset stat already reads as 0.
  if (!added && at->second == *value) return gsc::Value();
  at->second = *value;
  to_client(host.server, *n, command::Stat{*index, *value});
  return gsc::Value();
}

HostResult getstat(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto index = param_int(call, 0);
  if (!index) return fail(index);
  const auto& stats = host.server.level.clients[*n].stats;
  // find, unlike operator[], adds no entry for an index that was never set. There is no range
  // error here either: an index without an entry reads 0.
  const auto at = stats.find(*index);
  return gsc::Value::make_int(at == stats.end() ? 0 : at->second);
}

HostResult setperk(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  // Setting a perk the player already has leaves the mask unchanged.
  return change_perks(host, self, kind, call, [](std::uint32_t perks, std::uint32_t bit) { return perks | bit; });
}

HostResult unsetperk(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                     const BuiltinCall& call) {
  // Clears the one bit and keeps the rest: 0x80008 without bit 3 becomes 0x80000. Removing a perk
  // the player lacks is no error.
  return change_perks(host, self, kind, call, [](std::uint32_t perks, std::uint32_t bit) { return perks & ~bit; });
}

HostResult hasperk(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto bit = param_perk(call);
  if (!bit) return fail(bit);
  // Reduced to 1 or 0, so the script does not see the bit's own value, such as 8 for bit 3.
  return gsc::Value::make_int((host.server.level.clients[*n].ps.perks & *bit) != 0 ? 1 : 0);
}

HostResult clearperks(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  host.server.level.clients[*n].ps.perks = 0;
  return gsc::Value();
}

HostResult updatescores(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto& scores = host.server.level.team_scores;
  // Two commands, allies first and then axis, each carrying one score as text. They go to the
  // calling player alone.
  to_client(host.server, *n,
            command::ConfigStrings{{{cs::kAlliesScore, fmt::format("{}", scores[GameClient::kTeamAllies])}}});
  to_client(host.server, *n, command::ConfigStrings{{{cs::kAxisScore, fmt::format("{}", scores[GameClient::kTeamAxis])}}});
  return gsc::Value();
}

HostResult updatedmscores(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const std::vector<ScoreRow> rows = netsv::collect_scores(host.server);
  // Takes the first row that is not the caller's, so which player counts as the best other one
  // rests on the order collect_scores returns.
  const auto best_other = std::ranges::find_if(rows, [&](const ScoreRow& row) { return row.client != *n; });
  // The caller's own score goes out first, and on its own when no other player has a row.
  to_client(host.server, *n, command::ClientScore{*n, host.server.level.clients[*n].score});
  if (best_other != rows.end()) to_client(host.server, *n, command::ClientScore{best_other->client, best_other->score});
  return gsc::Value();
}

HostResult showscoreboard(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  // Records a request for this client instead of queuing a command. Two calls leave two entries.
  host.server.ui.score_requests.push_back(*n);
  return gsc::Value();
}

HostResult obituary(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // A missing victim, a value that is no entity and an entity no longer live all end in the same
  // message.
  const auto victim = live_entity_number(call, 0);
  if (!victim) return std::unexpected(std::string("not an entity"));
  std::uint16_t killer = kNoEntity;
  // Unlike the victim, the attacker may be missing or be something other than a player. That is no
  // error: the killer then stays kNoEntity.
  if (const auto attacker = live_entity_number(call, 1); attacker && is_player_entity(host.server, *attacker)) {
    killer = *attacker;
  }
  const auto weapon = param_string(call, 2);
  if (!weapon) return fail(weapon);
  const auto mod = param_string(call, 3);
  if (!mod) return fail(mod);
  // The parsed value is used just as a check; the command carries the script's own text.
  if (!combat::parse_means_of_death(*mod)) return std::unexpected(fmt::format("Unknown means of death \"{}\"\n", *mod));
  const sim::weapon::WeaponTable& table = host.server.weapons;
  // Going from name to index and back gives the table's spelling: "rifle_mp" is sent as "Rifle_MP"
  // when the table has it so, and an unknown weapon becomes "none".
  const std::string_view weapon_name =
      sim::weapon::weapon_table::weapon_name(table, sim::weapon::weapon_table::weapon_index(table, *weapon));
  // Comes after every check, so a refused obituary reaches nobody. The last member marks a head
  // shot and needs the exact text.
  netsv::send_command(host.server, kToEveryone, 0, 0,
                      command::Obituary{killer, *victim, std::string(weapon_name), std::string(*mod),
                                        *mod == "MOD_HEAD_SHOT"});
  return gsc::Value();
}

}  // namespace server::script::player
