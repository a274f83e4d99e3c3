// The script parser: recursive descent over one file's tokens into its syntax tree (ast.h), with
// precedence climbing for infix operators. No recovery: the first error ends the file and is returned as a
// Syntax CompileError at a token's line and column (its file left empty for the caller to fill in).
// Nesting deeper than kMaxNesting levels is refused as a syntax error, so no script can exhaust the stack
// of the parser, of the compiler walking the tree, or of dropping it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "gsc/ast.h"
#include "gsc/compile_error.h"

namespace gsc::parser {

inline constexpr std::uint32_t kMaxNesting = 256;

std::expected<ParsedFile, CompileError> parse_file(std::string_view text);

// The key a script file is known by: ASCII letters lowered, "/" turned into a backslash, then one trailing
// ".gsc" removed.
std::string script_file_key(std::string_view path);

}  // namespace gsc::parser
