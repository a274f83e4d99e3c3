// The game server: one Server object owned by one thread, which calls run_until (or run_for) to drive
// it. Each pass of the loop takes the console lines waiting on the console channel, answers the control
// requests, runs the command buffer (a "wait" holds the rest until the next pass), and then, while a map
// runs, runs up to five frames on the fixed grid of 1000/sv_fps ms; between frames it waits on the
// network for the time left. server_frame is one step of the whole game, in a fixed order of phases.
//
// Nothing here takes a lock: other threads reach the server only through the console line channel, the
// control channel's queue and the network inbox.
//
// Beside the server object: the cvar store and its table (cvar.h, cvar_table.h), the level state and its entity slots
// (game.h), console text into commands (command_line.h, console.h), the console vocabulary (vocabulary.h), the
// control answers (control.h), the info texts (info.h), the game log, bans and kicks (gamelog.h, ban.h, kick.h),
// config strings and precache tables (ui.h, precache.h), client records (client.h), map start (map_start.h), the
// network state with its intake and snapshots (netsv.h, network.h, snapshots.h), and script fault reports. What the
// core calls in the rest of the server goes through seams.h; testing/server_fixture.h is the test server with
// recording fakes behind them.
//
// The server core (src/server/core/): above the network side's services (server/net/) and navigation
// (nav/), below the game rules, the script host, the bots and the program. What the server shares
// with the client sits below src/server/.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gsc/vm.h"
#include "net/server_command.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "server/core/command_line.h"
#include "server/core/cvar.h"
#include "server/core/cvar_table.h"
#include "server/core/game.h"
#include "server/core/entity_string.h"
#include "server/net/fastdl/fastdl.h"
#include "server/core/gamelog.h"
#include "server/core/map_start.h"
#include "nav/search.h"
#include "server/core/seams.h"
#include "server/core/ui.h"
#include "sim/weapon/table.h"
#include "util/channel.h"

namespace devctrl {
class ControlChannel;
}

namespace server {

inline constexpr std::size_t kMaxUsercmdsPerFrame = 24;
inline constexpr int kMaxFramesPerPass = 5;
inline constexpr std::chrono::milliseconds kIdleWait{50};
inline constexpr std::size_t kConsoleOutputLimit = 4000;
inline constexpr std::size_t kConsoleOutputDrop = 1000;
inline constexpr std::size_t kConsoleHistoryLines = 256;

// What one frame cost, in milliseconds.
struct FrameTiming {
  double total_ms = 0.0;
  double world_ms = 0.0;
  double bot_ms = 0.0;
  double think_ms = 0.0;
  double net_ms = 0.0;
  double rest_ms = 0.0;
};

enum class DropReason : std::uint8_t { LeftGame = 0, Kicked = 1, TimedOut = 2, CommandOverflow = 3, Inactivity = 4 };

struct DropReasonRow {
  DropReason reason;
  std::string_view name;         // in log events and the broadcast message
  std::string_view client_text;  // sent to the dropped client; empty for none
};

inline constexpr DropReasonRow kDropReasons[] = {
    {DropReason::LeftGame, "left the game", ""},
    {DropReason::Kicked, "was kicked", "Player kicked"},
    {DropReason::TimedOut, "timed out", "Server timed out your connection"},
    {DropReason::CommandOverflow, "overflowed its reliable commands", "Server command overflow"},
    {DropReason::Inactivity, "was dropped for inactivity", "You were dropped for inactivity"},
};

// One navigation build: the map (none when the server had no map name), its time and its node count.
struct NavBuildRecord {
  std::optional<std::string> map_name;
  float build_ms = 0.0f;
  std::uint32_t node_count = 0;
};

constexpr const DropReasonRow& drop_reason_row(DropReason reason) { return kDropReasons[static_cast<std::size_t>(reason)]; }

struct Server {
  // Out of line, where the control channel is a complete type: this header only names it, so the many files
  // that include it do not parse the control protocol and its JSON library.
  Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Tells the master servers the server is gone.
  ~Server();

  LevelState level;  // the game rules' state, at the head
  UiState ui;        // config strings, precache tables and the queues for clients
  CvarStore cvars;
  const platform::Clock* clock = &platform::system_clock();

  // Clock and loop.
  std::int32_t level_time = 0;    // ms since map start
  std::int32_t frame_length = 0;  // ms
  std::optional<std::chrono::nanoseconds> next_frame_due;
  std::uint64_t frames_run = 0;
  bool quit = false;  // set by "quit"; the loop ends at its next check
  std::function<void(const FrameTiming&)> frame_observer;
  std::shared_ptr<util::Channel<std::string>> console_lines;
  CommandBuffer commands;

  // Console output: queued lines, the last lines printed, and the capture that takes prints instead.
  std::deque<std::string> console_output;
  std::deque<std::string> console_history;
  std::optional<std::string> print_capture;
  bool echo_stdout = false;
  std::function<void(std::string_view line)> console_sink;  // where flushed lines are printed

  std::unique_ptr<devctrl::ControlChannel> control;
  std::unordered_map<std::uint64_t, std::chrono::nanoseconds> pending_waits;

  // The developer's helicopter chase view: while `mode` is 1 the player of `slot` is kept below and
  // behind the first helicopter, `distance` units away.
  struct HeliView {
    std::uint32_t mode = 0;
    std::uint16_t slot = 0;
    float distance = 0.0f;
  } heli_view;

  // Map.
  std::optional<std::string> map_name;
  std::optional<std::string> game_type;
  // The level's weapon table; the content seam builds it at map start from the zones' definitions.
  sim::weapon::WeaponTable weapons;
  std::optional<gsc::Vm> vm;  // present exactly while a map runs
  // The running level's script functions and script structs; they go before the machine they belong to.
  std::optional<LevelScripts> scripts;
  std::vector<gsc::ObjectHandle> script_structs;
  bool spawning = false;  // during the start-up calls
  double map_load_ms = 0.0;
  std::uint64_t map_rotation_counter = 0;
  std::uint32_t bot_names = 0;  // the next bot's number; kept over map starts
  std::vector<std::pair<std::uint16_t, std::int32_t>> pending_stats;  // (client, level-time deadline)
  std::uint64_t level_loads = 0;
  std::uint8_t server_id = 0;
  bool common_fastfiles_loaded = false;
  // Set by the script builtin map when it asks to keep the game's data; read by change_map.
  bool keep_data = false;
  // Renamed players in game keep their old names until the level script updates them; kept over maps.
  bool manual_name_mode = false;
  // Some archive of the search path is not a stock one; recomputed at each map load.
  bool extra_archives = false;
  // Off after construction; the dedicated program turns it on before its run loop.
  bool master_reporting = false;
  // The download list is built from the game files' root and mod, as construction opened them.
  fastdl::DownloadListState downloads;
  std::optional<std::filesystem::path> install_root;
  std::string mod_name;
  GameLog game_log;
  // Where the game log and the ban file live.
  std::filesystem::path data_folder = ".";
  // The IPv4 address UDP binds: every interface unless the owner keeps the server to one (the driver's
  // in-process servers stay on loopback).
  std::array<std::uint8_t, 4> udp_host{};

  // Navigation (the graph itself is level.nav_graph): the spawn positions of the latest build, the one
  // search all bots share, emptied before each build, and every build since construction.
  std::vector<Vec3> spawn_positions;
  std::optional<nav::NavSearch> nav_search;
  std::vector<NavBuildRecord> nav_builds;

  // Script faults: the texts since the map started, and (map name, text) since construction.
  std::vector<std::string> script_error_texts;
  std::vector<std::pair<std::string, std::string>> script_error_log;

  std::unique_ptr<GameSeam> game;
  std::unique_ptr<NetworkSeam> network;
  std::unique_ptr<Vocabulary> vocabulary;
  std::unique_ptr<ContentSeam> content;

  // What construction opened: the game files' language and maps, the common zones, the entity keys text
  // (none when no zone has it), and the transport bound for the network state (none: no network).
  std::string language;
  std::vector<std::string> map_names;
  std::vector<ZoneLoad> base_zones;
  std::optional<std::string> entity_keys;
  game::FieldTypes field_types;  // from entity_keys
  std::unique_ptr<net::Transport> transport;
  std::optional<std::string> wt_url;
  double construction_ms = 0.0;

  // Kept between frames so that a frame in the steady state allocates nothing.
  struct Scratch {
    std::vector<UserCmd> usercmds;
    std::vector<std::string> due_votes;
    std::vector<gsc::ScriptError> errors;
    std::vector<TouchPair> touch_pairs;
    std::vector<std::uint16_t> inactivity;
  } scratch;
};

// Makes the network state over the transport construction bound.
using NetworkFactory =
    std::function<std::unique_ptr<NetworkSeam>(Server& server, std::unique_ptr<net::Transport> transport)>;

struct ServerConfig {
  const platform::Clock* clock = &platform::system_clock();
  // With an install, construction opens its game files and common zones through the content seam and
  // runs the stock configuration files; without one (tests of single parts) it skips them.
  std::optional<std::filesystem::path> install;
  bool dedicated = false;  // echo every print to standard output
  // Bind UDP (and the browser endpoint) from net_port and net_wt.
  bool bind_network = false;
  std::array<std::uint8_t, 4> udp_host{};  // every interface
  // Start-up commands; the set family among them is applied before registration, the rest queued.
  std::vector<std::string> startup_commands;
  std::span<const CvarSpec> cvar_table = server_cvar_table();
  std::filesystem::path data_folder = ".";
  std::unique_ptr<GameSeam> game;
  std::unique_ptr<NetworkSeam> network;  // none: no network state, the loop sleeps
  // With no `network`: what makes the network state over the bound transport. Without it the transport
  // stays in Server::transport and the server has no network state.
  NetworkFactory make_network;
  std::unique_ptr<Vocabulary> vocabulary;
  std::unique_ptr<ContentSeam> content;
};

// A server without a network state: the network pass sleeps and nothing is sent. Stand-ins for parts
// of a network state may start from it.
class NoNetwork : public NetworkSeam {
 public:
  bool has_network() const override;
  void handle_packet(Server& server, std::chrono::nanoseconds timeout) override;
  std::size_t take_usercmds(std::uint16_t client, std::span<UserCmd> out) override;
  std::optional<std::int32_t> oldest_archived_time() const override;
  bool is_occupied(std::uint16_t client) const override;
  std::string_view client_name(std::uint16_t client) const override;
  void send_error(std::uint16_t client, std::string_view text) override;
  void empty_client(std::uint16_t client) override;
  void print_to_others(std::uint16_t client, std::string_view text) override;
  void flush_commands(Server& server) override;
  void send_snapshots(Server& server, std::int32_t level_time) override;
  void deliver_game_messages(Server& server) override;
  void discard_unsent(Server& server) override;
  void send_set_dvar(std::string_view name, std::string_view text) override;
  void send_flatlines() override;
};

std::unique_ptr<NetworkSeam> no_network();

// Every step prints its line on the console; a failure to open the game files or load the common zones
// is the error text. A failed bind is not one: the server then runs without network.
std::expected<std::unique_ptr<Server>, std::string> construct(ServerConfig config);

// Where the server receives datagrams: its network state's transport, else the transport construction bound
// and kept; none for a server without a socket.
std::optional<net::Address> local_address(const Server& server);

// Joins start-up words into commands: a word starting with "+" begins one, others follow after a blank.
std::vector<std::string> start_commands(std::span<const std::string> words);

// Every fault of the list, then the level's pending faults (left empty): printed with a banner, logged
// once per power-of-two count of its place in the script, and recorded for the control channel.
void report_script_fault(Server& server, std::span<const gsc::ScriptError> errors);

// The loop's side of a map start: the level clock from sv_fps, the level state reset, the VM present.
void begin_map(Server& server, std::string_view map_name);

// Map start. Each returns nothing, or the error text that stopped it.
// load_map wraps start_map with the map-load log events; change_map carries the game value when the
// keep-data flag asks for it; map_restart reloads the running map ("Server is not running." without one).
std::optional<std::string> load_map(Server& server, std::string_view map_name, std::optional<gsc::Value> carried);
std::optional<std::string> start_map(Server& server, std::string_view map_name, std::optional<gsc::Value> carried);
std::optional<std::string> change_map(Server& server, std::string_view map_name);
std::optional<std::string> map_restart(Server& server, bool fast);
// A copy of the value the game's script machine keeps for the next level; none when `keep` is false or
// no map runs.
std::optional<gsc::Value> take_carried_value(Server& server, bool keep);

void run_until(Server& server, std::optional<std::chrono::nanoseconds> deadline);
void run_for(Server& server, std::chrono::nanoseconds duration);
// The caller adds the frame length to the level time first.
FrameTiming server_frame(Server& server);

// `count` frames back to back, without the network pass or any wait; the command buffer runs after each.
void run_frames(Server& server, std::uint32_t count);
// The first slot in use whose name matches ignoring case, with or without colour codes.
std::optional<std::uint16_t> find_client_by_name(std::span<const GameClient> clients, std::string_view name);

// Drops one client: the log event, the broadcast and console line for a client in game, the game side's
// disconnect while a map runs, the reason's text to the client, and its network slot emptied.
void drop_client(Server& server, std::uint16_t client, DropReason reason);
// Brings the bots to `wanted`, adding with names bot0, bot1, … or disconnecting the last ones.
std::optional<std::string> add_bot(Server& server, std::int64_t wanted);
// The spread of the bot in slot `client`.
BotState bot_spread(std::uint16_t client);
// "dumpuser": the client's name, number and bot flag, and its address and qport with a network record.
void print_user_info(Server& server, std::uint16_t client);

// One placement of the helicopter chase view; nothing while it is off or no helicopter flies.
void follow_helicopter(Server& server);

// A configuration file that executes itself, or a setting that runs itself through vstr, puts its commands
// back in front of the buffer for ever: one run of the buffer takes at most this many commands and drops
// the rest, with an error, so that such a loop cannot hang the server.
inline constexpr std::size_t kMaxCommandsPerRun = 8192;

void queue_commands(Server& server, std::string_view text);
void insert_commands(Server& server, std::string_view text);
void run_command_buffer(Server& server);
std::optional<std::string> exec_command(Server& server, std::span<const std::string> words);
// The console's set: every rule, the cheat check included, and the notice about a latched value.
std::optional<std::string> set_cvar_command(Server& server, std::string_view name, std::string_view value);

void print(Server& server, std::string_view text);
void flush_console_output(Server& server);

// Whether the name may follow "map " as one command: the rule a client holds a server's map command to.
using net::ui::is_plain_map_name;

namespace netsv {
// The script builtin setdvar: a changed serverinfo cvar is also sent to every client.
void script_set_cvar(Server& server, std::string_view name, std::string_view text);
}  // namespace netsv

}  // namespace server
