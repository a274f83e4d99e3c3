// The emitter's working state during one translation, shared by the program-level passes (emit.cpp) and
// the per-instruction forms (instructions.cpp). It lives in an Emitter and is reset, not rebuilt, for each
// shader: registers are indexed by their eleven-bit numbers, so the tables are fixed arrays and sets of
// bits, and the text buffers keep their capacity.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sm3/emit.h"
#include "sm3/program.h"
#include "util/check.h"

namespace sm3::emit::detail {

inline constexpr std::size_t kRegisterNumbers = 2048;  // a register number has eleven bits

// A set of register numbers.
class NumberSet {
 public:
  void clear() { words_.fill(0); }
  void insert(std::uint32_t n) {
    ORVIK_CHECK(n < kRegisterNumbers, "register numbers have eleven bits");
    words_[n / 64] |= std::uint64_t{1} << (n % 64);
  }
  void erase(std::uint32_t n) {
    if (n < kRegisterNumbers) words_[n / 64] &= ~(std::uint64_t{1} << (n % 64));
  }
  bool contains(std::uint32_t n) const { return n < kRegisterNumbers && ((words_[n / 64] >> (n % 64)) & 1) != 0; }
  bool empty() const {
    for (const std::uint64_t word : words_) {
      if (word != 0) return false;
    }
    return true;
  }
  // Calls f with each member in ascending order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }

 private:
  std::array<std::uint64_t, kRegisterNumbers / 64> words_{};
};

enum class Block : std::uint8_t { If, Else, Rep };

// The components a destination writes, in x, y, z, w order.
struct Components {
  std::array<std::uint8_t, 4> index{};
  std::uint8_t count = 0;
};

struct EmitState {
  const ShaderProgram* program = nullptr;
  const TranslateOptions* options = nullptr;

  std::string body;
  int depth = 1;             // of indentation, four spaces a level
  std::uint32_t counter = 0; // of generated local names, incremented before each use
  std::vector<Block> blocks; // the flow-control blocks open

  // Filled by the declaration pass.
  NumberSet has_def;
  std::array<std::array<float, 4>, kRegisterNumbers> def_values;
  NumberSet has_defi;
  std::array<std::array<std::int32_t, 4>, kRegisterNumbers> defi_values;
  NumberSet has_defb;
  NumberSet defb_values;
  NumberSet has_sampler_dcl;
  std::array<std::uint8_t, kRegisterNumbers> sampler_dimensions;

  // Filled while instructions are translated.
  NumberSet temps;
  NumberSet constants;
  NumberSet bools;
  NumberSet colors;
  NumberSet samplers;
  std::array<SamplerUse, kRegisterNumbers> sampler_uses;
  bool needs_lit = false;
  bool discards = false;
  std::optional<TranslateError> error;  // the first one only

  // Scratch text, kept for its capacity: each source's forms (against the destination, first component,
  // full swizzle) and the expression being written.
  std::array<std::string, 9> source_forms;
  std::string expr;
  std::string wrapped;
  std::string dest_name;

  void reset(const ShaderProgram& p, const TranslateOptions& o);

  // Records an unsupported construct: logs it every time, keeps the first error.
  void refuse(std::string message);
  // Records a malformed instruction without logging.
  void malformed(std::string_view message);

  // Starts a body line at the current indentation.
  void indent() { body.append(static_cast<std::size_t>(depth) * 4, ' '); }
};

// Appends text pieces (strings, views, literals).
template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
  (out.append(std::string_view(pieces)), ...);
}

// Appends the decimal digits of a number.
void append_number(std::string& out, std::int64_t value);

// The body lines of one Op (the checks, operand reading, result writing and the form of its opcode).
void translate_op(EmitState& state, const Op& op);

}  // namespace sm3::emit::detail
