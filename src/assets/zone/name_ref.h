// Records that only name another asset: four bytes holding a pointer to the name. Weapons refer to some
// assets this way; the record is shared by its own address like any plain sub-record.
#pragma once

#include <cstdint>
#include <memory>

#include "assets/zone/stream.h"

namespace assets::zone {

struct NameRecord {
  SharedText name;
};

namespace zone_stream {

ZoneResult<std::shared_ptr<const NameRecord>> read_name_ref(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t alignment, std::uint32_t header_size);

}  // namespace zone_stream
}  // namespace assets::zone
