// The GPU layer: WebGPU's objects and calls, built on Vulkan 1.3 (dynamic rendering, synchronization 2,
// timeline semaphores, robust access). It knows nothing of the game; the renderer reaches the GPU only
// through it.
//
// It keeps WebGPU's promises, so callers write WebGPU code:
//   - buffers and textures read zero until written;
//   - queue writes land before the command buffers of the next submit, in the order they were made;
//   - hazards between passes, copies and submits are handled here (callers place no barriers);
//   - buffer mapping is asynchronous: its callback runs inside a later `Device::poll`, on the polling thread;
//   - an object may be dropped while the GPU still uses it: its Vulkan handles go once that work is done;
//   - clip space is y-up, depth 0..1, as in WebGPU;
//   - a lost device (VK_ERROR_DEVICE_LOST, or `Device::destroy`) calls the device-lost callback once.
// Creation returns an error text where WebGPU would make an invalid object; misuse while encoding goes to
// the device's uncaptured-error callback (with the validation layer's messages, when it is on) and the
// faulty command is dropped. Shader modules are WGSL (render/wgsl checks and compiles them; a refusal is
// its "line:column message" text) or SPIR-V.
//
//   auto instance = gpuapi::Instance::create({});
//   auto adapter = instance.request_adapter({});
//   auto device = adapter->request_device({.label = "orvik"});
//   auto encoder = device->create_command_encoder("frame");
//   { auto pass = encoder.begin_render_pass(desc); pass.set_pipeline(p); pass.draw(3); }
//   device->queue().submit(encoder.finish());
//
// Objects are shared handles: copies refer to the same GPU object, which lives until its last handle and
// the last GPU work that uses it are gone. Creation may run on any thread; a command encoder belongs to
// one thread at a time; submits, queue writes and polls may come from any thread (they take the queue's
// lock). Callbacks run on the thread that polls (or submits, for loss found there).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/wgsl/wgsl.h"
#include "util/error.h"

namespace render::gpuapi {

using util::Error;
template <class T>
using Result = util::Result<T>;

// Bit sets over an enum class: the enum's values are the bits.
template <class E>
inline constexpr bool kIsFlags = false;
template <class E>
  requires kIsFlags<E>
constexpr E operator|(E a, E b) {
  return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
template <class E>
  requires kIsFlags<E>
constexpr E operator&(E a, E b) {
  return static_cast<E>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
template <class E>
  requires kIsFlags<E>
constexpr E without(E a, E b) {
  return static_cast<E>(static_cast<std::uint32_t>(a) & ~static_cast<std::uint32_t>(b));
}
template <class E>
  requires kIsFlags<E>
constexpr bool has_all(E set, E wanted) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(wanted)) == static_cast<std::uint32_t>(wanted);
}
template <class E>
  requires kIsFlags<E>
constexpr bool has_any(E set, E wanted) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(wanted)) != 0;
}

// ---- Adapters, features and limits -------------------------------------------------------------------

enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
// Lower case: "noop", "vulkan", "metal", "dx12", "gl", "browserwebgpu".
std::string_view backend_name(Backend backend);

enum class Backends : std::uint32_t {
  None = 0,
  Vulkan = 1u << 0,
  Metal = 1u << 1,
  Dx12 = 1u << 2,
  Gl = 1u << 3,
  BrowserWebGpu = 1u << 4,
  All = 0x1f,
};
template <>
inline constexpr bool kIsFlags<Backends> = true;
// A comma-separated list of back-end names ("vulkan", "metal", "dx12", "gl", "webgpu"; "auto" or an empty
// list for all of them). Unknown names select nothing. Only Vulkan is built: a list without it finds no
// adapter.
Backends backends_from_list(std::string_view list);

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
// Lower case: "other", "integratedgpu", "discretegpu", "virtualgpu", "cpu".
std::string_view device_type_name(DeviceType type);

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

// The optional features the renderer asks for.
enum class Features : std::uint32_t {
  None = 0,
  TextureCompressionBc = 1u << 0,
  TimestampQuery = 1u << 1,
  // Per-format capabilities beyond WebGPU's baseline (sample counts other than 1 and 4).
  TextureAdapterSpecificFormatFeatures = 1u << 2,
};
template <>
inline constexpr bool kIsFlags<Features> = true;
inline constexpr std::array kAllFeatures = {Features::TextureCompressionBc, Features::TimestampQuery,
                                            Features::TextureAdapterSpecificFormatFeatures};
// WebGPU's names: "texture-compression-bc", "timestamp-query", "texture-adapter-specific-format-features".
std::string_view feature_name(Features feature);
std::vector<std::string> feature_names(Features features);

// WebGPU's limits, and those of the native extensions that WebGPU does not define.
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bind_groups_plus_vertex_buffers = 24;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 65536;
  std::uint64_t max_storage_buffer_binding_size = 134217728;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_inter_stage_shader_variables = 16;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_color_attachment_bytes_per_sample = 32;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  // Native limits.
  std::uint32_t max_non_sampler_bindings = 1000000;
  std::uint32_t max_buffers_and_acceleration_structures_per_shader_stage = 0;
  std::uint32_t max_binding_array_elements_per_shader_stage = 0;
  std::uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
  std::uint32_t max_immediate_size = 0;
  std::uint32_t max_task_workgroup_total_count = 0;
  std::uint32_t max_task_workgroups_per_dimension = 0;
  std::uint32_t max_mesh_multiview_view_count = 0;
  std::uint32_t max_mesh_output_vertices = 0;
  std::uint32_t max_mesh_output_primitives = 0;
  std::uint32_t max_multiview_view_count = 0;
  std::uint32_t max_acceleration_structures_per_shader_stage = 0;
  std::uint32_t max_blas_primitive_count = 0;
  std::uint32_t max_blas_geometry_count = 0;
  std::uint32_t max_tlas_instance_count = 0;
  std::uint32_t max_ray_recursion_depth = 0;

  bool operator==(const Limits&) const = default;
};
// WebGPU's default limits (the values above).
inline constexpr Limits kDefaultLimits{};
// The first limit that `wanted` asks beyond `supported` ("max_buffer_size: 300 over 200"), or none.
std::optional<std::string> first_limit_over(const Limits& wanted, const Limits& supported);

// ---- Formats ------------------------------------------------------------------------------------------

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  R32Float,
  Rgba16Float,
  Depth32Float,
  Depth24PlusStencil8,
  Depth32FloatStencil8,
  Bc1RgbaUnorm,
  Bc2RgbaUnorm,
  Bc3RgbaUnorm,
};
inline constexpr std::size_t kTextureFormatCount = 13;
// WebGPU's name ("rgba8unorm", "depth32float", "bc1-rgba-unorm").
std::string_view format_name(TextureFormat format);
// Bytes of one texel block, and the block's width and height in texels (4 × 4 for BC, else 1 × 1).
std::uint32_t block_bytes(TextureFormat format);
std::uint32_t block_width(TextureFormat format);
bool has_depth(TextureFormat format);
bool has_stencil(TextureFormat format);
bool is_compressed(TextureFormat format);

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Unorm8x4 };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

enum class TextureUsage : std::uint32_t {
  None = 0,
  CopySrc = 1u << 0,
  CopyDst = 1u << 1,
  TextureBinding = 1u << 2,
  StorageBinding = 1u << 3,
  RenderAttachment = 1u << 4,
};
template <>
inline constexpr bool kIsFlags<TextureUsage> = true;

// What the adapter allows for one format. `sample_counts` has bit n set when 2^n samples are allowed
// (bit 0: one sample); these are the driver's own per-format counts.
struct TextureFormatFeatures {
  TextureUsage allowed_usages = TextureUsage::None;
  std::uint32_t sample_counts = 0;
  bool filterable = false;
  bool blendable = false;
  bool multisample_resolve = false;
  bool allows_samples(std::uint32_t count) const {
    return count != 0 && (count & (count - 1)) == 0 && (sample_counts & count) != 0;
  }
};

// ---- Instance -----------------------------------------------------------------------------------------

// A weaker adapter than the driver's, for tests of the code that adapts to one: hidden features, a smaller
// largest buffer, other sample counts for some formats, another back-end name. Everything the layer checks
// follows the mask.
struct AdapterMask {
  Features hidden_features = Features::None;
  std::optional<std::uint64_t> max_buffer_size{};
  std::optional<Backend> backend{};
  struct SampleCounts {
    TextureFormat format{};
    std::uint32_t sample_counts{};  // as in TextureFormatFeatures
  };
  std::vector<SampleCounts> sample_counts{};
};

struct DebugMessage {
  enum class Severity : std::uint8_t { Warning, Error };
  Severity severity{};
  std::string text{};
};

struct InstanceDescriptor {
  Backends backends = Backends::All;
  // The Khronos validation layer (with synchronization validation unless turned off); its messages reach
  // `on_debug_message` and every device's uncaptured-error callback. Asked for but missing: the instance has
  // none, and says so through `has_validation`.
  bool validation = false;
  bool synchronization_validation = true;
  std::function<void(const DebugMessage&)> on_debug_message{};
  AdapterMask mask{};
};

class Adapter;
class Surface;
struct SurfaceSource;

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};

class Instance {
 public:
  Instance() = default;
  // Never fails: a Vulkan instance that cannot be made leaves its reason for request_adapter.
  static Instance create(InstanceDescriptor descriptor);
  Result<Adapter> request_adapter(const RequestAdapterOptions& options) const;
  Result<Surface> create_surface(const SurfaceSource& source) const;
  bool has_validation() const;
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

struct AdapterInfo {
  std::string name{};
  Backend backend = Backend::Vulkan;
  std::string driver{};
  std::string driver_info{};
  DeviceType device_type = DeviceType::Other;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
// "Unknown" or "Destroyed".
std::string_view lost_reason_name(DeviceLostReason reason);

class Device;

struct DeviceDescriptor {
  std::string label{};
  Features required_features = Features::None;
  Limits required_limits = kDefaultLimits;
  // shaderc's optimisation of WGSL modules, for measuring it; the driver optimises anyway.
  bool optimize_shaders = false;
};

class Adapter {
 public:
  Adapter() = default;
  const AdapterInfo& info() const;
  Features features() const;
  const Limits& limits() const;
  TextureFormatFeatures format_features(TextureFormat format) const;
  bool is_surface_supported(const Surface& surface) const;
  // Refused when a feature or limit asked for is beyond the adapter.
  Result<Device> request_device(const DeviceDescriptor& descriptor) const;

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit Adapter(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

// ---- Resources ----------------------------------------------------------------------------------------

enum class BufferUsage : std::uint32_t {
  None = 0,
  MapRead = 1u << 0,
  MapWrite = 1u << 1,
  CopySrc = 1u << 2,
  CopyDst = 1u << 3,
  Index = 1u << 4,
  Vertex = 1u << 5,
  Uniform = 1u << 6,
  Storage = 1u << 7,
  Indirect = 1u << 8,
  QueryResolve = 1u << 9,
};
template <>
inline constexpr bool kIsFlags<BufferUsage> = true;

inline constexpr std::uint64_t kWholeSize = ~std::uint64_t{0};

struct BufferDescriptor {
  std::string label{};
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  bool mapped_at_creation = false;
};

enum class MapMode : std::uint8_t { Read, Write };
enum class MapStatus : std::uint8_t { Success, Aborted, DeviceLost, ValidationError };
// Move-only, so that a completion holding a shared flag or two (as the per-frame read-backs' do) is kept in
// the callback itself: a copyable std::function puts any such capture on the heap.
using MapCallback = std::move_only_function<void(MapStatus)>;

class Buffer {
 public:
  Buffer() = default;
  std::uint64_t size() const;
  BufferUsage usage() const;
  const std::string& label() const;
  // Completes (the callback runs) inside a later Device::poll once the work submitted before this call is
  // done; a second request before then, or one on a lost device, fails through the callback.
  void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, MapCallback callback) const;
  // The mapped bytes of a mapped buffer (mapped at creation or after a finished map), or an error text.
  Result<std::span<std::byte>> mapped_range(std::uint64_t offset = 0, std::uint64_t size = kWholeSize) const;
  void unmap() const;
  void destroy() const;
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const Buffer& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit Buffer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };
enum class TextureViewDimension : std::uint8_t { D1, D2, D2Array, Cube, CubeArray, D3 };
enum class TextureAspect : std::uint8_t { All, StencilOnly, DepthOnly };

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
};
struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

struct TextureDescriptor {
  std::string label{};
  Extent3d size{};
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
};

struct TextureViewDescriptor {
  std::string label{};
  std::optional<TextureFormat> format{};
  std::optional<TextureViewDimension> dimension{};
  TextureAspect aspect = TextureAspect::All;
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count{};
  std::uint32_t base_array_layer = 0;
  std::optional<std::uint32_t> array_layer_count{};
};

class TextureView;

class Texture {
 public:
  Texture() = default;
  const TextureDescriptor& descriptor() const;
  std::uint32_t width() const { return descriptor().size.width; }
  std::uint32_t height() const { return descriptor().size.height; }
  TextureFormat format() const { return descriptor().format; }
  Result<TextureView> create_view(const TextureViewDescriptor& descriptor = {}) const;
  void destroy() const;
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const Texture& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit Texture(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

class TextureView {
 public:
  TextureView() = default;
  Texture texture() const;
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const TextureView& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit TextureView(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDescriptor {
  std::string label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare{};
  std::uint16_t max_anisotropy = 1;
};

class Sampler {
 public:
  Sampler() = default;
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const Sampler& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit Sampler(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

enum class QueryType : std::uint8_t { Occlusion, Timestamp };

struct QuerySetDescriptor {
  std::string label{};
  QueryType type = QueryType::Occlusion;
  std::uint32_t count = 1;
};

class QuerySet {
 public:
  QuerySet() = default;
  QueryType type() const;
  std::uint32_t count() const;
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit QuerySet(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

// ---- Bindings and pipelines ---------------------------------------------------------------------------

enum class ShaderStages : std::uint32_t { None = 0, Vertex = 1u << 0, Fragment = 1u << 1, Compute = 1u << 2 };
template <>
inline constexpr bool kIsFlags<ShaderStages> = true;

enum class BufferBindingType : std::uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  ShaderStages visibility = ShaderStages::None;
  // Exactly one of the three.
  std::optional<BufferBindingLayout> buffer{};
  std::optional<SamplerBindingLayout> sampler{};
  std::optional<TextureBindingLayout> texture{};
};

struct BindGroupLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit BindGroupLayout(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

struct BufferBinding {
  Buffer buffer{};
  std::uint64_t offset = 0;
  std::uint64_t size = kWholeSize;
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  // Exactly one of the three.
  std::optional<BufferBinding> buffer{};
  Sampler sampler{};
  TextureView texture_view{};
};

struct BindGroupDescriptor {
  std::string label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

class BindGroup {
 public:
  BindGroup() = default;
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const BindGroup& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit BindGroup(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

struct PipelineLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit PipelineLayout(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

struct ShaderModuleDescriptor {
  std::string label{};
  std::span<const std::uint32_t> spirv{};
  // WGSL text, used instead of `spirv` when not empty.
  std::string_view wgsl{};
};

class ShaderModule {
 public:
  ShaderModule() = default;
  // A WGSL module's entry points with their interfaces and bindings (none for SPIR-V).
  std::span<const wgsl::EntryPoint> entry_points() const;
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit ShaderModule(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

enum class VertexStepMode : std::uint8_t { Vertex, Instance };
struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x3;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};
struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

enum class StencilOperation : std::uint8_t {
  Keep, Zero, Replace, Invert, IncrementClamp, DecrementClamp, IncrementWrap, DecrementWrap
};
struct StencilFaceState {
  CompareFunction compare = CompareFunction::Always;
  StencilOperation fail_op = StencilOperation::Keep;
  StencilOperation depth_fail_op = StencilOperation::Keep;
  StencilOperation pass_op = StencilOperation::Keep;
  bool operator==(const StencilFaceState&) const = default;
};
struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  StencilFaceState stencil_front{};
  StencilFaceState stencil_back{};
  std::uint32_t stencil_read_mask = 0xffffffff;
  std::uint32_t stencil_write_mask = 0xffffffff;
  std::int32_t depth_bias = 0;
  float depth_bias_slope_scale = 0.0f;
  float depth_bias_clamp = 0.0f;
};

struct MultisampleState {
  std::uint32_t count = 1;
  std::uint32_t mask = 0xffffffff;
  bool alpha_to_coverage_enabled = false;
};

enum class BlendFactor : std::uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
  SrcAlphaSaturated, Constant, OneMinusConstant
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
  bool operator==(const BlendComponent&) const = default;
};
struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  bool operator==(const BlendState&) const = default;
};
enum class ColorWrites : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
template <>
inline constexpr bool kIsFlags<ColorWrites> = true;
struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};
  ColorWrites write_mask = ColorWrites::All;
};

struct VertexState {
  ShaderModule module{};
  std::string entry_point = "main";
  std::vector<VertexBufferLayout> buffers{};
};
struct FragmentState {
  ShaderModule module{};
  std::string entry_point = "main";
  // An empty target leaves that colour slot unwritten (a depth-only pipeline has none at all).
  std::vector<std::optional<ColorTargetState>> targets{};
};

struct RenderPipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};
  VertexState vertex{};
  PrimitiveState primitive{};
  std::optional<DepthStencilState> depth_stencil{};
  MultisampleState multisample{};
  std::optional<FragmentState> fragment{};
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const RenderPipeline& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit RenderPipeline(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

// ---- Commands -----------------------------------------------------------------------------------------

enum class LoadOp : std::uint8_t { Load, Clear };
enum class StoreOp : std::uint8_t { Store, Discard };

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

struct RenderPassColorAttachment {
  TextureView view{};
  TextureView resolve_target{};
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value{};
};

struct RenderPassDepthStencilAttachment {
  TextureView view{};
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1.0f;
  bool depth_read_only = false;
  LoadOp stencil_load_op = LoadOp::Clear;
  StoreOp stencil_store_op = StoreOp::Store;
  std::uint32_t stencil_clear_value = 0;
  bool stencil_read_only = false;
};

struct RenderPassTimestampWrites {
  QuerySet query_set{};
  std::optional<std::uint32_t> beginning_of_pass_write_index{};
  std::optional<std::uint32_t> end_of_pass_write_index{};
};

struct RenderPassDescriptor {
  std::string_view label{};
  std::span<const std::optional<RenderPassColorAttachment>> color_attachments{};
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
  QuerySet occlusion_query_set{};
  std::optional<RenderPassTimestampWrites> timestamp_writes{};
};

struct TexelCopyBufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row{};
  std::optional<std::uint32_t> rows_per_image{};
};
struct TexelCopyBufferInfo {
  Buffer buffer{};
  TexelCopyBufferLayout layout{};
};
struct TexelCopyTextureInfo {
  Texture texture{};
  std::uint32_t mip_level = 0;
  Origin3d origin{};
  TextureAspect aspect = TextureAspect::All;
};

class CommandEncoder;

// One render pass of an encoder; it ends with `end` or when it goes away. Drawing state is WebGPU's: the
// bind groups, vertex and index buffers stay set across pipeline changes; the viewport starts as the whole
// target with depth 0..1 and the scissor as the whole target.
class RenderPass {
 public:
  RenderPass() = default;
  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&& other) noexcept;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0, std::uint64_t size = kWholeSize);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0, std::uint64_t size = kWholeSize);
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  void set_stencil_reference(std::uint32_t reference);
  void set_blend_constant(const Color& color);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                    std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
  void begin_occlusion_query(std::uint32_t index);
  void end_occlusion_query();
  void end();

  struct State;

 private:
  friend class CommandEncoder;
  explicit RenderPass(State* state) : state_(state) {}
  State* state_ = nullptr;
};

class CommandBuffer {
 public:
  CommandBuffer() = default;
  CommandBuffer(CommandBuffer&&) noexcept;
  CommandBuffer& operator=(CommandBuffer&&) noexcept;
  ~CommandBuffer();
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  Impl* impl() const { return impl_.get(); }
  std::unique_ptr<Impl> release();
  explicit CommandBuffer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class CommandEncoder {
 public:
  CommandEncoder() = default;
  CommandEncoder(CommandEncoder&&) noexcept;
  CommandEncoder& operator=(CommandEncoder&&) noexcept;
  ~CommandEncoder();

  // Only one pass at a time; the encoder's other calls wait until it has ended.
  RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                             std::uint64_t destination_offset, std::uint64_t size);
  void copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination, Extent3d size);
  void copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination, Extent3d size);
  void copy_texture_to_texture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination, Extent3d size);
  void resolve_query_set(const QuerySet& query_set, std::uint32_t first_query, std::uint32_t query_count,
                         const Buffer& destination, std::uint64_t destination_offset);
  CommandBuffer finish();

  struct Impl;
  explicit CommandEncoder(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- Surfaces -----------------------------------------------------------------------------------------

// A native window to present to: an X11 window, by its Xlib display and window id.
struct SurfaceSource {
  void* display = nullptr;   // Display*
  std::uint64_t window = 0;  // Window
};

enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats{};
  std::vector<PresentMode> present_modes{};
  std::vector<CompositeAlphaMode> alpha_modes{};
  TextureUsage usages = TextureUsage::None;
};

struct SurfaceConfiguration {
  TextureUsage usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
};

// Acquire outcomes. Vulkan's SUCCESS, SUBOPTIMAL, TIMEOUT and NOT_READY, OUT_OF_DATE and SURFACE_LOST give
// Success, Suboptimal, Timeout, Outdated and Lost; a surface whose window no longer has the configured size
// gives Suboptimal (reconfigure on it); misuse (not configured, an image still held) gives Validation.
// Vulkan has no Occluded.
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
// "Success", "Suboptimal", "Timeout", "Occluded", "Outdated", "Lost", "Validation".
std::string_view surface_status_name(SurfaceStatus status);

struct SurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Validation;
  Texture texture{};  // set for Success and Suboptimal
};

class Surface {
 public:
  Surface() = default;
  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  Result<void> configure(const Device& device, const SurfaceConfiguration& configuration) const;
  SurfaceTexture get_current_texture() const;
  // Presents the texture of the last acquire; its command buffers must have been submitted.
  void present() const;
  explicit operator bool() const { return impl_ != nullptr; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit Surface(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

// ---- Device and queue ---------------------------------------------------------------------------------

class Queue {
 public:
  Queue() = default;
  // The data goes to a staging area now; the copy runs before the next submit's command buffers.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d size) const;
  void submit(CommandBuffer buffer) const;
  void submit(std::span<CommandBuffer> buffers) const;
  // Nanoseconds per timestamp tick.
  float timestamp_period() const;

  struct Impl;
  explicit Queue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

enum class PollType : std::uint8_t { Poll, Wait };

class Device {
 public:
  Device() = default;
  Queue queue() const;
  Features features() const;
  const Limits& limits() const;
  const AdapterInfo& adapter_info() const;
  TextureFormatFeatures format_features(TextureFormat format) const;

  // Replaces the handler; it runs once, on the thread that finds the loss (a poll, a submit, `destroy`).
  void set_device_lost_callback(std::function<void(DeviceLostReason, std::string_view)> callback) const;
  // Replaces the handler of errors no caller takes: encoding misuse and validation-layer messages. Without
  // one they are logged.
  void set_uncaptured_error_callback(std::function<void(std::string_view)> callback) const;
  // Finishes what the GPU has done (buffer maps, released objects); with Wait, first waits for all work
  // submitted so far. True when no submitted work is left.
  bool poll(PollType type) const;
  // Waits for the GPU, then loses the device with the reason Destroyed.
  void destroy() const;
  bool is_lost() const;

  Result<Buffer> create_buffer(const BufferDescriptor& descriptor) const;
  Result<Texture> create_texture(const TextureDescriptor& descriptor) const;
  // A texture written at creation instead of zeroed first (wgpu's create_texture_with_data): `levels` holds
  // every level of the first layer from the largest, then of the next layer; each exactly one level's texels,
  // rows packed, block-compressed levels in whole blocks, a 3D level with all its slices.
  Result<Texture> create_texture_with_data(const TextureDescriptor& descriptor,
                                           std::span<const std::span<const std::byte>> levels) const;
  Result<Sampler> create_sampler(const SamplerDescriptor& descriptor) const;
  Result<QuerySet> create_query_set(const QuerySetDescriptor& descriptor) const;
  Result<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  Result<PipelineLayout> create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  Result<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) const;
  Result<ShaderModule> create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  Result<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(std::string_view label = {}) const;

  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const Device& other) const { return impl_ == other.impl_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }
  explicit Device(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace render::gpuapi
