// The checker's shared pieces: constant values and the conversions between the subset's types, used by
// the checker proper (check.cpp) and the builtins' overloads and evaluation (builtins.cpp).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "render/wgsl/detail/builtins.h"
#include "render/wgsl/detail/front.h"

namespace render::wgsl::detail {

// WGSL's automatic conversions: an abstract scalar to a concrete one (or abstract int to abstract float),
// elementwise for vectors and arrays; a type converts to itself.
bool can_convert(const TypeTable& types, TypeId from, TypeId to);
// The value converted; none (and `error` set) when a scalar does not fit the target.
std::optional<Value> convert_value(TypeTable& types, const Value& value, TypeId to, std::string& error);
// A constant as Dawn prints it in messages.
std::string format_scalar(TypeId scalar, const Scalar& value);

// The result of a builtin call once its overload is known.
struct BuiltinMatch {
  TypeId result = kNoType;
  std::vector<TypeId> params;  // what each argument converts to
};

// The overload a call of the builtin with these argument types picks, or none.
std::optional<BuiltinMatch> match_builtin(TypeTable& types, const BuiltinRow& row, std::span<const TypeId> args);
// The value of a constant builtin call; none (and `error` set) when the result cannot be represented.
std::optional<Value> eval_builtin(TypeTable& types, const BuiltinRow& row, std::span<const Value* const> args,
                                  TypeId result, std::string& error);

// Checks that a scalar result fits its type: finite, and within f32's range for f32.
bool representable(TypeId scalar, const Scalar& value);

}  // namespace render::wgsl::detail
