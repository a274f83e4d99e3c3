// The video recorder: turns the client's rendered frames into an AV1 video in an MP4 file while the game
// runs. The main thread owns the `VideoRecorder`: `video::poll` decides which frames are due (one per capture
// slot of 1/fps seconds), scales them on the GPU (a source at the recording's size is copied as it is) into
// one of four staging buffers and hands the finished readbacks, in order, to the "video-convert" thread,
// which reads them straight from the mapped staging buffers and gives each back once converted; the
// "video-encoder" thread encodes and writes the file. Nothing here waits for the GPU or another thread except
// `video::finish_recording`.
//
//   auto recorder = video::start_recording(path, surface_width, surface_height, 1280, 720, 30);
//   ... after each present: video::poll(*recorder, device, queue, surface_texture, elapsed);
//   auto summary = video::finish_recording(std::move(*recorder), device);
//
// A recorder dropped unfinished stops its threads, which delete its file; a recording writes under a name
// of its own and takes the output name only once the file is complete, so it never spoils another's file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/video/convert.h"
#include "client/video/encoder.h"
#include "client/video/readback.h"
#include "client/video/scale.h"
#include "platform/thread.h"
#include "render/gpuapi/gpuapi.h"

namespace video {

inline constexpr std::size_t kRingSlots = 4;

struct ReadbackSlot {
  render::gpuapi::Buffer buffer;
  std::shared_ptr<SlotStatus> status;
};

struct VideoSummary {
  std::filesystem::path file;
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint64_t bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::uint64_t ring_full = 0;
  std::uint64_t queue_full = 0;
  std::uint64_t map_failed = 0;
  std::uint64_t gpu_reset = 0;
  std::uint64_t pacing_missed = 0;
  std::optional<std::uint64_t> first_slot;
  std::optional<std::uint64_t> last_slot;
  std::optional<std::uint64_t> first_encoded_slot;
  std::optional<std::uint64_t> last_encoded_slot;
  std::uint64_t duration_ticks = 0;
};

// The summary as the `video` object of the run report, keys in the report's order: `file` is null when the
// path is not valid UTF-8, and absent slots are null.
nlohmann::ordered_json summary_json(const VideoSummary& summary);

struct Counters {
  std::uint64_t ring_full = 0;
  std::uint64_t queue_full = 0;
  std::uint64_t map_failed = 0;
  std::uint64_t gpu_reset = 0;
  std::uint64_t pacing_missed = 0;
  std::uint64_t dropped = 0;
};

using EncoderOutcome = std::optional<std::expected<Mp4Result, std::string>>;

class VideoRecorder {
 public:
  VideoRecorder() = default;
  VideoRecorder(VideoRecorder&& other) noexcept { *this = std::move(other); }
  VideoRecorder& operator=(VideoRecorder&& other) noexcept;
  ~VideoRecorder();

  std::optional<std::uint64_t> last_slot;
  std::optional<std::uint64_t> first_slot;
  std::shared_ptr<FrameChannel> frames;
  std::shared_ptr<RecycleChannel> recycle;
  std::filesystem::path path;
  std::optional<platform::Thread> encoder;
  std::shared_ptr<EncoderOutcome> outcome;
  std::shared_ptr<std::atomic<bool>> abandoned;
  std::vector<ReadbackSlot> ring;
  std::vector<std::size_t> free_slots;
  std::deque<std::pair<std::size_t, std::uint64_t>> pending;
  // The number of the current ring, new with each ring, so that a frame of an earlier ring coming back from
  // the converter frees nothing in this one.
  std::uint64_t ring_number = 0;
  // None while capture has not begun, and for a source at the recording's size.
  std::optional<ScalePass> scale;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Counters counters;
  std::optional<render::gpuapi::TextureFormat> source_format;
  std::uint32_t fps = 0;
  std::uint32_t stride = 0;  // width × 4 rounded up to 256
  bool bgra = false;
  bool encoder_gone = false;
  // The source left the recording's size since the last due frame: the slots it missed meanwhile are not
  // pacing misses.
  bool size_changed = false;
  // Set when capture cannot go on (a surface format the recorder cannot read); finishing reports it.
  std::optional<std::string> failure;
  // How a readback asks for its mapping; a test may complete the maps itself.
  std::function<void(const render::gpuapi::Buffer&, std::uint64_t, const std::shared_ptr<SlotStatus>&)> request = request_map;

  // Stops the threads of an unfinished recording, which then delete its file.
  void abandon();
};

struct FittedSize {
  std::uint32_t width;
  std::uint32_t height;
};
// The source fitted into the box without enlarging, rounded down to even sides.
std::expected<FittedSize, std::string> fit_size(std::uint32_t source_width, std::uint32_t source_height,
                                                std::uint32_t max_width, std::uint32_t max_height);
// The path with its extension replaced by (or given) "mp4".
std::filesystem::path mp4_path(std::filesystem::path path);
std::uint32_t padded_bytes_per_row(std::uint32_t width);
// floor(time × fps), clamped to the slot range.
std::uint64_t capture_slot(std::chrono::nanoseconds time, std::uint32_t fps);

std::expected<VideoRecorder, std::string> start_recording(const std::filesystem::path& path, std::uint32_t source_width,
                                                          std::uint32_t source_height, std::uint32_t max_width,
                                                          std::uint32_t max_height, std::uint32_t fps);

// Once per rendered frame, after present. Never waits.
void poll(VideoRecorder& recorder, const render::gpuapi::Device& device, const render::gpuapi::Queue& queue,
          const render::gpuapi::Texture& source, std::chrono::nanoseconds time);

// After a lost device: the frames waiting for their readback are dropped (counted as GPU resets) and the
// readback ring and scale pass let go, so that the next due frame captures afresh on the new device.
void forget_gpu_frames(VideoRecorder& recorder);

// Takes back the slots the converter is done with, then lends every finished readback, in submission order,
// to the converter; waits on the channel when blocking. A slot lent stays mapped and off the free list until
// its frame comes back.
void drain_readbacks(VideoRecorder& recorder, bool blocking);

std::expected<VideoSummary, std::string> finish_recording(VideoRecorder recorder, const render::gpuapi::Device& device);

}  // namespace video
