/*
 * Turns raw register, stage and usage numbers into types and names through constant tables built
 * at compile time, finds sampler names, and compares Def values. Nothing here keeps state.
 */
#include "sm3/program.h"

#include <bit>

#include <fmt/format.h>

namespace sm3 {
namespace {

// Indexed by RegisterKind, so the order must follow the enum. Other has no entry and must be
// handled before indexing.
constexpr std::array<std::string_view, 16> kKindNames = {
    "Temp",     "Input",   "Const",     "Addr",    "RastOut",   "AttrOut",  "Output",    "ConstInt",
    "ColorOut", "DepthOut", "Sampler", "ConstBool", "Loop",   "Misc",     "Label",    "Predicate",
};

// The register type of each raw type number: the first eleven in order, three more constant files, then the
// rest of the named files with gaps that stay Other.
constexpr std::array<RegisterType, 32> kRawTypes = [] {
  using enum RegisterKind;
  std::array<RegisterType, 32> types{};
  constexpr RegisterKind kFirst[] = {Temp, Input, Const, Addr, RastOut, AttrOut, Output, ConstInt, ColorOut, DepthOut, Sampler};
  // Fills all slots with Other first; the lines below overwrite the known ones, so this must come
  // first. Known types keep other at 0 because equality compares it.
  for (std::uint8_t raw = 0; raw < 32; ++raw) types[raw] = {Other, raw};
  for (std::size_t raw = 0; raw < std::size(kFirst); ++raw) types[raw] = {kFirst[raw], 0};
  types[11] = types[12] = types[13] = {Const, 0};
  types[14] = {ConstBool, 0};
  types[15] = {Loop, 0};
  types[17] = {Misc, 0};
  types[18] = {Label, 0};
  types[19] = {Predicate, 0};
  return types;
}();

constexpr std::array<std::string_view, 14> kUsageNames = {
    "position", "blendweight", "blendindices", "normal",    "psize", "texcoord", "tangent",
    "binormal", "tessfactor",  "positiont",    "color",     "fog",   "depth",    "sample",
};

}  // namespace

RegisterType RegisterType::from_raw(std::uint32_t raw) {
  ORVIK_CHECK(raw < kRawTypes.size(), "a raw register type has five bits");
  return kRawTypes[raw];
}

std::string register_type_name(RegisterType type) {
  if (type.kind == RegisterKind::Other) return fmt::format("Other({})", type.other);
  return std::string(kKindNames[static_cast<std::size_t>(type.kind)]);
}

std::string_view stage_name(bool is_pixel) { return is_pixel ? "Pixel" : "Vertex"; }

// Usage comes from a five-bit field, so 14 to 31 can occur and give "?".
std::string_view usage_name(std::uint32_t usage) { return usage < kUsageNames.size() ? kUsageNames[usage] : "?"; }

bool Def::operator==(const Def& other) const {
  if (reg != other.reg) return false;
  // Comparing bits makes equal NaNs match and keeps 0.0 and -0.0 apart, unlike float equality.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(values[i]) != std::bit_cast<std::uint32_t>(other.values[i])) return false;
  }
  return true;
}

// The view points into the matching entry's name, so the constants must outlive it.
std::optional<std::string_view> sampler_name(std::span<const CtabConstant> constants, std::uint32_t number) {
  for (const CtabConstant& constant : constants) {
    if (constant.register_set == RegisterSet::Sampler && constant.register_index == number) return constant.name;
  }
  return std::nullopt;
}

}  // namespace sm3
