/*
 * Turns a pointer to a name-only record into a shared NameRecord: read_sub_record handles the
 * pointer and the header, and the lambda supplies the body, taking the name's pointer from the
 * header and then its text from the stream.
 */
#include "assets/zone/name_ref.h"

#include "assets/zone/shared_ref.h"

namespace assets::zone::zone_stream {

ZoneResult<std::shared_ptr<const NameRecord>> read_name_ref(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t alignment, std::uint32_t header_size) {
  return read_sub_record<NameRecord>(stream, pointer, alignment, header_size,
                                     [](ZoneStream& s, RecordCursor& header) -> ZoneResult<NameRecord> {
                                       auto name = read_ptr(header);
                                       if (!name) return std::unexpected(name.error());
                                       // A failed text read is returned as the error of the whole
                                       // record.
                                       auto text = read_cstring(s, *name);
                                       if (!text) return std::unexpected(text.error());
                                       return NameRecord{std::move(*text)};
                                     });
}

}  // namespace assets::zone::zone_stream
