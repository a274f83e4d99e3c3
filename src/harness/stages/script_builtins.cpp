#include "harness/stages/script_builtins.h"

#include "gsc/bytecode.h"

namespace harness::script_builtins {

std::vector<std::optional<std::uint32_t>> harness_function_ids(std::span<const std::string_view> functions,
                                                               const gsc::Program& program) {
  std::vector<std::optional<std::uint32_t>> ids;
  ids.reserve(functions.size());
  for (const std::string_view name : functions) ids.push_back(gsc::bytecode::find_function(program, kCheckFile, name));
  return ids;
}

}  // namespace harness::script_builtins
