// Shader programs made at random from a seed, for the benchmark's corpus, the fuzz seeds and the tests that
// check the emitted WGSL: vertex and pixel shaders 3.0 of a chosen length that use every form the emitter
// translates (arithmetic with masks, swizzles, modifiers, saturate and shifts, rep and if blocks, samples of
// 2D, cube and volume textures) and only what it accepts, so that every one translates. Same seed, same
// programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct Sm3Sample {
  std::string listing;              // for assemble_sm3
  std::vector<std::uint8_t> bytes;  // the assembled program
  bool is_pixel = false;
  std::size_t instruction_count = 0;  // instructions of the program, declarations and definitions included
};

Sm3Sample random_sm3_program(bool is_pixel, std::size_t instruction_count, std::uint32_t seed);

// `count` programs, vertex and pixel in turn, of lengths spread evenly from min_instructions to
// max_instructions.
std::vector<Sm3Sample> sm3_corpus(std::size_t count, std::size_t min_instructions, std::size_t max_instructions,
                                  std::uint32_t seed);

}  // namespace testkit
