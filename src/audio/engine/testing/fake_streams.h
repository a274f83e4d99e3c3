// A stream decoder the test plays by hand: every stream the engine opens gets a ring whose writer the test
// keeps and feeds, or the open fails with the test's text. Header only, for tests.
//
//   auto streams = std::make_shared<audio::testing::FakeStreams>();
//   audio::AudioEngine engine = audio::engine::start(std::move(bank), false, {.streams = streams});
//   audio::engine::play(engine, "music_intro", {});
//   streams->opened.at(0).writer.write(samples);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine/streams.h"
#include "audio/ring/ring.h"

namespace audio::testing {

class FakeStreams final : public StreamService {
 public:
  struct Opened {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::string extension;
    bool looping = false;
    float start_fraction = 0;
    RingWriter writer;
  };

  std::uint32_t sample_rate = 48'000;
  std::uint32_t channel_count = 1;
  std::optional<std::uint32_t> length_ms;
  std::optional<std::string> fail_with;
  std::vector<Opened> opened;

  util::Result<OpenedStream> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::string_view extension,
                                  bool looping, float start_fraction) override {
    if (fail_with) return util::fail(*fail_with);
    RingEnds ring = make_sample_ring(131'072);
    opened.push_back({std::move(bytes), std::string(extension), looping, start_fraction, std::move(ring.writer)});
    return OpenedStream{std::move(ring.reader), sample_rate, channel_count, length_ms};
  }
};

}  // namespace audio::testing
