// Voice chat on the client. Capture: the microphone opens when voice is first wanted (retried at most every
// 5 s after a failure) and closes once it has not been wanted for more than 2 s; each call reads whole frames
// of 160 samples, scales them by the player's settings, measures the level and, while the player talks,
// encodes each frame into a voice block for the next client packet. Playback: every block received from an
// unmuted speaker is decoded into that speaker's own streamed mixer voice (8,000 Hz on "menu"), after a
// pre-buffer of 80 ms; short gaps are filled with silence, late and repeated blocks are dropped, and a
// speaker silent for more than 4 s is removed. Log events use "orvik::voice". Main thread. Client only.
//
//   voice::MicCapture mic;                       // opens the default microphone when wanted
//   auto blocks = voice::capture_frame(mic, talking, open_wanted, scaler, voice::record_level(reclevel), now);
//   voice::VoicePlayback playback;
//   for (const auto& b : received) voice::decode(playback, b, 1.0f, now, sound);
//   voice::expire_speakers(playback, now, sound);
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/capture/capture.h"
#include "audio/ring/ring.h"
#include "client/sound/sound.h"
#include "net/voice.h"
#include "util/error.h"

namespace voice {

inline constexpr std::string_view kTarget = "orvik::voice";

using Clock = std::chrono::nanoseconds;  // a monotonic time

// Capture.
inline constexpr std::chrono::seconds kOpenRetry{5};
inline constexpr std::chrono::seconds kCloseAfter{2};
inline constexpr float kFullRecordLevel = 65535.0f;

using CaptureOpener = std::function<util::Result<std::unique_ptr<audio::Capture>>()>;

struct MicCapture {
  CaptureOpener open = audio::capture::open_microphone;
  std::unique_ptr<audio::Capture> stream{};
  std::optional<std::string> status_text{};  // one-shot, for the player
  std::optional<Clock> last_wanted{};
  std::optional<Clock> last_failed_open{};
  net::voice::EncoderState encoder{};
  std::uint64_t blocks_sent = 0;
  std::uint64_t frames_captured = 0;
  float level = 0;  // mean absolute sample of the last frame, 0 to 32768; 0 while closed
};

// The blocks encoded in this call. `open_wanted` asks for the device without sending.
std::vector<net::voice::VoiceBlock> capture_frame(MicCapture& capture, bool talking, bool open_wanted, float scaler,
                                                  float record_level, Clock now);
// The status text, once.
std::optional<std::string> take_status(MicCapture& capture);

// `winvoice_mic_reclevel`'s text: 65535 when the dvar is missing; else its longest leading decimal number
// (after leading white space), 0 without one or when it is not finite.
float record_level(std::optional<std::string_view> text);
// Stores reading / 32767 / 6 in slot (counter mod 6), counts, and gives the sum: the mean of the last six
// readings scaled to 0 to 1.
float level_meter(std::array<float, 6>& slots, std::uint64_t& counter, float reading);

// Playback.
inline constexpr std::size_t kMaxSpeakers = 16;
inline constexpr std::size_t kPreBufferSamples = 640;
inline constexpr std::uint32_t kVoiceRate = 8'000;
inline constexpr std::string_view kVoiceChannel = "menu";
inline constexpr std::chrono::milliseconds kRebufferGap{400};
inline constexpr std::chrono::seconds kSpeakerExpiry{4};
inline constexpr std::uint16_t kMaxFilledBlocks = 5;

struct ReceivedBlock {
  std::uint16_t sequence = 0;
  std::uint8_t speaker = 0;
  net::voice::VoiceBlock block{};
};

struct SpeakerState {
  std::uint8_t speaker = 0;
  std::vector<float> pre_buffer{};
  Clock last_block_time{};
  audio::RingWriter voice{};
  std::uint16_t next_sequence = 0;
  bool started = false;
};

struct VoicePlayback {
  std::map<std::uint8_t, SpeakerState> speakers{};  // at most kMaxSpeakers
  std::map<std::uint8_t, Clock> last_heard{};      // for the game state's talker list
  std::uint64_t late_blocks = 0;                  // late or repeated blocks dropped
};

void decode(VoicePlayback& playback, const ReceivedBlock& block, float volume, Clock now, sound::SoundState& sound);
void expire_speakers(VoicePlayback& playback, Clock now, sound::SoundState& sound);
void drain_speakers(VoicePlayback& playback, sound::SoundState& sound);

}  // namespace voice
