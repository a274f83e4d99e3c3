/*
 * Small rules over text and players that keep no state of their own: splitting text into words,
 * masking password cvars, cleaning player names, deciding who hears whom, spotting additional
 * archives, and passing values to and from scripts. The word functions consume the caller's view
 * from the front and return views into the same buffer, so that buffer must outlive the words.
 * Text is walked by decoded UTF-8 characters, not bytes, wherever white space or name length
 * matters.
 */
#include "server/core/words.h"

#include <cmath>
#include <numbers>

#include "server/core/cvar.h"
#include "server/core/game.h"
#include "util/ascii.h"
#include "util/escape.h"
#include "util/utf8.h"

namespace server {
namespace {

// A stock archive: "main/zq_" two digits 00 to 24 ".zqd", 14 bytes in all.
bool is_stock_archive(std::string_view name) {
  // The length test comes first and keeps the two digit reads in range: 8 bytes of prefix, 2
  // digits, 4 of suffix. "main/zq_24.zqd" passes and "main/zq_25.zqd" does not; case must match.
  if (name.size() != 14 || !name.starts_with("main/zq_") || !name.ends_with(".zqd")) return false;
  const char tens = name[8];
  const char units = name[9];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return false;
  return (tens - '0') * 10 + (units - '0') <= 24;
}

// Gives the byte length of the leading run that is white space, or with want_space false the run
// that is not, which is the length of a word.
std::size_t skip_white_space(std::string_view text, bool want_space) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto ch = util::decode_one(text.substr(at));
    if (util::is_white_space(ch.code) != want_space) break;
    at += ch.length;
  }
  return at;
}

// Forward axis of view angles in degrees (pitch down positive, yaw around the up axis).
Vec3 forward_of(const Vec3& angles) {
  constexpr float kToRadians = std::numbers::pi_v<float> / 180.0f;
  const float pitch = angles[0] * kToRadians;
  const float yaw = angles[1] * kToRadians;
  return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
}

// The listener needs the perk, and the speaker must be within the radius and inside a cone around
// the listener's view. The cone test compares cosines: with an angle of 60 the limit is 0.5, so a
// speaker straight ahead (1) is heard and one at the side (0) is not.
bool parabolic_hears(const HearingSettings& settings, const GameClient& speaker, const GameClient& listener) {
  if ((listener.perks & GameClient::kPerkParabolic) == 0) return false;
  const Vec3 d = {speaker.origin[0] - listener.origin[0], speaker.origin[1] - listener.origin[1],
                  speaker.origin[2] - listener.origin[2]};
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Written as a negated comparison so that a NaN distance is refused too.
  if (!(distance <= settings.parabolic_radius)) return false;
  // Coincident origins have no direction: the dot product counts as 0.
  float dot = 0.0f;
  if (distance > 0.0f) {
    const Vec3 f = forward_of(listener.view_angles);
    dot = (d[0] * f[0] + d[1] * f[1] + d[2] * f[2]) / distance;
  }
  const float limit = std::cos(settings.parabolic_angle * std::numbers::pi_v<float> / 180.0f);
  return dot >= limit;
}

}  // namespace

// shown_value masks exactly these names, so a new password cvar must be added here or its value is
// shown in plain text.
bool is_password_key(std::string_view key) {
  return util::iequals(key, "g_password") || util::iequals(key, "rcon_password") ||
         util::iequals(key, "sv_privatePassword");
}

// The mask is the same for an empty password, so it does not reveal whether one is set. Other
// values are returned as a view that borrows the cvar's text.
std::string_view shown_value(const Cvar& cvar) {
  return is_password_key(cvar.name) ? std::string_view("*") : std::string_view(cvar.value);
}

std::string strip_color_codes(std::string_view text) { return util::strip_color_codes(text); }

// The limit is 15 characters, not bytes. Dropped characters do not count toward it, so "^1 Bob"
// gives "Bob": the colour code goes first, and the blank is then still a leading one.
std::string clean_player_name(std::string_view name) {
  constexpr std::size_t kMaxCharacters = 15;
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t characters = 0;
  std::size_t blank_run = 0;
  while (!name.empty()) {
    const util::Utf8Char ch = util::decode_one(name);
    const std::string_view bytes = name.substr(0, ch.length);
    name.remove_prefix(ch.length);
    if (util::is_control_code(ch.code)) continue;
    if (ch.code == '^') {
      // The caret takes the next character with it, whatever that is: "^^1x" becomes "1x". A caret
      // at the end is dropped alone.
      if (!name.empty()) name.remove_prefix(util::decode_one(name).length);
      continue;
    }
    // At most three blanks in a row are kept. Colour codes and control characters do not reset the
    // run, so blanks on both sides of one count together.
    if (ch.code == ' ' && (characters == 0 || blank_run >= 3)) continue;
    if (characters == kMaxCharacters) break;
    // An ill-formed sequence decodes as U+FFFD, which is what the name keeps of it.
    out += ch.code == 0xFFFD ? kReplacement : bytes;
    ++characters;
    blank_run = ch.code == ' ' ? blank_run + 1 : 0;
  }
  if (out.empty()) return "UnnamedPlayer";
  return out;
}

// Only the end of the text gives nullopt; a quoted empty word gives an empty view, so callers must
// test the optional and not the length. A quote counts only at the start of a word, and one
// without a partner takes the rest of the text. For example, say "a b"c yields say, a b and c.
std::optional<std::string_view> next_word(std::string_view& text) {
  text.remove_prefix(skip_white_space(text, true));
  if (text.empty()) return std::nullopt;
  if (text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) {
      const std::string_view word = text.substr(1);
      text = {};
      return word;
    }
    const std::string_view word = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    return word;
  }
  return take_plain_word(text);
}

// Quotes are ordinary characters here, and at the end of the text the result is an empty view.
std::string_view take_plain_word(std::string_view& text) {
  text.remove_prefix(skip_white_space(text, true));
  const std::size_t length = skip_white_space(text, false);
  const std::string_view word = text.substr(0, length);
  text.remove_prefix(length);
  return word;
}

// Two gates in turn. The team gate lets through speakers without a team, teammates, all talk, a
// listener in intermission or the parabolic perk. The session gate then still applies: equal
// states hear each other, a pair with one dead side depends on dead_talk, and any other mix is
// silent.
bool can_hear(const HearingSettings& settings, const GameClient& speaker, const GameClient& listener) {
  if (speaker.team != GameClient::kTeamNone && listener.session_state != GameClient::kIntermission &&
      speaker.team != listener.team && !settings.all_talk && !parabolic_hears(settings, speaker, listener)) {
    return false;
  }
  if (speaker.session_state == listener.session_state) return true;
  if (speaker.session_state == GameClient::kDead || listener.session_state == GameClient::kDead) {
    return settings.dead_talk;
  }
  return false;
}

bool has_extra_archives(std::span<const std::string> archive_names) {
  for (const std::string& name : archive_names) {
    if (!is_stock_archive(name)) return true;
  }
  return false;
}

void fill_struct_from_entity(const SpawnValueConverter& convert, gsc::ScriptObject& object,
                             std::span<const std::pair<std::string, std::string>> pairs) {
  for (const auto& [key, text] : pairs) {
    const std::string lowered = util::to_lower(key);
    // The converter may be empty or decline a key; either way the raw text is stored as a string,
    // so no pair is lost.
    std::optional<gsc::Value> typed = convert ? convert(lowered, text) : std::nullopt;
    gsc::value::set_field(object, lowered, typed ? std::move(*typed) : gsc::value::new_string(text));
  }
}

// Runs the function without a self object or arguments. A failure also returns nullopt, so only a
// new entry in errors tells it from a call that gave no value.
std::optional<gsc::Value> call_script(gsc::Vm& vm, gsc::ScriptHost& host, std::uint32_t function,
                                      std::vector<gsc::ScriptError>& errors) {
  auto result = gsc::vm::call_function(vm, host, function, std::nullopt, {});
  if (!result) {
    errors.push_back(std::move(result.error()));
    return std::nullopt;
  }
  // A thread that waited, and a function that returned nothing, give none alike.
  if (!*result || (*result)->kind() == gsc::ValueKind::Undefined) return std::nullopt;
  return std::move(*result);
}

}  // namespace server
