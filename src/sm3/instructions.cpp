// The per-instruction forms: the checks every Op passes, how operands become expressions, how a result
// reaches its destination, and what each opcode of the table writes.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "sm3/detail/emit_state.h"
#include "sm3/opcodes.h"
#include "sm3/parse.h"

namespace sm3::emit::detail {
namespace {

constexpr std::string_view kLetters = "xyzw";
constexpr std::uint32_t kMaxRepCount = 255;  // the shader model's own limit

// A body line at the current indentation.
template <class... Pieces>
void line(EmitState& s, const Pieces&... pieces) {
  s.indent();
  put(s.body, pieces...);
  s.body += '\n';
}

// Lists the set bits of a write mask from x upwards: mask 0b1010 gives count 2 and index {1, 3},
// that is y and w. Bits above the fourth are ignored. Mask 0 gives count 0, and callers must
// return on it before they write any text.
Components components_of(std::uint8_t mask) {
  Components d;
  for (std::uint8_t c = 0; c < 4; ++c) {
    if ((mask >> c) & 1) d.index[d.count++] = c;
  }
  return d;
}

void put_letters(std::string& out, const Components& d) {
  for (std::uint8_t i = 0; i < d.count; ++i) out += kLetters[d.index[i]];
}

// The constant 0.0 or 1.0 as wide as n components.
void put_constant(std::string& out, std::uint8_t n, std::string_view literal) {
  // WGSL has no one-component vector, so a single component takes the bare literal. Otherwise n =
  // 3 with "0.0" gives vec3<f32>(0.0). The width is appended as one character, which holds only
  // for a single digit.
  if (n == 1) {
    out += literal;
    return;
  }
  out += "vec";
  out += static_cast<char>('0' + n);
  put(out, "<f32>(", literal, ")");
}

// Widens a scalar expression held in s.expr to n components.
void widen(EmitState& s, std::uint8_t n) {
  if (n == 1) return;
  // The wider text is built in the second buffer because it contains the first. The swap then puts
  // it in s.expr without a copy and leaves the old text in s.wrapped, whose content counts for
  // nothing between steps.
  s.wrapped.clear();
  s.wrapped += "vec";
  s.wrapped += static_cast<char>('0' + n);
  put(s.wrapped, "<f32>(", s.expr, ")");
  std::swap(s.expr, s.wrapped);
}

// The WGSL name of a source register; false (and the construct refused) when it has none.
bool put_source_register(EmitState& s, const Register& reg, std::string& out) {
  // Tested before anything is appended or recorded, so a relative operand marks no register as
  // used.
  if (reg.relative) {
    s.refuse("relative addressing");
    return false;
  }
  const std::uint32_t n = reg.number;
  switch (reg.type.kind) {
    case RegisterKind::Temp:
      out += 'r';
      // A read counts as a use just as a write does, so a temp that is only read still gets into
      // the set.
      s.temps.insert(n);
      break;
    case RegisterKind::Input:
      out += 'v';
      break;
    case RegisterKind::Const:
      // A constant defined in the shader has its own name, d5 for number 5, and stays out of
      // s.constants. That set therefore holds only the registers read from the array c.
      if (s.has_def.contains(n)) {
        out += 'd';
      } else {
        out += "c[";
        append_number(out, n);
        out += ']';
        s.constants.insert(n);
        // The number already stands inside the brackets, so this case must not reach the shared
        // append_number below, which would write it a second time.
        return true;
      }
      break;
    case RegisterKind::RastOut:
    case RegisterKind::AttrOut:
    case RegisterKind::Output:
      out += 'o';
      break;
    case RegisterKind::ColorOut:
      out += "oc";
      // Reading a colour output marks it as used too, as in mov r0, oC1.
      s.colors.insert(n);
      break;
    default:
      s.refuse("register type " + register_type_name(reg.type));
      return false;
  }
  append_number(out, n);
  return true;
}

// The WGSL name of a destination register; false (and the construct refused) when it cannot be written.
bool put_dest_register(EmitState& s, const Register& reg, std::string& out) {
  if (reg.relative) {
    s.refuse("relative addressing");
    return false;
  }
  const std::uint32_t n = reg.number;
  switch (reg.type.kind) {
    case RegisterKind::Temp:
      out += 'r';
      s.temps.insert(n);
      break;
    case RegisterKind::RastOut:
    case RegisterKind::AttrOut:
    case RegisterKind::Output:
      out += 'o';
      break;
    case RegisterKind::ColorOut:
      out += "oc";
      s.colors.insert(n);
      break;
    // Inputs and constants end here as well: they can be read but have no writable name.
    default:
      s.refuse("destination register type " + register_type_name(reg.type));
      return false;
  }
  append_number(out, n);
  return true;
}

// A source read against the component positions `positions` (count of them), with its modifier.
void put_source(EmitState& s, const SourceParam& source, const std::uint8_t* positions, std::uint8_t count,
                std::string& out) {
  std::string_view prefix, suffix;
  bool known = true;
  switch (source.modifier) {
    case kModifierNone: break;
    case kModifierNegate: prefix = "(-", suffix = ")"; break;
    case kModifierAbs: prefix = "abs(", suffix = ")"; break;
    case kModifierNegatedAbs: prefix = "(-abs(", suffix = "))"; break;
    // An unknown modifier is only remembered here and refused after the register has been handled,
    // so when both are refused the register's refusal comes first.
    default: known = false;
  }
  out += prefix;
  put_source_register(s, source.reg, out);
  out += '.';
  // The swizzle is looked up by destination position, not by order of output. For add r0.yw, r1,
  // r2.z the positions are {1, 3}: r1 gives .yw, and r2, whose swizzle is zzzz, gives .zz.
  for (std::uint8_t i = 0; i < count; ++i) out += kLetters[source.swizzle[positions[i]]];
  out += suffix;
  if (!known) s.refuse(fmt::format("source modifier {}", source.modifier));
}

// Positions for operands read without regard to the write mask: the first swizzle letter alone, or
// all four. A source written r2.w has w in every position, so its first letter is w.
constexpr std::uint8_t kFirst[] = {0};
constexpr std::uint8_t kFull[] = {0, 1, 2, 3};

void put_source_first(EmitState& s, const SourceParam& source, std::string& out) { put_source(s, source, kFirst, 1, out); }
void put_source_full(EmitState& s, const SourceParam& source, std::string& out) { put_source(s, source, kFull, 4, out); }

// The pattern of an opcode with its placeholders filled in, into s.expr. Each source form is read once, in
// source order, so that a refused operand is reported once however often the pattern names it.
void render_pattern(EmitState& s, std::string_view pattern, const Op& op, const Components& d) {
  // The three ways a pattern can name a source: $0 reads it against the write mask, $s0 reads its
  // first component and $f0 all four. Source and form together pick one of nine slots, source * 3
  // + form.
  enum { AgainstDest, FirstComponent, FullSwizzle };
  unsigned needed = 0;  // bit (source * 3 + form)
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '$') continue;
    const char c = pattern[i + 1];
    // The first pass only collects which slots are wanted. $f1, for example, sets bit 1 * 3 + 2 =
    // 5. The letters z and o need no source and set nothing.
    if (c >= '0' && c <= '2') needed |= 1u << ((c - '0') * 3 + AgainstDest);
    if ((c == 's' || c == 'f') && i + 2 < pattern.size()) {
      needed |= 1u << ((pattern[i + 2] - '0') * 3 + (c == 's' ? FirstComponent : FullSwizzle));
    }
  }
  for (unsigned source = 0; source < 3; ++source) {
    for (unsigned form = 0; form < 3; ++form) {
      if ((needed >> (source * 3 + form) & 1) == 0) continue;
      std::string& text = s.source_forms[source * 3 + form];
      text.clear();
      const SourceParam& param = op.sources[source];
      if (form == AgainstDest) put_source(s, param, d.index.data(), d.count, text);
      if (form == FirstComponent) put_source_first(s, param, text);
      if (form == FullSwizzle) put_source_full(s, param, text);
    }
  }
  s.expr.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A $ at the very end is copied as it stands, which also keeps the look-ahead below inside the
    // pattern.
    if (pattern[i] != '$' || i + 1 == pattern.size()) {
      s.expr += pattern[i];
      continue;
    }
    const char c = pattern[++i];
    if (c >= '0' && c <= '2') {
      s.expr += s.source_forms[(c - '0') * 3 + AgainstDest];
    } else if (c == 's' || c == 'f') {
      s.expr += s.source_forms[(pattern[++i] - '0') * 3 + (c == 's' ? FirstComponent : FullSwizzle)];
    } else if (c == 'z') {
      // The width of these constants follows the destination: slt into all of r0 gets
      // vec4<f32>(0.0), while sge into r0.x gets plain 0.0, so both arms of a select have the type
      // of its operands.
      put_constant(s.expr, d.count, "0.0");
    } else if (c == 'o') {
      put_constant(s.expr, d.count, "1.0");
    }
  }
}

// Writes s.expr, n components wide, to the destination: saturate, shift, then one line for a whole or a
// single-component write, or a local and a line per component for two or three.
void write_result(EmitState& s, const DestParam& dest, const Components& d) {
  if (dest.saturate) {
    s.wrapped.clear();
    put(s.wrapped, "clamp(", s.expr, ", ");
    put_constant(s.wrapped, d.count, "0.0");
    s.wrapped += ", ";
    put_constant(s.wrapped, d.count, "1.0");
    s.wrapped += ')';
    std::swap(s.expr, s.wrapped);
  }
  if (dest.shift != 0) {
    std::string factor;
    // The shift is a signed power of two: 1 gives the factor 2.0, 3 gives 8.0, -1 gives 0.5 and -3
    // gives 0.125. The factor is widened to the result's own width.
    append_float_literal(factor, std::ldexp(1.0f, dest.shift));
    s.wrapped.clear();
    put(s.wrapped, "(", s.expr, " * ");
    put_constant(s.wrapped, d.count, factor);
    s.wrapped += ')';
    std::swap(s.expr, s.wrapped);
  }
  s.dest_name.clear();
  // The sources have been rendered by now, so their refusals precede that of the destination. A
  // refused destination writes no line.
  if (!put_dest_register(s, dest.reg, s.dest_name)) return;
  if (d.count == 4) {
    line(s, s.dest_name, " = ", s.expr, ";");
  } else if (d.count == 1) {
    const char c[] = {kLetters[d.index[0]], '\0'};
    line(s, s.dest_name, ".", c, " = ", s.expr, ";");
  } else {
    // WGSL cannot assign to a swizzle of several components, hence one line for each. The local
    // also keeps the reads ahead of the writes: in mov r0.xy, r0.yx the second line must not see
    // the r0.x that the first one has just changed.
    std::string local = "t";
    append_number(local, ++s.counter);
    line(s, "let ", local, " = ", s.expr, ";");
    for (std::uint8_t i = 0; i < d.count; ++i) {
      const char c[] = {kLetters[d.index[i]], '\0'};
      // The local is packed, so its letter follows the loop and not the mask: for r0.xz the lines
      // are r0.x = t1.x and r0.z = t1.y.
      const char l[] = {kLetters[i], '\0'};
      line(s, s.dest_name, ".", c, " = ", local, ".", l, ";");
    }
  }
}

// A local named prefix + the next counter value holding `value`; its name goes to `name`.
void declare_local(EmitState& s, std::string_view prefix, std::string_view value, std::string& name) {
  // The name is overwritten before the value is printed, so `name` must not be the string that
  // `value` views. All locals and loop variables draw on one counter, which keeps their names
  // distinct whatever the prefix.
  name.assign(prefix);
  append_number(name, ++s.counter);
  line(s, "let ", name, " = ", value, ";");
}

// Call this after the opening line is written, and close_block before the closing one: the depth
// changes in these two, and both braces belong at the outer indentation. The block stack and the
// depth must move together.
void open_block(EmitState& s, Block block) {
  s.blocks.push_back(block);
  ++s.depth;
}

// Closes the innermost block when it is one of the two kinds given; else the flow is unbalanced.
bool close_block(EmitState& s, Block a, Block b) {
  // Where just one kind may be closed, callers pass it twice. On a mismatch neither the stack nor
  // the depth changes.
  if (s.blocks.empty() || (s.blocks.back() != a && s.blocks.back() != b)) {
    s.refuse("unbalanced flow control");
    return false;
  }
  s.blocks.pop_back();
  --s.depth;
  return true;
}

void translate_rep(EmitState& s, const Op& op) {
  const Register& reg = op.sources[0].reg;
  // The kind is tested along with the number because register files share numbers: rep c0 must not
  // pick up the value of a defined i0.
  if (reg.type.kind != RegisterKind::ConstInt || !s.has_defi.contains(reg.number)) {
    s.refuse("rep with non-def'd integer constant");
    return;
  }
  // The limit goes into the loop as a literal, so it has to be known while translating. Only the
  // first of the constant's components counts.
  const std::int32_t count = s.defi_values[reg.number][0];
  // A damaged constant must not make the GPU loop for ever.
  if (count > static_cast<std::int32_t>(kMaxRepCount)) {
    s.refuse(fmt::format("rep count {}", count));
    return;
  }
  std::string name = "rep";
  append_number(name, ++s.counter);
  std::string limit;
  append_number(limit, count);
  line(s, "for (var ", name, ": i32 = 0; ", name, " < ", limit, "; ", name, "++) {");
  open_block(s, Block::Rep);
}

void translate_if(EmitState& s, const Op& op) {
  const std::uint32_t b = op.sources[0].reg.number;
  // Two sets describe the defined booleans: has_defb says that a register has a value, and
  // defb_values holds those whose value is true. A defined register becomes a literal and is not
  // recorded in s.bools.
  if (s.has_defb.contains(b)) {
    line(s, "if (", s.defb_values.contains(b) ? "true" : "false", ") {");
  } else {
    s.bools.insert(b);
    std::string element, component;
    // Booleans are packed four to an element of bc: b9 is read as bc[9 / 4][9 % 4], which is
    // bc[2][1].
    append_number(element, b / 4);
    append_number(component, b % 4);
    line(s, "if ((bc[", element, "][", component, "] != 0u)) {");
  }
  open_block(s, Block::If);
}

void translate_ifc(EmitState& s, const Op& op) {
  // The pattern slots serve as scratch text here. That works because render_pattern clears each
  // slot it needs before filling it, so nothing carries over between instructions.
  std::string& a = s.source_forms[0];
  std::string& b = s.source_forms[1];
  a.clear();
  b.clear();
  put_source_first(s, op.sources[0], a);
  put_source_first(s, op.sources[1], b);
  // Control 0 and values above 6 keep this default and compare for equality.
  std::string_view comparison = "==";
  switch (op.control) {
    case 1: comparison = ">"; break;
    case 2: comparison = "=="; break;
    case 3: comparison = ">="; break;
    case 4: comparison = "<"; break;
    case 5: comparison = "!="; break;
    case 6: comparison = "<="; break;
    default: break;
  }
  line(s, "if (", a, " ", comparison, " ", b, ") {");
  open_block(s, Block::If);
}

void translate_texkill(EmitState& s, const Op& op) {
  std::string& name = s.source_forms[0];
  name.clear();
  // Only the register's name is taken, so swizzle and modifier have no effect: texkill -r1_abs.x
  // tests r1.xyz. One negative value among x, y and z discards the pixel; w is not looked at.
  put_source_register(s, op.sources[0].reg, name);
  line(s, "if (any(", name, ".xyz < vec3<f32>(0.0))) { discard; }");
  s.discards = true;
}

void translate_texture(EmitState& s, const Op& op) {
  // The texture bindings are the pixel stage's alone, and no argument reaches a vertex sampler.
  if (!s.program->is_pixel) {
    s.refuse("texture sampling in a vertex shader");
    return;
  }
  if (!op.dest) {
    s.refuse("texld without destination");
    return;
  }
  // The level form has an opcode of its own and its control value is not consulted. For the other,
  // control 0 is a plain sample, 1 a projected one and 2 a biased one.
  const bool is_level = op.opcode == static_cast<std::uint32_t>(Opcode::Texldl);
  if (!is_level && op.control > 2) {
    s.refuse(fmt::format("texld control {}", op.control));
    return;
  }
  const std::uint32_t n = op.sources[1].reg.number;
  // A sampler without a declaration counts as 2D.
  const std::uint8_t dimension = s.has_sampler_dcl.contains(n) ? s.sampler_dimensions[n] : kDimension2d;
  const bool comparison = s.options->comparison_samplers.contains(n);
  // A comparison takes its reference value from z, which a cube or volume lookup already needs as
  // a coordinate.
  if (comparison && dimension != kDimension2d) {
    s.refuse(fmt::format("comparison sampler s{} is not 2D", n));
    return;
  }
  const Components d = components_of(op.dest->write_mask);
  // Leaving before the sampler is recorded means that a sample with an empty mask asks for no
  // binding.
  if (d.count == 0) return;
  s.samplers.insert(n);
  s.sampler_uses[n] = SamplerUse{comparison, dimension};

  std::string& coords = s.source_forms[0];
  coords.clear();
  put_source_full(s, op.sources[0], coords);
  std::string co;
  // The coordinates go into a local because the call may name them several times, up to four in a
  // projected comparison.
  declare_local(s, "co", coords, co);
  std::string number;
  append_number(number, n);
  const bool projected = !is_level && op.control == 1;
  const bool biased = !is_level && op.control == 2;
  // This is another name for s.expr, the text write_result reads, so whatever is put into `sample`
  // is already in place for it.
  std::string& sample = s.expr;
  sample.clear();
  if (comparison) {
    // A compare call returns a single f32. Spreading it over a vec4 gives it the shape of an
    // ordinary sample, so the mask below applies alike. The call takes no bias or level, so co.w
    // has no part in texldb or texldl here.
    put(sample, "vec4<f32>(", is_level ? "textureSampleCompareLevel" : "textureSampleCompare", "(tex", number, ", smp", number, ", ");
    if (projected) {
      put(sample, co, ".xy / ", co, ".w, ", co, ".z / ", co, ".w))");
    } else {
      put(sample, co, ".xy, ", co, ".z))");
    }
  } else {
    const std::string_view c = dimension == kDimension2d ? "xy" : "xyz";
    const std::string_view call = is_level ? "textureSampleLevel" : biased ? "textureSampleBias" : "textureSample";
    put(sample, call, "(tex", number, ", smp", number, ", ", co, ".", c);
    if (projected) put(sample, " / ", co, ".w");
    // Projection excludes both bias and level, so w serves one purpose in a call, either divisor
    // or extra argument.
    if (is_level || biased) put(sample, ", ", co, ".w");
    sample += ')';
  }
  if (d.count < 4) {
    s.wrapped.clear();
    put(s.wrapped, "(", sample, ").");
    put_letters(s.wrapped, d);
    std::swap(s.expr, s.wrapped);
  }
  write_result(s, *op.dest, d);
}

void translate_sincos(EmitState& s, const Op& op, const Components& d) {
  const std::uint8_t mask = op.dest->write_mask;
  // Only x (cosine) and y (sine) have a result; a mask naming z or w would write a scalar into them.
  if ((mask & 0x3) == 0 || (mask & 0xC) != 0) {
    s.refuse("sincos mask");
    return;
  }
  std::string& angle = s.source_forms[0];
  angle.clear();
  put_source_first(s, op.sources[0], angle);
  s.expr.clear();
  if (mask == 0x1) {
    put(s.expr, "cos(", angle, ")");
  } else if (mask == 0x2) {
    put(s.expr, "sin(", angle, ")");
  } else {
    // Cosine comes first because write_result packs by position: the first part goes to x, the
    // second to y.
    put(s.expr, "vec2<f32>(cos(", angle, "), sin(", angle, "))");
  }
  write_result(s, *op.dest, d);
}

void translate_normalize(EmitState& s, const Op& op, const Components& d) {
  std::string& value = s.source_forms[0];
  value.clear();
  // The operand is read against the mask, so the length covers only the components being written:
  // nrm r0.xyz leaves w out of it.
  put_source(s, op.sources[0], d.index.data(), d.count, value);
  s.expr.clear();
  if (d.count == 1) {
    // For one component, the value divided by its length is its sign, and zero stays zero.
    put(s.expr, "sign(", value, ")");
  } else {
    std::string n;
    declare_local(s, "n", value, n);
    // WGSL's select takes the value for false first. A zero vector has dot 0, fails the test and
    // yields zeros instead of a division by zero length; (3, 4) has dot 25 and yields (0.6, 0.8).
    s.expr += "select(";
    put_constant(s.expr, d.count, "0.0");
    put(s.expr, ", normalize(", n, "), dot(", n, ", ", n, ") > 0.0)");
  }
  write_result(s, *op.dest, d);
}

}  // namespace

void append_number(std::string& out, std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room. It writes no terminator, which is why the end comes from written.ptr.
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, written.ptr);
}

void translate_op(EmitState& s, const Op& op) {
  if (op.predicated) {
    s.refuse("predicated instruction");
    return;
  }
  const OpcodeRow row = opcode_row(op.opcode);
  if (row.form == Form::Refused) {
    s.refuse("opcode " + parse::opcode_name(op.opcode));
    return;
  }
  // The form functions index op.sources without a check of their own and rely on the table's
  // minimum being tested here.
  if (op.sources.size() < row.min_sources) {
    s.malformed("missing source operand");
    return;
  }
  switch (row.form) {
    case Form::Nop:
      return;
    case Form::Rep:
      translate_rep(s, op);
      return;
    case Form::EndRep:
      if (close_block(s, Block::Rep, Block::Rep)) line(s, "}");
      return;
    case Form::If:
      translate_if(s, op);
      return;
    case Form::Ifc:
      translate_ifc(s, op);
      return;
    case Form::Else:
      // The if block is swapped for an else block of its own kind, so a second else finds no If on
      // top and is refused, while endif accepts either. The line is written between the two calls,
      // at the indentation of the if.
      if (close_block(s, Block::If, Block::If)) {
        line(s, "} else {");
        open_block(s, Block::Else);
      }
      return;
    case Form::EndIf:
      if (close_block(s, Block::If, Block::Else)) line(s, "}");
      return;
    case Form::Texkill:
      translate_texkill(s, op);
      return;
    case Form::Texture:
      translate_texture(s, op);
      return;
    default:
      break;
  }
  if (!op.dest) {
    s.refuse(fmt::format("opcode {} without destination", row.name));
    return;
  }
  const Components d = components_of(op.dest->write_mask);
  // Nothing has been rendered yet, so an instruction with an empty mask marks no register as used.
  if (d.count == 0) return;
  switch (row.form) {
    case Form::Expression:
      render_pattern(s, row.pattern, op, d);
      break;
    case Form::Scalar:
      // These patterns yield one f32 whatever the mask is, so the result is spread to the width
      // written: dp3 into r0 becomes vec4<f32>(dot(...)).
      render_pattern(s, row.pattern, op, d);
      widen(s, d.count);
      break;
    case Form::Lit:
    case Form::Local: {
      if (row.form == Form::Lit) s.needs_lit = true;
      render_pattern(s, row.pattern, op, d);
      std::string local;
      declare_local(s, "l", s.expr, local);
      // The pattern makes a whole vec4 whatever the mask is. Its local replaces the expression,
      // and the mask's letters are picked from that: dst r0.yz continues with l1.yz.
      s.expr = local;
      if (d.count < 4) {
        s.expr += '.';
        put_letters(s.expr, d);
      }
      break;
    }
    case Form::Normalize:
      translate_normalize(s, op, d);
      // Normalize and sincos call write_result themselves, so they return here; a break would
      // write the result twice.
      return;
    case Form::SinCos:
      translate_sincos(s, op, d);
      return;
    default:
      ORVIK_CHECK(false, "every form of the opcode table is handled");
  }
  write_result(s, *op.dest, d);
}

}  // namespace sm3::emit::detail
