/*
 * A translation fills the translator's program_ from the bytes, then hands it to the emitter,
 * which writes into the caller's TranslatedShader; the free function does the same with a fresh
 * Translator.
 */
#include "sm3/translate.h"

#include <string>
#include <utility>

namespace sm3 {

std::expected<void, TranslateError> Translator::translate(std::span<const std::uint8_t> bytes,
                                                          const TranslateOptions& options, TranslatedShader& out) {
  if (auto parsed = parse::parse_shader(bytes, program_); !parsed) {
    // The emitter has not run yet, so `out` still holds what the caller passed in.
    return std::unexpected(TranslateError{TranslateErrorKind::Malformed, std::string(parsed.error().text())});
  }
  return emitter_.emit(program_, options, out);
}

std::expected<TranslatedShader, TranslateError> translate(std::span<const std::uint8_t> bytes,
                                                          const TranslateOptions& options) {
  Translator translator;
  TranslatedShader out;
  if (auto translated = translator.translate(bytes, options, out); !translated) {
    return std::unexpected(std::move(translated.error()));
  }
  return out;
}

}  // namespace sm3
