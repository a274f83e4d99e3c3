/*
 * Drives the player's weapon through firing, a reload, a weapon switch and a melee strike, and
 * checks from the client's reported state that the crosshair is drawn or hidden as the weapon
 * state wants. Pairs of state and alpha flow from the polling loops into judge_action, which gives
 * back a failure text or nothing. A weapon switch is too short to leave to polling alone, so it
 * first waits for a good frame rate and then adds evidence from per-state frame counters. The
 * steps run strictly in sequence, since an action has to begin with the weapon settled.
 */
#include "harness/stages/client_hud/client_hud_crosshair.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

constexpr std::string_view kDied = "the player died while checking the crosshair";

// A reading without a whole-number state or a numeric alpha yields nothing and the callers skip
// it, so a list can hold fewer samples than there were reads.
std::optional<CrosshairSample> sample_of(const Json& player) {
  const auto state = whole_count(&member_or_null(player, "visual_weapon_state"));
  const Json& alpha = member_or_null(player, "crosshair_alpha");
  if (!state || !alpha.is_number()) return std::nullopt;
  return CrosshairSample{*state, alpha.get<double>()};
}

// The hidden list names the visual weapon states in which alpha must not rise above 0. The label
// is more than text: crosshair_weapon_states compares it to choose how the action is started, and
// a label other than "raise/drop" or "reload" taps +melee.
struct WeaponAction {
  std::string_view label;
  std::vector<std::uint64_t> hidden;
};

// State 5 is the one the firing check looks for and 0 the one the weapon settles in. A state that
// is neither of these nor in an action's hidden list is not judged for that action.
bool is_visible(std::uint64_t state) { return state == 0 || state == 5; }

}  // namespace

util::Result<double> switch_frame_rate(control::ControlSession& session) {
  const platform::Clock& clock = *session.timing().clock;
  const auto gate_began = clock.now();
  double best_rate = 0;
  // The time limit is tested after a measurement, so at least one is made and the wait can overrun
  // 30 s by one of them. The rate returned is the one that passed, while the best is kept for the
  // failure text: 12, 17, then 21 returns 21.
  for (;;) {
    auto measured = measure_frame_rate(session, 500ms);
    if (!measured) return std::unexpected(std::move(measured.error()));
    best_rate = std::max(best_rate, *measured);
    if (*measured >= 20) return *measured;
    if (clock.now() - gate_began >= 30s) {
      return util::fail(fmt::format(
          "the client drew at most {:.1f} frames a second for 30 s, too few to draw a half-second weapon switch",
          best_rate));
    }
  }
}

namespace {

// The raise/drop of one wheel notch: its samples and the switch summary.
util::Result<std::pair<std::vector<CrosshairSample>, std::string>> weapon_switch(control::ControlSession& session) {
  const platform::Clock& clock = *session.timing().clock;
  auto gate = switch_frame_rate(session);
  if (!gate) return std::unexpected(std::move(gate.error()));
  const double rate = *gate;
  // Read after the gate, since frames drawn while it waited would otherwise count towards the
  // switch.
  auto before = crosshair_state_frames(session);
  if (!before) return std::unexpected(std::move(before.error()));
  const auto began = clock.now();
  if (auto turned = control::wheel(session, 1.0); !turned) return std::unexpected(std::move(turned.error()));
  std::vector<CrosshairSample> samples;
  std::vector<std::string> changes;
  std::uint64_t reads = 0;
  // Empty at first, so the opening reading is logged too. Later a line is added only when one of
  // the four values differs from the last reading; a fading alpha therefore adds a line per step.
  std::optional<std::array<Json, 4>> previous;
  // The cast drops the fraction: 3.9 s counts as 3, so the loop runs until a full 4 s have passed.
  while (std::chrono::duration_cast<std::chrono::seconds>(clock.now() - began).count() <= 3) {
    auto player = control::state(session, "player");
    if (!player) return std::unexpected(std::move(player.error()));
    if (member_or_null(*player, "alive") != Json(true)) return util::fail(std::string(kDied));
    ++reads;
    const std::array<Json, 4> now{member_or_null(*player, "weapon_index"), member_or_null(*player, "weapon_state"),
                                  member_or_null(*player, "visual_weapon_state"),
                                  member_or_null(*player, "crosshair_alpha")};
    if (!previous || *previous != now) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began).count();
      changes.push_back(fmt::format("{} ms: weapon {} state {} visual {} alpha {}", ms, devctrl::protocol::to_text(now[0]),
                                    devctrl::protocol::to_text(now[1]), devctrl::protocol::to_text(now[2]),
                                    devctrl::protocol::to_text(now[3])));
      previous = now;
    }
    if (const auto sample = sample_of(*player)) samples.push_back(*sample);
    if (auto stepped = control::step_frames(session, 1); !stepped) return std::unexpected(std::move(stepped.error()));
  }
  auto after = crosshair_state_frames(session);
  if (!after) return std::unexpected(std::move(after.error()));
  std::vector<std::string> state_lines;
  std::uint64_t total = 0;
  for (std::size_t j = 0; j < std::min(before->size(), after->size()); ++j) {
    const auto [frames_before, crosshair_before] = (*before)[j];
    const auto [frames_after, crosshair_after] = (*after)[j];
    // A state that drew no new frame is left out, which also keeps the subtraction below from
    // going under zero.
    if (frames_after <= frames_before) continue;
    const std::uint64_t frames = frames_after - frames_before;
    const std::uint64_t crosshair = crosshair_after > crosshair_before ? crosshair_after - crosshair_before : 0;
    state_lines.push_back(fmt::format("state {}: {} frames, {} with a crosshair", j, frames, crosshair));
    total += frames;
    // Turns the counters into samples for the switch's hidden states, so this range must match the
    // raise/drop list in crosshair_weapon_states. With 30 frames, 2 of them with a crosshair, both
    // (j, 1.0) and (j, 0.0) are added and the first fails the judgement; with 30 and 0, only (j,
    // 0.0) is added, which shows the state occurred even if no poll met it.
    if (j >= 1 && j <= 4) {
      if (crosshair_after > crosshair_before) samples.push_back({j, 1.0});
      if (crosshair < frames) samples.push_back({j, 0.0});
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began).count();
  std::string summary = fmt::format("{} samples at {:.0f} frames a second before the notch: {}; {} frames drawn in {} ms: {}",
                                    reads, rate, fmt::join(changes, ", "), total, ms, fmt::join(state_lines, ", "));
  return std::pair{std::move(samples), std::move(summary)};
}

}  // namespace

std::string samples_text(const std::vector<CrosshairSample>& samples) {
  std::vector<std::string> pairs;
  for (const CrosshairSample& sample : samples) pairs.push_back(fmt::format("({}, {})", sample.state, stages::debug_number(sample.alpha)));
  return fmt::format("[{}]", fmt::join(pairs, ", "));
}

util::Result<std::vector<CrosshairSample>> sample_crosshair(control::ControlSession& session,
                                                            std::chrono::nanoseconds duration) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + duration;
  std::vector<CrosshairSample> samples;
  while (clock.now() < deadline) {
    auto player = control::state(session, "player");
    if (!player) return std::unexpected(std::move(player.error()));
    // A player who is not reported alive ends the sampling with an error, because his missing
    // crosshair would otherwise be blamed on the weapon.
    if (member_or_null(*player, "alive") != Json(true)) return util::fail(std::string(kDied));
    if (const auto sample = sample_of(*player)) samples.push_back(*sample);
    if (auto stepped = control::step_frames(session, 1); !stepped) return std::unexpected(std::move(stepped.error()));
  }
  return samples;
}

std::optional<std::string> judge_action(std::string_view label, const std::vector<std::uint64_t>& hidden,
                                        const std::vector<CrosshairSample>& samples) {
  const auto is_hidden = [&hidden](std::uint64_t state) { return std::ranges::find(hidden, state) != hidden.end(); };
  // For a reload, whose hidden list is {7}, the samples (0, 1), (7, 0), (0, 1) pass all three
  // tests, while a single (7, 0.3) fails here.
  for (const CrosshairSample& sample : samples) {
    if (is_hidden(sample.state) && sample.alpha > 0) {
      return fmt::format("{}: crosshair alpha {} in weapon state {}", label, sample.alpha, sample.state);
    }
  }
  // Without this test an action that never took place would pass, and so would an empty list of
  // samples.
  if (std::ranges::none_of(samples, [&](const CrosshairSample& sample) { return is_hidden(sample.state); })) {
    return fmt::format("{}: no frame in weapon states [{}]", label, fmt::join(hidden, ", "));
  }
  for (const CrosshairSample& sample : samples) {
    if (is_visible(sample.state) && sample.alpha <= 0) {
      return fmt::format("{}: crosshair hidden in weapon state {} ({})", label, sample.state, sample.alpha);
    }
  }
  return std::nullopt;
}

util::Result<std::string> crosshair_weapon_states(control::ControlSession& session) {
  if (auto pressed = control::key_bind(session, "+attack", Action::Down); !pressed) {
    return std::unexpected(std::move(pressed.error()));
  }
  auto firing = sample_crosshair(session, 400ms);
  // The button goes up before the sampling result is looked at, so a failed sampling does not
  // leave the player firing.
  if (auto released = control::key_bind(session, "+attack", Action::Up); !released) {
    return std::unexpected(std::move(released.error()));
  }
  if (!firing) return std::unexpected(std::move(firing.error()));
  if (std::ranges::none_of(*firing, [](const CrosshairSample& sample) { return sample.state == 5 && sample.alpha > 0; })) {
    return util::fail(fmt::format("firing showed no crosshair: {}", samples_text(*firing)));
  }
  // The reload must start from state 0, or the tail of the firing would run into its samples.
  if (auto settled = control::expect_within(session, Json{{"player.visual_weapon_state", 0}}, 5s,
                                            "the weapon did not settle after firing");
      !settled) {
    return std::unexpected(std::move(settled.error()));
  }
  const WeaponAction actions[] = {{"reload", {7}}, {"raise/drop", {1, 2, 3, 4}}, {"melee", {12, 13, 14}}};
  std::string summary;
  for (const WeaponAction& action : actions) {
    std::vector<CrosshairSample> samples;
    if (action.label == "raise/drop") {
      auto switched = weapon_switch(session);
      if (!switched) return std::unexpected(std::move(switched.error()));
      samples = std::move(switched->first);
      summary = std::move(switched->second);
    } else {
      if (auto tapped = control::key_bind(session, action.label == "reload" ? "+reload" : "+melee", Action::Tap); !tapped) {
        return std::unexpected(std::move(tapped.error()));
      }
      auto sampled = sample_crosshair(session, 4s);
      if (!sampled) return std::unexpected(std::move(sampled.error()));
      samples = std::move(*sampled);
    }
    if (auto problem = judge_action(action.label, action.hidden, samples)) {
      if (action.label == "raise/drop") return util::fail(fmt::format("{} ({})", *problem, summary));
      return util::fail(std::move(*problem));
    }
    // Both conditions must hold at once before the next action starts, so that one action's hidden
    // frames stay out of the next one's samples. After the melee strike this is the final proof
    // that the crosshair returns.
    if (auto back = control::expect_within(
            session, Json{{"player.visual_weapon_state", 0}, {"player.crosshair_alpha", Json{{"gt", 0}}}}, 10s,
            fmt::format("the crosshair did not come back after {}", action.label));
        !back) {
      return std::unexpected(std::move(back.error()));
    }
  }
  return fmt::format("crosshair weapnext switch: {}", summary);
}

}  // namespace harness::client_hud
