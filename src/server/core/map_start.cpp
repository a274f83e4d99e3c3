/*
 * Replaces the running level with a new one. change_map and map_restart decide which script value
 * is carried over and whether latched settings take effect; load_map adds logging around
 * start_map, which does the work. start_map collects clients and their script data from the old
 * level, ends it, loads the zone, compiles and binds the scripts, spawns entities, runs the
 * start-up calls and a few warm-up frames, and only then lets the clients back in. Whatever is to
 * survive has to be taken before end_level destroys the script machine. Functions returning an
 * optional string give an error text, and none on success.
 */
#include "server/core/map_start.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "content/entity_string.h"
#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "gsc/vm.h"
#include "logging/log.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";
constexpr std::string_view kNoMap = "No map is loaded.";
constexpr std::string_view kFull = "Server is full.";
constexpr std::int32_t kWarmUpFrameMs = 100;
constexpr int kWarmUpFrames = 3;
constexpr std::int32_t kBeginDeadlineMs = 5000;
constexpr std::uint8_t kSpectatorMovement = 4;
constexpr std::int32_t kConnectStats[] = {205, 215, 225, 235, 245};

// Compiled along with the level's scripts and found there by the name TestClient. The thread polls
// until the player has a team entry, then answers the team menu and later the class menu through
// the same notify a menu response uses. It picks only classes without "custom" in their name that
// have a default perk, and chooses again after each spawn. In old-school mode it picks none.
constexpr std::string_view kBotScript = R"(// A bot picks a team, then a stock class each time it is about to spawn.
// The stock scripts add their test clients after "wait 5".
TestClient(team, notBefore)
{
	self endon("disconnect");
	while (gettime() < notBefore)
		wait 0.05;
	while (!isdefined(self.pers) || !isdefined(self.pers["team"]))
		wait 0.05;
	self notify("menuresponse", game["menu_team"], team);
	wait 0.5;
	classes = [];
	names = getarraykeys(level.classMap);
	for (i = 0; i < names.size; i++)
	{
		if (!issubstr(names[i], "custom") && isdefined(level.default_perk[level.classMap[names[i]]]))
			classes[classes.size] = names[i];
	}
	for (;;)
	{
		if (!isdefined(level.oldschool) || !level.oldschool)
			self notify("menuresponse", "changeclass", classes[randomint(classes.size)]);
		self waittill("spawned_player");
		wait 0.1;
	}
}
)";

// Without the script host the start-up scripts still run; each builtin they reach fails their thread.
class NoBuiltins final : public gsc::ScriptHost {
 public:
  // The error names the builtin, looked up by its number in the running program's own table.
  gsc::HostResult call_function(gsc::Vm& vm, std::uint16_t builtin, std::span<const gsc::Value>) override {
    return std::unexpected(fmt::format("{} is not available", vm.program->builtins.function_names.at(builtin)));
  }
  gsc::HostResult call_method(gsc::Vm& vm, std::uint16_t method, std::uint16_t, std::uint8_t,
                              std::span<const gsc::Value>) override {
    return std::unexpected(fmt::format("{} is not available", vm.program->builtins.method_names.at(method)));
  }
  // No entity field is known here: a read gives none, and a store is reported as not handled.
  std::optional<gsc::Value> get_field(std::uint16_t, std::uint8_t, std::string_view) override { return std::nullopt; }
  gsc::HostStore set_field(std::uint16_t, std::uint8_t, std::string_view, const gsc::Value&) override {
    return gsc::HostStoreKind::NotHandled;
  }
};

// The range keeps 1000 / fps between 1 and 100 ms, so the frame length can never come out as 0.
std::int32_t frame_rate(const Server& server) { return std::clamp(cvar::get_int(server.cvars, "sv_fps"), 10, 1000); }

// Text without a line break is returned whole, since find then gives npos.
std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// Makes paths comparable: "Maps\MP\a.gsc" and "maps/mp/a.gsc" give the same key.
std::string path_key(std::string_view path) {
  std::string key = util::to_lower(path);
  std::ranges::replace(key, '\\', '/');
  return key;
}

// The scripts of the loaded zones, a mod's own scripts over them, then the bot script.
std::vector<std::pair<std::string, std::string>> gather_scripts(Server& server, const LoadedZones& zones) {
  auto scripts = netsv::script_sources(script_file_names(zones.map_files, zones.common_files));
  if (!cvar::get_string(server.cvars, "fs_game").empty()) {
    for (const std::string& path : server.content->list_search_path(server, ".gsc")) {
      auto text = server.content->read_search_path(server, path);
      if (!text) continue;  // the search path has logged why
      // The read worked but there is no such file, which nothing has logged yet.
      if (!*text) {
        logging::warn(kTarget, "mod script unreadable", {{"script", path}, {"error", "not found"}});
        continue;
      }
      std::string source = util::lossy_utf8(**text);
      // A mod script whose path matches a zone script takes over its entry, so the compiler does
      // not get both versions; a new path is appended.
      const auto same = std::ranges::find_if(scripts, [&](const auto& s) { return path_key(s.first) == path_key(path); });
      if (same != scripts.end()) {
        same->second = std::move(source);
      } else {
        scripts.emplace_back(path, std::move(source));
      }
    }
  }
  scripts.emplace_back(std::string(kBotScriptPath), std::string(kBotScript));
  return scripts;
}

std::string compile_error_text(std::span<const gsc::CompileError> errors) {
  std::string text = "script compile errors:\n";
  // The count is capped at the size because span::first is undefined for more elements than the
  // span has.
  for (const gsc::CompileError& error : errors.first(std::min(errors.size(), kListedCompileErrors))) {
    text += "  " + error.text() + "\n";
  }
  return text;
}

// Looks up the functions the server calls by name. Those followed by a missing check are required,
// and the first one absent ends the start with its name; the others are stored as found, possibly
// none. A game type "war" needs main in maps/mp/gametypes/war.
std::expected<LevelScripts, std::string> find_level_scripts(const gsc::Program& program, std::string_view game_type,
                                                           std::string_view map) {
  const auto find = [&](std::string_view path, std::string_view name) { return gsc::bytecode::find_function(program, path, name); };
  const auto missing = [](std::string_view what) { return std::unexpected(fmt::format("Could not find {}", what)); };
  constexpr std::string_view kStruct = "codescripts/struct";
  constexpr std::string_view kCallbacks = "maps/mp/gametypes/_callbacksetup";
  LevelScripts scripts;
  const auto initstructs = find(kStruct, "initstructs");
  if (!initstructs) return missing("label initstructs in script codescripts/struct");
  const auto createstruct = find(kStruct, "createstruct");
  if (!createstruct) return missing("label createstruct in script codescripts/struct");
  const std::string game_type_path = fmt::format("maps/mp/gametypes/{}", game_type);
  const auto gametype_main = find(game_type_path, "main");
  if (!gametype_main) return missing(fmt::format("label main in script {}", game_type_path));
  const auto start_game_type = find(kCallbacks, "CodeCallback_StartGameType");
  if (!start_game_type) return missing("CodeCallback_StartGameType");
  scripts.initstructs = *initstructs;
  scripts.createstruct = *createstruct;
  scripts.gametype_main = *gametype_main;
  scripts.start_game_type = *start_game_type;
  scripts.give_hardpoint_item = find("maps/mp/gametypes/_hardpoints", "giveHardpointItem");
  scripts.player_connect = find(kCallbacks, "CodeCallback_PlayerConnect");
  scripts.player_disconnect = find(kCallbacks, "CodeCallback_PlayerDisconnect");
  scripts.player_damage = find(kCallbacks, "CodeCallback_PlayerDamage");
  scripts.player_killed = find(kCallbacks, "CodeCallback_PlayerKilled");
  scripts.player_last_stand = find(kCallbacks, "CodeCallback_PlayerLastStand");
  // The bot script is the server's own: missing, the build is broken, yet it is reported like the rest.
  const auto bot_menu = find(kBotScriptPath, "TestClient");
  if (!bot_menu) return missing("TestClient in the bot script");
  scripts.bot_menu = *bot_menu;
  // Optional: run_start_up_calls skips the map's own script when there is none.
  scripts.map_main = find(fmt::format("maps/mp/{}", map), "main");
  return scripts;
}

// Runs one start-up call to its end; a runtime error is collected.
std::optional<gsc::Value> start_up_call(Server& server, std::uint32_t function, std::vector<gsc::ScriptError>& errors) {
  auto result = gsc::vm::call_function(*server.vm, server.game->script_host(server), function, std::nullopt, {});
  if (!result) {
    errors.push_back(std::move(result.error()));
    return std::nullopt;
  }
  return std::move(*result);
}

// The start-up calls of the new level, in their order, with the spawning flag set.
void run_start_up_calls(Server& server, const LevelScripts& scripts, const game::SpawnVars& entities) {
  std::vector<gsc::ScriptError> errors;
  server.spawning = true;
  // The precaches that must come before the first wait are taken only now.
  server.level.precache_open = 1;
  // An error in one call does not stop the next; all of them are collected and reported together
  // at the end.
  start_up_call(server, scripts.initstructs, errors);
  for (const game::SpawnPairs& pairs : entities) {
    const auto classname = std::ranges::find_if(pairs, [](const auto& pair) { return util::iequals(pair.first, "classname"); });
    // The key matches in any case, the value only exactly; other entities make no struct here.
    if (classname == pairs.end() || classname->second != "script_struct") continue;
    auto made = start_up_call(server, scripts.createstruct, errors);
    // A call that failed or returned something other than an object leaves nothing to fill in, so
    // this struct is skipped.
    if (!made || made->kind() != gsc::ValueKind::Object) continue;
    gsc::ScriptObject& object = made->object();
    for (const auto& [key, text] : pairs) {
      // Fields are stored under lower-case names, and the key's declared type decides how its text
      // becomes a value.
      gsc::value::set_field(object, util::to_lower(key),
                            game::spawn_var_value(game::field_type(server.field_types, key), text));
    }
    // The server keeps a handle to each struct until end_level clears them.
    server.script_structs.push_back(made->object_handle());
  }
  start_up_call(server, scripts.gametype_main, errors);
  if (scripts.map_main) start_up_call(server, *scripts.map_main, errors);
  start_up_call(server, scripts.start_game_type, errors);
  // Calls queued by the scripts above still run with the spawning flag set and precaching open;
  // both end only afterwards.
  server.game->run_pending_calls(server);
  server.spawning = false;
  server.level.precache_open = 0;
  report_script_fault(server, errors);
}

// The entity text of the map's clip map, else of the common zones'.
std::expected<game::SpawnVars, std::string> map_entities(Server& server) {
  const auto clip_map = server.content->clip_map(server);
  // The two failures have separate texts, so the error tells a missing clip map from one without
  // entities.
  if (!clip_map) return std::unexpected(std::string("map has no collision data"));
  if (!clip_map->map_ents) return std::unexpected(std::string("map has no entity string"));
  return game::parse_entity_string(content::map_entity_text(*clip_map).value_or(std::string_view()));
}

// Brings the carried clients into the new level, in order.
void readmit(Server& server, std::vector<CarriedClient>& carried, std::string_view map) {
  NetworkSeam& network = *server.network;
  for (CarriedClient& client : carried) {
    // Passing the carried client makes connect_client ask for its old slot and hand over its pers
    // value.
    const auto slot = connect_client(server, client.name, &client, client.private_slot);
    if (!slot) {
      if (network.has_network()) {
        logging::warn(kTarget, "client could not rejoin after the map change", {{"name", client.name}, {"why", slot.error()}});
        network.send_error_to(client.address, slot.error());
      }
      // One client that cannot come back does not keep the rest out.
      continue;
    }
    server.level.clients.at(*slot).from_loopback = is_loopback_address(client.address);
    std::vector<std::string> texts = netsv::send_gamestate(server, map);
    // Follows the gamestate and precedes the ambient track, so the stop is ahead of the new
    // level's sound.
    texts.emplace_back("stopsounds");
    if (server.level.ambient_track) texts.push_back(*server.level.ambient_track);
    // The record is moved into its new slot, so the carried client no longer has one after this.
    if (network.has_network()) network.put_client(*slot, std::move(client.record), std::move(texts));
  }
}

void warn_unenforced_ip_list(const Server& server) {
  if (util::trim(cvar::get_string(server.cvars, "g_banIPs")).empty()) return;
  // Static, so the site outlives the call and can recognise the warning at the next map load.
  static logging::dedup::DedupSite site;
  logging::warn(site, "g_banIPs", kTarget,
                "IP list not enforced; addip/removeip/listip are not implemented (banUser/banClient ban)",
                {{"dvar", "g_banIPs"}});
}

// Text that is not a whole number is logged and adds no bots, without failing the map. Zero does
// nothing; any other number, negative ones included, goes to add_bot.
std::optional<std::string> add_wanted_bots(Server& server) {
  const std::string text(cvar::get_string(server.cvars, "bot_count"));
  const auto wanted = util::parse_decimal<std::int64_t>(text);
  if (!wanted) {
    logging::warn(kTarget, "no bots added", {{"dvar", "bot_count"}, {"why", fmt::format("'{}' is not a whole number", text)}});
    return std::nullopt;
  }
  if (*wanted == 0) return std::nullopt;
  return add_bot(server, *wanted);
}

// Ends the level that runs: its structs and functions, then its script machine and the calls queued for it.
void end_level(Server& server) {
  // The struct handles belong to objects of the script machine, so they are let go before the
  // machine is.
  server.script_structs.clear();
  server.scripts.reset();
  server.vm.reset();
  server.game->clear_map_queues(server);
}

}  // namespace

std::string_view bot_script() { return kBotScript; }

gsc::ScriptHost& GameSeam::script_host(Server&) {
  // One shared object is enough because NoBuiltins holds no state, and the returned reference
  // stays valid.
  static NoBuiltins host;
  return host;
}

bool is_loopback_address(const net::Address& address) {
  if (address.family == net::Address::Family::V4) return address.ip[0] == 127;
  return std::all_of(address.ip.begin(), address.ip.begin() + 15, [](std::uint8_t b) { return b == 0; }) &&
         address.ip[15] == 1;
}

// Has to run while the old level stands: stats come from its client table and pers from its script
// machine. The taken names and records are moved, not copied.
std::vector<CarriedClient> carry_clients(Server& server, std::vector<TakenClient> selection, bool keep_pers) {
  std::vector<CarriedClient> carried;
  carried.reserve(selection.size());
  for (TakenClient& taken : selection) {
    const std::uint16_t slot = taken.slot;
    CarriedClient& client = carried.emplace_back();
    client.slot = slot;
    client.name = std::move(taken.name);
    client.private_slot = taken.private_slot;
    client.address = taken.address;
    // A slot beyond the level's client table simply carries no stats.
    if (slot < server.level.clients.size()) client.stats = server.level.clients[slot].stats;
    if (keep_pers && server.vm) {
      const auto object = server.vm->entity_objects.find(slot);
      if (object != server.vm->entity_objects.end() && object->second) {
        if (auto pers = gsc::value::get_field(*object->second, "pers"); pers && !pers->is_undefined()) {
          // The value is about to outlive the machine it came from, so it is handed to keep_value
          // while that machine still exists.
          gsc::vm::keep_value(*server.vm, *pers);
          client.pers = std::move(*pers);
        }
      }
    }
    client.record = std::move(taken.record);
  }
  return carried;
}

// Newcomers and carried clients part ways here. A newcomer gets a free slot and is left waiting
// for its begin; a carried client returns to its old place and is put in the game at once. Fails
// without a script machine or when no slot is given.
std::expected<std::uint16_t, std::string> connect_client(Server& server, std::string_view name,
                                                         const CarriedClient* carried, bool private_client) {
  if (!server.vm) return std::unexpected(std::string(kNoMap));
  GameSeam& game = *server.game;
  std::optional<std::uint16_t> slot;
  if (carried) {
    slot = game.connect_carried(server, name, carried->slot, carried->pers);
  } else {
    // With sv_privateClients at 4, an ordinary newcomer starts its search at slot 4 and a private
    // one at 0. A negative setting counts as 0.
    const std::int32_t first = private_client ? 0 : std::max(cvar::get_int(server.cvars, "sv_privateClients"), 0);
    slot = game.connect_client(server, false, name, first);
  }
  if (!slot) return std::unexpected(std::string(kFull));
  auto& stats = server.level.clients.at(*slot).stats;
  // Set before the carried stats are laid over them, so a returning client's own values win, even
  // a 0.
  for (const std::int32_t stat : kConnectStats) stats[stat] = 1;
  if (carried) {
    for (const auto& [stat, value] : carried->stats) stats[stat] = value;
  }
  // Lets the queued calls of the connect run before a carried client is put in the game and
  // "begin" is sent.
  game.run_pending_calls(server);
  if (!carried) {
    // The deadline is in level time: a client connecting at 300 gets 5300. start_map clears this
    // list, because level time starts again at 0.
    server.pending_stats.emplace_back(*slot, server.level_time + kBeginDeadlineMs);
    return *slot;
  }
  GameClient& client = server.level.clients.at(*slot);
  client.connection_state = GameClient::kInGame;
  client.ps.move_type = kSpectatorMovement;
  client.entry_time = server.level_time;
  // Sent last, so a script woken by it finds the state, movement and entry time already set.
  game.notify_entity(server, *slot, "begin", "");
  return *slot;
}

std::optional<std::string> load_map(Server& server, std::string_view map_name, std::optional<gsc::Value> carried) {
  const logging::Span span("map_load", {{"map", map_name}});
  logging::info(kTarget, "map load started");
  auto result = start_map(server, map_name, std::move(carried));
  // A value here is an error text, so a true result means the load failed.
  if (result) {
    logging::error(kTarget, "map load failed", {{"error", *result}});
  } else {
    logging::info(kTarget, "map loaded", {{"ms", server.map_load_ms}});
  }
  return result;
}

std::optional<std::string> start_map(Server& server, std::string_view map_name, std::optional<gsc::Value> carried) {
  // The name may point into the server's own map name, which the start rewrites.
  const std::string map(map_name);
  const auto started = server.clock->now();
  NetworkSeam& network = *server.network;
  server.pending_stats.clear();

  std::vector<CarriedClient> clients;
  // The players' pers values are kept only when the game value is carried too, so both survive or
  // neither does.
  if (network.has_network()) clients = carry_clients(server, network.take_clients(), carried.has_value());
  // Called while the old level still exists, which the next line ends.
  gamelog::shutdown_game(server);
  end_level(server);

  ++server.level_loads;
  // Only the low eight bits are kept, so the id goes back to 0 at the 256th load.
  server.server_id = static_cast<std::uint8_t>(server.level_loads);
  cvar::set(server.cvars, "sv_serverid", std::to_string(server.server_id));
  server.script_error_texts.clear();
  print(server, "------ Server Initialization ------\n");
  print(server, fmt::format("Server: {}\n", map));

  // A start that ends early tells the carried clients why, rather than leaving them to time out.
  const auto fail = [&](std::string error) -> std::optional<std::string> {
    // A failed start may leave a half-built machine behind; ending the level clears it, so
    // connect_client answers that no map is loaded.
    end_level(server);
    if (network.has_network()) {
      const std::string line = first_line(error);
      for (const CarriedClient& client : clients) network.send_error_to(client.address, line);
    }
    return error;
  };

  if (!server.content) return fail("ERROR: no game files are open");
  ContentSeam& content = *server.content;
  // The zone is reused only when a value is carried and the map stays the same; any other start
  // loads it again.
  if (!carried || server.map_name != map) {
    if (auto loaded = content.load_map_zone(server, map); !loaded) {
      // With no map name, a later map_restart answers that the server is not running.
      server.map_name.reset();
      return fail(fmt::format("ERROR: {}", loaded.error()));
    }
  }
  const LoadedZones zones = content.loaded_zones(server);
  server.extra_archives = has_extra_archives(zones.archives);
  cvar::set(server.cvars, "mapname", map);
  cvar::set(server.cvars, "sv_mapname", map);
  // Stays set if a later step fails, so map_restart can try the same map again.
  server.map_name = map;

  const std::int32_t fps = frame_rate(server);
  // Whole milliseconds, rounded down: 30 frames per second gives 33.
  server.frame_length = 1000 / fps;
  server.level_time = 0;
  const auto limit = static_cast<std::uint64_t>(std::clamp(cvar::get_int(server.cvars, "sv_maxclients"), 1, 64));
  game::init_game(server.level, limit);
  server.ui = UiState{};
  if (network.has_network()) network.resize_clients(limit);
  server.game->publish_info_cvars(server, true);
  // Lowered once and fixed for this level; it names the script path below and is what map_restart
  // compares a latched type with.
  server.game_type = util::to_lower(cvar::get_string(server.cvars, "g_gametype"));
  gamelog::start_map(server);

  // Needs the zones loaded above, since their file names say which scripts belong to the level.
  const auto scripts = gather_scripts(server, zones);
  std::vector<gsc::ScriptSource> sources;
  sources.reserve(scripts.size());
  for (const auto& [path, text] : scripts) sources.push_back({path, text});
  auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(),
                                        cvar::get_int(server.cvars, "developer_script") != 0);
  if (!program) return fail(compile_error_text(program.error()));
  auto level_scripts = find_level_scripts(*program, *server.game_type, map);
  if (!level_scripts) return fail(std::move(level_scripts.error()));
  if (auto error = content.build_level_tables(server)) return fail(fmt::format("weapon table: {}", *error));

  auto vm = gsc::vm::load_program(std::move(*program), *server.clock);
  if (!vm) return fail(script_load_text(vm.error()));
  server.vm.emplace(std::move(*vm));
  // The compiled program was moved into the machine, so binding has to use the machine's copy.
  if (auto error = server.game->bind_program(server, *server.vm->program)) return fail(fmt::format("script load: {}", *error));
  gsc::vm::set_frame_rate(*server.vm, static_cast<std::uint32_t>(fps));
  // Set before any script runs, so the start-up calls already see the carried data.
  if (carried) gsc::vm::set_game_value(*server.vm, std::move(*carried));

  auto entities = map_entities(server);
  if (!entities) return fail(std::move(entities.error()));
  if (auto error = server.game->spawn_entities(server, *entities)) return fail(std::move(*error));
  // The entities are spawned by now, so the start-up scripts can find them.
  run_start_up_calls(server, *level_scripts, *entities);
  server.scripts = std::move(*level_scripts);
  flush_console_output(server);

  // Advances level time by 100 ms a frame whatever sv_fps says, 300 ms in all, before any client
  // is back in the level.
  for (int i = 0; i < kWarmUpFrames; ++i) {
    server.level_time += kWarmUpFrameMs;
    server_frame(server);
  }
  flush_console_output(server);

  readmit(server, clients, map);
  warn_unenforced_ip_list(server);
  // Returned directly and not through fail: the level is up with its clients in it, and neither is
  // undone.
  if (auto error = add_wanted_bots(server)) return error;

  const std::chrono::duration<double, std::milli> took = server.clock->now() - started;
  server.map_load_ms = took.count();
  print(server, fmt::format("map {} loaded in {:.0f} ms, {} script errors\n", map, server.map_load_ms,
                            server.script_error_texts.size()));
  return std::nullopt;
}

std::optional<std::string> change_map(Server& server, std::string_view map_name) {
  // The flag is used up by this one change; the next one carries nothing unless it is set again.
  const bool keep = std::exchange(server.keep_data, false);
  // Must come before load_map, which destroys the machine this value lives in.
  auto carried = take_carried_value(server, keep);
  cvar::apply_latched(server.cvars);
  return load_map(server, map_name, std::move(carried));
}

std::optional<std::string> map_restart(Server& server, bool fast) {
  if (!server.map_name) return "Server is not running.";
  // A copy, since a failed load resets the server's own map name.
  const std::string map = *server.map_name;
  const auto latched_type = cvar::latched_value(server.cvars, "g_gametype");
  // Compared without regard to case, so a latched "WAR" over a running "war" is no change; an
  // empty latched value is ignored.
  const bool type_changes = latched_type && !latched_type->empty() &&
                            !util::iequals(*latched_type, server.game_type.value_or(std::string()));
  const bool limit_changes = cvar::latched_value(server.cvars, "sv_maxclients").has_value();
  // The short way leaves latched settings waiting. A new game type or client limit needs the full
  // restart below, which applies them.
  if (fast && !type_changes && !limit_changes) {
    const bool keep = std::exchange(server.keep_data, false);
    return load_map(server, map, take_carried_value(server, keep));
  }
  // A full restart carries nothing, so the flag is dropped here rather than left for the next map
  // change.
  server.keep_data = false;
  cvar::apply_latched(server.cvars);
  return load_map(server, map, std::nullopt);
}

std::optional<gsc::Value> take_carried_value(Server& server, bool keep) {
  if (!keep || !server.vm) return std::nullopt;
  gsc::Value value = server.vm->game;
  // Makes the copy fit to outlive the machine, which start_map resets before it gives the value to
  // the new one.
  gsc::vm::keep_value(*server.vm, value);
  return value;
}

}  // namespace server
