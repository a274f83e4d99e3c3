#include "server/core/testing/server_fixture.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "util/ascii.h"

namespace server::testing {

std::string describe(const UserCmd& command) { return fmt::format("t={} b={}", command.time, command.buttons); }

// Charges simulated work to the manual clock. Without a clock the cost is ignored, so the recorder
// also works outside the fixture, which is what sets the pointer.
void RecordingGame::spend(std::chrono::nanoseconds cost) {
  if (clock) clock->advance(cost);
}

// The one gate for the shared call log: with record off the line is dropped. Callers build the
// text first, so turning recording off saves memory in long runs but not the formatting. Separate
// lists such as connects, disconnects and values do not pass through here and keep growing.
void RecordingGame::note(std::string line) {
  if (record) calls.push_back(std::move(line));
}

// Claims the first free slot at or after first_slot, marking it connecting and naming it, so that
// a second call moves on to the next one. A negative first_slot counts as 0. The attempt is logged
// in connects even when no slot is found and nullopt comes back.
std::optional<std::uint16_t> RecordingGame::connect_client(Server& server, bool bot, std::string_view name,
                                                           std::int32_t first_slot) {
  connects.push_back(fmt::format("{} {} {}", bot ? "bot" : "client", name, first_slot));
  auto& clients = server.level.clients;
  // free_slots is an upper bound on slot numbers, not a count of vacancies, and is capped by the
  // real table size. With 8 clients and free_slots at 2, slots 0 and 1 can be given out; a
  // first_slot of 2 then finds nothing although slot 2 may be free.
  const std::size_t limit = std::min(free_slots.value_or(clients.size()), clients.size());
  for (std::size_t n = static_cast<std::size_t>(std::max(first_slot, 0)); n < limit; ++n) {
    if (clients[n].connection_state != GameClient::kFree) continue;
    clients[n].connection_state = GameClient::kConnecting;
    clients[n].name = std::string(name);
    return static_cast<std::uint16_t>(n);
  }
  return std::nullopt;
}

// Logs the call and then runs the base class's own disconnect, so the server state changes as it
// does without the recorder.
void RecordingGame::disconnect_client(Server& server, std::uint16_t client) {
  disconnects.push_back(client);
  GameSeam::disconnect_client(server, client);
}

void RecordingGame::call_bot_menu(Server&, std::uint16_t client, std::vector<gsc::ScriptError>&) {
  note(fmt::format("call_bot_menu {}", client));
}

// Reuses connect_client with bot set to false, so one carried client leaves an entry in both calls
// and connects. The pers value is stored under the slot actually given, which can be higher than
// first_slot, and is not stored when no slot was found.
std::optional<std::uint16_t> RecordingGame::connect_carried(Server& server, std::string_view name, std::uint16_t first_slot,
                                                            const std::optional<gsc::Value>& pers) {
  note(fmt::format("connect_carried {} {} at {}", name, first_slot, server.level_time));
  const auto slot = connect_client(server, false, name, first_slot);
  if (slot) carried_pers[*slot] = pers;
  return slot;
}

void RecordingGame::clear_map_queues(Server&) { note("clear_map_queues"); }

std::optional<std::string> RecordingGame::bind_program(Server&, const gsc::Program&) { return bind_error; }

// A test can substitute its own script host; otherwise the recorder's built-in one is used.
gsc::ScriptHost& RecordingGame::script_host(Server&) { return other_host ? *other_host : host; }

std::optional<std::string> RecordingGame::spawn_entities(Server&, const game::SpawnVars& entities) {
  note(fmt::format("spawn_entities {}", entities.size()));
  return spawn_error;
}

void RecordingGame::publish_info_cvars(Server&, bool force) { note(fmt::format("publish_info_cvars {}", force)); }

void RecordingGame::age_debug_draw(Server& server) {
  note("age_debug_draw");
  if (do_age_debug_draw) do_age_debug_draw(server);
}

void RecordingGame::publish_debug_draw(Server& server) {
  note("publish_debug_draw");
  if (do_publish_debug_draw) do_publish_debug_draw(server);
}

// Hands over the waiting vote texts once. The strings are moved out, so the list has to be cleared
// or the next call would deliver moved-from strings.
void RecordingGame::check_votes(Server&, std::vector<std::string>& due) {
  note("check_votes");
  for (auto& text : votes_due) due.push_back(std::move(text));
  votes_due.clear();
}

// The cost is spent before the hook runs, so a hook that reads the clock sees the time after the
// bot's thinking. With no hook the answer is the standard bot_command for that client and level
// time.
UserCmd RecordingGame::bot_think(Server& server, BotState& bot, std::uint16_t client, std::int32_t level_time) {
  note(fmt::format("bot_think {}", client));
  spend(bot_cost);
  if (do_bot_think) return do_bot_think(server, bot, client, level_time);
  return bot_command(client, level_time);
}

// Keeps the whole command in thought as well as the short text in calls, because the text shows
// just the time and buttons. Both are stored before the hook runs, so the hook can inspect them.
void RecordingGame::client_think(Server& server, std::uint16_t client, const UserCmd& command) {
  note(fmt::format("client_think {} {}", client, describe(command)));
  spend(think_cost);
  if (record) thought.push_back(command);
  if (do_client_think) do_client_think(server, client, command);
}

void RecordingGame::run_pending_calls(Server& server) {
  note("run_pending_calls");
  if (do_pending_calls) do_pending_calls(server);
}

void RecordingGame::run_touch_triggers(Server&, std::uint16_t client) { note(fmt::format("run_touch_triggers {}", client)); }

// Simulates touches that cause further touches: returns true touch_rounds times, then false. Set
// to 2, it answers true, true, false. The pairs are counted in the log but left as they are, so a
// caller that loops on the result ends when the count runs out.
bool RecordingGame::run_queued_touches(Server&, std::vector<TouchPair>& pairs) {
  note(fmt::format("run_queued_touches {}", pairs.size()));
  if (touch_rounds == 0) return false;
  --touch_rounds;
  return true;
}

void RecordingGame::run_current_threads(Server&, std::vector<gsc::ScriptError>&) { note("run_current_threads"); }

// Gives out the entity's prepared events one per call, oldest first, then nullopt. The lookup
// creates an empty queue for an entity that had none, so asking about an unprepared entity is
// fine.
std::optional<AnimEvent> RecordingGame::advance_anim_tree(Server&, std::uint16_t entity, double seconds) {
  note(fmt::format("advance_anim_tree {} {:.3f}", entity, seconds));
  auto& events = anim_events[entity];
  if (events.empty()) return std::nullopt;
  AnimEvent event = std::move(events.front());
  events.pop_front();
  return event;
}

void RecordingGame::notify_entity(Server&, std::uint16_t entity, std::string_view event, std::string_view argument) {
  note(fmt::format("notify_entity {} {} {}", entity, event, argument));
}

// Logs under the same "notify_entity" form as the single-argument call, with the first value or an
// empty string, so tests can match both alike. The full list, joined by spaces, goes to values,
// which is filled even when recording is off.
void RecordingGame::notify_entity_values(Server&, std::uint16_t entity, std::string_view event,
                                         std::span<const std::string> given) {
  note(fmt::format("notify_entity {} {} {}", entity, event, given.empty() ? std::string() : given.front()));
  values.push_back(fmt::format("{}", fmt::join(given, " ")));
}

// The prepared errors are copied, not consumed, so they are reported again on each later frame
// until the test clears them. They are added before the hook runs, so the hook receives a list
// that already holds them. ConsoleScript installs its counter raises through this hook.
void RecordingGame::run_vm_frame(Server& server, std::vector<gsc::ScriptError>& errors) {
  note("run_vm_frame");
  spend(vm_frame_cost);
  for (const auto& error : vm_frame_errors) errors.push_back(error);
  if (do_vm_frame) do_vm_frame(server, errors);
}

// Counted rather than logged, so this call does not show up among the lines of calls.
void RecordingGame::clear_loop_allowance(Server&) { ++loop_allowance_clears; }

// Leaves no line in calls; a test that wants to see entity runs has to set the hook.
void RecordingGame::run_entity(Server& server, std::uint16_t entity) {
  if (do_run_entity) do_run_entity(server, entity);
}

void RecordingGame::end_client_frame(Server&, std::uint16_t) {}

void RecordingGame::record_lag_compensation(Server&) { note("record_lag_compensation"); }

void RecordingGame::finish_disconnects(Server&) { note("finish_disconnects"); }

bool RecordingGame::has_world() const { return world; }

// The parameter hides the member of the same name, hence this->record for the recording flag. The
// link itself is stored whether or not calls are logged, because linked_bounds may answer from it;
// linking a number again replaces its earlier record.
void RecordingGame::link(std::uint16_t number, const LinkRecord& record) {
  if (this->record) note(fmt::format("link {}", number));
  linked[number] = record;
}

// Logs the call and leaves linked untouched, so a link record, and any bounds derived from it,
// outlast an unlink.
void RecordingGame::unlink(std::uint16_t number) { note(fmt::format("unlink {}", number)); }

void RecordingGame::unlink_with_children(std::uint16_t number) { note(fmt::format("unlink_with_children {}", number)); }

void RecordingGame::release_turret_user(std::uint16_t number) { note(fmt::format("release_turret_user {}", number)); }

void RecordingGame::free_script_object(std::uint16_t number) { note(fmt::format("free_script_object {}", number)); }

std::optional<InlineModel> RecordingGame::inline_model(std::uint16_t index) const {
  const auto it = inline_models.find(index);
  if (it == inline_models.end()) return std::nullopt;
  return it->second;
}

void RecordingGame::setup_item(std::uint16_t number) { note(fmt::format("setup_item {}", number)); }

std::optional<std::string> RecordingGame::teleport(Server&, std::uint16_t client, const Vec3& p) {
  note(fmt::format("teleport {} {} {} {}", client, p[0], p[1], p[2]));
  return std::nullopt;
}

std::optional<std::string> RecordingGame::devtele(Server&, std::uint16_t client, std::uint16_t target, float distance) {
  note(fmt::format("devtele {} {} {}", client, target, distance));
  return std::nullopt;
}

std::optional<std::string> RecordingGame::devtele_trigger(Server&, std::uint16_t client, std::string_view name) {
  note(fmt::format("devtele_trigger {} {}", client, name));
  return std::nullopt;
}

void RecordingGame::damage(Server&, const DamageEvent& e) {
  note(fmt::format("damage {} {} {} {} {}", e.victim, e.attacker, e.amount, e.means_of_death, e.weapon));
}

std::optional<std::string> RecordingGame::launch_grenade(Server&, std::uint16_t client, std::uint32_t weapon, const Vec3& start,
                                                         const Vec3& v, std::int32_t fuse_ms) {
  note(fmt::format("launch_grenade {} {} {} {} {} {} {} {} {}", client, weapon, start[0], start[1], start[2], v[0], v[1],
                   v[2], fuse_ms));
  return std::nullopt;
}

void RecordingGame::notify_damage_triggers(Server&, std::uint16_t attacker, const Vec3& a, const Vec3& b, std::int32_t damage,
                                           std::uint32_t mod) {
  note(fmt::format("notify_damage_triggers {} {} {} {} {} {} {} {} {}", attacker, a[0], a[1], a[2], b[0], b[1], b[2],
                   damage, mod));
}

// The log shows whether an origin was given, not its coordinates, and "-" for a missing icon. A
// test that needs the position or a failure result uses the hook, whose answer is returned as it
// is.
std::optional<std::string> RecordingGame::set_objective(Server& server, std::uint32_t index, std::string_view state,
    std::optional<Vec3> origin, std::optional<std::string_view> icon) {
  note(fmt::format("set_objective {} {} {} {}", index, state, origin.has_value(), icon.value_or("-")));
  if (do_set_objective) return do_set_objective(server, index, state, origin, icon);
  return std::nullopt;
}

// A weapon's index is its position in the weapons list: with {"a", "b"}, "b" gives 1. The
// comparison is exact, including case, and the first of two equal names wins.
std::optional<std::uint32_t> RecordingGame::weapon_index(const Server&, std::string_view name) const {
  const auto it = std::ranges::find(weapons, name);
  if (it == weapons.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - weapons.begin());
}

bool RecordingGame::give_weapon(Server&, std::uint16_t client, std::uint32_t weapon, bool max_ammo) {
  note(fmt::format("give_weapon {} {} {}", client, weapon, max_ammo));
  return true;
}

void RecordingGame::set_bot_input(Server&, std::uint16_t client, const BotInput& input) {
  note(fmt::format("set_bot_input {} buttons={} ms={} weapon={}", client, input.buttons, input.duration_ms, input.weapon));
}

void RecordingGame::queue_hardpoint_call(Server&, std::uint32_t function, std::uint16_t client, std::string_view weapon) {
  note(fmt::format("queue_hardpoint_call {} {} {}", function, client, weapon));
}

std::vector<std::string> RecordingGame::helicopter_status(const Server&) const { return helicopters; }

// Passes just the two end points to the hook; the box, the entity to pass and the mask are
// ignored. A test that depends on those uses sweep_box instead. Without a hook the result is 1.0.
float RecordingGame::trace_box(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&, std::uint16_t, std::uint32_t) const {
  return trace ? trace(start, end) : 1.0f;
}

// Shares the line_trace hook with trace_point, so one hook answers both kinds of query and cannot
// tell them apart. Without it the result is a default WorldTrace.
WorldTrace RecordingGame::trace_line(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const {
  return line_trace ? line_trace(start, end, pass, mask) : WorldTrace{};
}

WorldTrace RecordingGame::trace_point(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const {
  return line_trace ? line_trace(start, end, pass, mask) : WorldTrace{};
}

std::uint32_t RecordingGame::point_contents(const Vec3& point, std::uint16_t pass, std::uint32_t mask) const {
  return contents_at ? contents_at(point, pass, mask) : 0;
}

WorldTrace RecordingGame::sweep_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                                    std::uint32_t mask) const {
  return box_sweep ? box_sweep(start, end, mins, maxs, pass, mask) : WorldTrace{};
}

// Bounds set by the test take precedence over a link. Otherwise, if bounds_from_links is on, the
// box comes from the link record; an entity with neither has no bounds.
std::optional<WorldBounds> RecordingGame::linked_bounds(std::uint16_t number) const {
  const auto it = bounds.find(number);
  if (it != bounds.end()) return it->second;
  const auto link = linked.find(number);
  if (!bounds_from_links || link == linked.end()) return std::nullopt;
  const LinkRecord& r = link->second;
  // The linked box is widened by one unit on every side. On one axis, origin 100 with mins -16 and
  // maxs 16 gives 83 to 117.
  return WorldBounds{{r.origin[0] + r.mins[0] - 1, r.origin[1] + r.mins[1] - 1, r.origin[2] + r.mins[2] - 1},
                     {r.origin[0] + r.maxs[0] + 1, r.origin[1] + r.maxs[1] + 1, r.origin[2] + r.maxs[2] + 1}};
}

BoxPlacement RecordingGame::test_position(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                                          std::uint32_t mask) const {
  return position_test ? position_test(point, mins, maxs, pass, mask) : BoxPlacement{};
}

FakeNetwork::FakeNetwork(platform::ManualClock& clock) : clock_(clock) {}

// Appends commands whose times rise by one: count 3 from 50 queues 50, 51 and 52 behind whatever
// is already waiting. The other fields keep their defaults, and a count of zero or less adds
// nothing.
void FakeNetwork::queue_usercmds(std::uint16_t client, int count, std::int32_t first_time) {
  for (int i = 0; i < count; ++i) {
    UserCmd command;
    command.time = first_time + i;
    usercmds[client].push_back(command);
  }
}

bool FakeNetwork::has_network() const { return network; }

std::optional<ClientNetRecord> FakeNetwork::client_record(std::uint16_t client) const {
  const auto it = records.find(client);
  if (it == records.end()) return std::nullopt;
  return it->second;
}

// Behaves as if the whole timeout passed without real waiting: it logs the timeout and moves the
// clock forward by it. The during_pass hook runs afterwards, so it sees the time at the end of the
// wait.
void FakeNetwork::handle_packet(Server&, std::chrono::nanoseconds timeout) {
  waits.push_back(timeout);
  clock_.advance(timeout);
  if (during_pass) during_pass();
}

// Moves commands out in arrival order until the span is full or the queue is empty, and returns
// how many were written. With 5 queued and room for 3, successive calls give 3, then 2, then 0;
// nothing is dropped for lack of room.
std::size_t FakeNetwork::take_usercmds(std::uint16_t client, std::span<UserCmd> out) {
  auto& queue = usercmds[client];
  std::size_t count = 0;
  while (count < out.size() && !queue.empty()) {
    out[count++] = queue.front();
    queue.pop_front();
  }
  return count;
}

std::optional<std::int32_t> FakeNetwork::oldest_archived_time() const { return oldest_archive; }

bool FakeNetwork::is_occupied(std::uint16_t client) const { return occupied.contains(client); }

// The view points into the stored name, so it must not be used after the slot is emptied or
// renamed. An unoccupied slot gives an empty view.
std::string_view FakeNetwork::client_name(std::uint16_t client) const {
  const auto it = occupied.find(client);
  return it == occupied.end() ? std::string_view() : std::string_view(it->second);
}

void FakeNetwork::send_error(std::uint16_t client, std::string_view text) { calls.push_back(fmt::format("error {} {}", client, text)); }

// Frees the slot for is_occupied and client_name but leaves any record in net_clients, so
// take_clients would still hand that record over.
void FakeNetwork::empty_client(std::uint16_t client) {
  calls.push_back(fmt::format("empty {}", client));
  occupied.erase(client);
}

void FakeNetwork::print_to_others(std::uint16_t client, std::string_view text) {
  calls.push_back(fmt::format("print_to_others {} {}", client, text));
}

void FakeNetwork::flush_commands(Server&) { calls.emplace_back("flush_commands"); }

// Logs first and then charges snapshot_cost to the clock, which lets a test make sending the slow
// part of a frame.
void FakeNetwork::send_snapshots(Server&, std::int32_t level_time) {
  calls.push_back(fmt::format("send_snapshots {}", level_time));
  clock_.advance(snapshot_cost);
}

void FakeNetwork::deliver_game_messages(Server&) { calls.emplace_back("deliver_game_messages"); }

void FakeNetwork::discard_unsent(Server&) { calls.emplace_back("discard_unsent"); }

void FakeNetwork::send_set_dvar(std::string_view name, std::string_view text) {
  calls.push_back(fmt::format("SetDvar {} {}", name, text));
}

void FakeNetwork::send_flatlines() {
  if (on_flatline) on_flatline();
}

// Points into the fake's own optional list, or is null when the test gave none, so replacing or
// resetting bans invalidates the pointer.
BanList* FakeNetwork::ban_list() { return bans ? &*bans : nullptr; }

void FakeNetwork::request_heartbeat() { ++heartbeats_requested; }

// Fills both tables that describe a client: net_clients for the record that can be carried and
// occupied for the name lookup. The address text has to parse, since the result is dereferenced
// unchecked. The returned reference is to the table's own entry, so a test can adjust it until
// take_clients empties the table.
FakeNetwork::NetRecord& FakeNetwork::add_client(std::uint16_t slot, std::string name, std::string_view address) {
  NetRecord& record = net_clients[slot];
  record.name = std::move(name);
  record.session.remote = *net::parse_address(address);
  occupied[slot] = record.name;
  return record;
}

// First half of carrying clients over to another server; put_client is the second. Ownership of
// the records passes to the caller and both tables end up empty, so the slots read as unoccupied
// afterwards.
std::vector<TakenClient> FakeNetwork::take_clients() {
  calls.emplace_back("take_clients");
  std::vector<TakenClient> taken;
  for (auto& [slot, record] : net_clients) {
    TakenClient& client = taken.emplace_back();
    client.slot = slot;
    // Name and address are copied out before the record is moved below; read after the move, the
    // name could be empty.
    client.name = record.name;
    client.address = record.session.remote;
    client.record = std::make_unique<CarriedNetRecord>(std::move(record));
  }
  net_clients.clear();
  occupied.clear();
  return taken;
}

void FakeNetwork::resize_clients(std::size_t limit) { calls.push_back(fmt::format("resize_clients {}", limit)); }

// Installs a record made by take_clients in the given slot, which may differ from its old one. The
// texts are added to the record's reliable queue, behind anything already there, before it is
// stored.
void FakeNetwork::put_client(std::uint16_t client, std::unique_ptr<CarriedRecord> held, std::vector<std::string> texts) {
  calls.push_back(fmt::format("put_client {}", client));
  // The cast to a reference throws std::bad_cast if the held record is of another type, so a
  // mix-up of network implementations ends the test instead of corrupting the record.
  NetRecord& record = dynamic_cast<CarriedNetRecord&>(*held).record;
  for (const std::string& text : texts) net::session::queue_reliable(record.session.reliable, text);
  // The name has to be copied before the next statement moves the record away.
  occupied[client] = record.name;
  net_clients[client] = std::move(record);
}

void FakeNetwork::send_error_to(const net::Address& to, std::string_view text) {
  calls.push_back(fmt::format("error_to {} {}", net::format_address(to), text));
}

// Logs the command as one line and gives a few words an effect. The line starts with word and
// takes the arguments from index 1, because words[0] is the command itself. "map" with a name
// starts that map, "echo" prints its first argument or an empty line, and "fail x" returns the
// error "fail: fail x". Anything else, including "map" alone, succeeds without effect.
std::optional<std::string> RecordingVocabulary::exec(Server& server, std::string_view word, std::span<const std::string> words) {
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

std::expected<GameFiles, std::string> FakeContent::open_game_files(const std::filesystem::path& install,
                                                                   std::string_view fs_game) {
  opened.push_back(fmt::format("{} {}", install.string(), fs_game));
  return game_files;
}

// The hook runs before base_zones is copied for the result, so it can still change what this call
// returns.
std::expected<std::vector<ZoneLoad>, std::string> FakeContent::load_base_zones(Server& server) {
  if (on_base_zones) on_base_zones(server);
  return base_zones;
}

std::optional<std::string> FakeContent::find_raw_file(const Server&, std::string_view path) {
  const auto it = zone_files.find(path);
  if (it == zone_files.end()) return std::nullopt;
  return it->second;
}

// Distinguishes three outcomes: an error for a path in unreadable, a successful empty optional for
// a missing file, and the text for a present one. The unreadable set is checked first, so a file
// listed in both places fails to read.
std::expected<std::optional<std::string>, std::string> FakeContent::read_search_path(const Server&, std::string_view path) {
  if (unreadable.contains(path)) return std::unexpected(std::string("read failed"));
  const auto it = search_path_files.find(path);
  if (it == search_path_files.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

// A clip map set by the test overrides the loaded map's; with neither the result is null. The
// lookup needs no check for a missing entry because load_map_zone sets loaded_map after confirming
// that the map is known.
std::shared_ptr<const assets::zone::Clipmap> FakeContent::clip_map(const Server&) {
  if (clip || !loaded_map) return clip;
  return maps.find(*loaded_map)->second.clip_map;
}

std::shared_ptr<const assets::zone::XAnimParts> FakeContent::find_animation(const Server&, std::string_view name) {
  const auto it = animations.find(name);
  return it == animations.end() ? nullptr : it->second;
}

// Looks the name up in lower case, so the keys of weapon_assets must be lower case to be found.
std::shared_ptr<const assets::zone::ZoneWeaponDef> FakeContent::find_weapon(const Server&, std::string_view name) {
  const auto it = weapon_assets.find(util::to_lower(name));
  return it == weapon_assets.end() ? nullptr : it->second;
}

// The common files of the map added last replace those of earlier maps, while zone_files
// accumulates and newer text wins for the same path. The map's own map_files are not entered
// there; loaded_zones reports them once the map is loaded.
void FakeContent::add_map(testkit::MapFixture map) {
  common_files = map.common_files;
  for (const auto& [path, text] : common_files) zone_files[path] = text;
  // The key is read from map before the assignment moves its contents.
  maps[map.name] = std::move(map);
}

// Maps added to the fake count as present; for other names the base class decides.
bool FakeContent::fastfile_exists(const Server& server, std::string_view map) const {
  return maps.contains(map) || ContentSeam::fastfile_exists(server, map);
}

// The attempt is logged and the previous map dropped before the name is checked, so a failed load
// leaves no map loaded rather than the old one.
std::expected<void, std::string> FakeContent::load_map_zone(Server&, std::string_view map) {
  zone_loads.emplace_back(map);
  loaded_map.reset();
  if (!maps.contains(map)) return std::unexpected(fmt::format("no fastfile for {}", map));
  loaded_map = std::string(map);
  return {};
}

// Common files and archives are reported even with no map loaded; the map's files are added just
// when there is one.
LoadedZones FakeContent::loaded_zones(const Server&) {
  LoadedZones zones;
  for (const auto& [path, text] : common_files) zones.common_files.push_back({path, text});
  if (game_files) zones.archives = game_files->archives;
  if (!loaded_map) return zones;
  const testkit::MapFixture& map = maps.find(*loaded_map)->second;
  for (const auto& [path, text] : map.map_files) zones.map_files.push_back({path, text});
  return zones;
}

// Unreadable paths are listed too, after the readable ones, so a test can have a file that is
// found by a listing and then fails to read.
std::vector<std::string> FakeContent::list_search_path(const Server&, std::string_view suffix) {
  std::vector<std::string> found;
  for (const auto& [path, text] : search_path_files) {
    if (path.ends_with(suffix)) found.push_back(path);
  }
  for (const std::string& path : unreadable) {
    if (path.ends_with(suffix)) found.push_back(path);
  }
  return found;
}

std::optional<std::string> FakeContent::build_level_tables(Server&) { return tables_error; }

const content::ContentRegistry* FakeContent::content_registry() const { return registry; }

// Builds the four fakes, lets the options replace the game or the network, and constructs the
// server. After a failed construction server is null and error holds the reason; this also fails
// the test unless may_fail is set.
ServerFixture::ServerFixture(ServerFixtureOptions options) {
  auto game_fake = std::make_unique<RecordingGame>();
  auto network_fake = std::make_unique<FakeNetwork>(clock);
  auto vocabulary_fake = std::make_unique<RecordingVocabulary>();
  auto content_fake = std::make_unique<FakeContent>();
  game_fake->clock = &clock;
  // The raw pointers are taken while the fixture still owns the fakes, because the unique_ptrs are
  // moved into the config below.
  game = game_fake.get();
  network = network_fake.get();
  vocabulary = vocabulary_fake.get();
  content = content_fake.get();
  ServerConfig config;
  config.clock = &clock;
  config.startup_commands = std::move(options.startup_commands);
  config.cvar_table = options.cvars;
  if (options.game_rules) {
    // The recorder is destroyed with this constructor when real game rules are used, so the
    // pointer is cleared to keep tests from reaching it.
    game = nullptr;
    config.game = options.game_rules();
  } else {
    config.game = std::move(game_fake);
  }
  // A ready network state takes priority over a factory if both are given. Either way the fake is
  // not used and network becomes null.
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
  // A network factory implies binding. The test looks at config.make_network because the option
  // has already been moved from.
  config.bind_network = options.bind_network || config.make_network != nullptr;
  // Runs before construction, so files and zones set up here are available to the server's
  // startup.
  if (options.content) options.content(*content);
  auto made = construct(std::move(config));
  if (!made && !options.may_fail) ADD_FAILURE() << made.error();
  if (!made) error = made.error();
  server = made ? std::move(*made) : nullptr;
  // Construction's own lines are dropped: tests look at what follows.
  if (server && !options.keep_construction_lines) server->console_output.clear();
}

// Starts a map without leaving its start-up lines in the pending output: the length is noted first
// and the output cut back to it, so earlier lines survive.
void ServerFixture::start_map(std::string_view name) {
  const std::size_t kept = server->console_output.size();
  begin_map(*server, name);
  server->console_output.resize(kept);
}

// Goes through change_map, keeps the console lines it prints and turns an error into a test
// failure, whereas start_map calls begin_map directly and reports nothing.
void ServerFixture::load_map(std::string_view name) {
  if (auto error = server::change_map(*server, name)) ADD_FAILURE() << *error;
}

// Puts a client straight into the game without the connect steps, and replaces the entity of the
// same number with a fresh player. The at() calls throw for a number outside the level's tables,
// so a map normally has to be started first.
GameClient& ServerFixture::client_in_game(std::uint16_t number, std::string_view name) {
  GameClient& client = server->level.clients.at(number);
  client.connection_state = GameClient::kInGame;
  client.name = std::string(name);
  server->level.entities.at(number) = game::new_entity(EntityKind::Player, "player");
  return client;
}

// A client in game that also owns a BotState, named after its slot: number 3 becomes "bot3".
GameClient& ServerFixture::bot_in_game(std::uint16_t number) {
  GameClient& client = client_in_game(number, fmt::format("bot{}", number));
  client.bot = std::make_unique<BotState>();
  return client;
}

// Joins the history and the output still pending, in that order, so a test sees its lines whether
// or not they have been flushed.
std::vector<std::string> ServerFixture::console() const {
  std::vector<std::string> lines(server->console_history.begin(), server->console_history.end());
  lines.insert(lines.end(), server->console_output.begin(), server->console_output.end());
  return lines;
}

}  // namespace server::testing
