// Shared no-op and zero handlers, type tests, conversion, strings, dvars and time.
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "gsc/vm.h"
#include "server/core/cvar.h"
#include "server/game/entity.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"
#include "util/ascii.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace server::script::funcs {
namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::ValueKind;

// The two users treat the limit differently: getsubstr with an end can return exactly 1024 bytes,
// while strtok refuses a token of 1024 and so allows at most 1023.
constexpr std::size_t kMaxBuiltString = 1024;
constexpr std::string_view kStringTooLong = "string too long";

Value boolean(bool b) { return Value::make_int(b ? 1 : 0); }

// The first argument, which the type tests require.
Param<const Value*> first(const BuiltinCall& call) {
  // The result points into the call's own argument list and must not be kept beyond the call.
  if (call.args.empty()) return std::unexpected(missing_parameter(0));
  return &call.args[0];
}

// The game entity a value names while it is live and its slot is in use.
const GameEntity* live_game_entity(const ScriptHostContext& host, const Value& v) {
  // The kind is checked before object() is read, and the dead flag before the number is used, so a
  // held reference to a deleted entity is not answered from whatever occupies that slot now. The
  // pointer returned goes into the level's entity table and does not survive a resize of it.
  if (v.kind() != ValueKind::Object) return nullptr;
  const gsc::ScriptObject& object = v.object();
  if (object.dead || object.cls != std::to_underlying(gsc::ObjectClass::GameEntity)) return nullptr;
  const auto& entities = host.server.level.entities;
  // The bounds test must come first, since it guards the indexing after it.
  if (object.number >= entities.size() || !entities[object.number].in_use()) return nullptr;
  return &entities[object.number];
}

// A multi-byte character has to match as a whole sequence. The delimiter C3 A9 does not split at
// C3 A8, although both start with the same byte. An empty delimiter set matches nothing.
bool is_delimiter(std::string_view delimiters, std::string_view character) {
  if (character.size() == 1) return delimiters.find(character[0]) != std::string_view::npos;
  return delimiters.find(character) != std::string_view::npos;
}

}  // namespace

// These four handlers ignore their arguments, so a call with a wrong count or type is not
// reported.
HostResult nothing(ScriptHostContext&, gsc::Vm&, const BuiltinCall&) { return Value(); }
HostResult zero(ScriptHostContext&, gsc::Vm&, const BuiltinCall&) { return Value::make_int(0); }
HostResult nothing_method(ScriptHostContext&, gsc::Vm&, std::uint16_t, std::uint8_t, const BuiltinCall&) {
  return Value();
}
HostResult zero_method(ScriptHostContext&, gsc::Vm&, std::uint16_t, std::uint8_t, const BuiltinCall&) {
  return Value::make_int(0);
}

HostResult isdefined(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  // The most called builtin of all: read without the reader's result wrapper.
  if (call.args.empty()) [[unlikely]] return std::unexpected(missing_parameter(0));
  const Value& v = call.args[0];
  // A variable may go on holding an object after it has been freed; the dead flag makes that value
  // count as undefined. The entity slot is not consulted, so an object for an unused slot is still
  // defined.
  if (v.kind() == ValueKind::Object) return boolean(!v.object().dead);
  return boolean(!v.is_undefined());
}

HostResult isstring(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto v = first(call);
  if (!v) return fail(v);
  return boolean((*v)->kind() == ValueKind::String);
}

// Tests the type alone: -5 gives 1, and no player is looked up.
HostResult isplayernumber(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto v = first(call);
  if (!v) return fail(v);
  return boolean((*v)->kind() == ValueKind::Int);
}

// A value that names no live entity gives 0, not an error; just a missing argument fails.
HostResult isalive(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto v = first(call);
  if (!v) return fail(v);
  const GameEntity* entity = live_game_entity(host, **v);
  return boolean(entity != nullptr && entity->health > 0);
}

HostResult isplayer(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto v = first(call);
  if (!v) return fail(v);
  const GameEntity* entity = live_game_entity(host, **v);
  return boolean(entity != nullptr && entity->kind == EntityKind::Player);
}

HostResult to_int(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto v = first(call);
  if (!v) return fail(v);
  switch ((*v)->kind()) {
    case ValueKind::Int: return **v;
    case ValueKind::Float: return Value::make_int(util::saturating_int((*v)->as_float()));
    case ValueKind::String: return Value::make_int(cvar::parse_int((*v)->text().view()));
    default: return std::unexpected(fmt::format("cannot cast {} to int", value_type_name(**v)));
  }
}

HostResult spawnstruct(ScriptHostContext&, gsc::Vm&, const BuiltinCall&) { return gsc::value::new_struct(); }

// Restarts the VM's watchdog from the present time, so time already spent no longer counts against
// the script.
HostResult resettimeout(ScriptHostContext&, gsc::Vm& vm, const BuiltinCall&) {
  gsc::vm::reset_timeout(vm);
  return Value();
}

// The dvar is held as text and parsed on each call. An unknown name reads as 0.
HostResult getdvarint(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  return Value::make_int(cvar::parse_int(cvar::get_string(host.server.cvars, *name)));
}

HostResult getdvarfloat(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  return Value::make_float(cvar::parse_float(cvar::get_string(host.server.cvars, *name)));
}

HostResult gettime(ScriptHostContext& host, gsc::Vm&, const BuiltinCall&) {
  return Value::make_int(host.server.level.level_time);
}

HostResult worldentnumber(ScriptHostContext&, gsc::Vm&, const BuiltinCall&) { return Value::make_int(kWorldEntity); }

HostResult getnorthyaw(ScriptHostContext& host, gsc::Vm&, const BuiltinCall&) {
  return Value::make_float(host.server.level.north_yaw);
}

// Just ASCII letters change; the bytes of an accented capital pass through as they are.
HostResult tolower(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto s = param_string(call, 0);
  if (!s) return fail(s);
  return gsc::value::new_string(util::to_lower(*s));
}

// Case matters, and an empty second string is found in any string.
HostResult issubstr(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto s = param_string(call, 0);
  if (!s) return fail(s);
  const auto sub = param_string(call, 1);
  if (!sub) return fail(sub);
  return boolean(s->find(*sub) != std::string_view::npos);
}

// Cuts the bytes from start up to, but not including, end; without an end it runs to the end of
// the string. Offsets count bytes, not characters.
HostResult getsubstr(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto s = param_string(call, 0);
  if (!s) return fail(s);
  const auto start_arg = param_int(call, 1);
  if (!start_arg) return fail(start_arg);
  std::optional<std::int64_t> end;
  if (call.args.size() > 2) {
    const auto end_arg = param_int(call, 2);
    if (!end_arg) return fail(end_arg);
    // A negative end becomes 0, which leads to an empty result below.
    end = std::max<std::int64_t>(*end_arg, 0);
  }
  // In 64 bits, so that no sum of script ints wraps.
  const auto size = static_cast<std::int64_t>(s->size());
  const std::int64_t start = std::max<std::int64_t>(*start_arg, 0);
  const auto limit = static_cast<std::int64_t>(kMaxBuiltString);
  // Without an end, the bytes left must number fewer than 1024: of 2000 bytes, a start of 1000
  // passes and a start of 0 fails. With an end, the requested span may be 1024 but not 1025. A
  // string that stops short of start + 1024 passes whatever the end is, since the cut is clamped
  // to its size.
  if (size >= start + limit && (!end || *end - start > limit)) return std::unexpected(std::string(kStringTooLong));
  const std::int64_t last = end ? std::min(size, *end) : size;
  // This also catches a start beyond the string, for which substr would throw.
  if (start >= last) return gsc::value::new_string({});
  const std::string_view bytes = s->substr(static_cast<std::size_t>(start), static_cast<std::size_t>(last - start));
  // A byte offset can fall inside a character. ASCII cannot be split that way and is stored
  // directly; other text has its broken sequences replaced.
  if (util::is_ascii(bytes)) return gsc::value::new_string(bytes);
  return gsc::value::new_string(util::lossy_utf8(bytes));
}

// Walks the text one character at a time and cuts a token at each delimiter. token_start and at
// are byte offsets into the whole text, and rest is what follows at, so at and rest must advance
// together.
HostResult strtok(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto s = param_string(call, 0);
  if (!s) return fail(s);
  const auto delimiters = param_string(call, 1);
  if (!delimiters) return fail(delimiters);
  Value result = gsc::value::new_array();
  // tokens refers to the array held by result, so result must stay put until the walk is done.
  gsc::ScriptArray& tokens = gsc::value::make_unique_array(result);
  std::int32_t key = 0;
  std::string_view rest = *s;
  std::size_t token_start = 0;
  std::size_t at = 0;
  const auto end_token = [&](std::size_t end) -> bool {
    // An empty token is skipped without using up a key, so "a,,b,c," gives a, b and c under keys
    // 0, 1 and 2.
    if (end == token_start) return true;
    if (end - token_start >= kMaxBuiltString) return false;
    gsc::value::array_set(tokens, gsc::ArrayKey::from_int(key++), gsc::value::new_string(s->substr(token_start, end - token_start)));
    return true;
  };
  while (!rest.empty()) {
    // Stepping by whole characters keeps a delimiter from matching in the middle of one.
    const std::size_t length = util::decode_one(rest).length;
    if (is_delimiter(*delimiters, rest.substr(0, length))) {
      if (!end_token(at)) return std::unexpected(std::string(kStringTooLong));
      token_start = at + length;
    }
    at += length;
    rest.remove_prefix(length);
  }
  // No delimiter follows the last token, so it is stored here; without this, "a,b" would lose its
  // b.
  if (!end_token(at)) return std::unexpected(std::string(kStringTooLong));
  return result;
}

}  // namespace server::script::funcs
