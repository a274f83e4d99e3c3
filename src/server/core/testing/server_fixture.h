// A server for tests: no install, no network, a manual clock, and recording fakes behind every seam.
// The fakes write one line per call into `calls` (when `record` is on) and take what the test sets up:
// due votes, bot commands, animation events, queued usercmds, configuration files. The network fake's
// pass moves the manual clock by the time-out instead of sleeping, so run_until/run_for finish at once.
//
//   ServerFixture f;
//   f.start_map("mp_ruins");
//   f.client_in_game(0);
//   f.network->queue_usercmds(0, 30);
//   server::run_for(*f.server, 100ms);
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "net/session.h"
#include "platform/clock.h"
#include "server/core/ban.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/seams.h"
#include "server/core/server.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/line_client.h"
#include "util/ascii.h"

namespace server::testing {

std::string describe(const UserCmd& command);

class RecordingGame final : public GameSeam {
 public:
  std::vector<std::string> calls;
  bool record = true;
  std::vector<std::string> votes_due;  // returned by the next vote check, then cleared
  std::function<UserCmd(std::uint16_t client, std::int32_t level_time)> bot_command =
      [](std::uint16_t, std::int32_t level_time) {
        UserCmd command;
        command.time = level_time;
        command.buttons = 1;
        return command;
      };
  std::map<std::uint16_t, std::deque<AnimEvent>> anim_events;
  int touch_rounds = 0;  // run_queued_touches reports work this many more times
  std::vector<gsc::ScriptError> vm_frame_errors;
  std::vector<UserCmd> thought;  // every command client think received
  bool world = true;
  std::map<std::uint16_t, InlineModel> inline_models;
  std::map<std::uint16_t, LinkRecord> linked;
  int loop_allowance_clears = 0;
  // Time each call takes on the fixture's clock, for the frame's timing.
  platform::ManualClock* clock = nullptr;
  std::chrono::nanoseconds bot_cost{};
  std::chrono::nanoseconds think_cost{};
  std::chrono::nanoseconds vm_frame_cost{};
  // Real work a test puts behind a step, run after the step is recorded (the script host's pending calls,
  // debug drawing and VM frame, a think that queues a callback).
  std::function<void(Server&)> do_age_debug_draw;
  std::function<void(Server&)> do_publish_debug_draw;
  std::function<void(Server&, std::uint16_t client, const UserCmd& command)> do_client_think;
  std::function<void(Server&)> do_pending_calls;
  std::function<void(Server&, std::vector<gsc::ScriptError>& errors)> do_vm_frame;

  void spend(std::chrono::nanoseconds cost);

  void note(std::string line);

  // Bots and connects take the first free slot at or after the first to try and below `free_slots`
  // (all of them when none).
  std::optional<std::size_t> free_slots;
  std::vector<std::string> connects;
  std::vector<std::uint16_t> disconnects;
  std::optional<std::uint16_t> connect_client(Server& server, bool bot, std::string_view name,
                                              std::int32_t first_slot) override;
  void disconnect_client(Server& server, std::uint16_t client) override;
  void call_bot_menu(Server&, std::uint16_t client, std::vector<gsc::ScriptError>&) override;

  // Map start: the start-up calls run on a fake script host (spawnstruct, isdefined and iprintln, whose
  // lines it keeps); carried clients keep the pers they bring.
  gsc::testing::FakeHost host;
  std::map<std::uint16_t, std::optional<gsc::Value>> carried_pers;  // by the slot taken
  std::optional<std::string> spawn_error;
  std::optional<std::string> bind_error;
  std::optional<std::uint16_t> connect_carried(Server& server, std::string_view name, std::uint16_t first_slot,
                                               const std::optional<gsc::Value>& pers) override;
  void clear_map_queues(Server&) override;
  std::optional<std::string> bind_program(Server&, const gsc::Program&) override;
  gsc::ScriptHost* other_host = nullptr;  // used instead of `host` when set
  gsc::ScriptHost& script_host(Server&) override;
  std::optional<std::string> spawn_entities(Server&, const game::SpawnVars& entities) override;

  void publish_info_cvars(Server&, bool force) override;
  void age_debug_draw(Server& server) override;
  void publish_debug_draw(Server& server) override;
  void check_votes(Server&, std::vector<std::string>& due) override;
  // Real bot think, when a test puts it behind the step (instead of bot_command).
  std::function<UserCmd(Server&, BotState&, std::uint16_t client, std::int32_t level_time)> do_bot_think;
  UserCmd bot_think(Server& server, BotState& bot, std::uint16_t client, std::int32_t level_time) override;
  void client_think(Server& server, std::uint16_t client, const UserCmd& command) override;
  void run_pending_calls(Server& server) override;
  void run_touch_triggers(Server&, std::uint16_t client) override;
  bool run_queued_touches(Server&, std::vector<TouchPair>& pairs) override;
  void run_current_threads(Server&, std::vector<gsc::ScriptError>&) override;
  std::optional<AnimEvent> advance_anim_tree(Server&, std::uint16_t entity, double seconds) override;
  void notify_entity(Server&, std::uint16_t entity, std::string_view event, std::string_view argument) override;
  // The values of every notify with several, joined by blanks; the call is noted with the first.
  std::vector<std::string> values;
  void notify_entity_values(Server&, std::uint16_t entity, std::string_view event,
                            std::span<const std::string> given) override;
  void run_vm_frame(Server& server, std::vector<gsc::ScriptError>& errors) override;
  void clear_loop_allowance(Server&) override;
  // The entity run, when a test puts one behind it.
  std::function<void(Server&, std::uint16_t)> do_run_entity;
  void run_entity(Server& server, std::uint16_t entity) override;
  void end_client_frame(Server&, std::uint16_t) override;
  void record_lag_compensation(Server&) override;
  void finish_disconnects(Server&) override;

  // The entity world.
  bool has_world() const override;
  void link(std::uint16_t number, const LinkRecord& record) override;
  void unlink(std::uint16_t number) override;
  void unlink_with_children(std::uint16_t number) override;
  void release_turret_user(std::uint16_t number) override;
  void free_script_object(std::uint16_t number) override;
  std::optional<InlineModel> inline_model(std::uint16_t index) const override;
  void setup_item(std::uint16_t number) override;
  // The developer words' services: each call is noted; weapons are the names in `weapons`, by position.
  std::vector<std::string> weapons;
  std::vector<std::string> helicopters;
  std::optional<std::string> teleport(Server&, std::uint16_t client, const Vec3& p) override;
  std::optional<std::string> devtele(Server&, std::uint16_t client, std::uint16_t target, float distance) override;
  std::optional<std::string> devtele_trigger(Server&, std::uint16_t client, std::string_view name) override;
  void damage(Server&, const DamageEvent& e) override;
  std::optional<std::string> launch_grenade(Server&, std::uint16_t client, std::uint32_t weapon, const Vec3& start,
                                            const Vec3& v, std::int32_t fuse_ms) override;
  void notify_damage_triggers(Server&, std::uint16_t attacker, const Vec3& a, const Vec3& b, std::int32_t damage,
                              std::uint32_t mod) override;
  // The script host's objective entry point, when a test puts it behind devobjective.
  std::function<std::optional<std::string>(Server&, std::uint32_t, std::string_view, std::optional<Vec3>,
                                           std::optional<std::string_view>)>
      do_set_objective;
  std::optional<std::string> set_objective(Server& server, std::uint32_t index, std::string_view state,
                                           std::optional<Vec3> origin, std::optional<std::string_view> icon) override;
  std::optional<std::uint32_t> weapon_index(const Server&, std::string_view name) const override;
  bool give_weapon(Server&, std::uint16_t client, std::uint32_t weapon, bool max_ammo) override;
  void set_bot_input(Server&, std::uint16_t client, const BotInput& input) override;
  void queue_hardpoint_call(Server&, std::uint32_t function, std::uint16_t client, std::string_view weapon) override;
  std::vector<std::string> helicopter_status(const Server&) const override;

  // The collision world's answer to box traces: the fraction of the way that is free (all of it without).
  std::function<float(const Vec3& start, const Vec3& end)> trace;
  float trace_box(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&, std::uint16_t, std::uint32_t) const override;
  // The collision world's answer to line and point traces (nothing hit without), and the linked bounds.
  std::function<WorldTrace(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask)> line_trace;
  std::map<std::uint16_t, WorldBounds> bounds;
  WorldTrace trace_line(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const override;
  WorldTrace trace_point(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const override;
  // The collision world's contents at a point (none without).
  std::function<std::uint32_t(const Vec3& point, std::uint16_t pass, std::uint32_t mask)> contents_at;
  std::uint32_t point_contents(const Vec3& point, std::uint16_t pass, std::uint32_t mask) const override;
  // The collision world's answer to box sweeps (nothing hit without).
  std::function<WorldTrace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                           std::uint32_t mask)>
      box_sweep;
  WorldTrace sweep_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                       std::uint32_t mask) const override;
  // Bounds set in `bounds` win; else a linked entity's box grown by 1, as the collision world keeps it.
  std::optional<WorldBounds> linked_bounds(std::uint16_t number) const override;
  bool bounds_from_links = false;
  // The collision world's answer to box placements (nothing solid without).
  std::function<BoxPlacement(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                             std::uint32_t mask)>
      position_test;
  BoxPlacement test_position(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                             std::uint32_t mask) const override;
};

class FakeNetwork final : public NetworkSeam {
 public:
  explicit FakeNetwork(platform::ManualClock& clock);

  bool network = false;
  std::vector<std::string> calls;
  std::vector<std::chrono::nanoseconds> waits;  // every pass's time-out
  std::map<std::uint16_t, std::deque<UserCmd>> usercmds;
  std::map<std::uint16_t, std::string> occupied;  // client -> the name copy of its network record
  std::map<std::uint16_t, ClientNetRecord> records;
  std::optional<std::int32_t> oldest_archive;
  // Runs during each network pass, after the clock moved (a test's way to act "while the loop waits").
  std::function<void()> during_pass;
  std::function<void()> on_flatline;
  std::chrono::nanoseconds snapshot_cost{};
  std::optional<BanList> bans;  // the network state's ban list, when a test gives it one
  int heartbeats_requested = 0;

  // Queues `count` commands whose times count up from `first_time`.
  void queue_usercmds(std::uint16_t client, int count, std::int32_t first_time = 0);

  bool has_network() const override;
  std::optional<ClientNetRecord> client_record(std::uint16_t client) const override;
  void handle_packet(Server&, std::chrono::nanoseconds timeout) override;
  std::size_t take_usercmds(std::uint16_t client, std::span<UserCmd> out) override;
  std::optional<std::int32_t> oldest_archived_time() const override;
  bool is_occupied(std::uint16_t client) const override;
  std::string_view client_name(std::uint16_t client) const override;
  void send_error(std::uint16_t client, std::string_view text) override;
  void empty_client(std::uint16_t client) override;
  void print_to_others(std::uint16_t client, std::string_view text) override;
  void flush_commands(Server&) override;
  void send_snapshots(Server&, std::int32_t level_time) override;
  void deliver_game_messages(Server&) override;
  void discard_unsent(Server&) override;
  void send_set_dvar(std::string_view name, std::string_view text) override;
  void send_flatlines() override;
  BanList* ban_list() override;
  void request_heartbeat() override;

  // What the fake keeps of a client's network record: the name and the session its texts queue on.
  struct NetRecord {
    std::string name;
    net::ServerSession session;
  };
  struct CarriedNetRecord final : CarriedRecord {
    explicit CarriedNetRecord(NetRecord held) : record(std::move(held)) {}
    NetRecord record;
  };
  // The records a map start carries, by slot.
  std::map<std::uint16_t, NetRecord> net_clients;
  NetRecord& add_client(std::uint16_t slot, std::string name, std::string_view address = "203.0.113.7:28960");
  std::vector<TakenClient> take_clients() override;
  void resize_clients(std::size_t limit) override;
  void put_client(std::uint16_t client, std::unique_ptr<CarriedRecord> held, std::vector<std::string> texts) override;
  void send_error_to(const net::Address& to, std::string_view text) override;

 private:
  platform::ManualClock& clock_;
};

// The console vocabulary beyond the core words: "map <name>" starts a map through begin_map, "fail"
// fails with "fail: <words>", every other word is recorded and succeeds.
class RecordingVocabulary final : public Vocabulary {
 public:
  std::vector<std::string> commands;

  std::optional<std::string> exec(Server& server, std::string_view word, std::span<const std::string> words) override;
};

class FakeContent final : public ContentSeam {
 public:
  std::map<std::string, std::string, std::less<>> zone_files;
  std::map<std::string, std::string, std::less<>> search_path_files;
  std::set<std::string, std::less<>> unreadable;
  std::map<std::string, std::shared_ptr<const assets::zone::XAnimParts>, std::less<>> animations;
  std::expected<GameFiles, std::string> game_files = GameFiles{.language = "english", .archives = {}, .map_names = {}};
  std::expected<std::vector<ZoneLoad>, std::string> base_zones = std::vector<ZoneLoad>{};
  std::function<void(Server&)> on_base_zones;  // sees the server while the common zones load
  std::shared_ptr<const assets::zone::Clipmap> clip;
  std::vector<std::string> opened;             // "install fs_game" per open

  std::expected<GameFiles, std::string> open_game_files(const std::filesystem::path& install,
                                                        std::string_view fs_game) override;
  std::expected<std::vector<ZoneLoad>, std::string> load_base_zones(Server& server) override;

  std::optional<std::string> find_raw_file(const Server&, std::string_view path) override;
  std::expected<std::optional<std::string>, std::string> read_search_path(const Server&, std::string_view path) override;
  // `clip` when set, else the loaded map's.
  std::shared_ptr<const assets::zone::Clipmap> clip_map(const Server&) override;
  std::shared_ptr<const assets::zone::XAnimParts> find_animation(const Server&, std::string_view name) override;
  // Weapon assets by lower-case name.
  std::map<std::string, std::shared_ptr<const assets::zone::ZoneWeaponDef>, std::less<>> weapon_assets;
  std::shared_ptr<const assets::zone::ZoneWeaponDef> find_weapon(const Server&, std::string_view name) override;

  // Maps a start can load, by name; the common zones hold the last added map's common files.
  std::map<std::string, testkit::MapFixture, std::less<>> maps;
  std::vector<testkit::RawFile> common_files;
  std::vector<std::string> zone_loads;  // every map zone loaded, in order
  std::optional<std::string> loaded_map;
  std::optional<std::string> tables_error;
  void add_map(testkit::MapFixture map);
  bool fastfile_exists(const Server& server, std::string_view map) const override;
  std::expected<void, std::string> load_map_zone(Server&, std::string_view map) override;
  LoadedZones loaded_zones(const Server&) override;
  std::vector<std::string> list_search_path(const Server&, std::string_view suffix) override;
  std::optional<std::string> build_level_tables(Server&) override;
  // A registry a test fills (testkit::RegistryFiller); none by default.
  const content::ContentRegistry* registry = nullptr;
  const content::ContentRegistry* content_registry() const override;
};

struct ServerFixtureOptions {
  std::vector<std::string> startup_commands = {};
  std::span<const CvarSpec> cvars = server_cvar_table();
  // With an install the content fake's game files and zones are opened; `content` sets them up first.
  std::optional<std::filesystem::path> install = std::nullopt;
  std::function<void(FakeContent&)> content = nullptr;
  bool bind_network = false;
  // The network state `make_network` makes over the bound transport in place of the network fake
  // (`network` stays null); with `network_state` the state that factory makes instead.
  NetworkFactory make_network = nullptr;
  std::function<std::unique_ptr<NetworkSeam>(platform::ManualClock&)> network_state = nullptr;
  bool keep_construction_lines = false;
  bool may_fail = false;  // a failed construction leaves `server` empty and its text in `error`
  // The game rules in place of the recording fake (`game` stays null).
  std::function<std::unique_ptr<GameSeam>()> game_rules = nullptr;
};

struct ServerFixture {
  explicit ServerFixture(ServerFixtureOptions options = {});

  // The map start's own console lines (the game log's) are dropped: tests look at what follows.
  void start_map(std::string_view name = "mp_ruins");

  // Starts a map of the content fake's for real, as the console's "map" does; a failure is the test's.
  void load_map(std::string_view name = "mp_ruins");

  GameClient& client_in_game(std::uint16_t number, std::string_view name = "player");

  GameClient& bot_in_game(std::uint16_t number);

  // Every line the console printed or still holds, in order.
  std::vector<std::string> console() const;

  platform::ManualClock clock{std::chrono::seconds(1000)};
  RecordingGame* game = nullptr;
  FakeNetwork* network = nullptr;
  RecordingVocabulary* vocabulary = nullptr;
  FakeContent* content = nullptr;
  std::unique_ptr<Server> server;
  std::string error;
};

}  // namespace server::testing
