// Test support: SPIR-V validation as `spirv-val --target-env vulkan1.3` does it, through SPIRV-Tools'
// library (which the front end links already).
#pragma once

#include <spirv-tools/libspirv.h>

#include <cstdint>
#include <span>
#include <string>

namespace render::wgsl::testing {

// The validator's message, or empty when the module is valid for Vulkan 1.3.
inline std::string spirv_val(std::span<const std::uint32_t> words) {
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidateBinary(context, words.data(), words.size(), &diagnostic);
  std::string message;
  if (result != SPV_SUCCESS) message = diagnostic != nullptr ? diagnostic->error : "invalid SPIR-V";
  if (result == SPV_SUCCESS && words.empty()) message = "no SPIR-V";
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return message;
}

}  // namespace render::wgsl::testing
