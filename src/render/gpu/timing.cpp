/*
 * Turns pairs of GPU timestamps into milliseconds per pass and per frame. A pass's place k in the
 * label list ties everything together: its begin and end ticks are queries 2k and 2k + 1 from
 * pass_timestamps through resolve to collect. Labels gather in pending_labels while a frame is
 * recorded, and after_submit moves them into the frame's slot, where they wait for the ticks. A
 * slot is reused only after collect has released it, so a frame that finds none free leaves
 * `current` empty and the later calls do nothing.
 */
#include "render/gpu/timing.h"

#include <algorithm>
#include <cstring>

namespace render::gpu::timing {
namespace {

// Ticks are unsigned, so an end before its begin would wrap to a huge time; it counts as zero
// instead. The period is in nanoseconds: 100 to 300 at period 1 is 200 ns, or 0.0002 ms.
double ticks_to_ms(std::uint64_t begin, std::uint64_t end, float period) {
  const std::uint64_t ticks = end < begin ? 0 : end - begin;
  return static_cast<double>(ticks) * static_cast<double>(period) * 0.000001;
}

// Both flags must be cleared together: a `done` left true would let the slot's next use be
// collected before its mapping had finished.
void release(TimingSlot& slot) {
  slot.in_flight = false;
  slot.done->store(false);
}

}  // namespace

void TimingHistory::push(std::uint64_t frame, double milliseconds) {
  if (ring_.empty()) ring_.resize(kHistoryFrames);
  // Once full, the new frame replaces the oldest and the start moves on. With 65536 entries, the
  // push of frame 65536 lands on frame 0 and frame 1 becomes the oldest.
  if (size_ == ring_.size()) {
    ring_[start_] = {frame, milliseconds};
    start_ = (start_ + 1) % ring_.size();
    return;
  }
  ring_[(start_ + size_) % ring_.size()] = {frame, milliseconds};
  ++size_;
}

std::vector<TimingHistory::Entry> TimingHistory::take() {
  std::vector<Entry> frames;
  frames.reserve(size_);
  // With nothing pushed the loop does not run, which matters because indexing an empty ring would
  // divide by zero.
  for (std::size_t i = 0; i < size_; ++i) frames.push_back((*this)[i]);
  start_ = 0;
  size_ = 0;
  return frames;
}

std::optional<FrameTiming> create(const GpuContext& context) {
  if (!context.timestamps) return std::nullopt;
  FrameTiming timing;
  auto queries = context.device.create_query_set({.label = "frame timestamps", .type = gpuapi::QueryType::Timestamp, .count = kQueryCount});
  // One resolve buffer serves all the slots, since a frame copies its results out in the same
  // encoder that writes them.
  auto resolve = context.device.create_buffer({.label = "timestamps resolve",
                                               .size = kBufferBytes,
                                               .usage = gpuapi::BufferUsage::QueryResolve | gpuapi::BufferUsage::CopySrc});
  if (!queries || !resolve) return std::nullopt;
  timing.query_set = std::move(*queries);
  timing.resolve_buffer = std::move(*resolve);
  for (TimingSlot& slot : timing.slots) {
    auto staging = context.device.create_buffer({.label = "timestamps staging",
                                                 .size = kBufferBytes,
                                                 .usage = gpuapi::BufferUsage::CopyDst | gpuapi::BufferUsage::MapRead});
    if (!staging) return std::nullopt;
    slot.staging = std::move(*staging);
  }
  timing.period = context.queue.timestamp_period();
  return timing;
}

void collect(FrameTiming& timing) {
  std::array<std::size_t, kSlotCount> ready{};
  std::size_t ready_count = 0;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    // `done` is set by the mapping callback, so a slot still waiting for the GPU is passed over
    // and stays in flight.
    if (timing.slots[i].in_flight && timing.slots[i].done->load()) ready[ready_count++] = i;
  }
  // Oldest frame first; by insertion, as a library stable sort asks for a buffer even for a handful.
  for (std::size_t i = 1; i < ready_count; ++i) {
    const std::size_t moving = ready[i];
    std::size_t j = i;
    // Slots 0 and 1 holding frames 12 and 11 come out as 1, 0. The order matters because
    // last_passes and last_total_ms keep the values of the last frame handled.
    for (; j > 0 && timing.slots[moving].frame < timing.slots[ready[j - 1]].frame; --j) ready[j] = ready[j - 1];
    ready[j] = moving;
  }
  for (std::size_t r = 0; r < ready_count; ++r) {
    TimingSlot& slot = timing.slots[ready[r]];
    auto mapped = slot.staging.mapped_range(0, kBufferBytes);
    // The callback ignores its status, so a failed mapping shows up here. The slot is freed and
    // the previous results stand.
    if (!mapped) {
      release(slot);
      continue;
    }
    std::array<std::uint64_t, kQueryCount> ticks{};
    // The ticks are copied out first because the mapped memory is gone after unmap. The 32 ticks
    // of 8 bytes fill the 256-byte buffer exactly.
    std::memcpy(ticks.data(), mapped->data(), sizeof(ticks));
    slot.staging.unmap();
    release(slot);
    timing.last_passes.clear();
    for (std::size_t k = 0; k < slot.labels.size(); ++k) {
      timing.last_passes.emplace_back(slot.labels[k], ticks_to_ms(ticks[2 * k], ticks[2 * k + 1], timing.period));
    }
    if (slot.labels.empty()) {
      timing.last_total_ms.reset();
      continue;
    }
    // The frame runs from the earliest begin to the latest end, so gaps count and overlaps are not
    // counted twice. Passes at 100 to 300 and 350 to 500 give 400 ticks, not the sum of 350.
    std::uint64_t begin = ticks[0];
    std::uint64_t end = ticks[1];
    for (std::size_t k = 1; k < slot.labels.size(); ++k) {
      begin = std::min(begin, ticks[2 * k]);
      end = std::max(end, ticks[2 * k + 1]);
    }
    const double total = ticks_to_ms(begin, end, timing.period);
    timing.last_total_ms = total;
    timing.history.push(slot.frame, total);
  }
}

void after_submit(FrameTiming& timing) {
  if (!timing.current || timing.pending_labels.empty()) return;
  TimingSlot& slot = timing.slots[*timing.current];
  // The swap hands the labels over and brings back the slot's old vector, whose storage serves the
  // next frame once cleared.
  slot.labels.swap(timing.pending_labels);
  timing.pending_labels.clear();
  slot.frame = timing.frame_counter;
  slot.in_flight = true;
  // The callback owns a share of the flag, so it can still run after the FrameTiming has been
  // moved or destroyed.
  slot.staging.map_async(gpuapi::MapMode::Read, 0, kBufferBytes,
                         [done = slot.done](gpuapi::MapStatus) { done->store(true); });
}

void begin_frame(FrameTiming& timing, const GpuContext& context) {
  // Polling comes first because it runs the callbacks of finished mappings; collect then frees
  // those slots in time for the search below.
  context.device.poll(gpuapi::PollType::Poll);
  collect(timing);
  ++timing.frame_counter;
  timing.pending_labels.clear();
  timing.current.reset();
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (!timing.slots[i].in_flight) {
      timing.current = i;
      break;
    }
  }
}

std::optional<gpuapi::RenderPassTimestampWrites> pass_timestamps(FrameTiming& timing, std::string_view label) {
  if (!timing.current || timing.pending_labels.size() >= kMaxTimedPasses) return std::nullopt;
  // The third pass has k = 2 and gets queries 4 and 5. The sixteenth gets 30 and 31, the last of
  // the set.
  const auto k = static_cast<std::uint32_t>(timing.pending_labels.size());
  timing.pending_labels.emplace_back(label);
  return gpuapi::RenderPassTimestampWrites{timing.query_set, 2 * k, 2 * k + 1};
}

void resolve(FrameTiming& timing, gpuapi::CommandEncoder& encoder) {
  if (!timing.current || timing.pending_labels.empty()) return;
  // Only the queries used are resolved: two passes make 4 queries and 32 bytes. Older ticks may
  // remain beyond them, but collect reads no further than the slot's labels.
  const auto queries = static_cast<std::uint32_t>(2 * timing.pending_labels.size());
  encoder.resolve_query_set(timing.query_set, 0, queries, timing.resolve_buffer, 0);
  encoder.copy_buffer_to_buffer(timing.resolve_buffer, 0, timing.slots[*timing.current].staging, 0, std::uint64_t{8} * queries);
}

std::vector<std::pair<std::uint64_t, double>> take_history(FrameTiming& timing, const GpuContext& context) {
  // After this wait the requested mappings have reported back, so collect can take in every slot
  // in flight.
  context.device.poll(gpuapi::PollType::Wait);
  collect(timing);
  return timing.history.take();
}

}  // namespace render::gpu::timing
