// Effects bolted to an entity's tag (a muzzle flash at "tag_flash", brass at "tag_brass", a knife hit): each
// update moves every bolted effect to where its tag now is, from the tag records the snapshots refresh, and
// forgets the effects that have ended. An entity whose tag record is missing leaves its effects where they
// are. Only the client uses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fx/system.h"

namespace effects {

// Tag slots of a tag record.
inline constexpr std::uint8_t kFlashTag = 0;  // "tag_flash"
inline constexpr std::uint8_t kBrassTag = 1;  // "tag_brass"
inline constexpr std::uint8_t kKnifeTag = 2;  // where knife hits attach
inline constexpr std::size_t kTagSlots = 3;

struct BoltedEffect {
  fx::Handle effect = 0;
  std::uint16_t entity = 0;
  std::uint8_t tag_slot = kFlashTag;
  bool operator==(const BoltedEffect&) const = default;
};

struct TagPlacement {
  std::uint32_t present = 0;  // 1 when the snapshot placed the tag
  fx::FxPlacement placement{};
};

// One entity's tags, one per slot.
struct TagRecord {
  std::array<TagPlacement, kTagSlots> slots{};
};

// The client's effects: the effect pool, the bolted effects and the tag records they follow. The local
// player's tags are kept apart from the other entities'.
struct ClientEffects {
  fx::FxSystem system;
  std::vector<BoltedEffect> bolted{};
  std::int16_t local_client = -1;  // none yet
  std::optional<TagRecord> local_tags{};
  std::unordered_map<std::uint16_t, TagRecord> tags{};
};

// Drops the entries whose effect the pool no longer holds and moves the others to their tags; the kept
// entries keep their order. The update runs it on the list it takes out of `effects`.
void follow_bolted(std::vector<BoltedEffect>& bolted, ClientEffects& effects);

}  // namespace effects
