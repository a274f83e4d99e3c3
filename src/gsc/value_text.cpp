// Printed forms of values: printing, concatenation and the operands quoted in error messages.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "gsc/ops.h"

namespace gsc {

namespace ops {

std::string float_text(float f) {
  if (f == 0.0f) return std::signbit(f) ? "-0" : "0";
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  const double d = f;  // exact
  // The exponent that decides the form is the one of the rounded six-digit mantissa.
  std::string scientific = fmt::format("{:.5e}", d);
  const auto e_at = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e_at + 1);
  if (exponent < -4 || exponent > 5) return scientific;
  std::string plain = fmt::format("{:.{}f}", d, 5 - exponent);
  if (plain.find('.') != std::string::npos) {
    while (plain.back() == '0') plain.pop_back();
    if (plain.back() == '.') plain.pop_back();
  }
  return plain;
}

}  // namespace ops

namespace value {

std::string vector_text(float x, float y, float z) {
  return fmt::format("({}, {}, {})", ops::float_text(x), ops::float_text(y), ops::float_text(z));
}

std::string print_text(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Int: return fmt::format("{}", v.as_int());
    case ValueKind::Float: return ops::float_text(v.as_float());
    case ValueKind::String:
    case ValueKind::LocalizedString: return std::string(v.text().view());
    case ValueKind::Vector: {
      const Vec3 c = v.as_vector();
      return vector_text(c.x, c.y, c.z);
    }
    default: return std::string(type_name(v));
  }
}

std::optional<std::string> concat_text(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Vector: return print_text(v);
    case ValueKind::String: return std::string(v.text().view());
    default: return std::nullopt;
  }
}

}  // namespace value

}  // namespace gsc
