// GPU frame timing: how long the GPU spends on each timed render pass and on the whole frame, measured with
// timestamp queries and read back a few frames late through four staging buffers used in turn, so that a
// frame never waits for the GPU.
//
// The readback pattern (shared with the sun probe): each frame, poll without waiting (finished mappings
// mark their slot done), collect the done slots oldest frame first, pick the first free slot for this frame
// or leave the frame untimed, record the work and a copy into the slot's staging buffer, and after the
// submit mark the slot in flight and ask for its mapping. A frame's calls, in order:
//
//   timing::begin_frame(t, context);
//   pass_descriptor.timestamp_writes = timing::pass_timestamps(t, "scene");   // per timed pass
//   ... record the passes ...
//   timing::resolve(t, encoder);
//   queue.submit(encoder.finish());
//   timing::after_submit(t);
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"

namespace render::gpu::timing {

inline constexpr std::size_t kSlotCount = 4;
inline constexpr std::size_t kMaxTimedPasses = 16;
inline constexpr std::uint32_t kQueryCount = 32;  // two per pass
inline constexpr std::uint64_t kBufferBytes = 256;

struct TimingSlot {
  std::vector<std::string> labels;
  gpuapi::Buffer staging;  // "timestamps staging"
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t frame = 0;
  bool in_flight = false;
};

// The frames' GPU times since the last hand-over, oldest first, kept in storage made once: a steady frame
// allocates nothing, and a long session keeps its latest kHistoryFrames frames instead of growing without end.
class TimingHistory {
 public:
  using Entry = std::pair<std::uint64_t, double>;  // (frame, GPU milliseconds)
  static constexpr std::size_t kHistoryFrames = std::size_t{1} << 16;

  void push(std::uint64_t frame, double milliseconds);
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const Entry& operator[](std::size_t index) const { return ring_[(start_ + index) % ring_.size()]; }
  // The frames in order, leaving the history empty (its storage kept).
  std::vector<Entry> take();

 private:
  std::vector<Entry> ring_;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

struct FrameTiming {
  std::optional<std::size_t> current;
  std::optional<double> last_total_ms;
  std::array<TimingSlot, kSlotCount> slots;
  std::vector<std::string> pending_labels;
  TimingHistory history;
  std::vector<std::pair<std::string, double>> last_passes;
  gpuapi::QuerySet query_set;   // "frame timestamps"
  gpuapi::Buffer resolve_buffer;  // "timestamps resolve"
  float period = 1.0f;  // nanoseconds per tick
  std::uint64_t frame_counter = 0;
};

// None when the context has no timestamps (or its objects cannot be made): the renderer runs untimed.
std::optional<FrameTiming> create(const GpuContext& context);
// Takes in the finished readbacks, oldest frame first.
void collect(FrameTiming& timing);
// Right after the frame's submit: the frame's slot goes in flight and its mapping is asked for.
void after_submit(FrameTiming& timing);

// The start of a frame: a poll that does not wait, collect, count the frame, and choose its slot.
void begin_frame(FrameTiming& timing, const GpuContext& context);
// The timestamp writes for the next timed pass of this frame, or none (untimed frame, or 16 passes already).
std::optional<gpuapi::RenderPassTimestampWrites> pass_timestamps(FrameTiming& timing, std::string_view label);
// After the last pass: resolves this frame's timestamps and copies them to the slot's staging buffer.
void resolve(FrameTiming& timing, gpuapi::CommandEncoder& encoder);
// Waits for all submitted work, collects, and hands over the history, leaving it empty.
std::vector<std::pair<std::uint64_t, double>> take_history(FrameTiming& timing, const GpuContext& context);

}  // namespace render::gpu::timing
