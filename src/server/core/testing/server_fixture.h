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

#include <algorithm>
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

inline std::string describe(const UserCmd& command) { return fmt::format("t={} b={}", command.time, command.buttons); }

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

  void spend(std::chrono::nanoseconds cost) {
    if (clock) clock->advance(cost);
  }

  void note(std::string line) {
    if (record) calls.push_back(std::move(line));
  }

  // Bots and connects take the first free slot at or after the first to try and below `free_slots`
  // (all of them when none).
  std::optional<std::size_t> free_slots;
  std::vector<std::string> connects;
  std::vector<std::uint16_t> disconnects;
  std::optional<std::uint16_t> connect_client(Server& server, bool bot, std::string_view name,
                                              std::int32_t first_slot) override {
    connects.push_back(fmt::format("{} {} {}", bot ? "bot" : "client", name, first_slot));
    auto& clients = server.level.clients;
    const std::size_t limit = std::min(free_slots.value_or(clients.size()), clients.size());
    for (std::size_t n = static_cast<std::size_t>(std::max(first_slot, 0)); n < limit; ++n) {
      if (clients[n].connection_state != GameClient::kFree) continue;
      clients[n].connection_state = GameClient::kConnecting;
      clients[n].name = std::string(name);
      return static_cast<std::uint16_t>(n);
    }
    return std::nullopt;
  }
  void disconnect_client(Server& server, std::uint16_t client) override {
    disconnects.push_back(client);
    GameSeam::disconnect_client(server, client);
  }
  void call_bot_menu(Server&, std::uint16_t client, std::vector<gsc::ScriptError>&) override {
    note(fmt::format("call_bot_menu {}", client));
  }

  // Map start: the start-up calls run on a fake script host (spawnstruct, isdefined and iprintln, whose
  // lines it keeps); carried clients keep the pers they bring.
  gsc::testing::FakeHost host;
  std::map<std::uint16_t, std::optional<gsc::Value>> carried_pers;  // by the slot taken
  std::optional<std::string> spawn_error;
  std::optional<std::string> bind_error;
  std::optional<std::uint16_t> connect_carried(Server& server, std::string_view name, std::uint16_t first_slot,
                                               const std::optional<gsc::Value>& pers) override {
    note(fmt::format("connect_carried {} {} at {}", name, first_slot, server.level_time));
    const auto slot = connect_client(server, false, name, first_slot);
    if (slot) carried_pers[*slot] = pers;
    return slot;
  }
  void clear_map_queues(Server&) override { note("clear_map_queues"); }
  std::optional<std::string> bind_program(Server&, const gsc::Program&) override { return bind_error; }
  gsc::ScriptHost* other_host = nullptr;  // used instead of `host` when set
  gsc::ScriptHost& script_host(Server&) override { return other_host ? *other_host : host; }
  std::optional<std::string> spawn_entities(Server&, const game::SpawnVars& entities) override {
    note(fmt::format("spawn_entities {}", entities.size()));
    return spawn_error;
  }

  void publish_info_cvars(Server&, bool force) override { note(fmt::format("publish_info_cvars {}", force)); }
  void age_debug_draw(Server& server) override {
    note("age_debug_draw");
    if (do_age_debug_draw) do_age_debug_draw(server);
  }
  void publish_debug_draw(Server& server) override {
    note("publish_debug_draw");
    if (do_publish_debug_draw) do_publish_debug_draw(server);
  }
  void check_votes(Server&, std::vector<std::string>& due) override {
    note("check_votes");
    for (auto& text : votes_due) due.push_back(std::move(text));
    votes_due.clear();
  }
  // Real bot think, when a test puts it behind the step (instead of bot_command).
  std::function<UserCmd(Server&, BotState&, std::uint16_t client, std::int32_t level_time)> do_bot_think;
  UserCmd bot_think(Server& server, BotState& bot, std::uint16_t client, std::int32_t level_time) override {
    note(fmt::format("bot_think {}", client));
    spend(bot_cost);
    if (do_bot_think) return do_bot_think(server, bot, client, level_time);
    return bot_command(client, level_time);
  }
  void client_think(Server& server, std::uint16_t client, const UserCmd& command) override {
    note(fmt::format("client_think {} {}", client, describe(command)));
    spend(think_cost);
    if (record) thought.push_back(command);
    if (do_client_think) do_client_think(server, client, command);
  }
  void run_pending_calls(Server& server) override {
    note("run_pending_calls");
    if (do_pending_calls) do_pending_calls(server);
  }
  void run_touch_triggers(Server&, std::uint16_t client) override { note(fmt::format("run_touch_triggers {}", client)); }
  bool run_queued_touches(Server&, std::vector<TouchPair>& pairs) override {
    note(fmt::format("run_queued_touches {}", pairs.size()));
    if (touch_rounds == 0) return false;
    --touch_rounds;
    return true;
  }
  void run_current_threads(Server&, std::vector<gsc::ScriptError>&) override { note("run_current_threads"); }
  std::optional<AnimEvent> advance_anim_tree(Server&, std::uint16_t entity, double seconds) override {
    note(fmt::format("advance_anim_tree {} {:.3f}", entity, seconds));
    auto& events = anim_events[entity];
    if (events.empty()) return std::nullopt;
    AnimEvent event = std::move(events.front());
    events.pop_front();
    return event;
  }
  void notify_entity(Server&, std::uint16_t entity, std::string_view event, std::string_view argument) override {
    note(fmt::format("notify_entity {} {} {}", entity, event, argument));
  }
  // The values of every notify with several, joined by blanks; the call is noted with the first.
  std::vector<std::string> values;
  void notify_entity_values(Server&, std::uint16_t entity, std::string_view event,
                            std::span<const std::string> given) override {
    note(fmt::format("notify_entity {} {} {}", entity, event, given.empty() ? std::string() : given.front()));
    values.push_back(fmt::format("{}", fmt::join(given, " ")));
  }
  void run_vm_frame(Server& server, std::vector<gsc::ScriptError>& errors) override {
    note("run_vm_frame");
    spend(vm_frame_cost);
    for (const auto& error : vm_frame_errors) errors.push_back(error);
    if (do_vm_frame) do_vm_frame(server, errors);
  }
  void clear_loop_allowance(Server&) override { ++loop_allowance_clears; }
  // The entity run, when a test puts one behind it.
  std::function<void(Server&, std::uint16_t)> do_run_entity;
  void run_entity(Server& server, std::uint16_t entity) override {
    if (do_run_entity) do_run_entity(server, entity);
  }
  void end_client_frame(Server&, std::uint16_t) override {}
  void record_lag_compensation(Server&) override { note("record_lag_compensation"); }
  void finish_disconnects(Server&) override { note("finish_disconnects"); }

  // The entity world.
  bool has_world() const override { return world; }
  void link(std::uint16_t number, const LinkRecord& record) override {
    if (this->record) note(fmt::format("link {}", number));
    linked[number] = record;
  }
  void unlink(std::uint16_t number) override { note(fmt::format("unlink {}", number)); }
  void unlink_with_children(std::uint16_t number) override { note(fmt::format("unlink_with_children {}", number)); }
  void release_turret_user(std::uint16_t number) override { note(fmt::format("release_turret_user {}", number)); }
  void free_script_object(std::uint16_t number) override { note(fmt::format("free_script_object {}", number)); }
  std::optional<InlineModel> inline_model(std::uint16_t index) const override {
    const auto it = inline_models.find(index);
    if (it == inline_models.end()) return std::nullopt;
    return it->second;
  }
  void setup_item(std::uint16_t number) override { note(fmt::format("setup_item {}", number)); }
  // The developer words' services: each call is noted; weapons are the names in `weapons`, by position.
  std::vector<std::string> weapons;
  std::vector<std::string> helicopters;
  std::optional<std::string> teleport(Server&, std::uint16_t client, const Vec3& p) override {
    note(fmt::format("teleport {} {} {} {}", client, p[0], p[1], p[2]));
    return std::nullopt;
  }
  std::optional<std::string> devtele(Server&, std::uint16_t client, std::uint16_t target, float distance) override {
    note(fmt::format("devtele {} {} {}", client, target, distance));
    return std::nullopt;
  }
  std::optional<std::string> devtele_trigger(Server&, std::uint16_t client, std::string_view name) override {
    note(fmt::format("devtele_trigger {} {}", client, name));
    return std::nullopt;
  }
  void damage(Server&, const DamageEvent& e) override {
    note(fmt::format("damage {} {} {} {} {}", e.victim, e.attacker, e.amount, e.means_of_death, e.weapon));
  }
  std::optional<std::string> launch_grenade(Server&, std::uint16_t client, std::uint32_t weapon, const Vec3& start,
                                            const Vec3& v, std::int32_t fuse_ms) override {
    note(fmt::format("launch_grenade {} {} {} {} {} {} {} {} {}", client, weapon, start[0], start[1], start[2], v[0], v[1],
                     v[2], fuse_ms));
    return std::nullopt;
  }
  void notify_damage_triggers(Server&, std::uint16_t attacker, const Vec3& a, const Vec3& b, std::int32_t damage,
                              std::uint32_t mod) override {
    note(fmt::format("notify_damage_triggers {} {} {} {} {} {} {} {} {}", attacker, a[0], a[1], a[2], b[0], b[1], b[2],
                     damage, mod));
  }
  // The script host's objective entry point, when a test puts it behind devobjective.
  std::function<std::optional<std::string>(Server&, std::uint32_t, std::string_view, std::optional<Vec3>,
                                           std::optional<std::string_view>)>
      do_set_objective;
  std::optional<std::string> set_objective(Server& server, std::uint32_t index, std::string_view state,
                                           std::optional<Vec3> origin, std::optional<std::string_view> icon) override {
    note(fmt::format("set_objective {} {} {} {}", index, state, origin.has_value(), icon.value_or("-")));
    if (do_set_objective) return do_set_objective(server, index, state, origin, icon);
    return std::nullopt;
  }
  std::optional<std::uint32_t> weapon_index(const Server&, std::string_view name) const override {
    const auto it = std::ranges::find(weapons, name);
    if (it == weapons.end()) return std::nullopt;
    return static_cast<std::uint32_t>(it - weapons.begin());
  }
  bool give_weapon(Server&, std::uint16_t client, std::uint32_t weapon, bool max_ammo) override {
    note(fmt::format("give_weapon {} {} {}", client, weapon, max_ammo));
    return true;
  }
  void set_bot_input(Server&, std::uint16_t client, const BotInput& input) override {
    note(fmt::format("set_bot_input {} buttons={} ms={} weapon={}", client, input.buttons, input.duration_ms, input.weapon));
  }
  void queue_hardpoint_call(Server&, std::uint32_t function, std::uint16_t client, std::string_view weapon) override {
    note(fmt::format("queue_hardpoint_call {} {} {}", function, client, weapon));
  }
  std::vector<std::string> helicopter_status(const Server&) const override { return helicopters; }

  // The collision world's answer to box traces: the fraction of the way that is free (all of it without).
  std::function<float(const Vec3& start, const Vec3& end)> trace;
  float trace_box(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&, std::uint16_t, std::uint32_t) const override {
    return trace ? trace(start, end) : 1.0f;
  }
  // The collision world's answer to line and point traces (nothing hit without), and the linked bounds.
  std::function<WorldTrace(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask)> line_trace;
  std::map<std::uint16_t, WorldBounds> bounds;
  WorldTrace trace_line(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const override {
    return line_trace ? line_trace(start, end, pass, mask) : WorldTrace{};
  }
  WorldTrace trace_point(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const override {
    return line_trace ? line_trace(start, end, pass, mask) : WorldTrace{};
  }
  // The collision world's contents at a point (none without).
  std::function<std::uint32_t(const Vec3& point, std::uint16_t pass, std::uint32_t mask)> contents_at;
  std::uint32_t point_contents(const Vec3& point, std::uint16_t pass, std::uint32_t mask) const override {
    return contents_at ? contents_at(point, pass, mask) : 0;
  }
  // The collision world's answer to box sweeps (nothing hit without).
  std::function<WorldTrace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                           std::uint32_t mask)>
      box_sweep;
  WorldTrace sweep_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                       std::uint32_t mask) const override {
    return box_sweep ? box_sweep(start, end, mins, maxs, pass, mask) : WorldTrace{};
  }
  // Bounds set in `bounds` win; else a linked entity's box grown by 1, as the collision world keeps it.
  std::optional<WorldBounds> linked_bounds(std::uint16_t number) const override {
    const auto it = bounds.find(number);
    if (it != bounds.end()) return it->second;
    const auto link = linked.find(number);
    if (!bounds_from_links || link == linked.end()) return std::nullopt;
    const LinkRecord& r = link->second;
    return WorldBounds{{r.origin[0] + r.mins[0] - 1, r.origin[1] + r.mins[1] - 1, r.origin[2] + r.mins[2] - 1},
                       {r.origin[0] + r.maxs[0] + 1, r.origin[1] + r.maxs[1] + 1, r.origin[2] + r.maxs[2] + 1}};
  }
  bool bounds_from_links = false;
  // The collision world's answer to box placements (nothing solid without).
  std::function<BoxPlacement(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                             std::uint32_t mask)>
      position_test;
  BoxPlacement test_position(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                             std::uint32_t mask) const override {
    return position_test ? position_test(point, mins, maxs, pass, mask) : BoxPlacement{};
  }
};

class FakeNetwork final : public NetworkSeam {
 public:
  explicit FakeNetwork(platform::ManualClock& clock) : clock_(clock) {}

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
  void queue_usercmds(std::uint16_t client, int count, std::int32_t first_time = 0) {
    for (int i = 0; i < count; ++i) {
      UserCmd command;
      command.time = first_time + i;
      usercmds[client].push_back(command);
    }
  }

  bool has_network() const override { return network; }
  std::optional<ClientNetRecord> client_record(std::uint16_t client) const override {
    const auto it = records.find(client);
    if (it == records.end()) return std::nullopt;
    return it->second;
  }
  void handle_packet(Server&, std::chrono::nanoseconds timeout) override {
    waits.push_back(timeout);
    clock_.advance(timeout);
    if (during_pass) during_pass();
  }
  std::size_t take_usercmds(std::uint16_t client, std::span<UserCmd> out) override {
    auto& queue = usercmds[client];
    std::size_t count = 0;
    while (count < out.size() && !queue.empty()) {
      out[count++] = queue.front();
      queue.pop_front();
    }
    return count;
  }
  std::optional<std::int32_t> oldest_archived_time() const override { return oldest_archive; }
  bool is_occupied(std::uint16_t client) const override { return occupied.contains(client); }
  std::string_view client_name(std::uint16_t client) const override {
    const auto it = occupied.find(client);
    return it == occupied.end() ? std::string_view() : std::string_view(it->second);
  }
  void send_error(std::uint16_t client, std::string_view text) override { calls.push_back(fmt::format("error {} {}", client, text)); }
  void empty_client(std::uint16_t client) override {
    calls.push_back(fmt::format("empty {}", client));
    occupied.erase(client);
  }
  void print_to_others(std::uint16_t client, std::string_view text) override {
    calls.push_back(fmt::format("print_to_others {} {}", client, text));
  }
  void flush_commands(Server&) override { calls.emplace_back("flush_commands"); }
  void send_snapshots(Server&, std::int32_t level_time) override {
    calls.push_back(fmt::format("send_snapshots {}", level_time));
    clock_.advance(snapshot_cost);
  }
  void deliver_game_messages(Server&) override { calls.emplace_back("deliver_game_messages"); }
  void discard_unsent(Server&) override { calls.emplace_back("discard_unsent"); }
  void send_set_dvar(std::string_view name, std::string_view text) override {
    calls.push_back(fmt::format("SetDvar {} {}", name, text));
  }
  void send_flatlines() override {
    if (on_flatline) on_flatline();
  }
  BanList* ban_list() override { return bans ? &*bans : nullptr; }
  void request_heartbeat() override { ++heartbeats_requested; }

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
  NetRecord& add_client(std::uint16_t slot, std::string name, std::string_view address = "203.0.113.7:28960") {
    NetRecord& record = net_clients[slot];
    record.name = std::move(name);
    record.session.remote = *net::parse_address(address);
    occupied[slot] = record.name;
    return record;
  }
  std::vector<TakenClient> take_clients() override {
    calls.emplace_back("take_clients");
    std::vector<TakenClient> taken;
    for (auto& [slot, record] : net_clients) {
      TakenClient& client = taken.emplace_back();
      client.slot = slot;
      client.name = record.name;
      client.address = record.session.remote;
      client.record = std::make_unique<CarriedNetRecord>(std::move(record));
    }
    net_clients.clear();
    occupied.clear();
    return taken;
  }
  void resize_clients(std::size_t limit) override { calls.push_back(fmt::format("resize_clients {}", limit)); }
  void put_client(std::uint16_t client, std::unique_ptr<CarriedRecord> held, std::vector<std::string> texts) override {
    calls.push_back(fmt::format("put_client {}", client));
    NetRecord& record = dynamic_cast<CarriedNetRecord&>(*held).record;
    for (const std::string& text : texts) net::session::queue_reliable(record.session.reliable, text);
    occupied[client] = record.name;
    net_clients[client] = std::move(record);
  }
  void send_error_to(const net::Address& to, std::string_view text) override {
    calls.push_back(fmt::format("error_to {} {}", net::format_address(to), text));
  }

 private:
  platform::ManualClock& clock_;
};

// The console vocabulary beyond the core words: "map <name>" starts a map through begin_map, "fail"
// fails with "fail: <words>", every other word is recorded and succeeds.
class RecordingVocabulary final : public Vocabulary {
 public:
  std::vector<std::string> commands;

  std::optional<std::string> exec(Server& server, std::string_view word, std::span<const std::string> words) override {
    std::string line(word);
    for (std::size_t i = 1; i < words.size(); ++i) line += " " + words[i];
    commands.push_back(line);
    if (word == "map" && words.size() >= 2) {
      begin_map(server, words[1]);
      return std::nullopt;
    }
    if (word == "echo") {
      print(server, (words.size() >= 2 ? words[1] : std::string()) + "\n");
      return std::nullopt;
    }
    if (word == "fail") return "fail: " + line;
    return std::nullopt;
  }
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
                                                        std::string_view fs_game) override {
    opened.push_back(fmt::format("{} {}", install.string(), fs_game));
    return game_files;
  }
  std::expected<std::vector<ZoneLoad>, std::string> load_base_zones(Server& server) override {
    if (on_base_zones) on_base_zones(server);
    return base_zones;
  }

  std::optional<std::string> find_raw_file(const Server&, std::string_view path) override {
    const auto it = zone_files.find(path);
    if (it == zone_files.end()) return std::nullopt;
    return it->second;
  }
  std::expected<std::optional<std::string>, std::string> read_search_path(const Server&, std::string_view path) override {
    if (unreadable.contains(path)) return std::unexpected(std::string("read failed"));
    const auto it = search_path_files.find(path);
    if (it == search_path_files.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  // `clip` when set, else the loaded map's.
  std::shared_ptr<const assets::zone::Clipmap> clip_map(const Server&) override {
    if (clip || !loaded_map) return clip;
    return maps.find(*loaded_map)->second.clip_map;
  }
  std::shared_ptr<const assets::zone::XAnimParts> find_animation(const Server&, std::string_view name) override {
    const auto it = animations.find(name);
    return it == animations.end() ? nullptr : it->second;
  }
  // Weapon assets by lower-case name.
  std::map<std::string, std::shared_ptr<const assets::zone::ZoneWeaponDef>, std::less<>> weapon_assets;
  std::shared_ptr<const assets::zone::ZoneWeaponDef> find_weapon(const Server&, std::string_view name) override {
    const auto it = weapon_assets.find(util::to_lower(name));
    return it == weapon_assets.end() ? nullptr : it->second;
  }

  // Maps a start can load, by name; the common zones hold the last added map's common files.
  std::map<std::string, testkit::MapFixture, std::less<>> maps;
  std::vector<testkit::RawFile> common_files;
  std::vector<std::string> zone_loads;  // every map zone loaded, in order
  std::optional<std::string> loaded_map;
  std::optional<std::string> tables_error;
  void add_map(testkit::MapFixture map) {
    common_files = map.common_files;
    for (const auto& [path, text] : common_files) zone_files[path] = text;
    maps[map.name] = std::move(map);
  }
  bool fastfile_exists(const Server& server, std::string_view map) const override {
    return maps.contains(map) || ContentSeam::fastfile_exists(server, map);
  }
  std::expected<void, std::string> load_map_zone(Server&, std::string_view map) override {
    zone_loads.emplace_back(map);
    loaded_map.reset();
    if (!maps.contains(map)) return std::unexpected(fmt::format("no fastfile for {}", map));
    loaded_map = std::string(map);
    return {};
  }
  LoadedZones loaded_zones(const Server&) override {
    LoadedZones zones;
    for (const auto& [path, text] : common_files) zones.common_files.push_back({path, text});
    if (game_files) zones.archives = game_files->archives;
    if (!loaded_map) return zones;
    const testkit::MapFixture& map = maps.find(*loaded_map)->second;
    for (const auto& [path, text] : map.map_files) zones.map_files.push_back({path, text});
    return zones;
  }
  std::vector<std::string> list_search_path(const Server&, std::string_view suffix) override {
    std::vector<std::string> found;
    for (const auto& [path, text] : search_path_files) {
      if (path.ends_with(suffix)) found.push_back(path);
    }
    for (const std::string& path : unreadable) {
      if (path.ends_with(suffix)) found.push_back(path);
    }
    return found;
  }
  std::optional<std::string> build_level_tables(Server&) override { return tables_error; }
  // A registry a test fills (testkit::RegistryFiller); none by default.
  const content::ContentRegistry* registry = nullptr;
  const content::ContentRegistry* content_registry() const override { return registry; }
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
  explicit ServerFixture(ServerFixtureOptions options = {}) {
    auto game_fake = std::make_unique<RecordingGame>();
    auto network_fake = std::make_unique<FakeNetwork>(clock);
    auto vocabulary_fake = std::make_unique<RecordingVocabulary>();
    auto content_fake = std::make_unique<FakeContent>();
    game_fake->clock = &clock;
    game = game_fake.get();
    network = network_fake.get();
    vocabulary = vocabulary_fake.get();
    content = content_fake.get();
    ServerConfig config;
    config.clock = &clock;
    config.startup_commands = std::move(options.startup_commands);
    config.cvar_table = options.cvars;
    if (options.game_rules) {
      game = nullptr;
      config.game = options.game_rules();
    } else {
      config.game = std::move(game_fake);
    }
    if (options.network_state) {
      network = nullptr;
      config.network = options.network_state(clock);
    } else if (options.make_network) {
      network = nullptr;
      config.make_network = std::move(options.make_network);
    } else {
      config.network = std::move(network_fake);
    }
    config.vocabulary = std::move(vocabulary_fake);
    config.content = std::move(content_fake);
    config.install = std::move(options.install);
    config.bind_network = options.bind_network || config.make_network != nullptr;
    if (options.content) options.content(*content);
    auto made = construct(std::move(config));
    if (!made && !options.may_fail) ADD_FAILURE() << made.error();
    if (!made) error = made.error();
    server = made ? std::move(*made) : nullptr;
    // Construction's own lines are dropped: tests look at what follows.
    if (server && !options.keep_construction_lines) server->console_output.clear();
  }

  // The map start's own console lines (the game log's) are dropped: tests look at what follows.
  void start_map(std::string_view name = "mp_ruins") {
    const std::size_t kept = server->console_output.size();
    begin_map(*server, name);
    server->console_output.resize(kept);
  }

  // Starts a map of the content fake's for real, as the console's "map" does; a failure is the test's.
  void load_map(std::string_view name = "mp_ruins") {
    if (auto error = server::change_map(*server, name)) ADD_FAILURE() << *error;
  }

  GameClient& client_in_game(std::uint16_t number, std::string_view name = "player") {
    GameClient& client = server->level.clients.at(number);
    client.connection_state = GameClient::kInGame;
    client.name = std::string(name);
    server->level.entities.at(number) = game::new_entity(EntityKind::Player, "player");
    return client;
  }

  GameClient& bot_in_game(std::uint16_t number) {
    GameClient& client = client_in_game(number, fmt::format("bot{}", number));
    client.bot = std::make_unique<BotState>();
    return client;
  }

  // Every line the console printed or still holds, in order.
  std::vector<std::string> console() const {
    std::vector<std::string> lines(server->console_history.begin(), server->console_history.end());
    lines.insert(lines.end(), server->console_output.begin(), server->console_output.end());
    return lines;
  }

  platform::ManualClock clock{std::chrono::seconds(1000)};
  RecordingGame* game = nullptr;
  FakeNetwork* network = nullptr;
  RecordingVocabulary* vocabulary = nullptr;
  FakeContent* content = nullptr;
  std::unique_ptr<Server> server;
  std::string error;
};

}  // namespace server::testing
