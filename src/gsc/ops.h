// The script language's operators on values: the sixteen two-operand instructions, equality, bitwise
// complement, indexed reads, the operand check of the event instructions and the printed forms of values.
// Each is a pure function of its operands giving a new value or the script-visible error text; nothing is
// changed and nothing is logged. Integer arithmetic wraps in 32 bits.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gsc/bytecode.h"
#include "gsc/value.h"

namespace gsc {

using OpResult = std::expected<Value, std::string>;

namespace ops {

// Add .. Ge only; any other instruction is an internal failure naming it.
OpResult binary(Op op, const Value& left, const Value& right);
std::expected<bool, std::string> equal(const Value& a, const Value& b);
// The one operator that changes an operand: `left + right` of a String that only `left` holds, the
// caller's slot, whose text is joined to in place (see value::append_text). Gives false and changes
// nothing where binary must compute it instead: a shared or other left, a right that does not join, or a
// result over the length limit.
bool append(Value& left, const Value& right);
OpResult bit_not(const Value& v);

// "pair '{}' and '{}' has unmatching types '{}' and '{}'": left text, right text, right type, left type.
std::string mismatch_error(const Value& left, const Value& right);

// Six significant digits: 1, 0.5, 0.333333, 1.00000e+06, -0, nan, inf.
std::string float_text(float f);

}  // namespace ops

namespace value {

// The element of an array, the one-character string of a string, the component of a vector.
OpResult index(const Value& container, const Value& key);

struct EventTarget {
  ObjectHandle object;
  StringHandle name;
};
std::expected<EventTarget, std::string> event_target(const Value& object, const Value& name);

// The text a value contributes to a string concatenation; none for kinds that do not concatenate.
std::optional<std::string> concat_text(const Value& v);
// What a script sees when the value is printed.
std::string print_text(const Value& v);
// "(x, y, z)", each component by ops::float_text.
std::string vector_text(float x, float y, float z);

}  // namespace value

}  // namespace gsc
