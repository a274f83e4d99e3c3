#include "client/video/convert.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/thread.h"
#include "util/check.h"

namespace video {

namespace {

constexpr std::uint32_t kMaxWorkers = 4;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

}  // namespace

std::uint32_t convert_worker_count() {
  const unsigned parallelism = platform::usable_processors();
  if (parallelism == 0) return 2;
  return std::min<std::uint32_t>(parallelism, kMaxWorkers);
}

std::vector<Band> split_bands(YuvPlanes& planes, std::uint32_t width, std::uint32_t height, std::uint32_t workers) {
  ORVIK_CHECK(workers > 0, "conversion without workers");
  const std::size_t chroma_rows = std::max<std::size_t>(ceil_div(height / 2, workers), 1);
  const std::size_t luma_size = std::size_t{width} * chroma_rows * 2;
  const std::size_t chroma_size = std::size_t{width} * chroma_rows / 2;
  ORVIK_CHECK(luma_size != 0 && chroma_size != 0, "chunk size must be non-zero");
  const std::size_t count = std::min({ceil_div(planes.y.size(), luma_size), ceil_div(planes.u.size(), chroma_size),
                                      ceil_div(planes.v.size(), chroma_size)});
  std::vector<Band> bands;
  bands.reserve(count);
  const auto slice = [](std::vector<std::uint8_t>& plane, std::size_t index, std::size_t size) {
    const std::size_t start = index * size;
    return std::span<std::uint8_t>(plane).subspan(start, std::min(size, plane.size() - start));
  };
  for (std::size_t i = 0; i < count; ++i) {
    bands.push_back({slice(planes.y, i, luma_size), slice(planes.u, i, chroma_size), slice(planes.v, i, chroma_size),
                     static_cast<std::uint32_t>(i * chroma_rows * 2)});
  }
  return bands;
}

namespace {

// The channel order fixed at compile time, so that every shift is by a constant. The pixel loops are left
// uninstrumented: the caller has checked the rows against their buffers (`convert_chunk`), the arithmetic is
// on bytes in 32-bit words and cannot overflow, and per-pixel checks made a checked client's recording cost
// more CPU than the software GPU drawing it.
template <bool Bgra>
__attribute__((no_sanitize("address", "undefined", "coverage"))) void convert_rows_as(
    const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t width, std::uint8_t* y_top, std::uint8_t* y_bottom,
    std::uint8_t* u, std::uint8_t* v) {
  constexpr std::uint32_t kRed = Bgra ? 16 : 0;
  constexpr std::uint32_t kBlue = Bgra ? 0 : 16;
  for (const auto& [row, out] : {std::pair{top, y_top}, std::pair{bottom, y_bottom}}) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t r = (p >> kRed) & 0xFF, g = (p >> 8) & 0xFF, b = (p >> kBlue) & 0xFF;
      out[x] = static_cast<std::uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
    }
  }
  for (std::uint32_t k = 0; k < width / 2; ++k) {
    const std::uint32_t a = top[2 * k], b = top[2 * k + 1], c = bottom[2 * k], d = bottom[2 * k + 1];
    // Each channel's four samples summed, rounded and averaged (no helper: it would be instrumented).
    const std::uint32_t red =
        ((a >> kRed) & 0xFF) + ((b >> kRed) & 0xFF) + ((c >> kRed) & 0xFF) + ((d >> kRed) & 0xFF);
    const std::uint32_t green = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF);
    const std::uint32_t blue =
        ((a >> kBlue) & 0xFF) + ((b >> kBlue) & 0xFF) + ((c >> kBlue) & 0xFF) + ((d >> kBlue) & 0xFF);
    const auto r = static_cast<std::int32_t>((red + 2) >> 2);
    const auto g = static_cast<std::int32_t>((green + 2) >> 2);
    const auto bl = static_cast<std::int32_t>((blue + 2) >> 2);
    u[k] = static_cast<std::uint8_t>(((-26 * r - 86 * g + 112 * bl + 128) >> 8) + 128);
    v[k] = static_cast<std::uint8_t>(((112 * r - 102 * g - 10 * bl + 128) >> 8) + 128);
  }
}

}  // namespace

void convert_rows(const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t width, bool bgra, std::uint8_t* y_top,
                  std::uint8_t* y_bottom, std::uint8_t* u, std::uint8_t* v) {
  // Pixels as 32-bit words with the channels taken out by shifts: plain counted loops over contiguous words,
  // which the compiler turns into vector code with any instruction set (no interleaved byte loads).
  if (bgra) {
    convert_rows_as<true>(top, bottom, width, y_top, y_bottom, u, v);
  } else {
    convert_rows_as<false>(top, bottom, width, y_top, y_bottom, u, v);
  }
}

void convert_chunk(const Band& band, std::span<const std::uint8_t> pixels, std::uint32_t stride, std::uint32_t width,
                   bool bgra) {
  const std::size_t rows = band.y.size() / width;
  const std::size_t half = width / 2;
  ORVIK_CHECK(rows % 2 == 0 && band.u.size() >= rows / 2 * half && band.v.size() >= rows / 2 * half,
              "band planes do not match its rows");
  // The pair of rows a chroma row needs, copied out as words: small enough to stay in the first-level cache.
  std::vector<std::uint32_t> words(std::size_t{width} * 2);
  for (std::size_t pair = 0; pair * 2 < rows; ++pair) {
    for (std::size_t n = 0; n < 2; ++n) {
      const std::size_t offset = (band.first_row + pair * 2 + n) * std::size_t{stride};
      ORVIK_CHECK(offset + std::size_t{width} * 4 <= pixels.size(), "a frame row lies outside its pixel buffer");
      std::memcpy(words.data() + n * width, pixels.data() + offset, std::size_t{width} * 4);
    }
    std::uint8_t* y = band.y.data() + pair * 2 * width;
    convert_rows(words.data(), words.data() + width, width, bgra, y, y + width, band.u.data() + pair * half,
                 band.v.data() + pair * half);
  }
}

void run_chunks(std::span<const Band> bands, std::span<const std::uint8_t> pixels, std::uint32_t stride,
                std::uint32_t width, bool bgra) {
  std::vector<std::exception_ptr> failures(bands.size());
  bool spawn_failed = false;
  {
    std::vector<std::jthread> workers;
    workers.reserve(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      try {
        workers.emplace_back([&, i] {
          try {
            convert_chunk(bands[i], pixels, stride, width, bgra);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        spawn_failed = true;
        break;
      }
    }
  }
  ORVIK_CHECK(!spawn_failed, "failed to spawn thread");
  for (const auto& failure : failures) ORVIK_CHECK(failure == nullptr, "a scoped thread panicked");
}

YuvPlanes to_yuv420(std::uint32_t stride, std::uint32_t workers, std::span<const std::uint8_t> pixels, bool bgra,
                    std::uint32_t width, std::uint32_t height) {
  const std::size_t luma = std::size_t{width} * height;
  YuvPlanes planes{std::vector<std::uint8_t>(luma), std::vector<std::uint8_t>(luma / 4), std::vector<std::uint8_t>(luma / 4)};
  const std::vector<Band> bands = split_bands(planes, width, height, workers);
  run_chunks(bands, pixels, stride, width, bgra);
  return planes;
}

void converter_thread(const ConverterInput& in) {
  struct CloseOnExit {
    const ConverterInput& in;
    ~CloseOnExit() {
      in.yuv->close();
      in.frames->close();
    }
  } close_on_exit{in};
  while (auto frame = in.frames->recv()) {
    YuvPlanes planes = to_yuv420(in.stride, in.workers, frame->bytes(), frame->bgra, in.width, in.height);
    const std::uint64_t slot = frame->slot;
    // A recorder that is gone has closed the channel; the frame is then let go here.
    (void)in.recycle->try_send(std::move(*frame));
    if (!in.yuv->send(YuvFrame{std::move(planes.y), std::move(planes.u), std::move(planes.v), slot})) return;
  }
}

}  // namespace video
