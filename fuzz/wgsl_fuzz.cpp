// WGSL text through the front end: it must refuse or accept without a fault, and what it accepts must be
// GLSL that glslang compiles (a refusal there is a fault of the lowering).
#include <cstdint>
#include <string_view>

#include "render/wgsl/wgsl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto module = render::wgsl::lower(text);
  if (!module) return 0;
  for (const render::wgsl::EntryPoint& entry : module->entry_points) {
    if (!render::wgsl::compile_glsl(entry.glsl, entry.stage)) __builtin_trap();
  }
  return 0;
}
