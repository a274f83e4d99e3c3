/*
 * Builds a server from its configuration, resets it for each new map, and carries its console: a
 * queue of commands on the way in and a list of lines on the way out. Text enters the queue,
 * run_command_buffer splits each command into words, and exec_command runs the core words itself
 * and hands the others to the vocabulary. Output gathers in console_output through print until
 * flush_console_output passes it to the sink and the history. construct depends on its order:
 * start-up sets, cvar registration, game files, configs, zones, network, then the start-up
 * commands.
 */
#include "server/core/server.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "devctrl/channel.h"
#include "logging/log.h"
#include "server/core/console.h"
#include "server/core/listen.h"
#include "server/core/vocabulary.h"
#include "server/core/words.h"
#include "util/ascii.h"
#include "util/variable_name.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";


// Both callers pass the word already lowered.
bool is_set_word(std::string_view word) { return console_word_role(word) == ConsoleWordRole::Set; }

// Runs one word of the set family; `word` is words[0] lowered. Returns the usage or error text, or
// none when the value was taken.
std::optional<std::string> exec_set(Server& server, std::string_view word, std::span<const std::string> words) {
  if (words.size() < 3) return fmt::format("USAGE: {} <variable> <value>", word);
  const std::string& name = words[1];
  if (word == "set" && !util::is_variable_name(name)) return fmt::format("invalid variable name: {}", name);
  // The value is all the remaining words joined by single spaces: `set motd hello big world`
  // stores "hello big world".
  std::string value = words[2];
  for (std::size_t i = 3; i < words.size(); ++i) {
    value += ' ';
    value += words[i];
  }
  if (auto error = set_cvar_command(server, name, value)) return error;
  // Reached only after an accepted set, so a refused one adds no flag.
  if (word == "seta") cvar::add_flags(server.cvars, name, CvarFlags::archive);
  if (word == "sets") cvar::add_flags(server.cvars, name, CvarFlags::serverinfo);
  if (word == "setu") cvar::add_flags(server.cvars, name, CvarFlags::userinfo);
  return std::nullopt;
}

}  // namespace

Server::Server() = default;

// The body runs before the members are destroyed, so the game log can still be closed and the
// network can still send.
Server::~Server() {
  gamelog::shutdown_game(*this);
  if (network && network->has_network()) network->send_flatlines();
}

bool NoNetwork::has_network() const { return false; }
// Sleeping for the full time-out keeps a caller that paces itself by this wait from spinning.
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

// Splits program arguments into commands at each word that begins with '+': `+set a b +map x`
// gives "set a b" and "map x". Words before the first '+' are dropped. Each word is quoted again
// so that tokenizing the command later gives the same words back.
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

// The network state is asked first because it may have taken over the transport, which leaves
// server.transport empty. None when nothing is bound.
std::optional<net::Address> local_address(const Server& server) {
  if (server.network) {
    if (auto traffic = server.network->traffic()) return traffic->address;
  }
  if (server.transport) return server.transport->local_addr();
  return std::nullopt;
}

// The clock must be set, as it is read at once. An install that cannot be opened or base zones
// that fail to load end construction with an error, and the half-built server is destroyed on
// return.
std::expected<std::unique_ptr<Server>, std::string> construct(ServerConfig config) {
  const auto started = config.clock->now();
  auto server = std::make_unique<Server>();
  // Without a network seam of the caller's, its factory makes the network state over the bound transport.
  const bool own_network = config.network == nullptr;
  server->clock = config.clock;
  server->game = std::move(config.game);
  // The move leaves config.network null in either case, so whether the caller brought one had to
  // be noted before.
  server->network = config.network ? std::move(config.network) : no_network();
  server->vocabulary = config.vocabulary ? std::move(config.vocabulary) : console_vocabulary();
  server->content = std::move(config.content);
  ORVIK_CHECK(server->game != nullptr, "a server needs its game rules");
  ORVIK_CHECK(!config.install || server->content != nullptr, "an install is read through the content seam");
  server->scratch.usercmds.resize(kMaxUsercmdsPerFrame);

  // Start-up sets come before registration, so that their values survive it (clamped to the domain);
  // every command, sets included, runs once more as a console command at the end.
  for (const std::string& command : config.startup_commands) {
    // This pass picks out only complete sets and ignores every other command; a refused value is
    // passed over here and reported when the command runs at the end.
    const auto words = tokenize_command(command);
    if (words.size() >= 3 && is_set_word(util::to_lower(words[0]))) {
      std::string value = words[2];
      for (std::size_t i = 3; i < words.size(); ++i) value += " " + words[i];
      (void)cvar::set_checked(server->cvars, words[1], value, false);
    }
  }
  register_server_cvars(server->cvars, config.cvar_table);

  // Read after the start-up sets, so that a `+set fs_game` decides which game files are opened.
  const std::string fs_game(cvar::get_string(server->cvars, "fs_game"));
  if (config.install) {
    auto files = server->content->open_game_files(*config.install, fs_game);
    if (!files) return std::unexpected(fmt::format("{}: {}", config.install->string(), files.error()));
    server->language = std::move(files->language);
    server->map_names = std::move(files->map_names);
    server->extra_archives = has_extra_archives(files->archives);
    server->install_root = *config.install;
    server->mod_name = fs_game;
  }
  server->data_folder = std::move(config.data_folder);
  server->udp_host = config.udp_host;
  server->level = game::new_game_state();
  // The map and typemap votes accept only the maps the install holds.
  server->level.known_maps = server->map_names;
  // Must come before the first print below, or a dedicated server's opening lines would miss
  // stdout.
  server->echo_stdout = config.dedicated;

  print(*server, "Vexa MP headless server (orvik)\n");
  if (config.install) {
    print(*server, fmt::format("install: {} (language {})\n", config.install->string(), server->language));
    if (!fs_game.empty()) print(*server, fmt::format("fs_game: {}\n", fs_game));
    // Runs before the start-up commands at the end, so a value given there replaces one from these
    // configs.
    queue_commands(*server, "exec default_mp.cfg; exec language.cfg");
    run_command_buffer(*server);
    auto zones = server->content->load_base_zones(*server);
    if (!zones) return std::unexpected(fmt::format("ERROR: {}", zones.error()));
    server->base_zones = std::move(*zones);
    server->common_fastfiles_loaded = true;
    for (const ZoneLoad& zone : server->base_zones) print(*server, fmt::format("zone {}: {:.0f} ms\n", zone.name, zone.ms));
    // Needs the base zones loaded, since raw files are looked up in loaded zones. A missing file
    // is only a warning, and field_types stays as it was.
    server->entity_keys = server->content->find_raw_file(*server, "editor/keys.txt");
    if (server->entity_keys) {
      server->field_types = game::parse_field_types(*server->entity_keys);
    } else {
      logging::warn(kTarget, "entity field types missing", {{"asset", "editor/keys.txt"}});
    }
  }

  if (config.bind_network) {
    // Without transports construction goes on, and the server is returned unbound.
    if (auto listening = open_transports(*server)) {
      server->transport = std::move(listening->transport);
      server->wt_url = std::move(listening->wt_url);
      // Taken while server->transport still holds the socket; a few lines below it may be moved
      // into the network state.
      const std::uint16_t port = server->transport->local_addr().port;
      logging::info(kTarget, "listening on udp", {{"port", std::to_string(port)}});
      print(*server, fmt::format("listening on udp port {}\n", port));
      // A network seam from the caller is never replaced; the transport then stays with the
      // server.
      if (own_network && config.make_network) {
        server->network = config.make_network(*server, std::move(server->transport));
      }
    }
  }

  // Measured before the start-up commands run, so a map they start does not count.
  const std::chrono::duration<double, std::milli> took = server->clock->now() - started;
  server->construction_ms = took.count();
  print(*server, fmt::format("--- Common Initialization Complete ({:.0f} ms) ---\n", server->construction_ms));
  // A start-up `wait` ends this run early and leaves the commands behind it queued.
  for (const std::string& command : config.startup_commands) queue_commands(*server, command);
  run_command_buffer(*server);
  return server;
}

// Resets the per-level state for a new map; it loads no zone and spawns nothing. The cvars are
// read here, so a changed sv_fps or sv_maxclients counts from this call on.
void begin_map(Server& server, std::string_view map_name) {
  // The old map's log closes at its own time; the new map's block starts at 0:00.
  gamelog::shutdown_game(server);
  server.level_time = 0;
  gamelog::start_map(server);
  // Whole milliseconds per frame: sv_fps 20 gives 50, 30 gives 33. The clamp rules out a division
  // by zero and keeps the result between 1 and 100.
  server.frame_length = 1000 / std::clamp(cvar::get_int(server.cvars, "sv_fps"), 10, 1000);
  game::init_game(server.level, static_cast<std::uint64_t>(std::clamp(cvar::get_int(server.cvars, "sv_maxclients"), 1, 64)));
  server.ui = UiState{};
  // Replaces any earlier VM, so whatever is needed from the old level's scripts must be taken out
  // before this call.
  server.vm.emplace();
  server.map_name = std::string(map_name);
  // Lowered, so that "WAR" and "war" are the same type to readers of game_type.
  server.game_type = util::to_lower(cvar::get_string(server.cvars, "g_gametype"));
  ++server.level_loads;
  ++server.server_id;
  // Comes last, after the new level state is in place, and is forced because the new level needs
  // all the info strings and not just the changed ones.
  server.game->publish_info_cvars(server, true);
}

// Matches without regard to case, either the name as given or both names with colour codes
// stripped. When several clients match, the lowest slot wins.
std::optional<std::uint16_t> find_client_by_name(std::span<const GameClient> clients, std::string_view name) {
  const std::string wanted = strip_color_codes(name);
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const GameClient& client = clients[slot];
    if (client.connection_state == GameClient::kFree) continue;
    if (util::iequals(client.name, name) || util::iequals(strip_color_codes(client.name), wanted)) {
      return static_cast<std::uint16_t>(slot);
    }
  }
  return std::nullopt;
}

void queue_commands(Server& server, std::string_view text) { server.commands.queue(text); }

void insert_commands(Server& server, std::string_view text) { server.commands.insert(text); }

// Runs queued commands until the queue is empty, a wait is marked or quit is set; what is left
// stays queued. A command that fails has its error printed and does not stop those after it.
void run_command_buffer(Server& server) {
  std::size_t ran = 0;
  while (!server.commands.wait_mark && !server.quit && !server.commands.commands.empty()) {
    // Checked before a command is taken, so exactly kMaxCommandsPerRun run. A config that executes
    // itself would otherwise keep the queue filled and never return.
    if (ran == kMaxCommandsPerRun) {
      const std::size_t dropped = server.commands.commands.size();
      server.commands.commands.clear();
      logging::error(kTarget, "command buffer runs in a loop: the rest dropped",
                     {{"reason", "command-loop"}, {"ran", ran}, {"dropped", dropped}});
      print(server, fmt::format("WARNING: {} commands in one run, {} more dropped: a configuration or vstr loop?\n",
                                ran, dropped));
      flush_console_output(server);
      return;
    }
    ++ran;
    // Taken off the queue before it runs: the command may itself insert others, and popping
    // afterwards could remove one of those.
    const std::string command = std::move(server.commands.commands.front());
    server.commands.commands.pop_front();
    const auto words = tokenize_command(command);
    if (auto error = exec_command(server, words)) print(server, *error + "\n");
    // Flushed after each command, so the sink receives the output of a long run as it goes.
    flush_console_output(server);
  }
}

// Runs one command already split into words; the core words are matched first, so the vocabulary
// never sees them. Returns an error text for the caller to print, or none. No words at all is a
// success that does nothing.
std::optional<std::string> exec_command(Server& server, std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string word = util::to_lower(words[0]);
  std::optional<logging::Span> span;
  // Held in an optional so that it is built only at debug level, yet lives until the function
  // returns and covers the whole command.
  if (logging::enabled(logging::Level::Debug, kTarget)) span.emplace("command", logging::Fields{{"cmd", word}});
  const auto role = console_word_role(word);
  if (role == ConsoleWordRole::Set) return exec_set(server, word, words);
  if (role == ConsoleWordRole::Exec) {
    if (words.size() < 2) return "exec <filename> : execute a script file";
    return exec_config_file(server, words[1]);
  }
  if (role == ConsoleWordRole::Wait) {
    // Only marks the wait; the loop in run_command_buffer sees it before taking the next command.
    server.commands.wait_mark = true;
    return std::nullopt;
  }
  if (role == ConsoleWordRole::Quit) {
    server.quit = true;
    return std::nullopt;
  }
  if (server.vocabulary) return server.vocabulary->exec(server, word, words);
  static logging::dedup::DedupSite site;
  // The key is the same for every unknown word, so they are counted together.
  logging::warn(site, "unknown", kTarget, "unknown command", {{"cmd", word}});
  print(server, fmt::format("Unknown command \"{}\"\n", words[0]));
  return std::nullopt;
}

// Returns the error text of a refused set. When a value is pending on the cvar afterwards, the
// console is told that it takes effect at a restart.
std::optional<std::string> set_cvar_command(Server& server, std::string_view name, std::string_view value) {
  if (auto set = cvar::set_checked(server.cvars, name, value, true); !set) return set.error().text();
  if (cvar::latched_value(server.cvars, name)) print(server, fmt::format("{} will be changed upon restarting.\n", name));
  return std::nullopt;
}

namespace netsv {

// Sets a cvar for a script and tells the clients when a serverinfo cvar really changed.
void script_set_cvar(Server& server, std::string_view name, std::string_view text) {
  std::optional<std::string> before;
  // A copy, because the set below may overwrite the stored value.
  if (const Cvar* cvar = cvar::find(server.cvars, name)) before = cvar->value;
  (void)cvar::set_checked(server.cvars, name, text, false);
  const Cvar* after = cvar::find(server.cvars, name);
  // Compares stored values, so a refused set or one that repeats the current value sends nothing;
  // a cvar created by this call counts as changed.
  if (after && (after->flags & CvarFlags::serverinfo) != 0 && (!before || *before != after->value)) {
    server.network->send_set_dvar(name, text);
  }
}

}  // namespace netsv

// Splits the text into console lines: "a\n\nb" gives "a", "" and "b", and a final newline adds no
// empty line. Text without a final newline still becomes a line of its own; the next print does
// not continue it.
void print(Server& server, std::string_view text) {
  // While a capture is set it takes the whole text, and neither stdout nor the console list sees
  // it.
  if (server.print_capture) {
    *server.print_capture += text;
    return;
  }
  if (server.echo_stdout) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Dropped a block at a time, so that a long print does not move the whole list line by line.
    if (server.console_output.size() >= kConsoleOutputLimit) {
      // Relies on kConsoleOutputDrop being no larger than kConsoleOutputLimit, or the range would
      // pass the end of the list.
      server.console_output.erase(server.console_output.begin(),
                                  server.console_output.begin() + static_cast<std::ptrdiff_t>(kConsoleOutputDrop));
    }
    server.console_output.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Hands the gathered lines to the sink and moves them into the history. The sink must not print to
// the same server, since that could grow the list being walked here.
void flush_console_output(Server& server) {
  for (auto& line : server.console_output) {
    if (server.console_sink) server.console_sink(line);
    // After the sink call, because the move empties the line.
    server.console_history.push_back(std::move(line));
    // One line in, at most one out: the history keeps the newest kConsoleHistoryLines.
    if (server.console_history.size() > kConsoleHistoryLines) server.console_history.pop_front();
  }
  server.console_output.clear();
}

}  // namespace server
