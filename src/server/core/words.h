// Small rules about names and words that the server's console, info answers, map rotation, voice relay
// and map start share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gsc/host.h"
#include "gsc/script_error.h"
#include "gsc/value.h"
#include "gsc/vm.h"

namespace server {

struct Cvar;
struct GameClient;

// The cvars that hold passwords (g_password, rcon_password, sv_privatePassword, any case): never
// published, and masked wherever cvars are listed.
bool is_password_key(std::string_view key);

// A cvar's value as listings show it: "*" for a password cvar.
std::string_view shown_value(const Cvar& cvar);

// The text without its colour codes: a caret followed by a digit.
std::string strip_color_codes(std::string_view text);

// The name a connecting player is shown by: control characters and colour codes (a caret and whatever
// follows it) dropped, no leading blanks, blank runs of at most three, at most 15 characters,
// "UnnamedPlayer" when nothing is left. The bytes are read as UTF-8 with ill-formed sequences as U+FFFD.
std::string clean_player_name(std::string_view name);

// Takes the next run of characters that are not white space off the front of `text`, skipping the white
// space before it; empty once only white space is left.
std::string_view take_plain_word(std::string_view& text);

// Takes the next word off the front of `text`: white space skipped, a double-quoted word runs to the
// closing quote (quotes dropped; without one, to the end), any other word to the next white space,
// which stays in the rest. None when only white space is left.
std::optional<std::string_view> next_word(std::string_view& text);

// "stringusage" or "scriptusage", byte for byte: the stock words of the console's word table, which
// answers it (commands.cpp).
bool is_usage_command(std::string_view word);

struct HearingSettings {
  float parabolic_radius = 0.0f;  // world units
  float parabolic_angle = 0.0f;   // cone half-angle, degrees
  bool all_talk = false;          // voice_global
  bool dead_talk = false;         // voice_deadChat
};

// Whether the listener hears the speaker's voice. Across teams (without all-talk, outside intermission)
// only a listener with the parabolic perk hears, within its radius and view cone; then players in the
// same session state hear each other, and the dead and the living only with dead-talk.
bool can_hear(const HearingSettings& settings, const GameClient& speaker, const GameClient& listener);

// True when one archive is not a stock one ("main/zq_00.zqd" to "main/zq_24.zqd").
bool has_extra_archives(std::span<const std::string> archive_names);

// The conversion of a map entity's value by the spawn field type of its lower-cased key; none for a key
// the field-type map does not list.
using SpawnValueConverter = std::function<std::optional<gsc::Value>(std::string_view key, std::string_view text)>;

// Sets every pair on the struct under its lower-cased key: typed when the field-type map knows the key,
// as text otherwise.
void fill_struct_from_entity(const SpawnValueConverter& convert, gsc::ScriptObject& object,
                             std::span<const std::pair<std::string, std::string>> pairs);

// Runs the function with no arguments and the level as self: its value, or none when it returned
// nothing or waited. A runtime error goes to `errors` (reported later) and gives none.
std::optional<gsc::Value> call_script(gsc::Vm& vm, gsc::ScriptHost& host, std::uint32_t function,
                                      std::vector<gsc::ScriptError>& errors);

}  // namespace server
