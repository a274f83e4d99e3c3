// A shader-model-3 program as the parser reads it from Direct3D 9 bytecode (vertex and pixel shaders of
// versions 1.x to 3.x): its instructions in stream order with their decoded operands, and the constant table
// that names its registers. Nothing here judges what the emitter supports; these are the plain records
// that parse::parse_shader fills and emit::emit_wgsl reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/check.h"

namespace sm3 {

// The register files, in the order of their text forms; Other keeps the raw number it came from.
enum class RegisterKind : std::uint8_t {
  Temp,
  Input,
  Const,
  Addr,
  RastOut,
  AttrOut,
  Output,
  ConstInt,
  ColorOut,
  DepthOut,
  Sampler,
  ConstBool,
  Loop,
  Misc,
  Label,
  Predicate,
  Other,
};

struct RegisterType {
  RegisterKind kind = RegisterKind::Temp;
  std::uint8_t other = 0;  // the raw type number when kind is Other, else 0

  // The type of a raw type number (0 to 31: bits 28-30 of a token, bits 11-12 above them).
  static RegisterType from_raw(std::uint32_t raw);
  bool operator==(const RegisterType&) const = default;
};

// "Temp" … "Predicate", or "Other(16)".
std::string register_type_name(RegisterType type);
// "Vertex" or "Pixel".
std::string_view stage_name(bool is_pixel);
// The name of a declaration's usage in the emitted comments: "position", "texcoord", "color" …, "?" for a
// number without one.
std::string_view usage_name(std::uint32_t usage);

// The selectors 0-3 (x, y, z, w) that a source gives the result's x, y, z and w.
using Swizzle = std::array<std::uint8_t, 4>;
inline constexpr Swizzle kIdentitySwizzle{0, 1, 2, 3};

// The address register of a relatively addressed operand (it has no modifier and no relative part of its
// own, so it is kept inline).
struct RelativeAddress {
  RegisterType type;
  std::uint32_t number = 0;
  Swizzle swizzle = kIdentitySwizzle;
  bool operator==(const RelativeAddress&) const = default;
};

struct Register {
  RegisterType type;
  std::uint32_t number = 0;  // bits 0-10
  std::optional<RelativeAddress> relative = std::nullopt;
  bool operator==(const Register&) const = default;
};

// Source modifiers the emitter knows; every other value stays a plain number.
inline constexpr std::uint32_t kModifierNone = 0;
inline constexpr std::uint32_t kModifierNegate = 1;
inline constexpr std::uint32_t kModifierAbs = 11;
inline constexpr std::uint32_t kModifierNegatedAbs = 12;

struct SourceParam {
  Register reg;
  Swizzle swizzle = kIdentitySwizzle;
  std::uint32_t modifier = kModifierNone;
  bool operator==(const SourceParam&) const = default;
};

struct DestParam {
  Register reg;
  std::uint8_t write_mask = 0xF;  // bit 0 = x … bit 3 = w
  bool saturate = false;
  bool partial_precision = false;
  bool centroid = false;
  std::int8_t shift = 0;  // -8 to 7
  bool operator==(const DestParam&) const = default;
};

// An instruction's sources, held inline: an instruction has at most 15 operand tokens, so a program is one
// allocation however many instructions it has. Slots past size() are left unset, so that making an
// instruction costs what it holds, not the capacity.
class SourceList {
 public:
  static constexpr std::size_t kCapacity = 15;

  SourceList() {}
  SourceList(const SourceList& other) : count_(other.count_) { std::uninitialized_copy(other.begin(), other.end(), items_); }
  SourceList& operator=(const SourceList& other) {
    count_ = other.count_;
    std::uninitialized_copy(other.begin(), other.end(), items_);  // trivially destructible: nothing to end first
    return *this;
  }
  ~SourceList() {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const SourceParam& operator[](std::size_t i) const { return items_[i]; }
  const SourceParam* begin() const { return items_; }
  const SourceParam* end() const { return items_ + count_; }
  void push_back(const SourceParam& source) { add() = source; }
  // The next slot, made afresh, to be filled in place.
  SourceParam& add() {
    ORVIK_CHECK(count_ < kCapacity, "an instruction has at most 15 operands");
    return *std::construct_at(items_ + count_++);
  }
  bool operator==(const SourceList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  static_assert(std::is_trivially_copyable_v<SourceParam> && std::is_trivially_destructible_v<SourceParam>);
  union {
    SourceParam items_[kCapacity];
  };
  std::uint8_t count_ = 0;
};

// Sampler types of a sampler declaration.
inline constexpr std::uint32_t kSamplerType2d = 2;
inline constexpr std::uint32_t kSamplerTypeCube = 3;
inline constexpr std::uint32_t kSamplerTypeVolume = 4;

struct Dcl {
  std::uint32_t usage = 0;        // bits 0-4 of the first operand token
  std::uint32_t usage_index = 0;  // bits 16-19
  std::uint32_t sampler_type = 0; // bits 27-30
  Register reg;                   // type and number only
  bool operator==(const Dcl&) const = default;
};

struct Def {
  Register reg;
  std::array<float, 4> values{};  // bit patterns as stored, NaN payloads included
  bool operator==(const Def& other) const;  // compares the bit patterns
};

struct DefI {
  Register reg;
  std::array<std::int32_t, 4> values{};
  bool operator==(const DefI&) const = default;
};

struct DefB {
  Register reg;
  bool value = false;
  bool operator==(const DefB&) const = default;
};

struct Op {
  // Made empty by the parser without touching the unused source slots (a value-initialised aggregate would
  // clear all of them).
  Op() {}
  Op(std::uint32_t opcode_, std::uint32_t control_, bool predicated_, std::optional<DestParam> dest_, SourceList sources_)
      : opcode(opcode_), control(control_), predicated(predicated_), dest(dest_), sources(sources_) {}

  std::uint32_t opcode = 0;   // bits 0-15
  std::uint32_t control = 0;  // bits 16-23: the comparison of ifc, breakc and setp; texld's variant
  bool predicated = false;    // bit 28
  std::optional<DestParam> dest;
  SourceList sources;
  bool operator==(const Op&) const = default;
};

using Instruction = std::variant<Dcl, Def, DefI, DefB, Op>;

// The register sets of a constant table entry; any other stored value is kept as it is ("Other").
enum class RegisterSet : std::uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };
constexpr bool is_other(RegisterSet set) { return static_cast<std::uint16_t>(set) > 3; }

struct CtabConstant {
  std::string name;
  RegisterSet register_set = RegisterSet::Float4;
  std::uint16_t register_index = 0;
  std::uint16_t register_count = 0;
  std::uint16_t type_class = 0;  // the first two fields of the constant's type description
  std::uint16_t type = 0;
  bool operator==(const CtabConstant&) const = default;
};

struct ShaderProgram {
  std::vector<Instruction> instructions;  // comments and the end token leave no entry
  std::vector<CtabConstant> constants;    // of the last constant table; empty without one
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool is_pixel = false;
};

// The name the constant table gives sampler register `number`: the first Sampler constant at that index.
std::optional<std::string_view> sampler_name(std::span<const CtabConstant> constants, std::uint32_t number);

}  // namespace sm3
