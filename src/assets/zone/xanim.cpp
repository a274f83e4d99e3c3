/*
 * Decodes a skeletal animation from the zone stream into an XAnimParts. The body reader takes the
 * counts, flags and ten presence words from the 88-byte header, then reads the arrays in stream
 * order, which differs from the order of their words. The arrays go through take and take_bytes,
 * which check the size and allocate from the current block; the optional delta part has its own
 * nested readers. Whether frame indices are bytes or 16-bit values is decided once, from the frame
 * count, and handed to every index read.
 */
#include "assets/zone/xanim.h"

#include <cstring>

#include "assets/zone/shared_ref.h"

namespace assets::zone::zone_stream {
namespace {

// Inside an animation a pointer either leads to data that follows now or to nothing.
ZoneResult<bool> anim_ptr(RecordCursor& cursor) {
  const std::uint32_t word = read_u32(cursor);
  if (word == 0) return false;
  if (word == 0xFFFFFFFFu) return true;
  // Any other word, an address included, is refused, and the error carries the raw word.
  return std::unexpected(ZoneError::bad_pointer(word));
}

// The size comes in as 64 bits so that a large count cannot wrap before the check. For example,
// 0x80000000 two-byte values need 0x100000000 bytes, which is refused here; in 32 bits that
// product would be 0.
ZoneResult<std::vector<std::uint8_t>> take_bytes(ZoneStream& stream, std::uint64_t size, std::uint32_t alignment) {
  if (size > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("array too large"));
  auto data = alloc_block_data(stream, alignment, static_cast<std::uint32_t>(size));
  if (!data) return std::unexpected(std::move(data.error()));
  return std::move(data->bytes);
}

// count plain little-endian values placed at the alignment, when the data is there.
template <class E>
ZoneResult<std::vector<E>> take(ZoneStream& stream, bool present, std::uint32_t count, std::uint32_t alignment) {
  // An absent array consumes nothing and comes back empty, even if the header gives it a nonzero
  // count.
  if (!present) return std::vector<E>();
  auto bytes = take_bytes(stream, std::uint64_t{count} * sizeof(E), alignment);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::vector<E> out(count);
  // The stored bytes are copied without swapping, so this relies on a little-endian host and on
  // element types without padding. The count is tested because an empty vector's data() may be
  // null, which memcpy must not be given.
  if (count > 0) std::memcpy(out.data(), bytes->data(), bytes->size());
  return out;
}

// There is no bounds check: the caller must have at least at + 12 bytes. The callers here pass a
// 12-byte buffer at 0, or a 28-byte one at 0 and 12.
std::array<float, 3> vec3_of(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::array<float, 3> v;
  std::memcpy(v.data(), bytes.data() + at, 12);
  return v;
}

// Reads a 4-byte head and then one of two forms. With size 0 a single 12-byte vector follows and
// the index and frame tables stay unset. Otherwise a 28-byte record follows, then the indices,
// then the frames if their word says they are there.
ZoneResult<AnimDeltaTrans> read_delta_trans(ZoneStream& stream, bool wide) {
  auto head = alloc_block_data(stream, 4, 4);
  if (!head) return std::unexpected(std::move(head.error()));
  RecordCursor h = cursor(*head);
  AnimDeltaTrans trans;
  trans.size = read_u16(h);
  trans.small_trans = read_u8(h) != 0;
  if (trans.size == 0) {
    auto frame0 = take_bytes(stream, 12, 1);
    if (!frame0) return std::unexpected(std::move(frame0.error()));
    trans.frame0 = vec3_of(*frame0, 0);
    return trans;
  }
  // The record is two 12-byte vectors and the frames word. Alignment 1 places it directly after
  // the head.
  auto record = alloc_block_data(stream, 1, 28);
  if (!record) return std::unexpected(std::move(record.error()));
  trans.mins = vec3_of(record->bytes, 0);
  trans.frame_size = vec3_of(record->bytes, 12);
  RecordCursor frames_word = cursor(*record);
  // Steps over mins and frame_size (2 x 12 bytes) to the frames word.
  frames_word.position = 24;
  auto frames_present = anim_ptr(frames_word);
  if (!frames_present) return std::unexpected(frames_present.error());
  // The stored size is one less than the number of keys, and the result needs more than 16 bits:
  // 65535 means 65536 keys.
  const std::uint32_t keys = std::uint32_t{trans.size} + 1;
  // The indices are read whether or not frames follow; making them depend on the frames word would
  // put later reads out of step with the stream.
  auto indices = read_anim_indices(stream, wide, keys, 1);
  if (!indices) return std::unexpected(std::move(indices.error()));
  trans.indices = std::move(*indices);
  if (*frames_present) {
    // The flag picks both the element width and the alignment. With size 4 there are 5 keys, which
    // take 15 bytes at alignment 1 when small, or 30 bytes at alignment 4 when not.
    if (trans.small_trans) {
      auto frames = take<std::array<std::uint8_t, 3>>(stream, true, keys, 1);
      if (!frames) return std::unexpected(std::move(frames.error()));
      trans.frames = std::move(*frames);
    } else {
      auto frames = take<std::array<std::uint16_t, 3>>(stream, true, keys, 4);
      if (!frames) return std::unexpected(std::move(frames.error()));
      trans.frames = std::move(*frames);
    }
  }
  return trans;
}

// Follows the same scheme as read_delta_trans, but has no small form, and its record is only the
// 4-byte frames word. With size 0 a single pair of 16-bit values follows instead.
ZoneResult<AnimDeltaQuat> read_delta_quat(ZoneStream& stream, bool wide) {
  auto head = alloc_block_data(stream, 4, 4);
  if (!head) return std::unexpected(std::move(head.error()));
  RecordCursor h = cursor(*head);
  AnimDeltaQuat quat;
  quat.size = read_u16(h);
  if (quat.size == 0) {
    auto frame0 = take<std::int16_t>(stream, true, 2, 1);
    if (!frame0) return std::unexpected(std::move(frame0.error()));
    // Both elements exist here: take was asked for 2 values as present, so it returned exactly two
    // or an error.
    quat.frame0 = {(*frame0)[0], (*frame0)[1]};
    return quat;
  }
  auto record = alloc_block_data(stream, 1, 4);
  if (!record) return std::unexpected(std::move(record.error()));
  RecordCursor frames_word = cursor(*record);
  auto frames_present = anim_ptr(frames_word);
  if (!frames_present) return std::unexpected(frames_present.error());
  const std::uint32_t keys = std::uint32_t{quat.size} + 1;
  auto indices = read_anim_indices(stream, wide, keys, 1);
  if (!indices) return std::unexpected(std::move(indices.error()));
  quat.indices = std::move(*indices);
  // When the frames are absent, take reads nothing and the vector stays empty, while the indices
  // above are still filled.
  auto frames = take<std::array<std::int16_t, 2>>(stream, *frames_present, keys, 4);
  if (!frames) return std::unexpected(std::move(frames.error()));
  quat.frames = std::move(*frames);
  return quat;
}

// Both presence words are read before either part, because the two words sit together in one
// 8-byte record and the data comes after it: translation first, then rotation.
ZoneResult<AnimDeltaPart> read_anim_delta_part(ZoneStream& stream, bool wide) {
  auto record = alloc_block_data(stream, 4, 8);
  if (!record) return std::unexpected(std::move(record.error()));
  RecordCursor words = cursor(*record);
  auto trans_present = anim_ptr(words);
  if (!trans_present) return std::unexpected(trans_present.error());
  auto quat_present = anim_ptr(words);
  if (!quat_present) return std::unexpected(quat_present.error());
  AnimDeltaPart part;
  if (*trans_present) {
    auto trans = read_delta_trans(stream, wide);
    if (!trans) return std::unexpected(std::move(trans.error()));
    part.trans = std::move(*trans);
  }
  if (*quat_present) {
    auto quat = read_delta_quat(stream, wide);
    if (!quat) return std::unexpected(std::move(quat.error()));
    part.quat = std::move(*quat);
  }
  return part;
}

ZoneResult<XAnimParts> read_xanimparts_body(ZoneStream& stream, RecordCursor& header) {
  // The name word goes through read_ptr and not anim_ptr, so it is not limited to the
  // present-or-absent rule that the ten words below follow.
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  XAnimParts anim;
  // The array counts stay local: once the arrays are read, each vector carries its own length.
  const std::uint16_t data_byte_count = read_u16(header);
  const std::uint16_t data_short_count = read_u16(header);
  const std::uint16_t data_int_count = read_u16(header);
  const std::uint16_t random_byte_count = read_u16(header);
  const std::uint16_t random_int_count = read_u16(header);
  anim.num_frames = read_u16(header);
  anim.looping = read_u8(header) != 0;
  anim.delta_flag = read_u8(header) != 0;
  for (auto& c : anim.bone_count) c = read_u8(header);
  const std::uint8_t notify_count = read_u8(header);
  anim.part_code = read_u8(header);
  anim.spare_flag = read_u8(header) != 0;
  // Skips the byte at offset 31 so that the 32-bit counts start at 32.
  header.position += 1;
  const std::uint32_t random_short_count = read_u32(header);
  const std::uint32_t index_count = read_u32(header);
  for (float& f : anim.rate_values) f = read_f32(header);
  // names, data_byte, data_short, data_int, random_data_short, random_data_byte, random_data_int,
  // indices, notify, delta_part
  std::array<bool, 10> present{};
  // The ten words fill offsets 48 to 87 and complete the header. All of them are read before any
  // array, so a bad word is refused before anything is allocated for the animation's data.
  for (bool& p : present) {
    auto word = anim_ptr(header);
    if (!word) return std::unexpected(word.error());
    p = *word;
  }
  // 255 frames still use byte indices; 256 and above use 16-bit ones. The delta part has to get
  // the same flag, or its index tables would be read at the wrong width.
  const bool wide = anim.num_frames >= XAnimParts::kWideFrames;

  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  anim.name = std::move(*name);
  // From here the order is that of the stream, not of the header words: names, notes and delta
  // part come first, then the six data arrays, then the indices. Moving a block changes which
  // bytes every later one receives.
  auto names = take<std::uint16_t>(stream, present[0], anim.bone_count[9], 2);
  if (!names) return std::unexpected(std::move(names.error()));
  anim.names = std::move(*names);
  if (present[8]) {
    // A note takes 8 bytes: a 16-bit name, 2 skipped bytes and a 32-bit time. Three notes
    // therefore need 24 bytes.
    auto notes = take_bytes(stream, std::uint64_t{notify_count} * 8, 4);
    if (!notes) return std::unexpected(std::move(notes.error()));
    RecordCursor c{*notes, 0, 0, RecordCursor::kNoBlock};
    for (std::uint32_t i = 0; i < notify_count; ++i) {
      AnimNotify note;
      note.name = read_u16(c);
      c.position += 2;
      note.time = read_u32(c);
      anim.notify.push_back(note);
    }
  }
  if (present[9]) {
    auto delta = read_anim_delta_part(stream, wide);
    if (!delta) return std::unexpected(std::move(delta.error()));
    anim.delta_part = std::move(*delta);
  }
  auto data_byte = take<std::uint8_t>(stream, present[1], data_byte_count, 1);
  if (!data_byte) return std::unexpected(std::move(data_byte.error()));
  anim.data_byte = std::move(*data_byte);
  auto data_short = take<std::int16_t>(stream, present[2], data_short_count, 2);
  if (!data_short) return std::unexpected(std::move(data_short.error()));
  anim.data_short = std::move(*data_short);
  auto data_int = take<std::int32_t>(stream, present[3], data_int_count, 4);
  if (!data_int) return std::unexpected(std::move(data_int.error()));
  anim.data_int = std::move(*data_int);
  auto random_short = take<std::int16_t>(stream, present[4], random_short_count, 2);
  if (!random_short) return std::unexpected(std::move(random_short.error()));
  anim.random_data_short = std::move(*random_short);
  auto random_byte = take<std::uint8_t>(stream, present[5], random_byte_count, 1);
  if (!random_byte) return std::unexpected(std::move(random_byte.error()));
  anim.random_data_byte = std::move(*random_byte);
  auto random_int = take<std::int32_t>(stream, present[6], random_int_count, 4);
  if (!random_int) return std::unexpected(std::move(random_int.error()));
  anim.random_data_int = std::move(*random_int);
  if (present[7]) {
    // Here 16-bit indices are aligned to 2, whereas the delta readers ask for alignment 1 at
    // either width. If the word was null, anim.indices keeps its unset state and index_count is
    // ignored.
    auto indices = read_anim_indices(stream, wide, index_count, wide ? 2 : 1);
    if (!indices) return std::unexpected(std::move(indices.error()));
    anim.indices = std::move(*indices);
  }
  return anim;
}

}  // namespace

// Selects the variant's alternative by width. Even a count of 0 yields an empty vector of that
// width, which stays distinct from the unset state of a table that was never read.
ZoneResult<AnimIndices> read_anim_indices(ZoneStream& stream, bool wide, std::uint32_t count,
                                          std::uint32_t alignment) {
  if (wide) {
    auto values = take<std::uint16_t>(stream, true, count, alignment);
    if (!values) return std::unexpected(std::move(values.error()));
    return AnimIndices(std::move(*values));
  }
  auto values = take<std::uint8_t>(stream, true, count, alignment);
  if (!values) return std::unexpected(std::move(values.error()));
  return AnimIndices(std::move(*values));
}

ZoneResult<std::shared_ptr<const XAnimParts>> read_xanimparts_ref(ZoneStream& stream, ZonePointer pointer,
                                                                  std::uint32_t alignment, std::uint32_t header_size) {
  return read_asset<XAnimParts>(stream, std::nullopt, pointer, alignment, header_size, true, read_xanimparts_body);
}

ZoneResult<std::shared_ptr<const XAnimParts>> read_xanimparts_asset(ZoneStream& stream, ZonePointer pointer,
                                                                    std::uint32_t header_size) {
  return read_xanimparts_ref(stream, pointer, 4, header_size);
}

}  // namespace assets::zone::zone_stream
