#include "client/video/convert.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "util/check.h"

namespace video {

namespace {

constexpr std::uint32_t kMaxWorkers = 4;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

}  // namespace

std::uint32_t convert_worker_count() {
  const unsigned parallelism = std::thread::hardware_concurrency();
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

void convert_rows(std::span<const std::uint8_t> packed, std::uint32_t width, std::span<std::uint8_t> y,
                  std::span<std::uint8_t> u, std::span<std::uint8_t> v) {
  const std::size_t rows = y.size() / width;
  ORVIK_CHECK(packed.size() >= rows * width * 3 && u.size() >= rows / 2 * (width / 2) && v.size() == u.size(),
              "band planes do not match its rows");
  const std::uint8_t* rgb = packed.data();
  std::uint8_t* luma = y.data();
  // Plain counted loops over raw pointers without branches: the compiler vectorises these.
  for (std::size_t i = 0, n = rows * width; i < n; ++i) {
    const std::uint32_t r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    luma[i] = static_cast<std::uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
  }
  const std::size_t half = width / 2;
  for (std::size_t j = 0; j < rows / 2; ++j) {
    const std::uint8_t* top = rgb + (2 * j) * width * 3;
    const std::uint8_t* bottom = top + width * 3;
    std::uint8_t* out_u = u.data() + j * half;
    std::uint8_t* out_v = v.data() + j * half;
    for (std::size_t k = 0; k < half; ++k) {
      const std::size_t p = k * 6;
      const std::int32_t r = (top[p] + top[p + 3] + bottom[p] + bottom[p + 3] + 2) >> 2;
      const std::int32_t g = (top[p + 1] + top[p + 4] + bottom[p + 1] + bottom[p + 4] + 2) >> 2;
      const std::int32_t b = (top[p + 2] + top[p + 5] + bottom[p + 2] + bottom[p + 5] + 2) >> 2;
      out_u[k] = static_cast<std::uint8_t>(((-26 * r - 86 * g + 112 * b + 128) >> 8) + 128);
      out_v[k] = static_cast<std::uint8_t>(((112 * r - 102 * g - 10 * b + 128) >> 8) + 128);
    }
  }
}

void convert_chunk(const Band& band, std::span<const std::uint8_t> pixels, std::uint32_t stride, std::uint32_t width,
                   bool bgra) {
  const std::size_t rows = band.y.size() / width;
  std::vector<std::uint8_t> packed(rows * width * 3);
  const std::size_t red = bgra ? 2 : 0;
  const std::size_t blue = bgra ? 0 : 2;
  for (std::size_t n = 0; n < rows; ++n) {
    const std::size_t offset = (band.first_row + n) * std::size_t{stride};
    ORVIK_CHECK(offset + std::size_t{width} * 4 <= pixels.size(), "a frame row lies outside its pixel buffer");
    const std::uint8_t* src = pixels.data() + offset;
    std::uint8_t* dst = packed.data() + n * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
      dst[x * 3] = src[x * 4 + red];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + blue];
    }
  }
  convert_rows(packed, width, band.y, band.u, band.v);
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
    YuvPlanes planes = to_yuv420(in.stride, in.workers, frame->pixels, frame->bgra, in.width, in.height);
    // A recorder that is gone has closed the channel; the buffer is then freed here.
    (void)in.recycle->try_send(std::move(frame->pixels));
    if (!in.yuv->send(YuvFrame{std::move(planes.y), std::move(planes.u), std::move(planes.v), frame->slot})) return;
  }
}

}  // namespace video
