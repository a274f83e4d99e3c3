/*
 * Turns the bytes of sound records into shared alias lists, curves, loaded samples, sound files
 * and speaker maps. Each body function decodes the fixed fields of its record from a cursor and
 * fetches what the pointers lead to from the stream, in a set order that has to match the zone's
 * layout. The asset and ref functions at the end pass these bodies to the generic readers, which
 * call them back. A sound leads to its aliases, and an alias to its texts, sound file, curve and
 * speaker map. The first error met is returned at once and the partly built record is dropped.
 */
#include "assets/zone/sound.h"

#include "assets/zone/shared_ref.h"

namespace assets::zone {

std::shared_ptr<const Sound> db::DbKind<Sound>::make_named(const Sound&, SharedText name) {
  return std::make_shared<const Sound>(Sound{std::move(name), zone_stream::empty_array<SoundAlias>()});
}

namespace zone_stream {

// Takes 6 x 16 = 96 bytes from the cursor, whatever the levels' own counts say.
std::array<SpeakerLevels, 6> read_speaker_levels6(RecordCursor& cursor) {
  std::array<SpeakerLevels, 6> out;
  for (auto& levels : out) {
    levels.speaker = read_u32(cursor);
    levels.level_count = read_u32(cursor);
    // Braces evaluate their items from left to right, so the first word read lands in levels[0];
    // arguments of an ordinary function call would carry no such promise.
    levels.levels = {read_u32(cursor), read_u32(cursor)};
  }
  return out;
}

// Two maps of 4 + 96 bytes make a row of 200. All six entries are read even when entry_count is
// smaller, which keeps the cursor in step with the record.
ChannelMapRow read_channel_map_row(RecordCursor& cursor) {
  ChannelMapRow row;
  for (auto& map : row) {
    map.entry_count = read_u32(cursor);
    map.entries = read_speaker_levels6(cursor);
  }
  return row;
}

// All eight knots are taken, 64 bytes, however many the curve uses. The braces fix the order
// within a pair: first value, then second.
std::array<F32Pair, kSoundCurveKnots> read_sound_curve_knots(RecordCursor& cursor) {
  std::array<F32Pair, kSoundCurveKnots> knots;
  for (auto& knot : knots) knot = {read_f32(cursor), read_f32(cursor)};
  return knots;
}

std::array<std::uint32_t, 6> read_words6(RecordCursor& cursor) {
  std::array<std::uint32_t, 6> words;
  for (auto& w : words) w = read_u32(cursor);
  return words;
}

std::array<std::uint32_t, 4> read_words4(RecordCursor& cursor) {
  std::array<std::uint32_t, 4> words;
  for (auto& w : words) w = read_u32(cursor);
  return words;
}

namespace {

// The 72 header bytes are the name pointer, the knot count and 64 bytes of knots. The count is
// stored unchecked, since it does not steer the reading here.
ZoneResult<SoundCurve> read_sndcurve_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  SoundCurve curve;
  curve.knot_count = read_u32(header);
  curve.knots = read_sound_curve_knots(header);
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  curve.name = std::move(*name);
  return curve;
}

// The pointer decides where the samples come from: null gives the empty array whatever the length
// says, an address gives an array registered earlier, whose own size counts rather than length,
// and otherwise length bytes are taken from the stream.
ZoneResult<SharedArray<std::uint8_t>> read_sample_data(ZoneStream& stream, ZonePointer pointer, std::uint32_t length) {
  if (pointer.is_null()) return empty_array<std::uint8_t>();
  if (pointer.is_addr()) return lookup_shared<std::vector<std::uint8_t>>(stream, pointer.addr());
  // The samples only borrow Temp space.
  push_block(stream, ZoneBlock::Temp);
  // Filled only for an insert pointer. The slot is reserved before the samples are passed over,
  // but can be registered only once the array exists.
  std::optional<Addr> slot;
  if (pointer.is_insert()) {
    auto reserved = reserve_alias_slot(stream);
    if (!reserved) return std::unexpected(reserved.error());
    slot = *reserved;
  }
  auto bytes = skip_block_data(stream, 1, length);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // No bytes come back when length is zero or the data is not being kept; the result is then an
  // empty array, never a null handle.
  auto data = bytes->bytes.empty() ? empty_array<std::uint8_t>()
                                   : std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes->bytes));
  // The type named here has to be the one used by the address lookup above, because a registration
  // is found by type as well as by address.
  if (slot) register_shared<std::vector<std::uint8_t>>(stream, *slot, data);
  // Ends the Temp block pushed above, so that what is read next goes to the caller's block again.
  if (auto popped = pop_block(stream); !popped) return std::unexpected(popped.error());
  return data;
}

// Field offsets: name pointer 0, format 4, data length 12, rate 16, bits 20, channels 24, kept
// words 28 and 32, data pointer 40, which ends the header at 44. The words at 8 and 36 are stepped
// over, and without those steps each later field would be read from the wrong place.
ZoneResult<LoadedSound> read_loaded_sound_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  LoadedSound sound;
  sound.format = read_u32(header);
  header.position += 4;
  const std::uint32_t data_length = read_u32(header);
  sound.sample_rate = read_u32(header);
  sound.bits_per_sample = read_u32(header);
  sound.channel_count = read_u32(header);
  sound.kept = {read_u32(header), read_u32(header)};
  header.position += 4;
  auto data_ptr = read_ptr(header);
  if (!data_ptr) return std::unexpected(data_ptr.error());

  // The name comes before the samples in the stream, although the data length was decoded long
  // before.
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  sound.name = std::move(*name);
  auto data = read_sample_data(stream, *data_ptr, data_length);
  if (!data) return std::unexpected(std::move(data.error()));
  sound.data = std::move(*data);
  return sound;
}

// The first byte selects the layout behind the four leading bytes: 2 has a folder and a file
// pointer, 1 has a single pointer to a loaded sound. With another value the kind stays None, no
// pointer is read and the call still succeeds.
ZoneResult<SoundFile> read_sound_file_body(ZoneStream& stream, RecordCursor& header) {
  const std::uint8_t kind = read_u8(header);
  SoundFile file;
  file.exists = read_u8(header) != 0;
  header.position += 2;
  if (kind == 2) {
    file.kind = SoundFileKind::Streamed;
    auto folder_ptr = read_ptr(header);
    if (!folder_ptr) return std::unexpected(folder_ptr.error());
    // Both pointers are decoded before either string is fetched: the pointers lie in the header,
    // the strings in the stream, folder first.
    auto file_ptr = read_ptr(header);
    if (!file_ptr) return std::unexpected(file_ptr.error());
    auto folder = read_cstring(stream, *folder_ptr);
    if (!folder) return std::unexpected(folder.error());
    file.folder = std::move(*folder);
    auto name = read_cstring(stream, *file_ptr);
    if (!name) return std::unexpected(name.error());
    file.file = std::move(*name);
  } else if (kind == 1) {
    file.kind = SoundFileKind::Loaded;
    // Taken before read_ptr moves the cursor on, as it must be the address of the pointer field
    // itself.
    const std::optional<Addr> field = header.field_addr();
    auto loaded_ptr = read_ptr(header);
    if (!loaded_ptr) return std::unexpected(loaded_ptr.error());
    auto loaded = read_loaded_sound_ref(stream, field, *loaded_ptr, 4, kLoadedSoundHeaderSize);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    file.loaded = std::move(*loaded);
  }
  return file;
}

// The record is 1 + 3 + 4 + 2 x 200 = 408 bytes, equal to kSpeakerMapSize. The name pointer stands
// ahead of the rows, but its text is fetched after they are decoded.
ZoneResult<SpeakerMap> read_speaker_map_body(ZoneStream& stream, RecordCursor& header) {
  SpeakerMap map;
  map.flag = read_u8(header) != 0;
  header.position += 3;
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  for (auto& row : map.rows) row = read_channel_map_row(header);
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  map.name = std::move(*name);
  return map;
}

// Decodes the 92-byte element completely, then fetches what it points to: four texts, sound file,
// curve, speaker map. The numbers in the field names are byte offsets: five pointers fill 0 to 19,
// so word_20 follows; the curve pointer is at 72 and the speaker map pointer at 88.
ZoneResult<SoundAlias> read_alias(ZoneStream& stream, RecordCursor& element) {
  std::array<ZonePointer, 5> words;  // four texts, then the sound file
  for (auto& word : words) {
    auto decoded = read_ptr(element);
    if (!decoded) return std::unexpected(decoded.error());
    word = *decoded;
  }
  SoundAlias alias;
  alias.word_20 = read_u32(element);
  alias.ranges = read_words6(element);
  alias.flags = read_u32(element);
  alias.words_52 = read_words4(element);
  alias.word_68 = read_u32(element);
  // The address of the field at 72, noted before the cursor passes it and handed to the curve
  // reader further down.
  const std::optional<Addr> curve_field = element.field_addr();
  auto curve_ptr = read_ptr(element);
  if (!curve_ptr) return std::unexpected(curve_ptr.error());
  for (auto& w : alias.words_76) w = read_u32(element);
  auto speaker_map_ptr = read_ptr(element);
  if (!speaker_map_ptr) return std::unexpected(speaker_map_ptr.error());

  // The order must match the pointers in words: index 1, for example, fills the subtitle.
  SharedText* const texts[] = {&alias.name, &alias.subtitle, &alias.chain_alias_name, &alias.secondary_alias_name};
  for (std::size_t i = 0; i < 4; ++i) {
    auto text = read_cstring(stream, words[i]);
    if (!text) return std::unexpected(text.error());
    *texts[i] = std::move(*text);
  }
  auto file = read_sound_file_ref(stream, words[4]);
  if (!file) return std::unexpected(std::move(file.error()));
  alias.sound_file = std::move(*file);
  auto curve = read_sndcurve_ref(stream, curve_field, *curve_ptr, 4, kSoundCurveHeaderSize);
  if (!curve) return std::unexpected(std::move(curve.error()));
  alias.sound_curve = std::move(*curve);
  auto speaker_map = read_speaker_map_ref(stream, *speaker_map_ptr);
  if (!speaker_map) return std::unexpected(std::move(speaker_map.error()));
  alias.speaker_map = std::move(*speaker_map);
  return alias;
}

ZoneResult<Sound> read_sound_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  auto aliases_ptr = read_ptr(header);
  if (!aliases_ptr) return std::unexpected(aliases_ptr.error());
  // Read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused instead of asking for some
  // four billion aliases.
  const auto alias_count = static_cast<std::int32_t>(read_u32(header));
  if (alias_count < 0) return std::unexpected(ZoneError::invalid("negative sound alias count"));
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  // Each element spans kSoundAliasSize bytes and goes through read_alias; a count of 3 means 276
  // bytes of elements.
  auto aliases = read_array<SoundAlias>(stream, *aliases_ptr, static_cast<std::uint32_t>(alias_count), 4,
                                        kSoundAliasSize, read_alias);
  if (!aliases) return std::unexpected(std::move(aliases.error()));
  return Sound{std::move(*name), std::move(*aliases)};
}

}  // namespace

// 12 bytes cover the larger layout, four leading bytes and two pointers; a loaded sound file uses
// 8 of them.
ZoneResult<std::shared_ptr<const SoundFile>> read_sound_file_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<SoundFile>(stream, pointer, 4, 12, read_sound_file_body);
}

ZoneResult<std::shared_ptr<const SpeakerMap>> read_speaker_map_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<SpeakerMap>(stream, pointer, 4, kSpeakerMapSize, read_speaker_map_body);
}

ZoneResult<std::shared_ptr<const Sound>> read_sound_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                        ZonePointer pointer, std::uint32_t alignment,
                                                        std::uint32_t header_size) {
  return read_asset<Sound>(stream, alias, pointer, alignment, header_size, true, read_sound_body);
}

ZoneResult<std::shared_ptr<const SoundCurve>> read_sndcurve_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                ZonePointer pointer, std::uint32_t alignment,
                                                                std::uint32_t header_size) {
  return read_asset<SoundCurve>(stream, alias, pointer, alignment, header_size, true, read_sndcurve_body);
}

ZoneResult<std::shared_ptr<const LoadedSound>> read_loaded_sound_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                     ZonePointer pointer, std::uint32_t alignment,
                                                                     std::uint32_t header_size) {
  return read_asset<LoadedSound>(stream, alias, pointer, alignment, header_size, true, read_loaded_sound_body);
}

// An asset-list entry comes without the address of its pointer field, hence nullopt; the alignment
// is fixed at 4. The curve and loaded sound forms below do the same.
ZoneResult<std::shared_ptr<const Sound>> read_sound_asset(ZoneStream& stream, ZonePointer pointer,
                                                          std::uint32_t header_size) {
  return read_sound_ref(stream, std::nullopt, pointer, 4, header_size);
}

ZoneResult<std::shared_ptr<const SoundCurve>> read_sndcurve_asset(ZoneStream& stream, ZonePointer pointer,
                                                                  std::uint32_t header_size) {
  return read_sndcurve_ref(stream, std::nullopt, pointer, 4, header_size);
}

ZoneResult<std::shared_ptr<const LoadedSound>> read_loaded_sound_asset(ZoneStream& stream, ZonePointer pointer,
                                                                       std::uint32_t header_size) {
  return read_loaded_sound_ref(stream, std::nullopt, pointer, 4, header_size);
}

}  // namespace zone_stream
}  // namespace assets::zone
