// The inflating body reader: a zlib stream (RFC 1950) read from another source through its own 32 KiB
// input buffer, straight into the caller's buffer. Damaged data, a failed Adler-32 check and compressed
// data that stops before the zlib stream's end are i/o errors. ISA-L does the work; the zlib form gives
// the same bytes and the same errors, and stays as the reference the tests and benchmarks compare with.
#pragma once

#include <memory>

#include "assets/zone/source.h"

namespace assets::zone {

std::unique_ptr<ByteSource> make_inflate_source(std::unique_ptr<ByteSource> compressed,
                                                Inflater inflater = Inflater::Isal);

}  // namespace assets::zone
