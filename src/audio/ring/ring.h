// The sample ring: carries 32-bit float samples from one producing thread (the stream decoder, voice-chat
// playback, a microphone callback) to one consuming thread (a mixer voice, a capture reader) without locks.
// Neither side ever waits: a writer that finds the ring full writes less, a reader that finds it empty is
// told so and tries again later. Client only.
//
//   audio::RingEnds ends = audio::make_sample_ring(131'072);
//   ends.writer.write(decoded);                    // on the decoder thread; returns how many fit
//   audio::RingFrame f = ends.reader.read_frame(2);  // on the audio thread: a frame, starved or ended
//
// The shared record is held by exactly two handles, the writer's and the reader's, and is freed when both
// are released. Releasing a handle in any way, on purpose or by dropping it, raises its side's flag: a
// dropped writer counts as finished, so its reader ends instead of starving; a dropped reader counts as
// gone, so its writer stops producing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace audio {

class SampleRing {
 public:
  // Use make_sample_ring; the buffer holds `capacity` zeros, a power of two.
  explicit SampleRing(std::size_t capacity);
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  std::size_t capacity() const { return mask_ + 1; }

 private:
  friend class RingWriter;
  friend class RingReader;

  std::unique_ptr<float[]> buffer_;
  std::size_t mask_;
  // Each index is written by one side only and counts every sample ever passed; they never wrap back.
  alignas(64) std::atomic<std::uint64_t> read_index_{0};
  alignas(64) std::atomic<std::uint64_t> write_index_{0};
  std::atomic<bool> writer_finished_{false};
  std::atomic<bool> reader_gone_{false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "neither side of a ring ever takes a lock");

enum class FrameStatus : std::uint8_t { Frame, Starved, Ended };

// One frame of a read: two samples (a one-sample frame gives 0 as its second).
struct RingFrame {
  FrameStatus status = FrameStatus::Starved;
  std::array<float, 2> samples{};
};

class RingWriter {
 public:
  RingWriter() = default;
  explicit RingWriter(std::shared_ptr<SampleRing> ring) : ring_(std::move(ring)) {}
  RingWriter(RingWriter&&) noexcept = default;
  RingWriter& operator=(RingWriter&& other) noexcept;
  ~RingWriter() { close_writer(); }

  bool is_open() const { return ring_ != nullptr; }
  // Copies as many samples as there is room for and publishes them; returns that count.
  std::size_t write(std::span<const float> samples);
  std::size_t free_room() const;
  // The writer has nothing more to give: the reader ends once it has taken what is waiting.
  void finish_writer();
  // finish_writer, then the handle lets go of the ring.
  void close_writer();
  bool reader_gone() const;
  std::uint64_t write_index() const;
  std::size_t capacity() const;

 private:
  std::shared_ptr<SampleRing> ring_;
};

class RingReader {
 public:
  RingReader() = default;
  explicit RingReader(std::shared_ptr<SampleRing> ring) : ring_(std::move(ring)) {}
  RingReader(RingReader&&) noexcept = default;
  RingReader& operator=(RingReader&& other) noexcept;
  ~RingReader() { release(); }

  bool is_open() const { return ring_ != nullptr; }
  // A frame of `samples_per_frame` samples (1 or 2). Nothing is taken unless a whole frame waits; with too
  // few waiting it is Ended when the writer has finished and nothing waits, else Starved.
  RingFrame read_frame(std::size_t samples_per_frame);
  // Takes exactly out.size() samples when that many wait; otherwise takes nothing and returns false.
  bool read_exact(std::span<float> out);
  // Copies up to out.size() waiting samples, oldest first, without taking them; returns how many. With
  // skip, a reader that walks a whole block at once pays for the indices once.
  std::size_t peek(std::span<float> out) const;
  // Takes `count` samples, no more than wait (as a peek has seen them).
  void skip(std::size_t count);
  // Samples waiting.
  std::size_t available() const;
  bool writer_finished() const;
  std::uint64_t read_index() const;
  // Marks the reader gone, then lets go of the ring.
  void release();

 private:
  std::shared_ptr<SampleRing> ring_;
};

struct RingEnds {
  RingWriter writer;
  RingReader reader;
};

// The smallest power of two that holds `requested` samples; 1 below 2.
std::size_t ring_capacity(std::size_t requested);
// A ring of ring_capacity(requested) zeroed samples and its two handles.
RingEnds make_sample_ring(std::size_t requested);

}  // namespace audio
