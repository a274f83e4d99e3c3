// SM3 shader bytecode through the parser and the emitter. The first byte picks the options the material
// code could pass (alpha test, comparison samplers, depth offset, input fix-ups); the rest is the program.
// A reused translator must give what a fresh one gives, and a translation exactly when the parse succeeds
// and the emitter accepts.
#include <cstdint>
#include <span>

#include "sm3/parse.h"
#include "sm3/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  sm3::TranslateOptions options;
  if (flags & 0x01) {
    options.alpha_func = static_cast<std::uint8_t>((flags >> 1) & 0x3);
    options.alpha_ref = 0.5f;
  }
  if (flags & 0x08) options.comparison_samplers = {0, 2, 3};
  if (flags & 0x10) options.depth_offset = -0.001f;
  if (flags & 0x20) options.input_fixups = {{{3, 0}, true}, {{10, 0}, false}, {{5, 1}, true}};

  const auto program = sm3::parse::parse_shader(bytes);
  static sm3::Translator reused;
  static sm3::TranslatedShader out;
  const auto again = reused.translate(bytes, options, out);
  const auto fresh = sm3::translate(bytes, options);
  if (fresh.has_value() != again.has_value()) __builtin_trap();
  if (!program) {
    if (fresh || fresh.error().kind != sm3::TranslateErrorKind::Malformed || fresh.error().detail != program.error().text()) {
      __builtin_trap();
    }
    return 0;
  }
  if (!fresh) {
    if (fresh.error() != again.error() || fresh.error().text().empty()) __builtin_trap();
    return 0;
  }
  if (fresh->wgsl != out.wgsl || fresh->samplers != out.samplers || fresh->inputs != out.inputs) __builtin_trap();
  if (fresh->is_pixel != program->is_pixel || fresh->constants != program->constants) __builtin_trap();
  for (const auto& [number, use] : fresh->samplers) (void)sm3::sampler_name(fresh->constants, number);
  return 0;
}
