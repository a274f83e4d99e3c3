/*
 * Applies the script operators by bringing two operands to a common form first and computing on
 * that form second. ops::binary sorts the instruction into a family (text joining, arithmetic,
 * integer-only, ordering, equality), and the family's helper returns a new value or an error text.
 * Arithmetic and ordering both take their operands through numeric_pair, so they agree on how
 * ints, floats and vectors mix, while equality decides by kind itself. Joining goes through
 * concat_piece, which binary's string path and the in-place append share, so both accept the same
 * kinds. Indexed reads and the event operand check stand apart and depend only on the kinds they
 * are given.
 */
#include "gsc/ops.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>

#include "util/check.h"

namespace gsc {

namespace {

// The limit is exclusive: both joining paths refuse a total of 8192 or more, so the longest joined
// text has 8191 bytes. Change the comparison in add_strings and append together, or append would
// accept what binary refuses.
constexpr std::size_t kMaxStringBytes = 8192;

// Wrapping 32-bit arithmetic, done unsigned so that overflow is defined.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The common form of two numeric operands.
struct NumericPair {
  // The kind says which of the pairs below is filled: li and ri for Ints, lf and rf for Floats, lv
  // and rv for Vectors. None means the operands have no common numeric form, and the caller
  // reports a mismatch.
  enum class Kind { None, Ints, Floats, Vectors } kind = Kind::None;
  std::int32_t li = 0, ri = 0;
  float lf = 0, rf = 0;
  Vec3 lv, rv;
};

bool is_scalar(const Value& v) { return v.kind() == ValueKind::Int || v.kind() == ValueKind::Float; }
// Any kind but Int is read as a float, so callers check is_scalar first.
float scalar_of(const Value& v) { return v.kind() == ValueKind::Int ? static_cast<float>(v.as_int()) : v.as_float(); }
// A scalar is spread over all three components, so 2 becomes (2, 2, 2). The argument must be a
// vector or a scalar.
Vec3 vector_of(const Value& v) {
  if (v.kind() == ValueKind::Vector) return v.as_vector();
  const float s = scalar_of(v);
  return {s, s, s};
}

// The order of the tests matters: two ints also pass is_scalar, and testing for floats first would
// lose integer wrapping and exact integer comparison. One int beside a float makes both floats,
// and a vector on either side turns a scalar on the other into a vector, so 10 - (1, 2, 3) is
// computed as (10, 10, 10) - (1, 2, 3).
NumericPair numeric_pair(const Value& l, const Value& r) {
  NumericPair p;
  const ValueKind lk = l.kind(), rk = r.kind();
  if (lk == ValueKind::Int && rk == ValueKind::Int) {
    p.kind = NumericPair::Kind::Ints;
    p.li = l.as_int();
    p.ri = r.as_int();
  } else if (is_scalar(l) && is_scalar(r)) {
    p.kind = NumericPair::Kind::Floats;
    p.lf = scalar_of(l);
    p.rf = scalar_of(r);
  } else if ((lk == ValueKind::Vector && (rk == ValueKind::Vector || is_scalar(r))) ||
             (rk == ValueKind::Vector && is_scalar(l))) {
    p.kind = NumericPair::Kind::Vectors;
    p.lv = vector_of(l);
    p.rv = vector_of(r);
  }
  return p;
}

std::unexpected<std::string> mismatch(const Value& l, const Value& r) {
  return std::unexpected(ops::mismatch_error(l, r));
}
std::unexpected<std::string> divide_by_zero() { return std::unexpected(std::string("divide by 0")); }

Value vector_value(const Vec3& v) { return Value::make_vector(v); }

template <class F>
Vec3 per_component(const Vec3& a, const Vec3& b, F f) {
  return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z)};
}

// The text a value contributes to a concatenation: a view of a string's own text, or of the piece's own
// buffer for a formatted number; joining views saves a copy of each side and of the result.
struct ConcatPiece {
  // For numbers this view points into the piece itself, so a filled piece must stay where it is: a
  // copy would still view the first piece's buffer. Callers declare it locally and pass it by
  // reference.
  std::string_view text;
  char digits[16];        // an int's decimal text
  std::string formatted;  // a float's or a vector's text
};

// False for kinds that do not concatenate.
bool concat_piece(const Value& v, ConcatPiece& piece) {
  switch (v.kind()) {
    case ValueKind::String: piece.text = v.text().view(); return true;
    case ValueKind::Int: {
      // The longest 32-bit int, -2147483648, takes 11 characters, so the 16-byte buffer is always
      // enough and the error code needs no check. The text has no terminating zero, which is why
      // its length is taken from the returned end pointer.
      const auto written = std::to_chars(std::begin(piece.digits), std::end(piece.digits), v.as_int());
      piece.text = std::string_view(piece.digits, static_cast<std::size_t>(written.ptr - piece.digits));
      return true;
    }
    case ValueKind::Float:
    case ValueKind::Vector:
      piece.formatted = value::print_text(v);
      // The view is taken after the assignment, because assigning to formatted may move its
      // buffer.
      piece.text = piece.formatted;
      return true;
    default: return false;
  }
}

OpResult add_strings(const Value& l, const Value& r) {
  ConcatPiece left, right;
  // The left and right pieces are both needed before the length can be checked. Undefined, an
  // array or a localized string on either side ends here as a type mismatch.
  if (!concat_piece(l, left) || !concat_piece(r, right)) return mismatch(l, r);
  if (left.text.size() + right.text.size() >= kMaxStringBytes) {
    return std::unexpected(fmt::format("cannot concat \"{}\" and \"{}\" - max string length exceeded", left.text,
                                       right.text));
  }
  return Value::make_string(value::make_text(left.text, right.text));
}

// Handles Add, Sub, Mul and Div only; the default branches below stand for Div, so another
// instruction sent here would be divided.
OpResult arithmetic(Op op, const Value& l, const Value& r) {
  const NumericPair p = numeric_pair(l, r);
  using K = NumericPair::Kind;
  switch (p.kind) {
    case K::None: return mismatch(l, r);
    case K::Ints:
      switch (op) {
        case Op::Add: return Value::make_int(wrap_add(p.li, p.ri));
        case Op::Sub: return Value::make_int(wrap_sub(p.li, p.ri));
        case Op::Mul: return Value::make_int(wrap_mul(p.li, p.ri));
        default:
          // Division of two ints gives a float, so 7 / 2 is 3.5 and 6 / 3 is a float 2. The
          // quotient is taken in double, which holds each 32-bit int exactly, and is rounded to
          // float once at the end.
          if (p.ri == 0) return divide_by_zero();
          return Value::make_float(static_cast<float>(static_cast<double>(p.li) / static_cast<double>(p.ri)));
      }
    case K::Floats:
      switch (op) {
        case Op::Add: return Value::make_float(p.lf + p.rf);
        case Op::Sub: return Value::make_float(p.lf - p.rf);
        case Op::Mul: return Value::make_float(p.lf * p.rf);
        default:
          // The comparison also catches -0.0, which equals 0.0. A NaN divisor is not equal to zero
          // and passes through to a NaN result.
          if (p.rf == 0.0f) return divide_by_zero();
          return Value::make_float(p.lf / p.rf);
      }
    case K::Vectors:
      switch (op) {
        case Op::Add: return vector_value(per_component(p.lv, p.rv, [](float a, float b) { return a + b; }));
        case Op::Sub: return vector_value(per_component(p.lv, p.rv, [](float a, float b) { return a - b; }));
        case Op::Mul: return vector_value(per_component(p.lv, p.rv, [](float a, float b) { return a * b; }));
        default:
          // One zero component is enough to refuse the whole division: (1, 2, 3) / (1, 0, 1) is an
          // error, not a partly infinite vector.
          if (p.rv.x == 0.0f || p.rv.y == 0.0f || p.rv.z == 0.0f) return divide_by_zero();
          return vector_value(per_component(p.lv, p.rv, [](float a, float b) { return a / b; }));
      }
  }
  return mismatch(l, r);
}

OpResult integer_op(Op op, const Value& l, const Value& r) {
  // Floats are not converted here, so 5 % 2.0 is a mismatch although 5 / 2.0 is allowed.
  if (l.kind() != ValueKind::Int || r.kind() != ValueKind::Int) return mismatch(l, r);
  const std::int32_t a = l.as_int(), b = r.as_int();
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (op) {
    case Op::Mod:
      if (b == 0) return divide_by_zero();
      // The smallest int divided by -1 does not fit in 32 bits, which makes the C++ remainder
      // undefined. Any int leaves remainder 0 with -1, so the answer is given without dividing.
      if (b == -1) return Value::make_int(0);
      // The remainder takes the sign of the left operand: -7 % 2 is -1 and 7 % -2 is 1.
      return Value::make_int(a % b);
    case Op::BitAnd: return Value::make_int(static_cast<std::int32_t>(ua & ub));
    case Op::BitOr: return Value::make_int(static_cast<std::int32_t>(ua | ub));
    case Op::BitXor: return Value::make_int(static_cast<std::int32_t>(ua ^ ub));
    // Only the low five bits of the count are used, since shifting by 32 or more is undefined. A
    // count of 32 shifts by 0, and -1 shifts by 31.
    case Op::Shl: return Value::make_int(static_cast<std::int32_t>(ua << (ub & 31u)));
    default: return Value::make_int(a >> (ub & 31u));  // Shr: arithmetic, the sign copied
  }
}

OpResult ordering(Op op, const Value& l, const Value& r) {
  const NumericPair p = numeric_pair(l, r);
  bool result = false;
  if (p.kind == NumericPair::Kind::Ints) {
    switch (op) {
      case Op::Lt: result = p.li < p.ri; break;
      case Op::Le: result = p.li <= p.ri; break;
      case Op::Gt: result = p.li > p.ri; break;
      default: result = p.li >= p.ri; break;
    }
  } else if (p.kind == NumericPair::Kind::Floats) {
    switch (op) {
      case Op::Lt: result = p.lf < p.rf; break;
      case Op::Le: result = p.lf <= p.rf; break;
      case Op::Gt: result = p.lf > p.rf; break;
      default: result = !(p.lf < p.rf); break;  // an unordered pair counts as equal
    }
  } else {
    // Vectors have no order, so two of them land here and the message names the same type twice.
    // Two strings do as well.
    return mismatch(l, r);
  }
  return Value::make_int(result ? 1 : 0);
}

}  // namespace

namespace ops {

// The types are printed in the opposite order to the texts: 'a' * 2 reports 'a' and '2' with types
// 'int' and 'string'. Scripts see this text, so keep the argument order.
std::string mismatch_error(const Value& left, const Value& right) {
  return fmt::format("pair '{}' and '{}' has unmatching types '{}' and '{}'", value::print_text(left),
                     value::print_text(right), value::type_name(right), value::type_name(left));
}

bool append(Value& left, const Value& right) {
  // With a second holder, joining in place would change that holder's text too, so only a count of
  // exactly one goes on.
  if (left.kind() != ValueKind::String || left.text().refs != 1) return false;
  ConcatPiece piece;
  // Both refusals come before append_text, so a false result leaves left as it was and the caller
  // can still run binary on it.
  if (!concat_piece(right, piece) || left.text().size + piece.text.size() >= kMaxStringBytes) return false;
  value::append_text(left, piece.text);
  return true;
}

OpResult binary(Op op, const Value& left, const Value& right) {
  switch (op) {
    case Op::Add:
      // One string operand decides for joining, and this is tested before arithmetic: -3 + "x" is
      // "-3x", not a mismatch.
      if (left.kind() == ValueKind::String || right.kind() == ValueKind::String) return add_strings(left, right);
      return arithmetic(op, left, right);
    case Op::Sub:
    case Op::Mul:
    case Op::Div: return arithmetic(op, left, right);
    case Op::Mod:
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::Shl:
    case Op::Shr: return integer_op(op, left, right);
    case Op::Eq:
    case Op::Ne: {
      const auto eq = equal(left, right);
      if (!eq) return std::unexpected(eq.error());
      // Ne is Eq inverted: for unequal operands *eq is false, which matches (op == Op::Eq) only
      // when the instruction is Ne, giving 1.
      return Value::make_int((*eq == (op == Op::Eq)) ? 1 : 0);
    }
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: return ordering(op, left, right);
    default: break;
  }
  const auto code = static_cast<std::size_t>(op);
  // The table lookup is bounded, so a value outside the instruction table is reported as "?"
  // instead of reading past its end.
  util::panic(fmt::format("ops::binary called with the instruction {}",
                          code < bytecode::kOps.size() ? bytecode::kOps[code].name : std::string_view("?")));
}

std::expected<bool, std::string> equal(const Value& a, const Value& b) {
  const ValueKind ak = a.kind(), bk = b.kind();
  if (ak == ValueKind::Undefined && bk == ValueKind::Undefined) return true;
  // Two ints are compared as floats here as well, so 16777216 equals 16777217, which has no float
  // of its own. NaN is not equal to itself, because the comparison with the tolerance is false.
  if (is_scalar(a) && is_scalar(b)) return std::fabs(scalar_of(a) - scalar_of(b)) < 1e-6f;
  if ((ak == ValueKind::Vector && (bk == ValueKind::Vector || is_scalar(b))) ||
      (bk == ValueKind::Vector && is_scalar(a))) {
    // Vectors get no tolerance, unlike two scalars.
    return vector_of(a) == vector_of(b);
  }
  if (ak == bk) {
    switch (ak) {
      case ValueKind::String:
      case ValueKind::LocalizedString:
      case ValueKind::Animation: return a.text().view() == b.text().view();
      // Objects are equal by identity; two structs with the same fields are different.
      case ValueKind::Object: return &a.object() == &b.object();
      case ValueKind::Function: return a.as_function() == b.as_function();
      // Arrays and the other kinds not listed have no equality, so even two operands of such a
      // kind give a mismatch error rather than false.
      default: break;
    }
  }
  return mismatch(a, b);
}

OpResult bit_not(const Value& v) {
  if (v.kind() == ValueKind::Int)
    return Value::make_int(static_cast<std::int32_t>(~static_cast<std::uint32_t>(v.as_int())));
  return std::unexpected(fmt::format("~ cannot be applied to \"{}\"", value::type_name(v)));
}

}  // namespace ops

namespace value {

OpResult index(const Value& container, const Value& key) {
  switch (container.kind()) {
    case ValueKind::String: {
      if (key.kind() != ValueKind::Int) return std::unexpected(fmt::format("{} is not a string index", type_name(key)));
      const std::string_view text = container.text().view();
      const std::int32_t i = key.as_int();
      // The sign is tested before the cast, since -1 would turn into a huge unsigned index. An
      // empty string has no valid index.
      if (i < 0 || static_cast<std::size_t>(i) >= text.size()) {
        return std::unexpected(fmt::format("string index {} out of range", i));
      }
      const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
      // A byte above 127 is never a whole character by itself.
      return byte < 0x80 ? new_string(text.substr(static_cast<std::size_t>(i), 1)) : new_string("\xEF\xBF\xBD");
    }
    case ValueKind::Vector: {
      if (key.kind() != ValueKind::Int) return std::unexpected(fmt::format("{} is not a vector index", type_name(key)));
      const std::int32_t i = key.as_int();
      if (i < 0 || i > 2) return std::unexpected(fmt::format("vector index {} out of range", i));
      const Vec3 v = container.as_vector();
      return Value::make_float(i == 0 ? v.x : i == 1 ? v.y : v.z);
    }
    case ValueKind::Array: {
      ArrayKey k;
      if (key.kind() == ValueKind::Int) {
        k = ArrayKey::from_int(key.as_int());
      } else if (key.kind() == ValueKind::String) {
        k = ArrayKey::from_text(key.text_handle());
      } else {
        return std::unexpected(fmt::format("{} is not an array index", type_name(key)));
      }
      const Value* found = array_get(container.array(), k);
      // A missing key reads as undefined without an error. Int and text keys are separate: "1"
      // does not find the element stored under 1.
      return found ? *found : Value();
    }
    default: return std::unexpected(fmt::format("{} is not an array, string, or vector", type_name(container)));
  }
}

std::expected<EventTarget, std::string> event_target(const Value& object, const Value& name) {
  // The object is checked before the name, so when both are wrong the error is about the object.
  if (object.kind() != ValueKind::Object) return std::unexpected(fmt::format("{} is not an object", type_name(object)));
  if (name.kind() != ValueKind::String) return std::unexpected(fmt::format("{} is not a string", type_name(name)));
  return EventTarget{object.object_handle(), name.text_handle()};
}

}  // namespace value

}  // namespace gsc
