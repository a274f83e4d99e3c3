/*
 * Runs a headless game client that speaks a tone in a match, and turns HUD state into text for
 * reports. voice_bot makes the connection and moves it into a thread, whose loop alternates
 * between pumping the network and one bot_pass. From then on the handle and the thread share only
 * the two atomics of BotShared: the handle sets the stop flag, the thread publishes the client
 * number. The text functions at the end keep no state and have no part in the bot.
 */
#include "harness/stages/client_hud/client_hud.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/listings.h"
#include "assets/vfs/search_path.h"
#include "devctrl/protocol.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "net/menu_answers.h"
#include "net/session.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "platform/clock.h"
#include "platform/thread_name.h"

namespace harness::client_hud {
namespace {

constexpr std::uint8_t kPlayerType = 1;
constexpr std::uint8_t kNormalMove = 0;

// The server leaves a viewer's own entity out of his snapshots; then his player state tells whether he
// walks the map.
bool sees_itself(const net::SnapshotFrame& frame, std::uint16_t own) {
  // An entity that is found decides alone: if its type is not the player type the answer is no,
  // and the player state is not consulted.
  if (const net::EntityState* entity = net::snapshot::find_entity(frame, own)) return entity->type == kPlayerType;
  return frame.player_state.move_type == kNormalMove;
}

}  // namespace

std::int16_t tone_sample(std::uint64_t n) {
  // At 400 Hz and 8000 samples a second one period is 20 samples: n = 5 is a quarter turn and
  // gives about 8000, n = 15 about -8000.
  const float phase = 2.0f * std::numbers::pi_v<float> * kToneHz * static_cast<float>(n) / static_cast<float>(kSampleRate);
  const float value = kToneAmplitude * std::sin(phase);
  // The clamp does nothing at the present amplitude, but it keeps the conversion to 16 bits
  // defined if the amplitude is raised.
  return static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

std::vector<net::voice::VoiceBlock> due_blocks(Tone& tone, std::uint64_t now_ms) {
  std::vector<net::voice::VoiceBlock> blocks;
  if (!tone.next_due_ms) tone.next_due_ms = now_ms;
  // Due times advance by fixed steps, not from the current time, so a late call makes up what it
  // missed. A first call at 1000 makes one block and sets 1020; a call at 1065 then makes those of
  // 1020, 1040 and 1060 and leaves 1080.
  while (*tone.next_due_ms <= now_ms) {
    net::voice::BlockSamples samples{};
    // Sample numbers run on from the blocks already made, so the wave has no jump between blocks.
    // The block count must therefore rise only after this loop, and the blocks must be encoded in
    // order because the encoder carries its state along.
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = tone_sample(tone.blocks * net::voice::kBlockSamples + k);
    blocks.push_back(net::voice::encode_block(tone.encoder, samples));
    ++tone.blocks;
    *tone.next_due_ms += kBlockMs;
  }
  return blocks;
}

// The order matters: menus are answered even before there is a time estimate, but without one the
// pass ends with no voice, usercmd or packet. Voice and usercmd are queued before the single send
// at the end.
void bot_pass(net::ServerConnection& connection, BotPass& pass, BotShared& shared) {
  auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (connected) {
    // Menu answers: how the bot picks a team and a class, and spawns.
    std::vector<net::ui::UiEvent> events(std::make_move_iterator(connected->session->game_state.events.begin()),
                                         std::make_move_iterator(connected->session->game_state.events.end()));
    // The events were only moved from and still sit in the list; clearing it keeps the next pass
    // from answering them again.
    connected->session->game_state.events.clear();
    for (const std::string& command : net::ui::menu_responses(pass.menu_answers, std::move(events), true).commands) {
      net::client::send_command(connection, command);
    }
  }
  if (!connection.view.frames.empty()) {
    const net::SnapshotFrame& newest = connection.view.frames.back().frame;
    const std::uint16_t own = net::snapshot::client_num(newest);
    // The number is never reset, so the bot goes on talking after it stops seeing itself, for
    // instance when it no longer walks the map.
    if (sees_itself(newest, own)) shared.client_number.store(own);
  }
  const std::uint64_t now = net::client::now_ms(connection);
  const auto estimate = net::view::server_time(connection.view, now);
  if (!estimate) return;
  // Command times must keep rising even when the estimate stalls or falls back: after 5000, an
  // estimate of 4990 gives 5001 and one of 5050 gives 5050. At the largest value the time stays
  // put, since adding one would overflow.
  const std::int32_t next =
      pass.command_time == std::numeric_limits<std::int32_t>::max() ? pass.command_time : pass.command_time + 1;
  pass.command_time = std::max(next, *estimate);

  // Looked up again because the calls above were given the whole connection; a change of its state
  // would leave the old pointer dangling.
  connected = std::get_if<net::connection::Connected>(&connection.state);
  if (shared.client_number.load() != kNoClientNumber) {
    // Blocks are made even when not connected and then dropped, so the tone's clock keeps up and
    // no backlog bursts out later.
    for (const net::voice::VoiceBlock& block : due_blocks(pass.tone, now)) {
      if (connected) net::session::queue_voice(*connected->session, block);
    }
  }
  if (!connected || !connection.socket) return;
  net::UserCmd command;
  command.time = pass.command_time;
  net::session::push_usercmd(*connected->session, command);
  net::session::send_client_packet(*connected->session, *connection.socket);
}

void voice_bot_loop(net::ServerConnection connection, std::shared_ptr<BotShared> shared) {
  platform::set_thread_name("voice-bot");
  BotPass pass;
  // The flag is read only between passes, so stopping waits for the current pump and pass to
  // finish. The disconnect then happens on this thread, which owns the connection.
  while (!shared->stop.load()) {
    net::client::pump_connection(connection, kPassWait);
    bot_pass(connection, pass, *shared);
  }
  net::client::close_connection(connection);
}

void VoiceBot::stop() {
  // A handle that was moved from has no shared state, and its destructor still comes through here.
  // Repeated calls are harmless, as a joined thread is no longer joinable.
  if (!shared_) return;
  // The flag must be set before the join, or the loop would never end and the join would never
  // return.
  shared_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

std::expected<VoiceBot, std::string> voice_bot(const net::Address& server, const std::filesystem::path& install) {
  auto files = assets::vfs::open(install, assets::vfs::read_language(install), "", "");
  if (!files) return std::unexpected(fmt::format("cannot open the install: {}", files.error().text()));
  const std::int32_t checksum =
      static_cast<std::int32_t>(assets::vfs::combined_checksum(assets::vfs::archive_checksums(*files, install)));
  // Port 0 lets the system pick a free port on the loopback interface.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::unexpected(fmt::format("cannot bind the speaker's socket: {}", socket.error().message()));
  net::ServerConnection connection =
      net::client::connect_to(server, std::make_unique<net::UdpTransport>(std::move(*socket)), platform::system_clock(),
                              kVoiceBotQport, "voicebot", "");
  // The checksum is filled in before the thread starts, while no one else touches the connection
  // and before the first pump.
  if (auto* connecting = std::get_if<net::connection::Connecting>(&connection.state)) connecting->connector.checksum = checksum;
  auto shared = std::make_shared<BotShared>();
  std::jthread thread(voice_bot_loop, std::move(connection), shared);
  return VoiceBot(std::move(shared), std::move(thread));
}

// Only the members of `now` are walked, so one that has vanished since `before` is not reported.
// With a = 2 now and a = 1 before, the text is "a=2 (was 1)".
std::vector<std::string> changed_fields(const nlohmann::json& now, const nlohmann::json& before) {
  std::vector<std::string> texts;
  if (!now.is_object()) return texts;
  for (const auto& [name, value] : now.items()) {
    if (!client_session::entry_changed(name, value, before)) continue;
    texts.push_back(fmt::format("{}={} (was {})", name, devctrl::protocol::to_text(value), stages::member_text(before, name)));
  }
  return texts;
}

std::vector<std::string> hud_names(const nlohmann::json& value) {
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  for (const nlohmann::json& entry : value) {
    // The type is tested first because get_ref throws on an entry that is not a string; such
    // entries are skipped.
    if (entry.is_string() && entry.get_ref<const std::string&>().starts_with("hud_")) names.push_back(entry.get<std::string>());
  }
  return names;
}

std::string counts_text(const Counts& counts) {
  // The doubled braces are how fmt writes a literal brace.
  return fmt::format("Counts {{ fire_pings: {}, flag_pings: {}, marks: {} }}", counts.fire_pings, counts.flag_pings,
                     counts.marks);
}

}  // namespace harness::client_hud
