/*
 * Plays real game sounds through an engine without a device, measures the mixed output and checks
 * it against expectations. The entry point loads the sound tables and hands them to run, which
 * starts one engine and takes the steps of Run through it in a fixed order. The steps share that
 * engine, so voices, room and volumes left by one can reach the next; several therefore mix extra
 * frames or undo their settings. Failures are collected instead of ending the run, and the result
 * is either the full list of them or the JSON report.
 */
#include "client/sound/selftest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "audio/decode/stream_thread.h"
#include "client/sound/sound.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace sound {
namespace selftest {
namespace {

using Vec3 = std::array<float, 3>;

audio::PlayParams shot_at(float x, float y) { return {.origin = Vec3{x, y, 0}, .entity = -1, .volume = 1.0f}; }

// True when the engine started the shot. The sound is not heard until a later mix call advances
// the engine.
bool play_shot(audio::AudioEngine& engine, float x, float y) {
  return audio::engine::play_alias(engine, kShotAlias, shot_at(x, y)).first;
}

std::uint32_t active_voices(const audio::AudioEngine& engine) { return engine.stats->active.load(); }

// Two names give ["a", "b"] and an empty list gives []. Quotes inside a name are not escaped, so
// this is for reading, not for parsing.
std::string quoted_list(std::span<const std::string> names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", names[i]);
  return out + "]";
}

// The match is exact, case included, and the result points into the bank, so it lives no longer
// than the bank does.
const audio::ChannelDef* channel_named(const audio::SoundBank& bank, std::string_view name) {
  for (const audio::ChannelDef& channel : bank.channels) {
    if (channel.name == name) return &channel;
  }
  return nullptr;
}

// Sorted so that a search over the names gives the same answer whatever order the bank keeps them
// in.
std::vector<std::string> sorted_alias_names(const audio::SoundBank& bank) {
  std::vector<std::string> names;
  names.reserve(audio::bank::aliases(bank).size());
  for (const auto& [name, list] : audio::bank::aliases(bank)) names.push_back(name);
  std::ranges::sort(names);
  return names;
}

// The steps that only the map's engine needs; failures go to the list, results into the report.
class Run {
 public:
  using SetReverb = std::function<bool(audio::AudioEngine&, std::uint64_t, std::string_view, float, std::uint32_t)>;

  // Everything but set_room is held by reference, so the engine, the front-end bank, the report
  // and the failure list must outlive this object.
  Run(audio::AudioEngine& engine, const audio::SoundBank& front_end, nlohmann::json& report,
      std::vector<std::string>& failures, SetReverb set_room)
      : engine(engine), front_end(front_end), report(report), failures(failures), set_room(std::move(set_room)) {}

  void bank_size() {
    if (engine.bank.channels.size() != kExpectedChannels) {
      fail(fmt::format("{} channels, expected {}", engine.bank.channels.size(), kExpectedChannels));
    }
    const std::uint64_t count = engine.bank.aliases;
    // The limit itself already fails: the bank must hold more than kFewestAliases.
    if (count <= kFewestAliases) fail(fmt::format("{} aliases", count));
    report["aliases"] = count;
  }

  void hold_breath() {
    for (const std::string_view name :
         {"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathout", "weap_sniper_breathgasp"}) {
      const auto variants = audio::bank::find_alias(engine.bank, name);
      const std::optional<std::uint32_t> length = audio::engine::alias_length_ms(engine, name);
      // Looping and length are only reported, with a null length when the engine gives none.
      // Absence alone is a failure.
      report[std::string(name)] = {{"present", !variants.empty()},
                                   {"looping", !variants.empty() && variants.front()->looping},
                                   {"length_ms", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}};
      if (variants.empty()) fail(fmt::format("no hold-breath sound {}", name));
    }
  }

  void menu_sounds() {
    bool all = true;
    // These are looked up in the front-end bank, not in the map engine's bank, and nothing is
    // played: a variant with a source on the right channel is enough.
    for (const std::string_view name : {"mouse_click", "mouse_over", "mouse_submenu_over", "music_mainmenu_mp"}) {
      // The click and hover sounds must sit on the menu channel, while the music may use whichever
      // channel it has.
      const bool any_channel = name == "music_mainmenu_mp";
      const bool available = std::ranges::any_of(audio::bank::find_alias(front_end, name), [&](const auto& variant) {
        if (std::holds_alternative<audio::MissingSource>(variant->source)) return false;
        if (any_channel) return true;
        // The bounds test comes first because the channel number is used as an index right after
        // it.
        return variant->channel < front_end.channels.size() && front_end.channels[variant->channel].name == "menu";
      });
      if (!available) {
        all = false;
        fail(fmt::format("no playable menu sound {}", name));
      }
    }
    report["menu_sounds_available"] = all;
  }

  void direction_and_range() {
    struct Place {
      float x, y;
    };
    // The listener stands at the origin with yaw 0, so positive y is to the left. The first two
    // places are left and right, the last two lie ahead at 150 and 1500 units to compare loudness
    // by distance.
    constexpr std::array<Place, 4> places{{{300, 300}, {300, -300}, {150, 0}, {1500, 0}}};
    std::array<Energy, 4> pairs{};
    bool all_started = true;
    for (std::size_t i = 0; i < places.size(); ++i) {
      // The play stands before the && so that each shot is still fired after an earlier one has
      // failed.
      all_started = play_shot(engine, places[i].x, places[i].y) && all_started;
      // Mixed before the next shot is fired, so that each place gets its own energy figure.
      pairs[i] = mix_energy(engine, 48'000);
    }
    if (!all_started) {
      fail(fmt::format("{} did not play", kShotAlias));
    } else {
      const auto& [a, b, near, far] = pairs;
      if (!is_left(a)) fail(fmt::format("a shot on the left is not left: {}", energy_text(a)));
      if (!is_right(b)) fail(fmt::format("a shot on the right is not right: {}", energy_text(b)));
      // Written as a negated comparison so that a NaN counts as a failure; the same form is used
      // by the later checks. Silence on both sides fails too, since 0 is not greater than 0.
      if (!(near.total() > 4 * far.total())) {
        fail(fmt::format("near {} far {}: no falloff", energy_text(near), energy_text(far)));
      }
      report["left_ratio"] = report_number(guarded_ratio(a.left, a.right));
      report["right_ratio"] = report_number(guarded_ratio(b.right, b.left));
      report["near_far_ratio"] = report_number(guarded_ratio(near.total(), far.total()));
    }
    // A shot this far off must be turned down by the engine. The mix that follows plays it out if
    // it was started after all, so that it does not leak into the next check.
    const bool beyond = play_shot(engine, 1'000'000, 0);
    (void)mix_energy(engine, 48'000);
    if (beyond) fail("a shot beyond its range started");
  }

  void master_volume() {
    const auto loudness = [&](float volume) -> std::pair<bool, float> {
      // The second call leaves the volume at 0.8, and the checks after this one run at that level.
      audio::engine::set_volume(engine, volume);
      const bool started = play_shot(engine, 150, 0);
      // The energy is a sum of squares over the same number of frames each time, so the ratio of
      // two square roots equals the ratio of the RMS levels.
      return {started, std::sqrt(mix_energy(engine, 48'000).total())};
    };
    const auto [quiet_started, a] = loudness(0.4f);
    const auto [loud_started, b] = loudness(0.8f);
    if (!quiet_started || !loud_started) {
      fail(fmt::format("{} did not play for the volume check", kShotAlias));
      return;
    }
    const float ratio = guarded_ratio(a, b);
    // 0.4 against 0.8 should give about 0.5; the accepted range leaves room for samples that
    // differ between plays.
    if (!volume_ratio_fits(ratio)) {
      fail(fmt::format("snd_volume 0.4 / 0.8 RMS ratio {}, expected about 0.5", util::shortest_decimal(ratio)));
    }
    report["volume_rms_ratio"] = report_number(ratio);
  }

  // A sound on the listener's left must be louder on the left.
  void left_sound(std::string_view alias, Vec3 place, std::string_view what) {
    if (!audio::engine::play_alias(engine, alias, {.origin = place, .entity = -1, .volume = 1.0f}).first) {
      fail(fmt::format("{} did not play", alias));
    }
    const Energy pair = mix_energy(engine, 24'000);
    // Any surplus on the left will do here, unlike is_left, which asks for a factor of three.
    if (!(pair.left > pair.right)) fail(fmt::format("{} on the left is not left: {}", what, energy_text(pair)));
  }

  void impact_cap() {
    // May be null when the bank has no such channel. The voice count is then still reported, but
    // there is no cap to hold it to.
    const audio::ChannelDef* channel = channel_named(engine.bank, "bulletimpact");
    for (int i = 0; i < 40; ++i) {
      // Forty impacts at x from 100 to 139. Whether each one starts is ignored, because refusing
      // or replacing voices is how a cap is kept.
      audio::engine::play_alias(engine, "bullet_large_concrete",
                                {.origin = Vec3{100.0f + static_cast<float>(i), 0, 0}, .entity = -1, .volume = 1.0f});
    }
    (void)mix_energy(engine, 480);
    // Read after a short mix, so that the count reflects the plays just requested. It covers the
    // engine as a whole, not just the impact channel.
    const std::uint32_t active = active_voices(engine);
    report["impact_voices"] = active;
    if (channel != nullptr && active > channel->max_voices) {
      fail(fmt::format("{} impact voices, cap {}", active, channel->max_voices));
    }
  }

  void concrete_impacts() {
    // One matching surface name is enough for each prefix, which mirrors how play_surface_alias
    // picks the first alias the bank knows.
    const std::vector<std::string> surfaces = surface_alias_names(5);
    for (const std::string_view name :
         {"bullet_small", "bullet_large", "bullet_ap", "bulletspray_small", "grenade_explode", "rocket_explode"}) {
      const bool found = std::ranges::any_of(surfaces, [&](const std::string& surface) {
        return audio::bank::has_alias(engine.bank, fmt::format("{}_{}", name, surface));
      });
      if (!found) fail(fmt::format("no {} sound for concrete", name));
    }
  }

  void reverb() {
    // Fires the same shot dry, in the room, and after the room is cleared, and compares what is
    // left in the later stretch of each.
    const float dry = shot_energy(engine).tail.total();
    // Goes through set_room so that the caller can supply another way of setting the reverb.
    if (!set_room(engine, 1, "hangar", 1.0f, 0)) fail("hangar is not a room");
    const float wet = shot_energy(engine).tail.total();
    audio::engine::clear_reverb(engine, 1, 0);
    const float after = shot_energy(engine).tail.total();
    // Keeps the limits above zero when the dry tail is fully silent: wet must then exceed 4e-9,
    // and the cleared tail must stay below about 1e-6.
    const float floor = std::max(dry, 1e-9f);
    if (!(wet > 4 * floor)) {
      fail(fmt::format("no reverb tail: dry {} wet {}", util::shortest_decimal(dry), util::shortest_decimal(wet)));
    }
    if (!(after < 2 * floor + 0.000001f)) {
      fail(fmt::format("the reverb stayed on: {} vs {}", util::shortest_decimal(after), util::shortest_decimal(dry)));
    }
    if (set_room(engine, 1, "nowhere", 1.0f, 0)) {
      // Accepted after all: take it off again so that it colours no later check.
      audio::engine::clear_reverb(engine, 1, 0);
      fail("an unknown room was accepted");
    }
    report["reverb_tail_ratio"] = report_number(guarded_ratio(wet, dry));
  }

  void eq_and_ducking() {
    const auto variants = audio::bank::find_alias(engine.bank, kShotAlias);
    if (variants.empty()) return;
    // The EQ call below wants the channel's name while the volume list is indexed by number, so
    // both are kept.
    const std::uint8_t channel_index = variants.front()->channel;
    const std::string channel =
        channel_index < engine.bank.channels.size() ? engine.bank.channels[channel_index].name : std::string();

    // The reference for both halves of this check, so it has to be taken before the filter or the
    // ducking is set.
    const float before = shot_energy(engine).direct.total();
    const audio::FilterBand low_pass{.gain_db = 0, .frequency_hz = 300, .q = 0.7071f, .kind = audio::FilterKind::Lowpass};
    if (!audio::engine::set_channel_eq(engine, channel, 0, 0, low_pass)) fail(fmt::format("no channel {}", channel));
    const float after = shot_energy(engine).direct.total();
    // Taken off before the ducking is measured; otherwise the filter would lower those shots as
    // well and the comparison with the open shot would mean nothing.
    audio::engine::set_channel_eq(engine, channel, 0, 0, {.kind = audio::FilterKind::Off});
    if (!(after < 0.5f * before)) {
      fail(fmt::format("the EQ did not take the shot down: {} -> {}", util::shortest_decimal(before),
                       util::shortest_decimal(after)));
    }
    report["eq_ratio"] = report_number(guarded_ratio(after, before));

    std::vector<float> volumes(engine.bank.channels.size(), 1.0f);
    // Only the shot's channel is turned down. Energy goes with the square of the gain, so a linear
    // 0.05 would leave 0.0025 of it, well under the limit of 0.3.
    if (channel_index < volumes.size()) volumes[channel_index] = 0.05f;
    audio::engine::set_channel_volumes(engine, kShockVolumePriority, volumes, 0);
    const float ducked = shot_energy(engine).direct.total();
    // Asked while the volumes are still set. After the clear the index must be back at 0.
    if (audio::engine::volume_level_index(engine) != kShockVolumePriority) {
      fail("the shell shock channel volumes are not in force");
    }
    audio::engine::clear_channel_volumes(engine, kShockVolumePriority, 0);
    const float restored = shot_energy(engine).direct.total();
    if (audio::engine::volume_level_index(engine) != 0) fail("the shell shock channel volumes stayed on");
    // Both directions are needed: the shot must drop below 30 percent while ducked and return
    // above 70 percent afterwards.
    if (!(ducked < 0.3f * before && restored > 0.7f * before)) {
      fail(fmt::format("ducking did not take: open {}, ducked {}, restored {}", util::shortest_decimal(before),
                       util::shortest_decimal(ducked), util::shortest_decimal(restored)));
    }
    report["shock_duck_ratio"] = report_number(guarded_ratio(ducked, before));
  }

  void restart() {
    play_shot(engine, 300, 0);
    // A room is set as well, so the stop has a reverb tail to silence and not just a voice.
    set_room(engine, 1, "hangar", 1.0f, 0);
    (void)mix_energy(engine, 480);
    // Without a playing voice beforehand, the silence asked for below would prove nothing.
    if (active_voices(engine) == 0) fail("nothing playing before the restart");
    audio::engine::stop_all(engine);
    (void)mix_energy(engine, 480);
    const std::uint32_t left_over = active_voices(engine);
    report["voices_after_restart"] = left_over;
    if (left_over != 0) fail(fmt::format("{} voices after a restart", left_over));
    const Energy pair = mix_energy(engine, 24'000);
    // No voice being counted is not enough; the output itself must be practically zero, which a
    // lingering tail would break.
    if (pair.total() >= 1e-9f) fail(fmt::format("sound after a restart: {}", energy_text(pair)));
  }

  void streamed(const std::function<void()>& wait) {
    for (const std::string_view kind : {"ambient", "music"}) {
      const std::optional<std::string> alias = find_streamed_alias(engine.bank, kind);
      if (!alias) {
        fail(fmt::format("no streamed {} alias", kind));
        continue;
      }
      // The two kinds use different start calls, so both ways of playing a streamed alias are
      // exercised.
      if (kind == "ambient") {
        audio::engine::play_music(engine, *alias, 0);
      } else {
        audio::engine::play_tracked(engine, *alias);
      }
      float heard = 0;
      // Stops polling early once the sum passes 1.0. If all polls run out, more than 0.1 is still
      // accepted as audible.
      for (int i = 0; i < kStreamPolls && heard <= 1.0f; ++i) {
        // Gives the decoder time to fill its ring before the next mix; a caller that needs no wait
        // may pass an empty function.
        if (wait) wait();
        heard += mix_energy(engine, 2'400).total();
      }
      if (!(heard > 0.1f)) fail(fmt::format("{} ({}) is not audible", *alias, kind));
      report[fmt::format("{}_heard", kind)] = report_number(heard);
      report[fmt::format("{}_alias", kind)] = *alias;
    }
  }

  void sound_files() {
    if (!engine.failed.empty()) fail(fmt::format("sound files failed: {}", quoted_list(engine.failed)));
  }

  // Only records the text. Returning early is left to the step, so one run can report several
  // problems.
  void fail(std::string text) { failures.push_back(std::move(text)); }

  audio::AudioEngine& engine;
  const audio::SoundBank& front_end;
  nlohmann::json& report;
  std::vector<std::string>& failures;
  SetReverb set_room;
};

}  // namespace

// Sums the squares per side over left and right pairs: {1, 2, 3, 4} gives 10 on the left and 20 on
// the right. An odd last sample is ignored. Doubles carry the sums, since adding many tiny squares
// in float would lose them.
Energy energy_of(std::span<const float> interleaved) {
  double left = 0;
  double right = 0;
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    left += double{interleaved[i]} * interleaved[i];
    right += double{interleaved[i + 1]} * interleaved[i + 1];
  }
  return {static_cast<float>(left), static_cast<float>(right)};
}

// Advances the engine by the given frames as well as measuring it, so two calls in a row cover
// successive stretches of sound.
Energy mix_energy(audio::AudioEngine& engine, std::uint64_t frames) {
  return energy_of(audio::engine::mix_offline(engine, frames));
}

// Three times the energy is about 1.7 times the amplitude. Silence is neither left nor right,
// because the comparison is strict.
bool is_left(const Energy& energy) { return energy.left > 3 * energy.right; }
bool is_right(const Energy& energy) { return energy.right > 3 * energy.left; }
bool volume_ratio_fits(float ratio) { return ratio >= 0.3f && ratio < 0.7f; }

// A divisor under 1e-9 is raised to it, so silence gives a large or zero ratio in place of a
// division by zero.
float guarded_ratio(float a, float b) { return a / std::max(b, 1e-9f); }

std::string energy_text(const Energy& energy) {
  return fmt::format("[{}, {}]", util::shortest_decimal(energy.left), util::shortest_decimal(energy.right));
}

// JSON has no notation for infinity or NaN, so those become null.
nlohmann::json report_number(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

// The direct part is the first 24,000 frames after the shot and the tail is the next 96,000.
// Measuring the tail also lets the sound die down, so the next shot starts from near silence.
// Whether the shot started is not reported; a refused one shows up as low energy.
ShotEnergy shot_energy(audio::AudioEngine& engine) {
  play_shot(engine, 300, 0);
  ShotEnergy shot;
  shot.direct = mix_energy(engine, 24'000);
  shot.tail = mix_energy(engine, 96'000);
  return shot;
}

std::optional<std::string> find_streamed_alias(const audio::SoundBank& bank, std::string_view kind) {
  for (const std::string& name : sorted_alias_names(bank)) {
    for (const auto& variant : audio::bank::find_alias(bank, name)) {
      // The kind is the name of the variant's channel. One streamed variant on that channel is
      // enough, and the first alias in name order wins.
      if (std::holds_alternative<audio::StreamedSource>(variant->source) && variant->channel < bank.channels.size() &&
          bank.channels[variant->channel].name == kind) {
        return name;
      }
    }
  }
  return std::nullopt;
}

SelftestResult run(SelftestInputs inputs) {
  // Without both banks no step can run, so a failed load ends the run at once with a single text.
  if (!inputs.map_tables) return std::unexpected(std::vector<std::string>{inputs.map_tables.error().text()});
  if (!inputs.front_end) {
    return std::unexpected(std::vector<std::string>{fmt::format("menu sounds: {}", inputs.front_end.error().text())});
  }
  // The engine takes over the map's bank. The front-end bank stays in inputs, which lives until
  // run returns, and the checks refer to it there.
  audio::AudioEngine engine =
      audio::engine::start(std::move(*inputs.map_tables), /*use_device=*/false, {.streams = inputs.streams});
  // The later checks give their positions relative to this origin and yaw.
  audio::engine::set_listener(engine, {0, 0, 0}, 0);

  nlohmann::json report = nlohmann::json::object();
  std::vector<std::string> failures;
  // Falls back to the engine's own function when the caller supplies none.
  Run::SetReverb set_room = inputs.set_reverb ? std::move(inputs.set_reverb) : Run::SetReverb(audio::engine::set_reverb);
  Run checks(engine, *inputs.front_end, report, failures, std::move(set_room));
  checks.bank_size();
  checks.hold_breath();
  checks.menu_sounds();
  checks.direction_and_range();
  checks.master_volume();
  checks.left_sound("step_run_concrete", {200, 200, 0}, "a footstep");
  checks.impact_cap();
  checks.left_sound("whizby", {-16, 60, 0}, "a whizby");
  checks.concrete_impacts();
  checks.reverb();
  checks.eq_and_ducking();
  checks.restart();
  checks.streamed(inputs.stream_wait);

  // Optional: without the callback there are no pairs to go through, and the report gets the
  // default alias value.
  ClientChecks client = inputs.client_checks ? inputs.client_checks() : ClientChecks{};
  for (CheckPair& pair : client.pairs) {
    if (!pair.passed) failures.push_back(std::move(pair.text));
  }
  report["turret_fire_aliases"] = client.turret_fire_aliases;

  // Comes last so that files which failed to load during any earlier step are in the list.
  checks.sound_files();
  // A single failure discards the report; the caller gets one or the other.
  if (!failures.empty()) return std::unexpected(std::move(failures));
  return report;
}

}  // namespace selftest

SelftestResult audio_selftest(const std::filesystem::path& install, const std::string& map) {
  // Loads a new bank at each call, because a bank is moved into the engine that uses it and cannot
  // serve twice. An empty map name gives the front-end bank.
  const auto tables = [&](std::string map_name) { return load({.root = install, .game = {}, .map = std::move(map_name)}); };
  selftest::SelftestInputs inputs{
      .map_tables = tables(map),
      .front_end = tables(""),
      .streams = std::make_shared<audio::decode::DecoderStreams>(),
      .client_checks =
          [&] {
            selftest::ClientChecks checks;
            // The map's tables are loaded again here, since run has already given the first set to
            // its own engine.
            selftest::movement_and_loop_checks(tables(map), checks.pairs);
            util::Result<audio::SoundBank> turret_tables = tables(std::string(selftest::kTurretMap));
            if (!turret_tables) {
              // A failed load is entered as a failed pair, so that it reaches the failure list
              // together with the pairs gathered before it.
              checks.pairs.push_back({fmt::format("turret sounds: {}", turret_tables.error().text()), false});
              return checks;
            }
            checks.turret_fire_aliases =
                selftest::turret_checks(std::move(turret_tables), selftest::load_turret_weapon(install), checks.pairs);
            return checks;
          },
      // The stream decoder fills its rings in real time: the one wall-clock wait of the run.
      .stream_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); },
  };
  // The client checks refer to the loader, the install path and the map name by reference. That
  // holds because run calls them before it returns.
  return selftest::run(std::move(inputs));
}

}  // namespace sound
