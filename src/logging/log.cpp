// Placeholder until the filtered, formatted facility lands: warnings and errors to standard error.
#include "logging/log.h"

#include <cstdio>

#include <fmt/format.h>

namespace logging {

bool enabled(Level level, std::string_view) { return level >= Level::Warn; }

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  std::string line = fmt::format("{:>5} {}: {}", kNames[static_cast<int>(level)], target, message);
  for (const Field& f : fields) {
    switch (f.value.kind()) {
      case Value::Kind::None: line += fmt::format(" {}=None", f.name); break;
      case Value::Kind::Text: line += fmt::format(" {}=\"{}\"", f.name, f.value.text()); break;
      case Value::Kind::Display: line += fmt::format(" {}={}", f.name, f.value.text()); break;
      case Value::Kind::Int: line += fmt::format(" {}={}", f.name, f.value.as_int()); break;
      case Value::Kind::Uint: line += fmt::format(" {}={}", f.name, f.value.as_uint()); break;
      case Value::Kind::Float: line += fmt::format(" {}={}", f.name, f.value.as_float()); break;
      case Value::Kind::Bool: line += fmt::format(" {}={}", f.name, f.value.as_bool()); break;
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Span::Span(std::string_view, Fields) {}
Span::~Span() = default;

}  // namespace logging
