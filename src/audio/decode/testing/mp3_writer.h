// MP3 files for tests, encoded from float samples by libsndfile's MPEG writer (LAME) into memory; the file
// carries a LAME/Xing header with its frame count. Header only, for tests.
//
//   std::vector<std::uint8_t> file = audio::testing::encode_mp3(samples, 44'100, 2);
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace audio::testing {

// Libsndfile writes through callbacks into a growable byte buffer that acts as the file, so no
// temporary file is needed. Returns an empty vector when the encoder cannot be opened; the tests
// check for that before they use the file.
inline std::vector<std::uint8_t> encode_mp3(std::span<const float> interleaved, int sample_rate, int channels) {
  struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
  } sink;
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(static_cast<Sink*>(u)->bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
    auto* s = static_cast<Sink*>(u);
    const sf_count_t base = whence == SEEK_CUR ? static_cast<sf_count_t>(s->position)
                            : whence == SEEK_END ? static_cast<sf_count_t>(s->bytes.size())
                                                 : 0;
    s->position = static_cast<std::size_t>(base + offset);
    return base + offset;
  };
  io.read = [](void* out, sf_count_t count, void* u) -> sf_count_t {
    auto* s = static_cast<Sink*>(u);
    // Clamping the position first keeps the subtraction from wrapping when a seek went past the
    // end: with 100 bytes, position 90 leaves 10 to read and position 120 leaves 0.
    const std::size_t n = std::min(static_cast<std::size_t>(count), s->bytes.size() - std::min(s->position, s->bytes.size()));
    if (n > 0) std::memcpy(out, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<sf_count_t>(n);
  };
  io.write = [](const void* in, sf_count_t count, void* u) -> sf_count_t {
    auto* s = static_cast<Sink*>(u);
    const auto n = static_cast<std::size_t>(count);
    // Grows only when the write passes the end, so writing after a seek back replaces bytes in
    // place and keeps what follows.
    if (s->bytes.size() < s->position + n) s->bytes.resize(s->position + n);
    std::memcpy(s->bytes.data() + s->position, in, n);
    s->position += n;
    return count;
  };
  io.tell = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(static_cast<Sink*>(u)->position); };
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = channels;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (file == nullptr) return {};
  // The call counts frames, not floats: 882,000 stereo floats are 441,000 frames.
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
  // Closing flushes the encoder through the write callback, so the bytes are complete only after
  // it.
  sf_close(file);
  // A member of a local is not moved implicitly; without the move the whole file would be copied.
  return std::move(sink.bytes);
}

}  // namespace audio::testing
