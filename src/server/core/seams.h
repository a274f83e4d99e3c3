// What the server core calls in the rest of the server: the game rules, entities, bots and the script
// host (GameSeam), the network state (NetworkSeam), the console vocabulary beyond the core words
// (Vocabulary) and the loaded content (ContentSeam). Each is one small interface the Server owns, so the
// core runs and is tested without those parts, and each part plugs in its own implementation.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/xanim.h"
#include "gsc/bytecode.h"
#include "gsc/host.h"
#include "gsc/script_error.h"
#include "gsc/value.h"
#include "net/address.h"
#include "server/core/dev_world.h"
#include "server/core/entity_string.h"
#include "server/core/game.h"
#include "server/core/helpers.h"

namespace content {
struct ContentRegistry;
}  // namespace content

namespace server {

struct Server;
struct BanList;
class SnapshotRecords;

struct AnimEvent {
  std::string name;
  std::string argument;
  double consumed_seconds = 0.0;
};

class GameSeam : public EntityWorld, public DevWorld {
 public:
  // Republishes the serverinfo and systeminfo cvars as config strings (all of them when forced).
  virtual void publish_info_cvars(Server& server, bool force) = 0;
  virtual void age_debug_draw(Server& server) = 0;
  virtual void publish_debug_draw(Server& server) = 0;
  // Appends the command texts of the votes that are due.
  virtual void check_votes(Server& server, std::vector<std::string>& due) = 0;
  virtual UserCmd bot_think(Server& server, BotState& bot, std::uint16_t client, std::int32_t level_time) = 0;
  virtual void client_think(Server& server, std::uint16_t client, const UserCmd& command) = 0;
  virtual void run_pending_calls(Server& server) = 0;
  virtual void run_touch_triggers(Server& server, std::uint16_t client) = 0;
  // Runs the touches whose entities still match; true while work remains.
  virtual bool run_queued_touches(Server& server, std::vector<TouchPair>& pairs) = 0;
  virtual void run_current_threads(Server& server, std::vector<gsc::ScriptError>& errors) = 0;
  // Advances the entity's animation tree by at most `seconds`, stopping at the first event.
  virtual std::optional<AnimEvent> advance_anim_tree(Server& server, std::uint16_t entity, double seconds) = 0;
  virtual void notify_entity(Server& server, std::uint16_t entity, std::string_view event, std::string_view argument) = 0;
  // The same with several string values (the client command words' notifies).
  virtual void notify_entity_values(Server& server, std::uint16_t entity, std::string_view event,
                                    std::span<const std::string> values) {
    notify_entity(server, entity, event, values.empty() ? std::string_view() : std::string_view(values.front()));
  }
  virtual void run_vm_frame(Server& server, std::vector<gsc::ScriptError>& errors) = 0;
  virtual void clear_loop_allowance(Server& server) = 0;
  virtual void run_entity(Server& server, std::uint16_t entity) = 0;
  virtual void end_client_frame(Server& server, std::uint16_t client) = 0;
  virtual void record_lag_compensation(Server& server) = 0;
  virtual void finish_disconnects(Server& server) = 0;
  // The game side of a connect: the first free slot at or after `first_slot` below the client limit, or
  // none. Until the game rules land no slot is ever free.
  virtual std::optional<std::uint16_t> connect_client(Server& /*server*/, bool /*bot*/, std::string_view /*name*/,
                                                      std::int32_t /*first_slot*/) {
    return std::nullopt;
  }
  // The game side of a disconnect: the script callback and the slot's release.
  virtual void disconnect_client(Server& server, std::uint16_t client);
  // Calls the bot script's menu function on the bot's player; a runtime error is collected.
  virtual void call_bot_menu(Server& /*server*/, std::uint16_t /*client*/, std::vector<gsc::ScriptError>& /*errors*/) {}

  // Map start. A client carried over from the last level: its old slot is tried first, and it keeps the
  // pers value it brings (a fresh one without).
  virtual std::optional<std::uint16_t> connect_carried(Server& server, std::string_view name, std::uint16_t first_slot,
                                                       const std::optional<gsc::Value>& /*pers*/) {
    return connect_client(server, false, name, first_slot);
  }
  // Drops the script calls and deferred work queued for the level that ends.
  virtual void clear_map_queues(Server& /*server*/) {}
  // Binds the builtins of the new level's program (loaded in server.vm); the error ends the start.
  virtual std::optional<std::string> bind_program(Server& /*server*/, const gsc::Program& /*program*/) {
    return std::nullopt;
  }
  // The name of a weapon of the level's weapon table; none for an index the table does not have.
  virtual std::optional<std::string> weapon_name(const Server& /*server*/, std::uint32_t /*index*/) const {
    return std::nullopt;
  }
  // What the start-up calls run with. Without the script host every builtin call fails.
  virtual gsc::ScriptHost& script_host(Server& server);
  // Spawns the map's entities; the error ends the start.
  virtual std::optional<std::string> spawn_entities(Server& /*server*/, const game::SpawnVars& /*entities*/) {
    return std::nullopt;
  }
  // What snapshots read of the records the game keeps about entities; none: the network state's own.
  virtual const SnapshotRecords* snapshot_records() const { return nullptr; }
};

// A client's network record while a map start carries it into the next level: the network state takes
// it out and puts it back, and the core holds it in between without looking inside.
class CarriedRecord {
 public:
  virtual ~CarriedRecord() = default;
};

// A network record taken out at a map start, with what the core reads of it.
struct TakenClient {
  std::uint16_t slot = 0;
  std::string name;  // the player's name at connect
  bool private_slot = false;
  net::Address address;
  std::unique_ptr<CarriedRecord> record;
};

// What the control channel shows of the network state.
struct NetworkTraffic {
  net::Address address;  // the transport's own
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::uint64_t packets_out = 0;
  std::uint64_t snapshots_out = 0;
  std::size_t clients = 0;  // slots with a network record
};

// What the status text reads of a client's network record.
struct ClientNetRecord {
  std::optional<net::Address> address;
  std::uint16_t qport = 0;
  std::int64_t ms_since_last_packet = 0;
  std::optional<std::int32_t> average_ping;  // none until the session has measured one
};

class NetworkSeam {
 public:
  virtual ~NetworkSeam() = default;
  // The slot's network record; none for a slot without one (bots, free slots, no network).
  virtual std::optional<ClientNetRecord> client_record(std::uint16_t /*client*/) const { return std::nullopt; }
  // Whether a network state exists; without one the server sends nothing.
  virtual bool has_network() const = 0;
  // The network pass: waits at most `timeout` for the first datagram and handles what arrived; without
  // a network state it sleeps for the time-out.
  virtual void handle_packet(Server& server, std::chrono::nanoseconds timeout) = 0;
  // Takes up to out.size() of the client's queued usercmds, oldest first; the rest stay queued.
  virtual std::size_t take_usercmds(std::uint16_t client, std::span<UserCmd> out) = 0;
  // The level time of the oldest archived snapshot frame, when one is kept.
  virtual std::optional<std::int32_t> oldest_archived_time() const = 0;
  virtual bool is_occupied(std::uint16_t client) const = 0;
  virtual std::string_view client_name(std::uint16_t client) const = 0;
  virtual void send_error(std::uint16_t client, std::string_view text) = 0;
  virtual void empty_client(std::uint16_t client) = 0;
  virtual void print_to_others(std::uint16_t client, std::string_view text) = 0;
  virtual void flush_commands(Server& server) = 0;
  virtual void send_snapshots(Server& server, std::int32_t level_time) = 0;
  virtual void deliver_game_messages(Server& server) = 0;
  // Without a network state: drops the queued commands, changed config strings and game messages.
  virtual void discard_unsent(Server& server) = 0;
  // Queues the server command SetDvar for every client.
  virtual void send_set_dvar(std::string_view name, std::string_view text) = 0;
  // At destruction: tells the master servers last heartbeaten that the server is gone.
  virtual void send_flatlines() = 0;

  // Map start: every client network record in use, taken out in slot order (their slots left empty).
  virtual std::vector<TakenClient> take_clients() { return {}; }
  // Sizes the client table for the new level's client limit.
  virtual void resize_clients(std::size_t /*limit*/) {}
  // Queues the texts on a carried client's record as reliable commands, then installs the record in its
  // slot of the new level.
  virtual void put_client(std::uint16_t /*client*/, std::unique_ptr<CarriedRecord> /*record*/,
                          std::vector<std::string> /*texts*/) {}
  // An Error message to an address that holds no slot.
  virtual void send_error_to(const net::Address& /*to*/, std::string_view /*text*/) {}
  // The bans the network state keeps; none without one.
  virtual BanList* ban_list() { return nullptr; }
  // The next network pass sends a heartbeat to the master servers at once.
  virtual void request_heartbeat() {}
  // The bound address and what went through it; none without a network state.
  virtual std::optional<NetworkTraffic> traffic() const { return std::nullopt; }
};

// The console words beyond the core's own (set family, exec, wait, quit).
class Vocabulary {
 public:
  virtual ~Vocabulary() = default;
  // `words` is not empty; its first word is already lowered in `word`.
  virtual std::optional<std::string> exec(Server& server, std::string_view word, std::span<const std::string> words) = 0;
};

// The pure checksum of a search path without archives.
inline constexpr std::uint32_t kNoArchivesChecksum = 1;

// What opening the install's game files found.
struct GameFiles {
  std::string language;
  std::vector<std::string> archives;   // the search path's archives, as "folder/name.zqd"
  std::vector<std::string> map_names;  // every map of the install
};

struct ZoneLoad {
  std::string name;
  double ms = 0.0;
};

struct LoadedZones {
  std::vector<RawFileView> map_files;     // raw files of the map's zone
  std::vector<RawFileView> common_files;  // and of the common zones
  std::vector<std::string> archives;  // the search path's, as "folder/name.zqd"
};

// The game files, the common zones, raw files and animations of the loaded zones, and files of the search
// path. The defaults open an empty install that loads no zone.
class ContentSeam {
 public:
  virtual ~ContentSeam() = default;
  virtual std::expected<GameFiles, std::string> open_game_files(const std::filesystem::path& /*install*/,
                                                                std::string_view /*fs_game*/) {
    return GameFiles{.language = "english", .archives = {}, .map_names = {}};
  }
  // The common zones, in load order.
  virtual std::expected<std::vector<ZoneLoad>, std::string> load_base_zones(Server& /*server*/) {
    return std::vector<ZoneLoad>{};
  }
  // The running map's zones first, then the common zones.
  virtual std::optional<std::string> find_raw_file(const Server& server, std::string_view path) = 0;
  // Found, not found (none), or a read error, which the search path has logged.
  virtual std::expected<std::optional<std::string>, std::string> read_search_path(const Server& server,
                                                                                  std::string_view path) = 0;
  // The collision map of the running map's zone, else of the common zones; none when neither holds one.
  virtual std::shared_ptr<const assets::zone::Clipmap> clip_map(const Server& /*server*/) { return nullptr; }
  // The loaded animation of that name, the running map's zones first, then the common zones; none when
  // no loaded zone holds it.
  virtual std::shared_ptr<const assets::zone::XAnimParts> find_animation(const Server& server,
                                                                         std::string_view name) = 0;

  // The weapon asset of that name, the running map's zones first, then the common zones; none without.
  virtual std::shared_ptr<const assets::zone::ZoneWeaponDef> find_weapon(const Server& /*server*/,
                                                                        std::string_view /*name*/) {
    return nullptr;
  }

  // Whether the search path has the map's fastfile "<map>.ff"; by default, whether the install listed it.
  virtual bool fastfile_exists(const Server& server, std::string_view map) const;
  // Map start: sets the search paths for the map and loads its zone in place of the last map's.
  virtual std::expected<void, std::string> load_map_zone(Server& /*server*/, std::string_view /*map*/) { return {}; }
  // What the start reads of the loaded zones; the views stay valid until the next zone load.
  virtual LoadedZones loaded_zones(const Server& /*server*/) { return {}; }
  // The files of the search path whose names end with the suffix (any case).
  virtual std::vector<std::string> list_search_path(const Server& /*server*/, std::string_view /*suffix*/) { return {}; }
  // The level's weapon table from the zones' weapon definitions, and the mantle animation table; the
  // error is the weapon table's.
  virtual std::optional<std::string> build_level_tables(Server& /*server*/) { return std::nullopt; }
  // The combined checksum of the search path's archives, which a pure client must match; never 0.
  virtual std::uint32_t pure_checksum(const Server& /*server*/) { return kNoArchivesChecksum; }
  // The loaded zones' assets by name, for the game's own lookups; none when nothing was loaded.
  virtual const content::ContentRegistry* content_registry() const { return nullptr; }
};

}  // namespace server
