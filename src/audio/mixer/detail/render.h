// Between the mixer's block and its voice rendering: the voices' samples for a block, and a voice leaving
// the pool. For the mixer's own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/mixer/mixer.h"

namespace audio::mixer {

// Every voice that is not free, in slot order, for a block of `frames` frames added into `block` and the
// send buffer. Returns the underrun samples; `ended` counts the voices that left the pool.
std::uint64_t render_voices(Mixer& mixer, std::span<float> block, std::size_t frames, std::uint32_t& ended);
// How steady voices are rendered: frame by frame like every other voice, or side by side through the loops
// built for plain SSE2 (or the machine's own vectors elsewhere) or for AVX2. The mixer takes the fastest the
// processor runs; tests compare them. The choice holds for every mixer in the process.
enum class LaneLoops { FrameByFrame, Plain, Avx2 };
bool runs_here(LaneLoops loops);
void use_lane_loops(LaneLoops loops);

// Takes the voice out of the pool and hands its source back through the retire queue (released here when
// the queue is full).
void retire(Mixer& mixer, Voice& voice, bool ended);

}  // namespace audio::mixer
