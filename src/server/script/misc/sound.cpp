// Sound builtins: each turns a script request into a short command text for the clients' sound code,
// queued as a game message to everyone, one client or one team. Loop sounds are an entity field instead.
#include <cmath>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/game/context.h"
#include "server/core/ui.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace server::script::misc {
namespace {

using gsc::HostResult;
using gsc::Value;

constexpr std::string_view kTarget = "server::script::funcs";

// Single point where this file's sounds enter the game message queue. Callers pass 0 for the team
// or client that their audience doesn't use.
void queue_message(Server& server, std::uint8_t audience, std::uint8_t team, std::uint16_t client, std::string text) {
  server.ui.game_messages.push_back(GameMessage{audience, team, client, std::move(text)});
}

void to_everyone(Server& server, std::string text) { queue_message(server, kToEveryone, 0, 0, std::move(text)); }
void to_client(Server& server, std::uint16_t client, std::string text) {
  queue_message(server, kToClient, 0, client, std::move(text));
}

// An optional fade in seconds as whole milliseconds: rounded, saturated, never below 0; a missing
// argument or one that is not a number gives 0 without an error.
std::int32_t fade_ms(const BuiltinCall& call, std::size_t index) {
  // A fade left out is normal, so this helper has no way to fail and callers use the number
  // directly. 1.5 gives 1500, -2 gives 0, and a string gives 0 as well.
  if (index >= call.args.size()) return 0;
  const gsc::Value& v = call.args[index];
  if (v.kind() != gsc::ValueKind::Float && v.kind() != gsc::ValueKind::Int) return 0;
  // Worked out in double, which holds any 32-bit number of seconds times 1000 exactly.
  const double seconds = v.kind() == gsc::ValueKind::Int ? v.as_int() : v.as_float();
  // Rounded before it becomes an integer: 0.0004 seconds is 0.4 ms and so 0. A huge fade stops at
  // the integer's limit, where a plain cast would be undefined.
  const std::int32_t ms = util::saturating_int(std::round(seconds * 1000.0));
  return std::max(ms, 0);
}

// "<entity number> <x> <y> <z>", the origin 0 when the slot is free.
std::string sound_source(const Server& server, std::uint16_t self) {
  Vec3 origin{};
  // A free slot is no error: the sound is still sent with the entity's number, placed at the
  // origin. Coordinates go out with one decimal, so 12.34 is sent as 12.3.
  if (game::entity_in_use(server, self)) origin = server.level.entities[self].origin;
  return fmt::format("{} {:.1f} {:.1f} {:.1f}", self, origin[0], origin[1], origin[2]);
}

bool is_player(const Server& server, std::uint16_t number) {
  // The slot is tested first, so the entity's kind is read only from a slot in use.
  return game::entity_in_use(server, number) && server.level.entities[number].kind == EntityKind::Player &&
         game::is_client_number(server, number);
}

// A player argument that may be left out or undefined: none then.
Param<EntityRef> optional_entity(const BuiltinCall& call, std::size_t index) {
  // Tested here so that a short call gives none instead of reaching the reader with an index past
  // the end.
  if (index >= call.args.size()) return EntityRef{};
  return param_entity_opt(call, index);
}

std::unexpected<std::string> not_a_player(std::uint16_t number) {
  return std::unexpected(fmt::format("entity {} is not a player", number));
}

// Ties a priority's script name to the number sent in the command text.
struct PriorityRow {
  std::string_view name;
  std::uint8_t value;
};

// These numbers are separate from the channel table's: the shell shock priority is 2 here and 3
// there. The clients receive the bare number, so changing one changes the command.
constexpr PriorityRow kReverbPriorities[] = {
    {"snd_enveffectsprio_level", 1},
    {"snd_enveffectsprio_shellshock", 2},
};
// Lists the names of the table above by hand; a new row needs its name added here too.
constexpr std::string_view kReverbPriorityError =
    "priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'";

constexpr PriorityRow kChannelPriorities[] = {
    {"snd_channelvolprio_holdbreath", 1},
    {"snd_channelvolprio_pain", 2},
    {"snd_channelvolprio_shellshock", 3},
};
constexpr std::string_view kChannelPriorityError =
    "priority must be 'snd_channelvolprio_holdbreath', 'snd_channelvolprio_pain', or 'snd_channelvolprio_shellshock'";

// Reads the priority from argument 0 and compares it without regard to case. The row count is
// deduced from the array, so a table can grow without a change here. The caller passes the error
// text that belongs to its table.
template <std::size_t N>
Param<std::uint8_t> priority_param(const BuiltinCall& call, const PriorityRow (&rows)[N], std::string_view error) {
  const auto text = param_string(call, 0);
  if (!text) return fail(text);
  for (const PriorityRow& row : rows) {
    if (util::iequals(*text, row.name)) return row.value;
  }
  return std::unexpected(std::string(error));
}

// The alias argument of an entity sound, sent with the self as its source.
HostResult entity_sound(ScriptHostContext& host, std::uint16_t self, const BuiltinCall& call, std::string_view word) {
  // Nothing is queued until the alias has been read. For entity 5 at 1 2 3 the command is "snd 5
  // 1.0 2.0 3.0" followed by the alias.
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  to_everyone(host.server, fmt::format("{} {} {}", word, sound_source(host.server, self), *alias));
  return Value();
}

}  // namespace

HostResult musicplay(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  to_everyone(host.server, fmt::format("music {}", *alias));
  return Value();
}

// Cannot fail: without a usable fade it sends "musicstop 0".
HostResult musicstop(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  to_everyone(host.server, fmt::format("musicstop {}", fade_ms(call, 0)));
  return Value();
}

// The volume is required, while the fade may be left out. A negative volume becomes 0; there is no
// upper limit here, so larger values are sent as given.
HostResult soundfade(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto volume = param_float(call, 0);
  if (!volume) return fail(volume);
  const float shown = *volume >= 0.0f ? *volume : 0.0f;  // NaN fails the test too
  to_everyone(host.server, fmt::format("soundfade {} {}", util::shortest_decimal(shown), fade_ms(call, 1)));
  return Value();
}

HostResult ambientplay(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  std::string text = fmt::format("ambient {} {}", fade_ms(call, 1), *alias);
  // The level keeps the whole command, fade included, until ambientstop or another ambientplay.
  // The copy must be taken before the text is moved into the queue on the next line.
  host.server.level.ambient_track = text;
  to_everyone(host.server, std::move(text));
  return Value();
}

HostResult ambientstop(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // The track is forgotten at once, even when the clients are told to fade it out over some time.
  host.server.level.ambient_track.reset();
  to_everyone(host.server, fmt::format("ambientstop {}", fade_ms(call, 0)));
  return Value();
}

HostResult playsound(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t, const BuiltinCall& call) {
  return entity_sound(host, self, call, "snd");
}

HostResult playsoundasmaster(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t,
                             const BuiltinCall& call) {
  // Differs from playsound only in the command word, "msnd" for "snd".
  return entity_sound(host, self, call, "msnd");
}

// Arguments are the alias, the team and an optional player to leave out. They are checked in the
// order team, player, alias, so with several mistakes the script is told of the team first.
// Nothing is queued before all of them pass.
HostResult playsoundtoteam(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t,
                           const BuiltinCall& call) {
  const auto team_text = param_string(call, 1);
  if (!team_text) return fail(team_text);
  std::uint8_t team = 0;
  if (util::iequals(*team_text, "axis")) {
    team = GameClient::kTeamAxis;
  } else if (util::iequals(*team_text, "allies")) {
    team = GameClient::kTeamAllies;
  } else {
    // The text comes back in lower case: "Spectator" is reported as 'spectator'.
    return std::unexpected(
        fmt::format("Illegal team string '{}'. Must be allies, or axis.", util::to_lower(*team_text)));
  }
  const auto except = optional_entity(call, 2);
  if (!except) return fail(except);
  // Only an entity that was really given is checked; leaving it out is fine. A given one must be
  // of kind 0 and in use as a player.
  if (!except->is_none() && (except->kind != 0 || !is_player(host.server, except->number))) {
    return not_a_player(except->number);
  }
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  std::string text = fmt::format("snd {} {}", sound_source(host.server, self), *alias);
  // With nobody to leave out the whole team hears it, and the client field is a plain 0.
  if (except->is_none()) {
    queue_message(host.server, kToTeam, team, 0, std::move(text));
  } else {
    queue_message(host.server, kToTeamButClient, team, except->number, std::move(text));
  }
  return Value();
}

// Self is the source of the sound, and argument 1 is the player who hears it. Without that
// argument self is both, so self must then be a player; with it self may be any entity.
HostResult playsoundtoplayer(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t,
                             const BuiltinCall& call) {
  const auto player = optional_entity(call, 1);
  if (!player) return fail(player);
  const std::uint16_t receiver = player->is_none() ? self : player->number;
  // Tests the receiver, not the source. The error names the receiver too, which is self when no
  // player was given.
  if ((!player->is_none() && player->kind != 0) || !is_player(host.server, receiver)) return not_a_player(receiver);
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  to_client(host.server, receiver, fmt::format("snd {} {}", sound_source(host.server, self), *alias));
  return Value();
}

// Sends no command: the alias is turned into its number in the sound alias table, and that number
// is stored on the entity.
HostResult playloopsound(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t, const BuiltinCall& call) {
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  const auto index = netsv::precache(host.server, PrecacheKind::SoundAliases, *alias);
  if (!index) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "precache-full", kTarget, "precache table is full; name not registered",
                  {{"table", "sound aliases"}, {"name", *alias}});
    // With a full table the entity keeps the loop sound it had, since the field is written only
    // further down.
    return std::unexpected(index.error());
  }
  // For a free slot the call still succeeds and the alias stays registered, but no entity is
  // changed.
  if (game::entity_in_use(host.server, self)) host.server.level.entities[self].loop_sound = *index;
  return Value();
}

HostResult stoploopsound(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t, const BuiltinCall&) {
  // 0 stands for no loop sound. The alias keeps its place in the table.
  if (game::entity_in_use(host.server, self)) host.server.level.entities[self].loop_sound = 0;
  return Value();
}

HostResult playlocalsound(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  // A self that is no client is passed over in silence, before the alias is read, so even a bad
  // alias raises no error then. The builtins below return the error instead.
  if (!player::self_client(host.server, self, kind)) return Value();
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  to_client(host.server, self, fmt::format("lsnd {}", *alias));
  return Value();
}

// Unlike playlocalsound this fails when self is no client, so a script that calls both on the same
// entity can get an error from this one alone.
HostResult stoplocalsound(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  to_client(host.server, *client, fmt::format("stoplsnd {}", *alias));
  return Value();
}

// Checks the client first, then the priority and then the room; only these can fail the call. With
// the shell shock priority and nothing after the room, the command is "reverb 2", the room, then
// "0.5 0".
HostResult setreverb(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  const auto priority = priority_param(call, kReverbPriorities, kReverbPriorityError);
  if (!priority) return fail(priority);
  const auto room = param_string(call, 1);
  if (!room) return fail(room);
  // The dry level (argument 2) is the clients' own business.
  float wet = 0.5f;
  // A missing, unreadable or NaN level leaves 0.5 in place; others are held between 0 and 1, so 3
  // becomes 1. NaN needs its own test because clamp would hand it through.
  if (const auto level = param_float(call, 3); level && !std::isnan(*level)) wet = std::clamp(*level, 0.0f, 1.0f);
  to_client(host.server, *client,
            fmt::format("reverb {} {} {} {}", *priority, *room, util::shortest_decimal(wet), fade_ms(call, 4)));
  return Value();
}

HostResult deactivatereverb(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  // Uses the same table as setreverb, so switching off sends the same number that switching on
  // did.
  const auto priority = priority_param(call, kReverbPriorities, kReverbPriorityError);
  if (!priority) return fail(priority);
  to_client(host.server, *client, fmt::format("reverboff {} {}", *priority, fade_ms(call, 1)));
  return Value();
}

HostResult setchannelvolumes(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  const auto priority = priority_param(call, kChannelPriorities, kChannelPriorityError);
  if (!priority) return fail(priority);
  // Sent to the client as written; the name is not compared with the loaded shock files here.
  const auto shock = param_string(call, 1);
  if (!shock) return fail(shock);
  to_client(host.server, *client, fmt::format("chanvol {} {} {}", *priority, *shock, fade_ms(call, 2)));
  return Value();
}

// Counterpart of setchannelvolumes with the same priority table. It takes no shock name, so the
// fade is argument 1 here and argument 2 there.
HostResult deactivatechannelvolumes(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                    const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  const auto priority = priority_param(call, kChannelPriorities, kChannelPriorityError);
  if (!priority) return fail(priority);
  to_client(host.server, *client, fmt::format("chanvoloff {} {}", *priority, fade_ms(call, 1)));
  return Value();
}

}  // namespace server::script::misc
