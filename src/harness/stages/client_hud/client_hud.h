// The voice bot of the client-HUD stage: a headless game client that joins a running match over UDP and
// talks, a steady 400 Hz tone as voice blocks, so that a controlled client in the same match has a talking
// player to show. It runs on a thread of its own, answers the team and class menus, sends a usercmd each
// pass and, once it has seen its own player, one voice block per 20 ms of wall-clock time, catching up
// after a late pass. It never looks at the audio it receives.
//
//   auto bot = harness::client_hud::voice_bot(server_address, install);
//   while (bot->client_number() == kNoClientNumber) ...;
//   bot->stop();   // or let the handle go
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/voice.h"

namespace harness::client_hud {

inline constexpr std::uint32_t kNoClientNumber = 0xFFFF'FFFF;
inline constexpr std::uint16_t kVoiceBotQport = 6400;
inline constexpr std::uint32_t kSampleRate = 8'000;
inline constexpr float kToneHz = 400.0f;
inline constexpr float kToneAmplitude = 8'000.0f;
inline constexpr std::uint64_t kBlockMs = 20;
inline constexpr std::chrono::milliseconds kPassWait{20};

// The tone's state: blocks made, when the next one is due, the codec's carried state.
struct Tone {
  std::uint64_t blocks = 0;
  std::optional<std::uint64_t> next_due_ms;  // none until the bot first speaks
  net::voice::EncoderState encoder;
};

// Sample n of the tone.
std::int16_t tone_sample(std::uint64_t n);
// Every block due by `now_ms` (the first call makes one at once), in order.
std::vector<net::voice::VoiceBlock> due_blocks(Tone& tone, std::uint64_t now_ms);

struct BotShared {
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> client_number{kNoClientNumber};
};

// One pass of the bot after its pump: menu answers, its own number, a usercmd, voice once it knows itself.
struct BotPass {
  std::int32_t command_time = 0;
  std::uint64_t menu_answers = 0;  // the class answers' rotation
  Tone tone;
};
void bot_pass(net::ServerConnection& connection, BotPass& pass, BotShared& shared);

// The thread's body: passes until the stop flag is set, then the disconnect.
void voice_bot_loop(net::ServerConnection connection, std::shared_ptr<BotShared> shared);

class VoiceBot {
 public:
  VoiceBot(std::shared_ptr<BotShared> shared, std::jthread thread) : shared_(std::move(shared)), thread_(std::move(thread)) {}
  VoiceBot(VoiceBot&&) = default;
  VoiceBot& operator=(VoiceBot&&) = default;
  ~VoiceBot() { stop(); }
  // kNoClientNumber until the bot has seen its own player.
  std::uint32_t client_number() const { return shared_->client_number.load(); }
  // Sets the flag and joins the thread.
  void stop();

 private:
  std::shared_ptr<BotShared> shared_;
  std::jthread thread_;
};

// Opens the install's search path for the pure checksum, binds the bot's socket and starts its thread.
std::expected<VoiceBot, std::string> voice_bot(const net::Address& server, const std::filesystem::path& install);

// "{name}={new} (was {old})" in JSON notation for each member of `now` in key order, but "ok" and "id", that
// `before` lacks (old: null) or holds a different value under: what a HUD state change altered.
std::vector<std::string> changed_fields(const nlohmann::json& now, const nlohmann::json& before);

// The texts of an array that name HUD art: those beginning "hud_" (the prefix alone counts), in order;
// nothing for a value that is no array.
std::vector<std::string> hud_names(const nlohmann::json& value);

// The HUD's compass counters at one moment.
struct Counts {
  std::uint64_t fire_pings = 0;
  std::uint64_t flag_pings = 0;
  std::uint64_t marks = 0;
  bool operator==(const Counts&) const = default;
};
// "Counts { fire_pings: 1, flag_pings: 0, marks: 2 }": how failure texts show the counters.
std::string counts_text(const Counts& counts);

}  // namespace harness::client_hud
