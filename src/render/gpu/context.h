// The GPU context: the program's one connection to the GPU (instance, adapter, device, queue), three
// capability flags, and the shared record of device trouble: why the device was lost, and up to eight device
// error texts waiting to be reported. The client makes one per graphics start (for the window's surface),
// the self-tests a headless one; the 2D layer, texture cache, materials, frame timing and the scene renderer
// hold it through a shared handle. Failure texts that mention the GPU are built by `failure_report`.
//
// Only the client uses this module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpuapi/gpuapi.h"
#include "util/error.h"

namespace render::gpu {

inline constexpr std::size_t kMaxKeptErrors = 8;

// Written by the device's handlers on whichever thread polls or submits, so each half has its own lock and
// no operation holds both.
struct GpuErrorState {
  mutable std::mutex lost_lock;
  std::optional<std::string> lost_reason;
  mutable std::mutex errors_lock;
  std::vector<std::string> errors;
};

struct GpuContext {
  gpuapi::Instance instance;
  gpuapi::Adapter adapter;
  gpuapi::Device device;
  gpuapi::Queue queue;
  std::shared_ptr<GpuErrorState> error_state;
  // The block-compressed formats are enabled; the client's start-up clears it when told not to use them.
  bool block_compression = false;
  // Draws may pick their per-draw data by a non-zero first instance.
  bool first_instance_draws = true;
  bool timestamps = false;
};

enum class GpuInitErrorKind : std::uint8_t { NoAdapter = 0, NoDevice = 1 };

struct GpuInitError {
  GpuInitErrorKind kind = GpuInitErrorKind::NoAdapter;
  std::string error;  // the GPU layer's text
  std::string text() const;
};

struct GpuDescription {
  std::string name;
  std::string backend;      // "vulkan", ...
  std::string driver;       // driver name, a space, driver details, trimmed
  std::string device_type;  // "cpu", "discretegpu", ...
  std::vector<std::string> features;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_bind_groups = 0;
};

// Blocks until the adapter and device requests are answered. With a surface, the adapter must present to
// it and device errors nobody catches are kept for `failure_report`; without one the layer's own handling
// (logging) stays.
std::expected<GpuContext, GpuInitError> new_context(gpuapi::Instance instance, const gpuapi::Surface* surface);
// As new_context, for an instance with default settings and every back end allowed.
std::expected<GpuContext, GpuInitError> new_headless_context(const gpuapi::Surface* surface = nullptr);
// "no suitable GPU adapter: {error}" or "cannot create the GPU device: {error}".
std::string format_init_error(const GpuInitError& error);

// The lost reason after a poll that does not wait.
std::optional<std::string> poll_lost_reason(const GpuContext& context);
// The lost reason as recorded, without polling.
std::optional<std::string> recorded_lost_reason(const GpuContext& context);
// The lost reason after waiting for all submitted GPU work (no time limit).
std::optional<std::string> wait_lost_reason(const GpuContext& context);

// Keeps a failure of the caller's own GPU work: dropped once the device is lost or eight are waiting.
void record_error(const GpuContext& context, std::string message);
std::vector<std::string> take_errors(const GpuContext& context);
std::vector<std::string> peek_errors(const GpuContext& context);
// The message, then "; the graphics device was lost ({reason})" after a loss, then "; " and each kept error
// on one line; the kept errors are taken.
std::string failure_report(const GpuContext& context, std::string_view message);

// A buffer holding the bytes, its size rounded up to a multiple of 4 (at least 4), named "unnamed" without
// a label.
util::Result<gpuapi::Buffer> create_buffer_init(const GpuContext& context, std::optional<std::string_view> label,
                                                std::span<const std::byte> bytes, gpuapi::BufferUsage usage);

GpuDescription describe(const GpuContext& context);

}  // namespace render::gpu
