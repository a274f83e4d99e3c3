#include "audio/ring/ring.h"

#include <algorithm>
#include <bit>

#include "util/check.h"

namespace audio {
namespace {

// Far beyond any ring in use (the largest holds 131,072 samples); a request above it is a bug.
constexpr std::size_t kMaxCapacity = std::size_t{1} << 30;

}  // namespace

// The slots are left unset: the reader only ever reads slots the writer has filled, and a stream makes a ring
// of half a megabyte each time it starts.
SampleRing::SampleRing(std::size_t capacity)
    : buffer_(std::make_unique_for_overwrite<float[]>(capacity)), mask_(capacity - 1) {
  ORVIK_CHECK(std::has_single_bit(capacity), "a sample ring's capacity is a power of two");
}

std::size_t ring_capacity(std::size_t requested) {
  ORVIK_CHECK(requested <= kMaxCapacity, "sample ring too large");
  return std::bit_ceil(std::max<std::size_t>(requested, 1));
}

RingEnds make_sample_ring(std::size_t requested) {
  auto ring = std::make_shared<SampleRing>(ring_capacity(requested));
  return {RingWriter(ring), RingReader(std::move(ring))};
}

// ----- writer

RingWriter& RingWriter::operator=(RingWriter&& other) noexcept {
  if (this != &other) {
    close_writer();
    ring_ = std::move(other.ring_);
  }
  return *this;
}

std::size_t RingWriter::write(std::span<const float> samples) {
  if (!ring_) return 0;
  SampleRing& r = *ring_;
  const std::uint64_t write = r.write_index_.load(std::memory_order_relaxed);
  // Acquire: the reader has finished copying out of every slot it has given back.
  const std::uint64_t read = r.read_index_.load(std::memory_order_acquire);
  const std::size_t room = r.capacity() - static_cast<std::size_t>(write - read);
  const std::size_t n = std::min(room, samples.size());
  const std::size_t start = static_cast<std::size_t>(write) & r.mask_;
  const std::size_t first = std::min(n, r.capacity() - start);
  std::copy_n(samples.data(), first, r.buffer_.get() + start);
  std::copy_n(samples.data() + first, n - first, r.buffer_.get());
  // Release: the samples are in their slots before the reader can see the new index.
  r.write_index_.store(write + n, std::memory_order_release);
  return n;
}

std::size_t RingWriter::free_room() const {
  if (!ring_) return 0;
  const std::uint64_t write = ring_->write_index_.load(std::memory_order_relaxed);
  const std::uint64_t read = ring_->read_index_.load(std::memory_order_acquire);
  return ring_->capacity() - static_cast<std::size_t>(write - read);
}

void RingWriter::finish_writer() {
  if (ring_) ring_->writer_finished_.store(true, std::memory_order_release);
}

void RingWriter::close_writer() {
  finish_writer();
  ring_.reset();
}

bool RingWriter::reader_gone() const {
  return !ring_ || ring_->reader_gone_.load(std::memory_order_acquire);
}

std::uint64_t RingWriter::write_index() const {
  return ring_ ? ring_->write_index_.load(std::memory_order_relaxed) : 0;
}

std::size_t RingWriter::capacity() const { return ring_ ? ring_->capacity() : 0; }

// ----- reader

RingReader& RingReader::operator=(RingReader&& other) noexcept {
  if (this != &other) {
    release();
    ring_ = std::move(other.ring_);
  }
  return *this;
}

RingFrame RingReader::read_frame(std::size_t samples_per_frame) {
  ORVIK_CHECK(samples_per_frame == 1 || samples_per_frame == 2, "a ring frame holds one or two samples");
  if (!ring_) return {FrameStatus::Ended, {}};
  SampleRing& r = *ring_;
  // The flag before the index: once the writer is seen finished, the index read after it is its last.
  const bool finished = r.writer_finished_.load(std::memory_order_acquire);
  const std::uint64_t read = r.read_index_.load(std::memory_order_relaxed);
  const std::uint64_t write = r.write_index_.load(std::memory_order_acquire);
  const std::uint64_t waiting = write - read;
  if (waiting < samples_per_frame) {
    return {finished && waiting == 0 ? FrameStatus::Ended : FrameStatus::Starved, {}};
  }
  RingFrame frame{FrameStatus::Frame, {}};
  frame.samples[0] = r.buffer_[static_cast<std::size_t>(read) & r.mask_];
  if (samples_per_frame == 2) frame.samples[1] = r.buffer_[static_cast<std::size_t>(read + 1) & r.mask_];
  // Release: the slots are copied out before the writer may fill them again.
  r.read_index_.store(read + samples_per_frame, std::memory_order_release);
  return frame;
}

bool RingReader::read_exact(std::span<float> out) {
  if (!ring_) return out.empty();
  SampleRing& r = *ring_;
  const std::uint64_t read = r.read_index_.load(std::memory_order_relaxed);
  const std::uint64_t write = r.write_index_.load(std::memory_order_acquire);
  if (write - read < out.size()) return false;
  const std::size_t start = static_cast<std::size_t>(read) & r.mask_;
  const std::size_t first = std::min(out.size(), r.capacity() - start);
  std::copy_n(r.buffer_.get() + start, first, out.data());
  std::copy_n(r.buffer_.get(), out.size() - first, out.data() + first);
  r.read_index_.store(read + out.size(), std::memory_order_release);
  return true;
}

std::size_t RingReader::peek(std::span<float> out) const {
  if (!ring_) return 0;
  const SampleRing& r = *ring_;
  const std::uint64_t read = r.read_index_.load(std::memory_order_relaxed);
  // Acquire: the writer's samples are in their slots before the index that shows them.
  const std::uint64_t write = r.write_index_.load(std::memory_order_acquire);
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(write - read));
  const std::size_t start = static_cast<std::size_t>(read) & r.mask_;
  const std::size_t first = std::min(n, r.capacity() - start);
  std::copy_n(r.buffer_.get() + start, first, out.data());
  std::copy_n(r.buffer_.get(), n - first, out.data() + first);
  return n;
}

void RingReader::skip(std::size_t count) {
  if (!ring_ || count == 0) return;
  SampleRing& r = *ring_;
  const std::uint64_t read = r.read_index_.load(std::memory_order_relaxed);
  ORVIK_CHECK(count <= r.write_index_.load(std::memory_order_acquire) - read, "a ring skips only waiting samples");
  // Release: the slots are copied out before the writer may fill them again.
  r.read_index_.store(read + count, std::memory_order_release);
}

std::size_t RingReader::available() const {
  if (!ring_) return 0;
  const std::uint64_t read = ring_->read_index_.load(std::memory_order_relaxed);
  return static_cast<std::size_t>(ring_->write_index_.load(std::memory_order_acquire) - read);
}

bool RingReader::writer_finished() const {
  return !ring_ || ring_->writer_finished_.load(std::memory_order_acquire);
}

std::uint64_t RingReader::read_index() const {
  return ring_ ? ring_->read_index_.load(std::memory_order_relaxed) : 0;
}

void RingReader::release() {
  if (!ring_) return;
  ring_->reader_gone_.store(true, std::memory_order_release);
  ring_.reset();
}

}  // namespace audio
