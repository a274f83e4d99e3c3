/*
 * Builds the in-process game server, connects test clients to it and reads back the server state
 * that the stages judge. A stage alternates between running the server and calling client_tick,
 * which pumps the connection, answers menus and yields the time for the next command; the stage
 * then hands that command to send_command_packet. The time of the last command is kept in the
 * client, so successive ticks depend on each other. Helpers that need the concrete game or network
 * object cast to it and return an empty result when it is absent or of another type.
 */
#include "harness/stages/net/net_play.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "content/entity_string.h"
#include "harness/netclient/client_state.h"
#include "harness/text/text.h"
#include "net/game_state.h"
#include "net/menu_answers.h"
#include "net/session.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "server/game/play/play.h"
#include "server/main/program_seams.h"
#include "server/net/network.h"
#include "util/decimal.h"

namespace harness::stages {
namespace {

// The server and its clients share one thread, so time spent waiting here also delays the next
// server frame.
constexpr std::chrono::milliseconds kTickWait{1};
constexpr std::string_view kStageClass = "specops_mp";

// Null when the server has no game object or one with other rules, so callers must check the
// result.
const server::play::PlayRules* play_rules(const server::Server& server) {
  return dynamic_cast<const server::play::PlayRules*>(server.game.get());
}

// The menus the scripts open are answered; prints, chat and the rest mean nothing to these clients.
void answer_menus(StageClient& client, net::ClientSession& session) {
  // Answers are gathered first and sent after the loop, so the event list is not being walked
  // while send_command works on the connection that holds this session.
  std::vector<std::string> answers;
  for (const net::ui::UiEvent& event : session.game_state.events) {
    const auto* open = std::get_if<net::ui::event::OpenMenu>(&event);
    if (!open || open->name.size() <= 4) continue;
    if (open->name.starts_with("team_")) {
      answers.push_back(net::ui::menu_response(open->name, client.team));
    } else if (open->name.starts_with("changeclass")) {
      answers.push_back(net::ui::menu_response(open->name, kStageClass));
    }
  }
  // Clearing the list keeps a menu from being answered again on the next tick.
  session.game_state.events.clear();
  for (const std::string& answer : answers) net::client::send_command(client.connection, answer);
}

// A whole number gets a forced fraction, so 90 becomes "90.0". Infinity and NaN keep their plain
// text, because ".0" after them would make no sense.
std::string with_point(float value) {
  std::string text = util::shortest_decimal(value);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::expected<std::unique_ptr<server::Server>, std::string> make_game_server(const std::filesystem::path& install,
                                                                            const std::filesystem::path& data_folder) {
  const std::vector<std::string> words = {"+set", "net_port", "0"};
  server::ServerConfig config = server::main::server_config(install, words);
  config.dedicated = false;
  // Set after the command words are parsed, so this folder replaces whatever server_config chose.
  config.data_folder = data_folder;
  return server::construct(std::move(config));
}

std::optional<net::Address> server_address(const server::Server& server) {
  const auto* state = dynamic_cast<const server::NetState*>(server.network.get());
  if (!state || !state->net || !state->net->transport) return std::nullopt;
  // The server was asked for port 0, so the real port is known only from the bound socket.
  return net::Address::v4({127, 0, 0, 1}, state->net->transport->local_addr().port);
}

// Stops at the first failing line: the lines before it stay in effect and the later ones are not
// run. An empty list succeeds.
std::optional<std::string> exec_lines(server::Server& server, std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) {
    if (auto error = server::exec_text(server, line)) return std::string(line) + ": " + *error;
  }
  return std::nullopt;
}

util::Result<TwoClientStart> start_two_client_match(std::string_view stage, server::Server& server,
                                                    std::span<const std::string_view> set_up) {
  // Looked up before the set-up lines run, so a skipped stage leaves the server untouched.
  const auto address = server_address(server);
  if (!address) {
    StageReport report = StageReport::make(std::string(stage), Status::Skipped);
    report.reason = "cannot bind a UDP socket";
    return report;
  }
  // A failed set-up line is returned as a text inside a successful Result, while a failed client
  // connection becomes the Result's error. Callers have to look at both levels.
  if (auto error = exec_lines(server, set_up)) return std::move(*error);
  auto first = NetStageClient::connect(*address, 0, "");
  if (!first) return util::fail(first.error().message());
  auto second = NetStageClient::connect(*address, 1, "");
  if (!second) return util::fail(second.error().message());
  return TwoClientMatch{.a = std::move(*first), .b = std::move(*second)};
}

const sim::world::World* level_world(const server::Server& server) {
  const auto* play = play_rules(server);
  return play ? play->world() : nullptr;
}

std::shared_ptr<const sim::pm::MoveParams> live_move_params(const server::Server& server) {
  // No parameters exist to copy yet, so the caller gets a null pointer and must test for it.
  if (!server.level.move_params) return nullptr;
  return std::make_shared<const sim::pm::MoveParams>(copy_move_params(*server.level.move_params));
}

std::shared_ptr<const sim::weapon::WeaponTable> prediction_context(const server::Server& server) {
  return std::make_shared<const sim::weapon::WeaponTable>(copy_weapon_table(server.weapons));
}

// The returned view owns no text, so it must not be kept longer than the world it was taken from.
std::string_view map_entity_text(const sim::world::World& world) {
  const auto& clip_map = world.collision.clip_map;
  if (!clip_map) return {};
  return content::map_entity_text(*clip_map).value_or(std::string_view());
}

bool is_spawned(const server::Server& server, std::uint16_t client) {
  // A slot number past the end counts as not spawned, which also keeps the indexing below in
  // range.
  if (client >= server.level.clients.size()) return false;
  const server::GameClient& record = server.level.clients[client];
  return record.connection_state == server::GameClient::kInGame &&
         record.session_state == server::GameClient::kPlaying &&
         (record.team == server::GameClient::kTeamAxis || record.team == server::GameClient::kTeamAllies) &&
         record.ps.move_type == kNormalMove;
}

std::size_t connected_clients(const server::Server& server) {
  const auto* state = dynamic_cast<const server::NetState*>(server.network.get());
  if (!state || !state->net) return 0;
  // Occupied slots are counted wherever they are, so with 0 and 2 taken and 1 empty the result is
  // 2. It is not a bound for slot numbers.
  return static_cast<std::size_t>(
      std::ranges::count_if(state->net->clients, [](const auto& slot) { return slot.has_value(); }));
}

std::size_t script_error_count(const server::Server& server) { return server.script_error_log.size(); }

// Each log entry pairs a map with a text, and only the text is copied out.
std::vector<std::string> script_error_texts(const server::Server& server) {
  std::vector<std::string> texts;
  texts.reserve(server.script_error_log.size());
  for (const auto& [map, text] : server.script_error_log) texts.push_back(text);
  return texts;
}

void fail_on_script_errors(StageReport& report, std::span<const std::string> errors) {
  // A stage that already failed or was skipped keeps its own reason, which script errors must not
  // overwrite.
  if (report.status != Status::Passed || errors.empty()) return;
  std::string reason = "[";
  for (const std::string& text : errors) {
    // More than the opening bracket means that an item is already there, so commas fall only
    // between items, as in ["a", "b"].
    if (reason.size() > 1) reason += ", ";
    append_quoted(reason, text);
  }
  report.status = Status::Failed;
  report.reason = reason + "]";
}

std::string position_text(const sim::Vec3& position) {
  return "[" + with_point(position[0]) + ", " + with_point(position[1]) + ", " + with_point(position[2]) + "]";
}

std::string float_text(float value) { return util::shortest_decimal(value); }

std::expected<StageClient, net::IoError> StageClient::connect(const net::Address& server, std::uint16_t qport,
                                                              std::string name, std::string team) {
  // Port 0 gives each client a socket of its own, so several can run side by side in one process.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::unexpected(socket.error());
  return StageClient{.connection = net::client::connect_to(server, std::make_unique<net::UdpTransport>(std::move(*socket)),
                                                           platform::system_clock(), qport, std::move(name), ""),
                     .team = std::move(team)};
}

std::optional<std::int32_t> client_tick(StageClient& client, std::int32_t behind_ms) {
  net::client::pump_connection(client.connection, kTickWait);
  // Nothing in this tick reads the received commands, and without clearing they would pile up over
  // a long run.
  client.connection.received_commands.clear();
  if (auto* connected = std::get_if<net::connection::Connected>(&client.connection.state)) {
    answer_menus(client, *connected->session);
  }
  // Menus are handled above this return, so they are answered even while no snapshot has arrived.
  if (client.connection.view.frames.empty()) return std::nullopt;
  const net::SnapshotFrame& newest = client.connection.view.frames.back().frame;
  const sim::state::PlayerState& ps = newest.player_state;
  // The server leaves the viewer's own entity out of his snapshots; then his player state tells.
  const net::EntityState* own = net::snapshot::find_entity(newest, ps.client_num);
  // Once set, has_body is not cleared here: it tells that the client has had a body, not that it
  // has one now.
  if (own ? own->type == kPlayerEntity : ps.move_type == kNormalMove) {
    client.has_body = true;
    client.client_num = ps.client_num;
  }
  const auto estimate = net::view::server_time(client.connection.view, net::client::now_ms(client.connection));
  if (!estimate) return std::nullopt;
  // Command times must rise, so the floor is one past the last. At the largest 32-bit value the
  // addition would overflow, so the time stays there.
  const std::int32_t next = client.last_command_time == std::numeric_limits<std::int32_t>::max()
                                ? client.last_command_time
                                : client.last_command_time + 1;
  // With a last time of 5000 and no delay, an estimate of 5010 gives 5010, while an estimate that
  // fell back to 4990 gives 5001.
  client.last_command_time = std::max(next, *estimate - behind_ms);
  return client.last_command_time;
}

void send_command_packet(net::ServerConnection& connection, const sim::state::UserCmd& command) {
  auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (!connected || !connection.socket) return;
  // Queued before the send, so that the packet going out now can already carry this command.
  net::session::push_usercmd(*connected->session, command);
  net::session::send_client_packet(*connected->session, *connection.socket);
}

void sort_nan_last(std::vector<float>& values) {
  // A plain "less than" is false both ways for NaN, which would make it equal to every number and
  // break the ordering that sort requires. Here NaN ranks above all numbers and equal to another
  // NaN; testing a first is what makes two NaNs compare equal.
  std::ranges::sort(values, [](float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
}

float nearest_rank(std::span<const float> sorted, double q) {
  // Returning early matters, since size() - 1 on an empty span would wrap round to a huge index.
  if (sorted.empty()) return std::numeric_limits<float>::quiet_NaN();
  // For five values and q = 0.95 this rounds 3.8 to index 4, the largest. Halves round up, so four
  // values at q = 0.5 give 1.5 and index 2. q must not be negative, and a q above 1 is held to the
  // last value below.
  const auto index = static_cast<std::size_t>(std::round(q * static_cast<double>(sorted.size() - 1)));
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace harness::stages
