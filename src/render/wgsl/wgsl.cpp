// The module's door: the passes in order, and GLSL to SPIR-V through shaderc.
#include "render/wgsl/wgsl.h"

#include <shaderc/shaderc.h>

#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "render/wgsl/detail/front.h"

namespace render::wgsl {

std::string Error::text() const {
  if (line == 0) return message;
  return fmt::format("{}:{}: {}", line, column, message);
}

namespace {

Error error_of(const detail::Failure& failure) { return Error{failure.loc.line, failure.loc.column, failure.message}; }

// shaderc's compiler may be used from several threads at once; options are made per call.
shaderc_compiler_t compiler() {
  // A function-local static is initialised once even when several threads arrive together; the
  // handle is then shared for the life of the process.
  static const shaderc_compiler_t instance = shaderc_compiler_initialize();
  return instance;
}

}  // namespace

// Each pass relies on the one before: check reads the syntax that parse filled, and the uniformity
// pass follows the function order and resolved names in sema. Lowering has no failure path, so it
// runs only on a module that passed all three. The first failure ends the work.
std::expected<Module, Error> lower(std::string_view source) {
  detail::Syntax syntax;
  if (auto failure = detail::parse(source, syntax)) return std::unexpected(error_of(*failure));
  detail::Sema sema;
  if (auto failure = detail::check(syntax, sema)) return std::unexpected(error_of(*failure));
  if (auto failure = detail::check_uniformity(syntax, sema)) return std::unexpected(error_of(*failure));
  Module module;
  module.entry_points = detail::lower_entry_points(syntax, sema);
  return module;
}

std::expected<std::vector<std::uint32_t>, Error> compile_glsl(const std::string& glsl, ShaderStage stage,
                                                              const CompileOptions& options) {
  shaderc_compile_options_t opts = shaderc_compile_options_initialize();
  shaderc_compile_options_set_target_env(opts, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
  shaderc_compile_options_set_source_language(opts, shaderc_source_language_glsl);
  shaderc_compile_options_set_optimization_level(
      opts, options.optimize ? shaderc_optimization_level_performance : shaderc_optimization_level_zero);
  const shaderc_shader_kind kind = stage == ShaderStage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
  shaderc_compilation_result_t result =
      shaderc_compile_into_spv(compiler(), glsl.data(), glsl.size(), kind, "wgsl", "main", opts);
  shaderc_compile_options_release(opts);
  std::expected<std::vector<std::uint32_t>, Error> out;
  // The message belongs to the result, so it is formatted into a string of its own before the
  // release below; both branches reach that release.
  if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
    out = std::unexpected(Error{0, 0, fmt::format("the lowered shader does not compile: {}", shaderc_result_get_error_message(result))});
  } else {
    const std::size_t bytes = shaderc_result_get_length(result);
    // shaderc counts in bytes and hands out a char pointer; copying into words avoids reading it
    // through a pointer of another type.
    std::vector<std::uint32_t> words(bytes / 4);
    std::memcpy(words.data(), shaderc_result_get_bytes(result), words.size() * 4);
    out = std::move(words);
  }
  shaderc_result_release(result);
  return out;
}

std::expected<Module, Error> compile(std::string_view source, const CompileOptions& options) {
  auto module = lower(source);
  if (!module) return module;
  for (EntryPoint& entry : module->entry_points) {
    auto spirv = compile_glsl(entry.glsl, entry.stage, options);
    // One entry point that fails refuses the whole module, including those already compiled.
    if (!spirv) return std::unexpected(std::move(spirv.error()));
    entry.spirv = std::move(*spirv);
  }
  return module;
}

void set_up() {
  static std::once_flag once;
  // Threads that call during the first run wait for it to end, so on return the tables are built
  // for each caller. The shaders' results are dropped, as only the side effect is wanted.
  std::call_once(once, [] {
    // glslang builds its builtin tables per stage on the first compile of each.
    static constexpr const char* kVertex = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n";
    static constexpr const char* kFragment = "#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(0.0); }\n";
    (void)compile_glsl(kVertex, ShaderStage::Vertex);
    (void)compile_glsl(kFragment, ShaderStage::Fragment);
  });
}

}  // namespace render::wgsl
