// The one door through which the readers of this module reach an effect definition. Clip maps (a dynamic
// entity's destruction effect) and weapons refer to effects by this call alone, so the effect reader plugs
// in here and nowhere else.
#pragma once

#include <memory>
#include <optional>

#include "assets/zone/stream.h"

namespace assets::zone {

struct FxEffectDef;

namespace zone_stream {

inline constexpr std::uint32_t kFxEffectDefHeaderSize = 32;

// The asset form of an effect reference (header 32 bytes, alignment 4). `alias` is the address of the
// pointer field when later address words may name the effect through it.
ZoneResult<std::shared_ptr<const FxEffectDef>> read_effect_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                               ZonePointer pointer);

}  // namespace zone_stream
}  // namespace assets::zone
