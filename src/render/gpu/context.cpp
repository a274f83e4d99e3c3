/*
 * Opens the adapter and device and turns GPU trouble into text that callers can report.
 * `new_context` installs handlers that write into a `GpuErrorState` shared with the context, and
 * other functions read that state later under its locks. `poll_lost_reason` and `wait_lost_reason`
 * drive the device before reading, while `recorded_lost_reason` only reads. `failure_report` adds
 * both the loss and the kept errors to a caller's message and empties the latter, so a kept error
 * is reported once. `create_buffer_init` describes failed device calls this way.
 */
#include "render/gpu/context.h"

#include <cstring>

#include <fmt/format.h>

#include "logging/log.h"
#include "util/ascii.h"

namespace render::gpu {
namespace {

constexpr std::string_view kTarget = "render::gpu";

// The features asked for when the adapter has them; nothing else is requested.
constexpr gpuapi::Features kWantedFeatures = gpuapi::Features::TextureCompressionBc | gpuapi::Features::TimestampQuery |
                                             gpuapi::Features::TextureAdapterSpecificFormatFeatures;

gpuapi::Limits required_limits(const gpuapi::Limits& adapter) {
  // Starts from the defaults and takes only the texture dimensions and the buffer size from the
  // adapter. Asking for more than the adapter supports would make the device request fail.
  gpuapi::Limits limits = gpuapi::kDefaultLimits;
  limits.max_texture_dimension_1d = adapter.max_texture_dimension_1d;
  limits.max_texture_dimension_2d = adapter.max_texture_dimension_2d;
  limits.max_texture_dimension_3d = adapter.max_texture_dimension_3d;
  limits.max_buffer_size = adapter.max_buffer_size;
  limits.max_non_sampler_bindings = 1'000'000;
  limits.max_buffers_and_acceleration_structures_per_shader_stage = 28;
  // A zero here and below asks for none of that resource, so code that starts to use binding
  // arrays, immediates, mesh shaders or ray tracing must raise its limit first.
  limits.max_binding_array_elements_per_shader_stage = 0;
  limits.max_binding_array_sampler_elements_per_shader_stage = 0;
  limits.max_immediate_size = 0;
  limits.max_task_workgroup_total_count = 0;
  limits.max_task_workgroups_per_dimension = 0;
  limits.max_mesh_multiview_view_count = 0;
  limits.max_mesh_output_vertices = 0;
  limits.max_mesh_output_primitives = 0;
  limits.max_multiview_view_count = 0;
  limits.max_acceleration_structures_per_shader_stage = 0;
  limits.max_blas_primitive_count = 0;
  limits.max_blas_geometry_count = 0;
  limits.max_tlas_instance_count = 0;
  limits.max_ray_recursion_depth = 0;
  return limits;
}

// The one rule for keeping an error text: at most eight wait between takes.
void keep_error(GpuErrorState& state, std::string text) {
  std::lock_guard lock(state.errors_lock);
  // The earliest texts win: of ten errors between two takes, the last two are dropped.
  if (state.errors.size() < kMaxKeptErrors) state.errors.push_back(std::move(text));
}

std::optional<std::string> lost_after(const GpuContext& context, gpuapi::PollType poll) {
  // Polling can run the device-lost handler, which takes `lost_lock`. The lock is therefore taken
  // only afterwards, in `recorded_lost_reason`; holding it across the poll could deadlock.
  context.device.poll(poll);
  return recorded_lost_reason(context);
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Inner line breaks become spaces and the trim removes one left at the end, so "a\nb\n"
    // becomes "a b".
    if (c == '\n') c = ' ';
  }
  return std::string(util::trim(out));
}

}  // namespace

std::string GpuInitError::text() const { return format_init_error(*this); }

std::string format_init_error(const GpuInitError& error) {
  return error.kind == GpuInitErrorKind::NoAdapter ? fmt::format("no suitable GPU adapter: {}", error.error)
                                                   : fmt::format("cannot create the GPU device: {}", error.error);
}

std::expected<GpuContext, GpuInitError> new_context(gpuapi::Instance instance, const gpuapi::Surface* surface) {
  gpuapi::RequestAdapterOptions options;
  options.power_preference = gpuapi::PowerPreference::HighPerformance;
  options.force_fallback_adapter = false;
  options.compatible_surface = surface;
  auto adapter = instance.request_adapter(options);
  if (!adapter) return std::unexpected(GpuInitError{GpuInitErrorKind::NoAdapter, adapter.error().message});

  gpuapi::DeviceDescriptor descriptor;
  descriptor.label = "orvik";
  // The intersection keeps only features the adapter has, because requesting an unsupported one
  // makes device creation fail.
  descriptor.required_features = adapter->features() & kWantedFeatures;
  descriptor.required_limits = required_limits(adapter->limits());
  auto device = adapter->request_device(descriptor);
  if (!device) return std::unexpected(GpuInitError{GpuInitErrorKind::NoDevice, device.error().message});

  GpuContext context;
  context.error_state = std::make_shared<GpuErrorState>();
  // The handler holds its own share of the error state instead of referring to `context`, a local
  // that is handed to the caller. The state thus stays alive as long as the handler does.
  device->set_device_lost_callback([state = context.error_state](gpuapi::DeviceLostReason reason, std::string_view message) {
    std::string text = fmt::format("{}: {}", gpuapi::lost_reason_name(reason), message);
    logging::error(kTarget, fmt::format("graphics device lost ({})", text));
    // Formatting and logging are done before locking, so the lock covers just the assignment.
    std::lock_guard lock(state->lost_lock);
    state->lost_reason = std::move(text);
  });
  if (surface != nullptr) {
    device->set_uncaptured_error_callback([state = context.error_state](std::string_view error) {
      logging::error(kTarget, fmt::format("graphics error: {}", error));
      // Calls `keep_error` directly, since `record_error` needs a finished context and would poll
      // the device from inside its own handler.
      keep_error(*state, std::string(error));
    });
  }
  // Both flags are read from the device, not the adapter, so they reflect what was actually
  // enabled.
  context.block_compression = gpuapi::has_all(device->features(), gpuapi::Features::TextureCompressionBc);
  context.timestamps = gpuapi::has_all(device->features(), gpuapi::Features::TimestampQuery);
  context.first_instance_draws = true;
  // The queue is fetched before the device is moved into the context on the next line.
  context.queue = device->queue();
  context.device = std::move(*device);
  context.adapter = std::move(*adapter);
  context.instance = std::move(instance);
  return context;
}

std::expected<GpuContext, GpuInitError> new_headless_context(const gpuapi::Surface* surface) {
  return new_context(gpuapi::Instance::create({}), surface);
}

std::optional<std::string> poll_lost_reason(const GpuContext& context) { return lost_after(context, gpuapi::PollType::Poll); }
std::optional<std::string> wait_lost_reason(const GpuContext& context) { return lost_after(context, gpuapi::PollType::Wait); }

std::optional<std::string> recorded_lost_reason(const GpuContext& context) {
  std::lock_guard lock(context.error_state->lost_lock);
  return context.error_state->lost_reason;
}

void record_error(const GpuContext& context, std::string message) {
  // After a loss, further failures are mostly its consequences, and the recorded reason already
  // explains them. The poll gives a loss that has just happened the chance to be noticed first.
  if (poll_lost_reason(context)) return;
  keep_error(*context.error_state, std::move(message));
}

std::vector<std::string> take_errors(const GpuContext& context) {
  std::lock_guard lock(context.error_state->errors_lock);
  // Copies nothing and leaves an empty list, which also makes room for eight new texts.
  return std::exchange(context.error_state->errors, {});
}

std::vector<std::string> peek_errors(const GpuContext& context) {
  std::lock_guard lock(context.error_state->errors_lock);
  return context.error_state->errors;
}

std::string failure_report(const GpuContext& context, std::string_view message) {
  std::string report(message);
  // The poll comes before the take, so errors delivered during it are still included. With no loss
  // and one kept error "a\nb", the message "failed" becomes "failed; a b".
  if (auto reason = poll_lost_reason(context)) report += fmt::format("; the graphics device was lost ({})", *reason);
  for (const std::string& error : take_errors(context)) report += fmt::format("; {}", one_line(error));
  return report;
}

util::Result<gpuapi::Buffer> create_buffer_init(const GpuContext& context, std::optional<std::string_view> label,
                                                std::span<const std::byte> bytes, gpuapi::BufferUsage usage) {
  const std::string name(label.value_or("unnamed"));
  // Rounds up to whole groups of four, as WebGPU requires of a buffer mapped at creation: 0 bytes
  // give 4, 5 give 8, and 8 stay 8.
  const std::uint64_t size = std::max<std::uint64_t>(4, (bytes.size() + 3) / 4 * 4);
  const std::uint64_t limit = context.device.limits().max_buffer_size;
  // Checked ahead of the device call so that the caller gets both numbers in the text.
  if (size > limit) return util::fail(fmt::format("the buffer '{}' needs {} bytes, over the device's limit of {}", name, size, limit));
  if (auto reason = poll_lost_reason(context)) {
    return util::fail(fmt::format("cannot create the buffer '{}': the device was lost ({})", name, *reason));
  }
  auto buffer = context.device.create_buffer({.label = name, .size = size, .usage = usage, .mapped_at_creation = true});
  if (!buffer) {
    return util::fail(failure_report(context, fmt::format("cannot create the buffer '{}' ({} bytes): {}", name, size, buffer.error().message)));
  }
  auto mapped = buffer->mapped_range();
  if (!mapped) {
    return util::fail(failure_report(context, fmt::format("cannot create the buffer '{}' ({} bytes): {}", name, size, mapped.error().message)));
  }
  // An empty span may hold a null pointer, which `memcpy` must not be given even for zero bytes.
  // Only the caller's bytes are copied, not the padding of up to three bytes after them.
  if (!bytes.empty()) std::memcpy(mapped->data(), bytes.data(), bytes.size());
  // The GPU cannot use the buffer while it is mapped, so it is unmapped before being returned.
  buffer->unmap();
  return std::move(*buffer);
}

GpuDescription describe(const GpuContext& context) {
  const gpuapi::AdapterInfo& info = context.adapter.info();
  GpuDescription d;
  d.name = info.name;
  d.backend = util::to_lower(gpuapi::backend_name(info.backend));
  // The trim removes the joining space when either part is empty.
  d.driver = std::string(util::trim(fmt::format("{} {}", info.driver, info.driver_info)));
  d.device_type = util::to_lower(gpuapi::device_type_name(info.device_type));
  d.features = gpuapi::feature_names(context.device.features());
  // These are the limits granted to the device, which can be lower than the adapter's own.
  d.max_texture_dimension_2d = context.device.limits().max_texture_dimension_2d;
  d.max_bind_groups = context.device.limits().max_bind_groups;
  return d;
}

}  // namespace render::gpu
