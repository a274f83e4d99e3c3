/*
 * Builds shader listings from a seeded random generator and assembles each into bytes. A program
 * is a fixed header that declares registers, a random body that writes only r0 to r7, and a fixed
 * tail that carries some of these to the outputs. Generator keeps a running instruction count and
 * a stack of open blocks, which together steer the body to the wanted length with every block
 * closed. sm3_corpus calls random_sm3_program once per program, and each call has a Generator of
 * its own.
 */
#include "testkit/sm3/corpus.h"

#include <array>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "testkit/sm3/assembler.h"

namespace testkit {
namespace {

constexpr std::string_view kVertexHeader = R"(vs_3_0
.ctab
.const worldViewProjection float4 0 4 1 3
.const tint float4 4 1 1 3
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_color v3
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
dcl_color o3
def c250, 0.5, 1.0, 2.0, 0.0
def c251, -1.0, 0.25, 3.0, 0.001
defi i0, 3, 0, 0, 0
defi i1, 2, 1, 0, 0
defb b0, true
)";
// Must match the listing above: eight dcl, two def, two defi and one defb make 13. The version
// line, .ctab and .const are not counted.
constexpr std::size_t kVertexHeaderInstructions = 13;
constexpr std::string_view kVertexTail = R"(dp4 o0.x, v0, c0
dp4 o0.y, v0, c1
dp4 o0.z, v0, c2
dp4 o0.w, v0, c3
mov o1, r0
mov o2.xy, r1
mov_sat o3, r2
)";
constexpr std::size_t kVertexTailInstructions = 7;

constexpr std::string_view kPixelHeader = R"(ps_3_0
.ctab
.const diffuseMap sampler 0 1 4 12
.const reflectionMap sampler 1 1 4 14
.const noiseMap sampler 2 1 4 13
.const tint float4 0 1 1 3
dcl_texcoord0 v0
dcl_texcoord1 v1
dcl_color v2
dcl_2d s0
dcl_cube s1
dcl_volume s2
def c250, 0.5, 1.0, 2.0, 0.0
def c251, -1.0, 0.25, 3.0, 0.001
defi i0, 3, 0, 0, 0
defi i1, 2, 1, 0, 0
defb b0, false
)";
constexpr std::size_t kPixelHeaderInstructions = 11;
constexpr std::string_view kPixelTail = R"(mov oC0, r0
mul_sat oC1, r1, c0
)";
constexpr std::size_t kPixelTailInstructions = 2;

constexpr std::string_view kLetters = "xyzw";
constexpr std::uint32_t kTemps = 8;

class Generator {
 public:
  Generator(bool is_pixel, std::uint32_t seed) : rng_(seed), is_pixel_(is_pixel) {}

  Sm3Sample run(std::size_t target) {
    Sm3Sample sample;
    sample.is_pixel = is_pixel_;
    out_ = is_pixel_ ? kPixelHeader : kVertexHeader;
    count_ = is_pixel_ ? kPixelHeaderInstructions : kVertexHeaderInstructions;
    // Each open block holds back one instruction for its closing line, so the loop ends with
    // count_ + blocks + tail equal to the target, and closing a block leaves that sum unchanged. A
    // vertex target of 30 gives the body 30 - 13 - 7 = 10. A target below header plus tail (20 for
    // vertex, 13 for pixel) skips the loop and yields that minimum.
    const std::size_t tail = is_pixel_ ? kPixelTailInstructions : kVertexTailInstructions;
    while (count_ + blocks_.size() + tail < target) statement(target - tail - blocks_.size() - count_);
    while (!blocks_.empty()) close_block();
    out_ += is_pixel_ ? kPixelTail : kVertexTail;
    sample.instruction_count = count_ + tail;
    sample.listing = std::move(out_);
    sample.bytes = assemble_sm3(sample.listing);
    return sample;
  }

 private:
  // The standard fixes the output of mt19937 but not the algorithms of its distributions, so the
  // modulo keeps a draw independent of the library.
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool chance(std::uint32_t percent) { return pick(100) < percent; }

  void line(const std::string& text) {
    out_ += text;
    out_ += '\n';
    ++count_;
  }

  std::string mask() {
    if (chance(45)) return "";
    std::string letters;
    // Four failed draws would leave a bare dot, so they are repeated until a letter is kept.
    // Taking letters in order gives .xzw but never .zx.
    while (letters.empty()) {
      for (std::size_t c = 0; c < 4; ++c) {
        if (chance(50)) letters += kLetters[c];
      }
    }
    return "." + letters;
  }

  std::string swizzle() {
    const std::uint32_t kind = pick(10);
    if (kind < 4) return "";
    if (kind < 7) return fmt::format(".{}", kLetters[pick(4)]);
    std::string letters = ".";
    for (int i = 0; i < 4; ++i) letters += kLetters[pick(4)];
    return letters;
  }

  std::string temp() { return fmt::format("r{}", pick(kTemps)); }

  std::string register_name() {
    const std::uint32_t kind = pick(100);
    if (kind < 50) return temp();
    if (kind < 72) return fmt::format("v{}", pick(is_pixel_ ? 3 : 4));
    if (kind < 90) return fmt::format("c{}", 4 + pick(60));
    return fmt::format("c{}", 250 + pick(2));
  }

  std::string source() {
    // Of 100 draws, 0 to 69 are plain, 70 to 84 negated, 85 to 94 absolute and 95 to 99 both, as
    // in -r3_abs.x.
    const std::uint32_t modifier = pick(100);
    const std::string_view prefix = modifier >= 70 && modifier < 85 ? "-" : modifier >= 95 ? "-" : "";
    const std::string_view suffix = modifier >= 85 ? "_abs" : "";
    return fmt::format("{}{}{}{}", prefix, register_name(), suffix, swizzle());
  }

  std::string dest_modifiers() {
    std::string text;
    if (chance(15)) text += "_sat";
    if (chance(8)) text += chance(50) ? "_x2" : "_d2";
    return text;
  }

  void arithmetic() {
    struct Shape {
      std::string_view name;
      int sources;
    };
    static constexpr Shape kShapes[] = {
        {"mov", 1}, {"add", 2}, {"sub", 2}, {"mad", 3}, {"mul", 2}, {"rcp", 1}, {"rsq", 1}, {"dp3", 2},
        {"dp4", 2}, {"min", 2}, {"max", 2}, {"slt", 2}, {"sge", 2}, {"exp", 1}, {"log", 1}, {"lit", 1},
        {"dst", 2}, {"lrp", 3}, {"frc", 1}, {"pow", 2}, {"sgn", 1}, {"abs", 1}, {"nrm", 1}, {"cmp", 3},
        {"dp2add", 3},
    };
    const Shape& shape = kShapes[pick(std::size(kShapes))];
    std::string text = fmt::format("{}{} {}{}", shape.name, dest_modifiers(), temp(), mask());
    for (int i = 0; i < shape.sources; ++i) text += ", " + source();
    line(text);
  }

  void sincos() {
    // Shader model 3 lets sincos write only x, y or both, so mask() cannot serve here.
    constexpr std::string_view kMasks[] = {".x", ".y", ".xy"};
    line(fmt::format("sincos {}{}, {}", temp(), kMasks[pick(3)], source()));
  }

  void sample() {
    const std::uint32_t sampler = pick(3);
    // v0 and v1 are the texture coordinates of the pixel header; v2, the colour, is left out.
    const std::string coords = chance(60) ? fmt::format("v{}", pick(2)) : temp();
    constexpr std::string_view kForms[] = {"texld", "texldp", "texldb", "texldl"};
    line(fmt::format("{} {}{}, {}, s{}", kForms[pick(4)], temp(), mask(), coords, sampler));
  }

  // room is at least 1. A kind whose condition fails falls to a later branch: kind 3 with room 1
  // closes the innermost block, or becomes a sincos when none is open.
  void statement(std::size_t room) {
    const std::uint32_t kind = pick(100);
    // Opening takes two instructions, the line and its reserved end, so 3 leaves at least one for
    // the inside.
    if (kind < 6 && room >= 3) {
      if (chance(50)) {
        line(fmt::format("rep i{}", pick(2)));
        blocks_.push_back('r');
      } else {
        line(chance(50) ? fmt::format("if b{}", pick(2) * 5) : fmt::format("ifc_{} {}.x, c250.y",
                                                                           std::array{"gt", "lt", "ge", "ne"}[pick(4)], temp()));
        blocks_.push_back('i');
      }
    } else if (kind < 10 && !blocks_.empty()) {
      if (blocks_.back() == 'i' && chance(50) && room >= 2) {
        line("else");
        blocks_.back() = 'e';
      } else {
        close_block();
      }
    } else if (kind < 14) {
      sincos();
    } else if (is_pixel_ && kind < 30) {
      sample();
    } else if (is_pixel_ && kind < 33) {
      line(fmt::format("{} {}{}, {}", chance(50) ? "dsx" : "dsy", temp(), mask(), source()));
    } else if (is_pixel_ && kind < 35) {
      line(fmt::format("texkill {}", temp()));
    } else {
      arithmetic();
    }
  }

  void close_block() {
    line(blocks_.back() == 'r' ? "endrep" : "endif");
    blocks_.pop_back();
  }

  std::mt19937 rng_;
  bool is_pixel_;
  std::string out_;
  std::size_t count_ = 0;
  // Open blocks, innermost last: 'r' is a rep, 'i' an if that may still take an else, 'e' an if
  // that already has one.
  std::vector<char> blocks_;
};

}  // namespace

Sm3Sample random_sm3_program(bool is_pixel, std::size_t instruction_count, std::uint32_t seed) {
  return Generator(is_pixel, seed).run(instruction_count);
}

std::vector<Sm3Sample> sm3_corpus(std::size_t count, std::size_t min_instructions, std::size_t max_instructions,
                                  std::uint32_t seed) {
  std::vector<Sm3Sample> corpus;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t span = max_instructions - min_instructions;
    // Five programs from 20 to 100 get 20, 40, 60, 80 and 100 instructions; a single one gets the
    // minimum. The maximum must not be below the minimum, since the span is unsigned.
    const std::size_t length = min_instructions + (count > 1 ? span * i / (count - 1) : 0);
    corpus.push_back(random_sm3_program(i % 2 == 1, length, seed + static_cast<std::uint32_t>(i)));
  }
  return corpus;
}

}  // namespace testkit
