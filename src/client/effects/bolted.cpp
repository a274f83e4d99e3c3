#include "client/effects/bolted.h"

#include "fx/place.h"

namespace effects {
namespace {

const TagRecord* tag_record(const ClientEffects& effects, std::uint16_t entity) {
  // Compared as numbers: the local client number -1 (none yet) matches no entity.
  if (static_cast<int>(entity) == static_cast<int>(effects.local_client)) {
    return effects.local_tags ? &*effects.local_tags : nullptr;
  }
  const auto it = effects.tags.find(entity);
  return it == effects.tags.end() ? nullptr : &it->second;
}

}  // namespace

void follow_bolted(std::vector<BoltedEffect>& bolted, ClientEffects& effects) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < bolted.size(); ++i) {
    const BoltedEffect entry = bolted[i];
    if (!fx::find_slot(effects.system, entry.effect)) continue;
    const TagRecord* record = tag_record(effects, entry.entity);
    if (record != nullptr && entry.tag_slot < kTagSlots) {
      const TagPlacement& tag = record->slots[entry.tag_slot];
      if (tag.present != 0) fx::move_to(effects.system, entry.effect, tag.placement);
    }
    bolted[kept++] = entry;
  }
  bolted.resize(kept);
}

}  // namespace effects
