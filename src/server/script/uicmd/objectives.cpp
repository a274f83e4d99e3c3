// The 16 compass objective slots: the builtins that fill and change them, and the entry point that the
// console word devobjective shares with objective_add. Every snapshot carries the slots as they stand.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/uicmd/uicmd.h"
#include "server/core/server.h"
#include "util/utf8.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

// Scripts and the console word both end in writes to server.level.objectives, an array of
// kObjectiveSlots plain records. The builtins read and check their arguments before they write, so
// a refused index, state or team leaves the slots as they were. set_objective differs in one
// place: it stores the state and origin before the icon is checked. A slot either follows an
// entity or stands at its origin, with kNoEntity marking the second case, so several writers reset
// that field. Helpers report failure as an optional text, which done turns into a result for the
// script.
constexpr std::uint8_t kStateEmpty = 0;
constexpr std::uint8_t kStateActive = 1;
constexpr std::uint8_t kStateInvisible = 2;
constexpr std::uint8_t kStateCurrent = 3;
// The position in this array is the state code, so the order must match the four constants above:
// "current" stands at 3, which is kStateCurrent.
constexpr std::array<std::string_view, 4> kStateNames = {"empty", "active", "invisible", "current"};
// Counted in bytes: 63 pass and 64 are refused. The error text in set_objective_icon spells the
// number out and has to change with it.
constexpr std::size_t kMaxIconBytes = 63;

// The range in the text is written out, so it must follow kObjectiveSlots. The index is 64 bits
// wide so that an outlandish value is named exactly as it was given.
std::string index_error(std::int64_t index) {
  return fmt::format("index {} is an illegal objective index. Valid indexes are 0 to 15\n", index);
}

// A value in the result means failure. The test is made on the signed number, before a caller
// casts it to std::size_t, where -1 would become a huge index.
std::optional<std::string> check_index(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(kObjectiveSlots)) return index_error(index);
  return std::nullopt;
}

// Wrong type and wrong range leave by the same error channel, so a value returned from here can
// index the slots without another check.
Param<std::size_t> index_arg(const BuiltinCall& call, std::size_t at) {
  const auto index = param_int(call, at);
  if (!index) return std::unexpected(index.error());
  if (auto bad = check_index(*index)) return std::unexpected(std::move(*bad));
  return static_cast<std::size_t>(*index);
}

// Truncation and not floor: 10.7 becomes 10 and -3.9 becomes -3, not -4.
Vec3 cut_toward_zero(const Vec3& p) { return {std::trunc(p[0]), std::trunc(p[1]), std::trunc(p[2])}; }

Vec3 to_vec3(const gsc::Vec3& v) { return {v.x, v.y, v.z}; }

HostResult error(std::string text) { return std::unexpected(std::move(text)); }

// Turns the helpers' convention around: a text is the failure, no text is success with an
// undefined value.
HostResult done(std::optional<std::string> bad) {
  if (bad) return error(std::move(*bad));
  return Value();
}

}  // namespace

std::string illegal_team_text(std::string_view team) {
  return fmt::format("Illegal team string '{}'. Must be allies, axis, or none.", team);
}

// The third word is the one extra team the caller accepts besides axis and allies. With "none" as
// third, "spectator" is refused, and the other way round. Words must match exactly, case included.
std::optional<std::uint8_t> team_by_word(std::string_view word, std::string_view third) {
  if (word == "axis") return GameClient::kTeamAxis;
  if (word == "allies") return GameClient::kTeamAllies;
  if (word == third) return third == "spectator" ? GameClient::kTeamSpectator : GameClient::kTeamNone;
  return std::nullopt;
}

// The search compares whole names with their case, so "Active" is refused while "active" gives 1,
// its place in kStateNames.
std::expected<std::uint8_t, std::string> objective_state_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::unexpected(fmt::format(
      "Illegal objective state \"{}\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n", name));
}

// The slot is written last, after the characters, the length and the precache have all passed, so
// a failure at any step keeps the previous icon. An empty name skips the loop and goes on to
// precache.
std::optional<std::string> set_objective_icon(Server& server, std::size_t index, std::string_view icon) {
  for (std::string_view rest = icon; !rest.empty();) {
    const util::Utf8Char c = util::decode_one(rest);
    // Only space to tilde pass. Decoding whole characters lets the message give the code point:
    // the two bytes of é are reported once, as 233.
    if (c.code < 32 || c.code > 126) {
      // An ill-formed byte is named as the replacement character, so the text stays UTF-8.
      const std::string shown = util::lossy_utf8(rest.substr(0, c.length));
      return fmt::format("Illegal character '{}'(ascii {}) in objective icon name: {}\n", shown,
                         static_cast<std::uint32_t>(c.code), util::lossy_utf8(icon));
    }
    rest.remove_prefix(c.length);
  }
  // Past the loop the name is plain ASCII, so its bytes equal its characters and it can stand in
  // the message unmended.
  if (icon.size() > kMaxIconBytes) return fmt::format("Objective icon name is too long (> 63): {}\n", icon);
  const auto material = netsv::precache(server, PrecacheKind::Materials, icon);
  if (!material) return material.error();
  server.level.objectives[index].icon = *material;
  return std::nullopt;
}

// The index arrives unchecked from the console side, so it is tested here before the cast. Index
// and state are both settled before the first write. Without a position the old origin stays and
// the icon is not looked at.
std::optional<std::string> set_objective(Server& server, std::int64_t index, std::string_view state,
                                         std::optional<Vec3> position, std::optional<std::string_view> icon) {
  if (auto bad = check_index(index)) return bad;
  const auto code = objective_state_by_name(state);
  if (!code) return code.error();
  ObjectiveSlot& slot = server.level.objectives[static_cast<std::size_t>(index)];
  // Adding again stops the slot from following an entity, even when no position is given.
  slot.entity = kNoEntity;
  slot.state = *code;
  if (position) {
    slot.origin = cut_toward_zero(*position);
    // A refused icon keeps the slot's new state and origin, and its team.
    if (icon) {
      if (auto bad = set_objective_icon(server, static_cast<std::size_t>(index), *icon)) return bad;
    }
  }
  // Team 0 shows the objective to everyone, so a script that wants one team must call
  // objective_team after each add.
  slot.team = 0;
  return std::nullopt;
}

namespace uicmd {

// All arguments are converted before set_objective runs. An icon of the wrong type therefore
// changes nothing, while an icon string with a bad character is refused only after the state and
// origin are stored.
HostResult objective_add(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const std::size_t count = call.args.size();
  if (count < 2) {
    return error(
        "objective_add needs at least the first two parameters out of its parameter list of: index state [string] "
        "[position]\n");
  }
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  const auto state = param_string(call, 1);
  if (!state) return fail(state);
  std::optional<Vec3> position;
  std::optional<std::string_view> icon;
  if (count >= 3) {
    const auto p = param_vector(call, 2);
    if (!p) return fail(p);
    position = to_vec3(*p);
  }
  if (count >= 4) {
    const auto name = param_string(call, 3);
    if (!name) return fail(name);
    icon = *name;
  }
  return done(set_objective(host.server, static_cast<std::int64_t>(*index), *state, position, icon));
}

// Assigning a fresh slot resets every field at once, team and icon included, so a field added to
// ObjectiveSlot later is cleared too.
HostResult objective_delete(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  host.server.level.objectives[*index] = ObjectiveSlot{};
  return Value();
}

HostResult objective_state(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  const auto name = param_string(call, 1);
  if (!name) return fail(name);
  const auto state = objective_state_by_name(*name);
  if (!state) return error(state.error());
  ObjectiveSlot& slot = host.server.level.objectives[*index];
  slot.state = *state;
  // Hiding or emptying a slot drops its entity. Making it active again does not bring the entity
  // back; the script has to call objective_onentity anew.
  if (*state == kStateEmpty || *state == kStateInvisible) slot.entity = kNoEntity;
  return Value();
}

HostResult objective_icon(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  const auto icon = param_string(call, 1);
  if (!icon) return fail(icon);
  return done(set_objective_icon(host.server, *index, *icon));
}

// A fixed position ends following, so the later of objective_position and objective_onentity wins.
HostResult objective_position(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  const auto position = param_vector(call, 1);
  if (!position) return fail(position);
  ObjectiveSlot& slot = host.server.level.objectives[*index];
  slot.origin = cut_toward_zero(to_vec3(*position));
  slot.entity = kNoEntity;
  return Value();
}

HostResult objective_onentity(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  const auto entity = param_entity(call, 1);
  if (!entity) return fail(entity);
  // Numbers above kNoEntity are stored as kNoEntity, which follows nothing. The origin is left
  // alone.
  host.server.level.objectives[*index].entity = std::min(entity->number, kNoEntity);
  return Value();
}

HostResult objective_team(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto index = index_arg(call, 0);
  if (!index) return fail(index);
  const auto team = param_string(call, 1);
  if (!team) return fail(team);
  const auto code = team_by_word(*team, "none");
  if (!code) return error(illegal_team_text(*team));
  host.server.level.objectives[*index].team = *code;
  return Value();
}

// The arguments are the full set of current objectives. They are collected first and applied in a
// second pass, so a bad index anywhere in the list changes no slot. Repeats are harmless, and an
// empty list leaves none current.
HostResult objective_current(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  std::array<bool, kObjectiveSlots> marked{};
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const auto index = index_arg(call, i);
    if (!index) return fail(index);
    marked[*index] = true;
  }
  for (std::size_t i = 0; i < kObjectiveSlots; ++i) {
    ObjectiveSlot& slot = host.server.level.objectives[i];
    // A marked slot becomes current from any state, even empty.
    if (marked[i]) {
      slot.state = kStateCurrent;
    } else if (slot.state == kStateCurrent) {
      // Only slots that were current step down to active; empty and invisible ones keep their
      // state.
      slot.state = kStateActive;
    }
  }
  return Value();
}

}  // namespace uicmd
}  // namespace server::script
