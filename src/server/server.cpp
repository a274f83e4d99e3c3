/*
 * Builds a server, resets it for each map and runs its console. construct applies start-up sets
 * and queues the other commands; begin_map then clears what belonged to the old map.
 * run_command_buffer takes queued lines one at a time through exec_command, whose error text it
 * prints, and print gathers lines that flush_console_output hands to the sink and the history.
 * Cvars and the command queue on the Server are the state these steps share.
 */
#include "server/server.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/console.h"
#include "util/ascii.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";


bool is_set_word(std::string_view word) { return word == "set" || word == "seta" || word == "sets" || word == "setu"; }

// Returns the error text, or nothing on success. Words after the name are joined with single
// spaces, so set x a b stores "a b". The word must already be in lower case.
std::optional<std::string> exec_set(Server& server, std::string_view word, std::span<const std::string> words) {
  if (words.size() < 3) return fmt::format("USAGE: {} <variable> <value>", word);
  const std::string& name = words[1];
  if (word == "set" && !is_variable_name(name)) return fmt::format("invalid variable name: {}", name);
  std::string value = words[2];
  for (std::size_t i = 3; i < words.size(); ++i) {
    value += ' ';
    value += words[i];
  }
  // Flags are added only once the value has been accepted, so a refused set leaves them as they
  // were.
  if (auto error = set_cvar_command(server, name, value)) return error;
  if (word == "seta") cvar::add_flags(server.cvars, name, CvarFlags::archive);
  if (word == "sets") cvar::add_flags(server.cvars, name, CvarFlags::serverinfo);
  if (word == "setu") cvar::add_flags(server.cvars, name, CvarFlags::userinfo);
  return std::nullopt;
}

}  // namespace

// Runs before the members are destroyed, so the log and the network are still usable here. The
// null check covers a Server that was not made by construct.
Server::~Server() {
  gamelog::shutdown_game(*this);
  if (network && network->has_network()) network->send_flatlines();
}

bool NoNetwork::has_network() const { return false; }
// Sleeps for the whole timeout, so a loop that waits here for packets keeps its pace without a
// network instead of spinning.
void NoNetwork::handle_packet(Server&, std::chrono::nanoseconds timeout) { std::this_thread::sleep_for(timeout); }
std::size_t NoNetwork::take_usercmds(std::uint16_t, std::span<UserCmd>) { return 0; }
std::optional<std::int32_t> NoNetwork::oldest_archived_time() const { return std::nullopt; }
bool NoNetwork::is_occupied(std::uint16_t) const { return false; }
std::string_view NoNetwork::client_name(std::uint16_t) const { return {}; }
void NoNetwork::send_error(std::uint16_t, std::string_view) {}
void NoNetwork::empty_client(std::uint16_t) {}
void NoNetwork::print_to_others(std::uint16_t, std::string_view) {}
void NoNetwork::flush_commands(Server&) {}
void NoNetwork::send_snapshots(Server&, std::int32_t) {}
void NoNetwork::deliver_game_messages(Server&) {}
void NoNetwork::discard_unsent(Server&) {}
void NoNetwork::send_set_dvar(std::string_view, std::string_view) {}
void NoNetwork::send_flatlines() {}

std::unique_ptr<NetworkSeam> no_network() { return std::make_unique<NoNetwork>(); }

// A word with a leading '+' opens a command and later words join it; words before the first '+'
// are dropped. So x +map a +set b c gives two commands, one from map a and one from set b c.
std::vector<std::string> start_commands(std::span<const std::string> words) {
  std::vector<std::string> commands;
  for (const std::string& word : words) {
    if (word.starts_with('+')) {
      commands.push_back(quote_word(std::string_view(word).substr(1)));
    } else if (!commands.empty()) {
      commands.back() += ' ';
      commands.back() += quote_word(word);
    }
  }
  return commands;
}

std::unique_ptr<Server> construct(ServerConfig config) {
  auto server = std::make_unique<Server>();
  server->clock = config.clock;
  server->game = std::move(config.game);
  // The network is never left null here, and script_set_cvar relies on that when it calls through
  // it unchecked.
  server->network = config.network ? std::move(config.network) : no_network();
  server->vocabulary = std::move(config.vocabulary);
  server->content = std::move(config.content);
  ORVIK_CHECK(server->game != nullptr, "a server needs its game rules");
  server->scratch.usercmds.resize(kMaxUsercmdsPerFrame);

  // Start-up sets come before registration, so that their values survive it (clamped to the domain).
  for (const std::string& command : config.startup_commands) {
    const auto words = tokenize_command(command);
    // A complete set takes effect at once. Anything else, even a set with too few words, is queued
    // and gets its answer when the buffer runs.
    if (words.size() >= 3 && is_set_word(util::to_lower(words[0]))) {
      std::string value = words[2];
      for (std::size_t i = 3; i < words.size(); ++i) value += " " + words[i];
      (void)cvar::set_checked(server->cvars, words[1], value, false);
    } else {
      server->commands.queue(command);
    }
  }
  register_server_cvars(server->cvars, config.cvar_table);
  server->data_folder = std::move(config.data_folder);
  server->level = game::new_game_state();
  return server;
}

void begin_map(Server& server, std::string_view map_name) {
  // The old map's log closes at its own time; the new map's block starts at 0:00.
  gamelog::shutdown_game(server);
  server.level_time = 0;
  gamelog::start_map(server);
  // The clamp keeps the divisor from being 0 and the frame between 1 and 100 ms. The division
  // drops the remainder: 30 frames a second give 33 ms.
  server.frame_length = 1000 / std::clamp(cvar::get_int(server.cvars, "sv_fps"), 10, 1000);
  // Clamped while still signed, as a negative count would turn into a huge one in the cast.
  game::init_game(server.level, static_cast<std::uint64_t>(std::clamp(cvar::get_int(server.cvars, "sv_maxclients"), 1, 64)));
  server.ui = UiState{};
  // Destroys the old map's script machine, if there is one, and makes a new one in its place.
  server.vm.emplace();
  server.map_name = std::string(map_name);
  server.game_type = util::to_lower(cvar::get_string(server.cvars, "g_gametype"));
  ++server.level_loads;
  ++server.server_id;
  // Comes last, when the map name, game type and server id are already the new map's.
  server.game->publish_info_cvars(server, true);
}

void queue_commands(Server& server, std::string_view text) { server.commands.queue(text); }

void insert_commands(Server& server, std::string_view text) { server.commands.insert(text); }

void run_command_buffer(Server& server) {
  // A wait or quit ends the loop after its own command, and the rest stays queued. The wait mark
  // is not cleared here, so the buffer stands still until something else clears it.
  while (!server.commands.wait_mark && !server.quit && !server.commands.commands.empty()) {
    // Taken off the queue before it runs, because a command may itself add to the queue.
    const std::string command = std::move(server.commands.commands.front());
    server.commands.commands.pop_front();
    const auto words = tokenize_command(command);
    if (auto error = exec_command(server, words)) print(server, *error + "\n");
    flush_console_output(server);
  }
}

std::optional<std::string> exec_command(Server& server, std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string word = util::to_lower(words[0]);
  std::optional<logging::Span> span;
  // The span lives until the function returns, so it covers the whole command; it is built only
  // when debug logging is on.
  if (logging::enabled(logging::Level::Debug, kTarget)) span.emplace("command", logging::Fields{{"cmd", word}});
  if (is_set_word(word)) return exec_set(server, word, words);
  if (word == "exec") {
    if (words.size() < 2) return "exec <filename> : execute a script file";
    return exec_config_file(server, words[1]);
  }
  if (word == "wait") {
    server.commands.wait_mark = true;
    return std::nullopt;
  }
  if (word == "quit" || word == "killserver") {
    server.quit = true;
    return std::nullopt;
  }
  // With a vocabulary, its answer is final; the unknown command message below is for servers
  // without one.
  if (server.vocabulary) return server.vocabulary->exec(server, word, words);
  static logging::dedup::DedupSite site;
  logging::warn(site, "unknown", kTarget, "unknown command", {{"cmd", word}});
  print(server, fmt::format("Unknown command \"{}\"\n", words[0]));
  return std::nullopt;
}

std::optional<std::string> set_cvar_command(Server& server, std::string_view name, std::string_view value) {
  if (auto set = cvar::set_checked(server.cvars, name, value, true); !set) return set.error().text();
  if (cvar::latched_value(server.cvars, name)) print(server, fmt::format("{} will be changed upon restarting.\n", name));
  return std::nullopt;
}

namespace netsv {

void script_set_cvar(Server& server, std::string_view name, std::string_view text) {
  std::optional<std::string> before;
  // The old value is copied, since the set below may overwrite the cvar it was read from. No value
  // means the cvar did not exist, which counts as a change.
  if (const Cvar* cvar = cvar::find(server.cvars, name)) before = cvar->value;
  (void)cvar::set_checked(server.cvars, name, text, false);
  const Cvar* after = cvar::find(server.cvars, name);
  if (after && (after->flags & CvarFlags::serverinfo) != 0 && (!before || *before != after->value)) {
    server.network->send_set_dvar(name, text);
  }
}

}  // namespace netsv

void print(Server& server, std::string_view text) {
  // Captured text goes to the capture alone, unsplit, and reaches neither stdout nor the console
  // lines.
  if (server.print_capture) {
    *server.print_capture += text;
    return;
  }
  if (server.echo_stdout) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  // "a\nb" gives the lines "a" and "b". A final newline adds no empty line, because nothing is
  // left to loop on, but "\n" alone gives one.
  while (!text.empty()) {
    const auto end = text.find('\n');
    server.console_output.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Drops the oldest lines in one block. kConsoleOutputDrop must be at most kConsoleOutputLimit +
  // 1, or the erase would run past the end.
  if (server.console_output.size() > kConsoleOutputLimit) {
    server.console_output.erase(server.console_output.begin(),
                                server.console_output.begin() + static_cast<std::ptrdiff_t>(kConsoleOutputDrop));
  }
}

void flush_console_output(Server& server) {
  for (auto& line : server.console_output) {
    // The sink must come before the move below, which takes the line's text away.
    if (server.console_sink) server.console_sink(line);
    server.console_history.push_back(std::move(line));
    if (server.console_history.size() > kConsoleHistoryLines) server.console_history.pop_front();
  }
  server.console_output.clear();
}

bool is_variable_name(std::string_view name) {
  // all_of holds for an empty name, so it passes here, while is_plain_map_name refuses one.
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Dots and slashes are refused, so neither a path nor a file name with an extension passes.
bool is_plain_map_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace server
