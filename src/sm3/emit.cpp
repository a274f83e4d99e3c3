// The program-level passes of the emitter: declarations, instructions, the alpha test, then the text in its
// fixed order (header, bindings, constants, helper, interface structs, entry point, body, return).
#include "sm3/emit.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "logging/log.h"
#include "sm3/detail/emit_state.h"

namespace sm3 {

// Turns a parsed program into one WGSL module. Emitter::emit clears the result, resets the shared
// state and calls run, which collects declarations and definitions first and then has translate_op
// append instructions to the body while noting the registers they touch. assemble_text can only
// follow, because bindings, structs and variables depend on those notes. The first recorded error
// ends the translation, and emit then empties the result.
std::string TranslateError::text() const {
  return (kind == TranslateErrorKind::Malformed ? "malformed shader: " : "unsupported: ") + detail;
}

// Different pairs can share a slot, which keeps the result within 0 to 15: texcoord12 and
// texcoord9 both give 9, and position and tangent give 13 whatever their index.
std::uint32_t location_of(std::uint32_t usage, std::uint32_t usage_index) {
  switch (usage) {
    case 5: return std::min<std::uint32_t>(usage_index, 9);  // texcoord
    case 10: return usage_index == 0 ? 10 : 11;               // color
    case 11: return 12;                                       // fog
    case 0:                                                   // position
    case 6: return 13;                                        // tangent
    case 3:                                                   // normal
    case 7: return 14;                                        // binormal
    default: return 15;
  }
}

namespace emit {

// Moves the decimal point through the digits of the scientific form: "2.5e+10" has the digits 25
// and exponent 10, so 11 places stand before the point and nine zeros follow the 25.
void append_float_literal(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "0.0";
    return;
  }
  // WGSL has no literal for infinity, so the largest finite value is written instead. That value
  // itself is handled here too, because its shortest digits, 3.4028235e38, lie slightly above it.
  if (std::isinf(value) || std::fabs(value) == FLT_MAX) {
    out += value < 0 ? "-3.4028234663852885e38" : "3.4028234663852885e38";
    return;
  }
  // The shortest digits come from the scientific form ("2.5e+10"), then stand in plain positional notation:
  // the exact decimal value of a large float has more digits than it needs ("24999999488").
  char text[32];
  const auto written = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::scientific);
  const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so a '+' is skipped.
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(), exponent);
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  char digits[16];
  std::size_t digit_count = 0;
  for (const char c : mantissa) {
    if (c != '.') digits[digit_count++] = c;
  }
  // Zero or less puts zeros after the point: 0.0015 is "1.5e-03", so this is -2 and "0." is
  // followed by two zeros and 15.
  const int before_point = exponent + 1;  // digits left of the decimal point
  if (before_point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-before_point), '0');
    out.append(digits, digit_count);
  } else if (static_cast<std::size_t>(before_point) >= digit_count) {
    out.append(digits, digit_count);
    out.append(static_cast<std::size_t>(before_point) - digit_count, '0');
    out += ".0";
  } else {
    out.append(digits, static_cast<std::size_t>(before_point));
    out += '.';
    out.append(digits + before_point, digit_count - static_cast<std::size_t>(before_point));
  }
}

std::string float_literal(float value) {
  std::string text;
  append_float_literal(text, value);
  return text;
}

namespace detail {

// Keeps pointers to both arguments, so they must outlive the translation. The value tables are not
// cleared: an entry left by the last shader counts for nothing while its bit is clear. Any new
// per-shader field has to be reset here, or it leaks into the next shader.
void EmitState::reset(const ShaderProgram& p, const TranslateOptions& o) {
  program = &p;
  options = &o;
  body.clear();
  depth = 1;
  counter = 0;
  blocks.clear();
  has_def.clear();
  has_defi.clear();
  has_defb.clear();
  defb_values.clear();
  has_sampler_dcl.clear();
  temps.clear();
  constants.clear();
  bools.clear();
  colors.clear();
  samplers.clear();
  needs_lit = false;
  discards = false;
  error.reset();
}

void EmitState::refuse(std::string message) {
  // Logged before the move, which may empty the message. The caller is not stopped, so one
  // instruction can report several constructs.
  logging::warn("sm3::emit", "unsupported shader construct", {{"reason", message}});
  if (!error) error = TranslateError{TranslateErrorKind::Unsupported, std::move(message)};
}

void EmitState::malformed(std::string_view message) {
  if (!error) error = TranslateError{TranslateErrorKind::Malformed, std::string(message)};
}

}  // namespace detail

namespace {

using detail::append_number;
using detail::EmitState;
using detail::put;

void put_number(std::string& out, std::uint32_t n) { append_number(out, n); }

// For options that do not fit the shader: returned directly, with no log event and without
// touching the state's error.
std::unexpected<TranslateError> unsupported(std::string message) {
  return std::unexpected(TranslateError{TranslateErrorKind::Unsupported, std::move(message)});
}

// Has to finish before any instruction is translated, since a definition also holds for
// instructions ahead of it. The order in which inputs and outputs are appended becomes the order
// of struct members and return values.
void declaration_pass(EmitState& s, TranslatedShader& out) {
  for (const Instruction& instruction : s.program->instructions) {
    if (const Dcl* dcl = std::get_if<Dcl>(&instruction)) {
      const std::uint32_t n = dcl->reg.number;
      const IoDecl io{n, dcl->usage, dcl->usage_index, location_of(dcl->usage, dcl->usage_index)};
      switch (dcl->reg.type.kind) {
        case RegisterKind::Input:
          out.inputs.push_back(io);
          break;
        case RegisterKind::RastOut:
        case RegisterKind::AttrOut:
        case RegisterKind::Output:
          out.outputs.push_back(io);
          break;
        case RegisterKind::Sampler:
          s.has_sampler_dcl.insert(n);
          s.sampler_dimensions[n] = dcl->sampler_type == kSamplerTypeCube     ? kDimensionCube
                                    : dcl->sampler_type == kSamplerTypeVolume ? kDimensionVolume
                                                                              : kDimension2d;
          break;
        default:
          break;
      }
    } else if (const Def* def = std::get_if<Def>(&instruction)) {
      s.has_def.insert(def->reg.number);
      s.def_values[def->reg.number] = def->values;
    } else if (const DefI* defi = std::get_if<DefI>(&instruction)) {
      s.has_defi.insert(defi->reg.number);
      s.defi_values[defi->reg.number] = defi->values;
    } else if (const DefB* defb = std::get_if<DefB>(&instruction)) {
      // This set says that a definition exists, defb_values that it is true, so a register defined
      // as false differs from an undefined one.
      s.has_defb.insert(defb->reg.number);
      // A later definition replaces the earlier one, as for the other kinds.
      if (defb->value) {
        s.defb_values.insert(defb->reg.number);
      } else {
        s.defb_values.erase(defb->reg.number);
      }
    }
  }
}

void put_io_comment(std::string& out, const IoDecl& io) {
  put(out, " // ", usage_name(io.usage));
  put_number(out, io.usage_index);
}

void put_location_member(std::string& out, std::string_view prefix, const IoDecl& io) {
  out += "    @location(";
  put_number(out, io.location);
  put(out, ") ", prefix);
  put_number(out, io.reg);
  out += ": vec4<f32>,";
  put_io_comment(out, io);
  out += '\n';
}

// c is declared at full size even when unread; bc and the samplers appear only when used. A
// sampler's binding lies 16 above its texture's, so the two ranges stay apart for registers 0 to
// 15.
void put_bindings(const EmitState& s, std::string& out) {
  const std::string_view group = s.program->is_pixel ? "1" : "0";
  put(out, "@group(", group, ") @binding(0) var<uniform> c: array<vec4<f32>, 256>;\n");
  if (!s.bools.empty()) put(out, "@group(", group, ") @binding(1) var<uniform> bc: array<vec4<u32>, 2>;\n");
  s.samplers.for_each([&](std::uint32_t n) {
    const SamplerUse use = s.sampler_uses[n];
    std::string_view texture = "texture_2d<f32>";
    if (use.comparison) {
      texture = "texture_depth_2d";
    } else if (use.dimension == kDimensionCube) {
      texture = "texture_cube<f32>";
    } else if (use.dimension == kDimensionVolume) {
      texture = "texture_3d<f32>";
    }
    out += "@group(2) @binding(";
    put_number(out, n);
    out += ") var tex";
    put_number(out, n);
    put(out, ": ", texture, ";\n@group(2) @binding(");
    put_number(out, n + 16);
    out += ") var smp";
    put_number(out, n);
    put(out, ": ", use.comparison ? "sampler_comparison" : "sampler", ";\n");
  });
}

void put_definitions(const EmitState& s, std::string& out) {
  s.has_def.for_each([&](std::uint32_t n) {
    out += "const d";
    put_number(out, n);
    out += ": vec4<f32> = vec4<f32>(";
    const std::array<float, 4>& values = s.def_values[n];
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) out += ", ";
      append_float_literal(out, values[i]);
    }
    out += ");\n";
  });
}

// The nested tests keep pow away from a base of zero or less. For s = (0.5, 0.25, 0, 2) the result
// is (1, 0.5, 0.0625, 1); for a negative s.x it stays (1, 0, 0, 1).
constexpr std::string_view kLitFunction =
    "fn sm3_lit(s: vec4<f32>) -> vec4<f32> {\n"
    "    let p = clamp(s.w, -127.9961, 127.9961);\n"
    "    var r = vec4<f32>(1.0, 0.0, 0.0, 1.0);\n"
    "    if (s.x > 0.0) { r.y = s.x; if (s.y > 0.0) { r.z = pow(s.y, p); } }\n"
    "    return r;\n"
    "}\n";

void put_pixel_entry(const EmitState& s, const TranslatedShader& shader, std::string& out) {
  // WGSL refuses a struct without members, so without inputs both PsIn and the parameter are left
  // out.
  if (!shader.inputs.empty()) {
    out += "struct PsIn {\n";
    for (const IoDecl& io : shader.inputs) put_location_member(out, "v", io);
    out += "}\n";
  }
  out += "struct PsOut {\n";
  s.colors.for_each([&](std::uint32_t n) {
    out += "    @location(";
    put_number(out, n);
    out += ") oc";
    put_number(out, n);
    out += ": vec4<f32>,\n";
  });
  out += "}\n@fragment\n";
  out += shader.inputs.empty() ? "fn main() -> PsOut {\n" : "fn main(inp: PsIn) -> PsOut {\n";
  for (const IoDecl& io : shader.inputs) {
    out += "    let v";
    put_number(out, io.reg);
    out += " = inp.v";
    put_number(out, io.reg);
    out += ";\n";
  }
  // Zeroed because the body may write only some components, or write inside a branch that is not
  // taken.
  s.colors.for_each([&](std::uint32_t n) {
    out += "    var oc";
    put_number(out, n);
    out += " = vec4<f32>(0.0);\n";
  });
}

constexpr std::uint32_t kUsagePosition = 0;

void put_vertex_entry(const EmitState& s, const TranslatedShader& shader, std::string& out) {
  out += "struct VsIn {\n";
  for (const IoDecl& io : shader.inputs) put_location_member(out, "v", io);
  out += "}\nstruct VsOut {\n";
  for (const IoDecl& io : shader.outputs) {
    // Goes by usage alone, so position1 becomes a position builtin too.
    if (io.usage == kUsagePosition) {
      out += "    @builtin(position) o";
      put_number(out, io.reg);
      out += ": vec4<f32>,\n";
    } else {
      put_location_member(out, "o", io);
    }
  }
  out += "}\n@vertex\nfn main(inp: VsIn) -> VsOut {\n";
  for (const IoDecl& io : shader.inputs) {
    out += "    let v";
    put_number(out, io.reg);
    out += " = inp.v";
    put_number(out, io.reg);
    // An entry of false is not the same as no entry: no entry reads the input unchanged, true
    // swaps x and z, and false turns 1.0 into 255.0.
    const auto fixup = s.options->input_fixups.find({io.usage, io.usage_index});
    if (fixup != s.options->input_fixups.end()) out += fixup->second ? ".zyxw" : " * 255.0";
    out += ";\n";
  }
  for (const IoDecl& io : shader.outputs) {
    out += "    var o";
    put_number(out, io.reg);
    out += " = vec4<f32>(0.0);\n";
  }
}

// The constructor takes values by position, so this must walk the same list in the same order as
// the struct was written. All members are vec4<f32>, so a different order would still compile and
// swap outputs silently.
void put_return(const EmitState& s, const TranslatedShader& shader, std::string& out) {
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ", ";
    first = false;
  };
  if (s.program->is_pixel) {
    out += "    return PsOut(";
    s.colors.for_each([&](std::uint32_t n) {
      separate();
      out += "oc";
      put_number(out, n);
    });
  } else {
    out += "    return VsOut(";
    for (const IoDecl& io : shader.outputs) {
      separate();
      out += 'o';
      put_number(out, io.reg);
    }
  }
  out += ");\n}\n";
}

void assemble_text(const EmitState& s, TranslatedShader& shader) {
  const ShaderProgram& program = *s.program;
  std::string& out = shader.wgsl;
  out.reserve(s.body.size() + 1024);
  put(out, "// sm3: ", stage_name(program.is_pixel), " shader ");
  put_number(out, program.major);
  out += '_';
  put_number(out, program.minor);
  out += '\n';
  // A sample or derivative inside a branch on a varying value is as undefined in Direct3D 9 as WGSL makes it
  // an error; the program was written for the former.
  if (program.is_pixel) out += "diagnostic(off, derivative_uniformity);\n";
  put_bindings(s, out);
  put_definitions(s, out);
  if (s.needs_lit) out += kLitFunction;
  if (program.is_pixel) {
    put_pixel_entry(s, shader, out);
  } else {
    put_vertex_entry(s, shader, out);
  }
  // Reads of a definition go through a runtime copy: on the module constant itself, an instruction whose
  // operands are all definitions would be a constant expression, which WGSL evaluates when the module is
  // created and refuses where the shader model has an answer (a reciprocal or logarithm of 0, an overflow).
  s.has_def.for_each([&](std::uint32_t n) {
    out += "    let d";
    put_number(out, n);
    // A WGSL let is in scope only after its own statement, so the right side still names the
    // module constant.
    out += " = d";
    put_number(out, n);
    out += ";\n";
  });
  // Declared ahead of the body, at function level, so that a register first written inside a
  // branch is still in scope after it.
  s.temps.for_each([&](std::uint32_t n) {
    out += "    var r";
    put_number(out, n);
    out += " = vec4<f32>(0.0);\n";
  });
  out += s.body;
  const float offset = s.options->depth_offset;
  // NaN also passes and is written as 0.0.
  if (!program.is_pixel && (offset != 0.0f || std::isnan(offset))) {
    for (const IoDecl& io : shader.outputs) {
      if (io.usage != kUsagePosition) continue;
      // Scaling by w makes the shift constant after the perspective division: z = 2, w = 4 and an
      // offset of 0.001 give z = 2.004, so the depth goes from 0.5 to 0.501. It comes after the
      // body because it needs the final z and w.
      out += "    o";
      put_number(out, io.reg);
      out += ".z += ";
      append_float_literal(out, offset);
      out += " * o";
      put_number(out, io.reg);
      out += ".w;\n";
    }
  }
  put_return(s, shader, out);
}

// Empties the result; the constants are left for the copy of the program's to write over (their names keep
// their storage), unless `all`.
void clear(TranslatedShader& out, bool all) {
  out.wgsl.clear();
  if (all) out.constants.clear();
  out.inputs.clear();
  out.outputs.clear();
  out.samplers.clear();
  out.used_constants.clear();
  out.used_bools.clear();
  out.color_outputs.clear();
  out.is_pixel = false;
  out.discards = false;
}

constexpr std::string_view kAlphaComparisons[] = {"<", "<=", ">", ">="};

std::expected<void, TranslateError> run(EmitState& s, TranslatedShader& out) {
  const ShaderProgram& program = *s.program;
  const TranslateOptions& options = *s.options;
  out.is_pixel = program.is_pixel;
  if (!program.is_pixel && options.alpha_func != kNoAlphaTest) return unsupported("alpha test on a vertex shader");
  declaration_pass(s, out);
  for (const Instruction& instruction : program.instructions) {
    if (const Op* op = std::get_if<Op>(&instruction)) detail::translate_op(s, *op);
    // An instruction logs all it refuses before this ends the translation. The moved-from error
    // stays set until the next reset.
    if (s.error) return std::unexpected(std::move(*s.error));
  }
  if (!s.blocks.empty()) {
    s.refuse("unbalanced flow control");
    return std::unexpected(std::move(*s.error));
  }
  if (options.alpha_func != kNoAlphaTest) {
    ORVIK_CHECK(options.alpha_func < std::size(kAlphaComparisons), "the alpha function is one of four comparisons");
    // oc0 is declared only if an instruction wrote colour output 0.
    if (!s.colors.contains(0)) return unsupported("alpha test without color output 0");
    s.indent();
    // Negated because the comparison keeps the pixel: with > and 0.5, an alpha of 0.5 is dropped
    // and 0.6 kept. Appended to the body, it sees the final colour, so it must come before
    // assemble_text.
    put(s.body, "if (!(oc0.w ", kAlphaComparisons[options.alpha_func], " ");
    append_float_literal(s.body, options.alpha_ref);
    s.body += ")) { discard; }\n";
    s.discards = true;
  }
  assemble_text(s, out);
  out.constants.assign(program.constants.begin(), program.constants.end());
  s.samplers.for_each([&](std::uint32_t n) { out.samplers.emplace_back(n, s.sampler_uses[n]); });
  s.constants.for_each([&](std::uint32_t n) { out.used_constants.push_back(n); });
  s.bools.for_each([&](std::uint32_t n) { out.used_bools.push_back(n); });
  s.colors.for_each([&](std::uint32_t n) { out.color_outputs.push_back(n); });
  out.discards = s.discards;
  return {};
}

}  // namespace

// Default-initialised: the value tables are read only where the declaration pass has set their bits.
Emitter::Emitter() : state_(std::make_unique_for_overwrite<detail::EmitState>()) {}
Emitter::~Emitter() = default;

std::expected<void, TranslateError> Emitter::emit(const ShaderProgram& program, const TranslateOptions& options,
                                                  TranslatedShader& out) {
  clear(out, false);
  state_->reset(program, options);
  auto result = run(*state_, out);
  // The declaration pass may already have filled inputs and outputs, and the old constants may
  // still be there, so a failure has to empty them all.
  if (!result) clear(out, true);
  return result;
}

// Builds a new state for each call, whose two definition tables alone take 2 x 2048 x 16 bytes, or
// 64 KiB. Keep an Emitter when translating many shaders.
std::expected<TranslatedShader, TranslateError> emit_wgsl(const ShaderProgram& program, const TranslateOptions& options) {
  Emitter emitter;
  TranslatedShader out;
  if (auto emitted = emitter.emit(program, options, out); !emitted) return std::unexpected(std::move(emitted.error()));
  return out;
}

}  // namespace emit
}  // namespace sm3
