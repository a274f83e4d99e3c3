// Print channels, console prints, asserts, and debug lines and texts.
#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/script/args.h"
#include "server/script/debug_draw.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace server::script::funcs {
namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::ValueKind;

constexpr std::string_view kInvalidChannel = "Invalid Print Channel";

HostResult error(std::string_view text) { return std::unexpected(std::string(text)); }

// Ignores case, so names that differ only in case are one channel. The index found is the number
// by which scripts refer to the channel.
std::optional<std::size_t> find_channel(const ScriptState& state, std::string_view name) {
  for (std::size_t i = 0; i < state.print_channels.size(); ++i) {
    if (util::iequals(state.print_channels[i].name, name)) return i;
  }
  return std::nullopt;
}

HostResult print_values(ScriptHostContext& host, const BuiltinCall& call, bool line_break) {
  // Any value but 0 silences scripts: the call still succeeds, and the text is not even built.
  if (cvar::get_int(host.server.cvars, "g_no_script_spam") != 0) return Value();
  std::string text;
  // The arguments are joined without separators and queued as one text. Without arguments print
  // queues an empty text and println a bare line break.
  for (const Value& v : call.args) append_value_text(text, v);
  if (line_break) text += '\n';
  queue_print(host.server, text);
  return Value();
}

}  // namespace

HostResult createprintchannel(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.size() != 1) return error("illegal call to createprintchannel()");
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // Cut before the lookup because the cut name is what gets stored: long names that share the kept
  // part are the same channel.
  const std::string_view kept = util::utf8_prefix(*name, kPrintChannelNameBytes);
  ScriptState& state = host.state;
  // Creating a channel again succeeds and changes nothing. This comes before the limit, so it also
  // holds when the table is full.
  if (find_channel(state, kept)) return Value();
  if (state.print_channels.size() >= kMaxPrintChannels) {
    return error("Unable to create new channel.  Maximum number of channels exeeded.");
  }
  // The flag lets setprintchannel select the new channel.
  state.print_channels.push_back({std::string(kept), true});
  return Value();
}

// Accepts a channel's number or its name and returns the number of the one selected before, which
// a script can pass back in to restore it.
HostResult setprintchannel(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.size() != 1) return error("illegal call to setprintchannel()");
  const ScriptState& state = host.state;
  const Value& arg = call.args[0];
  std::optional<std::size_t> channel;
  if (arg.kind() == ValueKind::Int) {
    // A number out of range, an unknown name and a value of another kind all leave channel empty
    // and end in the same error. An unknown name does not create a channel.
    if (arg.as_int() >= 0 && static_cast<std::size_t>(arg.as_int()) < state.print_channels.size()) {
      channel = static_cast<std::size_t>(arg.as_int());
    }
  } else if (arg.kind() == ValueKind::String) {
    channel = find_channel(state, arg.text().view());
  }
  if (!channel) return error(kInvalidChannel);
  if (!state.print_channels[*channel].script_may_print) {
    return error("Script does not have permission to print to this channel");
  }
  // Swapped only after both checks, so a refused call keeps the current channel.
  const std::uint64_t previous = std::exchange(host.server.level.print_channel, *channel);
  return Value::make_int(static_cast<std::int32_t>(previous));
}

HostResult print(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) { return print_values(host, call, false); }
HostResult println(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) { return print_values(host, call, true); }

// The underscore is needed because assert is a macro in <cassert>, which would replace the plain
// name.
HostResult assert_(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto condition = param_int(call, 0);
  if (!condition) return fail(condition);
  if (*condition == 0) return error("assert fail");
  return Value();
}

HostResult assertex(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto condition = param_int(call, 0);
  if (!condition) return fail(condition);
  // The message is read only once the condition has failed, so a missing or mistyped one goes
  // unnoticed while the condition holds.
  if (*condition != 0) return Value();
  const auto message = param_string(call, 1);
  if (!message) return fail(message);
  return std::unexpected(fmt::format("assert fail: {}", *message));
}

// Has no condition: it ends in an error on every call, either with the message or about it.
HostResult assertmsg(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto message = param_string(call, 0);
  if (!message) return fail(message);
  return std::unexpected(fmt::format("assert fail: {}", *message));
}

// The optional arguments are read before the required ones, from the last: the first failing read
// names the error.
HostResult line(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const std::size_t count = call.args.size();
  if (count < 2 || count > 6) return error("illegal call to line()");
  // Arguments left out keep the defaults that DebugLine starts with.
  DebugLine line;
  std::int32_t frames = 0;
  if (count > 5) {
    const auto duration = param_int(call, 5);
    if (!duration) return fail(duration);
    frames = *duration;
  }
  if (count > 4) {
    const auto depth = param_int(call, 4);
    if (!depth) return fail(depth);
    line.depth_test = *depth != 0;
  }
  // Colour is read ahead of alpha, so the full order is 5, 4, 2, 3, 1, 0; when both are bad, the
  // error is about the colour.
  if (count > 2) {
    const auto colour = param_vector(call, 2);
    if (!colour) return fail(colour);
    line.colour = *colour;
  }
  if (count > 3) {
    const auto alpha = param_float(call, 3);
    if (!alpha) return fail(alpha);
    line.alpha = *alpha;
  }
  const auto end = param_vector(call, 1);
  if (!end) return fail(end);
  const auto start = param_vector(call, 0);
  if (!start) return fail(start);
  line.start = *start;
  line.end = *end;
  // Reached only when every read has succeeded, so a failing call adds no line.
  debugdraw::push_line(host.state.debug_draw, line, frames);
  return Value();
}

// Arguments are origin, text, colour, alpha, scale and duration, read in the same order as in
// line: 5, 4, 2, 3, 1, 0.
HostResult print3d(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const std::size_t count = call.args.size();
  if (count < 2 || count > 6) return error("illegal call to print3d()");
  DebugText text;
  // The default differs from line, which passes 0 when no duration is given.
  std::int32_t frames = 1;
  if (count > 5) {
    const auto duration = param_int(call, 5);
    if (!duration) return fail(duration);
    frames = *duration;
  }
  if (count > 4) {
    const auto scale = param_float(call, 4);
    if (!scale) return fail(scale);
    text.scale = *scale;
  }
  if (count > 2) {
    const auto colour = param_vector(call, 2);
    if (!colour) return fail(colour);
    text.colour = *colour;
  }
  if (count > 3) {
    const auto alpha = param_float(call, 3);
    if (!alpha) return fail(alpha);
    text.alpha = *alpha;
  }
  const auto words = param_string(call, 1);
  if (!words) return fail(words);
  const auto origin = param_vector(call, 0);
  if (!origin) return fail(origin);
  // Text that is too long is cut to kDebugTextBytes, not refused. The copy gives the entry its own
  // characters.
  text.text = std::string(util::utf8_prefix(*words, kDebugTextBytes));
  text.origin = *origin;
  // text is moved from here and must not be read afterwards.
  debugdraw::push_text(host.state.debug_draw, std::move(text), frames);
  return Value();
}

}  // namespace server::script::funcs
