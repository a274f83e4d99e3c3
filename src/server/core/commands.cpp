/*
 * Carries out the words typed at the console. One table gives each word its handler and its role,
 * and the word lookup, the role query and the "cmdlist" names are all drawn from it. The
 * vocabulary receives a command already cut into words, bundles it with the server and the console
 * state, and passes it to the row's handler; a word without a handler is tried as a cvar name and
 * otherwise reported as unknown. Handlers return a text when the command is refused, and nothing
 * when it is done or when they have printed their own message.
 */
#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/ban.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/helpers.h"
#include "server/core/info.h"
#include "server/core/kick.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/core/vocabulary.h"
#include "server/core/words.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/utf8.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";
// Inclusive: "bots 64" is accepted and "bots 65" is out of range.
constexpr std::int64_t kMostBots = 64;
constexpr std::string_view kNotRunning = "Server is not running.";

// set_perk turns a name's position into a bit, so the name list and the perk bits must run in the
// same order. This pins one pair of them, position 9 and bit 9, at compile time.
static_assert(kPerkNames[9] == "specialty_parabolic" && GameClient::kPerkParabolic == 1u << 9);

// The cvar listing's flag columns, in order.
struct FlagColumn {
  std::uint32_t flag;
  char letter;
};
// A cvar with just the archive and cheat flags is shown as "A     C": a missing flag leaves a
// blank, so the letters stay in their columns.
constexpr std::array<FlagColumn, 7> kFlagColumns = {{{CvarFlags::archive, 'A'},
                                                     {CvarFlags::userinfo, 'U'},
                                                     {CvarFlags::serverinfo, 'S'},
                                                     {CvarFlags::systeminfo, 'Y'},
                                                     {CvarFlags::latched, 'L'},
                                                     {CvarFlags::read_only, 'R'},
                                                     {CvarFlags::cheat, 'C'}}};

// Puts one blank between words, whatever separated them in the command, and the quotes are gone by
// now. From index 1, {"say", "a b", "c"} gives "a b c"; an index past the end gives an empty text.
std::string join_words(std::span<const std::string> words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) text += ' ';
    text += words[i];
  }
  return text;
}

// Passwords never reach the console, whoever asks.

std::string shown_info(const CvarStore& store, std::uint32_t mask) {
  std::string info;
  for (const auto& [key, cvar] : store.vars) {
    // One shared bit is enough for a cvar to be included.
    if ((cvar.flags & mask) == 0) continue;
    info += fmt::format("\\{}\\{}", cvar.name, shown_value(cvar));
  }
  return info;
}

// Takes words that have no row and those whose row has no handler. A cvar's name alone prints its
// value and default; with more words it sets the cvar to all of them joined, so a value with
// blanks works without quotes.
CommandResult unknown_word(const CommandCall& c) {
  Server& server = c.server;
  if (const Cvar* cvar = cvar::find(server.cvars, c.words[0])) {
    if (c.words.size() > 1) return set_cvar_command(server, c.words[0], join_words(c.words, 1));
    print(server, fmt::format("\"{}\" is: \"{}\" default: \"{}\"\n", cvar->name, shown_value(*cvar), cvar->reset));
    return std::nullopt;
  }
  // Static, so that the site keeps its state from one call to the next. The printed line below
  // does not go through it and appears for every unknown command.
  static logging::dedup::DedupSite site;
  logging::warn(site, "unknown", kTarget, "unknown command", {{"cmd", c.word}});
  print(server, fmt::format("Unknown command \"{}\"\n", c.words[0]));
  return std::nullopt;
}

// An unknown variable is passed over without a message, unlike in toggle.
CommandResult reset(const CommandCall& c) {
  if (c.words.size() != 2) return "USAGE: reset <variable>";
  const Cvar* cvar = cvar::find(c.server.cvars, c.words[1]);
  if (!cvar) return std::nullopt;
  // Copied first, because the default belongs to the cvar that the next call is about to change.
  const std::string default_value = cvar->reset;
  return set_cvar_command(c.server, c.words[1], default_value);
}

// Without a sequence the value flips between 0 and 1, and any other whole number, such as 5, goes
// to 0. With a sequence the cvar moves to the value after its present one: for "a b c", b gives c,
// while c or a value not listed gives a.
CommandResult toggle(const CommandCall& c) {
  if (c.words.size() < 2) return fmt::format("USAGE: {} <variable> <optional value sequence>", c.word);
  const std::string& name = c.words[1];
  const Cvar* cvar = cvar::find(c.server.cvars, name);
  if (!cvar) return fmt::format("toggle failed: dvar '{}' not found.", name);
  std::string next;
  if (c.words.size() == 2) {
    next = cvar::parse_int(cvar->value) == 0 ? "1" : "0";
  } else {
    const auto values = c.words.subspan(2);
    // Values are compared as text, so "1" does not match "1.0". The first match counts: in "a b a
    // c" the second a is not reached as a position, and the cvar swaps between a and b.
    const auto match = std::ranges::find(values, cvar->value);
    next = match == values.end() || match + 1 == values.end() ? values.front() : *(match + 1);
  }
  if (auto error = set_cvar_command(c.server, name, next)) return error;
  // The cvar is looked up again, so the line shows what the store holds now rather than what was
  // asked for.
  if (c.word == "togglep") {
    print(c.server, fmt::format("{} toggled to {}\n", name, shown_value(*cvar::find(c.server.cvars, name))));
  }
  return std::nullopt;
}

// The destination comes first and the source second; the source's current value is taken, not its
// default.
CommandResult set_from_dvar(const CommandCall& c) {
  if (c.words.size() != 3) return "USAGE: setfromdvar <dest_dvar> <source_dvar>";
  const Cvar* source = cvar::find(c.server.cvars, c.words[2]);
  if (!source) return fmt::format("dvar '{}' doesn't exist", c.words[2]);
  // A copy, since the source lies in the store that the next call writes to and may be the
  // destination itself.
  const std::string value = source->value;
  return set_cvar_command(c.server, c.words[1], value);
}

// The default branch answers for floats, which holds for the three kinds declare_cvar builds.
// Another kind passed in here would be called a float too.
std::string_view kind_words(CvarKind kind) {
  switch (kind) {
    case CvarKind::Bool: return "a boolean";
    case CvarKind::Int: return "an integer";
    default: return "a float";
  }
}

// Serves dvar_bool, dvar_int and dvar_float, told apart by the word. A boolean needs a name and a
// default; the other two also need both ends of a range.
CommandResult declare_cvar(const CommandCall& c) {
  const bool ranged = c.word != "dvar_bool";
  if (c.words.size() < 3) return fmt::format("USAGE: {} <name> <default>{}", c.word, ranged ? " <min> <max>" : "");
  if (ranged && c.words.size() < 5) return fmt::format("USAGE: {} <name> <default> <min> <max>", c.word);
  const std::string& name = c.words[1];
  CvarDomain domain = CvarDomain::boolean();
  if (c.word == "dvar_int") {
    const std::int32_t min = cvar::parse_int(c.words[3]);
    const std::int32_t max = cvar::parse_int(c.words[4]);
    // Equal ends are allowed and leave a single value. A reversed range is printed, not returned
    // as an error, and the store stays as it was.
    if (min > max) {
      print(c.server, fmt::format("dvar {}: min {} should not be greater than max {}\n", name, min, max));
      return std::nullopt;
    }
    domain = CvarDomain::integer(min, max);
  } else if (c.word == "dvar_float") {
    const float min = cvar::parse_float(c.words[3]);
    const float max = cvar::parse_float(c.words[4]);
    if (min > max) {
      print(c.server, fmt::format("dvar {}: min {} should not be greater than max {}\n", name, min, max));
      return std::nullopt;
    }
    domain = CvarDomain::floating(min, max);
  }
  if (const Cvar* existing = cvar::find(c.server.cvars, name)) {
    // A cvar that may not be redefined stays untouched. Declaring it again with the same kind
    // passes without a word, even if the default or range differs; a different kind is reported.
    if (!cvar_kind_info(*existing).redefinable) {
      if (existing->domain.kind != domain.kind) {
        print(c.server, fmt::format("dvar '{}' is not {} dvar\n", existing->name, kind_words(domain.kind)));
      }
      return std::nullopt;
    }
  }
  // Reached for a new name and for an existing cvar that may be redefined.
  cvar::register_cvar(c.server.cvars, CvarSpec{name, c.words[2], domain, CvarFlags::declared});
  return std::nullopt;
}

// The filter is put in lower case and looked for anywhere in the store's key, not in the name as
// displayed. Without an argument it is empty, which every key contains, so the whole store is
// listed.
CommandResult cvar_list(const CommandCall& c) {
  const std::string filter = c.words.size() > 1 ? util::to_lower(c.words[1]) : std::string();
  std::string text;
  std::size_t listed = 0;
  for (const auto& [key, cvar] : c.server.cvars.vars) {
    if (key.find(filter) == std::string::npos) continue;
    for (const FlagColumn& column : kFlagColumns) text += (cvar.flags & column.flag) != 0 ? column.letter : ' ';
    text += fmt::format(" {} \"{}\"\n", cvar.name, shown_value(cvar));
    ++listed;
  }
  // Counts the lines shown, not the cvars in the store.
  text += fmt::format("\n{} cvar indexes\n", listed);
  print(c.server, text);
  return std::nullopt;
}

CommandResult info_settings(const CommandCall& c) {
  const bool system = c.word == "systeminfo";
  const std::string info = shown_info(c.server.cvars, system ? CvarFlags::systeminfo : CvarFlags::serverinfo);
  print(c.server, fmt::format("{} info settings:\n{}\n", system ? "System" : "Server", info));
  return std::nullopt;
}

// The two words that lead here differ only in the word handed on, by which write_config can tell
// them apart.
CommandResult write_config_command(const CommandCall& c) {
  if (c.words.size() < 2) return fmt::format("Usage: {} <filename>", c.word);
  write_config(c.server, c.word, c.words[1]);
  return std::nullopt;
}

// The value is treated as command text, so one variable can hold several commands separated by
// ";".
CommandResult vstr(const CommandCall& c) {
  if (c.words.size() < 2) return "vstr <variablename> : execute a variable command";
  insert_commands(c.server, std::string(cvar::get_string(c.server.cvars, c.words[1])));
  return std::nullopt;
}

CommandResult echo(const CommandCall& c) {
  print(c.server, join_words(c.words, 1) + "\n");
  return std::nullopt;
}

void say_to(Server& server, std::uint8_t audience, std::uint16_t client, std::string text) {
  // Must come before the send, which moves the text away.
  print(server, text + "\n");
  netsv::send_command(server, audience, 0, client, net::ui::command::Print{net::ui::PrintKind::Normal, std::move(text)});
}

CommandResult say(const CommandCall& c) {
  if (c.words.size() < 2) return fmt::format("usage: {} <message>", c.word);
  say_to(c.server, kToEveryone, 0, "console: " + join_words(c.words, 1));
  return std::nullopt;
}

// The client number is checked before the message, so a bad number brings the full usage text and
// a good one without a message the shorter text.
CommandResult tell(const CommandCall& c) {
  const auto client = c.words.size() > 1 ? parse_client_number(c.words[1]) : std::nullopt;
  if (!client) return "usage: tell <client number> <message>";
  if (c.words.size() < 3) return fmt::format("usage: {} <message>", c.word);
  // A number past the slots reaches nobody.
  if (*client >= c.server.level.clients.size()) return std::nullopt;
  say_to(c.server, kToClient, *client, "console: " + join_words(c.words, 2));
  return std::nullopt;
}

bool is_listed_map(const Server& server, std::string_view name) {
  return std::ranges::any_of(server.map_names, [&](const std::string& map) { return util::iequals(map, name); });
}

// The content, when there is some, decides alone; the list of map names is asked only without it.
bool map_exists(const Server& server, std::string_view name) {
  return server.content ? server.content->fastfile_exists(server, name) : is_listed_map(server, name);
}

// A name that is refused and a map that is absent give the same answer; only the log tells them
// apart.
CommandResult map(const CommandCall& c) {
  if (c.words.size() < 2) return "usage: map <mapname>";
  const std::string name = util::to_lower(c.words[1]);
  const std::string missing = fmt::format("Can't find map \"{}\".", name);
  // Votes and the remote console reach maps through here: no folder, no path, no second command.
  if (!is_plain_map_name(name)) {
    logging::warn(kTarget, "map name refused: not a plain name", {{"map", name}});
    return missing;
  }
  // Comes after the plain-name test, so no folder or path gets as far as the content lookup.
  if (!map_exists(c.server, name)) return missing;
  // Set once the map is known to exist, so a mistyped name leaves the cheat setting alone, and
  // before the change of map begins. Plain "map" also turns cheats off again after a "devmap".
  cvar::set(c.server.cvars, "sv_cheats", c.word == "devmap" ? "1" : "0");
  return change_map(c.server, name);
}

// The digits are checked here because leading_integer alone would read "3x" as 3. One sign is
// allowed: "-1" passes this test and is then refused as out of range, while "+-1" is not a number.
// A count too long for 64 bits is read as the largest value and fails the range test.
CommandResult bots(const CommandCall& c) {
  if (c.words.size() < 2) return "usage: bots <count>";
  const std::string_view text = util::trim_unicode(c.words[1]);
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return fmt::format("bots: '{}' is not a number (usage: bots <0-{}>)", c.words[1], kMostBots);
  }
  const std::int64_t count = leading_integer(text);
  if (count < 0 || count > kMostBots) return fmt::format("bots: {} is out of range (0-{})", count, kMostBots);
  // The cvar is set first, and a refusal there stops the command before any bot is added or
  // dropped. If no server is running, the new count stays in the cvar although add_bot returns an
  // error.
  if (auto error = set_cvar_command(c.server, "bot_count", fmt::format("{}", count))) return error;
  return add_bot(c.server, count);
}

CommandResult kick_by_name(const CommandCall& c) {
  if (c.words.size() < 2) return ban::usage_by_name(c.words[0]);
  Server& server = c.server;
  if (!server.vm) return std::string(kNotRunning);
  const std::string& name = c.words[1];
  // A real player comes before the special word: if someone is called "all", that client alone is
  // affected.
  if (const auto slot = find_client_by_name(server.level.clients, name)) {
    return ban::ban_client(server, *slot, ban::kick_mode(c.word));
  }
  // With "all" the clients are kicked and nothing more, even under "tempbanuser". "banuser all" is
  // not expanded and ends in the message that no such player is there.
  if (util::iequals(name, "all") && c.word != "banuser") {
    for (std::size_t slot = 0; slot < server.level.clients.size(); ++slot) {
      if (server.level.clients[slot].connection_state == GameClient::kFree) continue;
      // The first error ends the loop, so clients in later slots stay.
      if (auto error = ban::ban_client(server, static_cast<std::uint16_t>(slot), KickMode::KickOnly)) return error;
    }
    return std::nullopt;
  }
  return fmt::format("Player {} is not on the server", name);
}

CommandResult kick_by_number(const CommandCall& c) {
  if (c.words.size() < 2) return ban::usage_by_number(c.words[0]);
  const std::int64_t number = leading_integer(c.words[1]);
  const auto& clients = c.server.level.clients;
  // The range test has to come before both the indexing and the narrowing cast: without it 70000
  // would turn into slot 4464.
  if (number >= 0 && number < static_cast<std::int64_t>(clients.size()) &&
      clients[static_cast<std::size_t>(number)].connection_state != GameClient::kFree) {
    return ban::ban_client(c.server, static_cast<std::uint16_t>(number), ban::kick_mode(c.word));
  }
  return fmt::format("Client {} is not on the server.", number);
}

CommandResult unban_user(const CommandCall& c) {
  if (c.words.size() < 2) return "usage: unbanUser <ip address>";
  const auto address = ban::parse_ip(c.words[1]);
  if (!address) return "unbanUser takes an IP address, as banUser and banClient record it";
  // Asks for the list only when there is a network; a list that is missing all the same gives the
  // same answer.
  BanList* list = c.server.network->has_network() ? c.server.network->ban_list() : nullptr;
  if (!list) return "There is no network.";
  // Three outcomes: an error text is returned, while true and false both count as success and
  // choose the wording of the printed line.
  auto removed = ban::unban(*list, *address);
  if (!removed) return std::move(removed.error());
  print(c.server, fmt::format("{} {}\n", ban::format_ip(*address), *removed ? "is no longer banned" : "is not banned"));
  return std::nullopt;
}

CommandResult dump_user(const CommandCall& c) {
  if (c.words.size() < 2) return "usage: dumpuser <player name>";
  const auto slot = find_client_by_name(c.server.level.clients, c.words[1]);
  if (!slot) return fmt::format("Player {} is not on the server", c.words[1]);
  print_user_info(c.server, *slot);
  return std::nullopt;
}

// Problems are printed and not returned, so to the caller the command succeeds either way.
CommandResult set_perk(const CommandCall& c) {
  if (c.words.size() < 2) {
    print(c.server, "No player specified.\n");
    return std::nullopt;
  }
  const auto slot = find_client_by_name(c.server.level.clients, c.words[1]);
  if (!slot) {
    print(c.server, fmt::format("Player {} is not on the server\n", c.words[1]));
    return std::nullopt;
  }
  const std::string_view perk = c.words.size() > 2 ? std::string_view(c.words[2]) : std::string_view();
  const auto it = std::ranges::find_if(kPerkNames, [&](std::string_view name) { return util::iequals(name, perk); });
  if (it == kPerkNames.end()) {
    print(c.server, fmt::format("Unknown perk: {}\n", perk));
    return std::nullopt;
  }
  // The position in the name list is the bit number: "specialty_parabolic" at 9 sets 512. Perks
  // already held stay, and giving one twice changes nothing.
  c.server.level.clients[*slot].perks |= 1u << (it - kPerkNames.begin());
  return std::nullopt;
}

// The text ends in a line feed whatever the input, so an empty list prints one blank line.
std::string joined_lines(std::span<const std::string> lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text + "\n";
}

CommandResult command_list(const CommandCall& c) {
  std::optional<std::string_view> pattern;
  if (c.words.size() > 1) pattern = c.words[1];
  print(c.server, joined_lines(format_command_list(kCommandNames, pattern)));
  return std::nullopt;
}

// Four words share this handler, and the word passed on selects the action. The channels belong to
// the console state rather than to the call, so a change is there for later commands.
CommandResult print_channels(const CommandCall& c) {
  auto lines = logging::con_visiblechannellist(c.state.print_channels, c.word, c.words.subspan(1));
  print(c.server, joined_lines(lines.value_or(std::vector<std::string>{})));
  return std::nullopt;
}

// Gives a word a handler without an effect, which keeps it from being reported as unknown.
CommandResult nothing(const CommandCall&) { return std::nullopt; }

// Bindings and the like mean nothing to a server, so they leave a debug entry and no console
// output.
CommandResult client_only(const CommandCall& c) {
  logging::debug(kTarget, "client-only command ignored", {{"cmd", c.word}});
  return std::nullopt;
}

CommandResult stock_only(const CommandCall& c) {
  static logging::dedup::DedupSite site;
  logging::warn(site, c.word, kTarget, "stock command not implemented", {{"command", c.word}, {"issue", 535}});
  return std::nullopt;
}

using Handler = CommandResult (*)(const CommandCall&);
using Role = ConsoleWordRole;

// The only place a console word is described: what carries it out and how the console treats it. The rows
// stand in the order "cmdlist" shows them; the core's words have no handler (the core runs them itself).
struct WordRow {
  std::string_view word;
  // Null for the core's words and for no others, which handlers_are_sound checks. Words that share
  // a handler are told apart by the call's word.
  Handler handler;
  Role role;
};

// Words are in lower case because the handlers and the lookup compare them exactly. A new row that
// is listed also changes the length required of kCommandNames, so the declared size has to grow
// with it or the build stops.
constexpr WordRow kWords[] = {
    {"set", nullptr, Role::Set},
    {"seta", nullptr, Role::Set},
    {"sets", nullptr, Role::Set},
    {"setu", nullptr, Role::Set},
    {"exec", nullptr, Role::Exec},
    {"echo", echo, Role::Command},
    {"wait", nullptr, Role::Wait},
    {"quit", nullptr, Role::Quit},
    {"killserver", nullptr, Role::Quit},
    {"vstr", vstr, Role::Command},
    {"map", map, Role::Command},
    {"devmap", map, Role::Command},
    {"map_restart", [](const CommandCall& c) -> CommandResult { return map_restart(c.server, false); }, Role::Command},
    {"fast_restart", [](const CommandCall& c) -> CommandResult { return map_restart(c.server, true); }, Role::Command},
    {"map_rotate", [](const CommandCall& c) -> CommandResult { return rotate_map(c.server); }, Role::Command},
    {"status",
     [](const CommandCall& c) -> CommandResult {
       print_status(c.server);
       return std::nullopt;
     },
     Role::Command},
    {"serverinfo", info_settings, Role::Command},
    {"systeminfo", info_settings, Role::Command},
    {"bots", bots, Role::Command},
    {"expect", stage_check::expect, Role::Command},
    {"until", stage_check::until, Role::Command},
    {"devtele", dev_command::devtele, Role::Command},
    {"devrun", dev_command::devrun, Role::Command},
    {"devgrenade", dev_command::devgrenade, Role::Command},
    {"devhardpoint", dev_command::devhardpoint, Role::Command},
    {"devradar", dev_command::devradar, Role::Command},
    {"devheli", dev_command::devheli, Role::Command},
    {"devkill", dev_command::devkill, Role::Command},
    {"devshoot", dev_command::devshoot, Role::Command},
    {"devbotfire", dev_command::devbotfire, Role::Command},
    {"devobjective", dev_command::devobjective, Role::Command},
    {"devline", dev_command::devline, Role::Command},
    {"clientkick", kick_by_number, Role::Command},
    {"tempbanclient", kick_by_number, Role::Command},
    {"devperk", dev_command::devperk, Role::Command},
    {"banclient", kick_by_number, Role::Command},
    {"onlykick", kick_by_name, Role::Command},
    {"kick", kick_by_name, Role::Command},
    {"tempbanuser", kick_by_name, Role::Command},
    {"banuser", kick_by_name, Role::Command},
    {"unbanuser", unban_user, Role::Command},
    {"dumpuser", dump_user, Role::Command},
    {"say", say, Role::Command},
    {"tell", tell, Role::Command},
    {"heartbeat",
     [](const CommandCall& c) -> CommandResult {
       c.server.network->request_heartbeat();
       return std::nullopt;
     },
     Role::Command},
    {"gamecompletestatus", nothing, Role::Command},
    {"toggle", toggle, Role::Command},
    {"togglep", toggle, Role::Command},
    {"reset", reset, Role::Command},
    {"setfromdvar", set_from_dvar, Role::Command},
    {"dvar_bool", declare_cvar, Role::Command},
    {"dvar_int", declare_cvar, Role::Command},
    {"dvar_float", declare_cvar, Role::Command},
    {"cvarlist", cvar_list, Role::Command},
    {"dvarlist", cvar_list, Role::Command},
    {"dvardump", cvar_list, Role::Command},
    {"setperk", set_perk, Role::Command},
    {"writeconfig", write_config_command, Role::Command},
    {"writedefaults", write_config_command, Role::Command},
    {"meminfo", nothing, Role::Command},
    {"cmdlist", command_list, Role::Command},
    {"con_showchannel", print_channels, Role::Command},
    {"con_hidechannel", print_channels, Role::Command},
    {"con_channellist", print_channels, Role::Command},
    {"con_visiblechannellist", print_channels, Role::Command},
    {"bind", client_only, Role::ClientOnly},
    {"unbind", client_only, Role::ClientOnly},
    {"bindlist", client_only, Role::ClientOnly},
    {"unbindall", client_only, Role::ClientOnly},
    {"seta_noop", client_only, Role::ClientOnly},
    {"exec_noop", client_only, Role::ClientOnly},
    {"stringusage", stock_only, Role::Stock},
    {"scriptusage", stock_only, Role::Stock},
};

// Has to name the same roles as the rows without a handler; a new core role belongs here as well.
constexpr bool is_core(Role role) {
  return role == Role::Set || role == Role::Exec || role == Role::Wait || role == Role::Quit;
}
// Decides what "cmdlist" shows. The words left out are still found and handled when typed.
constexpr bool is_listed(Role role) { return role != Role::Stock && role != Role::ClientOnly; }

// A lookup takes the first row of a word.
constexpr bool words_are_unique() {
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (kWords[j].word == kWords[i].word) return false;
    }
  }
  return true;
}
static_assert(words_are_unique(), "kWords names each word once");

// Only the core's words may lack a handler. Checked when a vocabulary is made, not at compile time: under
// the undefined-behaviour sanitizer GCC no longer folds a function's address compared with null.
bool handlers_are_sound() {
  // The comparison works both ways: a command without a handler fails it, and so does a core word
  // that has one.
  return std::ranges::all_of(kWords, [](const WordRow& row) { return (row.handler == nullptr) == is_core(row.role); });
}

constexpr std::size_t listed_count() {
  const auto listed = std::ranges::count_if(kWords, [](const WordRow& row) { return is_listed(row.role); });
  return static_cast<std::size_t>(listed);
}
using CommandNames = std::remove_cvref_t<decltype(kCommandNames)>;
// listed_words relies on this: with more listed rows than places it would write past the array,
// and with fewer the last names would be empty.
static_assert(listed_count() == std::tuple_size_v<CommandNames>,
              "cmdlist shows every word of kWords but the unlisted ones");

// The match is exact, so the word must arrive in lower case. The pointer leads into the constant
// table and stays valid; null means that there is no such row.
const WordRow* find_word(std::string_view word) {
  const auto it = std::ranges::find(kWords, word, &WordRow::word);
  return it == std::end(kWords) ? nullptr : &*it;
}

class ConsoleVocabulary final : public Vocabulary {
 public:
  CommandResult exec(Server& server, std::string_view word, std::span<const std::string> words) override {
    const CommandCall call{server, state_, word, words};
    // A core word that gets here has a row but no handler, and so takes the same path as a word
    // that is not in the table.
    if (const WordRow* row = find_word(word); row && row->handler) return row->handler(call);
    return unknown_word(call);
  }

 private:
  // Lives as long as the vocabulary and goes into every call, so two vocabularies do not share
  // their console state.
  ConsoleState state_;
};

// Keeps the order of the table, since "at" moves on only for rows that are listed.
constexpr CommandNames listed_words() {
  CommandNames names;
  std::size_t at = 0;
  for (const WordRow& row : kWords) {
    if (is_listed(row.role)) names[at++] = row.word;
  }
  return names;
}

}  // namespace

constexpr CommandNames kCommandNames = listed_words();

// An empty result means the word is not in the table, which differs from a known word with the
// client-only or stock role.
std::optional<ConsoleWordRole> console_word_role(std::string_view word) {
  const WordRow* row = find_word(word);
  if (!row) return std::nullopt;
  return row->role;
}

// A word that is not in the table gives an empty optional, which equals no role, so the answer is
// false.
bool is_usage_command(std::string_view word) { return console_word_role(word) == ConsoleWordRole::Stock; }

// Answers from the server's map list, the same test map_exists uses when there is no content.
bool ContentSeam::fastfile_exists(const Server& server, std::string_view map) const { return is_listed_map(server, map); }

// The table is checked on each creation, before the vocabulary can run a command.
std::unique_ptr<Vocabulary> console_vocabulary() {
  ORVIK_CHECK(handlers_are_sound(), "kWords gives a handler to every word but the core's own");
  return std::make_unique<ConsoleVocabulary>();
}

// At least 1, so time still advances with a frame length of 0. The cast is applied only to lengths
// of 2 and more.
std::uint32_t frame_step(const Server& server) {
  return server.frame_length < 2 ? 1u : static_cast<std::uint32_t>(server.frame_length);
}

// Reads one optional sign and the digits after it, and ignores the rest: " -12abc" gives -12. Text
// without leading digits, such as "abc", "-" or "--5", gives 0, so a caller that must tell this
// from a real zero has to check the text itself, as bots does.
std::int64_t leading_integer(std::string_view text) {
  text = util::trim_unicode(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const auto digits_end = std::ranges::find_if(text, [](char ch) { return ch < '0' || ch > '9'; });
  const std::string_view digits = text.substr(0, static_cast<std::size_t>(digits_end - text.begin()));
  std::int64_t value = 0;
  // On overflow from_chars leaves the value as it was, 0, so the limit is set here. The sign was
  // taken off before, so a number too far below zero becomes minus the largest value, and the
  // negation cannot overflow.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc::result_out_of_range) {
    value = std::numeric_limits<std::int64_t>::max();
  }
  return negative ? -value : value;
}

}  // namespace server
