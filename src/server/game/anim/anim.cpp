#include "server/game/anim/anim.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "content/registry.h"

namespace server::anim {
namespace {

// A looping animation far shorter than the step would wrap for ever in float time: past this many wraps in
// one call the step ends without an event.
constexpr int kMaxWraps = 256;

enum class CandidateKind : std::uint8_t { Note, Wrap, End };

struct Candidate {
  CandidateKind kind = CandidateKind::Note;
  std::size_t entry = 0;
  std::size_t note = 0;
  float time = 0.0f;
};

bool advances(const AnimEntry& e) { return e.animation != nullptr && e.rate > 0.0f && e.animation->length > 0.0f; }

const std::shared_ptr<const std::string>& end_name() {
  static const auto name = std::make_shared<const std::string>("end");
  return name;
}

// The first event in the step: the earliest, and of equal times the first found (entry order, then note
// order, then wrap or end).
std::optional<Candidate> first_event(std::span<const AnimEntry> entries, float dt) {
  std::optional<Candidate> best;
  const auto offer = [&best](Candidate c) {
    if (!best || c.time < best->time) best = c;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AnimEntry& e = entries[i];
    if (!advances(e)) continue;
    const content::AnimInfo& info = *e.animation;
    const float reached = std::min(e.time + dt * e.rate / info.length, 1.0f);
    for (std::size_t n = 0; n < info.notetracks.size(); ++n) {
      const float h = info.notetracks[n].time;
      if (h > e.time && h <= reached) offer({CandidateKind::Note, i, n, (h - e.time) * info.length / e.rate});
    }
    if (reached >= 1.0f && (info.looping != 0 || e.ended == 0)) {
      const CandidateKind kind = info.looping != 0 ? CandidateKind::Wrap : CandidateKind::End;
      offer({kind, i, 0, (1.0f - e.time) * info.length / e.rate});
    }
  }
  return best;
}

}  // namespace

std::optional<AnimEvent> advance_tree(std::span<AnimEntry> entries, float seconds) {
  // What is left of a frame after its events can come out a hair below zero; no clock runs backwards.
  if (!(seconds > 0.0f)) return std::nullopt;
  float dt = seconds;
  float before = 0.0f;  // the time the wraps of this call have taken
  for (int wraps = 0; wraps <= kMaxWraps; ++wraps) {
    const std::optional<Candidate> c = first_event(entries, dt);
    const float s = c ? std::min(c->time, dt) : dt;
    for (AnimEntry& e : entries) {
      if (advances(e)) e.time = std::min(e.time + s * e.rate / e.animation->length, 1.0f);
    }
    if (!c) return std::nullopt;

    AnimEntry& e = entries[c->entry];
    if (c->kind == CandidateKind::Wrap) {
      e.time = 0.0f;
      dt -= c->time;
      before += c->time;
      continue;
    }
    std::shared_ptr<const std::string> note = end_name();
    if (c->kind == CandidateKind::End) {
      e.time = 1.0f;
    } else {
      // The note's own time: a later note of the same name must not wind the clock back to an earlier one.
      const content::Notetrack& track = e.animation->notetracks[c->note];
      e.time = track.time;
      note = track.name;
    }
    if (note != nullptr && *note == "end" && e.time >= 1.0f) e.ended = 1;
    return AnimEvent{e.notify_name, note, before + s};
  }
  return std::nullopt;
}

}  // namespace server::anim
