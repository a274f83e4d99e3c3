// The translation that tests use, so that every WGSL module they produce can be checked by a WGSL compiler
// afterwards (scripts/wgsl-oracle): with ORVIK_WGSL_DIR set, each successful translation's text is written
// into that folder as <suite>.<test>-<n>.wgsl. Without it, this is sm3::translate.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "sm3/emit.h"

namespace testkit {

std::expected<sm3::TranslatedShader, sm3::TranslateError> translate_kept(std::span<const std::uint8_t> bytes,
                                                                         const sm3::TranslateOptions& options = {});
// Writes one translated shader's text as translate_kept does.
void keep_wgsl(const sm3::TranslatedShader& shader);

}  // namespace testkit
