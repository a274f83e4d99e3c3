// Conversions of constants and the builtins' overloads and constant evaluation.
#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "render/wgsl/detail/checker.h"

namespace render::wgsl::detail {

namespace {

// Conversions run one way, from abstract to concrete: an abstract int may become i32, u32, f32 or
// abstract float, an abstract float may become f32. Between different concrete scalars there is
// none, so i32 never turns into f32 and bool converts to nothing but itself.
bool scalar_converts(TypeId from, TypeId to) {
  if (from == to) return true;
  if (from == kAbstractInt) return to == kI32 || to == kU32 || to == kF32 || to == kAbstractFloat;
  if (from == kAbstractFloat) return to == kF32;
  return false;
}

// The scalar both convert to, preferring the abstract one when both are abstract; none if there is none.
std::optional<TypeId> join(TypeId a, TypeId b) {
  // Past this test at most one direction can succeed, so the order of the next two does not
  // matter. Abstract int with u32 gives u32; i32 with f32 gives none.
  if (a == b) return a;
  if (scalar_converts(a, b)) return b;
  if (scalar_converts(b, a)) return a;
  return std::nullopt;
}

bool is_float_scalar(TypeId t) { return t == kAbstractFloat || t == kF32; }
bool is_numeric_scalar(TypeId t) { return t == kAbstractInt || t == kAbstractFloat || t == kI32 || t == kU32 || t == kF32; }
bool is_signed_scalar(TypeId t) { return t == kAbstractInt || t == kAbstractFloat || t == kI32 || t == kF32; }

// Moves an abstract scalar up until `allowed` takes it: abstract int to abstract float to f32.
std::optional<TypeId> lift(TypeId t, bool (*allowed)(TypeId)) {
  // Tries the smallest step first so that a constant stays abstract as long as the builtin
  // permits: an abstract int stays under is_numeric_scalar, becomes abstract float under
  // is_float_scalar and f32 under only_f32. Concrete scalars are never moved, so an i32 given to a
  // float builtin finds no overload.
  if (allowed(t)) return t;
  if (t == kAbstractInt && allowed(kAbstractFloat)) return kAbstractFloat;
  if ((t == kAbstractInt || t == kAbstractFloat) && allowed(kF32)) return kF32;
  return std::nullopt;
}

bool only_f32(TypeId t) { return t == kF32; }

// The common scalar of all arguments, each of the same width (or scalar where `scalar_last` lets the last
// be one); none when the widths or scalars disagree.
struct Shape {
  TypeId scalar = kNoType;
  std::uint32_t width = 0;  // 1 for scalars
  bool is_vector = false;
};

std::optional<Shape> common_shape(const TypeTable& types, std::span<const TypeId> args, bool scalar_last = false) {
  Shape shape;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const TypeId t = args[i];
    const bool vec = types.is_vector(t);
    if (!vec && !types.is_scalar(t)) return std::nullopt;
    // The last scalar skips the width test but still takes part in the join below: two vec3 of f32
    // and an abstract 0.5 give width 3 and scalar f32.
    const bool is_last_scalar = scalar_last && i + 1 == args.size() && !vec;
    if (!is_last_scalar) {
      if (shape.width == 0) {
        shape.width = types.width(t);
        shape.is_vector = vec;
      } else if (shape.width != types.width(t) || shape.is_vector != vec) {
        return std::nullopt;
      }
    }
    const TypeId s = types.scalar_of(t);
    if (shape.scalar == kNoType) {
      shape.scalar = s;
    } else {
      // The join runs from left to right: abstract int, abstract float, f32 ends as f32, while
      // abstract int, i32, f32 stops with none at the third argument.
      const auto j = join(shape.scalar, s);
      if (!j) return std::nullopt;
      shape.scalar = *j;
    }
  }
  return shape;
}

}  // namespace

bool can_convert(const TypeTable& types, TypeId from, TypeId to) {
  if (from == to) return true;
  const Type& f = types[from];
  const Type& t = types[to];
  if (types.is_scalar(from) && types.is_scalar(to)) return scalar_converts(from, to);
  if (f.kind == TypeKind::Vector && t.kind == TypeKind::Vector) return f.count == t.count && scalar_converts(f.element, t.element);
  if (f.kind == TypeKind::Array && t.kind == TypeKind::Array) return f.count == t.count && can_convert(types, f.element, t.element);
  return false;
}

// Floats are held in f, integers and bool in i, where 64 bits leave room to see that an i32 or u32
// is out of range. An abstract int needs no test, as the field itself is its range. NaN and
// infinity are refused for both float types.
bool representable(TypeId scalar, const Scalar& value) {
  if (scalar == kAbstractFloat) return std::isfinite(value.f);
  if (scalar == kF32) return std::isfinite(value.f) && std::fabs(value.f) <= FLT_MAX;
  if (scalar == kI32) return value.i >= std::numeric_limits<std::int32_t>::min() && value.i <= std::numeric_limits<std::int32_t>::max();
  if (scalar == kU32) return value.i >= 0 && value.i <= std::numeric_limits<std::uint32_t>::max();
  return true;
}

std::string format_scalar(TypeId scalar, const Scalar& value) {
  switch (scalar) {
    case kBool: return value.i != 0 ? "true" : "false";
    case kAbstractInt: return fmt::format("{}", value.i);
    case kI32: return fmt::format("{}i", value.i);
    case kU32: return fmt::format("{}u", value.i);
    default: break;
  }
  std::string text;
  // Whole numbers get a decimal so that they read as floats: 2 prints as 2.0, or 2.0f for f32.
  // Others print the double that is held, so an f32 of 0.1 shows as 0.10000000149011612f.
  if (std::isfinite(value.f) && std::trunc(value.f) == value.f) {
    text = fmt::format("{:.1f}", value.f);
  } else {
    text = fmt::format("{}", value.f);
  }
  if (scalar == kF32) text += 'f';
  return text;
}

// The caller has to make sure with can_convert that the types fit, as they are not checked here:
// an error means that a value is out of range, never that the pair of types is wrong. Scalars lie
// flat in the value, so vectors and nested arrays go through the same loop.
std::optional<Value> convert_value(TypeTable& types, const Value& value, TypeId to, std::string& error) {
  Value out;
  out.type = to;
  out.scalars = value.scalars;
  const TypeId from_scalar = types.is_scalar(value.type) ? value.type : types[value.type].kind == TypeKind::Vector ? types[value.type].element : kNoType;
  TypeId to_scalar = types.is_scalar(to) ? to : types[to].kind == TypeKind::Vector ? types[to].element : kNoType;
  if (types[to].kind == TypeKind::Array) {
    TypeId e = to;
    while (types[e].kind == TypeKind::Array) e = types[e].element;
    to_scalar = types.scalar_of(e);
  }
  TypeId src_scalar = from_scalar;
  if (types[value.type].kind == TypeKind::Array) {
    TypeId e = value.type;
    while (types[e].kind == TypeKind::Array) e = types[e].element;
    src_scalar = types.scalar_of(e);
  }
  if (src_scalar == to_scalar || src_scalar == kNoType || to_scalar == kNoType) return out;
  for (Scalar& s : out.scalars) {
    if (src_scalar == kAbstractInt) {
      if (to_scalar == kI32 || to_scalar == kU32) {
        if (!representable(to_scalar, s)) {
          error = fmt::format("value {} cannot be represented as '{}'", s.i, types.name(to_scalar));
          return std::nullopt;
        }
      } else {
        // The number moves from i to f, since the f32 step below reads f. An abstract int bound
        // for f32 goes on through that step and can lose digits: 16777217 becomes 16777216.
        s.f = static_cast<double>(s.i);
        s.i = 0;
      }
    }
    if (to_scalar == kF32) {
      if (std::fabs(s.f) > FLT_MAX) {
        error = fmt::format("value {} cannot be represented as 'f32'", format_scalar(kAbstractFloat, s));
        return std::nullopt;
      }
      // Rounded right away so that later constant arithmetic starts from the value an f32 holds,
      // not from extra digits. The range test comes first, as casting a double beyond float's
      // range is undefined.
      s.f = static_cast<double>(static_cast<float>(s.f));
    }
  }
  return out;
}

// The usual path has three steps: find the shape the arguments share, lift its scalar to one the
// signature allows, and spread that type over the parameters. Under Numeric3 a u32 with abstract 0
// and 5 thus gets three u32 parameters and a u32 result. An empty return means that no overload
// fits.
std::optional<BuiltinMatch> match_builtin(TypeTable& types, const BuiltinRow& row, std::span<const TypeId> args) {
  BuiltinMatch m;
  const auto uniform = [&](const Shape& shape, TypeId scalar, std::size_t count) {
    const TypeId t = shape.is_vector ? types.vector(scalar, shape.width) : scalar;
    m.params.assign(count, t);
    return t;
  };
  const auto arity = [&](std::size_t n) { return args.size() == n; };
  switch (row.signature) {
    case Signature::Float1:
    case Signature::Float2:
    case Signature::Float3:
    case Signature::Numeric1:
    case Signature::Numeric2:
    case Signature::Numeric3:
    case Signature::Signed1:
    case Signature::Derivative: {
      std::size_t n = 1;
      bool (*allowed)(TypeId) = is_float_scalar;
      switch (row.signature) {
        case Signature::Float2: n = 2; break;
        case Signature::Float3: n = 3; break;
        case Signature::Numeric1: allowed = is_numeric_scalar; break;
        case Signature::Numeric2: n = 2; allowed = is_numeric_scalar; break;
        case Signature::Numeric3: n = 3; allowed = is_numeric_scalar; break;
        case Signature::Signed1: allowed = is_signed_scalar; break;
        case Signature::Derivative: allowed = only_f32; break;
        default: break;
      }
      if (!arity(n)) return std::nullopt;
      const auto shape = common_shape(types, args);
      if (!shape) return std::nullopt;
      const auto scalar = lift(shape->scalar, allowed);
      if (!scalar) return std::nullopt;
      m.result = uniform(*shape, *scalar, n);
      return m;
    }
    case Signature::Mix: {
      if (!arity(3)) return std::nullopt;
      auto shape = common_shape(types, args);
      // Three equal shapes are tried first. When that fails with a vector in front and a scalar
      // factor, the last argument is left out of the width test, and its parameter is set back to
      // the plain scalar below: vec3, vec3, f32.
      const bool scalar_factor = !shape && types.is_vector(args[0]) && types.is_scalar(args[2]);
      if (scalar_factor) shape = common_shape(types, args, true);
      if (!shape) return std::nullopt;
      const auto scalar = lift(shape->scalar, is_float_scalar);
      if (!scalar) return std::nullopt;
      m.result = uniform(*shape, *scalar, 3);
      if (scalar_factor) m.params[2] = *scalar;
      return m;
    }
    case Signature::Length:
    case Signature::Distance: {
      if (!arity(row.signature == Signature::Length ? 1 : 2)) return std::nullopt;
      const auto shape = common_shape(types, args);
      if (!shape) return std::nullopt;
      const auto scalar = lift(shape->scalar, is_float_scalar);
      if (!scalar) return std::nullopt;
      uniform(*shape, *scalar, args.size());
      m.result = *scalar;
      return m;
    }
    case Signature::Dot:
    case Signature::Normalize:
    case Signature::Cross:
    case Signature::Reflect: {
      const std::size_t n = row.signature == Signature::Normalize ? 1 : 2;
      if (!arity(n)) return std::nullopt;
      const auto shape = common_shape(types, args);
      if (!shape || !shape->is_vector) return std::nullopt;
      if (row.signature == Signature::Cross && shape->width != 3) return std::nullopt;
      // Dot accepts integers, so two vec2 of i32 give an i32, while the other three signatures
      // here need floats and lift an abstract int to abstract float.
      const auto scalar = lift(shape->scalar, row.signature == Signature::Dot ? is_numeric_scalar : is_float_scalar);
      if (!scalar) return std::nullopt;
      const TypeId vec = uniform(*shape, *scalar, n);
      m.result = row.signature == Signature::Dot ? *scalar : vec;
      return m;
    }
    case Signature::BoolReduce: {
      if (!arity(1) || types.scalar_of(args[0]) != kBool) return std::nullopt;
      m.params = {args[0]};
      m.result = kBool;
      return m;
    }
    case Signature::Select: {
      if (!arity(3)) return std::nullopt;
      const TypeId cond = args[2];
      const std::span<const TypeId> values = args.subspan(0, 2);
      const auto shape = common_shape(types, values);
      if (!shape) return std::nullopt;
      if (cond == kBool) {
        // Any scalar or vector; abstract values stay abstract.
      } else if (types.is_vector(cond) && types[cond].element == kBool) {
        if (!shape->is_vector || shape->width != types[cond].count) return std::nullopt;
      } else {
        return std::nullopt;
      }
      // There is no lift, since select takes bools as well as numbers: an abstract int with an
      // abstract float gives abstract float. The condition follows as third parameter in its own
      // type.
      m.result = uniform(*shape, shape->scalar, 2);
      m.params.push_back(cond);
      return m;
    }
    case Signature::Texture: break;
  }

  // The texture builtins.
  const auto texture_of = [&](std::size_t i) -> const Type* {
    if (i >= args.size() || types[args[i]].kind != TypeKind::Texture) return nullptr;
    return &types[args[i]];
  };
  const auto sampler_of = [&](std::size_t i, bool comparison) {
    return i < args.size() && types[args[i]].kind == TypeKind::Sampler && types[args[i]].comparison == comparison;
  };
  // A float argument of the given width (abstract ones convert to f32).
  const auto floats = [&](std::size_t i, std::uint32_t width) -> std::optional<TypeId> {
    if (i >= args.size()) return std::nullopt;
    const TypeId want = width == 1 ? kF32 : types.vector(kF32, width);
    if (!can_convert(types, args[i], want)) return std::nullopt;
    return want;
  };
  // An integer argument (abstract ones become i32).
  const auto integers = [&](std::size_t i, std::uint32_t width) -> std::optional<TypeId> {
    if (i >= args.size()) return std::nullopt;
    const TypeId s = types.scalar_of(args[i]);
    if (types.width(args[i]) != width || types.is_vector(args[i]) != (width > 1)) return std::nullopt;
    // A u32 is left as it is, so coordinates and level may differ in signedness. Floats are
    // refused, even an abstract 1.0.
    const TypeId scalar = s == kAbstractInt ? kI32 : s;
    if (scalar != kI32 && scalar != kU32) return std::nullopt;
    return width == 1 ? scalar : types.vector(scalar, width);
  };
  const Type* tex = texture_of(0);
  if (tex == nullptr) return std::nullopt;
  // Copied out before types.vector is called below, which may add types to the table; tex is not
  // used past this point.
  const TextureShape shape = tex->shape;
  const TypeId sampled = tex->element;
  const std::uint32_t coord_width = shape == TextureShape::D2 || shape == TextureShape::Depth2d ? 2 : 3;
  const TypeId texel = shape == TextureShape::Depth2d ? kF32 : types.vector(sampled, 4);
  switch (row.fn) {
    case BuiltinFn::TextureSample:
    case BuiltinFn::TextureSampleBias:
    case BuiltinFn::TextureSampleLevel: {
      const bool extra = row.fn != BuiltinFn::TextureSample;
      if (!arity(extra ? 4 : 3) || !sampler_of(1, false)) return std::nullopt;
      // Sampling filters, which is defined for float texels; integer textures can be read with
      // TextureLoad alone.
      if (shape != TextureShape::Depth2d && sampled != kF32) return std::nullopt;
      if (shape == TextureShape::Depth2d && row.fn == BuiltinFn::TextureSampleBias) return std::nullopt;
      const auto coords = floats(2, coord_width);
      if (!coords) return std::nullopt;
      m.params = {args[0], args[1], *coords};
      if (extra) {
        // A depth texture's level is an integer.
        const auto level = shape == TextureShape::Depth2d ? integers(3, 1) : floats(3, 1);
        if (!level) return std::nullopt;
        m.params.push_back(*level);
      }
      m.result = texel;
      return m;
    }
    case BuiltinFn::TextureSampleCompare:
    case BuiltinFn::TextureSampleCompareLevel: {
      if (!arity(4) || shape != TextureShape::Depth2d || !sampler_of(1, true)) return std::nullopt;
      const auto coords = floats(2, 2);
      const auto reference = floats(3, 1);
      if (!coords || !reference) return std::nullopt;
      m.params = {args[0], args[1], *coords, *reference};
      m.result = kF32;
      return m;
    }
    case BuiltinFn::TextureLoad: {
      if (!arity(3) || shape == TextureShape::Cube) return std::nullopt;
      const auto coords = integers(1, coord_width);
      const auto level = integers(2, 1);
      if (!coords || !level) return std::nullopt;
      m.params = {args[0], *coords, *level};
      m.result = texel;
      return m;
    }
    default: return std::nullopt;
  }
}

namespace {

// Works on doubles, with parameters a builtin does not use passed as 0. Inputs outside a
// function's domain are not tested here: the square root of -1 gives NaN and the logarithm of 0
// minus infinity, and the final check in eval_builtin turns both into an error.
double apply_float(BuiltinFn fn, double x, double y, double z) {
  switch (fn) {
    case BuiltinFn::Abs: return std::fabs(x);
    case BuiltinFn::Acos: return std::acos(x);
    case BuiltinFn::Asin: return std::asin(x);
    case BuiltinFn::Atan: return std::atan(x);
    case BuiltinFn::Atan2: return std::atan2(x, y);
    case BuiltinFn::Ceil: return std::ceil(x);
    // With the lower bound above the upper one the upper wins: 5 between 3 and 1 gives 1.
    case BuiltinFn::Clamp: return std::min(std::max(x, y), z);
    case BuiltinFn::Cos: return std::cos(x);
    case BuiltinFn::Degrees: return x * (180.0 / 3.14159265358979323846);
    case BuiltinFn::Exp: return std::exp(x);
    case BuiltinFn::Exp2: return std::exp2(x);
    case BuiltinFn::Floor: return std::floor(x);
    case BuiltinFn::Fract: return x - std::floor(x);
    case BuiltinFn::InverseSqrt: return 1.0 / std::sqrt(x);
    case BuiltinFn::Log: return std::log(x);
    case BuiltinFn::Log2: return std::log2(x);
    case BuiltinFn::Max: return std::max(x, y);
    case BuiltinFn::Min: return std::min(x, y);
    case BuiltinFn::Mix: return x * (1.0 - z) + y * z;
    case BuiltinFn::Pow: return std::pow(x, y);
    case BuiltinFn::Radians: return x * (3.14159265358979323846 / 180.0);
    // Under the default rounding mode halves go to the even neighbour, 2.5 to 2 and 3.5 to 4;
    // std::round would take them away from zero.
    case BuiltinFn::Round: return std::nearbyint(x);
    case BuiltinFn::Saturate: return std::min(std::max(x, 0.0), 1.0);
    case BuiltinFn::Sign: return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
    case BuiltinFn::Sin: return std::sin(x);
    // Here x and y are the edges and z the value: edges 0 and 4 with value 1 give t = 0.25 and a
    // result of 0.0625 * 2.5 = 0.15625.
    case BuiltinFn::Smoothstep: {
      const double t = std::min(std::max((z - x) / (y - x), 0.0), 1.0);
      return t * t * (3.0 - 2.0 * t);
    }
    case BuiltinFn::Sqrt: return std::sqrt(x);
    case BuiltinFn::Step: return y >= x ? 1.0 : 0.0;
    case BuiltinFn::Tan: return std::tan(x);
    case BuiltinFn::Trunc: return std::trunc(x);
    default: return 0.0;
  }
}

// One signed 64-bit type serves abstract int, i32 and u32. A u32 is held as a non-negative number,
// so 4294967295 still compares as the largest.
std::int64_t apply_int(BuiltinFn fn, std::int64_t x, std::int64_t y, std::int64_t z) {
  switch (fn) {
    case BuiltinFn::Abs: return x < 0 ? -x : x;
    case BuiltinFn::Clamp: return std::min(std::max(x, y), z);
    case BuiltinFn::Max: return std::max(x, y);
    case BuiltinFn::Min: return std::min(x, y);
    case BuiltinFn::Sign: return x > 0 ? 1 : x < 0 ? -1 : 0;
    default: return 0;
  }
}

}  // namespace

std::optional<Value> eval_builtin(TypeTable& types, const BuiltinRow& row, std::span<const Value* const> args,
                                  TypeId result, std::string& error) {
  // The arguments must already have been converted to the types match_builtin chose, and result
  // must be the type it gave; neither is tested again.
  Value out;
  out.type = result;
  const TypeId scalar = types.scalar_of(result);
  // The range is tested before the cast to float. Intermediate results keep double precision and
  // are rounded to f32 once, here at the end. One component out of range refuses the whole value.
  const auto check = [&](const Value& v) -> std::optional<Value> {
    for (const Scalar& s : v.scalars) {
      if (!representable(types.scalar_of(v.type), s)) {
        error = fmt::format("'{}' cannot be represented as '{}'", row.name, types.name(types.scalar_of(v.type)));
        return std::nullopt;
      }
    }
    if (types.scalar_of(v.type) == kF32) {
      Value rounded = v;
      for (Scalar& s : rounded.scalars) s.f = static_cast<double>(static_cast<float>(s.f));
      return rounded;
    }
    return v;
  };
  switch (row.signature) {
    case Signature::BoolReduce: {
      bool any = false, all = true;
      for (const Scalar& s : args[0]->scalars) {
        any = any || s.i != 0;
        all = all && s.i != 0;
      }
      out.scalars = {Scalar{0.0, (row.fn == BuiltinFn::Any ? any : all) ? 1 : 0}};
      return out;
    }
    case Signature::Select: {
      const Value& f = *args[0];
      const Value& t = *args[1];
      const Value& c = *args[2];
      // The arguments come as false value, true value, condition, so the result starts as the
      // first and is replaced where the condition holds. A single bool decides for the whole
      // vector.
      out.scalars = f.scalars;
      for (std::size_t i = 0; i < out.scalars.size(); ++i) {
        const bool pick = c.scalars.size() == 1 ? c.scalars[0].i != 0 : c.scalars[i].i != 0;
        if (pick) out.scalars[i] = t.scalars[i];
      }
      return out;
    }
    case Signature::Dot:
    case Signature::Length:
    case Signature::Distance: {
      const bool is_float = types.is_float_scalar(scalar);
      Scalar acc;
      const Value& a = *args[0];
      for (std::size_t i = 0; i < a.scalars.size(); ++i) {
        if (row.signature == Signature::Dot) {
          const Value& b = *args[1];
          if (is_float) {
            acc.f += a.scalars[i].f * b.scalars[i].f;
          } else {
            acc.i += a.scalars[i].i * b.scalars[i].i;
          }
        } else {
          const double d = row.signature == Signature::Distance ? a.scalars[i].f - args[1]->scalars[i].f : a.scalars[i].f;
          acc.f += d * d;
        }
      }
      if (row.signature != Signature::Dot) acc.f = std::sqrt(acc.f);
      // A u32 dot wraps at 2^32: a sum of 4294967299 becomes 3. An i32 sum is not wrapped and so
      // fails the range check when it leaves 32 bits.
      if (scalar == kU32) acc.i &= 0xffffffff;
      out.scalars = {acc};
      return check(out);
    }
    case Signature::Normalize: {
      double len = 0.0;
      for (const Scalar& s : args[0]->scalars) len += s.f * s.f;
      len = std::sqrt(len);
      // A zero vector gives 0 / 0, a NaN, which check refuses, so normalizing it is an error
      // instead of a value.
      for (const Scalar& s : args[0]->scalars) out.scalars.push_back(Scalar{s.f / len, 0});
      return check(out);
    }
    case Signature::Cross: {
      const auto& a = args[0]->scalars;
      const auto& b = args[1]->scalars;
      out.scalars = {Scalar{a[1].f * b[2].f - a[2].f * b[1].f, 0}, Scalar{a[2].f * b[0].f - a[0].f * b[2].f, 0},
                     Scalar{a[0].f * b[1].f - a[1].f * b[0].f, 0}};
      return check(out);
    }
    case Signature::Reflect: {
      const auto& e1 = args[0]->scalars;
      const auto& e2 = args[1]->scalars;
      double d = 0.0;
      // With e1 = (1, -1) and e2 = (0, 1), d is -1 and the result (1, -1 + 2) = (1, 1). The length
      // of e2 is not brought to 1 here.
      for (std::size_t i = 0; i < e1.size(); ++i) d += e1[i].f * e2[i].f;
      for (std::size_t i = 0; i < e1.size(); ++i) out.scalars.push_back(Scalar{e1[i].f - 2.0 * d * e2[i].f, 0});
      return check(out);
    }
    default: break;
  }
  // Componentwise.
  const std::size_t n = types.scalar_count(result);
  const bool is_float = types.is_float_scalar(scalar);
  for (std::size_t i = 0; i < n; ++i) {
    // An argument that is not there reads as zero. One with a single scalar serves every
    // component, which is how Mix applies a scalar factor to a vector.
    const auto at = [&](std::size_t arg) {
      if (arg >= args.size()) return Scalar{};
      const Value& v = *args[arg];
      return v.scalars.size() == 1 ? v.scalars[0] : v.scalars[i];
    };
    const Scalar x = at(0), y = at(1), z = at(2);
    if (is_float) {
      out.scalars.push_back(Scalar{apply_float(row.fn, x.f, y.f, z.f), 0});
    } else {
      out.scalars.push_back(Scalar{0.0, apply_int(row.fn, x.i, y.i, z.i)});
    }
  }
  return check(out);
}

}  // namespace render::wgsl::detail
