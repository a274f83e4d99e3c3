/*
 * Turns compile errors and their kinds into text from the stored fields alone, so a file name not
 * yet filled in prints as empty.
 */
#include "gsc/compile_error.h"

#include <fmt/format.h>

namespace gsc {

std::string_view kind_name(CompileErrorKind kind) {
  switch (kind) {
    case CompileErrorKind::Syntax: return "Syntax";
    case CompileErrorKind::UnknownFunction: return "UnknownFunction";
    case CompileErrorKind::UnknownFile: return "UnknownFile";
    case CompileErrorKind::Semantic: return "Semantic";
  }
  // Reached only by a value outside the enumerators, such as a cast from 7.
  return "Unknown";
}

std::string CompileError::text() const { return fmt::format("{}:{}:{}: {}", file, line, col, message); }

std::string CompileError::debug_text() const {
  // Doubled braces print as single ones, and {:?} quotes and escapes the strings.
  return fmt::format("CompileError {{ kind: {}, file: {:?}, line: {}, col: {}, message: {:?} }}", kind_name(kind), file,
                     line, col, message);
}

}  // namespace gsc
