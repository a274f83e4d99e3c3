// The client's entity-event scan over what a server controls: the effect-tag entries and effect names of
// its config strings (the lines before the first empty one: tags, then names after a line "--"), then
// snapshots of entity states cut from the remaining bytes, each scanned in turn with the same state.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "client/events/events.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  const std::size_t split = text.find("\n\n");
  const std::string_view strings = text.substr(0, split == std::string_view::npos ? text.size() : split);
  const std::string_view rest = split == std::string_view::npos ? std::string_view() : text.substr(split + 2);

  events::EventState state;
  bool names = false;
  std::size_t slot = 1;
  for (const std::string_view line : fuzz::split(strings, '\n', 300)) {
    if (line == "--") {
      names = true;
    } else if (names) {
      state.effect_names.emplace_back(line);
    } else if (slot <= events::kEffectTagSlots) {
      state.effect_tags.slots[slot++] = line;
    }
  }

  // Each entity is its number, type, event, parameter, sequence, three earlier events and four flag bytes.
  constexpr std::size_t kEntityBytes = 14;
  net::SnapshotFrame frame;
  std::int32_t time = 1000;
  std::vector<events::EntityEvent> out;
  for (std::size_t at = 0; at + kEntityBytes <= rest.size(); at += kEntityBytes) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(rest.data() + at);
    if (b[0] == 0xFF) {  // ends a snapshot
      std::ranges::sort(frame.entities, {}, &net::EntityState::number);
      frame.server_time = time;
      time = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{time} + b[1] * 50 - 1000, -1000000, 1000000));
      out.clear();
      events::scan_snapshot(state, frame, out);
      frame.entities.clear();
      continue;
    }
    net::EntityState e = net::snapshot::new_entity_state(static_cast<std::uint16_t>((b[0] << 8 | b[1]) % 1024));
    if (std::ranges::any_of(frame.entities, [&](const net::EntityState& s) { return s.number == e.number; })) continue;
    e.type = b[2] % 12;
    e.event = b[3];
    e.event_parm = b[4];
    e.event_sequence = b[5];
    std::memcpy(e.older_events, b + 6, 3);
    std::memcpy(e.older_event_parms, b + 6, 3);
    e.flags = static_cast<std::uint32_t>(b[9]) << 16 | b[10];
    e.model = b[11];
    e.param_a = static_cast<std::uint32_t>(time - b[12] * 4);
    e.param_b = static_cast<std::uint32_t>(time + b[13] * 4);
    e.velocity[1] = static_cast<float>(b[12]) * 1e30f;
    frame.entities.push_back(e);
  }
  return 0;
}
