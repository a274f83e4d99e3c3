#include "assets/zone/rawfile.h"

#include "assets/zone/shared_ref.h"

namespace assets::zone::zone_stream {

ZoneResult<RawFile> read_rawfile(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  const auto length = static_cast<std::int32_t>(read_u32(header));
  auto data_ptr = read_ptr(header);
  if (!data_ptr) return std::unexpected(data_ptr.error());
  if (length < 0) return std::unexpected(ZoneError::invalid("negative rawfile length"));

  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  RawFile file{std::move(*name), {}};
  if (data_ptr->is_null()) return file;
  // Raw-file data is never shared: an address is refused like an insert.
  if (!data_ptr->is_inline()) return std::unexpected(ZoneError::bad_pointer(data_ptr->word()));
  // Read whatever the keep flag says: consumers look raw files up by name and need their bytes.
  auto placed = read_block_values(stream, 1, static_cast<std::uint32_t>(length) + 1, file.data);
  if (!placed) return std::unexpected(placed.error());
  return file;
}

ZoneResult<std::shared_ptr<const RawFile>> read_rawfile_ref(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t alignment, std::uint32_t header_size) {
  return read_asset<RawFile>(stream, std::nullopt, pointer, alignment, header_size, true, read_rawfile);
}

}  // namespace assets::zone::zone_stream
