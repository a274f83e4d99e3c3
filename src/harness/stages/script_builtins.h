// Helpers of the script-builtins stage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gsc {
struct Program;
}

namespace harness::script_builtins {

// The script file the stage's check functions live in.
inline constexpr std::string_view kCheckFile = "harness";

// For each function name of the check table, in table order, the id of that function in the file
// "harness" of the program, or nothing when the file has none of that name.
std::vector<std::optional<std::uint32_t>> harness_function_ids(std::span<const std::string_view> functions,
                                                               const gsc::Program& program);

}  // namespace harness::script_builtins
