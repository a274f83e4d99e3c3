/*
 * Builds a RagdollConfig in one forward pass over the text: each line is cut at its comment, split
 * into words and handed by keyword to one reader, which checks the words before it appends
 * anything. Indices are judged against what has been read so far, so the order of lines matters: a
 * parent comes before its child, bodies before the joints, pairs and lerp bones that name them,
 * and a joint before its limits. The dvars take a separate path and share no state with the file:
 * a table of ranges yields seven floats, which are placed by position into a RagdollTuning.
 */
#include "client/ragdoll/config.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace ragdoll {
namespace {

constexpr std::string_view kTarget = "orvik::ragdoll";
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = std::numbers::pi_v<float>;

using Words = std::span<const std::string_view>;

std::optional<std::size_t> parse_index(std::string_view word) { return util::parse_decimal<std::size_t>(word); }
std::optional<std::int32_t> parse_int(std::string_view word) { return util::parse_decimal<std::int32_t>(word); }

// The logged count is also the index the dropped bone would have had. The next accepted bone takes
// that index instead.
void skip_bone(const RagdollConfig& config) {
  logging::debug(kTarget, "ragdoll_bone line skipped", {{"bones", config.bones.size()}});
}

// Word 7 is not read and words past the tenth are ignored. The push comes after the last check, so
// a bad line leaves the list as it was.
void read_bone(RagdollConfig& config, Words words) {
  if (words.size() < 10) return skip_bone(config);
  const auto parent = parse_int(words[8]);
  const auto bones = static_cast<std::int64_t>(config.bones.size());
  // With two bones read, only -1, 0 and 1 pass, which keeps parents ahead of children and rules
  // out cycles. The count is signed so that -1 compares as a negative number.
  if (!parent || *parent < -1 || *parent >= bones) return skip_bone(config);
  const auto radius = util::parse_float(words[4]);
  const auto centre = util::parse_float(words[5]);
  const auto mass = util::parse_float(words[6]);
  // Written as a negated test so that a mass that is no number fails it too.
  if (!radius || !centre || !mass || !(*mass > 0)) return skip_bone(config);
  const auto flip = parse_int(words[9]);
  if (!flip) return skip_bone(config);
  config.bones.push_back(BoneSpec{
      .parent = *parent < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(*parent)),
      .start_bone = std::string(words[2]),
      .end_bone = std::string(words[3]),
      .radius = *radius,
      .centre = *centre,
      .mass = *mass,
      .flip = *flip != 0,
  });
}

void read_joint(RagdollConfig& config, Words words) {
  if (words.size() < 4) return;
  const auto body = parse_index(words[2]);
  if (!body || *body < 1 || *body >= config.bones.size()) return;
  // A swivel passes the check below but is stored as a ball; only "hinge" changes the kind.
  std::uint8_t kind = kJointBall;
  if (words[3] == "hinge") {
    kind = kJointHinge;
  } else if (words[3] != "ball" && words[3] != "swivel") {
    return;
  }
  // Joints are numbered in the order they are accepted, not by body: the first is joint 0 even if
  // it belongs to body 1. Limit lines use that number.
  config.joints.push_back(JointSpec{.limits = {}, .body = *body, .kind = kind});
}

std::optional<std::array<float, 3>> parse_axis(std::string_view word) {
  float sign = 1;
  // Only one minus is taken off, and only from a two-character word, so "--x" matches no axis.
  if (word.size() == 2 && word[0] == '-') {
    sign = -1;
    word.remove_prefix(1);
  }
  if (word == "x") return std::array{sign, 0.0f, 0.0f};
  if (word == "y") return std::array{0.0f, sign, 0.0f};
  if (word == "z") return std::array{0.0f, 0.0f, sign};
  return std::nullopt;
}

float limit_radians(float degrees) { return std::clamp(degrees * kDegreesToRadians, -kPi, kPi); }

void read_limit(RagdollConfig& config, Words words) {
  if (words.size() < 7) return;
  const auto joint = parse_index(words[2]);
  const auto axis = parse_axis(words[3]);
  const auto value = util::parse_float(words[4]);
  const auto minimum = util::parse_float(words[5]);
  const auto maximum = util::parse_float(words[6]);
  if (!joint || *joint >= config.joints.size() || !axis || !value || !minimum || !maximum) return;
  JointSpec& spec = config.joints[*joint];
  // Only stored limits count, so a line dropped for its bounds uses up none of the places.
  if (spec.limits.size() >= kMaxJointLimits) return;
  // Bounds are clamped before they are compared: -400 to -200 degrees becomes -π to -π and passes.
  // The value is stored as written, without conversion.
  const JointLimit limit{.axis = *axis, .value = *value, .minimum = limit_radians(*minimum),
                         .maximum = limit_radians(*maximum)};
  // The solver needs minimum <= maximum; the negated test also drops bounds that are no number.
  if (!(limit.minimum <= limit.maximum)) return;
  spec.limits.push_back(limit);
}

// The order of the two indices is kept, and they may be equal.
void read_self_pair(RagdollConfig& config, Words words) {
  if (words.size() < 4) return;
  const auto a = parse_index(words[2]);
  const auto b = parse_index(words[3]);
  if (!a || !b || *a >= config.bones.size() || *b >= config.bones.size()) return;
  config.self_pairs.emplace_back(*a, *b);
}

// Timed and pinned bones share one limit, so the first nine accepted lines win, whatever their
// kind.
void add_lerp_bone(RagdollConfig& config, std::string_view bone, std::size_t body, std::uint32_t time) {
  if (body >= config.bones.size() || config.lerp_bones.size() >= kMaxLerpBones) return;
  config.lerp_bones.push_back(LerpBoneSpec{.bone = std::string(bone), .body = body, .time = time});
}

void read_baselerp_bone(RagdollConfig& config, Words words) {
  if (words.size() < 3) return;
  // A missing or unreadable time falls back to 100, while an unreadable body drops the line.
  std::uint32_t time = 100;
  if (words.size() > 3) {
    // Clamping before the cast turns a negative time into 100 instead of a huge unsigned one. The
    // lower bound also keeps timed bones apart from 0, which means pinned.
    if (const auto parsed = parse_int(words[3])) time = static_cast<std::uint32_t>(std::clamp(*parsed, 100, 6000));
  }
  std::size_t body = 0;
  if (words.size() > 4) {
    const auto parsed = parse_index(words[4]);
    if (!parsed) return;
    body = *parsed;
  }
  add_lerp_bone(config, words[2], body, time);
}

void read_pin_bone(RagdollConfig& config, Words words) {
  // The count must match exactly here; the other readers that append ignore extra words.
  if (words.size() != 4) return;
  const auto body = parse_index(words[3]);
  if (!body) return;
  add_lerp_bone(config, words[2], *body, 0);
}

void read_line(RagdollConfig& config, std::string_view line) {
  if (const auto comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
  const std::vector<std::string_view> words = util::split_white_space(line);
  // This runs before the keyword is looked at, so a bone line with "0" is dropped without a log
  // entry.
  if (words.size() < 2 || words[1] != "1") return;
  const std::string_view keyword = words[0];
  if (keyword == "ragdoll_clear") {
    // Replacing the whole config empties all four lists together, so no joint, pair or lerp bone
    // keeps an index to a bone that is gone.
    if (words.size() == 2) config = RagdollConfig{};
  } else if (keyword == "ragdoll_bone") {
    read_bone(config, words);
  } else if (keyword == "ragdoll_joint") {
    read_joint(config, words);
  } else if (keyword == "ragdoll_limit") {
    read_limit(config, words);
  } else if (keyword == "ragdoll_selfpair") {
    read_self_pair(config, words);
  } else if (keyword == "ragdoll_baselerp_bone") {
    read_baselerp_bone(config, words);
  } else if (keyword == "ragdoll_pin_bone") {
    read_pin_bone(config, words);
  }
}

// One tuning dvar: its name, its stock value, its range and whether only cheats may change it.
struct TuningDvar {
  std::string_view name;
  float stock;
  float low;
  float high;
  bool cheat;
};

// read_dvars picks values by position, so the order of these rows must match its initialisers.
// Life and joint lerp time are in milliseconds here.
constexpr std::array<TuningDvar, 7> kTuningDvars = {{
    {"ragdoll_max_simulating", 16, 0, 32, false},
    {"ragdoll_max_life", 4500, 0, std::numeric_limits<float>::max(), true},
    {"ragdoll_jointlerp_time", 3000, 100, 6000, true},
    {"ragdoll_explode_force", 18000, 0, 60000, true},
    {"ragdoll_explode_upbias", 0.8f, 0, 2, true},
    {"ragdoll_self_collision_scale", 1.2f, 0.1f, 10, true},
    {"ragdoll_rotvel_scale", 1, 0, 2000, true},
}};

float read_tuning_dvar(const input::DvarTable& dvars, const TuningDvar& row, bool cheats) {
  const auto text = input::cvar::get(dvars, row.name);
  if (!text) return row.stock;
  const auto value = util::parse_float(util::trim_unicode(*text));
  // Infinity is turned away before the clamp, so it gives the stock value and not the upper bound.
  if (!value || !std::isfinite(*value) || (row.cheat && !cheats)) return row.stock;
  return std::clamp(*value, row.low, row.high);
}

}  // namespace

RagdollConfig parse_config(std::string_view text) {
  RagdollConfig config;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a line break `end` is npos and substr takes the rest, so an unterminated last line
    // is read too.
    read_line(config, text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return config;
}

RagdollTuning read_dvars(const input::DvarTable& dvars) {
  // A cheats value that is no number counts as on: the test is "not equal to 0".
  const bool cheats = input::cvar::get_number(dvars, "sv_cheats", 0.0f) != 0.0f;
  std::array<float, kTuningDvars.size()> values{};
  for (std::size_t i = 0; i < kTuningDvars.size(); ++i) values[i] = read_tuning_dvar(dvars, kTuningDvars[i], cheats);
  // max_simulating is already within 0 to 32, so the cast only drops the fraction: 7.9 becomes 7.
  return RagdollTuning{
      .max_simulating = static_cast<std::size_t>(values[0]),
      .max_life = values[1] / 1000.0f,
      .jointlerp_time = values[2] / 1000.0f,
      .explode_force = values[3],
      .explode_upbias = values[4],
      .self_collision_scale = values[5],
      .rotvel_scale = values[6],
  };
}

}  // namespace ragdoll
