// The front end's passes, each run on the `Syntax` of one module: parse, check (names, types, constant
// values, entry points), uniformity, then lowering. A pass stops at its first error, as WebGPU reports
// only the first one a module has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/wgsl/detail/syntax.h"
#include "render/wgsl/detail/types.h"
#include "render/wgsl/wgsl.h"

namespace render::wgsl::detail {

struct Failure {
  Loc loc;
  std::string message;
};

// What the checker learnt beyond the nodes: the types, and per function what it reaches.
struct Sema {
  TypeTable types;
  // Per decl (functions only): the functions it calls and the module variables it uses, directly.
  std::vector<std::vector<Index>> calls;
  std::vector<std::vector<Index>> uses;
  std::vector<bool> has_discard;    // the function has a discard statement
  std::vector<bool> has_fragment_builtin;  // it calls a builtin only a fragment shader may use
  std::vector<Loc> fragment_builtin_loc;
  std::vector<std::string_view> fragment_builtin_name;
  std::vector<Loc> discard_loc;
  // Functions in an order where every function comes after those it calls.
  std::vector<Index> function_order;
  // Structs in an order where every struct comes after those it holds.
  std::vector<Index> struct_order;
};

std::optional<Failure> parse(std::string_view source, Syntax& syntax);
std::optional<Failure> check(Syntax& syntax, Sema& sema);
std::optional<Failure> check_uniformity(const Syntax& syntax, const Sema& sema);
// The GLSL and the reflection of every entry point.
std::vector<EntryPoint> lower_entry_points(const Syntax& syntax, Sema& sema);

// "outside the subset" refusals share their wording.
std::string outside_subset(std::string_view what);

}  // namespace render::wgsl::detail
