/*
 * Builds zone bodies in memory for tests and packs them into fastfiles. The writer keeps one byte
 * stream plus a cursor and a high-water mark per memory block: `place` reserves addresses, while
 * `data`, `string` and direct stream writes add the bytes. `begin` comes first, since it writes
 * the asset list and leaves the Virtual block current; assets follow in list order, and `body`
 * puts the sizes in front for `make_fastfile` to compress. A record holds a word per pointer, and
 * the data those words announce as inline comes after it in a set order, so words and data must
 * agree.
 */
#include "testkit/zone_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "util/check.h"

namespace testkit {
namespace {

// Blocks for which `data` reserves addresses but puts no bytes in the stream.
bool is_runtime(ZoneWriter::Block b) {
  return b == ZoneWriter::Block::Runtime || b == ZoneWriter::Block::LargeRuntime ||
         b == ZoneWriter::Block::PhysicalRuntime;
}

}  // namespace

// Saves the block's cursor along with the block, so that `pop` can rewind it. Pushes nest, and the
// same block may be on the stack more than once.
void ZoneWriter::push(Block block) { stack_.emplace_back(block, cursors_[index(block)]); }

// Takes off the innermost block. Each push needs its own pop in reverse order, because the block
// is not named here and a missed pop would send later records to the wrong block.
void ZoneWriter::pop() {
  ORVIK_CHECK(!stack_.empty(), "zone writer: pop without push");
  const auto [block, saved] = stack_.back();
  stack_.pop_back();
  // Temp alone is rewound, so the next temporary record reuses the same addresses: a 16-byte
  // header placed at 0 leaves the cursor at 0 again after the pop. Other blocks keep their
  // advance, and `high_water_` still remembers the 16 bytes.
  if (block == Block::Temp) cursors_[index(Block::Temp)] = saved;
}

ZoneWriter::Block ZoneWriter::current() const {
  ORVIK_CHECK(!stack_.empty(), "zone writer: no current block");
  return stack_.back().first;
}

// Reserves `size` bytes in the current block and returns where they start. Nothing goes to the
// stream, so a caller that wants the bytes in the file must write the same number itself, or the
// stream and the addresses drift apart.
ZoneWriter::Place ZoneWriter::place(std::uint32_t alignment, std::uint32_t size) {
  const Block block = current();
  // An alignment of 0 counts as 1, which avoids a division by zero. The sums are done in 64 bits
  // so they cannot wrap before the limit is checked.
  const std::uint64_t a = alignment == 0 ? 1 : alignment;
  // Rounds up to the next multiple: with the cursor at 5 and an alignment of 4, (5 + 3) / 4 * 4
  // gives 8. The skipped bytes count in the block's size but have no counterpart in the stream.
  const std::uint64_t at = (cursors_[index(block)] + a - 1) / a * a;
  const std::uint64_t end = at + size;
  ORVIK_CHECK(end <= 0xFFFFFFFFu, "zone writer: block past 4 GiB");
  cursors_[index(block)] = static_cast<std::uint32_t>(end);
  // The peak is kept apart from the cursor because the cursor of Temp goes back on `pop`; `body`
  // reports the peak as the block's size.
  high_water_[index(block)] = std::max(high_water_[index(block)], static_cast<std::uint32_t>(end));
  return {block, static_cast<std::uint32_t>(at)};
}

// Reserves a four-byte pointer slot in Virtual, whatever the current block is, and writes nothing
// to the stream for it. Later words can name the slot, which stays valid after the Temp record it
// stands for has been rewound.
ZoneWriter::Place ZoneWriter::alias_slot() {
  push(Block::Virtual);
  const Place slot = place(4, 4);
  pop();
  return slot;
}

ZoneWriter::Place ZoneWriter::data(std::uint32_t alignment, std::span<const std::uint8_t> bytes) {
  const Place at = place(alignment, static_cast<std::uint32_t>(bytes.size()));
  if (!is_runtime(at.block)) stream_.bytes(bytes);
  return at;
}

// Places a text with its terminating zero, without alignment, so strings pack one after the other.
// Texts put in Virtual are also remembered by content, which lets `string_table` and `localize`
// name an earlier copy instead of writing a new one.
ZoneWriter::Place ZoneWriter::string(std::string_view text) {
  const Place at = place(1, static_cast<std::uint32_t>(text.size() + 1));
  stream_.cstring(text);
  if (at.block == Block::Virtual) {
    // `emplace` leaves an existing entry alone, so this map holds the first place of a text, while
    // `insert_or_assign` makes the other one hold the latest.
    virtual_strings_.emplace(std::string(text), at);
    last_virtual_strings_.insert_or_assign(std::string(text), at);
  }
  return at;
}

// Writes the script strings and the asset list. It must run once before the assets: they need a
// current block, and `entry_slot` needs the offset of the list.
void ZoneWriter::begin(const std::vector<std::optional<std::string>>& script_strings,
                       const std::vector<std::uint32_t>& types) {
  stream_.u32(static_cast<std::uint32_t>(script_strings.size()));
  stream_.u32(script_strings.empty() ? kNull : kInline);
  stream_.u32(static_cast<std::uint32_t>(types.size()));
  stream_.u32(types.empty() ? kNull : kInline);
  // Stays pushed when this method returns, as the base block for what follows. The four words
  // before it go to the stream without an address in any block.
  push(Block::Virtual);
  if (!script_strings.empty()) {
    place(4, static_cast<std::uint32_t>(script_strings.size() * 4));
    // An absent script string takes a null word here and no text below, yet it still occupies its
    // index, so the indices of later strings do not shift.
    for (const auto& s : script_strings) stream_.u32(s ? kInline : kNull);
    for (const auto& s : script_strings) {
      if (s) string(*s);
    }
  }
  if (!types.empty()) {
    // An entry is eight bytes, the type and then the header word. Each header word is inline, so
    // the assets have to be written in the same order as `types`.
    asset_list_offset_ = place(4, static_cast<std::uint32_t>(types.size() * 8)).offset;
    for (const std::uint32_t type : types) stream_.u32(type).u32(kInline);
  }
}

// Address of the header word of entry `i`, four bytes into the entry: entry 3 lies at the list's
// start + 8 * 3 + 4 = 28. It depends on the list alone, so it can be asked for before that asset
// is written. The index is not checked against the list.
ZoneWriter::Place ZoneWriter::entry_slot(std::size_t i) const {
  return {Block::Virtual, asset_list_offset_ + static_cast<std::uint32_t>(8 * i + 4)};
}

// Opens an asset: its fixed record goes to Temp, and Virtual becomes current for the data that
// follows. The returned place is in Temp, so its address is reused once the asset ends. Pair it
// with `end_asset`.
ZoneWriter::Place ZoneWriter::begin_asset(std::span<const std::uint8_t> header, bool insert) {
  push(Block::Temp);
  const Place at = data(4, header);
  // The slot is reserved after the record and before any data of the asset, so it precedes that
  // data in Virtual. Nested assets may overwrite `last_alias_`, which is why callers copy it
  // straight after this call.
  if (insert) last_alias_ = alias_slot();
  push(Block::Virtual);
  return at;
}

void ZoneWriter::end_asset() {
  // The first pop leaves Virtual with its advance kept; the second leaves Temp and rewinds it to
  // where it stood before the record.
  pop();
  pop();
}

// Writes the table into the current block without opening Temp, unlike the assets that go through
// `begin_asset`. The number of cells must equal columns times rows; with `share_cells`, repeated
// texts are written once.
ZoneWriter::Place ZoneWriter::string_table(std::string_view name, std::int32_t columns, std::int32_t rows,
                                           const std::vector<std::string>& cells, bool share_cells) {
  ORVIK_CHECK(cells.size() == static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
              "zone writer: cell count does not match the table");
  util::ByteWriter header;
  header.u32(kInline).i32(columns).i32(rows).u32(kInline);
  const Place at = data(4, header.data());
  string(name);
  const Place array = place(4, static_cast<std::uint32_t>(cells.size() * 4));
  // The cell strings follow the array one after the other, so the place of each is known before it is
  // written; with sharing, a text seen before (in this table too) is named by its address.
  std::vector<std::uint32_t> words;
  // The array comes before its strings in the stream, so every word has to be settled before the
  // first string is written. `ahead` holds the texts this table is going to write, with the places
  // they will get.
  words.reserve(cells.size());
  std::map<std::string, Place, std::less<>> ahead;
  // The array has already been reserved, so the cursor stands where the first cell text will go;
  // strings take no alignment, so no gap can upset the forecast.
  std::uint32_t next = cursor(array.block);
  for (const auto& cell : cells) {
    std::optional<Place> earlier;
    // Sharing is limited to Virtual, the one block whose strings are remembered. A text written
    // before the cells, the table's own name included, wins over one found in `ahead`.
    if (share_cells && array.block == Block::Virtual) {
      if (auto it = virtual_strings_.find(cell); it != virtual_strings_.end()) earlier = it->second;
      if (auto it = ahead.find(cell); !earlier && it != ahead.end()) earlier = it->second;
    }
    if (earlier) {
      words.push_back(earlier->word());
    } else {
      words.push_back(kInline);
      ahead.emplace(cell, Place{array.block, next});
      // Counts new texts only. With `next` at 100, the cells "a", "bc", "a" give places 100 and
      // 102, and the third cell takes the address of 100 and adds nothing.
      next += static_cast<std::uint32_t>(cell.size() + 1);
    }
  }
  for (const std::uint32_t w : words) stream_.u32(w);
  // Must go through the cells in the order used for the forecast, and skip the shared ones, or the
  // addresses already written would point at other texts.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (words[i] == kInline) string(cells[i]);
  }
  return at;
}

// The header gives the length without the terminating zero, but the zero is reserved and written:
// contents of 5 bytes take 6.
void ZoneWriter::raw_file(std::string_view name, std::string_view contents) {
  util::ByteWriter header;
  header.u32(kInline).i32(static_cast<std::int32_t>(contents.size())).u32(kInline);
  begin_asset(header.data());
  string(name);
  place(1, static_cast<std::uint32_t>(contents.size() + 1));
  stream_.text(contents).u8(0);
  end_asset();
}

// Puts a 44-byte header before the stream: the stream's size, a zero word and nine block sizes.
// `body_size_` and `size_override_` replace the measured numbers when set, so a test can state
// sizes that differ from the data. The writer itself is left unchanged.
std::vector<std::uint8_t> ZoneWriter::body() const {
  util::ByteWriter out;
  out.u32(body_size_.value_or(static_cast<std::uint32_t>(stream_.size())));
  out.u32(0);
  for (std::size_t b = 0; b < 9; ++b) out.u32(size_override_[b].value_or(high_water_[b]));
  out.bytes(stream_.data());
  return out.take();
}

// Returns a 12-byte plain header followed by the zlib-compressed body. `level` goes to zlib as it
// is, and a value zlib refuses fails the check below.
std::vector<std::uint8_t> make_fastfile(std::span<const std::uint8_t> body, int level) {
  // `compressBound` gives the largest size the output can need. The same variable is the capacity
  // passed to `compress2` and receives the real size, so the buffer is cut down afterwards.
  uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
  std::vector<std::uint8_t> out(12 + packed_size);
  std::copy_n("ZQffu100", 8, out.begin());
  // Bytes 9 to 11 stay zero, as the vector was created zero-filled.
  out[8] = 5;
  const int rc = compress2(out.data() + 12, &packed_size, body.data(), static_cast<uLong>(body.size()), level);
  ORVIK_CHECK(rc == Z_OK, "zone writer: zlib compression failed");
  out.resize(12 + packed_size);
  return out;
}

}  // namespace testkit

namespace testkit {
namespace {

// Narrows a count or byte size to the 32 bits the format stores, failing instead of cutting off
// high bits.
std::uint32_t count_of(std::size_t n) {
  ORVIK_CHECK(n <= 0xFFFFFFFFu, "zone writer: count past 32 bits");
  return static_cast<std::uint32_t>(n);
}

// For counts stored in one byte: 255 passes and 256 fails, where a bare cast would have turned it
// into 0.
std::uint8_t byte_count(std::size_t n) {
  ORVIK_CHECK(n <= 255, "zone writer: count past a byte");
  return static_cast<std::uint8_t>(n);
}

// Word for a text that may be absent. A present but empty text is still inline, and its
// terminating zero must then be written; `optional_string` makes the same distinction.
std::uint32_t text_word(const std::optional<std::string>& text) {
  return text ? ZoneWriter::kInline : ZoneWriter::kNull;
}

}  // namespace

// Writes the asset a reference carries, if it has one; a reference without a record is just the
// word the caller has already written. `where` receives an address other records can use: the
// alias slot for an insert reference, otherwise the pointer field that led here, or, with no field
// given, the place `emit` returned. The field is preferred because an asset's own record lies in
// Temp and its address is soon reused.
template <class T, class Emit>
void ZoneWriter::asset_ref(const Ref<T>& ref, std::optional<Place> field, Emit&& emit) {
  if (!ref.record) return;
  const bool insert = ref.word == kInsert;
  const Place at = emit(*ref.record, insert);
  if (ref.where != nullptr) *ref.where = insert ? at : field.value_or(at);
}

// For records that belong to their parent and are not assets. They are written for inline words
// alone, and `where` gets the record's own place, which is why `emit` has to return its start and
// not the position after it.
template <class T, class Emit>
void ZoneWriter::sub_record_ref(const Ref<T>& ref, Emit&& emit) {
  if (!ref.record || ref.word != kInline) return;
  const Place at = emit(*ref.record);
  if (ref.where != nullptr) *ref.where = at;
}

void ZoneWriter::optional_string(const std::optional<std::string>& text) {
  if (text) string(*text);
}

// Writes the record and its pixels into a Temp level of their own, so both are rewound at the end.
// Inserting changes `last_alias_`, and `image` relies on reading it right afterwards.
void ZoneWriter::load_def(const LoadDef& d, bool insert) {
  util::ByteWriter header;
  header.u8(d.level_count).u8(d.flags);
  for (const auto v : d.dimensions) header.u16(v);
  header.u32(d.format).u32(count_of(d.pixels.size()));
  push(Block::Temp);
  data(4, header.data());
  if (insert) last_alias_ = alias_slot();
  data(1, d.pixels);
  pop();
}

// Writes an image with its name and, when it carries one, its load definition. Returns the alias
// slot for an insert and the Temp record otherwise, as the other asset methods with an `insert`
// flag do.
ZoneWriter::Place ZoneWriter::image(const Image& i, bool insert) {
  util::ByteWriter header;
  header.u32(i.map_type).u32(i.load_def.word).zeros(2).u8(0).u8(i.semantic).u8(i.track).zeros(3);
  header.u32(i.card_memory[0]).u32(i.card_memory[1]);
  header.u16(i.width).u16(i.height).u16(i.depth).u8(i.category).u8(0).u32(i.name_word);
  const Place at = begin_asset(header.data(), insert);
  // Copied now because an inserted load definition overwrites `last_alias_`. Without `insert` the
  // value may belong to an earlier asset, and it is then not returned.
  const Place slot = last_alias_;
  if (i.name_word == kInline) string(i.name);
  if (i.load_def.record) {
    const bool def_insert = i.load_def.word == kInsert;
    load_def(*i.load_def.record, def_insert);
    // An address is handed out for an inserted definition alone: the Temp place of an inline one
    // has been rewound by now.
    if (i.load_def.where != nullptr && def_insert) *i.load_def.where = last_alias_;
  }
  end_asset();
  return insert ? slot : at;
}

// Writes into the current block, without opening a level of its own. The order is fixed: the
// record, the `h0` pairs at 8 bytes each, the `w_term` floats, then the image. Each array appears
// only when its word is inline, whatever the vector holds.
void ZoneWriter::water(const Water& w) {
  util::ByteWriter header;
  header.f32(w.float_time).u32(w.h0_word).u32(w.w_term_word).i32(w.m).i32(w.n).f32(w.lx).f32(w.lz).f32(w.gravity);
  header.f32(w.wind_velocity).f32(w.wind_direction[0]).f32(w.wind_direction[1]).f32(w.amplitude);
  for (const float f : w.code_constant) header.f32(f);
  header.u32(w.image.word);
  data(4, header.data());
  if (w.h0_word == kInline) {
    util::ByteWriter h0;
    for (const auto& pair : w.h0) h0.f32(pair[0]).f32(pair[1]);
    const Place at = data(4, h0.data());
    if (w.h0_where != nullptr) *w.h0_where = at;
  }
  if (w.w_term_word == kInline) {
    util::ByteWriter w_term;
    for (const float f : w.w_term) w_term.f32(f);
    const Place at = data(4, w_term.data());
    if (w.w_term_where != nullptr) *w.w_term_where = at;
  }
  asset_ref(w.image, std::nullopt, [&](const Image& i, bool insert) { return image(i, insert); });
}

// Writes the whole array of 12-byte slots first and then what the slots point to, in slot order. A
// word other than inline means there is no array here, and the slots are ignored.
void ZoneWriter::texture_slots(const std::vector<TextureSlot>& slots, std::uint32_t word) {
  if (word != kInline) return;
  const Place array = place(4, count_of(slots.size() * 12));
  for (const auto& slot : slots) {
    stream_.u32(slot.name_hash).u8(slot.name_start).u8(slot.name_end).u8(slot.sampler_state).u8(slot.semantic);
    // The semantic decides what the last word points to: 11 means a water record, any other value
    // an image. The loop below must choose in the same way.
    stream_.u32(slot.semantic == 11 ? slot.water.word : slot.image.word);
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const TextureSlot& slot = slots[k];
    if (slot.semantic == 11) {
      sub_record_ref(slot.water, [&](const Water& w) {
        // `water` returns nothing, so its start is worked out beforehand with the rounding `place`
        // will apply: a cursor at 13 gives 16.
        const std::uint32_t at = (cursor(current()) + 3) / 4 * 4;
        water(w);
        return Place{current(), at};
      });
    } else {
      // The pointer is the last four bytes of a slot, after the hash and four single bytes; for
      // slot 2 that is 12 * 2 + 8 = 32 bytes into the array.
      const Place field{array.block, array.offset + count_of(12 * k + 8)};
      asset_ref(slot.image, field, [&](const Image& i, bool insert) { return image(i, insert); });
    }
  }
}

// Writes the name, the technique set, the textures, the constants and the state bits, in that
// order. The counts in the record come from the vectors, while the words decide whether an array
// follows, so a test can pair a count with a null or shared array.
ZoneWriter::Place ZoneWriter::material(const Material& m, bool insert) {
  util::ByteWriter header;
  header.u32(kInline).u8(m.game_flags).u8(m.sort_key).u8(m.atlas_rows).u8(m.atlas_columns).u64(m.draw_surf);
  header.u32(m.surface_type_bits).u16(m.hash_index).zeros(2).bytes(m.state_bits_entry);
  header.u8(byte_count(m.textures.size())).u8(byte_count(m.constants.size())).u8(byte_count(m.state_bits.size()));
  header.u8(m.state_flags).u8(m.camera_region).u8(0);
  header.u32(m.technique_set.word).u32(m.textures_word).u32(m.constants_word).u32(m.state_bits_word);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(m.name);
  asset_ref(m.technique_set, std::nullopt, [&](const TechniqueSet& t, bool ins) { return technique_set(t, ins); });
  texture_slots(m.textures, m.textures_word);
  if (m.constants_word == kInline) {
    // A constant takes 32 bytes: the hash, a 12-byte name field and 16 bytes of floats. The array
    // is aligned to 16.
    const Place constants = place(16, count_of(m.constants.size() * 32));
    if (m.constants_where != nullptr) *m.constants_where = constants;
    for (const auto& c : m.constants) {
      ORVIK_CHECK(c.name.size() <= 12, "zone writer: constant name past 12 bytes");
      // The name is padded with zeros to 12 bytes: "c" gets 11 of them, while a 12-byte name fills
      // the field and has no terminator. The check above keeps the subtraction from wrapping.
      stream_.u32(c.name_hash).text(c.name).zeros(12 - c.name.size());
      for (const float f : c.literal) stream_.f32(f);
    }
  }
  if (m.state_bits_word == kInline) {
    const Place bits = place(4, count_of(m.state_bits.size() * 8));
    if (m.state_bits_where != nullptr) *m.state_bits_where = bits;
    for (const auto& bits : m.state_bits) stream_.u32(bits[0]).u32(bits[1]);
  }
  end_asset();
  return insert ? slot : at;
}

// Writes a technique into the current block: an 8-byte head, all the pass records, then the data
// of each pass. The head's first word points to the name, yet the name's text comes last.
void ZoneWriter::technique(const Technique& t) {
  util::ByteWriter header;
  ORVIK_CHECK(t.passes.size() <= 0xFFFF, "zone writer: too many passes");
  header.u32(kInline).u16(t.flags).u16(static_cast<std::uint16_t>(t.passes.size()));
  data(4, header.data());
  // A pass takes 20 bytes: three pointer words, four single bytes and the word for the arguments.
  place(4, count_of(t.passes.size() * 20));
  for (const auto& pass : t.passes) {
    stream_.u32(pass.vertex_decl.word).u32(pass.vertex_shader.word).u32(pass.pixel_shader.word);
    stream_.u8(pass.per_prim).u8(pass.per_obj).u8(pass.stable).u8(pass.custom_sampler_flags).u32(pass.args_word);
  }
  // Start of the next record aligned to four, taken before the record is written. It equals what
  // `data(4, ...)` will return, provided nothing is placed in between.
  const auto here = [&] { return Place{current(), (cursor(current()) + 3) / 4 * 4}; };
  const auto shader = [&](const Shader& sh) {
    const Place at = here();
    util::ByteWriter h;
    ORVIK_CHECK(sh.program.size() <= 0xFFFF, "zone writer: program too long");
    // The length is stored in 32-bit words, not bytes: a program of 3 words writes 3 here and
    // takes 12 bytes below. The check keeps it within the 16-bit field.
    h.u32(kInline).u32(0).u32(sh.program_word).u16(static_cast<std::uint16_t>(sh.program.size()));
    h.u16(sh.load_for_renderer);
    data(4, h.data());
    string(sh.name);
    if (sh.program_word == kInline) {
      place(4, count_of(sh.program.size() * 4));
      for (const auto word : sh.program) stream_.u32(word);
    }
    return at;
  };
  for (const auto& pass : t.passes) {
    sub_record_ref(pass.vertex_decl, [&](const VertexDecl& d) {
      util::ByteWriter h;
      h.u8(d.stream_count).u8(d.has_optional_source ? 1 : 0).u8(d.is_loaded ? 1 : 0).u8(0).bytes(d.routing).zeros(64);
      return data(4, h.data());
    });
    sub_record_ref(pass.vertex_shader, shader);
    sub_record_ref(pass.pixel_shader, shader);
    // Any other word means no argument array and no literals follow, so the rest of this pass is
    // skipped.
    if (pass.args_word != kInline) continue;
    place(4, count_of(pass.args.size() * 8));
    for (const auto& arg : pass.args) {
      // Argument kinds 1 and 7 point to a literal, so their second word is a reference; other
      // kinds store the payload itself. The loop after this one repeats the test, and the two must
      // stay the same.
      const bool literal = arg.kind == 1 || arg.kind == 7;
      stream_.u16(arg.kind).u16(arg.dest).u32(literal ? arg.literal.word : arg.payload);
    }
    // Literals start after the last argument of the pass, because the arguments form one unbroken
    // array of 8-byte records.
    for (const auto& arg : pass.args) {
      if (arg.kind != 1 && arg.kind != 7) continue;
      sub_record_ref(arg.literal, [&](const Literal& l) {
        util::ByteWriter h;
        for (const float f : l) h.f32(f);
        return data(4, h.data());
      });
    }
  }
  string(t.name);
}

// The record holds a word for each entry of `techniques`, and the inline ones follow the name in
// the same order. Techniques are sub-records, so they stay in Virtual, and an address given out
// for one remains usable after the set ends.
ZoneWriter::Place ZoneWriter::technique_set(const TechniqueSet& t, bool insert) {
  util::ByteWriter header;
  header.u32(kInline).u8(t.world_vert_format).u8(t.has_been_uploaded ? 1 : 0).zeros(6);
  for (const auto& ref : t.techniques) header.u32(ref.word);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(t.name);
  for (const auto& ref : t.techniques) {
    sub_record_ref(ref, [&](const Technique& tech) {
      const Place h{current(), (cursor(current()) + 3) / 4 * 4};
      technique(tech);
      return h;
    });
  }
  end_asset();
  return insert ? slot : at;
}

// Writes the name, both materials and then the glyphs. `glyph_count` overrides the number in the
// record without changing how many glyphs are written.
ZoneWriter::Place ZoneWriter::font(const Font& f) {
  util::ByteWriter header;
  header.u32(kInline).i32(f.pixel_height).i32(f.glyph_count.value_or(static_cast<std::int32_t>(f.glyphs.size())));
  header.u32(f.material.word).u32(f.outline_material.word).u32(f.glyphs_word);
  const Place at = begin_asset(header.data());
  string(f.name);
  const auto emit = [&](const Material& m, bool insert) { return material(m, insert); };
  asset_ref(f.material, std::nullopt, emit);
  asset_ref(f.outline_material, std::nullopt, emit);
  if (f.glyphs_word == kInline) {
    // A glyph takes 24 bytes: a 16-bit code point, six single bytes and 16 bytes of floats. The
    // signed offsets keep their bit pattern in the cast, so -1 is stored as 0xFF.
    place(4, count_of(f.glyphs.size() * 24));
    for (const auto& g : f.glyphs) {
      stream_.u16(g.code_point).u8(static_cast<std::uint8_t>(g.offset_x)).u8(static_cast<std::uint8_t>(g.offset_y));
      stream_.u8(g.advance).u8(g.width).u8(g.height).u8(g.unused);
      for (const float v : g.tex_rect) stream_.f32(v);
    }
  }
  end_asset();
  return at;
}

// Writes a text and its key, the text's word coming first. With a sharing flag set, the text's
// word may instead name a copy already in Virtual, and the text is not written again; if no copy
// exists, it is written inline as usual.
ZoneWriter::Place ZoneWriter::localize(const Localize& l) {
  std::optional<Place> earlier;
  if (l.share_text && l.text) {
    if (auto it = virtual_strings_.find(*l.text); it != virtual_strings_.end()) earlier = it->second;
  }
  // Looks up the latest copy where the block above looks up the first. With both flags set this
  // result replaces the other one, since it comes second.
  if (l.share_last_text && l.text) {
    if (auto it = last_virtual_strings_.find(*l.text); it != last_virtual_strings_.end()) earlier = it->second;
  }
  util::ByteWriter header;
  header.u32(earlier ? earlier->word() : text_word(l.text)).u32(text_word(l.key));
  const Place at = begin_asset(header.data());
  if (!earlier) optional_string(l.text);
  optional_string(l.key);
  end_asset();
  return at;
}

// Writes the whole `knots` array whatever `knot_count` says, so the record keeps its size and the
// count is stored as given.
ZoneWriter::Place ZoneWriter::sound_curve(const SoundCurve& c, bool insert) {
  util::ByteWriter header;
  header.u32(kInline).u32(c.knot_count);
  for (const auto& knot : c.knots) header.f32(knot[0]).f32(knot[1]);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(c.name);
  end_asset();
  return insert ? slot : at;
}

// Writes a sound's format fields, name and sample bytes. `data_length` replaces the stored length
// when set, but the bytes written are still those in `data`.
ZoneWriter::Place ZoneWriter::loaded_sound(const LoadedSound& l, bool insert) {
  util::ByteWriter header;
  header.u32(kInline)
      .u32(l.format)
      .u32(0)
      .u32(l.data_length.value_or(count_of(l.data.size())))
      .u32(l.sample_rate)
      .u32(l.bits_per_sample);
  header.u32(l.channel_count).u32(l.kept[0]).u32(l.kept[1]).u32(0).u32(l.data_word);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(l.name);
  // Inline and insert words both bring sample bytes, placed in a nested Temp level. An insert
  // reserves its slot before the bytes, and `data_where` is filled in that case alone.
  // `last_alias_` is not touched here.
  if (l.data_word == kInline || l.data_word == kInsert) {
    push(Block::Temp);
    if (l.data_word == kInsert) {
      const Place data_slot = alias_slot();
      if (l.data_where != nullptr) *l.data_where = data_slot;
    }
    data(1, l.data);
    pop();
  }
  end_asset();
  return insert ? slot : at;
}

// Writes a 12-byte record whose last two words depend on the kind: folder and file texts for 2, a
// loaded sound and a zero for 1, zeros otherwise. `words` replaces the pair in the record, but the
// data after it still follows the kind.
void ZoneWriter::sound_file(const SoundFile& f) {
  util::ByteWriter header;
  header.u8(f.kind).u8(f.exists ? 1 : 0).zeros(2);
  if (f.words) {
    header.u32((*f.words)[0]).u32((*f.words)[1]);
  } else if (f.kind == 2) {
    header.u32(text_word(f.folder)).u32(text_word(f.file));
  } else if (f.kind == 1) {
    header.u32(f.loaded.word).u32(0);
  } else {
    header.u32(0).u32(0);
  }
  const Place at = data(4, header.data());
  if (f.kind == 2) {
    optional_string(f.folder);
    optional_string(f.file);
  } else if (f.kind == 1) {
    // The loaded sound's pointer is the first of the two words, four bytes into the record.
    asset_ref(f.loaded, Place{at.block, at.offset + 4},
              [&](const LoadedSound& l, bool insert) { return loaded_sound(l, insert); });
  }
}

// Writes what one alias record points to: the texts, the sound file, the curve and the speaker
// map. `element` is the place of that alias in the array, needed for the address of its curve
// field.
void ZoneWriter::sound_alias_data(const SoundAlias& a, Place element) {
  for (const auto& text : a.texts) optional_string(text);
  sub_record_ref(a.sound_file, [&](const SoundFile& f) {
    const Place at{current(), (cursor(current()) + 3) / 4 * 4};
    sound_file(f);
    return at;
  });
  // The curve word comes after 16 bytes of text words, 4 for the sound file and 13 values of 4
  // bytes: 16 + 4 + 52 = 72.
  asset_ref(a.curve, Place{element.block, element.offset + 72},
            [&](const SoundCurve& c, bool insert) { return sound_curve(c, insert); });
  sub_record_ref(a.speaker_map, [&](const SpeakerMap& m) {
    util::ByteWriter h;
    h.u8(m.flag ? 1 : 0).zeros(3).u32(kInline);
    for (const auto& map : m.maps) {
      h.u32(map.entry_count);
      for (const auto& level : map.levels) h.u32(level[0]).u32(level[1]).u32(level[2]).u32(level[3]);
    }
    const Place at = data(4, h.data());
    string(m.name);
    return at;
  });
}

// Writes the alias records as one array of 92-byte elements and then the data of each.
// `alias_count` changes the stored count alone; the array has as many elements as the vector.
ZoneWriter::Place ZoneWriter::sound(const Sound& s, bool insert) {
  util::ByteWriter header;
  header.u32(kInline).u32(s.aliases_word).i32(s.alias_count.value_or(static_cast<std::int32_t>(s.aliases.size())));
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(s.name);
  if (s.aliases_word == kInline) {
    const Place array = place(4, count_of(s.aliases.size() * 92));
    if (s.aliases_where != nullptr) *s.aliases_where = array;
    for (const auto& a : s.aliases) {
      for (const auto& text : a.texts) stream_.u32(text_word(text));
      stream_.u32(a.sound_file.word);
      // The 16 values are split by the curve pointer: 13 go before it and 3 after.
      // `sound_alias_data` depends on this split for its offset.
      for (std::size_t k = 0; k < 13; ++k) stream_.u32(a.values[k]);
      stream_.u32(a.curve.word);
      for (std::size_t k = 13; k < 16; ++k) stream_.u32(a.values[k]);
      stream_.u32(a.speaker_map.word);
    }
    for (std::size_t k = 0; k < s.aliases.size(); ++k) {
      sound_alias_data(s.aliases[k], Place{array.block, array.offset + count_of(92 * k)});
    }
  }
  end_asset();
  return insert ? slot : at;
}


// Both text words are inline in every case, so both strings are written, even when empty. The name
// has to come first, as its word does in the record.
ZoneWriter::Place ZoneWriter::phys_preset(const PhysPreset& p, bool insert) {
  util::ByteWriter header;
  header.u32(kInline).i32(p.kind).f32(p.mass).f32(p.bounce).f32(p.friction).f32(p.bullet_force_scale);
  header.f32(p.explosive_force_scale).u32(kInline).f32(p.pieces_spread_fraction).f32(p.pieces_upward_velocity);
  header.u8(p.temp_default_to_cylinder).zeros(3);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(p.name);
  string(p.snd_alias_prefix);
  end_asset();
  return insert ? slot : at;
}

// Writes a brush into the current block and returns its start. The order is the record, the sides,
// the planes owned by single sides, the adjacency bytes and last the shared plane array.
ZoneWriter::Place ZoneWriter::brush(const Brush& b) {
  util::ByteWriter header;
  for (const float f : b.mins) header.f32(f);
  header.i32(b.contents);
  for (const float f : b.maxs) header.f32(f);
  header.u32(count_of(b.sides.size())).u32(kInline);
  for (const auto& row : b.axial_material_num) {
    for (const auto v : row) header.i16(v);
  }
  header.u32(kInline);
  for (const auto& row : b.first_adjacent_side_offsets) {
    for (const auto v : row) header.i16(v);
  }
  for (const auto& row : b.edge_count) {
    for (const auto v : row) header.u8(v);
  }
  header.zeros(2).u32(count_of(b.base_adjacent_side.size())).u32(b.planes_word);
  const Place at = data(4, header.data());
  const auto plane_bytes = [](const Plane& p) {
    util::ByteWriter w;
    for (const float f : p.normal) w.f32(f);
    w.f32(p.dist).u8(p.kind).u8(p.sign_bits).zeros(2);
    return w.take();
  };
  // A side takes 12 bytes: a plane word, a material number, a 16-bit offset, an edge count and one
  // zero byte. The planes that sides carry inline wait until the last side is written.
  place(4, count_of(b.sides.size() * 12));
  for (const auto& side : b.sides) {
    stream_.u32(side.plane.word).u32(side.material_num).i16(side.first_adjacent_side_offset).u8(side.edge_count).u8(0);
  }
  for (const auto& side : b.sides) {
    sub_record_ref(side.plane, [&](const Plane& p) { return data(4, plane_bytes(p)); });
  }
  data(1, b.base_adjacent_side);
  if (b.planes_word == kInline) {
    // The record stores no count for the planes, so their number has to be the number of sides.
    ORVIK_CHECK(b.planes.size() == b.sides.size(), "zone writer: a brush holds one plane per side");
    const Place planes = place(4, count_of(b.planes.size() * 20));
    if (b.planes_where != nullptr) *b.planes_where = planes;
    for (const auto& p : b.planes) stream_.bytes(plane_bytes(p));
  }
  return at;
}

// Writes the list record, then all geometries, then the brushes they carry. A geometry takes 68
// bytes: 8 for the brush word and kind, and 60 for the orientation, offset and half lengths.
ZoneWriter::Place ZoneWriter::phys_geom_list(const PhysGeomList& l) {
  util::ByteWriter header;
  header.u32(count_of(l.geoms.size())).u32(kInline);
  for (const auto* v : {&l.center_of_mass, &l.moments_of_inertia, &l.products_of_inertia}) {
    for (const float f : *v) header.f32(f);
  }
  const Place at = data(4, header.data());
  place(4, count_of(l.geoms.size() * 68));
  for (const auto& g : l.geoms) {
    stream_.u32(g.brush.word).i32(g.kind);
    for (const float f : g.orientation) stream_.f32(f);
    for (const float f : g.offset) stream_.f32(f);
    for (const float f : g.half_lengths) stream_.f32(f);
  }
  for (const auto& g : l.geoms) sub_record_ref(g.brush, [&](const Brush& b) { return brush(b); });
  return at;
}

// Writes vertex or index bytes to the block given, aligned to 16, and returns to the block that
// was current before. The target's cursor keeps its advance, so surfaces line up one after the
// other there.
void ZoneWriter::surface_data(const SurfaceBytes& d, Block block) {
  if (d.word != kInline) return;
  push(block);
  const Place at = data(16, d.bytes);
  pop();
  if (d.where != nullptr) *d.where = at;
}

// Writes the data of one surface in a fixed order: blends, vertices, the vertex runs, their
// collision trees and last the triangle indices. `xmodel` has already written the surface's words
// from the same tests for empty vectors, so a change to one needs the other.
void ZoneWriter::model_surface(const Surface& s) {
  if (!s.blends.empty()) {
    place(2, count_of(s.blends.size() * 2));
    for (const auto v : s.blends) stream_.u16(v);
  }
  surface_data(s.verts, Block::Vertex);
  if (!s.vert_list.empty()) place(4, count_of(s.vert_list.size() * 12));
  for (const auto& run : s.vert_list) {
    stream_.u16(run.bone_offset).u16(run.vert_count).u16(run.tri_offset).u16(run.tri_count);
    stream_.u32(run.collision_tree.word);
  }
  for (const auto& run : s.vert_list) {
    sub_record_ref(run.collision_tree, [&](const CollisionTree& t) {
      util::ByteWriter h;
      for (const float f : t.trans) h.f32(f);
      for (const float f : t.scale) h.f32(f);
      h.u32(count_of(t.nodes.size())).u32(kInline).u32(count_of(t.leafs.size())).u32(kInline);
      const Place at = data(4, h.data());
      // Nodes take 16 bytes each and are aligned to 16, unlike the tree record before them, so
      // there may be a gap between the two. The leafs follow with two bytes each.
      place(16, count_of(t.nodes.size() * 16));
      for (const auto& node : t.nodes) {
        for (const auto v : node) stream_.u16(v);
      }
      place(2, count_of(t.leafs.size() * 2));
      for (const auto v : t.leafs) stream_.u16(v);
      return at;
    });
  }
  surface_data(s.tri_indices, Block::Index);
}

// Writes a model: its record, its name, and then up to ten arrays, each present when its entry in
// `array_words` is inline. Arrays 0, 4, 5 and 9 cover all bones, while 1, 2 and 3 leave out the
// root bones, which have no parent here.
ZoneWriter::Place ZoneWriter::xmodel(const XModel& m, bool insert) {
  const std::size_t bones = m.bones.size();
  // More root bones than bones is refused unless `num_bones` is given explicitly, which is how a
  // test builds such a record on purpose.
  ORVIK_CHECK(m.root_bones <= bones || m.num_bones, "zone writer: more root bones than bones");
  // Stops at zero instead of wrapping. For 3 bones and 1 root it gives 2, so the parents take 2
  // bytes, the rotations 16 and the translations 32.
  const std::size_t children = bones > m.root_bones ? bones - m.root_bones : 0;
  const auto& w = m.array_words;
  util::ByteWriter header;
  header.u32(kInline).u8(m.num_bones.value_or(byte_count(bones))).u8(m.root_bones).u8(byte_count(m.surfaces.size()));
  header.u8(m.lod_ramp_type);
  for (std::size_t k = 0; k < 8; ++k) header.u32(w[k]);
  for (const auto& lod : m.lods) {
    header.f32(lod.dist).u16(lod.surf_count).u16(lod.surf_index);
    for (const auto bits : lod.part_bits) header.u32(bits);
    header.u8(lod.lod).u8(lod.smc_index_plus_one).u8(lod.smc_alloc_bits).u8(0);
  }
  // The last two array words are apart from the first eight, on either side of the collision count
  // and contents.
  header.u32(w[8]).u32(count_of(m.coll_surfs.size())).i32(m.contents).u32(w[9]).f32(m.radius);
  for (const float f : m.mins) header.f32(f);
  for (const float f : m.maxs) header.f32(f);
  header.u16(m.num_lods).i16(m.coll_lod).u32(0).u32(m.mem_usage).u8(m.flags).u8(m.bad).zeros(2);
  header.u32(m.phys_preset.word).u32(m.phys_geoms.word);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(m.name);
  // With fewer bones than root bones stated, the asset ends after its name, even though the record
  // may hold inline words. The early return still closes the asset, or the block stack would be
  // left unbalanced.
  if (m.num_bones && *m.num_bones < m.root_bones) {
    end_asset();
    return insert ? slot : at;
  }
  // The children are the last bones of the vector, so the root bones must stand first in `bones`.
  const auto child_bones = [&] { return std::span(m.bones).subspan(bones - children); };
  if (w[0] == kInline) {
    place(2, count_of(bones * 2));
    for (const auto& b : m.bones) stream_.u16(b.name);
  }
  if (w[1] == kInline) {
    place(1, count_of(children));
    for (const auto& b : child_bones()) stream_.u8(b.parent);
  }
  if (w[2] == kInline) {
    place(2, count_of(children * 8));
    for (const auto& b : child_bones()) {
      for (const auto v : b.quat) stream_.i16(v);
    }
  }
  if (w[3] == kInline) {
    place(4, count_of(children * 16));
    for (const auto& b : child_bones()) {
      for (const float f : b.trans) stream_.f32(f);
    }
  }
  if (w[4] == kInline) {
    place(1, count_of(bones));
    for (const auto& b : m.bones) stream_.u8(b.part_classification);
  }
  if (w[5] == kInline) {
    place(4, count_of(bones * 32));
    for (const auto& b : m.bones) {
      for (const float f : b.base_mat) stream_.f32(f);
    }
  }
  if (w[6] == kInline) {
    // A surface record takes 56 bytes. All of them come before the data of the first surface,
    // since the reader sees them as one array.
    const Place surfs = place(4, count_of(m.surfaces.size() * 56));
    if (m.surfs_where != nullptr) *m.surfs_where = surfs;
    for (const auto& s : m.surfaces) {
      stream_.u8(s.tile_mode).u8(s.deformed).u16(s.vert_count).u16(s.tri_count).u8(s.zone_handle).u8(0);
      stream_.u16(s.base_tri_index).u16(s.base_vert_index).u32(s.tri_indices.word);
      for (const auto c : s.blend_counts) stream_.i16(c);
      stream_.u32(s.blends.empty() ? kNull : kInline).u32(s.verts.word).u32(count_of(s.vert_list.size()));
      stream_.u32(s.vert_list.empty() ? kNull : kInline);
      for (const auto bits : s.part_bits) stream_.i32(bits);
    }
    for (const auto& s : m.surfaces) model_surface(s);
  }
  if (w[7] == kInline) {
    // The record gives no separate number of materials; the surface count serves for both.
    ORVIK_CHECK(m.materials.size() == m.surfaces.size(), "zone writer: one material per surface");
    const Place array = place(4, count_of(m.materials.size() * 4));
    for (const auto& ref : m.materials) stream_.u32(ref.word);
    for (std::size_t k = 0; k < m.materials.size(); ++k) {
      const Place field{array.block, array.offset + count_of(4 * k)};
      asset_ref(m.materials[k], field, [&](const Material& mat, bool ins) { return material(mat, ins); });
    }
  }
  if (w[8] == kInline) {
    place(4, count_of(m.coll_surfs.size() * 44));
    for (const auto& c : m.coll_surfs) {
      // A collision surface takes 44 bytes, and its triangles follow after the last one, at 48
      // bytes each. `tri_count` replaces the stored count without changing the triangles written.
      stream_.u32(c.tris_word).u32(c.tri_count.value_or(count_of(c.tris.size())));
      for (const float f : c.mins) stream_.f32(f);
      for (const float f : c.maxs) stream_.f32(f);
      stream_.i32(c.bone_index).i32(c.contents).i32(c.surface_flags);
    }
    for (const auto& c : m.coll_surfs) {
      if (c.tris_word != kInline) continue;
      const Place tris = place(4, count_of(c.tris.size() * 48));
      if (c.tris_where != nullptr) *c.tris_where = tris;
      for (const auto& t : c.tris) {
        for (const auto* v : {&t.plane, &t.svec, &t.tvec}) {
          for (const float f : *v) stream_.f32(f);
        }
      }
    }
  }
  if (w[9] == kInline) {
    place(4, count_of(bones * 40));
    for (const auto& b : m.bones) {
      for (const auto* v : {&b.bounds_min, &b.bounds_max, &b.offset}) {
        for (const float f : *v) stream_.f32(f);
      }
      stream_.f32(b.radius_squared);
    }
  }
  // The physics preset is an asset of its own and goes through Temp; the geometry list is part of
  // the model and stays in Virtual.
  asset_ref(m.phys_preset, std::nullopt, [&](const PhysPreset& p, bool ins) { return phys_preset(p, ins); });
  sub_record_ref(m.phys_geoms, [&](const PhysGeomList& l) { return phys_geom_list(l); });
  end_asset();
  return insert ? slot : at;
}

// Writes the root movement of an animation: two words, then the translation and the rotation where
// their words are inline. `wide` sets the width of both index tables and must match the one
// `xanim` uses. An inline word without a value to go with it adds no data.
void ZoneWriter::anim_delta(const AnimDeltaPart& d, bool wide) {
  const std::uint32_t trans_word = d.trans_word.value_or(d.trans ? kInline : kNull);
  const std::uint32_t quat_word = d.quat_word.value_or(d.quat ? kInline : kNull);
  place(4, 8);
  stream_.u32(trans_word).u32(quat_word);
  if (trans_word != kInline && quat_word != kInline) return;
  const auto index_table = [&](const std::vector<std::uint16_t>& indices) {
    // Aligned to 1 even for 16-bit indices, so the table follows the preceding field without a
    // gap.
    place(1, count_of(indices.size() * (wide ? 2 : 1)));
    for (const auto v : indices) {
      if (wide) {
        stream_.u16(v);
      } else {
        stream_.u8(static_cast<std::uint8_t>(v));
      }
    }
  };
  if (d.trans && trans_word == kInline) {
    const AnimDeltaTrans& t = *d.trans;
    place(4, 4);
    stream_.u16(t.size).u8(t.small_trans).u8(0);
    // A size of 0 means one fixed value of 12 bytes and no tables. Otherwise 28 bytes follow, made
    // of two vectors of 12 and the frames word, and after them the indices and, if inline, the
    // frames.
    if (t.size == 0) {
      place(1, 12);
      for (const float f : t.frame0) stream_.f32(f);
    } else {
      place(1, 28);
      for (const float f : t.mins) stream_.f32(f);
      for (const float f : t.frame_size) stream_.f32(f);
      stream_.u32(t.frames_word);
      index_table(t.indices);
      if (t.frames_word == kInline) {
        // Small translations store a frame in 3 bytes without alignment, others in 6 bytes aligned
        // to 4. For small ones the cast below keeps the low byte, so values above 255 lose their
        // upper part.
        place(t.small_trans ? 1 : 4, count_of(t.frames.size() * (t.small_trans ? 3 : 6)));
        for (const auto& f : t.frames) {
          for (const auto v : f) {
            if (t.small_trans) {
              stream_.u8(static_cast<std::uint8_t>(v));
            } else {
              stream_.u16(v);
            }
          }
        }
      }
    }
  }
  if (d.quat && quat_word == kInline) {
    const AnimDeltaQuat& q = *d.quat;
    place(4, 4);
    stream_.u16(q.size).zeros(2);
    // As with the translation, size 0 stores a single pair of 16-bit numbers. Any other size
    // stores the frames word in those four bytes, then the indices and the frames.
    if (q.size == 0) {
      place(1, 4);
      stream_.i16(q.frame0[0]).i16(q.frame0[1]);
    } else {
      place(1, 4);
      stream_.u32(q.frames_word);
      index_table(q.indices);
      if (q.frames_word == kInline) {
        place(4, count_of(q.frames.size() * 4));
        for (const auto& f : q.frames) stream_.i16(f[0]).i16(f[1]);
      }
    }
  }
}

// Writes an animation: the record with its counts and ten array words, the name, and then the
// arrays. The arrays do not follow the order of their words: after names (0) come notify (8) and
// the delta part (9), and then 1 to 7.
ZoneWriter::Place ZoneWriter::xanim(const XAnimParts& a) {
  // Frame numbers fit in a byte up to 255, so 255 frames use one-byte indices and 256 frames
  // two-byte ones.
  const bool wide = a.num_frames >= 256;
  const std::array<bool, 10> has = {!a.names.empty(),
                                    !a.data_byte.empty(),
                                    !a.data_short.empty(),
                                    !a.data_int.empty(),
                                    !a.random_data_short.empty(),
                                    !a.random_data_byte.empty(),
                                    !a.random_data_int.empty(),
                                    !a.indices.empty(),
                                    !a.notify.empty(),
                                    a.delta_part.has_value()};
  std::array<std::uint32_t, 10> words{};
  // An array's word is inline when it has data and null when it is empty, unless the test sets it.
  // The position in `has` is the position of the word in the record, so the two lists must keep
  // the same order.
  for (std::size_t k = 0; k < 10; ++k) words[k] = a.words[k].value_or(has[k] ? kInline : kNull);
  // These five counts are stored in 16 bits and cast without a further check. The counts of
  // `random_data_short` and `indices` have 32-bit fields and are tested by `count_of` instead.
  ORVIK_CHECK(a.data_byte.size() <= 0xFFFF && a.data_short.size() <= 0xFFFF && a.data_int.size() <= 0xFFFF &&
                  a.random_data_byte.size() <= 0xFFFF && a.random_data_int.size() <= 0xFFFF,
              "zone writer: animation data past a 16-bit count");
  util::ByteWriter header;
  header.u32(a.name_word).u16(static_cast<std::uint16_t>(a.data_byte.size()));
  header.u16(static_cast<std::uint16_t>(a.data_short.size())).u16(static_cast<std::uint16_t>(a.data_int.size()));
  header.u16(static_cast<std::uint16_t>(a.random_data_byte.size()));
  header.u16(static_cast<std::uint16_t>(a.random_data_int.size())).u16(a.num_frames).u8(a.looping).u8(a.delta_flag);
  for (const auto c : a.part_bone_count) header.u8(c);
  header.u8(byte_count(a.names.size())).u8(byte_count(a.notify.size())).u8(a.part_code).u8(a.spare_flag).u8(0);
  header.u32(count_of(a.random_data_short.size())).u32(count_of(a.indices.size()));
  header.f32(a.rate_values[0]).f32(a.rate_values[1]);
  for (const auto word : words) header.u32(word);
  const Place at = begin_asset(header.data());
  if (a.name_word == kInline) string(a.name);
  const auto inline_at = [&](std::size_t k) { return words[k] == kInline; };
  if (inline_at(0)) {
    place(2, count_of(a.names.size() * 2));
    for (const auto v : a.names) stream_.u16(v);
  }
  // Notify records take 8 bytes: a 16-bit name, two zero bytes and the time.
  if (inline_at(8)) {
    place(4, count_of(a.notify.size() * 8));
    for (const auto& n : a.notify) stream_.u16(n.name).u16(0).u32(n.time);
  }
  if (inline_at(9) && a.delta_part) anim_delta(*a.delta_part, wide);
  if (inline_at(1)) data(1, a.data_byte);
  if (inline_at(2)) {
    place(2, count_of(a.data_short.size() * 2));
    for (const auto v : a.data_short) stream_.i16(v);
  }
  if (inline_at(3)) {
    place(4, count_of(a.data_int.size() * 4));
    for (const auto v : a.data_int) stream_.i32(v);
  }
  if (inline_at(4)) {
    place(2, count_of(a.random_data_short.size() * 2));
    for (const auto v : a.random_data_short) stream_.i16(v);
  }
  if (inline_at(5)) data(1, a.random_data_byte);
  if (inline_at(6)) {
    place(4, count_of(a.random_data_int.size() * 4));
    for (const auto v : a.random_data_int) stream_.i32(v);
  }
  if (inline_at(7)) {
    place(wide ? 2 : 1, count_of(a.indices.size() * (wide ? 2 : 1)));
    for (const auto v : a.indices) {
      if (wide) {
        stream_.u16(v);
      } else {
        stream_.u8(static_cast<std::uint8_t>(v));
      }
    }
  }
  end_asset();
  return at;
}

// Fills a model with bones and bounds and derives its radius; surfaces, materials and the rest
// keep their defaults for the caller to set.
ZoneWriter::XModel model_of(std::string name, std::vector<ZoneWriter::Bone> bones, ZoneWriter::Vec3 mins,
                            ZoneWriter::Vec3 maxs, std::uint8_t root_bones) {
  ZoneWriter::XModel m;
  m.name = std::move(name);
  m.bones = std::move(bones);
  m.root_bones = root_bones;
  m.mins = mins;
  m.maxs = maxs;
  float radius_squared = 0;
  // The radius is the larger distance of the two corners from the origin. For (-8, -8, 0) and (8,
  // 8, 16) the squares are 128 and 384, so it is the root of 384, about 19.6.
  for (const auto& corner : {mins, maxs}) {
    float r = 0;
    for (const float f : corner) r += f * f;
    radius_squared = std::max(radius_squared, r);
  }
  m.radius = std::sqrt(radius_squared);
  return m;
}

// Makes an animation whose key data is the 16-bit array alone. From 256 frames on, `xanim` writes
// its indices in two bytes.
ZoneWriter::XAnimParts animation_of(std::string name, std::uint16_t frames, std::vector<std::uint16_t> bone_names,
                                    std::vector<std::int16_t> key_data, bool looping) {
  ZoneWriter::XAnimParts a;
  a.name = std::move(name);
  a.num_frames = frames;
  a.looping = looping ? 1 : 0;
  a.names = std::move(bone_names);
  a.data_short = std::move(key_data);
  return a;
}

// Packs a whole fastfile of models and animations. The type list and the two loops must keep the
// same order, models first, because the list entries are matched to the assets by position.
std::vector<std::uint8_t> model_zone(const std::vector<std::optional<std::string>>& script_strings,
                                     const std::vector<ZoneWriter::XModel>& models,
                                     const std::vector<ZoneWriter::XAnimParts>& animations) {
  ZoneWriter zw;
  std::vector<std::uint32_t> types(models.size(), ZoneWriter::kXModel);
  types.insert(types.end(), animations.size(), ZoneWriter::kXAnimParts);
  zw.begin(script_strings, types);
  for (const auto& m : models) zw.xmodel(m);
  for (const auto& a : animations) zw.xanim(a);
  return make_fastfile(zw.body());
}

}  // namespace testkit

// Effects, impact tables, world records and menus.
namespace testkit {
namespace {

// Address of a field or array element, counted in bytes from the start of a record; the block
// stays the same.
ZoneWriter::Place at_offset(ZoneWriter::Place p, std::size_t delta) {
  return {p.block, p.offset + count_of(delta)};
}

// Number of visuals an element has, read from the one vector its type uses; what the other vectors
// hold is ignored. Types not listed have none.
std::uint32_t fx_visual_count(const ZoneWriter::FxElem& e) {
  switch (e.elem_type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return count_of(e.materials.size());
    case 5:
      return count_of(e.models.size());
    case 8:
    case 10:
      return count_of(e.names.size());
    case 9:
      return count_of(e.decals.size());
    default:
      return 0;
  }
}

// Chooses the word in an element's visuals field. Types up to 5 and the named types 8 and 10 use
// an array when there are several visuals, and with one the field holds that visual's own word.
// Type 9 uses an array even for a single decal. `fx_elem_data` must follow the same cases.
std::uint32_t fx_visuals_word(const ZoneWriter::FxElem& e, std::uint32_t count) {
  if (e.visuals_word) return *e.visuals_word;
  const std::uint8_t t = e.elem_type;
  if (t == 9) return ZoneWriter::kInline;
  if (t <= 5) {
    if (count > 1) return ZoneWriter::kInline;
    if (t == 5) return e.models.empty() ? ZoneWriter::kNull : e.models[0].word;
    return e.materials.empty() ? ZoneWriter::kNull : e.materials[0].word;
  }
  if (t == 8 || t == 10) {
    if (count > 1) return ZoneWriter::kInline;
    return e.names.empty() ? ZoneWriter::kNull : text_word(e.names[0]);
  }
  return ZoneWriter::kNull;
}

void menu_rect(util::ByteWriter& out, const ZoneWriter::MenuRect& r) {
  out.f32(r.x).f32(r.y).f32(r.w).f32(r.h).i32(r.align_x).i32(r.align_y);
}

// Writes the 156 bytes that open both a menu and a menu item. The material word is the last field,
// at byte 152, which `menu_window_data` relies on.
void menu_window_header(util::ByteWriter& out, const ZoneWriter::MenuWindow& w) {
  out.u32(text_word(w.name));
  menu_rect(out, w.rect);
  menu_rect(out, w.second_rect);
  out.u32(text_word(w.second_name));
  for (const auto v : w.words_56) out.u32(v);
  out.f32(w.float_72).u32(w.word_76).u32(w.state_flags).u32(w.word_84);
  for (const auto& color : w.colors) {
    for (const float f : color) out.f32(f);
  }
  out.u32(w.material.word);
}

// The stored count can be overridden, and so can the word below. When they no longer fit the
// entries, `menu_statement_data` writes none.
std::uint32_t statement_count(const ZoneWriter::MenuStatement& s) {
  return s.count.value_or(count_of(s.entries.size()));
}

std::uint32_t statement_word(const ZoneWriter::MenuStatement& s) {
  return s.word.value_or(s.entries.empty() ? ZoneWriter::kNull : ZoneWriter::kInline);
}

void menu_statement_header(util::ByteWriter& out, const ZoneWriter::MenuStatement& s) {
  out.u32(statement_count(s)).u32(statement_word(s));
}

// Item types whose data pointer leads to a record. Type 13 is left out because its pointer leads
// to a text, which `item_data_word` handles by itself.
bool item_type_has_record(std::uint32_t type) {
  switch (type) {
    case 0:
    case 4:
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
      return true;
    default:
      return false;
  }
}

std::uint32_t item_data_word(const ZoneWriter::MenuItem& item) {
  if (item.data_word) return *item.data_word;
  if (item.type == 13) return text_word(item.data_name);
  return item_type_has_record(item.type) ? ZoneWriter::kInline : ZoneWriter::kNull;
}

}  // namespace

// Writes a 28-byte record, the vertices at 20 bytes each and then the 16-bit indices. Both words
// are inline even when a vector is empty, in which case nothing follows for it.
void ZoneWriter::fx_trail(const FxTrail& t) {
  util::ByteWriter header;
  header.i32(t.scroll_time_msec).i32(t.repeat_dist).i32(t.split_dist);
  header.u32(count_of(t.verts.size())).u32(kInline).u32(count_of(t.indices.size())).u32(kInline);
  data(4, header.data());
  place(4, count_of(t.verts.size() * 20));
  for (const auto& v : t.verts) {
    for (const float f : v) stream_.f32(f);
  }
  place(2, count_of(t.indices.size() * 2));
  for (const auto i : t.indices) stream_.u16(i);
}

// Writes what one element points to: velocity samples, visibility samples, visuals, the three
// effect names and the trail. `element` is the start of its 252-byte record and serves to compute
// the address of the visuals field.
void ZoneWriter::fx_elem_data(const FxElem& e, Place element) {
  if (e.vel_word == kInline) {
    place(4, count_of(e.vel_samples.size() * 96));
    for (const auto& sample : e.vel_samples) {
      for (const float f : sample) stream_.f32(f);
    }
  }
  if (e.vis_word == kInline) {
    place(4, count_of(e.vis_samples.size() * 48));
    for (const auto& sample : e.vis_samples) {
      for (const auto* state : {&sample.base, &sample.amplitude}) {
        stream_.bytes(state->color).f32(state->rotation_delta).f32(state->rotation_total);
        stream_.f32(state->size[0]).f32(state->size[1]).f32(state->scale);
      }
    }
  }
  // Must be the same computation as in `effect`, since the word already written there depends on
  // this count.
  const std::uint32_t count = e.visual_count.value_or(byte_count(fx_visual_count(e)));
  const std::uint32_t word = fx_visuals_word(e, count);
  // The visuals word is at byte 188 of the element. With a single visual there is no array, so
  // this field is the address that can be shared.
  const Place field = at_offset(element, 188);
  const auto material_of = [&](const Material& mat, bool ins) { return material(mat, ins); };
  const auto xmodel_at = [&](const XModel& m, bool ins) { return xmodel(m, ins); };
  const std::uint8_t t = e.elem_type;
  if (t <= 5 && count <= 1) {
    if (t == 5 && !e.models.empty()) asset_ref(e.models[0], field, xmodel_at);
    if (t < 5 && !e.materials.empty()) asset_ref(e.materials[0], field, material_of);
  } else if (t <= 5 && word == kInline) {
    const std::size_t n = t == 5 ? e.models.size() : e.materials.size();
    const Place array = place(4, count_of(n * 4));
    for (std::size_t k = 0; k < n; ++k) stream_.u32(t == 5 ? e.models[k].word : e.materials[k].word);
    for (std::size_t k = 0; k < n; ++k) {
      if (t == 5) {
        asset_ref(e.models[k], at_offset(array, 4 * k), xmodel_at);
      } else {
        asset_ref(e.materials[k], at_offset(array, 4 * k), material_of);
      }
    }
  } else if ((t == 8 || t == 10) && count <= 1) {
    // A single name is written directly, without an array of words, because the element's own
    // field already points to the text.
    if (word == kInline && !e.names.empty()) optional_string(e.names[0]);
  } else if ((t == 8 || t == 10) && word == kInline) {
    place(4, count_of(e.names.size() * 4));
    for (const auto& name : e.names) stream_.u32(text_word(name));
    for (const auto& name : e.names) optional_string(name);
  } else if (t == 9 && word == kInline) {
    const Place array = place(4, count_of(e.decals.size() * 8));
    for (const auto& pair : e.decals) stream_.u32(pair[0].word).u32(pair[1].word);
    for (std::size_t k = 0; k < e.decals.size(); ++k) {
      // A decal is a pair of material words, 8 bytes in all: the second material of the second
      // decal lies at 8 * 1 + 4 * 1 = 12 bytes into the array.
      for (std::size_t j = 0; j < 2; ++j) asset_ref(e.decals[k][j], at_offset(array, 8 * k + 4 * j), material_of);
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    // A name whose word was set by hand has no text of its own in the stream, so it is skipped
    // even if `effect_names` holds one.
    if (!e.effect_name_words[k]) optional_string(e.effect_names[k]);
  }
  sub_record_ref(e.trail, [&](const FxTrail& trail) {
    const Place at{current(), (cursor(current()) + 3) / 4 * 4};
    fx_trail(trail);
    return at;
  });
}

// Writes an effect with its elements. Unless `counts` is given, the first of the three counts
// takes all elements and the other two are zero; giving it changes the record and not the elements
// written.
ZoneWriter::Place ZoneWriter::effect(const Effect& e, bool insert) {
  const auto counts = e.counts.value_or(std::array<std::uint32_t, 3>{count_of(e.elems.size()), 0, 0});
  util::ByteWriter header;
  header.u32(kInline).i32(e.flags).i32(e.total_size).i32(e.msec_looping_life);
  header.u32(counts[0]).u32(counts[1]).u32(counts[2]).u32(e.elems_word);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  string(e.name);
  if (e.elems_word == kInline) {
    // Every element record first, then what each one points to, element by element.
    const Place array = place(4, count_of(e.elems.size() * 252));
    for (const auto& el : e.elems) {
      const std::uint32_t count = el.visual_count.value_or(byte_count(fx_visual_count(el)));
      stream_.i32(el.flags).i32(el.spawn[0]).i32(el.spawn[1]);
      for (const float f : el.spawn_and_fade) stream_.f32(f);
      stream_.f32(el.spawn_frustum_cull_radius);
      for (const auto v : el.msec) stream_.i32(v);
      for (const float f : el.motion) stream_.f32(f);
      stream_.bytes(el.atlas).i16(el.atlas_entry_count).u8(el.elem_type).u8(static_cast<std::uint8_t>(count));
      // Both sample counts are stored less one, so 2 samples are written as 1. An empty vector
      // would wrap to a huge number and fail the byte check, which means each element needs at
      // least one sample of both kinds.
      stream_.u8(byte_count(el.vel_samples.size() - 1)).u8(byte_count(el.vis_samples.size() - 1));
      stream_.u32(el.vel_word).u32(el.vis_word).u32(fx_visuals_word(el, count));
      for (const float f : el.coll_mins) stream_.f32(f);
      for (const float f : el.coll_maxs) stream_.f32(f);
      for (std::size_t k = 0; k < 3; ++k) stream_.u32(el.effect_name_words[k].value_or(text_word(el.effect_names[k])));
      for (const float f : el.emit) stream_.f32(f);
      stream_.u32(el.trail.word).u8(el.sort_order).u8(el.lighting_frac).u8(el.use_item_clip).u8(el.byte_251);
    }
    for (std::size_t k = 0; k < e.elems.size(); ++k) fx_elem_data(e.elems[k], at_offset(array, 252 * k));
  }
  end_asset();
  return insert ? slot : at;
}

// Writes a fixed table of 12 rows with 33 effect words each, 132 bytes a row, followed by the
// effects that are carried along, row by row.
ZoneWriter::Place ZoneWriter::impact_fx(const ImpactFx& i) {
  util::ByteWriter header;
  header.u32(kInline).u32(i.table_word);
  const Place at = begin_asset(header.data());
  string(i.name);
  if (i.table_word == kInline) {
    const Place table = place(4, 12 * 132);
    for (const auto& row : i.table) {
      for (const auto& ref : row) stream_.u32(ref.word);
    }
    for (std::size_t r = 0; r < i.table.size(); ++r) {
      for (std::size_t k = 0; k < 33; ++k) {
        // The address of a cell lets a later record share its effect: row 1, column 2 lies at 132
        // * 1 + 4 * 2 = 140.
        asset_ref(i.table[r][k], at_offset(table, 132 * r + 4 * k),
                  [&](const Effect& e, bool insert) { return effect(e, insert); });
      }
    }
  }
  end_asset();
  return at;
}

// Lights take 68 bytes each, their name word last, and the names follow once the whole array is
// written. `light_count` overrides the stored count alone.
ZoneWriter::Place ZoneWriter::com_world(const ComWorld& w) {
  util::ByteWriter header;
  header.u32(kInline).u32(w.active).u32(w.light_count.value_or(count_of(w.lights.size()))).u32(w.lights_word);
  const Place at = begin_asset(header.data());
  string(w.name);
  if (w.lights_word == kInline) {
    const Place lights = place(4, count_of(w.lights.size() * 68));
    if (w.lights_where != nullptr) *w.lights_where = lights;
    for (const auto& l : w.lights) {
      stream_.u8(l.kind).u8(l.flag).u8(l.byte2).u8(l.byte3);
      for (const auto v : l.values) stream_.u32(v);
      stream_.u32(text_word(l.name));
    }
    for (const auto& l : w.lights) optional_string(l.name);
  }
  end_asset();
  return at;
}

// The record is a single name word, so the name is all the data there is.
ZoneWriter::Place ZoneWriter::game_world_mp(std::string_view name) {
  util::ByteWriter header;
  header.u32(kInline);
  const Place at = begin_asset(header.data());
  string(name);
  end_asset();
  return at;
}

// The name comes before the image, as in the record. An image given by address adds nothing here
// beyond its word.
ZoneWriter::Place ZoneWriter::light_def(const LightDef& l) {
  util::ByteWriter header;
  header.u32(kInline).u32(l.image.word).u8(l.image_byte).zeros(3).u32(l.int_value);
  const Place at = begin_asset(header.data());
  string(l.name);
  asset_ref(l.image, std::nullopt, [&](const Image& i, bool insert) { return image(i, insert); });
  end_asset();
  return at;
}

// Writes the two texts and the material of a window. `record` has to be the start of the record
// that opens with the window, because the material's address is counted from there.
void ZoneWriter::menu_window_data(const MenuWindow& w, Place record) {
  optional_string(w.name);
  optional_string(w.second_name);
  asset_ref(w.material, at_offset(record, 152), [&](const Material& m, bool insert) { return material(m, insert); });
}

// Writes the handlers as a linked chain: each 12-byte record is followed by its action text and
// then by the next handler. The last one gets a null word. Setting `next_word` to anything but
// inline ends the chain there and leaves out the handlers after it.
void ZoneWriter::menu_key_handlers(const std::vector<MenuKeyHandler>& chain) {
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const MenuKeyHandler& h = chain[k];
    const std::uint32_t next = h.next_word.value_or(k + 1 < chain.size() ? kInline : kNull);
    place(4, 12);
    stream_.i32(h.key).u32(text_word(h.action)).u32(next);
    optional_string(h.action);
    if (next != kInline) return;
  }
}

// Writes the entries of a statement, an array of words and then 12-byte records. It writes nothing
// when the count is zero, the word is not inline or an overridden count differs from the entries
// held, so in those cases the head stands alone.
void ZoneWriter::menu_statement_data(const MenuStatement& s) {
  const std::uint32_t count = statement_count(s);
  if (count == 0 || statement_word(s) != kInline || count != s.entries.size()) return;
  place(4, count_of(count * 4));
  for (const auto& ref : s.entries) stream_.u32(ref.word);
  for (const auto& ref : s.entries) {
    sub_record_ref(ref, [&](const MenuExprEntry& e) {
      // The third word is a pointer only for kind 1 with a second word of 2 and a text present;
      // the text then follows its record at once. Otherwise it is stored as a plain number.
      const bool string_operand = e.kind == 1 && e.second == 2 && e.text;
      const Place at = place(4, 12);
      stream_.u32(e.kind).u32(e.second).u32(string_operand ? kInline : e.third);
      if (string_operand) string(*e.text);
      return at;
    });
  }
}

// Writes what an item points to, in the order the item's fields are read: window, texts, key
// handlers, sound, type data and statements. `record` is the place of the item, needed for its
// window material.
void ZoneWriter::menu_item_data(const MenuItem& item, Place record) {
  menu_window_data(item.window, record);
  optional_string(item.text);
  for (const auto& t : item.texts_236) optional_string(t);
  menu_key_handlers(item.key_handlers);
  optional_string(item.text_280);
  asset_ref(item.sound, std::nullopt, [&](const Sound& s, bool insert) { return sound(s, insert); });
  if (item_data_word(item) == kInline) {
    if (item.type == 6) {
      // An item without a list box still writes a default record, because its data word is inline
      // for this type unless overridden. The 340 bytes end with the material word at 336.
      const MenuListBox box = item.list_box.value_or(MenuListBox{});
      const Place at = place(4, 340);
      for (const auto v : box.words_0) stream_.i32(v);
      stream_.f32(box.floats_16[0]).f32(box.floats_16[1]).i32(box.word_24).i32(box.column_count);
      for (const auto& column : box.columns) {
        for (const auto v : column) stream_.i32(v);
      }
      stream_.u32(text_word(box.text_288));
      for (const auto v : box.words_292) stream_.i32(v);
      for (const float f : box.floats_304) stream_.f32(f);
      for (const float f : box.floats_320) stream_.f32(f);
      stream_.u32(box.material.word);
      optional_string(box.text_288);
      asset_ref(box.material, at_offset(at, 336), [&](const Material& m, bool insert) { return material(m, insert); });
    } else if (item.type == 12) {
      const MenuMulti multi = item.multi.value_or(MenuMulti{});
      place(4, 392);
      for (const auto* texts : {&multi.texts_0, &multi.texts_128}) {
        // The words of both text groups come first, 256 bytes together, then the values and the
        // two closing words; the texts themselves follow in the same group order.
        for (const auto& t : *texts) stream_.u32(text_word(t));
      }
      for (const float f : multi.values) stream_.f32(f);
      stream_.i32(multi.word_384).i32(multi.word_388);
      for (const auto* texts : {&multi.texts_0, &multi.texts_128}) {
        for (const auto& t : *texts) optional_string(t);
      }
    } else if (item.type == 13) {
      optional_string(item.data_name);
    } else if (item_type_has_record(item.type)) {
      // The remaining types with a record share one 32-byte layout, again with defaults when the
      // item gives no data.
      const MenuFieldData field = item.field_data.value_or(MenuFieldData{});
      place(4, 32);
      for (const float f : field.floats) stream_.f32(f);
      for (const auto v : field.words) stream_.i32(v);
    }
  }
  for (const auto& s : item.statements) menu_statement_data(s);
}

// Writes a menu: its record, the data of its own fields and then its items. `item_count` and
// `items_word` can be overridden, and the items are written only if the word is inline and the
// count still equals the number held.
ZoneWriter::Place ZoneWriter::menu(const Menu& m, bool insert) {
  const std::uint32_t item_count = m.item_count.value_or(count_of(m.items.size()));
  const std::uint32_t items_word = m.items_word.value_or(m.items.empty() ? kNull : kInline);
  util::ByteWriter header;
  menu_window_header(header, m.window);
  header.u32(text_word(m.text_156)).u32(m.word_160).u32(item_count).u32(m.word_168).u32(0).u32(m.word_176);
  for (const float f : m.floats_180) header.f32(f);
  for (const auto& t : m.texts_196) header.u32(text_word(t));
  header.u32(m.key_handlers.empty() ? kNull : kInline);
  menu_statement_header(header, m.visible_expr);
  for (const auto& t : m.texts_220) header.u32(text_word(t));
  header.u32(m.word_228);
  for (const float f : m.floats_232) header.f32(f);
  for (const float f : m.floats_248) header.f32(f);
  menu_statement_header(header, m.rect_x_expr);
  menu_statement_header(header, m.rect_y_expr);
  header.u32(items_word);
  const Place at = begin_asset(header.data(), insert);
  const Place slot = last_alias_;
  menu_window_data(m.window, at);
  optional_string(m.text_156);
  for (const auto& t : m.texts_196) optional_string(t);
  menu_key_handlers(m.key_handlers);
  menu_statement_data(m.visible_expr);
  for (const auto& t : m.texts_220) optional_string(t);
  menu_statement_data(m.rect_x_expr);
  menu_statement_data(m.rect_y_expr);
  if (items_word == kInline && item_count != 0 && item_count == m.items.size()) {
    place(4, count_of(m.items.size() * 4));
    // An absent item keeps its position in the array as a null word and has no record.
    for (const auto& item : m.items) stream_.u32(item ? kInline : kNull);
    for (const auto& item : m.items) {
      if (!item) continue;
      util::ByteWriter record;
      menu_window_header(record, item->window);
      menu_rect(record, item->extra_rect);
      record.u32(item->type).u32(item->word_184).u32(item->word_188).i32(item->font).i32(item->text_align);
      record.f32(item->text_align_x).f32(item->text_align_y).f32(item->text_scale).i32(item->text_style);
      record.u32(item->word_216).u32(item->word_220).u32(text_word(item->text)).u32(item->word_228).u32(0);
      for (const auto& t : item->texts_236) record.u32(text_word(t));
      record.u32(item->key_handlers.empty() ? kNull : kInline).u32(text_word(item->text_280)).u32(item->word_284);
      record.u32(item->sound.word).f32(item->feeder).u32(0).u32(item_data_word(*item)).u32(item->word_304);
      for (const auto& s : item->statements) menu_statement_header(record, s);
      // Each item's record is followed at once by its own data before the next item starts. This
      // differs from effect elements, which form one array: here every item is reached through a
      // word of its own.
      const Place item_at = data(4, record.data());
      menu_item_data(*item, item_at);
    }
  }
  end_asset();
  return insert ? slot : at;
}

// Writes the words of all menus and then the menus carried along. The address of a menu's word in
// the array can be shared later, since the array stays in Virtual.
ZoneWriter::Place ZoneWriter::menu_list(const MenuList& l) {
  util::ByteWriter header;
  header.u32(kInline).u32(l.menu_count.value_or(count_of(l.menus.size()))).u32(l.menus_word);
  const Place at = begin_asset(header.data());
  string(l.name);
  if (l.menus_word == kInline) {
    const Place array = place(4, count_of(l.menus.size() * 4));
    if (l.menus_where != nullptr) *l.menus_where = array;
    for (const auto& ref : l.menus) stream_.u32(ref.word);
    for (std::size_t k = 0; k < l.menus.size(); ++k) {
      asset_ref(l.menus[k], at_offset(array, 4 * k), [&](const Menu& m, bool insert) { return menu(m, insert); });
    }
  }
  end_asset();
  return at;
}

}  // namespace testkit

namespace testkit {

// Sample body with an effect, an impact table, world records, a light definition and a menu list.
// The calls below must keep the order of the types passed to `begin`.
std::vector<std::uint8_t> effects_worlds_menus_body() {
  using W = ZoneWriter;
  W zw;
  zw.begin({}, {W::kFx, W::kImpactFx, W::kComWorld, W::kGameWorldMp, W::kLightDef, W::kMenuFile});
  // Filled in while `zw.effect` writes the first element, with the address of its visuals field.
  // The list box further down uses that address as its material, so it must be read after the
  // effect is written.
  W::Place visual;
  W::FxElem elem{.elem_type = 0};
  elem.materials = {W::Ref<W::Material>::of({.name = "fx_mat", .textures_word = 0, .constants_word = 0,
                                             .state_bits_word = 0},
                                            &visual)};
  elem.effect_names = {"fx/hit", std::nullopt, "fx/trail"};
  elem.trail = W::Ref<W::FxTrail>::of({.verts = {{1, 2, 3, 4, 5}}, .indices = {0, 1}});
  W::FxElem decal{.elem_type = 9};
  decal.decals = {{W::Ref<W::Material>::at(W::kNull), W::Ref<W::Material>::at(W::kNull)}};
  zw.effect({.name = "fx/explosion", .elems = {elem, decal}});
  W::ImpactFx impact{.name = "default"};
  // Names the effect through the header word of entry 0, the first asset, so the table refers to
  // it without writing it again. The cell set on the next line carries its own effect.
  impact.table[0][0] = W::Ref<W::Effect>::at(zw.entry_slot(0).word());
  impact.table[0][30] = W::Ref<W::Effect>::of({.name = "fx/blood"});
  zw.impact_fx(impact);
  zw.com_world({.name = "maps/mp/mp_ruins", .active = 1, .lights = {{.kind = 2, .name = "sun"}}});
  zw.game_world_mp("maps/mp/mp_ruins");
  zw.light_def({.name = "light_point", .image = W::Ref<W::Image>::of({.name = "falloff"})});
  W::Place entry;
  W::MenuStatement visible;
  visible.entries = {W::Ref<W::MenuExprEntry>::of({.kind = 1, .second = 2, .text = "ui_x"}, &entry)};
  W::MenuItem list{.type = 6, .text = "list", .key_handlers = {{.key = 13, .action = "open x"}}};
  list.list_box = W::MenuListBox{.column_count = 2, .material = W::Ref<W::Material>::at(visual.word())};
  W::MenuMulti choices;
  choices.texts_0[0] = "yes";
  W::MenuItem multi{.type = 12, .multi = choices};
  // The absent item in the middle covers the null word between two items that have records.
  W::Menu menu{.window = {.name = "main"}, .visible_expr = visible, .items = {list, std::nullopt, multi}};
  zw.menu_list({.name = "ui/main.menu", .menus = {W::Ref<W::Menu>::of(menu), W::Ref<W::Menu>::at(W::kNull)}});
  return zw.body();
}

// Sample body with one asset for each of eleven types, from a physics preset to a loaded sound.
// The calls follow the order of the type list.
std::vector<std::uint8_t> common_records_body() {
  using W = ZoneWriter;
  W zw;
  zw.begin({"tag_origin", "j_spine"}, {W::kPhysPreset, W::kXAnimParts, W::kXModel, W::kImage, W::kTechset, W::kMaterial,
                                       W::kFont, W::kLocalize, W::kSound, W::kSoundCurve, W::kLoadedSound});
  // Entries 3, 4 and 5 are the image, the technique set and the material. Their slots are known as
  // soon as the list is written, but the records that use them come later than the assets they
  // name.
  const W::Place image_slot = zw.entry_slot(3);
  const W::Place set_slot = zw.entry_slot(4);
  const W::Place material_slot = zw.entry_slot(5);
  W::Place curve_field;
  zw.phys_preset({.name = "crate", .kind = 3, .mass = 10, .bounce = 0.5f, .friction = 0.25f, .snd_alias_prefix = "wood"});
  zw.xanim(animation_of("walk", 3, {1, 2}, {}, true));
  // The second bone is a child of bone 0, 8 units above it. The bounds give a radius of about
  // 19.6.
  W::XModel model = model_of("crate", {{}, {.name = 1, .parent = 0, .trans = {0, 0, 8, 0}}}, {-8, -8, 0}, {8, 8, 16});
  std::vector<std::uint8_t> verts(32);
  for (std::size_t i = 0; i < verts.size(); ++i) verts[i] = static_cast<std::uint8_t>(i);
  model.surfaces = {{.vert_count = 1,
                     .tri_count = 1,
                     .blend_counts = {1, 0, 0, 0},
                     .blends = {1},
                     .vert_list = {{.vert_count = 1,
                                    .tri_count = 1,
                                    .collision_tree = W::Ref<W::CollisionTree>::of(
                                        {.nodes = {{0, 0, 0, 10, 10, 10, 0, 0}}, .leafs = {0}})}},
                     .verts = {.bytes = verts},
                     .tri_indices = {.bytes = std::vector<std::uint8_t>(6, 0)}}};
  // One material for the one surface, as `xmodel` requires when the material array is inline.
  model.materials = {
      W::Ref<W::Material>::of({.name = "crate_mat", .textures_word = 0, .constants_word = 0, .state_bits_word = 0})};
  model.lods = {{{.dist = 100, .surf_count = 1, .part_bits = {0xF, 0, 0, 0}}}};
  model.coll_surfs = {{.tris = {{.plane = {0, 0, 1, 0}, .svec = {1, 0, 0, 0}, .tvec = {0, 1, 0, 0}}},
                       .mins = {-1, -1, -1},
                       .maxs = {1, 1, 1},
                       .contents = 1}};
  zw.xmodel(model);
  zw.image({.name = "pixels",
            .width = 4,
            .height = 4,
            .load_def = W::Ref<W::LoadDef>::of({.format = 1, .pixels = std::vector<std::uint8_t>(64, 0x5A)})});
  W::TechniqueSet set{.name = "set"};
  set.techniques[0] = W::Ref<W::Technique>::of(
      {.name = "t",
       .passes = {{.vertex_decl = W::Ref<W::VertexDecl>::of({.stream_count = 1}),
                   .vertex_shader = W::Ref<W::Shader>::of({.name = "vs", .program = {1, 2, 3}}),
                   .pixel_shader = W::Ref<W::Shader>::of({.name = "ps", .program = {4}}),
                   .per_prim = 1,
                   .per_obj = 1,
                   .stable = 1,
                   .args = {{.kind = 1, .literal = W::Ref<W::Literal>::of({1, 1, 1, 1})},
                            {.kind = 3, .payload = 0x0302'0001},
                            {.kind = 4, .payload = 9}}}}});
  zw.technique_set(set);
  zw.material({.name = "m",
               .technique_set = W::Ref<W::TechniqueSet>::at(set_slot.word()),
               .textures = {{.image = W::Ref<W::Image>::at(image_slot.word())},
                            {.semantic = 11,
                             .water = W::Ref<W::Water>::of({.m = 1, .n = 2, .h0 = {{1, 2}, {3, 4}}, .w_term = {5, 6}})}},
               .constants = {{.name = "c"}},
               .state_bits = {{1, 2}}});
  zw.font({.name = "f", .material = W::Ref<W::Material>::at(material_slot.word()), .glyphs = {{.code_point = 'a'}}});
  zw.localize({.text = "t", .key = "k"});
  W::SoundAlias alias{.texts = {"a"}, .sound_file = W::Ref<W::SoundFile>::of({.kind = 2, .folder = "d", .file = "f"})};
  alias.curve = W::Ref<W::SoundCurve>::of({.name = "c"}, &curve_field);
  alias.speaker_map = W::Ref<W::SpeakerMap>::of({.name = "sp"});
  zw.sound({.name = "s", .aliases = {alias}});
  zw.sound_curve({.name = "k"});
  zw.loaded_sound({.name = "l", .data = {1, 2, 3}});
  return zw.body();
}

}  // namespace testkit
