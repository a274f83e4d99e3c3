// One voice's samples for one block: gains fixed before the sample loop, then per sample the start delay,
// the fade, the source fetch, linear interpolation, the channel equaliser, the mix into the block and the
// reverb send, and the advance through the source.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/mixer/mixer.h"
#include "audio/mixer/detail/render.h"
#include "audio/mixer/safe_float.h"

namespace audio::mixer {
namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;

// What the sample loop changes, kept in locals: the block's stores into float buffers could otherwise alias
// every float of the voice and force it back to memory on each sample.
struct Cursor {
  const std::int16_t* samples;
  std::uint64_t frame_count;
  std::uint64_t sample_count;
  std::uint64_t read_position;
  RingReader* stream;
  std::uint32_t stride;  // samples per source frame
  bool loop;
};

FrameStatus read_one(Cursor& c, std::array<float, 2>& frame) {
  if (c.stream != nullptr) {
    const RingFrame f = c.stream->read_frame(c.stride);
    if (f.status == FrameStatus::Frame) frame = f.samples;
    return f.status;
  }
  if (c.read_position >= c.frame_count) {
    if (c.sample_count < c.stride || !c.loop) return FrameStatus::Ended;
    c.read_position = 0;
  }
  const std::int16_t* s = c.samples + c.read_position * c.stride;
  frame[0] = static_cast<float>(s[0]) * kSampleScale;
  frame[1] = c.stride >= 2 ? static_cast<float>(s[1]) * kSampleScale : 0.0f;
  c.read_position += 1;
  return FrameStatus::Frame;
}

// Target gains: input 0 to left, input 1 to left, input 0 to right, input 1 to right.
std::array<float, 4> target_gains(const Mixer& m, const Voice& v, std::uint32_t inputs) {
  float g = m.levels[m.current_level][std::min<std::size_t>(v.channel, kMaxChannels - 1)].current * v.volume;
  if (v.role == VoiceRole::Slave) g *= 1.0f - m.duck_level * (1.0f - v.slave_level);
  std::array<float, 4> t{};
  if (v.state == VoiceState::Positional) {
    const float dx = v.position[0] - m.listener_position[0];
    const float dy = v.position[1] - m.listener_position[1];
    const float dz = v.position[2] - m.listener_position[2];
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A distance that cannot be told is out of range: silent, never loud.
    if (!(dist < std::numeric_limits<float>::infinity())) return t;
    const float fall = clamp_unit(curve::evaluate(v.curve, dist, v.min_distance, v.max_distance));
    float pan = 0;
    if (dist > 1.0f) {
      const float along_left = dx * m.listener_left[0] + dy * m.listener_left[1] + dz * m.listener_left[2];
      pan = std::clamp(-along_left / dist, -1.0f, 1.0f);
      if (std::isnan(pan)) pan = 0;
    }
    const float a = fall * g / static_cast<float>(inputs);
    const float angle = (1.0f + pan) * std::numbers::pi_v<float> / 4.0f;
    t[0] = a * std::cos(angle);
    t[2] = a * std::sin(angle);
    if (inputs == 2) {
      t[1] = t[0];
      t[3] = t[2];
    }
  } else {
    t[0] = g * v.matrix[0];
    t[2] = g * v.matrix[1];
    if (inputs == 2) {
      t[1] = g * v.matrix[2];
      t[3] = g * v.matrix[3];
    }
  }
  return t;
}

// A memory voice between two consecutive frames of its sound, past its start and at a steady fade: the
// frames are read in place (k and k + 1) instead of through the cursor. The phase and its advance are the
// frame-by-frame path's own, in f64, so the two give the same samples. It stops before an advance would read
// past the sound's last frame, where the frame-by-frame path loops or ends the voice.
struct MemoryRun {
  const std::int16_t* samples;
  std::uint64_t stride;
  std::uint64_t frame_count;
  std::uint64_t k;  // the earlier of the two frames
  double phase;
  double step;
  std::array<float, 4> gains;
  std::array<float, 4> ramp;
  float fade;
  float* out;
  float* send;
  const ChannelEq* eq;
  const std::uint8_t* bands;
  std::size_t band_count;
  std::array<std::array<BiquadMemory, 2>, kEqBands>* eq_memory;
  bool crossed = false;  // stopped with the phase at 1 or more and the next frame outside the sound
};

template <bool kStereo, bool kSend, bool kEq, int kStepBelow>
std::size_t run_memory(MemoryRun& r, std::size_t i, std::size_t frames) {
  const std::int16_t* const samples = r.samples;
  const std::uint64_t c = r.stride;
  const std::uint64_t frame_count = r.frame_count;
  const double step = r.step;
  std::uint64_t k = r.k;
  double phase = r.phase;
  float g0 = r.gains[0], g1 = r.gains[1], g2 = r.gains[2], g3 = r.gains[3];
  const float r0 = r.ramp[0], r1 = r.ramp[1], r2 = r.ramp[2], r3 = r.ramp[3];
  const float fade = r.fade;
  float* const out = r.out;
  float* const send = r.send;
  for (; i < frames; ++i) {
    const float p = static_cast<float>(phase);
    const std::int16_t* a = samples + k * c;
    const float p0 = static_cast<float>(a[0]) * kSampleScale;
    const float n0 = static_cast<float>(a[c]) * kSampleScale;
    float x0 = p0 + p * (n0 - p0);
    float x1 = 0;
    if constexpr (kStereo) {
      const float p1 = static_cast<float>(a[1]) * kSampleScale;
      const float n1 = static_cast<float>(a[c + 1]) * kSampleScale;
      x1 = p1 + p * (n1 - p1);
    }
    if constexpr (kEq) {
      for (std::size_t b = 0; b < r.band_count; ++b) {
        const BiquadCoefficients& coefficients = (*r.eq)[r.bands[b]].coefficients;
        x0 = filter::run(coefficients, (*r.eq_memory)[r.bands[b]][0], x0);
        if constexpr (kStereo) x1 = filter::run(coefficients, (*r.eq_memory)[r.bands[b]][1], x1);
      }
    }
    const float left = fade * (g0 * x0 + g1 * x1);
    const float right = fade * (g2 * x0 + g3 * x1);
    g0 += r0;
    g1 += r1;
    g2 += r2;
    g3 += r3;
    out[2 * i] += left;
    out[2 * i + 1] += right;
    if constexpr (kSend) send[i] += 0.5f * (left + right);
    // Each subtraction of 1 is exact, so a phase past 1 loses its whole frames as the frame-by-frame loop
    // takes them one at a time. Below a step of 1 at most one frame is passed, below 2 one or two, chosen
    // without a branch.
    const double advanced = phase + step;
    std::uint64_t whole = 0;
    double left_over = advanced;
    if constexpr (kStepBelow == 1) {
      const bool over = advanced >= 1.0;
      whole = over ? 1 : 0;
      left_over = over ? advanced - 1.0 : advanced;
    } else if constexpr (kStepBelow == 2) {
      const bool two = advanced >= 2.0;
      whole = 1 + (two ? 1 : 0);
      left_over = two ? advanced - 2.0 : advanced - 1.0;
    } else {
      while (left_over >= 1.0) {
        left_over -= 1.0;
        ++whole;
      }
    }
    if (k + 1 + whole >= frame_count) [[unlikely]] {
      if (whole > 0) {
        // The frame-by-frame path takes the phase as it stands and meets the sound's end.
        r.crossed = true;
        phase = advanced;
        ++i;
        break;
      }
    }
    k += whole;
    phase = left_over;
  }
  r.k = k;
  r.phase = phase;
  r.gains = {g0, g1, g2, g3};
  return i;
}

// The instance of run_memory for the voice's shape.
template <bool kStereo, bool kSend, bool kEq>
std::size_t run_memory_at(MemoryRun& r, std::size_t i, std::size_t frames) {
  if (r.step < 1.0) return run_memory<kStereo, kSend, kEq, 1>(r, i, frames);
  if (r.step < 2.0) return run_memory<kStereo, kSend, kEq, 2>(r, i, frames);
  return run_memory<kStereo, kSend, kEq, 0>(r, i, frames);
}

std::size_t run_memory_as(MemoryRun& r, std::size_t i, std::size_t frames, bool stereo, bool send, bool eq) {
  if (eq) {
    return stereo ? (send ? run_memory_at<true, true, true>(r, i, frames) : run_memory_at<true, false, true>(r, i, frames))
                  : (send ? run_memory_at<false, true, true>(r, i, frames) : run_memory_at<false, false, true>(r, i, frames));
  }
  return stereo ? (send ? run_memory_at<true, true, false>(r, i, frames) : run_memory_at<true, false, false>(r, i, frames))
                : (send ? run_memory_at<false, true, false>(r, i, frames) : run_memory_at<false, false, false>(r, i, frames));
}

}  // namespace

std::uint64_t render_voice(Mixer& m, Voice& v, std::span<float> block, std::size_t frames, std::uint32_t& ended) {
  const std::uint32_t inputs = v.channel_count == 0 ? 1 : std::min<std::uint32_t>(v.channel_count, 2);
  const std::array<float, 4> target = target_gains(m, v, inputs);
  if (v.first_block) {
    v.current_gains = target;
    v.first_block = false;
  }
  std::array<float, 4> gains = v.current_gains;
  std::array<float, 4> ramp{};
  for (std::size_t k = 0; k < 4; ++k) ramp[k] = (target[k] - gains[k]) / static_cast<float>(frames);

  const ChannelEq& eq = m.eq[std::min<std::size_t>(v.channel, kMaxChannels - 1)];
  std::array<std::uint8_t, kEqBands> bands{};
  std::size_t band_count = 0;
  for (std::size_t b = 0; b < kEqBands; ++b) {
    if (eq[b].enabled != 0) bands[band_count++] = static_cast<std::uint8_t>(b);
  }

  const std::uint64_t stride = std::max<std::uint64_t>(1, v.channel_count);
  Cursor cursor{v.samples,
                v.stream != nullptr ? 0 : v.sample_count / stride,
                v.sample_count,
                v.read_position,
                v.stream,
                v.stream != nullptr ? (v.channel_count > 1 ? 2u : 1u) : static_cast<std::uint32_t>(stride),
                v.loop};
  double phase = v.phase;
  const double step = v.step;
  std::array<float, 2> previous = v.previous, next = v.next;
  Fade fade = v.fade;
  std::uint32_t start_delay = v.start_delay;
  std::uint8_t frames_to_fetch = v.frames_to_fetch;
  const bool stopping = v.stopping;
  const bool send = v.reverb_send;
  float* const out = block.data();
  float* const send_buffer = m.send.data();
  std::uint64_t underruns = 0;
  int end = -1;  // the ended flag once the voice leaves the pool

  // The equaliser, the mix into the block and the reverb send of one sample.
  const auto mix_sample = [&](std::size_t i, const std::array<float, 4>& g, float x0, float x1) {
    for (std::size_t b = 0; b < band_count; ++b) {
      const BiquadCoefficients& c = eq[bands[b]].coefficients;
      x0 = filter::run(c, v.eq_memory[bands[b]][0], x0);
      if (inputs == 2) x1 = filter::run(c, v.eq_memory[bands[b]][1], x1);
    }
    const float left = fade.current * (g[0] * x0 + g[1] * x1);
    const float right = fade.current * (g[2] * x0 + g[3] * x1);
    out[2 * i] += left;
    out[2 * i + 1] += right;
    if (send) send_buffer[i] += 0.5f * (left + right);
  };
  // Frame by frame through the source, as far as the phase has passed.
  const auto advance = [&] {
    while (phase >= 1.0) {
      phase -= 1.0;
      previous = next;
      frames_to_fetch = 1;
      if (read_one(cursor, next) != FrameStatus::Frame) break;
      frames_to_fetch = 0;
    }
  };
  std::size_t i = 0;
  while (i < frames) {
    if (cursor.stream == nullptr && start_delay == 0 && !stopping && fade.current == fade.target &&
        frames_to_fetch == 0 && cursor.read_position >= 2 && cursor.read_position < cursor.frame_count) {
      MemoryRun run{cursor.samples, cursor.stride, cursor.frame_count, cursor.read_position - 2,
                    phase, step, gains, ramp, fade.current, out,
                    send_buffer, &eq, bands.data(), band_count, &v.eq_memory};
      const bool stereo = cursor.stride >= 2;
      i = run_memory_as(run, i, frames, stereo, send, band_count > 0);
      gains = run.gains;
      const std::int16_t* at = cursor.samples + run.k * cursor.stride;
      previous = {static_cast<float>(at[0]) * kSampleScale, stereo ? static_cast<float>(at[1]) * kSampleScale : 0.0f};
      next = {static_cast<float>(at[cursor.stride]) * kSampleScale,
              stereo ? static_cast<float>(at[cursor.stride + 1]) * kSampleScale : 0.0f};
      cursor.read_position = run.k + 2;
      phase = run.phase;
      if (run.crossed) advance();  // the frame-by-frame path reaches the end
      continue;
    }
    const std::array<float, 4> g = gains;
    for (std::size_t k = 0; k < 4; ++k) gains[k] += ramp[k];
    if (start_delay > 0) {
      --start_delay;
      ++i;
      continue;
    }
    if (fade.current != fade.target) {
      fade.current = fade.current < fade.target ? std::min(fade.current + fade.step, fade.target)
                                                : std::max(fade.current - fade.step, fade.target);
    }
    if (stopping && fade.current <= 0) {
      end = 0;
      break;
    }
    if (frames_to_fetch > 0) {
      FrameStatus status = FrameStatus::Frame;
      while (frames_to_fetch > 0) {
        status = read_one(cursor, frames_to_fetch == 2 ? previous : next);
        if (status != FrameStatus::Frame) break;
        --frames_to_fetch;
      }
      if (status == FrameStatus::Ended) {
        end = 1;
        break;
      }
      if (status == FrameStatus::Starved) {
        ++underruns;
        ++i;
        continue;
      }
    }
    const float p = static_cast<float>(phase);
    mix_sample(i, g, previous[0] + p * (next[0] - previous[0]), previous[1] + p * (next[1] - previous[1]));
    phase += step;
    advance();
    ++i;
  }

  v.current_gains = target;
  v.read_position = cursor.read_position;
  v.phase = phase;
  v.previous = previous;
  v.next = next;
  v.fade = fade;
  v.start_delay = start_delay;
  v.frames_to_fetch = frames_to_fetch;
  if (end >= 0) {
    v.ended = end == 1;
    retire(m, v, end == 1);
    ++ended;
  }
  return underruns;
}

}  // namespace audio::mixer
