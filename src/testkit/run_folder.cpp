/*
 * Fills a temporary folder with the files of a run. Stage methods write through the RunFolder they
 * refer to, which must outlive them, and return the stage so that calls chain.
 */
#include "testkit/run_folder.h"

#include <fmt/format.h>

namespace testkit {

std::vector<std::uint8_t> incompressible_bytes(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // Seed 0 starts from state 1, because the xorshift steps below would never leave 0.
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  for (std::uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::string text_bytes(std::size_t size) {
  std::string text;
  // A line is 34 characters plus its number, so 64 spare bytes hold the last line's overshoot
  // before the cut.
  text.reserve(size + 64);
  for (std::size_t line = 1; text.size() < size; ++line) {
    fmt::format_to(std::back_inserter(text), "line {} of the log: stage step done\n", line);
  }
  text.resize(size);
  return text;
}

RunFolder::RunFolder() {
  dir_.write("manifest.json", "{\n  \"schema\": 1\n}");
  dir_.write("summary.json", "{\n  \"schema\": 2,\n  \"stages\": []\n}");
  dir_.write("harness.log", "orvik-harness 0.0.0 (test), linux x86_64\n");
}

std::filesystem::path RunFolder::Stage::path() const { return rel_.empty() ? run_.path() : run_.path() / rel_; }

RunFolder::Stage& RunFolder::Stage::file(std::string_view name, std::string_view text) {
  run_.dir_.write(rel_.empty() ? std::string(name) : rel_ + "/" + std::string(name), text);
  return *this;
}

RunFolder::Stage& RunFolder::Stage::random(std::string_view name, std::size_t size) {
  // The seed moves on with each file: files of equal size differ, yet the same order of calls
  // gives the same bytes.
  const std::vector<std::uint8_t> bytes = incompressible_bytes(size, run_.seed_++);
  run_.dir_.write(rel_.empty() ? std::string(name) : rel_ + "/" + std::string(name), bytes);
  return *this;
}

RunFolder::Stage& RunFolder::Stage::log(std::string_view name, std::size_t size) { return file(name, text_bytes(size)); }

}  // namespace testkit
