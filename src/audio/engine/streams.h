// What the engine needs of the stream decoder: a sound file opened for streaming, its first samples decoded
// on the calling thread and its job handed to the decoder thread, which keeps the returned ring topped up.
// The decoder back end implements it; tests feed rings by hand. Client only.
//
//   auto opened = streams.open(bytes, "mp3", /*looping=*/false, /*start_fraction=*/0);
//   if (opened) play.source = audio::RingSource{std::move(opened->reader), opened->sample_rate, ...};
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/ring/ring.h"
#include "util/error.h"

namespace audio {

struct OpenedStream {
  RingReader reader;              // interleaved samples at sample_rate: mono, or left/right pairs
  std::uint32_t sample_rate = 0;
  std::uint32_t channel_count = 1;  // 1 or 2
  std::optional<std::uint32_t> length_ms;
};

class StreamService {
 public:
  virtual ~StreamService() = default;
  // The failure text is the decoder's own ("not a sound file: ...", "empty sound file" and the others).
  virtual util::Result<OpenedStream> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                          std::string_view extension, bool looping, float start_fraction) = 0;
};

}  // namespace audio
