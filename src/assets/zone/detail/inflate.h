// The inflating body reader: a zlib stream (RFC 1950) read from another source through its own 32 KiB
// input buffer. Damaged data and compressed data that stops before the zlib stream's end are i/o errors.
#pragma once

#include <memory>

#include "assets/zone/source.h"

namespace assets::zone {

std::unique_ptr<ByteSource> make_inflate_source(std::unique_ptr<ByteSource> compressed);

}  // namespace assets::zone
