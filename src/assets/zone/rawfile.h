// Raw files: named files carried whole inside a zone (scripts, configuration texts) that the server's
// content loading and the client look up by name. They arrive only as entries of a zone's asset list.
#pragma once

#include <cstdint>
#include <memory>

#include "assets/zone/stream.h"
#include "util/byte_list.h"

namespace assets::zone {

struct RawFile {
  SharedText name;
  // The file's bytes followed by the one byte the zone stores after them (normally its terminating zero).
  // A byte list, so the inflate writes them where they stay without a clearing pass first.
  util::ByteList data;
};

namespace zone_stream {

// The body of a raw file from its 12 header bytes, with the Virtual block current.
ZoneResult<RawFile> read_rawfile(ZoneStream& stream, RecordCursor& header);
// A raw file in the asset form, without a caller alias and without the database; also the asset-list entry
// of type 31 (alignment 4, header 12).
ZoneResult<std::shared_ptr<const RawFile>> read_rawfile_ref(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t alignment, std::uint32_t header_size);

}  // namespace zone_stream
}  // namespace assets::zone
