/*
 * Resolves a file path and function name to a function id, normalising both before scanning only
 * that file's range.
 */
#include "gsc/bytecode.h"

#include "gsc/parser.h"
#include "util/ascii.h"

namespace gsc::bytecode {

std::optional<std::uint32_t> find_function(const Program& program, std::string_view path, std::string_view name) {
  const std::string key = parser::script_file_key(path);
  const std::string folded = util::to_lower(name);
  for (const ProgramFile& file : program.files) {
    if (file.path != key) continue;
    // The second bound keeps a range ending past the function table from reading beyond it.
    for (std::uint32_t id = file.first_function; id < file.end_function && id < program.functions.size(); ++id) {
      if (program.functions[id].name == folded) return id;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace gsc::bytecode
