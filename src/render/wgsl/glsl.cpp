// The lowering: one GLSL 4.50 compilation unit per entry point, holding only what the entry point reaches.
// WGSL's meanings are kept where GLSL's differ: constant expressions are written as their values (WGSL
// evaluates them when the module is made), runtime indices are clamped, integer division by zero gives the
// dividend, shift amounts are taken modulo 32, float remainders truncate, `discard` demotes the invocation
// to a helper, and `select` with a vector condition becomes `mix`. Every name is given a prefix and the
// declaration's number, so that no WGSL name meets a GLSL keyword or builtin.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "render/wgsl/detail/builtins.h"
#include "render/wgsl/detail/front.h"
#include "util/check.h"

namespace render::wgsl::detail {
namespace {

// Swizzles are stored as component numbers and spelled through this table, so the output uses x,
// y, z and w only: the components 2, 1, 0 come out as ".zyx".
constexpr char kLetters[] = "xyzw";

// A WGSL name for use inside a GLSL one: runs of '_' become one (GLSL keeps names with "__").
std::string clean(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '_' && !out.empty() && out.back() == '_') continue;
    out += c;
  }
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Walks the checked syntax tree and appends GLSL text to strings. Each object serves one entry
// point: the two extension flags are only ever raised, so a second call of lower on the same
// object could ask for an extension that its own code does not need. Expressions, left sides and
// statements call one another recursively, while the parts of the unit that depend on what was met
// (extensions, resources, inputs and outputs) are put together last.
class Lowering {
 public:
  Lowering(const Syntax& s, Sema& sema) : s_(s), sema_(sema), types_(sema.types) {}

  // Lowers the entry function and all it calls into a text of its own, and only then writes the
  // head of the unit. The order matters: lowering the functions sets uses_demote_ and
  // uses_texel_fetch_, and entry_main fills io_ and the entry point's inputs and outputs, all of
  // which the lines below read.
  EntryPoint lower(Index entry) {
    EntryPoint ep;
    const Decl& decl = s_.decls[entry];
    ep.name = std::string(decl.name);
    ep.stage = decl.stage == StageAttr::Vertex ? ShaderStage::Vertex : ShaderStage::Fragment;
    reached_.clear();
    reach(entry);
    std::string body;
    // Functions in dependency order, only those reached.
    for (const Index f : sema_.function_order) {
      if (std::find(reached_.begin(), reached_.end(), f) == reached_.end()) continue;
      function(f, body);
    }
    entry_main(entry, ep, body);

    std::string out = "#version 450\n";
    if (uses_demote_) out += "#extension GL_EXT_demote_to_helper_invocation : require\n";
    if (uses_texel_fetch_) out += "#extension GL_EXT_samplerless_texture_functions : require\n";
    // Structs come before the resources and functions because uniform blocks, parameters and
    // locals name them as types.
    for (const Index d : sema_.struct_order) struct_decl(d, out);
    resources(ep, out);
    out += io_;
    out += body;
    ep.glsl = std::move(out);
    // Inputs and outputs were recorded in the order of parameters and members, which need not
    // follow the locations. Sorting gives the caller a list in rising location whatever the source
    // order was: locations 2, 0, 1 are reported as 0, 1, 2.
    std::sort(ep.inputs.begin(), ep.inputs.end(), [](const IoVariable& a, const IoVariable& b) { return a.location < b.location; });
    std::sort(ep.outputs.begin(), ep.outputs.end(), [](const IoVariable& a, const IoVariable& b) { return a.location < b.location; });
    return ep;
  }

 private:
  // Depth-first walk over the call lists. A function already in the list ends the walk there, so
  // one called from two places is listed once and its calls are followed once.
  void reach(Index f) {
    if (std::find(reached_.begin(), reached_.end(), f) != reached_.end()) return;
    reached_.push_back(f);
    for (const Index c : sema_.calls[f]) reach(c);
  }

  // ---- Names and types ----
  const std::string& local_name(Index local) {
    if (local_names_.empty()) local_names_.resize(s_.locals.size());
    std::string& n = local_names_[local];
    if (n.empty()) n = fmt::format("l{}_{}", local, clean(s_.locals[local].name));
    return n;
  }
  // The number is what makes the name unique, since clean can turn different names into one:
  // variables a and a_ with the numbers 4 and 5 become g4_a and g5_a.
  std::string global_name(Index d) const { return fmt::format("g{}_{}", d, clean(s_.decls[d].name)); }
  std::string function_name(Index d) const { return fmt::format("f{}_{}", d, clean(s_.decls[d].name)); }
  std::string struct_name(Index d) const { return fmt::format("S{}_{}", d, clean(s_.decls[d].name)); }
  // The number is the member's place within its struct, not in the whole member table. Struct
  // declarations, uniform blocks and member reads all take their spelling from here, and must, or
  // a read would name a member that does not exist.
  std::string member_name(Index d, std::uint32_t i) const {
    return fmt::format("m{}_{}", i, clean(s_.members[s_.decls[d].members + i].name));
  }

  std::string type(TypeId t) const {
    const Type& ty = types_[t];
    switch (ty.kind) {
      case TypeKind::Bool: return "bool";
      case TypeKind::I32: return "int";
      case TypeKind::U32: return "uint";
      case TypeKind::F32: return "float";
      case TypeKind::Vector: {
        const char* prefix = ty.element == kI32 ? "ivec" : ty.element == kU32 ? "uvec" : ty.element == kBool ? "bvec" : "vec";
        return fmt::format("{}{}", prefix, ty.count);
      }
      case TypeKind::Array: return fmt::format("{}[{}]", type(ty.element), ty.count);
      case TypeKind::Struct: return struct_name(ty.decl);
      case TypeKind::Void: return "void";
      default: ORVIK_CHECK(false, "only values have GLSL types");
    }
    return {};
  }

  // ---- Values ----
  static void put_float(std::string& out, double v) {
    const float f = static_cast<float>(v);
    char text[32];
    const auto r = std::to_chars(std::begin(text), std::end(text), f);
    std::string_view digits(text, static_cast<std::size_t>(r.ptr - text));
    const bool negative = std::signbit(f);
    if (negative) out += "(";
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
    if (negative) out += ")";
  }

  void put_scalar(std::string& out, TypeId t, const Scalar& s) const {
    switch (t) {
      case kBool: out += s.i != 0 ? "true" : "false"; break;
      case kI32:
        // In GLSL the minus is an operator applied to a literal, and 2147483648 does not fit an
        // int, so the lowest value is built as -2147483647-1.
        if (s.i == -2147483648ll) {
          out += "(-2147483647-1)";
        } else if (s.i < 0) {
          out += fmt::format("({})", s.i);
        } else {
          out += fmt::format("{}", s.i);
        }
        break;
      case kU32: out += fmt::format("{}u", s.i); break;
      default: put_float(out, s.f); break;
    }
  }

  // A value of type t from scalars[at...]; advances `at`.
  void put_value(std::string& out, TypeId t, const std::vector<Scalar>& scalars, std::size_t& at) const {
    const Type& ty = types_[t];
    switch (ty.kind) {
      case TypeKind::Vector: {
        bool same = true;
        // When all components are equal one argument is enough, since a GLSL vector constructor
        // spreads a single scalar: four zeros become vec4(0.0). The position still moves by the
        // full count below, or the next member would read this vector's leftovers.
        for (std::uint32_t i = 1; i < ty.count; ++i) same = same && scalars[at + i] == scalars[at];
        out += type(t);
        out += '(';
        for (std::uint32_t i = 0; i < (same ? 1u : ty.count); ++i) {
          if (i > 0) out += ", ";
          put_scalar(out, ty.element, scalars[at + i]);
        }
        out += ')';
        at += ty.count;
        return;
      }
      case TypeKind::Array:
      case TypeKind::Struct: {
        out += type(t);
        out += '(';
        const std::uint32_t n = ty.kind == TypeKind::Array ? ty.count : static_cast<std::uint32_t>(ty.members.size());
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i > 0) out += ", ";
          put_value(out, ty.kind == TypeKind::Array ? ty.element : ty.members[i], scalars, at);
        }
        out += ')';
        return;
      }
      default:
        put_scalar(out, t, scalars[at]);
        ++at;
        return;
    }
  }

  // Builds a zero value by running put_value over as many default scalars as the type holds, so
  // nested structs and arrays need no case of their own. Used for constructors without arguments
  // and for variables without an initializer.
  void put_zero(std::string& out, TypeId t) const {
    const std::vector<Scalar> zeros(types_.scalar_count(t));
    std::size_t at = 0;
    put_value(out, t, zeros, at);
  }

  // ---- Expressions ----
  Index arg(const Expr& x, std::uint32_t i) const { return s_.lists[x.args + i]; }

  // Appends the GLSL text of one expression. Operators come out within parentheses or as function
  // calls, so the result can be placed inside a larger expression without regard to GLSL's
  // precedence.
  void expr(std::string& out, Index e) {
    const Expr& x = s_.exprs[e];
    // Anything with a constant value is written as that value before its kind is looked at, so the
    // cases below meet runtime expressions only. This is why literals have no case, and why ident
    // never has to spell the name of a constant.
    if (x.stage == Stage::Constant) {
      ORVIK_CHECK(x.value != kNone && !types_.is_abstract(x.type), "constants are concrete when lowered");
      std::size_t at = 0;
      put_value(out, x.type, s_.values[x.value].scalars, at);
      return;
    }
    switch (x.kind) {
      case ExprKind::Ident: ident(out, e); return;
      case ExprKind::Unary: {
        const TypeId t = s_.exprs[x.a].type;
        // GLSL's ! takes a single bool; a bool vector is negated by not().
        if (x.op == Tok::Bang && types_.is_vector(t)) {
          out += "not(";
          expr(out, x.a);
          out += ')';
          return;
        }
        out += x.op == Tok::Minus ? "(-" : x.op == Tok::Bang ? "(!" : "(~";
        expr(out, x.a);
        out += ')';
        return;
      }
      case ExprKind::Binary: {
        std::string a, b;
        expr(a, x.a);
        expr(b, x.b);
        binary(out, x.op, a, s_.exprs[x.a].type, b, s_.exprs[x.b].type);
        return;
      }
      case ExprKind::Index: {
        expr(out, x.a);
        out += '[';
        // The count is that of the indexed type, so the same clamp serves array elements and
        // vector components.
        index_text(out, x.b, types_[s_.exprs[x.a].type].count);
        out += ']';
        return;
      }
      case ExprKind::Member: {
        const Expr& base = s_.exprs[x.a];
        const Type& bt = types_[base.type];
        if (bt.kind == TypeKind::Struct) {
          // A member of a uniform struct is read from its block by the same name.
          if (base.kind == ExprKind::Ident && base.denotes == Denotes::GlobalVar) {
            out += global_name(base.decl);
          } else {
            expr(out, x.a);
          }
          out += '.';
          out += member_name(bt.decl, x.member_index);
          return;
        }
        const bool simple = base.kind == ExprKind::Ident || base.kind == ExprKind::Member || base.kind == ExprKind::Index ||
                            base.kind == ExprKind::Call;
        if (!simple) out += '(';
        expr(out, x.a);
        if (!simple) out += ')';
        out += '.';
        for (std::uint8_t i = 0; i < x.swizzle_count; ++i) out += kLetters[x.swizzle[i]];
        return;
      }
      case ExprKind::Call: call(out, e); return;
      default: ORVIK_CHECK(false, "literals are constants");
    }
  }

  // A runtime index is clamped into the array or vector; a constant one is in range already.
  void index_text(std::string& out, Index i, std::uint32_t count) {
    const Expr& x = s_.exprs[i];
    if (x.stage == Stage::Constant) {
      out += fmt::format("{}", s_.values[x.value].scalars[0].i);
      return;
    }
    // The conversion to uint comes first so that one min covers both ends. With four elements an
    // index of 9 becomes 3, and an index of -1 turns into 4294967295 and also becomes 3.
    out += "min(uint(";
    expr(out, i);
    out += fmt::format("), {}u)", count - 1);
  }

  void ident(std::string& out, Index e) {
    const Expr& x = s_.exprs[e];
    switch (x.denotes) {
      case Denotes::Local: out += local_name(x.decl); return;
      case Denotes::GlobalVar: {
        const Decl& d = s_.decls[x.decl];
        const Type& t = types_[d.type];
        // Variables outside the uniform address space are written under their own name. Uniforms
        // sit in a named block, which is not a value in GLSL, so they need one of the two forms
        // below.
        if (d.space != AddressSpace::Uniform) {
          out += global_name(x.decl);
        } else if (t.kind == TypeKind::Struct) {
          // The whole struct, rebuilt from its block's members.
          out += struct_name(t.decl);
          out += '(';
          for (std::uint32_t i = 0; i < t.members.size(); ++i) {
            if (i > 0) out += ", ";
            out += global_name(x.decl);
            out += '.';
            out += member_name(t.decl, i);
          }
          out += ')';
        } else {
          out += global_name(x.decl);
          // A uniform that is not a struct is the single member v of its block, as resources
          // declares it.
          out += ".v";
        }
        return;
      }
      default: ORVIK_CHECK(false, "identifiers of values are locals or module variables");
    }
  }

  // Takes operands that are already text, because a compound assignment passes its target as the
  // left one. The special cases are tried in turn and return; what is left has the same meaning in
  // both languages and is written as it stands, in parentheses.
  void binary(std::string& out, Tok op, const std::string& a, TypeId ta, const std::string& b, TypeId tb) {
    const bool vec = types_.is_vector(ta) || types_.is_vector(tb);
    const TypeId scalar = types_.scalar_of(ta);
    const bool both_vectors = types_.is_vector(ta) && types_.is_vector(tb);
    // GLSL's < and its kin accept scalars only, and its == on vectors gives one bool for the whole
    // vector. The named functions compare component by component and give a bool vector.
    if (both_vectors) {
      const char* fn = nullptr;
      switch (op) {
        case Tok::Lt: fn = "lessThan"; break;
        case Tok::Gt: fn = "greaterThan"; break;
        case Tok::Le: fn = "lessThanEqual"; break;
        case Tok::Ge: fn = "greaterThanEqual"; break;
        case Tok::EqEq: fn = "equal"; break;
        case Tok::NotEq: fn = "notEqual"; break;
        default: break;
      }
      if (fn != nullptr) {
        out += fmt::format("{}({}, {})", fn, a, b);
        return;
      }
      // GLSL has no & or | for bools. The vectors go through uvec, where true is 1 and false is 0,
      // and back to bvec, where anything but 0 is true.
      if (scalar == kBool && (op == Tok::Amp || op == Tok::Pipe)) {
        const std::uint32_t n = types_.width(ta);
        out += fmt::format("bvec{0}(uvec{0}({1}) {2} uvec{0}({3}))", n, a, tok_spelling(op), b);
        return;
      }
    }
    if (scalar == kBool && !vec && (op == Tok::Amp || op == Tok::Pipe)) {
      out += fmt::format("({} {} {})", a, op == Tok::Amp ? "&&" : "||", b);
      return;
    }
    // The remainder keeps the sign of the dividend: -7.5 % 2.0 has the quotient -3.75, truncated
    // to -3, and gives -7.5 + 6.0 = -1.5. GLSL's mod rounds down instead and would give 0.5.
    if (op == Tok::Percent && scalar == kF32) {
      out += fmt::format("(({0}) - ({1}) * trunc(({0}) / ({1})))", a, b);
      return;
    }
    if ((op == Tok::Slash || op == Tok::Percent) && (scalar == kI32 || scalar == kU32)) {
      // A zero divisor divides by one instead, so that the result is the dividend (or 0 for %), as in WGSL.
      const TypeId divisor = types_.is_vector(tb) ? tb : ta == tb ? tb : scalar;
      if (types_.is_vector(divisor)) {
        const std::uint32_t n = types_.width(divisor);
        const std::string one = scalar == kI32 ? fmt::format("ivec{}(1)", n) : fmt::format("uvec{}(1u)", n);
        const std::string zero = scalar == kI32 ? fmt::format("ivec{}(0)", n) : fmt::format("uvec{}(0u)", n);
        // With a bool vector as its third argument, mix picks the second argument where it is
        // true. The divisor ivec2(0, 3) compares as (true, false) and becomes ivec2(1, 3).
        out += fmt::format("({} {} mix({}, {}, equal({}, {})))", a, tok_spelling(op), b, one, b, zero);
      } else {
        const char* one = scalar == kI32 ? "1" : "1u";
        const char* zero = scalar == kI32 ? "0" : "0u";
        // So 7 / 0 is worked out as 7 / 1 = 7, and 7 % 0 as 7 % 1 = 0.
        out += fmt::format("({} {} (({}) == {} ? {} : ({})))", a, tok_spelling(op), b, zero, one, b);
      }
      return;
    }
    // GLSL leaves a shift by 32 or more undefined. Masking with 31 keeps the low five bits, so a
    // shift by 33 shifts by 1. The mask takes the shape of the shift amount, which is unsigned.
    if (op == Tok::Shl || op == Tok::Shr) {
      const std::string mask = types_.is_vector(tb) ? fmt::format("uvec{}(31u)", types_.width(tb)) : std::string("31u");
      out += fmt::format("({} {} (({}) & {}))", a, tok_spelling(op), b, mask);
      return;
    }
    out += fmt::format("({} {} {})", a, tok_spelling(op), b);
  }

  void args_list(std::string& out, const Expr& x, std::uint32_t from = 0) {
    for (std::uint32_t i = from; i < x.arg_count; ++i) {
      if (i > from) out += ", ";
      expr(out, arg(x, i));
    }
  }

  // Names the combined type in which a separate texture and sampler are joined at the point of
  // sampling, as in sampler2D(t, s). It has to agree with the texture type that resources
  // declares: the same i or u prefix and the same shape.
  std::string sampler_type(const Type& tex, bool shadow) const {
    if (shadow) return "sampler2DShadow";
    const char* prefix = tex.element == kI32 ? "i" : tex.element == kU32 ? "u" : "";
    switch (tex.shape) {
      case TextureShape::Cube: return fmt::format("{}samplerCube", prefix);
      case TextureShape::D3: return fmt::format("{}sampler3D", prefix);
      default: return fmt::format("{}sampler2D", prefix);
    }
  }

  void call(std::string& out, Index e) {
    const Expr& x = s_.exprs[e];
    if (x.denotes == Denotes::Function) {
      out += function_name(x.decl);
      out += '(';
      args_list(out, x);
      out += ')';
      return;
    }
    // For a builtin, decl is a row of kBuiltins and not a declaration.
    if (x.denotes == Denotes::Builtin) {
      builtin(out, x);
      return;
    }
    // A constructor or a conversion.
    ORVIK_CHECK(x.callee_type != kNoType, "a call is a function, a builtin or a constructor");
    if (x.arg_count == 0) {
      put_zero(out, x.callee_type);
      return;
    }
    out += type(x.callee_type);
    out += '(';
    args_list(out, x);
    out += ')';
  }

  // Builtins that need another form are handled by the switch. The rest, including those cases
  // that break out of it, are written as a call of the GLSL name in the table row with the
  // arguments in their own order.
  void builtin(std::string& out, const Expr& x) {
    const BuiltinRow& row = kBuiltins[x.decl];
    const auto text = [&](std::uint32_t i) {
      std::string t;
      expr(t, arg(x, i));
      return t;
    };
    switch (row.fn) {
      case BuiltinFn::Select: {
        const TypeId cond = s_.exprs[arg(x, 2)].type;
        // select puts the false value first and the condition last. That is also the order of mix,
        // which picks per component, but ?: takes a single bool and needs the values swapped.
        if (types_.is_vector(cond)) {
          out += fmt::format("mix({}, {}, {})", text(0), text(1), text(2));
        } else {
          out += fmt::format("(({}) ? ({}) : ({}))", text(2), text(1), text(0));
        }
        return;
      }
      case BuiltinFn::Saturate: {
        const TypeId t = x.type;
        out += fmt::format("clamp({}, {}, {})", text(0), types_.is_vector(t) ? fmt::format("vec{}(0.0)", types_.width(t)) : "0.0",
                           types_.is_vector(t) ? fmt::format("vec{}(1.0)", types_.width(t)) : "1.0");
        return;
      }
      case BuiltinFn::Abs:
        // GLSL's abs has no unsigned form, and an unsigned value is its own absolute value, so the
        // argument is written alone.
        if (types_.scalar_of(x.type) == kU32) {
          out += text(0);
          return;
        }
        break;
      case BuiltinFn::Dot:
        if (types_.scalar_of(s_.exprs[arg(x, 0)].type) != kF32) {
          // GLSL's dot takes floats only.
          const std::string a = text(0), b = text(1);
          const std::uint32_t n = types_.width(s_.exprs[arg(x, 0)].type);
          // Spells out the sum of products, as in ((a).x * (b).x + (a).y * (b).y) for two
          // components. The parentheses around each operand make the component apply to all of its
          // text.
          out += '(';
          for (std::uint32_t i = 0; i < n; ++i) {
            if (i > 0) out += " + ";
            out += fmt::format("({0}).{2} * ({1}).{2}", a, b, kLetters[i]);
          }
          out += ')';
          return;
        }
        break;
      case BuiltinFn::TextureSample:
      case BuiltinFn::TextureSampleBias:
      case BuiltinFn::TextureSampleLevel:
      case BuiltinFn::TextureSampleCompare:
      case BuiltinFn::TextureSampleCompareLevel:
      case BuiltinFn::TextureLoad:
        texture(out, x, row.fn);
        return;
      default: break;
    }
    out += row.glsl;
    out += '(';
    args_list(out, x);
    out += ')';
  }

  // Lowers the sampling and loading calls. Depth textures are the thread through the cases: WGSL
  // gives a single float for them, while an ordinary GLSL read gives four components, so such
  // reads end in ".x". Comparisons already give one float.
  void texture(std::string& out, const Expr& x, BuiltinFn fn) {
    const Type tex = types_[s_.exprs[arg(x, 0)].type];
    const bool depth = tex.shape == TextureShape::Depth2d;
    const auto text = [&](std::uint32_t i) {
      std::string t;
      expr(t, arg(x, i));
      return t;
    };
    if (fn == BuiltinFn::TextureLoad) {
      // Loading reads the texture without a sampler, which plain GLSL 4.50 does not allow; the
      // flag makes lower ask for the extension that does.
      uses_texel_fetch_ = true;
      const TypeId coords = s_.exprs[arg(x, 1)].type;
      // texelFetch takes signed coordinates and a signed level, whereas WGSL allows unsigned ones,
      // so those are converted.
      const std::string c = types_.scalar_of(coords) == kU32 ? fmt::format("ivec{}({})", types_.width(coords), text(1)) : text(1);
      const std::string level = s_.exprs[arg(x, 2)].type == kU32 ? fmt::format("int({})", text(2)) : text(2);
      out += fmt::format("texelFetch({}, {}, {}){}", text(0), c, level, depth ? ".x" : "");
      return;
    }
    const bool compare = fn == BuiltinFn::TextureSampleCompare || fn == BuiltinFn::TextureSampleCompareLevel;
    const std::string sampled = fmt::format("{}({}, {})", sampler_type(tex, compare), text(0), text(1));
    switch (fn) {
      case BuiltinFn::TextureSample: out += fmt::format("texture({}, {}){}", sampled, text(2), depth ? ".x" : ""); return;
      case BuiltinFn::TextureSampleBias: out += fmt::format("texture({}, {}, {})", sampled, text(2), text(3)); return;
      case BuiltinFn::TextureSampleLevel:
        if (depth) {
          // The level of a depth texture is an integer in WGSL, and textureLod wants a float.
          out += fmt::format("textureLod({}, {}, float({})).x", sampled, text(2), text(3));
        } else {
          out += fmt::format("textureLod({}, {}, {})", sampled, text(2), text(3));
        }
        return;
      // A 2D shadow lookup takes the reference depth as the third component of the coordinate
      // vector.
      case BuiltinFn::TextureSampleCompare: out += fmt::format("texture({}, vec3({}, {}))", sampled, text(2), text(3)); return;
      case BuiltinFn::TextureSampleCompareLevel:
        out += fmt::format("textureLod({}, vec3({}, {}), 0.0)", sampled, text(2), text(3));
        return;
      default: return;
    }
  }

  // The text of a left side (its index clamped like a read's).
  void lhs(std::string& out, Index e) {
    const Expr& x = s_.exprs[e];
    switch (x.kind) {
      case ExprKind::Ident: out += local_name(x.decl); return;
      case ExprKind::Member:
        lhs(out, x.a);
        out += '.';
        if (types_[s_.exprs[x.a].type].kind == TypeKind::Struct) {
          out += member_name(types_[s_.exprs[x.a].type].decl, x.member_index);
        } else {
          for (std::uint8_t i = 0; i < x.swizzle_count; ++i) out += kLetters[x.swizzle[i]];
        }
        return;
      case ExprKind::Index:
        lhs(out, x.a);
        out += '[';
        index_text(out, x.b, types_[s_.exprs[x.a].type].count);
        out += ']';
        return;
      default: ORVIK_CHECK(false, "a left side is a variable, a member or an element");
    }
  }

  // ---- Statements ----
  void indent(std::string& out) const { out.append(static_cast<std::size_t>(depth_) * 2, ' '); }

  // Writes the statements one level deeper, without the braces, which the caller places. The depth
  // is put back at the end, so that the caller's closing brace lines up with its opening line.
  void block_body(std::string& out, Index st) {
    const Stmt& b = s_.stmts[st];
    ++depth_;
    for (std::uint32_t i = 0; i < b.count; ++i) statement(out, s_.lists[b.first + i]);
    --depth_;
  }

  // A statement's text without indentation or ';' (also the init and update of a for loop); false when it
  // writes nothing.
  bool simple(std::string& out, Index st) {
    const Stmt& x = s_.stmts[st];
    switch (x.kind) {
      case StmtKind::Let:
      case StmtKind::Var: {
        const Local& l = s_.locals[x.local];
        out += fmt::format("{} {} = ", type(l.type), local_name(x.local));
        if (x.expr != kNone) {
          expr(out, x.expr);
        } else {
          // WGSL starts such a variable at zero, while GLSL would leave it undefined, so the zero
          // is written out.
          put_zero(out, l.type);
        }
        return true;
      }
      // Uses of a constant have been written as its value, so its declaration has nothing to say.
      case StmtKind::Const: return false;
      case StmtKind::Assign: {
        std::string target;
        lhs(target, x.lhs);
        std::string value;
        expr(value, x.expr);
        out += target;
        out += " = ";
        if (x.op == Tok::Eq) {
          out += value;
        } else {
          // A compound assignment is written as a full one, so that /=, %= and the shifts go
          // through the same rules as the plain operators: x <<= n becomes x = (x << ((n) & 31u)).
          binary(out, compound_operator(x.op), target, s_.exprs[x.lhs].type, value, s_.exprs[x.expr].type);
        }
        return true;
      }
      case StmtKind::Increment:
      case StmtKind::Decrement: {
        lhs(out, x.lhs);
        out += x.kind == StmtKind::Increment ? "++" : "--";
        return true;
      }
      case StmtKind::Phony:
      case StmtKind::Call: expr(out, x.expr); return true;
      default: ORVIK_CHECK(false, "compound statements have their own form");
    }
    return false;
  }

  void statement(std::string& out, Index st) {
    const Stmt& x = s_.stmts[st];
    switch (x.kind) {
      case StmtKind::If: {
        indent(out);
        if_chain(out, st);
        out += '\n';
        return;
      }
      case StmtKind::For: {
        indent(out);
        out += "for (";
        // The result is not needed here: an init that writes nothing leaves the place before the
        // semicolon empty, which GLSL accepts.
        if (x.init != kNone) simple(out, x.init);
        out += "; ";
        if (x.expr != kNone) expr(out, x.expr);
        out += "; ";
        if (x.update != kNone) simple(out, x.update);
        out += ") {\n";
        block_body(out, x.body);
        indent(out);
        out += "}\n";
        return;
      }
      case StmtKind::Return:
        indent(out);
        out += "return";
        if (x.expr != kNone) {
          out += ' ';
          expr(out, x.expr);
        }
        out += ";\n";
        return;
      case StmtKind::Discard:
        // The extension line comes before all code, so the need for it is only noted here. No
        // return follows, because a demoted invocation goes on running in WGSL as well.
        uses_demote_ = true;
        indent(out);
        out += "demote;\n";
        return;
      case StmtKind::Block:
        indent(out);
        out += "{\n";
        block_body(out, st);
        indent(out);
        out += "}\n";
        return;
      default: {
        std::string text;
        // The text is made apart from the output, so that a statement that writes nothing leaves
        // neither an indented empty line nor a lone semicolon.
        if (!simple(text, st)) return;
        indent(out);
        out += text;
        out += ";\n";
        return;
      }
    }
  }

  // Writes no indentation before the first "if" and no newline after the last brace, which lets it
  // call itself for an "else if" and keep the chain on one level however long it is.
  void if_chain(std::string& out, Index st) {
    const Stmt& x = s_.stmts[st];
    out += "if (";
    expr(out, x.expr);
    out += ") {\n";
    block_body(out, x.body);
    indent(out);
    out += '}';
    if (x.else_stmt == kNone) return;
    out += " else ";
    if (s_.stmts[x.else_stmt].kind == StmtKind::If) {
      if_chain(out, x.else_stmt);
      return;
    }
    out += "{\n";
    block_body(out, x.else_stmt);
    indent(out);
    out += '}';
  }

  // ---- Declarations ----
  void function(Index f, std::string& out) {
    const Decl& d = s_.decls[f];
    out += fmt::format("{} {}(", d.type == kNoType ? std::string("void") : type(d.type), function_name(f));
    for (std::uint32_t i = 0; i < d.member_count; ++i) {
      const Param& p = s_.params[d.members + i];
      if (i > 0) out += ", ";
      // Parameters are locals as well, so the body finds them under the same names through
      // local_name.
      out += fmt::format("{} {}", type(s_.locals[p.local].type), local_name(p.local));
    }
    out += ") {\n";
    block_body(out, d.body);
    out += "}\n";
  }

  void struct_decl(Index d, std::string& out) const {
    const Decl& decl = s_.decls[d];
    out += fmt::format("struct {} {{\n", struct_name(d));
    for (std::uint32_t i = 0; i < decl.member_count; ++i) {
      const Member& m = s_.members[decl.members + i];
      out += fmt::format("  {} {};\n", type(m.type), member_name(d, i));
    }
    out += "};\n";
  }

  // Declares the module variables used by the reached functions and describes each one in
  // ep.bindings, so that the text and the description handed to the caller come from the same
  // pass.
  void resources(EntryPoint& ep, std::string& out) {
    std::vector<Index> vars;
    for (const Index f : reached_) {
      for (const Index v : sema_.uses[f]) {
        // A variable used by several functions must be declared once only.
        if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
      }
    }
    // Ordering by group and then by binding makes the result independent of the order of calls:
    // (1, 0), (0, 2), (0, 1) come out as (0, 1), (0, 2), (1, 0).
    std::sort(vars.begin(), vars.end(), [&](Index a, Index b) {
      const Decl& x = s_.decls[a];
      const Decl& y = s_.decls[b];
      return x.group != y.group ? x.group < y.group : x.binding < y.binding;
    });
    for (const Index v : vars) {
      const Decl& d = s_.decls[v];
      const Type& t = types_[d.type];
      Binding b;
      b.group = d.group;
      b.binding = d.binding;
      if (t.kind == TypeKind::Texture) {
        b.kind = BindingKind::Texture;
        b.dimension = t.shape == TextureShape::Cube ? ViewDimension::Cube : t.shape == TextureShape::D3 ? ViewDimension::D3 : ViewDimension::D2;
        b.sample_type = t.shape == TextureShape::Depth2d ? SampleType::Depth
                        : t.element == kI32               ? SampleType::Sint
                        : t.element == kU32               ? SampleType::Uint
                                                          : SampleType::Float;
        const char* prefix = t.element == kI32 ? "i" : t.element == kU32 ? "u" : "";
        const char* shape = t.shape == TextureShape::Cube ? "textureCube" : t.shape == TextureShape::D3 ? "texture3D" : "texture2D";
        out += fmt::format("layout(set = {}, binding = {}) uniform {}{} {};\n", d.group, d.binding,
                           t.shape == TextureShape::Depth2d ? "" : prefix, shape, global_name(v));
      } else if (t.kind == TypeKind::Sampler) {
        b.kind = BindingKind::Sampler;
        b.comparison = t.comparison;
        out += fmt::format("layout(set = {}, binding = {}) uniform {} {};\n", d.group, d.binding,
                           t.comparison ? "samplerShadow" : "sampler", global_name(v));
      } else {
        b.kind = BindingKind::UniformBuffer;
        b.min_binding_size = uniform_layout(types_, d.type).size;
        // The block's own name starts with B and its instance is the variable's global name;
        // expressions go through the instance.
        out += fmt::format("layout(std140, set = {}, binding = {}) uniform B{}_{} {{\n", d.group, d.binding, v, clean(d.name));
        if (t.kind == TypeKind::Struct) {
          std::uint64_t offset = 0;
          for (std::uint32_t i = 0; i < t.members.size(); ++i) {
            const Layout l = uniform_layout(types_, t.members[i]);
            // Rounds up to the next multiple of the alignment: from 12 with an alignment of 16
            // this gives 27 / 16 * 16 = 16, and an offset already on a multiple stays put. The
            // offset is written out, so the member's place does not rest on the GLSL compiler's
            // own count.
            offset = (offset + l.align - 1) / l.align * l.align;
            out += fmt::format("  layout(offset = {}) {} {};\n", offset, type(t.members[i]), member_name(t.decl, i));
            offset += l.size;
          }
        } else if (t.kind == TypeKind::Array) {
          out += fmt::format("  {} v[{}];\n", type(t.element), t.count);
        } else {
          out += fmt::format("  {} v;\n", type(d.type));
        }
        out += fmt::format("}} {};\n", global_name(v));
      }
      ep.bindings.push_back(b);
    }
  }

  static ScalarType scalar_type(TypeId t) {
    switch (t) {
      case kI32: return ScalarType::I32;
      case kU32: return ScalarType::U32;
      case kBool: return ScalarType::Bool;
      default: return ScalarType::F32;
    }
  }

  // One input: its GLSL expression (a builtin or a new `in` variable).
  std::string input(const IoAttrs& io, TypeId t, EntryPoint& ep) {
    switch (io.builtin) {
      case BuiltinValue::Position: return "gl_FragCoord";
      case BuiltinValue::VertexIndex: return "uint(gl_VertexIndex)";
      case BuiltinValue::InstanceIndex: return "uint(gl_InstanceIndex)";
      case BuiltinValue::FrontFacing: return "gl_FrontFacing";
      default: break;
    }
    const std::string n = fmt::format("i_{}", io.location);
    io_ += fmt::format("layout(location = {}) in {} {};\n", io.location, type(t), n);
    ep.inputs.push_back({io.location, scalar_type(types_.scalar_of(t)), types_.width(t)});
    return n;
  }

  // One output: the GLSL line that writes `value` to it.
  std::string output(const IoAttrs& io, TypeId t, const std::string& value, EntryPoint& ep) {
    switch (io.builtin) {
      case BuiltinValue::Position:
        ep.writes_position = true;
        return fmt::format("  gl_Position = {};\n", value);
      case BuiltinValue::FragDepth: return fmt::format("  gl_FragDepth = {};\n", value);
      default: break;
    }
    const std::string n = fmt::format("o_{}", io.location);
    io_ += fmt::format("layout(location = {}) out {} {};\n", io.location, type(t), n);
    ep.outputs.push_back({io.location, scalar_type(types_.scalar_of(t)), types_.width(t)});
    return fmt::format("  {} = {};\n", n, value);
  }

  // Writes main, which gathers the inputs, calls the entry function and hands its result to the
  // outputs. The names i_0, o_0 and r cannot meet those of declarations, which have a digit right
  // after their first letter.
  void entry_main(Index entry, EntryPoint& ep, std::string& out) {
    io_.clear();
    const Decl& d = s_.decls[entry];
    std::vector<std::string> args;
    for (std::uint32_t i = 0; i < d.member_count; ++i) {
      const Param& p = s_.params[d.members + i];
      const TypeId t = s_.locals[p.local].type;
      const Type& ty = types_[t];
      // A struct parameter with no attribute of its own carries them on its members. Each member
      // becomes one constructor argument, in member order: with a member at location 0 and then
      // the position, the struct is made from i_0 and gl_FragCoord.
      if (ty.kind == TypeKind::Struct && p.io.builtin == BuiltinValue::None && !p.io.has_location) {
        std::string made = struct_name(ty.decl) + "(";
        const Decl& sd = s_.decls[ty.decl];
        for (std::uint32_t m = 0; m < sd.member_count; ++m) {
          const Member& member = s_.members[sd.members + m];
          if (m > 0) made += ", ";
          made += input(member.io, member.type, ep);
        }
        args.push_back(made + ")");
      } else {
        args.push_back(input(p.io, t, ep));
      }
    }
    std::string call = function_name(entry) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) call += ", ";
      call += args[i];
    }
    call += ")";
    out += "void main() {\n";
    if (d.type == kNoType) {
      out += fmt::format("  {};\n", call);
    } else {
      // The result is kept in a variable so that the entry function runs once, however many
      // members are then written out.
      out += fmt::format("  {} r = {};\n", type(d.type), call);
      const Type& rt = types_[d.type];
      if (rt.kind == TypeKind::Struct && d.ret_io.builtin == BuiltinValue::None && !d.ret_io.has_location) {
        const Decl& sd = s_.decls[rt.decl];
        for (std::uint32_t m = 0; m < sd.member_count; ++m) {
          const Member& member = s_.members[sd.members + m];
          out += output(member.io, member.type, "r." + member_name(rt.decl, m), ep);
        }
      } else {
        out += output(d.ret_io, d.type, "r", ep);
      }
    }
    out += "}\n";
  }

  // These three refer to the caller's objects, and types_ to a table inside the Sema, so the
  // caller must keep both alive while lowering.
  const Syntax& s_;
  Sema& sema_;
  TypeTable& types_;
  std::vector<Index> reached_;
  std::vector<std::string> local_names_;
  // The in and out declarations, gathered while main is being written and placed before the
  // functions by lower.
  std::string io_;
  int depth_ = 0;
  bool uses_demote_ = false;
  bool uses_texel_fetch_ = false;
};

}  // namespace

// Gives one compilation unit for each function with a stage attribute, in the order of the
// declarations. Helper functions are passed over here and reach the output only through the entry
// points that call them.
std::vector<EntryPoint> lower_entry_points(const Syntax& syntax, Sema& sema) {
  std::vector<EntryPoint> out;
  for (Index d = 0; d < syntax.decls.size(); ++d) {
    const Decl& decl = syntax.decls[d];
    if (decl.kind != DeclKind::Function || decl.stage == StageAttr::None) continue;
    // A fresh object for each entry point, so that a discard or a texture load in one does not
    // bring its extension into the next.
    Lowering lowering(syntax, sema);
    out.push_back(lowering.lower(d));
  }
  return out;
}

}  // namespace render::wgsl::detail
