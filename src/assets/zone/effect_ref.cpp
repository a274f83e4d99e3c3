#include "assets/zone/effect_ref.h"

namespace assets::zone::zone_stream {

// TODO(effects): until the effect definition reader lands, an effect written in the stream cannot be read
// past, so it ends the read as an unsupported asset; null and address words resolve as for any shared
// record. The effect reader's own reference reader replaces this body.
ZoneResult<std::shared_ptr<const FxEffectDef>> read_effect_ref(ZoneStream& stream, std::optional<Addr>,
                                                               ZonePointer pointer) {
  if (pointer.is_null()) return std::shared_ptr<const FxEffectDef>();
  if (pointer.is_addr()) return lookup_shared<FxEffectDef>(stream, pointer.addr());
  return std::unexpected(ZoneError::unsupported(AssetType::Fx));
}

}  // namespace assets::zone::zone_stream
