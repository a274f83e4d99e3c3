/*
 * Turns a mono send into a stereo reverb tail and adds it to an interleaved stereo block. Each of
 * the tanks sums parallel comb filters and passes the sum through its allpasses in series.
 * new_reverb sizes the delay lines, and set_preset then retunes and clears them within that
 * storage without allocating. The wet level lives apart from the tanks: start_wet_fade sets its
 * target and step, and process moves it sample by sample.
 */
#include "audio/reverb/reverb.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/ascii.h"

namespace audio::reverb {
namespace {

constexpr float kBaseRate = 44'100.0f;
constexpr float kInputScale = 0.015f;
constexpr float kAllpassFeedback = 0.5f;
// Must stay below 1, or a comb would never die away. At 0.985 a constant input builds up to about
// 1 / (1 - 0.985) = 67 times its size in one comb.
constexpr float kMaxFeedback = 0.985f;
// Delay lines hold every preset's lengths up to this multiple of the base rate.
constexpr float kMaxRateFactor = 2.2f;

// Converting an out-of-range float to an integer is undefined, so both ends are caught first. The
// negated test also sends NaN to 0. The maximum rounds up to 2^32 as a float, hence >=.
std::uint32_t saturate_u32(float value) {
  if (!(value >= 0)) return 0;
  if (value >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// Twice the nominal length, so that a preset's room factor has space to stretch it. With base +
// spread = 1,000 at 44,100 Hz: 2,000 samples, plus 2 spare.
std::size_t line_capacity(std::uint32_t base, std::uint32_t spread, float rate_factor) {
  const float samples = 2.0f * static_cast<float>(base + spread) * std::clamp(rate_factor, 1.0f, kMaxRateFactor);
  const std::uint32_t whole = saturate_u32(std::ceil(samples));
  return std::max<std::uint32_t>(whole > std::numeric_limits<std::uint32_t>::max() - 2 ? whole : whole + 2, 2);
}

// Drops the fraction and keeps the length inside the allocated line. The capacity must be at least
// 2 for the clamp to be valid, which line_capacity ensures.
std::uint32_t delay_length(float samples, std::size_t capacity) {
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(saturate_u32(samples), 2, capacity));
}

// A tank's eight combs over a chunk, frame by frame: the combs' feedback paths are independent, so their
// steps of one frame overlap instead of each waiting for its own previous frame. `sum` gets out_0 + ... + out_7.
void run_combs(std::array<CombFilter, kCombCount>& combs, std::span<const float> input, std::span<float> sum) {
  std::array<float*, kCombCount> line;
  std::array<std::uint32_t, kCombCount> position, length;
  std::array<float, kCombCount> memory, feedback, damping, keep;
  for (std::size_t k = 0; k < kCombCount; ++k) {
    line[k] = combs[k].line.data();
    position[k] = combs[k].position;
    length[k] = combs[k].length;
    memory[k] = combs[k].memory;
    feedback[k] = combs[k].feedback;
    damping[k] = combs[k].damping;
    keep[k] = 1.0f - combs[k].damping;
  }
  for (std::size_t i = 0; i < input.size(); ++i) {
    std::array<float, kCombCount> out;
    for (std::size_t k = 0; k < kCombCount; ++k) {
      // The slot is read before it is overwritten, so the output is what was stored `length`
      // frames ago. The low-passed `memory`, not the raw output, is fed back, so high frequencies
      // die sooner.
      out[k] = line[k][position[k]];
      memory[k] = out[k] * keep[k] + memory[k] * damping[k];
      line[k][position[k]] = input[i] + memory[k] * feedback[k];
      if (++position[k] == length[k]) position[k] = 0;
    }
    float total = out[0];
    for (std::size_t k = 1; k < kCombCount; ++k) total += out[k];
    sum[i] = total;
  }
  // The delay lines were written in place through their pointers; the copied position and memory
  // must be stored for the next chunk to continue seamlessly.
  for (std::size_t k = 0; k < kCombCount; ++k) {
    combs[k].position = position[k];
    combs[k].memory = memory[k];
  }
}

void run_allpass(AllpassFilter& allpass, std::span<float> signal) {
  float* const line = allpass.line.data();
  std::uint32_t position = allpass.position;
  for (float& x : signal) {
    const float b = line[position];
    line[position] = x + b * kAllpassFeedback;
    // `x` is still the input here, so the line has to be written first.
    x = b - x;
    if (++position == allpass.length) position = 0;
  }
  allpass.position = position;
}

}  // namespace

Reverb new_reverb(std::uint32_t sample_rate) {
  Reverb reverb;
  reverb.sample_rate = static_cast<float>(sample_rate);
  const float rate_factor = reverb.sample_rate / kBaseRate;
  for (std::size_t t = 0; t < reverb.tanks.size(); ++t) {
    ReverbTank& tank = reverb.tanks[t];
    // The second tank's longer delays make the two channels differ, though both get the same
    // input.
    tank.spread = t == 0 ? 0 : kStereoSpread;
    for (std::size_t k = 0; k < kCombCount; ++k) {
      tank.combs[k].line.assign(line_capacity(kCombBase[k], tank.spread, rate_factor), 0.0f);
    }
    for (std::size_t j = 0; j < kAllpassCount; ++j) {
      tank.allpasses[j].line.assign(line_capacity(kAllpassBase[j], tank.spread, rate_factor), 0.0f);
    }
  }
  set_preset(reverb, 0);
  return reverb;
}

// An index past the end selects the last preset. The lines must already be allocated, since their
// sizes bound the lengths.
void set_preset(Reverb& reverb, std::uint8_t index) {
  const std::uint8_t chosen = std::min<std::uint8_t>(index, kReverbPresets.size() - 1);
  const ReverbPreset& preset = kReverbPresets[chosen];
  // The floor keeps the division below away from zero.
  const float decay = std::max(preset.decay_s, 0.05f);
  const float damping = preset.damping * 0.6f;
  const float rate_factor = reverb.sample_rate / kBaseRate;
  for (ReverbTank& tank : reverb.tanks) {
    for (std::size_t k = 0; k < kCombCount; ++k) {
      CombFilter& comb = tank.combs[k];
      comb.length = delay_length(static_cast<float>(kCombBase[k] + tank.spread) * preset.room * rate_factor,
                                 comb.line.size());
      // 60 dB down over the preset's decay time.
      const float seconds = static_cast<float>(comb.length) / reverb.sample_rate;
      // A 0.05 s loop with a 1 s decay gets 10^-0.15 = 0.708; its 20 trips in that second multiply
      // to 0.001.
      comb.feedback = std::min(std::pow(10.0f, -3.0f * seconds / decay), kMaxFeedback);
      comb.damping = damping;
      std::fill(comb.line.begin(), comb.line.end(), 0.0f);
      // The filters wrap only when the position equals the length, so an old position beyond a
      // shorter new length would run past the line.
      comb.position = 0;
      comb.memory = 0;
    }
    for (std::size_t j = 0; j < kAllpassCount; ++j) {
      AllpassFilter& allpass = tank.allpasses[j];
      allpass.length = delay_length(static_cast<float>(kAllpassBase[j] + tank.spread) * rate_factor, allpass.line.size());
      std::fill(allpass.line.begin(), allpass.line.end(), 0.0f);
      allpass.position = 0;
    }
  }
  reverb.preset = chosen;
}

std::optional<std::uint8_t> find_preset(std::string_view name) {
  for (std::size_t i = 0; i < kReverbPresets.size(); ++i) {
    if (util::iequals(name, kReverbPresets[i].name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Starts from wherever the level is now, so a fade can be redirected midway. From 0 to 1 in 100 ms
// at 48 kHz takes 4,800 samples, a step of 1/4,800. At least one sample is counted, so the step
// stays finite.
void start_wet_fade(ReverbWet& wet, float target, std::uint32_t fade_ms, std::uint32_t sample_rate) {
  const std::uint64_t samples =
      std::max<std::uint64_t>(1, std::uint64_t{std::max<std::uint32_t>(1, fade_ms)} * sample_rate / 1000);
  wet.target = target;
  wet.step = std::abs(target - wet.current) / static_cast<float>(samples);
}

void process(Reverb& reverb, ReverbWet& wet, bool enabled, std::span<const float> send, std::span<float> block) {
  // While silent with no fade-in pending, the tanks stand still and keep their contents.
  if (!(wet.current > 0) && !(wet.target > 0)) return;
  const std::size_t frames = std::min(send.size(), block.size() / 2);
  for (std::size_t start = 0; start < frames; start += kReverbChunkFrames) {
    const std::size_t n = std::min(kReverbChunkFrames, frames - start);
    const std::span<float> input = std::span(reverb.input).first(n);
    for (std::size_t i = 0; i < n; ++i) input[i] = send[start + i] * kInputScale;
    for (std::size_t t = 0; t < reverb.tanks.size(); ++t) {
      const std::span<float> out = std::span(reverb.output[t]).first(n);
      ReverbTank& tank = reverb.tanks[t];
      run_combs(tank.combs, input, out);
      for (AllpassFilter& allpass : tank.allpasses) run_allpass(allpass, out);
    }
    for (std::size_t i = 0; i < n; ++i) {
      // Towards the target without passing it.
      if (wet.current < wet.target) {
        wet.current = std::min(wet.current + wet.step, wet.target);
      } else if (wet.current > wet.target) {
        wet.current = std::max(wet.current - wet.step, wet.target);
      }
      // Disabling mutes the output only: the tanks and the fade keep running.
      const float w = enabled ? wet.current : 0.0f;
      block[2 * (start + i)] += w * reverb.output[0][i];
      block[2 * (start + i) + 1] += w * reverb.output[1][i];
    }
  }
}

}  // namespace audio::reverb
