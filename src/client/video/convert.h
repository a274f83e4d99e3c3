// Frame conversion of the video recorder: captured 8-bit RGBA or BGRA rows (at a padded stride) become
// planar YUV 4:2:0 in the BT.709 limited range, the encoder's input. A frame is cut into at most four
// horizontal bands converted in parallel on short-lived workers; the arithmetic is integer only, the same on
// every machine. The "video-convert" thread runs this between the recorder and the encoder thread and hands
// every frame back to the recorder once converted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "util/channel.h"

namespace video {

// A readback lent to the converter as it lies in the staging buffer's mapped memory, so that the main thread
// copies nothing: the buffer stays mapped, and its ring slot busy, until the frame comes back over the recycle
// channel. `owner` keeps that memory alive even when the recorder lets go of its ring meanwhile (a size
// change, a lost device, a dropped recorder).
struct MappedReadback {
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const void> owner;
  std::size_t index = 0;  // the slot in the ring
  std::uint64_t ring = 0;  // which ring: each new ring of a recording has a new number
};

// A frame read back from the GPU: height rows at the padded stride, 4 bytes per pixel as the surface stores
// them; either owned or lent from a readback slot.
struct VideoFrame {
  std::vector<std::uint8_t> pixels;
  std::uint64_t slot = 0;
  bool bgra = false;
  std::optional<MappedReadback> mapped{};

  std::span<const std::uint8_t> bytes() const { return mapped ? mapped->bytes : std::span<const std::uint8_t>(pixels); }
};

struct YuvFrame {
  std::vector<std::uint8_t> y;  // width × height
  std::vector<std::uint8_t> u;  // width/2 × height/2
  std::vector<std::uint8_t> v;
  std::uint64_t slot = 0;
};

struct YuvPlanes {
  std::vector<std::uint8_t> y, u, v;
};

// One band: its own slices of the three planes and where its luma rows start.
struct Band {
  std::span<std::uint8_t> y, u, v;
  std::uint32_t first_row = 0;
};

// Available parallelism capped at 4, or 2 when it is unknown.
std::uint32_t convert_worker_count();

// The bands a frame of this size is cut into for `workers` workers (each 2r luma rows, the last shorter).
std::vector<Band> split_bands(YuvPlanes& planes, std::uint32_t width, std::uint32_t height, std::uint32_t workers);

// Converts one pair of pixel rows (as 32-bit words, bytes in memory order) into two Y rows, one U and one V
// row.
void convert_rows(const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t width, bool bgra, std::uint8_t* y_top,
                  std::uint8_t* y_bottom, std::uint8_t* u, std::uint8_t* v);
// One band: copies its rows out of the pixel buffer two at a time and converts each pair.
void convert_chunk(const Band& band, std::span<const std::uint8_t> pixels, std::uint32_t stride, std::uint32_t width,
                   bool bgra);
// Runs one worker per band and joins them all; a failing worker fails the conversion.
void run_chunks(std::span<const Band> bands, std::span<const std::uint8_t> pixels, std::uint32_t stride,
                std::uint32_t width, bool bgra);
YuvPlanes to_yuv420(std::uint32_t stride, std::uint32_t workers, std::span<const std::uint8_t> pixels, bool bgra,
                    std::uint32_t width, std::uint32_t height);

// The channels between the recorder, this thread and the encoder thread. Closing a channel is how either
// side says it is gone.
using FrameChannel = util::Channel<VideoFrame>;
// Frames go back once converted: a lent one to free its slot, an owned one's buffer for reuse.
using RecycleChannel = util::Channel<VideoFrame>;
using YuvChannel = util::Channel<YuvFrame>;

inline constexpr std::size_t kFrameChannelCapacity = 3;
inline constexpr std::size_t kYuvChannelCapacity = 2;
// Unbounded in effect: the converter never waits to hand a buffer back.
inline constexpr std::size_t kRecycleChannelCapacity = std::size_t{1} << 20;

struct ConverterInput {
  std::shared_ptr<FrameChannel> frames;
  std::shared_ptr<RecycleChannel> recycle;
  std::shared_ptr<YuvChannel> yuv;
  std::uint32_t stride = 0;
  std::uint32_t workers = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The body of "video-convert": until the frame channel closes or the encoder thread is gone. It closes the
// YUV channel and the frame channel as it ends, so that both neighbours learn it is gone.
void converter_thread(const ConverterInput& input);

}  // namespace video
