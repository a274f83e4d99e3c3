// Reading a zone body to its end without decoding it: what a consumer does to learn the inflated size of a
// zone whose assets it cannot all decode. Kept apart from stream.h, which nearly every reader includes.
#pragma once

#include <cstdint>

#include "assets/zone/stream.h"

namespace assets::zone::zone_stream {

// Reads the rest of the body to its end; the count of body bytes consumed since the start.
ZoneResult<std::uint64_t> drain(ZoneStream& stream);

}  // namespace assets::zone::zone_stream
