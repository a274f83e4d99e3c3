// WGSL shader modules for the GPU layer: the closed subset of WGSL this system writes (the shader
// translator's output and the built-in passes' modules) is parsed, checked as WebGPU checks it, lowered to
// GLSL 4.50 for Vulkan and compiled to SPIR-V 1.6 by shaderc (glslang). Each entry point becomes its own
// SPIR-V module whose entry point is called "main", with what a pipeline needs to know about it: its
// stage, its inputs and outputs by location, and the bindings it uses with their kinds and sample types.
// Nothing here makes a GPU object.
//
// A module WebGPU would refuse is refused with one "line:column message" text, as Dawn's compiler words
// it; so is valid WGSL outside the subset (matrices, pointers, storage buffers, while loops, ...).
//
//   auto module = render::wgsl::compile(text);
//   if (!module) log(module.error().text());   // "12:5: unresolved value 'r9'"
//   for (const auto& entry : module->entry_points) use(entry.name, entry.spirv);
//
// glslang builds its tables on the first compilation of each stage (over 100 ms); `set_up` does that once
// for the process, and the GPU layer calls it when a device is made. Compiling is thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace render::wgsl {

struct Error {
  std::uint32_t line = 0;  // 0: not about a place in the text (a failure of the GLSL compiler)
  std::uint32_t column = 0;
  std::string message;
  // "line:column message", or the message alone when there is no place.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

enum class ScalarType : std::uint8_t { F32, I32, U32, Bool };

// A user-defined input or output of an entry point.
struct IoVariable {
  std::uint32_t location = 0;
  ScalarType scalar = ScalarType::F32;
  std::uint32_t components = 1;
  bool operator==(const IoVariable&) const = default;
};

enum class BindingKind : std::uint8_t { UniformBuffer, Texture, Sampler };
// What a texture binding's shader reads: floats it may filter, depth it compares, or integers.
enum class SampleType : std::uint8_t { Float, Depth, Sint, Uint };
enum class ViewDimension : std::uint8_t { D2, Cube, D3 };

struct Binding {
  std::uint32_t group = 0;
  std::uint32_t binding = 0;
  BindingKind kind = BindingKind::UniformBuffer;
  std::uint64_t min_binding_size = 0;          // a uniform buffer's: its type's size
  SampleType sample_type = SampleType::Float;  // a texture's
  ViewDimension dimension = ViewDimension::D2; // a texture's
  bool comparison = false;                     // a sampler_comparison
  bool operator==(const Binding&) const = default;
};

struct EntryPoint {
  std::string name;
  ShaderStage stage = ShaderStage::Vertex;
  std::vector<IoVariable> inputs;   // by location, ascending (vertex attributes, or interpolated values)
  std::vector<IoVariable> outputs;  // by location, ascending (interpolated values, or colour targets)
  bool writes_position = false;     // a vertex entry point's position output
  std::vector<Binding> bindings;    // the resources it uses, by group and binding
  std::string glsl;                 // the lowered text
  std::vector<std::uint32_t> spirv; // empty from `lower`
};

struct Module {
  std::vector<EntryPoint> entry_points;
};

struct CompileOptions {
  // shaderc's performance optimisation. Off: it costs more than twice the compile time, and the driver
  // optimises the SPIR-V again anyway.
  bool optimize = false;
};

// Parses, checks and lowers: everything but the SPIR-V.
std::expected<Module, Error> lower(std::string_view source);
// One entry point's GLSL to SPIR-V; a refusal here is a fault of the lowering, told with glslang's text.
std::expected<std::vector<std::uint32_t>, Error> compile_glsl(const std::string& glsl, ShaderStage stage,
                                                              const CompileOptions& options = {});
// `lower`, then `compile_glsl` for each entry point.
std::expected<Module, Error> compile(std::string_view source, const CompileOptions& options = {});

// Makes glslang build its tables for both stages now; later calls return at once.
void set_up();

}  // namespace render::wgsl
