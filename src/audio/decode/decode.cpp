/*
 * Decodes a sound file held in memory and feeds it to a sample ring in steps. Opening a decoder
 * picks a library by the file's first bytes or extension and decodes one block straight away, so
 * an empty or unreadable file fails there; that block waits in pending_block. Opening a stream may
 * then seek, and packs decoder, file and ring writer into a job. Each refill pass empties staging
 * first, then the pending block, then newly decoded blocks, which keeps the samples in order.
 */
#include "audio/decode/decode.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "util/ascii.h"

// mpg123.h wants ssize_t and off_t from these before it is read.
#include <sys/types.h>
#include <mpg123.h>

namespace audio::decode {

// A decoded packet as the library left it: interleaved floats of every channel, in memory the codec owns until
// its next read or seek.
struct Block {
  std::span<const float> samples;
  std::uint32_t rate = 0;
  std::uint32_t channels = 1;
};

// One file's reader and decoder: each read gives the next block.
class Codec {
 public:
  virtual ~Codec() = default;
  // The block is filled only when the status is Samples; with the other two it is left as it was.
  virtual NextResult read(Block& block) = 0;
  // Counts frames from the start of the sound, one frame being one sample of every channel.
  virtual bool seek_frame(std::uint64_t frame) = 0;
};

namespace {

constexpr sf_count_t kWaveBlockFrames = 1'152;

// Everything of a decoded block that the ring carries: all of a mono or stereo block, the first two
// samples of each whole frame of a wider one.
void append_block(std::span<const float> block, std::uint32_t channels, std::vector<float>& out) {
  if (channels <= 2) {
    out.insert(out.end(), block.begin(), block.end());
    return;
  }
  // A trailing partial frame is dropped: with 6 channels and 13 samples, the frames at 0 and 6
  // give four output samples and the last input sample is left out.
  for (std::size_t i = 0; i + channels <= block.size(); i += channels) {
    out.push_back(block[i]);
    out.push_back(block[i + 1]);
  }
}


// The file's bytes as the seekable source both libraries read through.
struct MemorySource {
  std::shared_ptr<const std::vector<std::uint8_t>> file;
  std::size_t position = 0;

  std::size_t read(void* out, std::size_t wanted) {
    // A seek may leave the position beyond the end. Capping it first makes the remainder 0, where
    // a plain unsigned subtraction would wrap to a huge count: size 100 and position 130 give 100
    // - 100.
    const std::size_t n = std::min(wanted, file->size() - std::min(position, file->size()));
    if (n > 0) std::memcpy(out, file->data() + position, n);
    position += n;
    return n;
  }
  std::int64_t seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<std::int64_t>(position);
    if (whence == SEEK_END) base = static_cast<std::int64_t>(file->size());
    const std::int64_t target = base + offset;
    // A target before the start is refused without moving the position; one past the end is
    // accepted and later reads return 0 bytes.
    if (target < 0) return -1;
    position = static_cast<std::size_t>(target);
    return target;
  }
};

// PCM WAVE through libsndfile. The library keeps the address of source_, so the codec is placed on
// the heap before opening and is handed on only by pointer.
class WaveCodec final : public Codec {
 public:
  static util::Result<std::unique_ptr<WaveCodec>> open(std::shared_ptr<const std::vector<std::uint8_t>> file) {
    auto codec = std::unique_ptr<WaveCodec>(new WaveCodec(std::move(file)));
    SF_INFO info{};
    codec->sf_ = sf_open_virtual(&codec->io_, SFM_READ, &info, &codec->source_);
    // No handle exists after a failed open, so the error text is asked for with a null one. On
    // this and the later failures the unique_ptr destroys the codec, which closes any open handle.
    if (codec->sf_ == nullptr) return util::fail("not a sound file: " + std::string(sf_strerror(nullptr)));
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int minor = info.format & SF_FORMAT_SUBMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) return util::fail("not a sound file: not RIFF WAVE");
    if (minor != SF_FORMAT_PCM_U8 && minor != SF_FORMAT_PCM_16 && minor != SF_FORMAT_PCM_24 &&
        minor != SF_FORMAT_PCM_32) {
      return util::fail("unsupported codec: WAVE data that is not integer PCM");
    }
    if (info.channels < 1) return util::fail("no audio codec parameters");
    codec->info_ = info;
    // Sized for one full read, since the library writes up to kWaveBlockFrames frames of all
    // channels here.
    codec->scratch_.resize(static_cast<std::size_t>(kWaveBlockFrames) * static_cast<std::size_t>(info.channels));
    return codec;
  }
  ~WaveCodec() override {
    // Closing in the destructor body ends the library's use of source_ before the members are
    // destroyed.
    if (sf_ != nullptr) sf_close(sf_);
  }

  // A count that is not positive becomes 0, which open_decoder takes as no declared length.
  std::uint64_t declared_frames() const { return info_.frames > 0 ? static_cast<std::uint64_t>(info_.frames) : 0; }
  std::uint32_t declared_rate() const { return info_.samplerate > 0 ? static_cast<std::uint32_t>(info_.samplerate) : 0; }

  NextResult read(Block& block) override {
    // The count is in frames, not samples, and the library scales integer PCM to floats between -1
    // and 1.
    const sf_count_t frames = sf_readf_float(sf_, scratch_.data(), kWaveBlockFrames);
    if (frames <= 0) {
      // A short data chunk reads as its end; anything else the library reports is a failure.
      const int error = sf_error(sf_);
      if (error != SF_ERR_NO_ERROR) return {NextStatus::Failed, sf_error_number(error)};
      return {NextStatus::EndOfData, {}};
    }
    block.channels = static_cast<std::uint32_t>(info_.channels);
    block.samples = std::span(scratch_).first(static_cast<std::size_t>(frames * info_.channels));
    block.rate = declared_rate();
    return {NextStatus::Samples, {}};
  }

  bool seek_frame(std::uint64_t frame) override {
    return sf_seek(sf_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
  }

 private:
  explicit WaveCodec(std::shared_ptr<const std::vector<std::uint8_t>> file) : source_{std::move(file)} {
    // The callbacks capture nothing, as C function pointers require; they reach the source through
    // the user pointer passed to sf_open_virtual.
    io_.get_filelen = [](void* user) -> sf_count_t {
      return static_cast<sf_count_t>(static_cast<MemorySource*>(user)->file->size());
    };
    io_.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
      return static_cast<MemorySource*>(user)->seek(offset, whence);
    };
    io_.read = [](void* out, sf_count_t count, void* user) -> sf_count_t {
      return static_cast<sf_count_t>(static_cast<MemorySource*>(user)->read(out, static_cast<std::size_t>(count)));
    };
    io_.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io_.tell = [](void* user) -> sf_count_t {
      return static_cast<sf_count_t>(static_cast<MemorySource*>(user)->position);
    };
  }

  MemorySource source_;
  SF_VIRTUAL_IO io_{};
  SF_INFO info_{};
  SNDFILE* sf_ = nullptr;
  std::vector<float> scratch_;
};

// MPEG audio through libmpg123, built on the heap for the same reason as WaveCodec: the library
// holds the address of source_. The rate and channel count are known only once a read has met the
// stream's format.
class Mp3Codec final : public Codec {
 public:
  static util::Result<std::unique_ptr<Mp3Codec>> open(std::shared_ptr<const std::vector<std::uint8_t>> file) {
    auto codec = std::unique_ptr<Mp3Codec>(new Mp3Codec(std::move(file)));
    int error = MPG123_OK;
    codec->handle_ = mpg123_new(nullptr, &error);
    if (codec->handle_ == nullptr) return util::fail("unsupported codec: " + std::string(mpg123_plain_strerror(error)));
    mpg123_handle* h = codec->handle_;
    // Damaged frames are skipped by resyncing however far the next good one is; the library stays quiet.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
    // Clears the accepted output formats, then allows 32-bit float alone at each rate the library
    // supports. read relies on this when it views the output bytes as floats.
    mpg123_format_none(h);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    auto read = [](void* user, void* out, std::size_t count) -> ssize_t {
      return static_cast<ssize_t>(static_cast<MemorySource*>(user)->read(out, count));
    };
    auto seek = [](void* user, off_t offset, int whence) -> off_t {
      return static_cast<off_t>(static_cast<MemorySource*>(user)->seek(offset, whence));
    };
    // The reader has to be replaced before the handle is opened, because opening already uses it.
    // No cleanup callback is given, as the codec owns the source.
    if (mpg123_replace_reader_handle(h, read, seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(h, &codec->source_) != MPG123_OK) {
      return util::fail("not a sound file: " + std::string(mpg123_strerror(h)));
    }
    return codec;
  }
  ~Mp3Codec() override {
    if (handle_ != nullptr) mpg123_delete(handle_);
  }

  // The frame count the stream declares (the LAME/Xing header, else the library's estimate), after a read.
  std::uint64_t declared_frames() {
    // The library returns a negative value when it cannot tell the length, which becomes 0 here.
    const off_t length = mpg123_length(handle_);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  std::uint32_t declared_rate() const { return rate_; }

  NextResult read(Block& block) override {
    for (;;) {
      off_t frame = 0;
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int status = mpg123_decode_frame(handle_, &frame, &audio, &bytes);
      // A format change is reported without samples, so the new rate and channels are stored for
      // the blocks that follow and decoding goes on.
      if (status == MPG123_NEW_FORMAT) {
        long new_rate = 0;
        int new_channels = 0;
        int encoding = 0;
        mpg123_getformat(handle_, &new_rate, &new_channels, &encoding);
        rate_ = static_cast<std::uint32_t>(std::max<long>(new_rate, 0));
        channels_ = static_cast<std::uint32_t>(std::max(new_channels, 1));
        continue;
      }
      if (status == MPG123_DONE) return {NextStatus::EndOfData, {}};
      if (status != MPG123_OK) return {NextStatus::Failed, mpg123_strerror(handle_)};
      if (bytes == 0) continue;
      // The library's buffer is its own allocation, aligned for floats.
      block.samples = std::span(reinterpret_cast<const float*>(audio), bytes / sizeof(float));
      block.rate = rate_;
      block.channels = channels_;
      return {NextStatus::Samples, {}};
    }
  }

  bool seek_frame(std::uint64_t frame) override {
    // The offset is in PCM frames, not MPEG frames, which matches seek_frame.
    return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0;
  }

 private:
  explicit Mp3Codec(std::shared_ptr<const std::vector<std::uint8_t>> file) : source_{std::move(file)} {}

  MemorySource source_;
  mpg123_handle* handle_ = nullptr;
  std::uint32_t rate_ = 0;
  std::uint32_t channels_ = 1;
};

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// RIFF files go to libsndfile, MPEG audio to libmpg123; the extension decides what the first bytes do not.
bool looks_like_mp3(const std::vector<std::uint8_t>& bytes, std::string_view extension) {
  // Tested before the extension, so a RIFF file named mp3 still goes to libsndfile.
  if (starts_with(bytes, "RIFF")) return false;
  if (starts_with(bytes, "ID3")) return true;
  // MPEG frames begin with eleven set bits: a full first byte and the top three bits of the
  // second, as in FF FB.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) return true;
  return util::iequals(extension, "mp3");
}

// The next block that carries at least one frame the ring takes.
NextResult next_block(StreamDecoder& decoder, Block& block) {
  for (;;) {
    NextResult result = decoder.codec->read(block);
    if (result.status != NextStatus::Samples) return result;
    // A wider block carries only its whole frames: one shorter than a frame gives nothing.
    if (block.samples.empty() || (block.channels > 2 && block.samples.size() < block.channels)) continue;
    decoder.rate = block.rate;
    // The channel count after reduction, not that of the file: 6 becomes 2. Block keeps the
    // original count, which append_block needs for its stride.
    decoder.channels = std::min<std::uint32_t>(std::max<std::uint32_t>(block.channels, 1), 2);
    return result;
  }
}

}  // namespace

NextResult next_samples(StreamDecoder& decoder, std::vector<float>& out) {
  Block block;
  NextResult result = next_block(decoder, block);
  if (result.status == NextStatus::Samples) append_block(block.samples, block.channels, out);
  return result;
}

util::Result<StreamDecoder> open_decoder(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                         std::string_view extension) {
  if (file == nullptr) return util::fail("not a sound file: no bytes");
  StreamDecoder decoder;
  std::uint64_t frames = 0;
  if (looks_like_mp3(*file, extension)) {
    auto codec = Mp3Codec::open(file);
    if (!codec) return std::unexpected(codec.error());
    // The decoder takes ownership through the base class, which has no declared values, so a typed
    // pointer is kept for reading them.
    Mp3Codec* mp3 = codec->get();
    decoder.codec = std::move(*codec);
    std::vector<float> first;
    const NextResult result = next_samples(decoder, first);
    if (result.status == NextStatus::EndOfData) return util::fail("empty sound file");
    if (result.status == NextStatus::Failed) return util::fail(result.failure);
    decoder.pending_block = std::move(first);
    // Has to follow the first decoded block, which is when the rate is set and the length can be
    // asked for.
    frames = mp3->declared_frames();
    decoder.declared_rate = mp3->declared_rate();
  } else {
    auto codec = WaveCodec::open(file);
    if (!codec) return std::unexpected(codec.error());
    frames = (*codec)->declared_frames();
    decoder.declared_rate = (*codec)->declared_rate();
    decoder.codec = std::move(*codec);
    std::vector<float> first;
    const NextResult result = next_samples(decoder, first);
    if (result.status == NextStatus::EndOfData) return util::fail("empty sound file");
    if (result.status == NextStatus::Failed) return util::fail(result.failure);
    decoder.pending_block = std::move(first);
  }
  // Setting the count only with a non-zero rate lets open_stream and stream_length_ms divide by
  // the rate without a check of their own.
  if (frames > 0 && decoder.declared_rate > 0) decoder.frame_count = frames;
  return decoder;
}

util::Result<StreamSource> open_stream(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                       std::string_view extension, bool looping, float start_fraction) {
  auto decoder = open_decoder(file, extension);
  if (!decoder) return std::unexpected(decoder.error());
  // NaN fails the comparison and plays from the start.
  if (start_fraction > 0 && decoder->frame_count) {
    // Capped so that a fraction of 1 or more still leaves the last hundredth to play.
    const double fraction = std::min(static_cast<double>(start_fraction), 0.99);
    const double seconds = fraction * static_cast<double>(*decoder->frame_count) / decoder->declared_rate;
    const double whole = std::floor(seconds);
    const double nanos = std::min((seconds - whole) * 1e9, 4'294'967'295.0);
    if (nanos < 1e9) {
      // Whole seconds and the remainder are converted separately in integers: 2.5 s at 48,000 Hz
      // is 96,000 + 24,000 = frame 120,000. With nanos below 1e9 and a 32-bit rate, the product
      // fits 64 bits.
      const auto frame = static_cast<std::uint64_t>(whole) * decoder->declared_rate +
                         static_cast<std::uint64_t>(nanos) * decoder->declared_rate / 1'000'000'000u;
      // The pending block holds the beginning of the file and would be heard before the jump, so a
      // successful seek discards it. After a failed seek it stays.
      if (decoder->codec->seek_frame(frame)) decoder->pending_block.reset();
    }
  }
  RingEnds ring = make_sample_ring(kStreamRingSlots);
  StreamSource source;
  source.rate = decoder->rate;
  source.channels = decoder->channels;
  source.job.decoder = std::move(*decoder);
  // The job owns its copy of the extension and shares the file bytes, since a looping sound is
  // reopened from both long after this call.
  source.job.extension = std::string(extension);
  source.job.file = std::move(file);
  source.job.ring = std::move(ring.writer);
  source.job.looping = looping;
  source.reader = std::move(ring.reader);
  return source;
}

std::optional<std::uint32_t> stream_length_ms(const StreamSource& source) {
  const StreamDecoder& d = source.job.decoder;
  if (!d.frame_count) return std::nullopt;
  // Rounds down: 441,000 frames at 44,100 Hz give 10,000 ms. A length beyond 32 bits of
  // milliseconds, about 49.7 days, is reported as unknown.
  const std::uint64_t ms = *d.frame_count * 1'000 / d.declared_rate;
  if (ms > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(ms);
}

// Returning true means the job wants another pass later, either because the ring took only part of
// staging or because it has too little room. False comes from a reader that is gone, a decoding
// failure, or an end that is not looped.
bool refill(StreamJob& job) {
  if (job.ring.reader_gone()) return false;
  for (;;) {
    const std::span<const float> unwritten = std::span(job.staging).subspan(job.staging_position);
    // The position remembers how far staging has been written, so a partial write resumes there in
    // the next pass.
    job.staging_position += job.ring.write(unwritten);
    if (job.staging_position < job.staging.size()) return true;
    job.staging.clear();
    job.staging_position = 0;
    // Reached only with staging empty; stopping here avoids decoding a block for which there is
    // little room.
    if (job.ring.free_room() < kRefillFreeSlots) return true;
    if (job.decoder.pending_block) {
      // Goes through staging, which the next turn of the loop writes out before anything newer is
      // decoded.
      job.staging.insert(job.staging.end(), job.decoder.pending_block->begin(), job.decoder.pending_block->end());
      job.decoder.pending_block.reset();
    } else {
      Block block;
      const NextResult next = next_block(job.decoder, block);
      if (next.status == NextStatus::Samples && block.channels <= 2) {
        // Mono and stereo blocks go into the ring as they lie; only what does not fit waits in staging.
        const std::size_t written = job.ring.write(block.samples);
        // With 2,304 samples decoded and 2,000 written, the last 304 wait here. staging_position
        // is already 0, so the next turn starts with the first of them.
        job.staging.assign(block.samples.begin() + static_cast<std::ptrdiff_t>(written), block.samples.end());
      } else if (next.status == NextStatus::Samples) {
        append_block(block.samples, block.channels, job.staging);
      }
      // A failure ends a looping sound too. Staging was emptied earlier in this turn, so finishing
      // the writer leaves no decoded sample behind.
      if (next.status == NextStatus::Failed || (next.status == NextStatus::EndOfData && !job.looping)) {
        job.ring.finish_writer();
        return false;
      }
      if (next.status == NextStatus::EndOfData) {
        // Looping reopens the file from its bytes, so each repeat starts at the very beginning,
        // whatever start fraction was used. A file without samples fails to open here, which keeps
        // the loop from spinning without output.
        auto again = open_decoder(job.file, job.extension);
        if (!again) {
          job.ring.finish_writer();
          return false;
        }
        job.decoder = std::move(*again);
      }
    }
    // Checked after each block so that a voice that has stopped does not cost the decoding of a
    // whole ring.
    if (job.ring.reader_gone()) return false;
  }
}

}  // namespace audio::decode

namespace audio {

// Defaulted here because the header only declares Codec, and unique_ptr needs the complete type to
// destroy it.
StreamDecoder::StreamDecoder() = default;
StreamDecoder::StreamDecoder(StreamDecoder&&) noexcept = default;
StreamDecoder& StreamDecoder::operator=(StreamDecoder&&) noexcept = default;
StreamDecoder::~StreamDecoder() = default;

}  // namespace audio
