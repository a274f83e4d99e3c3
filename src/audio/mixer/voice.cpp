// One voice's samples for one block: gains fixed before the sample loop, then per sample the start delay,
// the fade, the source fetch, linear interpolation, the channel equaliser, the mix into the block and the
// reverb send, and the advance through the source. Voices in a steady state (sounding, at a steady fade,
// with every frame the block can need already there) are rendered side by side instead: their sources as
// floats, the resampling of four at a time, the equaliser of four inputs at a time and the mix in contiguous
// loops. Each lane does the same operations in the same order as the frame-by-frame path, so both give the
// same samples.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <tuple>

#include "audio/mixer/mixer.h"
#include "audio/mixer/detail/render.h"
#include "audio/mixer/safe_float.h"
#include "util/check.h"
#include "util/cpu.h"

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

// A band that passes its input unchanged (a shelf or bell at 0 dB): with its memory at rest it leaves the
// signal and the memory as they are, so it is skipped.
bool is_flat(const BiquadCoefficients& c) { return c.b0 == 1.0f && c.b1 == c.a1 && c.b2 == c.a2; }

bool at_rest(const std::array<BiquadMemory, 2>& memory) {
  return memory[0].z1 == 0 && memory[0].z2 == 0 && memory[1].z1 == 0 && memory[1].z2 == 0;
}

// What stays fixed through a voice's block.
struct BlockSetup {
  std::uint32_t inputs = 1;
  std::array<float, 4> target{};
  std::array<float, 4> gains{};  // at the first sample
  std::array<float, 4> ramp{};
  const ChannelEq* eq = nullptr;
  std::array<std::uint8_t, kEqBands> bands{};
  std::size_t band_count = 0;
};

BlockSetup setup_block(const Mixer& m, Voice& v, std::size_t frames) {
  BlockSetup s;
  s.inputs = v.channel_count == 0 ? 1 : std::min<std::uint32_t>(v.channel_count, 2);
  s.target = target_gains(m, v, s.inputs);
  if (v.first_block) {
    v.current_gains = s.target;
    v.first_block = false;
  }
  s.gains = v.current_gains;
  for (std::size_t k = 0; k < 4; ++k) s.ramp[k] = (s.target[k] - s.gains[k]) / static_cast<float>(frames);
  s.eq = &m.eq[std::min<std::size_t>(v.channel, kMaxChannels - 1)];
  for (std::size_t b = 0; b < kEqBands; ++b) {
    const EqBand& band = (*s.eq)[b];
    if (band.enabled == 0 || (is_flat(band.coefficients) && at_rest(v.eq_memory[b]))) continue;
    s.bands[s.band_count++] = static_cast<std::uint8_t>(b);
  }
  return s;
}

// One voice frame by frame.
std::uint64_t render_one(Mixer& m, Voice& v, const BlockSetup& setup, std::span<float> block, std::size_t frames,
                         std::uint32_t& ended) {
  const std::uint32_t inputs = setup.inputs;
  const std::array<float, 4>& target = setup.target;
  std::array<float, 4> gains = setup.gains;
  const std::array<float, 4>& ramp = setup.ramp;
  const ChannelEq& eq = *setup.eq;
  const std::array<std::uint8_t, kEqBands>& bands = setup.bands;
  const std::size_t band_count = setup.band_count;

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

// ----- voices side by side

using D4 = double __attribute__((vector_size(32)));
using I4 = std::int64_t __attribute__((vector_size(32)));
using P4 = float __attribute__((vector_size(16)));
using P8 = float __attribute__((vector_size(32)));
static_assert(sizeof(P8) == kEqLanes * sizeof(float));

constexpr std::size_t kLaneSourceSize = std::tuple_size_v<LaneScratch::Source>;

// The inputs of a pass's lanes: all one, all two, or some of each (the second input computed for all).
enum class LaneInputs { One, Two, Mixed };

struct LaneStart {
  double phase[4];
  double step[4];
  std::int64_t stride[4];  // floats a frame
};
struct LaneEnd {
  double phase[4];
  std::int64_t at[4];  // the previous frame's offset in the lane's source
};
// The bands of kEqLanes equalised inputs: the coefficients side by side and each input's memory, and where
// the inputs' frames are turned side by side.
struct EqLanes {
  P8 b0[kEqBands], b1[kEqBands], b2[kEqBands], a1[kEqBands], a2[kEqBands];
  P8 z1[kEqBands], z2[kEqBands];
  float* frames;  // kEqLanes x kMaxBlockFrames
};

struct LaneKernels {
  void (*resample[3])(const LaneStart&, const float*, float*, std::size_t, LaneEnd&);
  void (*equalise[kEqBands])(EqLanes&, float* const*, std::size_t);
  // By two inputs, reverb send and a fade of exactly 1, in that order of the index's bits.
  void (*mix[8])(const float*, const float*, const float*, float, float*, float*, std::size_t);
};

// ORVIK_LANE_TARGET marks the loops of voice_lanes.inc with the instruction set of their build.
#define ORVIK_LANE_TARGET
namespace plain {
#include "audio/mixer/voice_lanes.inc"
}  // namespace plain
#undef ORVIK_LANE_TARGET

#if defined(__x86_64__)
#define ORVIK_LANE_TARGET [[gnu::target("avx2")]]
namespace avx2 {
#include "audio/mixer/voice_lanes.inc"
}  // namespace avx2
#undef ORVIK_LANE_TARGET
#endif

const LaneKernels* kernels_for(LaneLoops loops) {
  switch (loops) {
    case LaneLoops::FrameByFrame: return nullptr;
    case LaneLoops::Plain: return &plain::kLaneKernels;
    case LaneLoops::Avx2:
#if defined(__x86_64__)
      return &avx2::kLaneKernels;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

std::atomic<const LaneKernels*>& chosen_kernels() {
  static std::atomic<const LaneKernels*> chosen{
      kernels_for(runs_here(LaneLoops::Avx2) ? LaneLoops::Avx2 : LaneLoops::Plain)};
  return chosen;
}


// One voice of a side-by-side pass: its source frames from its previous frame on, in the lane scratch.
struct Lane {
  Voice* voice = nullptr;
  std::size_t slot = 0;
  BlockSetup setup;
  const float* source = nullptr;
  std::size_t stride = 1;  // floats a frame: the voice's inputs
  std::uint64_t first_frame = 0;  // a memory voice: the sound's frame at source[0]
  std::uint64_t frame_count = 0;  // and the frames of its sound
  float* in0 = nullptr;
  float* in1 = nullptr;
};

// The frames a block can need from the previous frame on: the phase passes about phase + step x frames of
// them (the rounding of 512 additions is far below the margin), and the next frame after that is read.
std::size_t frames_needed(double phase, double step, std::size_t frames) {
  return static_cast<std::size_t>(std::ceil(phase + step * static_cast<double>(frames))) + 3;
}

// The source frames the voice needs for the block when it is steady and they are all there, else 0 (the
// frame-by-frame path renders it).
std::size_t steady_frames(const Voice& v, std::size_t frames, std::size_t stride) {
  if (v.start_delay != 0 || v.stopping || v.fade.current != v.fade.target || v.frames_to_fetch != 0 ||
      !(v.phase >= 0.0 && v.phase < 1.0)) {
    return 0;
  }
  const std::size_t needed = frames_needed(v.phase, v.step, frames);
  if (needed > kLaneSourceFrames) return 0;
  if (v.stream == nullptr) {
    // A looping sound wraps as the frame-by-frame path reads it; one that does not must hold every frame.
    const std::uint64_t frame_count = v.sample_count / std::max<std::uint64_t>(1, v.channel_count);
    if (frame_count == 0) return 0;
    if (v.loop) return needed;
    return v.read_position >= 2 && v.read_position - 2 + needed <= frame_count ? needed : 0;
  }
  return v.stream->available() >= (needed - 2) * stride ? needed : 0;
}

// The voice's `needed` frames from its previous one on, as floats. Nothing is taken from a stream until the
// block is done.
// The sound's frame that a memory voice holds as its previous one: two before the read position, or, when
// a looping sound has just wrapped, its last frame.
std::uint64_t previous_frame(const Voice& v, std::uint64_t frame_count) {
  return (v.read_position + frame_count - 2) % frame_count;
}

void fill_lane(const Voice& v, std::size_t needed, std::size_t stride, float* to) {
  if (v.stream == nullptr) {
    const std::uint64_t c = std::max<std::uint64_t>(1, v.channel_count);
    const std::uint64_t frame_count = v.sample_count / c;
    std::uint64_t k = previous_frame(v, frame_count);
    for (std::size_t f = 0; f < needed;) {
      // Up to the sound's end, then on from its start.
      const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(needed - f, frame_count - k));
      const std::int16_t* s = v.samples + k * c;
      float* at = to + f * stride;
      if (c <= 2) {
        for (std::size_t j = 0; j < run * c; ++j) at[j] = static_cast<float>(s[j]) * kSampleScale;
      } else {
        for (std::size_t g = 0; g < run; ++g) {
          at[2 * g] = static_cast<float>(s[g * c]) * kSampleScale;
          at[2 * g + 1] = static_cast<float>(s[g * c + 1]) * kSampleScale;
        }
      }
      f += run;
      k = 0;
    }
  } else {
    for (std::size_t j = 0; j < stride; ++j) {
      to[j] = v.previous[j];
      to[stride + j] = v.next[j];
    }
    const std::size_t wanted = (needed - 2) * stride;
    // The writer only ever adds: what steady_frames saw waiting is still there.
    ORVIK_CHECK(v.stream->peek(std::span(to + 2 * stride, wanted)) == wanted, "a steady stream keeps its samples");
  }
  // A one-input lane reads one float past its last frame, which it does not use.
  to[needed * stride] = 0;
  to[needed * stride + 1] = 0;
}

// Four lanes through the block (the loops are in voice_lanes.inc), then each voice's state where its lane
// stopped.
template <LaneInputs kInputs>
void resample(const LaneKernels& loops, std::span<Lane, 4> lanes, LaneScratch& scratch, std::size_t first,
              std::size_t frames) {
  const float* const sources = scratch.sources[first].data();
  float* const inputs = scratch.inputs[first][0].data();
  LaneStart start;
  for (std::size_t l = 0; l < 4; ++l) {
    const Lane& lane = lanes[l];
    ORVIK_CHECK(lane.source == sources + l * kLaneSourceSize && lane.in0 == inputs + 2 * l * kMaxBlockFrames &&
                    (lane.voice == nullptr || kInputs == LaneInputs::Mixed ||
                     lane.stride == (kInputs == LaneInputs::Two ? 2u : 1u)),
                "a lane's buffers are its own");
    start.phase[l] = lane.voice != nullptr ? lane.voice->phase : 0.0;
    start.step[l] = lane.voice != nullptr ? lane.voice->step : 0.0;
    start.stride[l] = static_cast<std::int64_t>(lane.stride);
  }
  LaneEnd end;
  loops.resample[static_cast<std::size_t>(kInputs)](start, sources, inputs, frames, end);
  for (std::size_t l = 0; l < 4; ++l) {
    Lane& lane = lanes[l];
    if (lane.voice == nullptr) continue;
    Voice& v = *lane.voice;
    const auto offset = static_cast<std::size_t>(end.at[l]);
    const std::size_t k = offset / lane.stride;  // the previous frame now
    v.phase = end.phase[l];
    const float* f = lane.source + offset;
    v.previous = {f[0], lane.stride == 2 ? f[1] : 0.0f};
    v.next = {f[lane.stride], lane.stride == 2 ? f[lane.stride + 1] : 0.0f};
    if (v.stream != nullptr) {
      v.stream->skip(k * lane.stride);  // the two frames held before the block were not in the ring
    } else {
      v.read_position = (lane.first_frame + k + 1) % lane.frame_count + 1;  // just past the next frame
    }
  }
}

// The equaliser of up to kEqLanes inputs that share their bands, one in each lane of a register: per lane
// the operations of filter::run in its order.
struct EqInput {
  float* x;
  std::array<std::array<BiquadMemory, 2>, kEqBands>* memory;
  std::size_t input;
};

void equalise(const LaneKernels& loops, const ChannelEq& eq, const std::uint8_t* bands, std::size_t band_count,
              std::span<const EqInput> inputs, LaneScratch& scratch, std::size_t frames) {
  if (band_count == 0) return;
  EqLanes q;
  q.frames = scratch.eq_frames.data();
  float* const spare = scratch.spare.data();
  float* x[kEqLanes];
  for (std::size_t l = 0; l < kEqLanes; ++l) x[l] = l < inputs.size() ? inputs[l].x : spare;
  const auto splat = [](P8& to, float c) { to = P8{c, c, c, c, c, c, c, c}; };
  for (std::size_t b = 0; b < band_count; ++b) {
    const BiquadCoefficients& c = eq[bands[b]].coefficients;
    splat(q.b0[b], c.b0);
    splat(q.b1[b], c.b1);
    splat(q.b2[b], c.b2);
    splat(q.a1[b], c.a1);
    splat(q.a2[b], c.a2);
    float z1[kEqLanes] = {}, z2[kEqLanes] = {};
    for (std::size_t l = 0; l < inputs.size(); ++l) {
      const BiquadMemory& m = (*inputs[l].memory)[bands[b]][inputs[l].input];
      z1[l] = m.z1;
      z2[l] = m.z2;
    }
    std::memcpy(&q.z1[b], z1, sizeof(P8));
    std::memcpy(&q.z2[b], z2, sizeof(P8));
  }
  loops.equalise[band_count - 1](q, x, frames);
  for (std::size_t b = 0; b < band_count; ++b) {
    float z1[kEqLanes], z2[kEqLanes];
    std::memcpy(z1, &q.z1[b], sizeof(P8));
    std::memcpy(z2, &q.z2[b], sizeof(P8));
    for (std::size_t l = 0; l < inputs.size(); ++l) {
      BiquadMemory& m = (*inputs[l].memory)[bands[b]][inputs[l].input];
      m.z1 = z1[l];
      m.z2 = z2[l];
    }
  }
}

// Every equalised input of the pass, kEqLanes that share their bands at a time.
void equalise_pass(const LaneKernels& loops, std::span<Lane> lanes, LaneScratch& scratch, std::size_t frames) {
  std::array<EqInput, 2 * kLaneVoices> inputs;
  std::array<const Lane*, 2 * kLaneVoices> owner;
  std::size_t count = 0;
  for (Lane& lane : lanes) {
    if (lane.setup.band_count == 0) continue;
    inputs[count] = {lane.in0, &lane.voice->eq_memory, 0};
    owner[count++] = &lane;
    if (lane.stride == 2) {
      inputs[count] = {lane.in1, &lane.voice->eq_memory, 1};
      owner[count++] = &lane;
    }
  }
  std::array<bool, 2 * kLaneVoices> done{};
  for (std::size_t first = 0; first < count; ++first) {
    if (done[first]) continue;
    const BlockSetup& s = owner[first]->setup;
    std::array<EqInput, kEqLanes> batch;
    std::size_t n = 0;
    for (std::size_t j = first; j < count; ++j) {
      const BlockSetup& t = owner[j]->setup;
      if (done[j] || t.eq != s.eq || t.band_count != s.band_count ||
          !std::equal(s.bands.begin(), s.bands.begin() + static_cast<std::ptrdiff_t>(s.band_count), t.bands.begin())) {
        continue;
      }
      done[j] = true;
      batch[n++] = inputs[j];
      if (n == kEqLanes) {
        equalise(loops, *s.eq, s.bands.data(), s.band_count, batch, scratch, frames);
        n = 0;
      }
    }
    if (n > 0) equalise(loops, *s.eq, s.bands.data(), s.band_count, std::span(batch).first(n), scratch, frames);
  }
}

// The mix of a lane whose gains ramp into the block and the send buffer, as the frame-by-frame path's step 7
// and 8. A one-input voice's second input is 0 and so are its gains for it; the products it would add are
// zeros that leave every sum as it is.
template <bool kStereo, bool kSend>
void mix_ramped(const float* __restrict x0, const float* __restrict x1, const LaneScratch::Gains& g, float fade,
                float* __restrict out, float* __restrict send, std::size_t frames) {
  const float* __restrict g0 = g[0].data();
  const float* __restrict g1 = g[1].data();
  const float* __restrict g2 = g[2].data();
  const float* __restrict g3 = g[3].data();
  for (std::size_t i = 0; i < frames; ++i) {
    const float left = kStereo ? fade * (g0[i] * x0[i] + g1[i] * x1[i]) : fade * (g0[i] * x0[i]);
    const float right = kStereo ? fade * (g2[i] * x0[i] + g3[i] * x1[i]) : fade * (g2[i] * x0[i]);
    out[2 * i] += left;
    out[2 * i + 1] += right;
    if constexpr (kSend) send[i] += 0.5f * (left + right);
  }
}

void mix_lane(const LaneKernels& loops, Mixer& m, const Lane& lane, float* out, std::size_t frames) {
  const BlockSetup& s = lane.setup;
  const bool stereo = lane.stride == 2;
  const bool send = lane.voice->reverb_send;
  const float fade = lane.voice->fade.current;
  float* const send_buffer = m.send.data();
  if (s.ramp == std::array<float, 4>{}) {
    const std::size_t kind = (stereo ? 4u : 0u) + (send ? 2u : 0u) + (fade == 1.0f ? 1u : 0u);
    loops.mix[kind](lane.in0, lane.in1, s.gains.data(), fade, out, send_buffer, frames);
  } else {
    // The gains of each sample, added up one sample at a time as the frame-by-frame path does.
    LaneScratch::Gains& g = m.lanes.gains;
    std::array<float, 4> at = s.gains;
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        g[k][i] = at[k];
        at[k] += s.ramp[k];
      }
    }
    if (stereo) {
      send ? mix_ramped<true, true>(lane.in0, lane.in1, g, fade, out, send_buffer, frames)
           : mix_ramped<true, false>(lane.in0, lane.in1, g, fade, out, send_buffer, frames);
    } else {
      send ? mix_ramped<false, true>(lane.in0, lane.in1, g, fade, out, send_buffer, frames)
           : mix_ramped<false, false>(lane.in0, lane.in1, g, fade, out, send_buffer, frames);
    }
  }
  lane.voice->current_gains = s.target;
}

}  // namespace

std::uint64_t render_voices(Mixer& m, std::span<float> block, std::size_t frames, std::uint32_t& ended) {
  LaneScratch& scratch = m.lanes;
  // Taken once: a test may switch the loops between blocks.
  const LaneKernels* const loops = chosen_kernels().load(std::memory_order_relaxed);
  std::uint64_t underruns = 0;
  std::array<BlockSetup, kVoiceCount> setups;
  std::array<Lane, kLaneVoices> lanes;
  std::array<std::int8_t, kVoiceCount> lane_of;
  std::size_t slot = 0;
  while (slot < kVoiceCount) {
    // The next voices up to kLaneVoices steady ones; the others between them go frame by frame in turn.
    std::size_t count = 0;
    std::size_t end = slot;
    std::array<std::size_t, kLaneVoices> needed{};
    for (; end < kVoiceCount && count < kLaneVoices; ++end) {
      lane_of[end] = -1;
      Voice& v = m.voices[end];
      if (v.is_free()) continue;
      setups[end] = setup_block(m, v, frames);
      const std::size_t n = loops != nullptr ? steady_frames(v, frames, setups[end].inputs) : 0;
      if (n == 0) continue;
      lanes[count] = {.voice = &v, .slot = end, .setup = setups[end], .stride = setups[end].inputs};
      needed[count++] = n;
    }
    // One-input voices in the first lanes, so that a pass of four of a kind skips the second input.
    std::size_t ones = 0;
    for (std::size_t l = 0; l < count; ++l) {
      if (lanes[l].stride == 1) {
        std::swap(lanes[l], lanes[ones]);
        std::swap(needed[l], needed[ones]);
        ++ones;
      }
    }
    // The two-input voices from a pass of their own when the room allows, else right after the others.
    const auto round_up = [](std::size_t n) { return (n + 3) / 4 * 4; };
    const std::size_t twos = count - ones;
    const std::size_t gap = round_up(ones) + round_up(twos) <= kLaneVoices ? round_up(ones) - ones : 0;
    for (std::size_t l = count; l-- > ones;) {
      lanes[l + gap] = lanes[l];
      needed[l + gap] = needed[l];
    }
    for (std::size_t l = ones; l < ones + gap; ++l) lanes[l] = {};
    const std::size_t used = round_up(count + gap);
    for (std::size_t l = 0; l < used; ++l) {
      if (l >= count + gap) lanes[l] = {};
      Lane& lane = lanes[l];
      lane.source = scratch.sources[l].data();
      lane.in0 = scratch.inputs[l][0].data();
      lane.in1 = scratch.inputs[l][1].data();
      if (lane.voice == nullptr) continue;
      if (lane.voice->stream == nullptr) {
        lane.frame_count = lane.voice->sample_count / std::max<std::uint64_t>(1, lane.voice->channel_count);
        lane.first_frame = previous_frame(*lane.voice, lane.frame_count);
      }
      fill_lane(*lane.voice, needed[l], lane.stride, scratch.sources[l].data());
      lane_of[lane.slot] = static_cast<std::int8_t>(l);
    }
    for (std::size_t l = 0; l < used; l += 4) {
      const auto four = std::span(lanes).subspan(l).first<4>();
      bool two = false, one = false;
      for (const Lane& lane : four) {
        if (lane.voice == nullptr) continue;
        (lane.stride == 2 ? two : one) = true;
      }
      if (two && one) {
        resample<LaneInputs::Mixed>(*loops, four, scratch, l, frames);
      } else if (two) {
        resample<LaneInputs::Two>(*loops, four, scratch, l, frames);
      } else {
        resample<LaneInputs::One>(*loops, four, scratch, l, frames);
      }
    }
    if (used > 0) equalise_pass(*loops, std::span(lanes).first(used), scratch, frames);
    for (std::size_t s = slot; s < end; ++s) {
      Voice& v = m.voices[s];
      if (lane_of[s] >= 0) {
        mix_lane(*loops, m, lanes[static_cast<std::size_t>(lane_of[s])], block.data(), frames);
      } else if (!v.is_free()) {
        underruns += render_one(m, v, setups[s], block, frames, ended);
      }
    }
    slot = end;
  }
  return underruns;
}

bool runs_here(LaneLoops loops) {
  switch (loops) {
    case LaneLoops::FrameByFrame:
    case LaneLoops::Plain: return true;
    case LaneLoops::Avx2: return util::has_avx2();
  }
  return false;
}

void use_lane_loops(LaneLoops loops) {
  ORVIK_CHECK(runs_here(loops), "the mixer's lanes were asked for loops this processor cannot run");
  chosen_kernels().store(kernels_for(loops), std::memory_order_relaxed);
}

}  // namespace audio::mixer
