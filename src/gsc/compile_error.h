// The error of the script front end: the lexer, the parser and the compiler each stop a file with one of
// these. The file is empty where the error is made and is filled in by the code that knows which file it read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gsc {

enum class CompileErrorKind : std::uint8_t { Syntax = 0, UnknownFunction = 1, UnknownFile = 2, Semantic = 3 };

struct CompileError {
  CompileErrorKind kind = CompileErrorKind::Syntax;
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t col = 0;  // 0 when the compiler reports
  std::string message;

  // file:line:col: message (the kind is not printed)
  std::string text() const;
  // CompileError { kind: Syntax, file: "...", line: 1, col: 2, message: "..." }
  std::string debug_text() const;
  bool operator==(const CompileError&) const = default;
};

std::string_view kind_name(CompileErrorKind kind);

}  // namespace gsc
