/*
 * Applies queued commands to a pool of voices and turns that pool into clamped stereo samples, one
 * block at a time. For each block, mix drains the command queue through apply, moves the fades and
 * ramps on, has the voices rendered, adds the reverb, runs the master stage and publishes the
 * counters. The order matters: commands come first, so a new voice or fade already counts in the
 * block that follows. The Mixer is changed without a lock, so one thread at a time may call mix or
 * apply; other threads use the two queues and the atomic stats. A voice that leaves the pool goes
 * through retire, which passes its source on.
 */
#include "audio/mixer/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "audio/mixer/detail/render.h"
#include "audio/mixer/safe_float.h"
#include "util/check.h"

namespace audio::mixer {
namespace {

// Long enough to avoid the click of a hard cut: 240 samples at 48,000 Hz.
constexpr std::uint32_t kStopFadeMs = 5;
constexpr std::uint8_t kLastChannel = kMaxChannels - 1;

// A channel number past the end uses the last channel's setup, so the result can always index the
// setups.
std::size_t channel_slot(std::uint8_t channel) { return std::min(channel, kLastChannel); }

bool is_stream(const PlaySource& source) { return std::holds_alternative<RingSource>(source); }

// Source frames to advance per output frame: 22,050 Hz at pitch 1 into 48,000 Hz gives 0.459375. A
// rate of 0 counts as 1 and the pitch is held to at least 0.01, so a voice never stands still;
// kMaxStep bounds the other end.
double step_for(std::uint32_t source_rate, float pitch, std::uint32_t sample_rate) {
  const double step = static_cast<double>(std::max<std::uint32_t>(1, source_rate)) *
                      static_cast<double>(at_least(pitch, 0.01f)) / static_cast<double>(sample_rate);
  return std::min(step, kMaxStep);
}

// A fade to 0 over `ms`: the voice keeps sounding until it reaches 0, then leaves the pool.
void fade_out(Mixer& m, Voice& v, std::uint32_t ms) {
  // From here the voice keeps its slot but no longer counts towards the channel and class limits,
  // the active count or the ducking.
  v.stopping = true;
  v.fade.target = 0;
  // At least one sample, so a fade of 0 ms does not divide by zero.
  const float samples = std::max(1.0f, static_cast<float>(ms) * static_cast<float>(m.sample_rate) / 1000.0f);
  // Measured from the gain reached so far, so a voice caught halfway through its fade-in still
  // takes the whole time. The step is positive although the gain falls, unlike the signed step of
  // the overall fade.
  v.fade.step = v.fade.current / samples;
}

Voice* find_voice(Mixer& m, std::uint32_t id) {
  for (Voice& v : m.voices) {
    // A freed slot keeps its old id, so the id alone could match a voice that is already gone.
    if (!v.is_free() && v.id == id) return &v;
  }
  return nullptr;
}

void publish_level_index(Mixer& m) {
  m.stats->level_index.store(static_cast<std::uint32_t>(m.current_level), std::memory_order_relaxed);
}

void set_channel_volumes(Mixer& m, const command::SetChannelVolumes& c) {
  const std::size_t p = c.level;
  // Level 0 is the base that remains when no other is active; it cannot be set, and numbers above
  // 3 are ignored.
  if (p >= 1 && p <= 3) {
    m.level_active[p] = true;
    const float d = static_cast<float>(std::max<std::uint32_t>(1, c.fade_ms));
    // May be the very level being written. That works because each channel's current value is read
    // before its entry is replaced.
    const ChannelVolumes& now = m.levels[m.current_level];
    ChannelVolumes& level = m.levels[p];
    for (std::size_t k = 0; k < kMaxChannels; ++k) {
      const float current = now[k].current;
      const float target = clamp_unit(c.volumes[k]);
      // The step is per millisecond: from 1 to 0.5 over 200 ms is -0.0025. Starting at the value
      // heard now avoids a jump when the level takes over.
      level[k] = {current, target, (target - current) / d};
    }
    // A higher active level stays in charge: with 3 active, setting 2 only stores its volumes, and
    // they wait until 3 is cleared. Setting 3 takes over at once.
    if (p != m.current_level) {
      bool above_active = false;
      for (std::size_t q = p + 1; q < kLevelCount; ++q) above_active |= m.level_active[q];
      if (p == 3 || !above_active) m.current_level = p;
    }
  }
  publish_level_index(m);
}

void clear_channel_volumes(Mixer& m, std::uint8_t level, std::uint32_t fade_ms) {
  const std::size_t p = level;
  if (p >= 1 && p <= 3) {
    // Clearing a level that is not in charge ends here; nothing audible changes.
    m.level_active[p] = false;
    if (p == m.current_level) {
      std::size_t below = 0;
      // Looks downwards for the next active level: from 3 it tries 2, then 1, and stops before 0,
      // which is the fallback.
      for (std::size_t q = p; q-- > 1;) {
        if (m.level_active[q]) {
          below = q;
          break;
        }
      }
      const float d = static_cast<float>(std::max<std::uint32_t>(1, fade_ms));
      const ChannelVolumes& cleared = m.levels[p];
      ChannelVolumes& next = m.levels[below];
      for (std::size_t k = 0; k < kMaxChannels; ++k) {
        // The lower level starts from the volume the cleared one had reached and heads for its own
        // stored target, so the handover is a ramp and not a jump.
        next[k].current = cleared[k].current;
        next[k].step = (next[k].target - next[k].current) / d;
      }
      m.current_level = below;
    }
  }
  publish_level_index(m);
}

void stop_all(Mixer& m) {
  for (Voice& v : m.voices) {
    // No fade here: the voices leave at once and their sources go back through the retire queue.
    if (!v.is_free()) retire(m, v, false);
  }
  m.duck_level = 0;
  // With both values at 0 the block skips the reverb altogether, so no tail is heard.
  m.wet.current = 0;
  m.wet.target = 0;
  // Clearing upwards means that when the level in charge is reached, those below it are already
  // inactive, so it falls straight to level 0.
  for (std::uint8_t p = 1; p <= 3; ++p) clear_channel_volumes(m, p, 1);
  for (ChannelEq& eq : m.eq) {
    for (EqBand& band : eq) band.enabled = 0;
  }
  m.stats->active.store(0, std::memory_order_relaxed);
  m.stats->level_index.store(0, std::memory_order_relaxed);
}

// A victim's score: farther away or quieter is more stealable. A voice whose distance cannot be told is
// the most stealable of all.
float voice_score(const Mixer& m, const Voice& v) {
  // Positional scores are squared distances, 0 or more, and the others are negated volumes, 0 or
  // less. A positional voice 100 units away scores 10,000 and a direct one at volume 0.5 scores
  // -0.5, so the positional one goes first.
  if (v.state == VoiceState::Positional) {
    const float d2 = squared_distance(v.position, m.listener_position);
    // Left as NaN the score would lose every comparison, and such a voice would hardly ever be
    // chosen.
    return std::isnan(d2) ? INFINITY : d2;
  }
  return -v.volume;
}

void refuse(Mixer& m, command::Play&& c) {
  // The engine gets the Play back as a notice with ended at 0, the same as for a voice that was
  // stolen or stopped.
  m.stats->refused.fetch_add(1, std::memory_order_relaxed);
  VoiceRetired notice{std::move(c.source), c.voice_id, 0};
  // A full retire queue leaves the notice with us: its source is released right here.
  (void)m.retired->try_push(std::move(notice));
}

// The slot must be free or just retired, since its source is overwritten. Every field is set anew
// because the slot still carries the values of its last voice.
void start_voice(Mixer& m, Voice& v, command::Play&& c, std::uint8_t voice_class) {
  m.start_counter += 1;
  v.sequence = m.start_counter;
  v.source = std::move(c.source);
  v.samples = nullptr;
  v.sample_count = 0;
  v.stream = nullptr;
  if (auto* ring = std::get_if<RingSource>(&v.source)) {
    // Points into the voice's own source, so the source has to be moved in first, and the voice
    // must stay where it is while it streams.
    v.stream = &ring->reader;
    v.source_rate = ring->sample_rate;
    v.channel_count = ring->channel_count;
  } else {
    const auto& memory = std::get<MemorySource>(v.source);
    // Checked before the pointer is followed below. The raw sample pointer stays valid because the
    // voice's source holds the reference.
    ORVIK_CHECK(memory.sound != nullptr, "a memory Play carries its sound");
    v.samples = memory.sound->samples.data();
    v.sample_count = memory.sound->samples.size();
    v.source_rate = memory.sound->sample_rate;
    v.channel_count = memory.sound->channel_count;
  }
  v.matrix = c.gain_matrix;
  v.current_gains = {};
  // Needs the source rate, so it comes after the source has been read.
  v.step = step_for(v.source_rate, c.pitch, m.sample_rate);
  v.phase = 0;
  v.previous = {};
  v.next = {};
  if (v.stream == nullptr) {
    const std::uint64_t frames = v.sample_count / std::max<std::uint64_t>(1, v.channel_count);
    // Counted in whole frames, rounded down: a fraction of 0.5 in a sound of 1,000 frames starts
    // at frame 500. A channel count of 0 is taken as 1 to avoid dividing by zero.
    v.read_position = static_cast<std::uint64_t>(
        static_cast<double>(clamp_unit(c.start_fraction)) * static_cast<double>(frames));
  } else {
    v.read_position = 0;  // the stream's producer applies the start fraction
  }
  v.role = c.role;
  v.slave_level = c.slave_level;
  v.id = c.voice_id;
  v.entity = c.entity;
  v.volume = non_negative(c.volume);
  // In output frames: 40 ms at 48,000 Hz is 1,920. The product is taken in 64 bits, since 100,000
  // ms at that rate already exceeds 32, and the result is capped to fit the field.
  v.start_delay = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{m.sample_rate} * c.start_delay_ms / 1000, UINT32_MAX));
  if (c.fade_in_ms > 0) {
    // The step is per sample: 100 ms at 48,000 Hz gives 1/4,800. Without a fade-in the voice
    // starts at full gain.
    v.fade = {0, 1, 1000.0f / (static_cast<float>(c.fade_in_ms) * static_cast<float>(m.sample_rate))};
  } else {
    v.fade = {1, 1, 0};
  }
  v.state = c.spatial == 1 ? VoiceState::Positional : VoiceState::Direct;
  v.position = c.position;
  v.min_distance = c.min_distance;
  v.max_distance = c.max_distance;
  v.curve = c.curve;
  v.channel = c.channel;
  v.voice_class = voice_class;
  v.loop = c.looping != 0;
  v.reverb_send = c.reverb_send != 0;
  v.frames_to_fetch = 2;
  v.stopping = false;
  v.ended = false;
  v.first_block = true;
  v.eq_memory = {};
  m.stats->started.fetch_add(1, std::memory_order_relaxed);
}

void play(Mixer& m, command::Play&& c) {
  const ChannelSetup& setup = m.setups[channel_slot(c.channel)];
  // Streams are counted in a class of their own, whichever channel they play on.
  const std::uint8_t voice_class = is_stream(c.source) ? kStreamClass : setup.voice_class;
  const std::uint8_t priority = setup.priority;
  const bool names_entity = c.entity != -1;

  if (names_entity && setup.exclusive) {
    for (Voice& v : m.voices) {
      // Done before the counting below: a fading voice is not counted, so the new one does not run
      // into the limit because of those it replaces.
      if (!v.is_free() && !v.stopping && v.entity == c.entity && v.channel == c.channel) fade_out(m, v, kStopFadeMs);
    }
  }

  std::uint32_t on_channel = 0, in_class = 0;
  Voice* free_slot = nullptr;
  for (Voice& v : m.voices) {
    if (v.is_free()) {
      if (free_slot == nullptr) free_slot = &v;
      continue;
    }
    // Fading voices still occupy slots, so the pool can be full while the counts are below their
    // limits.
    if (v.stopping) continue;
    on_channel += v.channel == c.channel;
    in_class += v.voice_class == voice_class;
  }
  // A full channel refuses outright, whatever the priority; stealing only helps when the pool or
  // the class is full.
  if (on_channel >= setup.voice_limit) return refuse(m, std::move(c));
  if (free_slot != nullptr && in_class < kClassLimits[voice_class]) {
    return start_voice(m, *free_slot, std::move(c), voice_class);
  }

  Voice* victim = nullptr;
  float victim_score = 0;
  std::uint8_t victim_priority = 0;
  for (Voice& v : m.voices) {
    // Only voices of the same class can be taken, since that is the count that may be full. Voices
    // already fading out are candidates too.
    if (v.is_free() || v.voice_class != voice_class) continue;
    const std::uint8_t p = m.setups[channel_slot(v.channel)].priority;
    // A voice of higher priority is never taken.
    if (p > priority) continue;
    const float score = voice_score(m, v);
    bool better = victim == nullptr;
    if (!better) {
      const bool ours = names_entity && v.entity == c.entity;
      const bool victim_ours = names_entity && victim->entity == c.entity;
      // Candidates are ranked in steps: first a voice of the same entity, then the lowest
      // priority, then the highest score, and last the oldest. Each step decides only when those
      // before it are equal.
      if (ours != victim_ours) {
        better = ours;
      } else if (p != victim_priority) {
        better = p < victim_priority;
      } else if (score != victim_score) {
        better = score > victim_score;
      } else {
        better = v.sequence < victim->sequence;
      }
    }
    if (better) {
      victim = &v;
      victim_score = score;
      victim_priority = p;
    }
  }
  if (victim == nullptr) return refuse(m, std::move(c));
  // Against a stranger of equal priority the newcomer has to be the better voice. At 50 units
  // (2,500) it replaces one at 100 units (10,000), while at the same distance it is refused. A
  // lower-priority victim or one of the same entity is taken without this test.
  if (victim_priority == priority && !(names_entity && victim->entity == c.entity)) {
    const float own = c.spatial == 1 ? squared_distance(c.position, m.listener_position) : -non_negative(c.volume);
    // NaN compares false: a voice whose own distance cannot be told never steals.
    if (!(own < victim_score)) return refuse(m, std::move(c));
  }
  // Must precede the start, which overwrites the slot's source and id; the notice needs both.
  retire(m, *victim, false);
  m.stats->replaced.fetch_add(1, std::memory_order_relaxed);
  start_voice(m, *victim, std::move(c), voice_class);
}

void set_reverb(Mixer& m, const command::SetReverb& c) {
  // Repeating the current preset leaves the reverb's state alone, so only the wet level moves.
  if (c.preset != m.reverb.preset) reverb::set_preset(m.reverb, c.preset);
  reverb::start_wet_fade(m.wet, clamp_unit(c.wet), c.fade_ms, m.sample_rate);
}

void set_channel_eq(Mixer& m, const command::SetChannelEq& c) {
  // Numbers out of range are dropped, not clamped, so a bad command cannot change another
  // channel's filter.
  if (c.channel >= kMaxChannels || c.eq_set >= kEqSets || c.band >= kEqBandsPerSet) return;
  // The sets lie one after the other: with three bands each, band 2 of set 1 is entry 5.
  EqBand& band = m.eq[c.channel][c.eq_set * kEqBandsPerSet + c.band];
  if (c.filter.kind == FilterKind::Off) {
    band.enabled = 0;
  } else {
    band = {1, filter::coefficients(c.filter, m.sample_rate)};
  }
}

void fade_channels_in(Mixer& m, std::uint32_t ms) {
  const float d = static_cast<float>(std::max<std::uint32_t>(1, ms));
  for (VolumeRamp& ramp : m.levels[m.current_level]) {
    ramp.current = 0;
    // Per millisecond, like the other level ramps; each channel climbs to its own target and they
    // all arrive together.
    ramp.step = ramp.target / d;
  }
  // Asks the block to publish one sample of the level. It is taken after the ramps have moved, so
  // it shows the first step of the fade and not 0.
  m.level_sample_requested = true;
}

void advance_ramps(Mixer& m, float block_ms) {
  for (VolumeRamp& ramp : m.levels[m.current_level]) {
    // A step of 0 marks a ramp that has settled. Only the level in charge moves; the others wait
    // unchanged.
    if (ramp.step == 0) continue;
    ramp.current += ramp.step * block_ms;
    // Overshoot is pulled back to the target, whichever way the ramp runs. A block of 512 frames
    // at 48,000 Hz moves it by about 10.7 ms.
    if ((ramp.step > 0 && ramp.current > ramp.target) || (ramp.step < 0 && ramp.current < ramp.target)) {
      ramp.current = ramp.target;
      ramp.step = 0;
    }
  }
}

void advance_overall_fade(Fade& fade, float block_ms) {
  if (fade.step == 0) return;
  fade.current += fade.step * block_ms;
  if ((fade.step > 0 && fade.current >= fade.target) || (fade.step < 0 && fade.current <= fade.target)) {
    fade.current = fade.target;
    fade.step = 0;
  }
}

void advance_duck(Mixer& m, float block_ms) {
  bool master_sounds = false;
  for (const Voice& v : m.voices) {
    // A master still in its start delay or already fading out does not hold the slaves down.
    master_sounds |= !v.is_free() && v.role == VoiceRole::Master && !v.stopping && v.start_delay == 0;
  }
  const float target = master_sounds ? 1.0f : 0.0f;
  // The share of the whole way covered in one block: 10 ms of a 500 ms fade is 0.02. A fade time
  // of 0 gets there in a single block.
  const float step = m.slave_fade_ms > 0 ? block_ms / m.slave_fade_ms : 1.0f;
  // The remaining distance is what gets clamped, so the level lands on 0 or 1 without passing it.
  m.duck_level += std::clamp(target - m.duck_level, -step, step);
}

float lowest_level(const ChannelVolumes& level) {
  // Four lanes at a time: the compiler keeps the running minimum in one vector register.
  std::array<float, 4> lanes{1, 1, 1, 1};
  // The number of channels must be a multiple of four, or the inner loop would read past the end.
  // Starting the lanes at 1 keeps the result at 1 or below.
  for (std::size_t k = 0; k < kMaxChannels; k += 4) {
    for (std::size_t j = 0; j < 4; ++j) lanes[j] = std::min(lanes[j], level[k + j].current);
  }
  return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

// Gain, overall fade and the clamp to [-1, 1]; a sample that is not a number is written as silence. Returns
// the block's peak. Four samples to a register, each lane the steps of one sample; the peak is the largest
// magnitude, whatever the order it is taken in.
float master_stage(std::span<float> block, float gain, float fade) {
  using F4 = float __attribute__((vector_size(16)));
  using I4 = std::int32_t __attribute__((vector_size(16)));
  const F4 low = {-1, -1, -1, -1}, high = {1, 1, 1, 1};
  const I4 magnitude_bits = {0x7fff'ffff, 0x7fff'ffff, 0x7fff'ffff, 0x7fff'ffff};
  F4 peaks = {0, 0, 0, 0};
  float* const data = block.data();
  // The part divisible by four: of 10 samples, 8 go through the vector loop and 2 through the loop
  // after it.
  const std::size_t whole = block.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    F4 x;
    // Copied in and out because the block need not be aligned for a vector.
    std::memcpy(&x, data + i, sizeof(F4));
    x = fade * (gain * x);
    // A NaN fails both comparisons and passes through the clamp unchanged; the self-comparison two
    // lines down is what turns it into 0. That also keeps the peak free of NaN.
    x = x < low ? low : x;
    x = x > high ? high : x;
    x = x == x ? x : F4{};
    std::memcpy(data + i, &x, sizeof(F4));
    const F4 magnitude = reinterpret_cast<F4>(reinterpret_cast<I4>(x) & magnitude_bits);
    peaks = magnitude > peaks ? magnitude : peaks;
  }
  float peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
  for (std::size_t i = whole; i < block.size(); ++i) {
    // Same steps in the same order as the vector loop, so a sample's value does not depend on
    // which loop handles it.
    float x = fade * (gain * data[i]);
    x = x < -1.0f ? -1.0f : x;
    x = x > 1.0f ? 1.0f : x;
    x = x == x ? x : 0.0f;
    data[i] = x;
    const float magnitude = std::fabs(x);
    peak = magnitude > peak ? magnitude : peak;
  }
  return peak;
}

void mix_block(Mixer& m, std::span<float> block) {
  // Voices are added into the block, so it has to start at silence.
  std::fill(block.begin(), block.end(), 0.0f);
  // Too short for a stereo frame: the block stays silent and the queued commands wait for the next
  // one.
  if (block.size() < 2) return;
  const std::size_t frames = block.size() / 2;
  std::fill_n(m.send.begin(), frames, 0.0f);

  while (std::optional<AudioCommand> c = m.commands->try_pop()) apply(m, std::move(*c));

  const float block_ms = static_cast<float>(frames) * 1000.0f / static_cast<float>(m.sample_rate);
  advance_duck(m, block_ms);
  advance_ramps(m, block_ms);
  // The published level is that of the quietest channel, not an average.
  const float level = std::min(1.0f, lowest_level(m.levels[m.current_level]));
  m.stats->level.store(level, std::memory_order_relaxed);
  if (m.level_sample_requested) {
    m.stats->sampled_level.store(level, std::memory_order_relaxed);
    m.level_sample_requested = false;
  }
  advance_overall_fade(m.overall_fade, block_ms);

  std::uint32_t ended = 0;
  std::uint64_t underruns = 0;
  underruns += render_voices(m, block, frames, ended);
  // Runs while the wet level is above 0 or heading there, so a fade-out is heard to its end and an
  // unused reverb costs nothing.
  if (m.wet.current > 0 || m.wet.target > 0) {
    reverb::process(m.reverb, m.wet, m.reverb_enabled, std::span(m.send).first(frames), block.first(2 * frames));
  }
  // Comes last so that the clamp and the peak cover voices and reverb together.
  const float peak = master_stage(block, m.master_gain, m.overall_fade.current);

  MixerStats& stats = *m.stats;
  if (ended > 0) stats.finished.fetch_add(ended, std::memory_order_relaxed);
  if (underruns > 0) stats.underruns.fetch_add(underruns, std::memory_order_relaxed);
  std::uint32_t active = 0;
  for (const Voice& v : m.voices) active += !v.is_free() && !v.stopping;
  stats.active.store(active, std::memory_order_relaxed);
  // Only the mixer raises the peak and only its reader resets it, so a load and a store suffice.
  if (peak > stats.peak.load(std::memory_order_relaxed)) stats.peak.store(peak, std::memory_order_relaxed);
}

}  // namespace

MixerParts new_mixer(std::uint32_t sample_rate, std::span<const ChannelDef> channels) {
  ORVIK_CHECK(sample_rate > 0, "a mixer runs at a sample rate");
  MixerParts parts;
  parts.commands = std::make_shared<CommandQueue>();
  parts.retired = std::make_shared<RetireQueue>();
  parts.stats = std::make_shared<MixerStats>();
  parts.mixer = std::make_unique<Mixer>();
  Mixer& m = *parts.mixer;
  m.reverb = reverb::new_reverb(sample_rate);
  m.sample_rate = sample_rate;
  // Queues and stats are shared with the caller, so neither side has to outlive the other.
  m.commands = parts.commands;
  m.retired = parts.retired;
  m.stats = parts.stats;
  // Definitions beyond the last channel are ignored, and channels without one keep their default
  // setup.
  const std::size_t count = std::min(channels.size(), kMaxChannels);
  for (std::size_t i = 0; i < count; ++i) {
    const ChannelDef& def = channels[i];
    m.setups[i] = {static_cast<std::uint8_t>(def.spatial ? 1 : 0), static_cast<std::uint8_t>(def.restricted ? 1 : 0),
                   def.priority, def.max_voices};
  }
  return parts;
}

void mix(Mixer& mixer, std::span<float> out) {
  // Each piece drains the command queue again, so a command that arrives during a long call can
  // take effect within it. An empty output applies nothing. The piece size has to be even, or a
  // later piece would begin on a right-hand sample.
  for (std::size_t start = 0; start < out.size(); start += kMaxBlockSamples) {
    mix_block(mixer, out.subspan(start, std::min(kMaxBlockSamples, out.size() - start)));
  }
}

void apply(Mixer& m, AudioCommand&& command) {
  std::visit(
      [&m](auto&& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::Play>) {
          play(m, std::move(c));
        } else if constexpr (std::is_same_v<C, command::Stop>) {
          // An id that is no longer in the pool is ignored: a voice may have ended while the
          // command was on its way.
          if (Voice* v = find_voice(m, c.voice_id)) fade_out(m, *v, kStopFadeMs);
        } else if constexpr (std::is_same_v<C, command::StopFade>) {
          if (Voice* v = find_voice(m, c.voice_id)) fade_out(m, *v, c.fade_ms);
        } else if constexpr (std::is_same_v<C, command::StopEntity>) {
          for (Voice& v : m.voices) {
            // The number is compared as it stands, so -1 stops the voices that belong to no
            // entity.
            if (!v.is_free() && v.entity == c.entity) fade_out(m, v, kStopFadeMs);
          }
        } else if constexpr (std::is_same_v<C, command::SetVoicePosition>) {
          Voice* v = find_voice(m, c.voice_id);
          if (v != nullptr && v->state == VoiceState::Positional) v->position = c.position;
        } else if constexpr (std::is_same_v<C, command::SetVoiceVolume>) {
          if (Voice* v = find_voice(m, c.voice_id)) v->volume = non_negative(c.volume);
        } else if constexpr (std::is_same_v<C, command::SetVoiceVolumePitch>) {
          if (Voice* v = find_voice(m, c.voice_id)) {
            v->volume = non_negative(c.volume);
            v->step = step_for(v->source_rate, c.pitch, m.sample_rate);
          }
        } else if constexpr (std::is_same_v<C, command::StopAll>) {
          stop_all(m);
        } else if constexpr (std::is_same_v<C, command::FadeTo>) {
          const float target = non_negative(c.target);
          m.overall_fade.target = target;
          if (c.ms > 0) {
            // Signed and per millisecond: from 1 to 0.25 over 300 ms is -0.0025. The branch for 0
            // ms avoids the division and jumps to the target.
            m.overall_fade.step = (target - m.overall_fade.current) / static_cast<float>(c.ms);
          } else {
            m.overall_fade.current = target;
            m.overall_fade.step = 0;
          }
        } else if constexpr (std::is_same_v<C, command::SetMasterVolume>) {
          // Full volume is a gain of 0.75, so with the overall fade at 1 a mixed sum of up to
          // about 1.33 passes the final clamp unchanged.
          m.master_gain = clamp_unit(c.volume) * 0.75f;
        } else if constexpr (std::is_same_v<C, command::SetSlaveFadeTime>) {
          m.slave_fade_ms = static_cast<float>(c.ms);
        } else if constexpr (std::is_same_v<C, command::SetReverbEnabled>) {
          m.reverb_enabled = c.enabled != 0;
        } else if constexpr (std::is_same_v<C, command::SetListener>) {
          m.listener_position = c.listener_position;
          m.listener_left = c.listener_left;
        } else if constexpr (std::is_same_v<C, command::SetReverb>) {
          set_reverb(m, c);
        } else if constexpr (std::is_same_v<C, command::SetChannelEq>) {
          set_channel_eq(m, c);
        } else if constexpr (std::is_same_v<C, command::SetChannelVolumes>) {
          set_channel_volumes(m, c);
        } else if constexpr (std::is_same_v<C, command::ClearChannelVolumes>) {
          clear_channel_volumes(m, c.level, c.fade_ms);
        } else {
          // A kind added to the variant without a branch of its own stops the build here and is
          // not mistaken for a fade.
          static_assert(std::is_same_v<C, command::FadeChannelsIn>);
          fade_channels_in(m, c.ms);
        }
      },
      std::move(command));
}

void retire(Mixer& m, Voice& v, bool ended) {
  v.state = VoiceState::Free;
  // Both pointers lead into the source that is moved away next, so they are cleared first.
  v.samples = nullptr;
  v.stream = nullptr;
  VoiceRetired notice{std::move(v.source), v.id, static_cast<std::uint8_t>(ended ? 1 : 0)};
  // Leaves the free slot without a source, so it keeps no sound or ring alive until its next use.
  v.source = PlaySource{};
  (void)m.retired->try_push(std::move(notice));
}

float channel_volume(const MixerStats& stats) { return stats.level.load(std::memory_order_relaxed); }
float sampled_channel_volume(const MixerStats& stats) { return stats.sampled_level.load(std::memory_order_relaxed); }
// Reads and resets in one step, so a peak stored by the mixer cannot slip in between and be lost.
// Each call returns the largest peak since the one before.
float take_peak(MixerStats& stats) { return stats.peak.exchange(0, std::memory_order_relaxed); }

}  // namespace audio::mixer
