// The HUD element methods: the content setters (text, number, names, material, timers, clocks, waypoint),
// the target entity, and the animations the client plays from the start times and lengths kept here.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "net/hud_elem.h"
#include "net/snapshot_hud.h"
#include "server/game/context.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/uicmd/uicmd.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace server::script::uicmd {
namespace {

using gsc::HostResult;
using gsc::Value;

// Implements the methods scripts call on a HUD element, by changing the HudElemState that
// hud_lookup finds. Arguments are checked before the state is written, so a call that returns an
// error leaves the element as it was. Most content setters then run clear_content and fill in the
// new type and its few fields; setwaypoint skips that step. The animation methods record a start
// time, a length and where the change starts from, while fades and moves take their destination
// from the ordinary fields. Times are level times in milliseconds.
constexpr std::uint16_t kMapNameString = 17;
// Serves both as the config string that setgametypestring writes and as the value its element
// carries.
constexpr std::uint16_t kGameTypeString = 18;

// Saves the handlers from spelling out std::unexpected; fail() is used instead where a failed
// parameter read is passed on.
HostResult error(std::string text) { return std::unexpected(std::move(text)); }

// Timers and clocks: the seconds × 1000 + 0.5, cut toward zero.
std::int32_t timer_ms(float seconds) { return util::saturating_int(static_cast<double>(seconds) * 1000.0 + 0.5); }
// Fades, moves and scales: the seconds × 1000, halves away from zero.
std::int32_t animation_ms(float seconds) { return util::saturating_int(std::round(static_cast<double>(seconds) * 1000.0)); }

// A level time a timer or clock refers to: saturated, never wrapped.
std::int32_t level_time_plus(const Server& server, std::int32_t ms) {
  // Added in 64 bits because the 32-bit sum could overflow, which is undefined for signed
  // integers. At level time 2147483000, 1000 ms more is held at 2147483647.
  const std::int64_t sum = std::int64_t{server.level.level_time} + ms;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Error texts show the time after conversion to milliseconds, not what the script passed: -1
// second becomes -999.5, is cut to -999 and prints as -0.999.
std::string seconds_text(std::int32_t ms) { return util::shortest_decimal(static_cast<float>(ms * 0.001)); }

// Forces a size into the 16-bit state fields: 70000 becomes 65535 and -5 becomes 0, where a bare
// cast would wrap.
std::uint16_t size_limit(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); }

// Drops what an earlier content setter left, so that a new text does not keep an old material or
// timer. It must run before the new content is written, or it would wipe that too. Position,
// colours, font, alignment, flags, label, target entity and material2 stay as they are.
void clear_content(net::HudElemState& s) {
  s.width = s.height = s.material = 0;
  s.from_align = s.from_screen_align = 0;
  s.from_width = s.from_height = 0;
  s.time = s.duration = 0;
  s.value = 0.0f;
  s.text = 0;
  s.scale_start_time = s.scale_time = 0;
  s.from_x = s.from_y = 0.0f;
}

// The material name at `index`, registered with the materials.
std::expected<std::uint16_t, std::string> material_arg(Server& server, const BuiltinCall& call, std::size_t index) {
  const auto name = param_string(call, index);
  if (!name) return std::unexpected(name.error());
  return netsv::precache(server, PrecacheKind::Materials, *name);
}

// A width and a height, read in order; whether they may be negative is the caller's to say.
struct Size {
  // Both stay 0 when the script leaves the optional size out.
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// Needs two consecutive arguments. The width is read first, so its error is the one reported if
// both are bad.
std::expected<Size, std::string> size_args(const BuiltinCall& call, std::size_t index) {
  const auto width = param_int(call, index);
  if (!width) return std::unexpected(width.error());
  const auto height = param_int(call, index + 1);
  if (!height) return std::unexpected(height.error());
  return Size{*width, *height};
}

// The common body of the four timer methods; type selects the element type and display is the name
// shown in the usage text.
HostResult timer(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                 std::uint8_t type, std::string_view display) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  if (call.args.size() != 1) return error(fmt::format("USAGE: <hudelem> {}(time_in_seconds);\n", display));
  const auto seconds = param_float(call, 0);
  if (!seconds) return fail(seconds);
  const std::int32_t ms = timer_ms(*seconds);
  // Tested on the rounded milliseconds, so 0.0004 seconds becomes 0 and is refused. kTimerUp alone
  // may start at zero or in the past; the tenths variant that counts up is held to the same limit
  // as the countdowns.
  if (type != net::hud_elem_type::kTimerUp && ms <= 0) {
    return error(fmt::format("time {} should be > 0", seconds_text(ms)));
  }
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = type;
  // Stored as an absolute level time, so it needs no update each frame: 2.5 seconds at level time
  // 50000 gives 52500.
  s.time = level_time_plus(host.server, ms);
  return Value();
}

// The common body of the two clock methods. It works like timer, with a total length and a
// material added.
HostResult clock(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                 std::uint8_t type, std::string_view display) {
  Server& server = host.server;
  const auto elem = hud_lookup(server, self, kind);
  if (!elem) return error(elem.error());
  const std::size_t count = call.args.size();
  // Width and height come as a pair, so four arguments are refused.
  if (count != 3 && count != 5) {
    return error(fmt::format(
        "USAGE: <hudelem> {}(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n", display));
  }
  const auto seconds = param_float(call, 0);
  if (!seconds) return fail(seconds);
  const std::int32_t ms = timer_ms(*seconds);
  // Only the clock that counts up may refer to the present or the past.
  if (type != net::hud_elem_type::kClockUp && ms <= 0) {
    return error(fmt::format("time {} should be > 0", seconds_text(ms)));
  }
  const auto total = param_float(call, 1);
  if (!total) return fail(total);
  const std::int32_t total_ms = timer_ms(*total);
  // The total must come to at least one millisecond for both types, including the one whose time
  // may be negative.
  if (total_ms < 1) return error(fmt::format("duration {} should be > 0", seconds_text(total_ms)));
  // Registers the material before the size is read, so a bad size still leaves the name registered
  // although the element is unchanged.
  const auto material = material_arg(server, call, 2);
  if (!material) return error(material.error());
  Size size;
  if (count == 5) {
    const auto read = size_args(call, 3);
    if (!read) return error(read.error());
    size = *read;
    // Negative sizes are reported here, while sizes above 65535 are silently limited when they are
    // stored.
    if (size.width < 0 || size.height < 0) return error(fmt::format("width {} or height {} < 0", size.width, size.height));
  }
  net::HudElemState& s = (*elem)->state;
  // From here on nothing can fail, so the old content can go.
  clear_content(s);
  s.type = type;
  s.time = level_time_plus(server, ms);
  s.duration = total_ms;
  s.material = *material;
  s.width = size_limit(size.width);
  s.height = size_limit(size.height);
  return Value();
}

// The length of a fade, move or scale: above 0 and at most 60 seconds.
std::expected<std::int32_t, std::string> animation_length(const BuiltinCall& call, std::size_t index,
                                                          std::string_view prefix) {
  const auto seconds = param_float(call, index);
  if (!seconds) return std::unexpected(seconds.error());
  // Made from the seconds as passed, so these errors quote the script's own number, unlike those
  // of the timers.
  const std::string t = util::shortest_decimal(*seconds);
  // The negated test also catches NaN, which the upper limit below would let through.
  if (!(*seconds > 0.0f)) return std::unexpected(fmt::format("{} time {} <= 0", prefix, t));
  if (*seconds > 60.0f) return std::unexpected(fmt::format("{} time {} > 60", prefix, t));
  // At most 60000, given the limit above; 1.5 seconds gives 1500.
  return animation_ms(*seconds);
}

}  // namespace

// Takes any kind of value, since register_hud_text converts what is not a string. The text is
// registered before the old content is cleared, so a failed registration leaves the element
// showing what it had.
HostResult settext(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  if (call.args.empty()) return error(missing_parameter(0));
  const auto index = register_hud_text(host.server, call.args[0]);
  if (!index) return error(index.error());
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = net::hud_elem_type::kText;
  s.text = *index;
  return Value();
}

// Reads the number before looking up the element, so with both wrong the script sees the parameter
// error.
HostResult setvalue(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto value = param_float(call, 0);
  if (!value) return fail(value);
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = net::hud_elem_type::kValue;
  s.value = *value;
  return Value();
}

HostResult setplayernamestring(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                               const BuiltinCall& call) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  const auto player = param_entity(call, 0);
  if (!player) return fail(player);
  // An entity that is not a client only queues a message and returns normally: the script runs on
  // and the element keeps its content.
  if (!player::self_client(host.server, player->number, player->kind)) {
    queue_print(host.server, "Invalid entity passed to hudelem setplayernamestring(), entity is not a client\n");
    return Value();
  }
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = net::hud_elem_type::kPlayerName;
  // The state has no field for a player, so the entity number travels in the float value.
  s.value = static_cast<float>(player->number);
  return Value();
}

HostResult setmapnamestring(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  Server& server = host.server;
  const auto elem = hud_lookup(server, self, kind);
  if (!elem) return error(elem.error());
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // Compares without case against the server's own map list. An unlisted name prints a message and
  // changes nothing, as in setplayernamestring.
  const bool listed = std::ranges::any_of(server.map_names, [&](const std::string& map) { return util::iequals(map, *name); });
  if (!listed) {
    queue_print(server, "Invalid map name passed to hudelem setmapnamestring(), map not found\n");
    return Value();
  }
  // The element itself holds no name, only the type. All such elements share this one config
  // string, so the latest call decides the name for them all. It keeps the script's spelling, not
  // the list's.
  netsv::set_config_string(server, kMapNameString, *name);
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = net::hud_elem_type::kMapName;
  return Value();
}

// Accepts any string as the name, without a list to check against. As with the map name, the text
// sits in a single config string shared by the elements of this type.
HostResult setgametypestring(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  netsv::set_config_string(host.server, kGameTypeString, *name);
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = net::hud_elem_type::kGameType;
  s.value = kGameTypeString;
  return Value();
}

// Sets a material with an optional size. Without one, width and height are stored as 0, so a size
// from an earlier call does not carry over.
HostResult setshader(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  Server& server = host.server;
  const auto elem = hud_lookup(server, self, kind);
  if (!elem) return error(elem.error());
  const std::size_t count = call.args.size();
  // A width without a height is refused, so two arguments are an error.
  if (count != 1 && count != 3) {
    return error("USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);");
  }
  const auto material = material_arg(server, call, 0);
  // Returning here keeps the old content, as nothing has been cleared yet.
  if (!material) return error(material.error());
  Size size;
  if (count == 3) {
    const auto read = size_args(call, 1);
    if (!read) return error(read.error());
    size = *read;
    if (size.width < 0) return error(fmt::format("width {} < 0", size.width));
    if (size.height < 0) return error(fmt::format("height {} < 0", size.height));
  }
  net::HudElemState& s = (*elem)->state;
  clear_content(s);
  s.type = net::hud_elem_type::kMaterial;
  s.material = *material;
  s.width = size_limit(size.width);
  s.height = size_limit(size.height);
  return Value();
}

// This and the five methods below only choose the element type and the name for the usage text;
// the checks are in timer and clock.
HostResult settimer(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return timer(host, self, kind, call, net::hud_elem_type::kTimer, "setTimer");
}
HostResult settimerup(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return timer(host, self, kind, call, net::hud_elem_type::kTimerUp, "setTimerUp");
}
HostResult settenthstimer(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return timer(host, self, kind, call, net::hud_elem_type::kTenthsTimer, "setTenthsTimer");
}
HostResult settenthstimerup(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  return timer(host, self, kind, call, net::hud_elem_type::kTenthsTimerUp, "setTenthsTimerUp");
}
HostResult setclock(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return clock(host, self, kind, call, net::hud_elem_type::kClock, "setClock");
}
HostResult setclockup(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return clock(host, self, kind, call, net::hud_elem_type::kClockUp, "setClockUp");
}

// Turns the element into a waypoint without clear_content, so a material and size given earlier by
// setshader stay in the state.
HostResult setwaypoint(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  Server& server = host.server;
  const auto elem = hud_lookup(server, self, kind);
  if (!elem) return error(elem.error());
  const auto value = param_int(call, 0);
  if (!value) return fail(value);
  std::uint16_t offscreen = 0;
  // Without the second argument material2 is set to 0, which removes an off-screen material from
  // an earlier call.
  if (call.args.size() != 1) {
    const auto material = material_arg(server, call, 1);
    if (!material) return error(material.error());
    offscreen = *material;
  }
  net::HudElemState& s = (*elem)->state;
  s.type = net::hud_elem_type::kWaypoint;
  s.value = static_cast<float>(*value);
  s.material2 = offscreen;
  return Value();
}

// Limits the number to kNoEntity, so a larger one is stored as no target. The element's type and
// content are left alone.
HostResult settargetent(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto target = param_entity(call, 0);
  if (!target) return fail(target);
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  (*elem)->state.target_entity = std::min(target->number, kNoEntity);
  return Value();
}

HostResult cleartargetent(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  (*elem)->state.target_entity = kNoEntity;
  return Value();
}

// Records the start of a fade; the end is whatever color and alpha the element holds, which the
// script sets through the fields.
HostResult fadeovertime(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto ms = animation_length(call, 0, "fade");
  if (!ms) return error(ms.error());
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  net::HudElemState& s = (*elem)->state;
  const std::int32_t now = host.server.level.level_time;
  // Must come before the two lines below: it works out the present colour from the fade still
  // recorded in the state. A fade begun during another one thus starts from the colour on display.
  s.from_color = net::snapshot::hud_color_at(s, now);
  s.fade_start_time = now;
  s.fade_time = *ms;
  return Value();
}

// Records the start of a move; the script then writes the new x, y or alignment as the
// destination.
HostResult moveovertime(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto ms = animation_length(call, 0, "move");
  if (!ms) return error(ms.error());
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  net::HudElemState& s = (*elem)->state;
  s.move_start_time = host.server.level.level_time;
  s.move_time = *ms;
  // Taken from the stored fields, not from a point along a running move, so a second move begins
  // where the first was to end. The script has to set the new position after this call, or start
  // and end are the same.
  s.from_x = s.x;
  s.from_y = s.y;
  s.from_align = s.align;
  s.from_screen_align = s.screen_align;
  return Value();
}

// Unlike fades and moves, the destination is part of the call, so the script has nothing to set
// afterwards.
HostResult scaleovertime(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  if (call.args.size() != 3) return error("hudelem scaleOverTime(time_in_seconds, new_width, new_height)");
  const auto ms = animation_length(call, 0, "scale");
  if (!ms) return error(ms.error());
  const auto width = param_int(call, 1);
  if (!width) return fail(width);
  const auto height = param_int(call, 2);
  if (!height) return fail(height);
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  net::HudElemState& s = (*elem)->state;
  s.scale_start_time = host.server.level.level_time;
  s.scale_time = *ms;
  // The old size is saved before the new one overwrites it; in the other order the scale would
  // start and end at the same size.
  s.from_width = s.width;
  s.from_height = s.height;
  // Negative sizes are raised to 0 here rather than refused as in setshader.
  s.width = size_limit(*width);
  s.height = size_limit(*height);
  return Value();
}

HostResult setpulsefx(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  if (call.args.size() != 3) {
    return error("USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n");
  }
  // All three numbers are read and checked before any is stored, so an error in the last one
  // cannot leave a half-changed effect.
  std::int32_t values[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto v = param_int(call, i);
    if (!v) return fail(v);
    // Zero is refused as well, for the speed and for both decay values.
    if (*v <= 0) return error(fmt::format("value {} must be > 0", *v));
    values[i] = *v;
  }
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  net::HudElemState& s = (*elem)->state;
  s.pulse_start_time = host.server.level.level_time;
  s.pulse_speed = values[0];
  s.pulse_decay_start = values[1];
  s.pulse_decay_duration = values[2];
  return Value();
}

// Uses the element's text index as the starting point for clearing registered strings on the
// server; the element's own state is not changed.
HostResult clearalltextafterhudelem(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                    const BuiltinCall&) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return error(elem.error());
  const std::uint16_t text = (*elem)->state.text;
  // Index 0 means no text. clear_content sets it, so an element that got a material or a timer
  // after its text ends up here too.
  if (text == 0) {
    return error("Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem.");
  }
  netsv::clear_localized_from(host.server, text);
  return Value();
}

}  // namespace server::script::uicmd
