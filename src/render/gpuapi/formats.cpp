// The texture and vertex format tables, and the names of the layer's enums.
#include <fmt/format.h>

#include "render/gpuapi/detail/vk.h"
#include "util/ascii.h"

namespace render::gpuapi {
namespace {

// The only description of a texture format: its WebGPU name, its Vulkan form and its block.
constexpr std::array<FormatRow, kTextureFormatCount> kFormats = {{
    {TextureFormat::R8Unorm, "r8unorm", VK_FORMAT_R8_UNORM, VK_FORMAT_UNDEFINED, 1, 1, FormatKind::Color, false},
    {TextureFormat::Rgba8Unorm, "rgba8unorm", VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED, 4, 1, FormatKind::Color, false},
    {TextureFormat::Rgba8UnormSrgb, "rgba8unorm-srgb", VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_UNDEFINED, 4, 1, FormatKind::Color, false},
    {TextureFormat::Bgra8Unorm, "bgra8unorm", VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_UNDEFINED, 4, 1, FormatKind::Color, false},
    {TextureFormat::Bgra8UnormSrgb, "bgra8unorm-srgb", VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_UNDEFINED, 4, 1, FormatKind::Color, false},
    {TextureFormat::R32Float, "r32float", VK_FORMAT_R32_SFLOAT, VK_FORMAT_UNDEFINED, 4, 1, FormatKind::Color, false},
    {TextureFormat::Rgba16Float, "rgba16float", VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_UNDEFINED, 8, 1, FormatKind::Color, false},
    {TextureFormat::Depth32Float, "depth32float", VK_FORMAT_D32_SFLOAT, VK_FORMAT_UNDEFINED, 4, 1, FormatKind::Depth, false},
    // WebGPU leaves the depth part's precision to the implementation: 24-bit fixed point where the driver has
    // it, else a 32-bit float.
    {TextureFormat::Depth24PlusStencil8, "depth24plus-stencil8", VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, 4, 1, FormatKind::DepthStencil, false},
    {TextureFormat::Depth32FloatStencil8, "depth32float-stencil8", VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_UNDEFINED, 5, 1, FormatKind::DepthStencil, false},
    {TextureFormat::Bc1RgbaUnorm, "bc1-rgba-unorm", VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_UNDEFINED, 8, 4, FormatKind::Color, true},
    {TextureFormat::Bc2RgbaUnorm, "bc2-rgba-unorm", VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_UNDEFINED, 16, 4, FormatKind::Color, true},
    {TextureFormat::Bc3RgbaUnorm, "bc3-rgba-unorm", VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_UNDEFINED, 16, 4, FormatKind::Color, true},
}};

// Runs at compile time for the assertion below. Each row's stored enumerator has to equal its own
// index, because format_row finds a row by position alone. With two rows swapped, the first of
// them fails the test.
constexpr bool rows_follow_enum() {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (static_cast<std::size_t>(kFormats[i].format) != i) return false;
  }
  return true;
}
// Stops the build when a row is moved, doubled or dropped from the middle, which would otherwise
// give one format the block size and Vulkan form of another. The loop covers kTextureFormatCount
// rows, so a new enumerator needs that count raised along with its row, at the same position in
// both lists.
static_assert(rows_follow_enum(), "kFormats lists every TextureFormat once, in order");

// One vertex attribute format: the Vulkan format the pipeline is given and the size of one
// attribute in the vertex buffer.
struct VertexRow {
  VertexFormat format;
  VkFormat vk;
  // Packed size, components times component size: Float32x3 is 3 * 4 = 12, Unorm8x4 is 4 * 1 = 4.
  std::uint32_t bytes;
};
// Indexed by the value of VertexFormat, so the rows must stay in the enum's order. The array's
// length is deduced from the rows, which is what the assertion below compares with the enum.
constexpr std::array kVertexFormats = {
    VertexRow{VertexFormat::Float32, VK_FORMAT_R32_SFLOAT, 4},
    VertexRow{VertexFormat::Float32x2, VK_FORMAT_R32G32_SFLOAT, 8},
    VertexRow{VertexFormat::Float32x3, VK_FORMAT_R32G32B32_SFLOAT, 12},
    VertexRow{VertexFormat::Float32x4, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
    VertexRow{VertexFormat::Unorm8x4, VK_FORMAT_R8G8B8A8_UNORM, 4},
};
// Holds while Unorm8x4 is the last enumerator: its value 4 plus 1 equals the 5 rows. It compares
// the count, not the order, so whoever adds a format keeps the order by hand and names the new
// last enumerator here.
static_assert(static_cast<std::size_t>(VertexFormat::Unorm8x4) + 1 == kVertexFormats.size());

}  // namespace

// A direct index with no bounds check: the argument must be a real enumerator. The reference
// points into a constexpr table of static storage, so callers may keep it.
const FormatRow& format_row(TextureFormat format) { return kFormats[static_cast<std::size_t>(format)]; }

std::string_view format_name(TextureFormat format) { return format_row(format).name; }
// Counts per block, not per texel, for the BC formats. A 256 x 256 bc1-rgba-unorm level is 64 x 64
// blocks of 8 bytes, 32768 bytes in all.
std::uint32_t block_bytes(TextureFormat format) { return format_row(format).block_bytes; }
// One number serves for both sides because the blocks are square. Sizes in texels have to be
// rounded up to whole blocks: 10 texels across take 3 BC blocks.
std::uint32_t block_width(TextureFormat format) { return format_row(format).block_width; }
// Defined as "not a colour format", so it also holds for the combined depth-stencil formats. A
// further FormatKind without depth would be counted here too unless this test changes.
bool has_depth(TextureFormat format) { return format_row(format).kind != FormatKind::Color; }
// Only the combined kind carries stencil, so a format with stencil has depth as well.
bool has_stencil(TextureFormat format) { return format_row(format).kind == FormatKind::DepthStencil; }
bool is_compressed(TextureFormat format) { return format_row(format).compressed; }

// The same unchecked lookup by enumerator value as format_row. The row's own format field is not
// consulted, so the result depends on the table's order.
VkFormat vertex_format(VertexFormat format) { return kVertexFormats[static_cast<std::size_t>(format)].vk; }
std::uint32_t vertex_format_bytes(VertexFormat format) { return kVertexFormats[static_cast<std::size_t>(format)].bytes; }

// Maps by name rather than by casting, so neither enum's numbering matters. There is no default
// case, which lets a compiler warn when an enumerator is added without its line here.
VkCompareOp compare_op(CompareFunction function) {
  switch (function) {
    case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always: return VK_COMPARE_OP_ALWAYS;
  }
  // Reached only by a value that is no enumerator; the comparison then passes for everything.
  return VK_COMPARE_OP_ALWAYS;
}

// The views returned here and by the other name functions that use literals stay valid for the
// whole run, so callers need not copy them.
std::string_view backend_name(Backend backend) {
  switch (backend) {
    case Backend::Noop: return "noop";
    case Backend::Vulkan: return "vulkan";
    case Backend::Metal: return "metal";
    case Backend::Dx12: return "dx12";
    case Backend::Gl: return "gl";
    case Backend::BrowserWebGpu: return "browserwebgpu";
  }
  return "noop";
}

// Takes the union of the names in the list, ignoring case and surrounding blanks: " Vulkan, gl"
// gives 0x1 | 0x8 = 0x9. An unknown name adds no bit and raises no error, so "foo" alone gives
// None, while "" and " , " give All.
Backends backends_from_list(std::string_view list) {
  Backends result = Backends::None;
  // Records that some non-blank name was seen, known or not. It separates a list that names
  // nothing, which means All, from one whose names are all unknown, which means None.
  bool any = false;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // Without a comma the count is npos, and substr then takes all that is left, so the last name
    // needs no case of its own.
    const std::string name = util::to_lower(util::trim(list.substr(0, comma)));
    // The npos test is needed: npos + 1 wraps to 0, so substr would return the same text again and
    // the loop would not end. After a trailing comma the rest is empty and the loop stops.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // Skipped before `any` is set, so stray commas do not count as names: "vulkan,," is just
    // Vulkan.
    if (name.empty()) continue;
    any = true;
    // Once All is in the union, later names cannot narrow it: "auto,vulkan" is still All.
    if (name == "auto" || name == "all" || name == "primary") result = result | Backends::All;
    else if (name == "vulkan" || name == "vk") result = result | Backends::Vulkan;
    else if (name == "metal" || name == "mtl") result = result | Backends::Metal;
    else if (name == "dx12" || name == "d3d12") result = result | Backends::Dx12;
    else if (name == "gl" || name == "gles" || name == "opengl" || name == "webgl") result = result | Backends::Gl;
    else if (name == "webgpu") result = result | Backends::BrowserWebGpu;
  }
  // None is a possible result here, when names were given but none was known.
  return any ? result : Backends::All;
}

std::string_view device_type_name(DeviceType type) {
  switch (type) {
    case DeviceType::Other: return "other";
    case DeviceType::IntegratedGpu: return "integratedgpu";
    case DeviceType::DiscreteGpu: return "discretegpu";
    case DeviceType::VirtualGpu: return "virtualgpu";
    case DeviceType::Cpu: return "cpu";
  }
  return "other";
}

// Expects a single feature bit. None and combinations of bits are legal values of the type but
// have no name, so they fall to the default and give an empty view.
std::string_view feature_name(Features feature) {
  switch (feature) {
    case Features::TextureCompressionBc: return "texture-compression-bc";
    case Features::TimestampQuery: return "timestamp-query";
    case Features::TextureAdapterSpecificFormatFeatures: return "texture-adapter-specific-format-features";
    default: return "";
  }
}

// Lists names in the order of kAllFeatures, whatever order the bits were combined in; None gives
// an empty list. Bits missing from kAllFeatures are left out. A feature added there needs a case
// in feature_name as well, or an empty string would appear in the list.
std::vector<std::string> feature_names(Features features) {
  std::vector<std::string> names;
  for (Features f : kAllFeatures) {
    // Constructs the string in place, since a string_view does not convert to std::string
    // implicitly. The list owns its text.
    if (has_all(features, f)) names.emplace_back(feature_name(f));
  }
  return names;
}

// Every reason but Destroyed reads as "Unknown", including a reason added later.
std::string_view lost_reason_name(DeviceLostReason reason) {
  return reason == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

std::string_view surface_status_name(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Success: return "Success";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Occluded: return "Occluded";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::Validation: return "Validation";
  }
  // For a value outside the enum; it matches the status a default SurfaceTexture starts with.
  return "Validation";
}

// Checks the limits in table order and reports only the first that fails, so a caller who corrects
// that one may meet another on the next call. Equal values pass.
std::optional<std::string> first_limit_over(const Limits& wanted, const Limits& supported) {
  // Alignments are better when smaller; every other limit when larger.
  struct Row {
    std::string_view name;
    // Widened to 64 bits so that the 32-bit limits and the 64-bit sizes share one row type without
    // loss.
    std::uint64_t wanted, supported;
    // Turns the comparison round for the two offset alignments.
    bool alignment;
  };
  // Built anew on each call from both arguments. A field added to Limits needs a row here: without
  // one, a request beyond the adapter goes unnoticed.
  const Row rows[] = {
      {"max_texture_dimension_1d", wanted.max_texture_dimension_1d, supported.max_texture_dimension_1d, false},
      {"max_texture_dimension_2d", wanted.max_texture_dimension_2d, supported.max_texture_dimension_2d, false},
      {"max_texture_dimension_3d", wanted.max_texture_dimension_3d, supported.max_texture_dimension_3d, false},
      {"max_texture_array_layers", wanted.max_texture_array_layers, supported.max_texture_array_layers, false},
      {"max_bind_groups", wanted.max_bind_groups, supported.max_bind_groups, false},
      {"max_bind_groups_plus_vertex_buffers", wanted.max_bind_groups_plus_vertex_buffers, supported.max_bind_groups_plus_vertex_buffers, false},
      {"max_bindings_per_bind_group", wanted.max_bindings_per_bind_group, supported.max_bindings_per_bind_group, false},
      {"max_dynamic_uniform_buffers_per_pipeline_layout", wanted.max_dynamic_uniform_buffers_per_pipeline_layout, supported.max_dynamic_uniform_buffers_per_pipeline_layout, false},
      {"max_dynamic_storage_buffers_per_pipeline_layout", wanted.max_dynamic_storage_buffers_per_pipeline_layout, supported.max_dynamic_storage_buffers_per_pipeline_layout, false},
      {"max_sampled_textures_per_shader_stage", wanted.max_sampled_textures_per_shader_stage, supported.max_sampled_textures_per_shader_stage, false},
      {"max_samplers_per_shader_stage", wanted.max_samplers_per_shader_stage, supported.max_samplers_per_shader_stage, false},
      {"max_storage_buffers_per_shader_stage", wanted.max_storage_buffers_per_shader_stage, supported.max_storage_buffers_per_shader_stage, false},
      {"max_storage_textures_per_shader_stage", wanted.max_storage_textures_per_shader_stage, supported.max_storage_textures_per_shader_stage, false},
      {"max_uniform_buffers_per_shader_stage", wanted.max_uniform_buffers_per_shader_stage, supported.max_uniform_buffers_per_shader_stage, false},
      {"max_uniform_buffer_binding_size", wanted.max_uniform_buffer_binding_size, supported.max_uniform_buffer_binding_size, false},
      {"max_storage_buffer_binding_size", wanted.max_storage_buffer_binding_size, supported.max_storage_buffer_binding_size, false},
      {"min_uniform_buffer_offset_alignment", wanted.min_uniform_buffer_offset_alignment, supported.min_uniform_buffer_offset_alignment, true},
      {"min_storage_buffer_offset_alignment", wanted.min_storage_buffer_offset_alignment, supported.min_storage_buffer_offset_alignment, true},
      {"max_vertex_buffers", wanted.max_vertex_buffers, supported.max_vertex_buffers, false},
      {"max_buffer_size", wanted.max_buffer_size, supported.max_buffer_size, false},
      {"max_vertex_attributes", wanted.max_vertex_attributes, supported.max_vertex_attributes, false},
      {"max_vertex_buffer_array_stride", wanted.max_vertex_buffer_array_stride, supported.max_vertex_buffer_array_stride, false},
      {"max_inter_stage_shader_variables", wanted.max_inter_stage_shader_variables, supported.max_inter_stage_shader_variables, false},
      {"max_color_attachments", wanted.max_color_attachments, supported.max_color_attachments, false},
      {"max_color_attachment_bytes_per_sample", wanted.max_color_attachment_bytes_per_sample, supported.max_color_attachment_bytes_per_sample, false},
      {"max_compute_workgroup_storage_size", wanted.max_compute_workgroup_storage_size, supported.max_compute_workgroup_storage_size, false},
      {"max_compute_invocations_per_workgroup", wanted.max_compute_invocations_per_workgroup, supported.max_compute_invocations_per_workgroup, false},
      {"max_compute_workgroup_size_x", wanted.max_compute_workgroup_size_x, supported.max_compute_workgroup_size_x, false},
      {"max_compute_workgroup_size_y", wanted.max_compute_workgroup_size_y, supported.max_compute_workgroup_size_y, false},
      {"max_compute_workgroup_size_z", wanted.max_compute_workgroup_size_z, supported.max_compute_workgroup_size_z, false},
      {"max_compute_workgroups_per_dimension", wanted.max_compute_workgroups_per_dimension, supported.max_compute_workgroups_per_dimension, false},
      {"max_non_sampler_bindings", wanted.max_non_sampler_bindings, supported.max_non_sampler_bindings, false},
      {"max_buffers_and_acceleration_structures_per_shader_stage", wanted.max_buffers_and_acceleration_structures_per_shader_stage, supported.max_buffers_and_acceleration_structures_per_shader_stage, false},
      {"max_binding_array_elements_per_shader_stage", wanted.max_binding_array_elements_per_shader_stage, supported.max_binding_array_elements_per_shader_stage, false},
      {"max_binding_array_sampler_elements_per_shader_stage", wanted.max_binding_array_sampler_elements_per_shader_stage, supported.max_binding_array_sampler_elements_per_shader_stage, false},
      {"max_immediate_size", wanted.max_immediate_size, supported.max_immediate_size, false},
      {"max_task_workgroup_total_count", wanted.max_task_workgroup_total_count, supported.max_task_workgroup_total_count, false},
      {"max_task_workgroups_per_dimension", wanted.max_task_workgroups_per_dimension, supported.max_task_workgroups_per_dimension, false},
      {"max_mesh_multiview_view_count", wanted.max_mesh_multiview_view_count, supported.max_mesh_multiview_view_count, false},
      {"max_mesh_output_vertices", wanted.max_mesh_output_vertices, supported.max_mesh_output_vertices, false},
      {"max_mesh_output_primitives", wanted.max_mesh_output_primitives, supported.max_mesh_output_primitives, false},
      {"max_multiview_view_count", wanted.max_multiview_view_count, supported.max_multiview_view_count, false},
      {"max_acceleration_structures_per_shader_stage", wanted.max_acceleration_structures_per_shader_stage, supported.max_acceleration_structures_per_shader_stage, false},
      {"max_blas_primitive_count", wanted.max_blas_primitive_count, supported.max_blas_primitive_count, false},
      {"max_blas_geometry_count", wanted.max_blas_geometry_count, supported.max_blas_geometry_count, false},
      {"max_tlas_instance_count", wanted.max_tlas_instance_count, supported.max_tlas_instance_count, false},
      {"max_ray_recursion_depth", wanted.max_ray_recursion_depth, supported.max_ray_recursion_depth, false},
  };
  for (const Row& row : rows) {
    // With 256 supported, a wanted alignment of 64 fails, since offsets at multiples of 64 may be
    // too fine for the device, while 512 passes because its multiples are also multiples of 256.
    // For the other limits, wanting less than is supported passes.
    const bool over = row.alignment ? row.wanted < row.supported : row.wanted > row.supported;
    // For that alignment the text is "min_uniform_buffer_offset_alignment: 64 under 256"; a
    // maximum reads "over" instead.
    if (over) return fmt::format("{}: {} {} {}", row.name, row.wanted, row.alignment ? "under" : "over", row.supported);
  }
  return std::nullopt;
}

}  // namespace render::gpuapi
