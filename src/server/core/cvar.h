// The server's console variables: named texts with a value domain and flag bits, kept in one store per
// server and read by name everywhere (a missing cvar reads 0, 0.0 or empty text). Construction registers
// each cvar from its table row; console sets, the control channel and scripts change them through
// set_checked, which applies the flags (read-only, write-protected, cheat, latched) in a fixed order.
// The store also gathers the flags of every cvar that changed, so the frame can republish the info
// strings. Names ignore ASCII case; iteration runs in byte order of the lower-cased names.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/ascii.h"

namespace server {

// Flag bits of a cvar; the store only ever ORs them in.
struct CvarFlags {
  static constexpr std::uint32_t archive = 0x1;          // written by the configuration writer as "seta"
  static constexpr std::uint32_t userinfo = 0x2;         // added by the console word "setu"
  static constexpr std::uint32_t serverinfo = 0x4;       // listed in the serverinfo string
  static constexpr std::uint32_t systeminfo = 0x8;       // listed in the systeminfo string
  static constexpr std::uint32_t write_protected = 0x10; // checked sets are refused
  static constexpr std::uint32_t latched = 0x20;         // checked sets wait for apply_latched
  static constexpr std::uint32_t read_only = 0x40;       // checked sets are refused; registration resets
  static constexpr std::uint32_t cheat = 0x80;           // external sets need sv_cheats
  static constexpr std::uint32_t script_info = 0x100;    // published for scripts (makedvarserverinfo)
  static constexpr std::uint32_t declared = 0x4000;      // made by a dvar declaration command
};

enum class CvarKind : std::uint32_t { Bool = 0, Int = 1, Float = 2, Vec2 = 3, Text = 4 };

// The kind of value and its bounds: integer bounds for Int, float bounds for Float and Vec2, none for the
// others. Registration tables always give min <= max.
struct CvarDomain {
  CvarKind kind = CvarKind::Text;
  std::int32_t int_min = 0;
  std::int32_t int_max = 0;
  float float_min = 0.0f;
  float float_max = 0.0f;

  static constexpr CvarDomain boolean() { return {CvarKind::Bool}; }
  static constexpr CvarDomain text() { return {CvarKind::Text}; }
  static constexpr CvarDomain integer(std::int32_t min, std::int32_t max) { return {CvarKind::Int, min, max}; }
  static constexpr CvarDomain floating(float min, float max) { return {CvarKind::Float, 0, 0, min, max}; }
  static constexpr CvarDomain vec2(float min, float max) { return {CvarKind::Vec2, 0, 0, min, max}; }
  bool operator==(const CvarDomain&) const = default;
};

// One registration row.
struct CvarSpec {
  std::string_view name;
  std::string_view default_value;
  CvarDomain domain;
  std::uint32_t flags = 0;
};

struct Cvar {
  std::string name;   // display name: the case of the latest registration, or of the creating set
  std::string value;
  std::string reset;  // the registered default in normal form; empty for a cvar only a set created
  std::optional<std::string> latched;
  CvarDomain domain;
  std::uint32_t flags = 0;
  bool registered = false;
};

struct CvarStore {
  CvarStore() = default;
  CvarStore(const CvarStore&) = delete;
  CvarStore& operator=(const CvarStore&) = delete;

  // Keyed by the name with A-Z folded to a-z; cvars are never removed, so the index's views stay valid.
  std::map<std::string, Cvar, std::less<>> vars;
  std::unordered_map<std::string_view, Cvar*, util::IHash, util::IEqual> index;
  std::uint32_t modified_flags = 0;
  // A cvar without flags changed value: modified_flags cannot tell it.
  bool unflagged_changed = false;
};

enum class CvarSetErrorKind { ReadOnly, WriteProtected, CheatProtected, InvalidValue };

struct CvarSetError {
  CvarSetErrorKind kind;
  std::string name;   // as the caller gave it
  std::string value;  // the refused text, for InvalidValue
  std::string text() const;
  bool operator==(const CvarSetError&) const = default;
};

namespace cvar {

// `register` is a keyword; this is the store's registration of one table row.
void register_cvar(CvarStore& store, const CvarSpec& spec);

const Cvar* find(const CvarStore& store, std::string_view name);
bool exists(const CvarStore& store, std::string_view name);
std::string_view get_string(const CvarStore& store, std::string_view name);
std::int32_t get_int(const CvarStore& store, std::string_view name);
float get_float(const CvarStore& store, std::string_view name);
// The pending text when there is one that differs from the current value.
std::optional<std::string_view> latched_value(const CvarStore& store, std::string_view name);

// Forced set: no domain, no refusal, no latch; creates the cvar when missing.
void set(CvarStore& store, std::string_view name, std::string_view text);
// A set with every rule; `external` (console, control channel) also applies the cheat check.
std::expected<void, CvarSetError> set_checked(CvarStore& store, std::string_view name, std::string_view text,
                                              bool external);
bool try_set(CvarStore& store, std::string_view name, std::string_view text);
void add_flags(CvarStore& store, std::string_view name, std::uint32_t bits);
void apply_latched(CvarStore& store);
// "\name\value" for every cvar that has a bit of the mask, in key order; passwords are never listed.
std::string info_string(const CvarStore& store, std::uint32_t mask);

std::string set_error_text(const CvarSetError& error);

std::int32_t parse_int(std::string_view text);
float parse_float(std::string_view text);
// The "%g" form with six significant digits; "0" for either zero, "inf", "-inf", "NaN".
std::string format_float(float value);
// The normal form of the text in the domain, or nothing when the domain refuses it.
std::optional<std::string> normalize(std::string_view text, const CvarDomain& domain);
std::string clamp_to_domain(std::string_view text, const CvarDomain& domain);

}  // namespace cvar
}  // namespace server
