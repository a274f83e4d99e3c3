/*
 * Ties named movement tunables to the fields of a parameter block and turns their values into text
 * and back. A constant row table holds each name, its limits and a member pointer; table() binds
 * the rows to one block, and value_text reads and set_from_text writes through the resulting
 * records. to_config_string writes where a block differs from a fresh one, and parse applies such
 * a text to another fresh block. Records point into the block they were made from, so it must
 * outlive them and stay where it is.
 */
#include "sim/pm/params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace sim::pm {
namespace {

using FieldOf = std::variant<float MoveParams::*, std::int32_t MoveParams::*, bool MoveParams::*, FloatPair MoveParams::*>;

// Holds a pointer to a member instead of an address, so one constant table serves whichever block
// table() is given. The names view string literals, so records and cvars may keep them after a
// block is gone.
struct Row {
  std::string_view name;
  TunableKind kind;
  float min;
  float max;
  std::int32_t int_min;
  std::int32_t int_max;
  FieldOf field;
};

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr std::int32_t kIntLargest = std::numeric_limits<std::int32_t>::max();
// So that the threshold can never be zero.
constexpr float kMoveThresholdMin = 0.00000001f;

// These builders set kind and field together. value_text and set_from_text go by the field's type
// and never look at kind, so the two must agree. Limits that do not apply stay 0, which still
// satisfies min <= max.
constexpr Row real(std::string_view name, float min, float max, float MoveParams::*field) {
  return {name, TunableKind::Float, min, max, 0, 0, field};
}
constexpr Row integer(std::string_view name, std::int32_t min, std::int32_t max, std::int32_t MoveParams::*field) {
  return {name, TunableKind::Integer, 0, 0, min, max, field};
}
constexpr Row flag(std::string_view name, bool MoveParams::*field) { return {name, TunableKind::Flag, 0, 0, 0, 0, field}; }
constexpr Row pair(std::string_view name, float min, float max, FloatPair MoveParams::*field) {
  return {name, TunableKind::Pair, min, max, 0, 0, field};
}

using P = MoveParams;
// Row order shows outside: it is the order of table(), of defaults() and of the pairs in the
// config string. A new tunable needs a member in MoveParams, a row here and a higher
// kTunableCount.
constexpr std::array<Row, kTunableCount> kRows = {{
    real("friction", 0, 100, &P::friction),
    real("stopspeed", 0, 1000, &P::stopspeed),
    real("inertiaMax", 0, 1000, &P::inertiaMax),
    real("inertiaAngle", -1, 1, &P::inertiaAngle),
    real("jump_height", 0, 1000, &P::jump_height),
    real("jump_stepSize", 0, 64, &P::jump_stepSize),
    flag("jump_slowdownEnable", &P::jump_slowdownEnable),
    real("jump_ladderPushVel", 0, 1024, &P::jump_ladderPushVel),
    real("jump_spreadAdd", 0, 512, &P::jump_spreadAdd),
    flag("mantle_enable", &P::mantle_enable),
    real("mantle_check_range", 0, 128, &P::mantle_check_range),
    real("mantle_check_radius", 0, 15, &P::mantle_check_radius),
    real("mantle_check_angle", 0, 180, &P::mantle_check_angle),
    real("mantle_view_yawcap", 0, 180, &P::mantle_view_yawcap),
    real("bg_ladder_yawcap", 0, 360, &P::bg_ladder_yawcap),
    real("bg_prone_yawcap", 0, 360, &P::bg_prone_yawcap),
    real("player_view_pitch_up", 0, 90, &P::player_view_pitch_up),
    real("player_view_pitch_down", 0, 90, &P::player_view_pitch_down),
    real("bg_fallDamageMinHeight", 1, kLargest, &P::bg_fallDamageMinHeight),
    real("bg_fallDamageMaxHeight", 1, kLargest, &P::bg_fallDamageMaxHeight),
    real("bg_foliagesnd_minspeed", 0, kLargest, &P::bg_foliagesnd_minspeed),
    real("bg_foliagesnd_maxspeed", 0, kLargest, &P::bg_foliagesnd_maxspeed),
    integer("bg_foliagesnd_slowinterval", 0, kIntLargest, &P::bg_foliagesnd_slowinterval),
    integer("bg_foliagesnd_fastinterval", 0, kIntLargest, &P::bg_foliagesnd_fastinterval),
    integer("bg_foliagesnd_resetinterval", 0, kIntLargest, &P::bg_foliagesnd_resetinterval),
    real("player_strafeSpeedScale", 0, 20, &P::player_strafeSpeedScale),
    real("player_backSpeedScale", 0, 20, &P::player_backSpeedScale),
    real("player_spectateSpeedScale", 0, 20, &P::player_spectateSpeedScale),
    real("player_moveThreshhold", kMoveThresholdMin, 20, &P::player_moveThreshhold),
    real("player_footstepsThreshhold", 0, 50000, &P::player_footstepsThreshhold),
    integer("player_sprintForwardMinimum", 0, 255, &P::player_sprintForwardMinimum),
    real("player_sprintSpeedScale", 0, 5, &P::player_sprintSpeedScale),
    real("player_sprintTime", 0, 12.8f, &P::player_sprintTime),
    real("player_sprintMinTime", 0, 12.8f, &P::player_sprintMinTime),
    real("player_sprintRechargePause", 0, 9000, &P::player_sprintRechargePause),
    real("player_sprintStrafeSpeedScale", 0, 5000, &P::player_sprintStrafeSpeedScale),
    real("player_sprintCameraBob", 0, 2, &P::player_sprintCameraBob),
    real("perk_sprintMultiplier", 0, kLargest, &P::perk_sprintMultiplier),
    real("player_dmgtimer_maxTime", 0, kLargest, &P::player_dmgtimer_maxTime),
    real("player_dmgtimer_minScale", 0, 1, &P::player_dmgtimer_minScale),
    real("player_meleeChargeFriction", 1, 5000, &P::player_meleeChargeFriction),
    integer("player_adsExitDelay", 0, 1000, &P::player_adsExitDelay),
    flag("player_scopeExitOnDamage", &P::player_scopeExitOnDamage),
    real("bg_bobMax", 0, 36, &P::bg_bobMax),
    pair("bg_bobAmplitudeStanding", 0, 1, &P::bg_bobAmplitudeStanding),
    pair("bg_bobAmplitudeDucked", 0, 1, &P::bg_bobAmplitudeDucked),
    pair("bg_bobAmplitudeProne", 0, 1, &P::bg_bobAmplitudeProne),
    pair("bg_bobAmplitudeSprinting", 0, 1, &P::bg_bobAmplitudeSprinting),
    real("bg_aimSpreadMoveSpeedThreshold", 0, 300, &P::bg_aimSpreadMoveSpeedThreshold),
    real("player_burstFireCooldown", 0, 60, &P::player_burstFireCooldown),
    flag("player_sustainAmmo", &P::player_sustainAmmo),
    real("perk_weapSpreadMultiplier", 0, 1, &P::perk_weapSpreadMultiplier),
    real("perk_weapReloadMultiplier", 0, 1, &P::perk_weapReloadMultiplier),
    real("perk_weapRateMultiplier", 0, 1, &P::perk_weapRateMultiplier),
    real("perk_bulletPenetrationMultiplier", 0, 30, &P::perk_bulletPenetrationMultiplier),
    real("player_meleeRange", 0, 1000, &P::player_meleeRange),
    real("player_meleeWidth", 0, 1000, &P::player_meleeWidth),
    real("player_meleeHeight", 0, 1000, &P::player_meleeHeight),
    flag("bullet_penetrationEnabled", &P::bullet_penetrationEnabled),
    real("player_breath_hold_time", 0, 30, &P::player_breath_hold_time),
    real("player_breath_gasp_time", 0, 30, &P::player_breath_gasp_time),
    real("player_breath_fire_delay", 0, 30, &P::player_breath_fire_delay),
    real("player_breath_gasp_scale", 0, 50, &P::player_breath_gasp_scale),
    real("player_breath_hold_lerp", 0, 50, &P::player_breath_hold_lerp),
    real("player_breath_gasp_lerp", 0, 50, &P::player_breath_gasp_lerp),
    real("perk_extraBreath", 0, kLargest, &P::perk_extraBreath),
}};

// Compares each row with those before it, at compile time. Case is ignored because parse ignores
// it: with rows named friction and Friction, one pair in the text would set both.
constexpr bool rows_are_sound() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    if (row.min > row.max || row.int_min > row.int_max) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const std::string_view a = row.name, b = kRows[j].name;
      if (a.size() != b.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < a.size() && same; ++k) same = util::to_lower(a[k]) == util::to_lower(b[k]);
      if (same) return false;
    }
  }
  return true;
}
static_assert(rows_are_sound(), "every tunable has min <= max and a name of its own, ignoring case");

constexpr std::string_view kTarget = "sim::pm::params";

}  // namespace


namespace {


void warn_not_a_number(const TunableRecord& record, std::string_view text) {
  logging::warn(kTarget, "tunable value is not a number, kept as it was", {{"value", text}, {"name", record.name}});
}

// Not-a-number fails both comparisons and would come back unclamped, so set_from_text refuses it
// before calling this.
float clamp_float(float v, float min, float max) { return v < min ? min : v > max ? max : v; }

std::int32_t to_integer(float v, std::int32_t min, std::int32_t max) {
  const double truncated = std::trunc(static_cast<double>(v));
  // Casting a value outside the int32 range is undefined, so it is brought inside first. Double is
  // used because a float cannot hold 2147483647: it would round to 2147483648, one past the
  // largest int32.
  const double saturated = std::clamp(truncated, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return std::clamp(static_cast<std::int32_t>(saturated), min, max);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Cuts the next word off the front of text and leaves text just behind it, so repeated calls walk
// the words. From "0.1 0.2 0.3" the first call returns 0.1 and leaves " 0.2 0.3". When only space
// remains, both the result and text end up empty.
std::string_view next_word(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !is_space(text[end])) ++end;
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

}  // namespace

namespace pm_params {

std::array<TunableRecord, kTunableCount> table(MoveParams& block) {
  std::array<TunableRecord, kTunableCount> records;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    TunableRecord& record = records[i];
    record.name = row.name;
    record.kind = row.kind;
    record.min = row.min;
    record.max = row.max;
    record.int_min = row.int_min;
    record.int_max = row.int_max;
    // The member's type picks the alternative: a float member gives a float*, a pair member a
    // FloatPair*. Writing through it changes the block itself.
    std::visit([&](auto member) { record.field = &(block.*member); }, row.field);
  }
  return records;
}

// Limits play no part: a field set directly to something out of range is written as it stands. No
// form contains a backslash, so to_config_string needs no escaping.
std::string value_text(const TunableRecord& record) {
  struct Text {
    std::string operator()(const float* v) const { return util::shortest_decimal(*v); }
    std::string operator()(const std::int32_t* v) const { return std::to_string(*v); }
    std::string operator()(const bool* v) const { return *v ? "1" : "0"; }
    std::string operator()(const FloatPair* v) const { return util::shortest_decimal(v->x) + " " + util::shortest_decimal(v->y); }
  };
  return std::visit(Text{}, record.field);
}

void set_from_text(const TunableRecord& record, std::string_view text) {
  const std::string_view trimmed = util::trim(text);
  if (auto* pair_field = std::get_if<FloatPair*>(&record.field)) {
    std::string_view rest = trimmed;
    const std::optional<float> x = util::parse_float(next_word(rest));
    const std::string_view second = next_word(rest);
    // A missing second word counts as 0, and one that does not parse becomes 0 through value_or
    // below, so "0.03" and "0.03 x" both give {0.03, 0}. A bad first word refuses the whole pair.
    // With limits 0 to 1, "2 -1" is stored as {1, 0}.
    const std::optional<float> y = second.empty() ? std::optional<float>(0.0f) : util::parse_float(second);
    if (!x || !std::isfinite(*x) || (y && !std::isfinite(*y))) {
      warn_not_a_number(record, trimmed);
      return;
    }
    **pair_field = {clamp_float(*x, record.min, record.max), clamp_float(y.value_or(0.0f), record.min, record.max)};
    return;
  }
  const std::optional<float> number = util::parse_float(trimmed);
  // Not-a-number or an infinity in one tunable would reach every move it takes part in.
  if (!number || !std::isfinite(*number)) {
    warn_not_a_number(record, trimmed);
    return;
  }
  struct Store {
    float v;
    const TunableRecord& record;
    void operator()(float* f) const { *f = clamp_float(v, record.min, record.max); }
    void operator()(std::int32_t* i) const { *i = to_integer(v, record.int_min, record.int_max); }
    void operator()(bool* b) const { *b = v != 0; }
    // Pairs have returned by now, but std::visit does not compile unless each alternative is
    // accepted.
    void operator()(FloatPair*) const {}
  };
  std::visit(Store{*number, record}, record.field);
}

// The texts come from a fresh block, so the initialisers in MoveParams are the one source of
// defaults. The block ends with this call; the cvars own their texts and hold no pointer into it.
std::vector<TunableCvar> defaults() {
  MoveParams fresh;
  std::vector<TunableCvar> cvars;
  cvars.reserve(kTunableCount);
  for (const TunableRecord& record : table(fresh)) {
    cvars.push_back({record.name, value_text(record), record.kind, record.min, record.max, record.int_min,
                     record.int_max});
  }
  return cvars;
}

std::string to_config_string(const MoveParams& block) {
  // table() needs a block it may write to, so the const one is copied first.
  MoveParams copy = block;
  MoveParams fresh;
  const auto current = table(copy);
  const auto original = table(fresh);
  std::string text;
  for (std::size_t i = 0; i < kTunableCount; ++i) {
    const std::string value = value_text(current[i]);
    // Comparing texts lets one test serve the four field types. A pair with one changed component
    // is written whole.
    if (value == value_text(original[i])) continue;
    text += '\\';
    text += current[i].name;
    text += '\\';
    text += value;
  }
  return text;
}

MoveParams parse(std::string_view text) {
  struct Pair {
    std::string_view name;
    std::string_view value;
  };
  std::vector<Pair> pairs;
  // The piece before the first backslash is dropped; the rest alternate name, value.
  std::size_t at = text.find('\\');
  // Here at is the backslash before a name. In junk\friction\2\stopspeed it is 4, name_end 13 and
  // value_end 15, which gives friction and 2. Then at is 15, no backslash follows, and stopspeed
  // is dropped.
  while (at != std::string_view::npos) {
    const std::size_t name_end = text.find('\\', at + 1);
    if (name_end == std::string_view::npos) break;
    const std::size_t value_end = text.find('\\', name_end + 1);
    // A last value has no closing backslash: npos makes substr take the rest of the text, and then
    // ends the loop through at.
    const std::size_t value_size = value_end == std::string_view::npos ? std::string_view::npos : value_end - name_end - 1;
    pairs.push_back({text.substr(at + 1, name_end - at - 1), text.substr(name_end + 1, value_size)});
    at = value_end;
  }
  MoveParams block;
  for (const TunableRecord& record : table(block)) {
    // Looking up the first match per record is what makes the first pair win and unknown names
    // drop out. A bad first value gets no second try: \friction\abc\friction\7 leaves 5.5.
    const auto first = std::find_if(pairs.begin(), pairs.end(),
                                    [&](const Pair& p) { return util::iequals(p.name, record.name); });
    if (first != pairs.end()) set_from_text(record, first->value);
  }
  return block;
}

}  // namespace pm_params
}  // namespace sim::pm
