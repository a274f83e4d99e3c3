// The dvar table as the client's readers see it: a dvar's text by name (ASCII case ignored), its number,
// and a plain write. The input state's table implements it; every settings reader takes it, so that none
// depends on how the table is stored. Readers never fail: a missing or unreadable dvar gives the reader's
// fixed fallback.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace display {

class Dvars {
 public:
  virtual ~Dvars() = default;
  // The dvar's text, or none when no such dvar exists.
  virtual std::optional<std::string> text(std::string_view name) const = 0;
  // The text read as a 32-bit float; `fallback` when the dvar is missing or its text is not a number.
  virtual float number(std::string_view name, float fallback) const = 0;
  // Creates or replaces the dvar, with no read-only check: for the client's own writes.
  virtual void set(std::string_view name, std::string_view value) = 0;
};

// A switch is on unless its trimmed text is exactly "0"; a missing one is on.
bool switch_on(const Dvars& dvars, std::string_view name);
// The number is not 0 (a missing or unreadable dvar counts as 0).
bool number_set(const Dvars& dvars, std::string_view name);
// Whether `sv_cheats` is not 0 at the moment of the call.
bool cheats_on(const Dvars& dvars);
// The first three blank-separated words as finite numbers (later words are not read), or none.
std::optional<std::array<float, 3>> read_vec3_dvar(const Dvars& dvars, std::string_view name);
// The trimmed text as a signed 32-bit decimal (an optional sign, then digits only) held to -4096..4096;
// none for a missing dvar, a lone sign, another character or a number past 32 bits. The window position.
std::optional<std::int32_t> dvar_coordinate(const Dvars& dvars, std::string_view name);
// `value` held to lo..hi; a NaN gives `lo`.
float hold(float value, float lo, float hi);

namespace cvar {

// Three numbers from the first three blank-separated words: each word that reads as a finite float
// replaces its default; a missing, unreadable or infinite word (or a missing dvar) keeps it.
std::array<float, 3> read_vec3(const Dvars& dvars, std::string_view name, std::array<float, 3> defaults);
// A colour from the first three words, each held to 0..1; a missing, unreadable or infinite word is 0.
std::array<float, 3> read_colour(const Dvars& dvars, std::string_view name);

}  // namespace cvar
}  // namespace display
