// The shader translator: Direct3D 9 shader-model-3 bytecode (vertex and pixel shaders from technique sets)
// into WGSL, for the material code that builds render pipelines. Two steps: parse.h reads the bytes into a
// ShaderProgram, emit.h writes one WGSL module from it. The client alone uses it. Pure: it touches no GPU
// object; its only side effect is the emitter's log event for unsupported constructs.
//
//   auto shader = sm3::translate(pass.pixel_shader, options);
//   if (!shader) return fail(shader.error().text());   // "malformed shader: …" or "unsupported: …"
//
// A caller translating many shaders keeps a Translator and one TranslatedShader and reuses both.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "sm3/emit.h"
#include "sm3/parse.h"
#include "sm3/program.h"

namespace sm3 {

std::expected<TranslatedShader, TranslateError> translate(std::span<const std::uint8_t> bytes,
                                                          const TranslateOptions& options);

// Parser and emitter with their buffers, reused from one translation to the next.
class Translator {
 public:
  // The result goes into `out`, whose storage is reused; after a failure it holds nothing useful.
  std::expected<void, TranslateError> translate(std::span<const std::uint8_t> bytes, const TranslateOptions& options,
                                                TranslatedShader& out);

 private:
  ShaderProgram program_;
  emit::Emitter emitter_;
};

}  // namespace sm3
