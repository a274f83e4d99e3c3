// Prints, announcements, chat and client dvars: texts built from script arguments and queued for the
// end-of-frame flush, which sends them to the clients they name.
#include <algorithm>

#include <fmt/format.h>

#include "server/game/chat.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/uicmd/uicmd.h"
#include "server/core/server.h"
#include "util/utf8.h"
#include "util/variable_name.h"

namespace server::script {

// Prints, announcements and chat share print_pieces, which joins the arguments into one text with
// separator bytes between the pieces and cuts it to kMaxPrintBytes. The builtins find the client
// where one is needed, build the text and queue a command with netsv::send_command, or hand the
// text to this replaceable routine for chat. clientprint sends its one string without that
// encoding. Client dvars take another path: is_dvar_name checks the name, dvar_value_text mends
// the value, and bots are skipped. An error returns at once, but commands queued before it stay
// queued.
SayRoutine say_routine = &game::say;

namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::ValueKind;
namespace command = net::ui::command;

// Goes before a localized reference unless the reference opens the text: 5 and then &"REF" give
// \x15, 5, \x14, REF.
constexpr char kLocalizedSeparator = '\x14';
// Goes before every other kind of piece, the first one included.
constexpr char kPlainSeparator = '\x15';
// Not written by the code here, only kept out of pieces and console lines.
constexpr char kThirdSeparator = '\x16';
constexpr std::string_view kNotAPlayer = "Entity is not a player";

// The separators stand only where the encoding puts them: in a piece they read as ".". All three are
// single bytes in UTF-8, so the piece is mended in place.
void mend_piece(std::string& out, std::size_t from) {
  // Callers pass the offset just after the piece's own separator, so that separator survives the
  // mending.
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == kLocalizedSeparator || out[i] == kPlainSeparator || out[i] == kThirdSeparator) out[i] = '.';
  }
}

// Room for the whole text at once: strings by their size, anything else by a guess at its digits.
std::size_t estimated_bytes(const Server& server, std::span<const Value> args) {
  // The sum only feeds reserve; a guess that is too low costs a reallocation and nothing else.
  std::size_t bytes = 0;
  for (const Value& v : args) {
    if (v.kind() == ValueKind::String || v.kind() == ValueKind::LocalizedString) {
      // One more byte for the separator.
      bytes += v.text().view().size() + 1;
    } else if (v.kind() == ValueKind::Object && v.object().number < server.level.clients.size()) {
      // Three more bytes: the separator and the "^7" that follows a name.
      bytes += server.level.clients[v.object().number].name.size() + 3;
    } else {
      bytes += 40;
    }
  }
  // Long arguments are cut in the end, so there is no use in reserving for all of them.
  return std::min(bytes, kMaxPrintBytes + 4);
}

HostResult error(std::string text) { return std::unexpected(std::move(text)); }

void to_client(Server& server, std::uint16_t client, net::ui::ServerCommand command) {
  netsv::send_command(server, kToClient, 0, client, std::move(command));
}

// Indexes the clients without a range check, so the number must be one that self_client has
// accepted.
bool is_bot(const Server& server, std::uint16_t client) { return static_cast<bool>(server.level.clients[client].bot); }

// A player argument: its client number, or the self check's text.
Param<std::uint16_t> player_arg(const Server& server, const BuiltinCall& call, std::size_t index) {
  const auto ref = param_entity(call, index);
  if (!ref) return std::unexpected(ref.error());
  // The kind goes along with the number because objects other than entities carry numbers too, and
  // those must be refused.
  return player::self_client(server, ref->number, ref->kind);
}

// The text is built before anything is queued, so a bad argument prints neither to the clients nor
// to the console.
HostResult print_all(ScriptHostContext& host, const BuiltinCall& call, net::ui::PrintKind kind) {
  auto text = print_pieces(host.server, call.args, false);
  if (!text) return error(std::move(text.error()));
  // The console line without the separators, made on the stack: they are single bytes, and the text is
  // at most 400 bytes.
  char line[kMaxPrintBytes + 1];
  std::size_t length = 0;
  for (const char c : *text) {
    if (c != kLocalizedSeparator && c != kPlainSeparator && c != kThirdSeparator) line[length++] = c;
  }
  // The extra byte of the array is for this newline. The line has no terminating zero and is
  // passed on by its length.
  line[length++] = '\n';
  queue_print(host.server, std::string_view(line, length));
  // The text is moved away here, so the console copy has to be made before.
  netsv::send_command(host.server, kToEveryone, 0, 0, command::Print{kind, std::move(*text)});
  return Value();
}

// The caller is checked before the arguments, so a self that is no player is reported first.
// Unlike print_all, nothing is echoed on the console.
HostResult print_to_self(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                         net::ui::PrintKind print) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  auto text = print_pieces(host.server, call.args, false);
  if (!text) return error(std::move(text.error()));
  to_client(host.server, *client, command::Print{print, std::move(*text)});
  return Value();
}

HostResult say(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call, bool team_only) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  const auto text = print_pieces(host.server, call.args, false);
  if (!text) return error(text.error());
  // With no routine set the message is dropped and the script still sees success.
  if (say_routine != nullptr) say_routine(host.server, *client, *text, team_only);
  return Value();
}

// A text means the name is bad; no value means it may be used.
std::optional<std::string> invalid_name(std::string_view name) {
  if (is_dvar_name(name)) return std::nullopt;
  return fmt::format("Dvar {} has an invalid dvar name", name);
}

}  // namespace

// Each argument adds its separator and then its piece. A live entity stands for a player's name
// and is an error if it is no client; an object that is not a live entity is written like any
// other value. skip_first leaves out a leading argument that named the receiver.
std::expected<std::string, std::string> print_pieces(const Server& server, std::span<const Value> args, bool skip_first) {
  if (skip_first && !args.empty()) args = args.subspan(1);
  std::string out;
  out.reserve(estimated_bytes(server, args));
  for (const Value& v : args) {
    if (v.kind() == ValueKind::LocalizedString) {
      const std::string_view reference = v.text().view();
      // Skipped before the separator is written, so nothing has to be taken back.
      if (reference.empty()) continue;
      // A text that opens with a reference has no separator in front.
      if (!out.empty()) out += kLocalizedSeparator;
      const std::size_t from = out.size();
      out += reference;
      mend_piece(out, from);
      continue;
    }
    // Written before the piece is known; an empty piece takes it back below.
    out += kPlainSeparator;
    const std::size_t from = out.size();
    if (v.kind() == ValueKind::Object && gsc::is_live_entity(v.object())) {
      const gsc::ScriptObject& object = v.object();
      // The count bounds the valid client numbers, and the size guards the index into the vector.
      if (object.cls != 0 || object.number >= server.level.client_count || object.number >= server.level.clients.size()) {
        return std::unexpected(std::string(kNotAPlayer));
      }
      out += server.level.clients[object.number].name;
      // Added even after an empty name, so an unused client number still gives a piece.
      out += "^7";
    } else if (v.kind() == ValueKind::String) {
      out += v.text().view();
    } else {
      append_value_text(out, v);
    }
    if (out.size() == from) {
      out.pop_back();  // an empty piece adds nothing, not even its separator
      continue;
    }
    mend_piece(out, from);
  }
  // The cut falls between characters: a separator, 398 letters and a two-byte é make 401 bytes,
  // and 399 remain.
  out.resize(util::utf8_prefix(out, kMaxPrintBytes).size());
  return out;
}

// The cut comes first and replacing quotes keeps the length, so no later step can push the text
// past the limit. Double quotes become single ones: say "hi" turns into say 'hi'.
std::string dvar_value_text(std::string_view text) {
  std::string quoted(util::utf8_prefix(text, kMaxPrintBytes));
  std::ranges::replace(quoted, '"', '\'');
  return sanitize_name(quoted);
}

bool is_dvar_name(std::string_view name) { return !name.empty() && util::is_variable_name(name); }

namespace uicmd {

HostResult iprintln(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return print_all(host, call, net::ui::PrintKind::Normal);
}

HostResult iprintlnbold(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return print_all(host, call, net::ui::PrintKind::Bold);
}

// Goes to everyone like print_all, but without a console line.
HostResult announcement(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  auto text = print_pieces(host.server, call.args, false);
  if (!text) return error(std::move(text.error()));
  netsv::send_command(host.server, kToEveryone, 0, 0, command::Announce{std::move(*text)});
  return Value();
}

HostResult clientannouncement(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto client = player_arg(host.server, call, 0);
  if (!client) return fail(client);
  // The first argument chose the receiver and must not appear in the text.
  auto text = print_pieces(host.server, call.args, true);
  if (!text) return error(std::move(text.error()));
  to_client(host.server, *client, command::Announce{std::move(*text)});
  return Value();
}

// No arguments at all is a quiet success, but a player without a text is an error. The string must
// be a plain one and is only cut, so separator bytes in it reach the client as given.
HostResult clientprint(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.empty()) return Value();
  const auto client = player_arg(host.server, call, 0);
  if (!client) return fail(client);
  const auto text = param_string(call, 1);
  if (!text) return fail(text);
  to_client(host.server, *client,
            command::Print{net::ui::PrintKind::Console, std::string(util::utf8_prefix(*text, kMaxPrintBytes))});
  return Value();
}

HostResult iprintln_method(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  return print_to_self(host, self, kind, call, net::ui::PrintKind::Normal);
}

HostResult iprintlnbold_method(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                               const BuiltinCall& call) {
  return print_to_self(host, self, kind, call, net::ui::PrintKind::Bold);
}

HostResult sayall(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return say(host, self, kind, call, false);
}

HostResult sayteam(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return say(host, self, kind, call, true);
}

// The value may be one argument or several. Several are joined without separators, each localized
// one led by '&', so "a", 5 and &"REF" give a5&REF. A single localized value goes through
// value_to_text and gives REF without the '&'.
HostResult setclientdvar(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (auto bad = invalid_name(*name)) return error(std::move(*bad));
  std::string value;
  if (call.args.size() > 2) {
    for (const Value& v : call.args.subspan(1)) {
      if (v.kind() == ValueKind::LocalizedString) value += '&';
      append_value_text(value, v);
    }
    value.resize(util::utf8_prefix(value, kMaxPrintBytes).size());
  } else if (call.args.size() == 2) {
    value = value_to_text(call.args[1]);
  } else {
    // Reached with the name alone. The position counts from 0, while the message calls it
    // parameter 2.
    return error(missing_parameter(1));
  }
  // Asked after all checks, so a script error shows for a bot just as for a human.
  if (!is_bot(host.server, *client)) {
    to_client(host.server, *client, command::SetDvar{std::string(*name), dvar_value_text(value)});
  }
  return Value();
}

HostResult setclientdvars(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  // Checked before the loop, which reads a value after each name and relies on it being there.
  if (call.args.size() % 2 != 0) {
    return error(
        "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, value, "
        "etc.)\n");
  }
  const bool bot = is_bot(host.server, *client);
  // Pairs are queued as they are read. If the second name is bad, the first dvar is still sent
  // although the call fails.
  for (std::size_t i = 0; i < call.args.size(); i += 2) {
    const auto name = param_string(call, i);
    if (!name) return fail(name);
    if (auto bad = invalid_name(*name)) return error(std::move(*bad));
    // Goes on instead of returning, so the remaining names are still checked for a bot.
    if (bot) continue;
    to_client(host.server, *client, command::SetDvar{std::string(*name), dvar_value_text(value_to_text(call.args[i + 1]))});
  }
  return Value();
}

}  // namespace uicmd
}  // namespace server::script
