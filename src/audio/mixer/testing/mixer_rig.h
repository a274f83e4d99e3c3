// A mixer on the test's own thread: commands posted as the engine would, blocks rendered on demand, the
// retired notices collected. Header only, for tests.
//
//   audio::testing::MixerRig rig(48'000, {{.name = "music"}});
//   rig.post(audio::testing::memory_play(1, sound));
//   const std::vector<float> out = rig.render(512);   // 512 stereo frames
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/mixer/mixer.h"

namespace audio::testing {

// A direct voice of a decoded sound at full volume, unpanned (input 0 to both sides at 1).
inline command::Play memory_play(std::uint32_t voice_id, std::shared_ptr<const DecodedSound> sound,
                                 std::uint8_t channel = 0) {
  command::Play play;
  play.source = MemorySource{std::move(sound)};
  play.gain_matrix = {1, 1, 0, 0};
  play.voice_id = voice_id;
  play.channel = channel;
  return play;
}

class MixerRig {
 public:
  explicit MixerRig(std::uint32_t sample_rate = 48'000, std::vector<ChannelDef> channels = {{.name = "default"}})
      : parts_(mixer::new_mixer(sample_rate, channels)) {}

  Mixer& mixer() { return *parts_.mixer; }
  MixerStats& stats() { return *parts_.stats; }
  CommandQueue& commands() { return *parts_.commands; }

  bool post(AudioCommand command) { return parts_.commands->try_push(std::move(command)); }
  // `frames` stereo frames through one mix call.
  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(2 * frames);
    mixer::mix(*parts_.mixer, out);
    return out;
  }
  // Every notice waiting in the retire queue.
  std::vector<VoiceRetired> retired() {
    std::vector<VoiceRetired> all;
    while (auto notice = parts_.retired->try_pop()) all.push_back(std::move(*notice));
    return all;
  }
  const Voice* voice(std::uint32_t id) const {
    for (const Voice& v : parts_.mixer->voices) {
      if (!v.is_free() && v.id == id) return &v;
    }
    return nullptr;
  }

 private:
  MixerParts parts_;
};

}  // namespace audio::testing
