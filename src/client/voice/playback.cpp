#include <algorithm>

#include "audio/engine/engine.h"
#include "client/voice/voice.h"
#include "logging/dedup.h"
#include "logging/log.h"

namespace voice {
namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;
// A 16-bit step forward of this much or more is a block from the past: a repeat gives 0xFFFF.
constexpr std::uint16_t kLateGap = 0x8000;
constexpr std::array<float, net::voice::kBlockSamples> kSilence{};

std::uint64_t speaker_field(std::uint8_t speaker) { return speaker; }

// The room queued beyond the pre-buffer: one block, and the silence of the longest gap filled.
constexpr std::size_t kPreBufferRoom = kPreBufferSamples + net::voice::kBlockSamples * (kMaxFilledBlocks + 1);

SpeakerState* find_or_add(VoicePlayback& playback, std::uint8_t speaker, std::uint16_t sequence, Clock now,
                          sound::SoundState& sound) {
  if (const auto found = playback.speakers.find(speaker); found != playback.speakers.end()) return &found->second;
  if (playback.speakers.size() >= kMaxSpeakers) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "speakers", kTarget, "too many speakers; voice dropped", {{"speaker", speaker_field(speaker)}});
    return nullptr;
  }
  audio::AudioEngine* engine = sound::ready_engine(sound);
  audio::RingWriter voice =
      engine ? audio::engine::play_voice_stream(*engine, kVoiceRate, kVoiceChannel) : audio::RingWriter{};
  if (!voice.is_open() || voice.reader_gone()) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "pipe", kTarget, "no mixer voice for a speaker", {{"speaker", speaker_field(speaker)}});
    return nullptr;
  }
  SpeakerState state{.speaker = speaker, .pre_buffer = {}, .last_block_time = now, .voice = std::move(voice),
                     .next_sequence = sequence, .started = false};
  state.pre_buffer.reserve(kPreBufferRoom);
  return &playback.speakers.emplace(speaker, std::move(state)).first->second;
}

void push(SpeakerState& speaker, std::span<const float> samples) {
  if (speaker.started) {
    speaker.voice.write(samples);  // what does not fit is lost
    return;
  }
  speaker.pre_buffer.insert(speaker.pre_buffer.end(), samples.begin(), samples.end());
}

void end_speaker(SpeakerState& speaker, sound::SoundState& sound) { sound::end_voice_stream(sound, speaker.voice); }

}  // namespace

void decode(VoicePlayback& playback, const ReceivedBlock& block, float volume, Clock now, sound::SoundState& sound) {
  playback.last_heard.insert_or_assign(block.speaker, now);
  const std::optional<net::voice::BlockSamples> decoded = net::voice::decode_block(block.block);
  if (!decoded) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "decode", kTarget, "undecodable voice frame dropped", {{"speaker", speaker_field(block.speaker)}});
    return;
  }
  SpeakerState* speaker = find_or_add(playback, block.speaker, block.sequence, now, sound);
  if (speaker == nullptr) return;

  if (now - speaker->last_block_time > kRebufferGap) {
    // A pause ends the stream: buffering starts again and the sequence is taken afresh, so that a talker
    // whose numbering restarted (a reconnect) is not taken for one sending from the past.
    speaker->started = false;
    speaker->pre_buffer.clear();
    speaker->next_sequence = block.sequence;
  }
  const auto gap = static_cast<std::uint16_t>(block.sequence - speaker->next_sequence);
  if (gap >= kLateGap) {
    // Late or repeated: playing it would put it after newer speech and add silence for a gap that is not one.
    ++playback.late_blocks;
    return;
  }
  speaker->last_block_time = now;
  speaker->next_sequence = static_cast<std::uint16_t>(block.sequence + 1);

  if (speaker->started && gap >= 1 && gap <= kMaxFilledBlocks) {
    for (std::uint16_t i = 0; i < gap; ++i) push(*speaker, kSilence);
  }
  std::array<float, net::voice::kBlockSamples> samples{};
  const float scale = kSampleScale * volume;
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((*decoded)[i]) * scale;
  push(*speaker, samples);

  if (!speaker->started && speaker->pre_buffer.size() >= kPreBufferSamples) {
    speaker->voice.write(speaker->pre_buffer);
    speaker->pre_buffer.clear();
    speaker->started = true;
  }
}

void expire_speakers(VoicePlayback& playback, Clock now, sound::SoundState& sound) {
  for (auto it = playback.speakers.begin(); it != playback.speakers.end();) {
    if (now - it->second.last_block_time > kSpeakerExpiry) {
      end_speaker(it->second, sound);
      it = playback.speakers.erase(it);
    } else {
      ++it;
    }
  }
}

void drain_speakers(VoicePlayback& playback, sound::SoundState& sound) {
  for (auto& [number, speaker] : playback.speakers) end_speaker(speaker, sound);
  playback.speakers.clear();
}

}  // namespace voice
