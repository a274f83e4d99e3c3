// Passing over an entry through the layouts of its records: each datum is placed where the readers place it
// and its bytes are taken, the pointer words and counts that lead further are decoded from the fixed parts,
// and nothing is built, held or registered. The walk of each record is compiled from its row of the table: a
// run of like pointer words is looked at in one loop, only the words that lead somewhere are followed, and
// a record that leads nowhere is one skip of its bytes. A fixed part that lies whole in the stream's buffer
// is looked at where it lies; the elements of an array, looked at one after another while the data of each
// is taken, are copied out, small arrays to the walker's own frame and large ones to one scratch area used
// as a stack.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>

#include "assets/zone/image.h"
#include "assets/zone/layout.h"
#include "assets/zone/material.h"
#include "assets/zone/stream.h"
#include "assets/zone/techset.h"
#include "util/bytes.h"
#include "util/check.h"

namespace assets::zone::zone_stream {
namespace {

// An address word finds the stand-in of these while passing over, as the readers' look-ups do.
static_assert(std::is_default_constructible_v<Material> && std::is_default_constructible_v<TechniqueSet> &&
              std::is_default_constructible_v<Technique> && std::is_default_constructible_v<VertexDecl> &&
              std::is_default_constructible_v<Shader> && std::is_default_constructible_v<ShaderLiteral> &&
              std::is_default_constructible_v<GfxImage> && std::is_default_constructible_v<ImageLoadDef> &&
              std::is_default_constructible_v<Water> && std::is_default_constructible_v<std::vector<TextureDef>> &&
              std::is_default_constructible_v<std::vector<ConstantDef>> &&
              std::is_default_constructible_v<std::vector<StateBits>>);

// The most pointer words one fixed part yields: the words to follow are one bit each of a 64-bit mask.
constexpr std::size_t kMostWords = 64;

constexpr std::size_t link_words(const RecordLayout& layout) {
  std::size_t n = 0;
  for (const RecordLink& link : layout.links) n += link.repeat;
  return n;
}

constexpr bool has_word(LinkForm form) { return form != LinkForm::Following && form != LinkForm::FollowingBytes; }

constexpr bool links_fit() {
  for (const RecordLayout& layout : layout_detail::kLayouts) {
    if (link_words(layout) > kMostWords) return false;
    for (const RecordLink& link : layout.links) {
      if (link.word + 4u * link.repeat > layout.size && has_word(link.form)) return false;
    }
  }
  return true;
}
static_assert(links_fit(), "every pointer word lies in its record and the walker has room for them all");

// Each layout is its own code: the walk of a record is instantiated for its kind from its row of the table,
// so the steps over its links, their forms, offsets, counts and targets are fixed when this is compiled.
template <RecordKind K>
inline constexpr const RecordLayout& kLayout = record_layout(K);

// A record with no links and no kind: nothing in its bytes is looked at, and passing over it is one skip.
template <RecordKind K>
inline constexpr bool kPlain = kLayout<K>.links.empty() && kLayout<K>.kind_field.width == 0;

// Where the words of link S go among the record's.
template <RecordKind K, std::size_t S>
constexpr std::size_t first_word() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < S; ++i) n += kLayout<K>.links[i].repeat;
  return n;
}

inline std::uint32_t field_value(const std::uint8_t* bytes, LayoutField field) {
  switch (field.width) {
    case 1:
      return bytes[field.offset];
    case 2:
      return util::load_le<std::uint16_t>(bytes + field.offset);
    case 4:
      return util::load_le<std::uint32_t>(bytes + field.offset);
    default:
      return 0;
  }
}

inline bool followed(const RecordLink& link, const std::uint8_t* bytes) {
  if (link.when == LinkWhen::Always) return true;
  const std::uint32_t v = field_value(bytes, link.selector);
  switch (link.when) {
    case LinkWhen::Equals:
      return v == link.value;
    case LinkWhen::Differs:
      return v != link.value;
    case LinkWhen::OneOf:
      return v < 32 && ((link.value >> v) & 1u) != 0;
    default:
      return true;
  }
}

constexpr bool has_target(LinkForm form) {
  return form == LinkForm::SubRecord || form == LinkForm::Array || form == LinkForm::PlainArray ||
         form == LinkForm::OwnArray || form == LinkForm::Following;
}

// Whether the walk of a record of this kind, and of all it leads to, places everything in the block current
// where it starts: no asset (which pushes blocks of its own) and no record walked by its reader.
constexpr bool stays_in_block(RecordKind kind, int depth = 0) {
  if (depth > 16) return false;
  for (const RecordLink& link : record_layout(kind).links) {
    if (link.form == LinkForm::Asset || link.form == LinkForm::ByReader || link.in_temp) return false;
    if (has_target(link.form) && !stays_in_block(link.target, depth + 1)) return false;
  }
  return true;
}

// The largest alignment any placement of that walk uses (0 counts as 1).
constexpr std::uint32_t chain_alignment(RecordKind kind, int depth = 0) {
  std::uint32_t most = 1;
  if (depth > 16) return most;
  for (const RecordLink& link : record_layout(kind).links) {
    most = std::max(most, link.alignment == 0 ? 1u : link.alignment);
    if (has_target(link.form)) most = std::max(most, chain_alignment(link.target, depth + 1));
  }
  return most;
}

// A technique set's slots hold techniques, and a zone's techniques are mostly copies of a few, written out
// again and again: the one kind whose walk is kept to be taken at once when the same bytes come again.
constexpr RecordKind kRepeated = RecordKind::Technique;
static_assert(stays_in_block(kRepeated) && std::has_single_bit(chain_alignment(kRepeated)),
              "a repeated record is walked the same way wherever its place has the same residue");

// Arrays of elements up to this many bytes are copied to the walker's frame rather than the scratch area.
constexpr std::size_t kFrameElements = 1024;

// The walk's steps give whether they went on; the first refusal is kept in the walker and given at the end
// (results carried back through every step cost more than the steps themselves).
class Walker {
 public:
  explicit Walker(ZoneStream& stream) : s_(stream) {}

  // An entry of the asset list: the asset form with an inline word, Virtual pushed for its data.
  ZoneResult<void> entry(RecordKind kind) {
    bool done = false;
    switch (kind) {
      case RecordKind::Material:
        done = asset<RecordKind::Material>(ZonePointer::inline_data(), 4, false);
        break;
      case RecordKind::TechniqueSet:
        done = asset<RecordKind::TechniqueSet>(ZonePointer::inline_data(), 4, false);
        break;
      case RecordKind::Image:
        done = asset<RecordKind::Image>(ZonePointer::inline_data(), 4, false);
        break;
      default:
        ORVIK_CHECK(false, "an entry walked through a layout no entry has");
    }
    if (!done) return std::unexpected(std::move(*error_));
    return {};
  }

 private:
  ZoneStream& s_;
  std::optional<ZoneError> error_;

  [[gnu::cold, gnu::noinline]] bool refuse(ZoneError error) {
    error_ = std::move(error);
    return false;
  }

  template <class R>
  bool went_on(R&& result) {
    if (result) [[likely]]
      return true;
    return refuse(std::move(result.error()));
  }

  // Places n bytes in the current block, as the readers' placement does.
  bool place(std::uint32_t alignment, std::uint64_t n, Addr& addr) {
    if (s_.block_stack.empty()) [[unlikely]]
      return refuse(ZoneError::block_underflow());
    auto placed = place_in(s_, s_.block_stack.back().block, alignment, n);
    if (!placed) [[unlikely]]
      return refuse(std::move(placed.error()));
    addr = *placed;
    return true;
  }

  // Placed bytes nothing looks at: taken from the body unless the block is a runtime one.
  bool skip(std::uint32_t alignment, std::uint64_t n) {
    Addr addr;
    if (!place(alignment, n, addr)) return false;
    if (is_runtime_block(addr.block)) return true;
    if (s_.buffer_fill - s_.buffer_pos >= n) [[likely]] {
      s_.buffer_pos += n;
      s_.consumed += n;
      return true;
    }
    return went_on(pass_body_bytes(s_, n));
  }

  // Placed bytes to be looked at before anything else is taken: where they lie in the buffer when they lie
  // there whole, else copied to the top of the scratch area.
  const std::uint8_t* look(std::uint32_t alignment, std::uint32_t n) {
    Addr addr;
    if (!place(alignment, n, addr)) return nullptr;
    if (!is_runtime_block(addr.block) && s_.buffer_fill - s_.buffer_pos >= n) [[likely]] {
      const std::uint8_t* at = s_.buffer.get() + s_.buffer_pos;
      s_.buffer_pos += n;
      s_.consumed += n;
      return at;
    }
    // The copy stays on the scratch area until the caller gives the area back past it.
    std::size_t base = 0;
    if (!copy(addr, n, base)) return nullptr;
    return s_.walk_scratch.data() + base;
  }

  // Placed bytes copied to the top of the scratch area (zeros in a runtime block), for elements looked at
  // one after another; `base` is where they start there. The area grows only as the bytes arrive.
  bool copy(Addr addr, std::uint32_t n, std::size_t& base) {
    base = s_.walk_scratch.size();
    if (is_runtime_block(addr.block)) {
      s_.walk_scratch.resize(base + n, 0);
      return true;
    }
    std::size_t have = 0;
    while (have < n) {
      if (s_.buffer_pos == s_.buffer_fill) {
        if (auto r = refill_buffer(s_); !r) {
          s_.walk_scratch.resize(base);
          return refuse(std::move(r.error()));
        }
      }
      const std::size_t k = std::min<std::size_t>(n - have, s_.buffer_fill - s_.buffer_pos);
      s_.walk_scratch.insert(s_.walk_scratch.end(), s_.buffer.get() + s_.buffer_pos, s_.buffer.get() + s_.buffer_pos + k);
      s_.buffer_pos += k;
      have += k;
    }
    s_.consumed += n;
    return true;
  }

  // Placed bytes copied to `to` (zeros in a runtime block), n no more than kFrameElements.
  bool copy_to(Addr addr, std::uint8_t* to, std::size_t n) {
    if (is_runtime_block(addr.block)) {
      std::memset(to, 0, n);
      return true;
    }
    if (s_.buffer_fill - s_.buffer_pos >= n) [[likely]] {
      std::memcpy(to, s_.buffer.get() + s_.buffer_pos, n);
      s_.buffer_pos += n;
      s_.consumed += n;
      return true;
    }
    return went_on(read_exact(s_, std::span(to, n)));
  }

  // The first pointer word by place in the record that decodes from nothing, among the links followed; its
  // refusal. Only looked for once a word is known to be bad.
  static ZoneError first_bad_word(const RecordLayout& layout, const std::uint8_t* bytes) {
    std::uint32_t at = 0xFFFFFFFFu;
    std::uint32_t bad = 0;
    for (const RecordLink& link : layout.links) {
      if (!has_word(link.form) || !followed(link, bytes)) continue;
      for (std::uint32_t r = 0; r < link.repeat; ++r) {
        const std::uint32_t offset = link.word + 4u * r;
        const std::uint32_t w = util::load_le<std::uint32_t>(bytes + offset);
        if (!word_decodes(w) && offset < at) {
          at = offset;
          bad = w;
        }
      }
    }
    return ZoneError::bad_pointer(bad);
  }

  // What the fixed part says of its links, taken from its bytes before the first link is followed: following
  // one may overwrite or move them.
  template <RecordKind K>
  struct Leads {
    std::uint32_t words[std::max<std::size_t>(1, link_words(kLayout<K>))];
    std::uint64_t counts[std::max<std::size_t>(1, kLayout<K>.links.size())];
    // The words (or for a link with none, its first place) that are followed.
    std::uint64_t live = 0;
    bool bad = false;
  };

  template <RecordKind K, std::size_t S>
  static void take_link(const std::uint8_t* bytes, Leads<K>& leads) {
    constexpr const RecordLink& link = kLayout<K>.links[S];
    constexpr std::size_t first = first_word<K, S>();
    std::uint64_t count = 0;
    for (const LayoutField f : link.count) count += field_value(bytes, f);
    leads.counts[S] = count;
    if (!followed(link, bytes)) {
      // Never looked at: the link is not followed.
      if constexpr (has_word(link.form)) std::fill_n(leads.words + first, link.repeat, 0u);
      return;
    }
    if constexpr (!has_word(link.form)) {
      leads.live |= std::uint64_t{1} << first;
    } else {
      // A null word leads nowhere, but for a literal that must be there and an own array with elements.
      bool null_nowhere = link.form != LinkForm::SubRecord || link.null_refused.empty();
      if constexpr (link.form == LinkForm::OwnArray) null_nowhere = count == 0;
      const std::uint8_t* at = bytes + link.word;
      bool bad = false;
      std::uint64_t live = 0;
      for (std::uint32_t r = 0; r < link.repeat; ++r) {
        const std::uint32_t w = util::load_le<std::uint32_t>(at + 4u * r);
        leads.words[first + r] = w;
        bad |= !word_decodes(w);
        // Most of a technique set's slots are null: nothing to follow.
        live |= std::uint64_t{w != 0 || !null_nowhere} << r;
      }
      leads.bad |= bad;
      leads.live |= live << first;
    }
  }

  template <RecordKind K, std::size_t S>
  bool follow_link(const Leads<K>& leads) {
    constexpr const RecordLink& link = kLayout<K>.links[S];
    constexpr std::size_t first = first_word<K, S>();
    constexpr std::uint64_t mask = link.repeat >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << link.repeat) - 1;
    std::uint64_t mine = (leads.live >> first) & mask;
    while (mine != 0) {
      const auto r = static_cast<std::size_t>(std::countr_zero(mine));
      mine &= mine - 1;
      if constexpr (has_word(link.form)) {
        if (!follow<K, S>(leads.words[first + r], leads.counts[S])) return false;
      } else {
        if (!follow<K, S>(0, leads.counts[S])) return false;
      }
    }
    return true;
  }

  // The fixed part at `bytes`: its kind checked, its pointer words decoded (the first bad one by place in
  // the record refuses it) and its counts read, then every link followed in order.
  template <RecordKind K>
  bool record(const std::uint8_t* bytes) {
    constexpr const RecordLayout& layout = kLayout<K>;
    if constexpr (layout.kind_field.width != 0) {
      if (field_value(bytes, layout.kind_field) > layout.highest_kind) [[unlikely]]
        return refuse(ZoneError::invalid(layout.unknown_kind));
    }
    constexpr std::size_t kLinks = layout.links.size();
    Leads<K> leads;
    [&]<std::size_t... S>(std::index_sequence<S...>) { (take_link<K, S>(bytes, leads), ...); }(std::make_index_sequence<kLinks>{});
    if (leads.bad) [[unlikely]]
      return refuse(first_bad_word(layout, bytes));
    if (leads.live == 0) return true;
    return [&]<std::size_t... S>(std::index_sequence<S...>) {
      return (follow_link<K, S>(leads) && ...);
    }(std::make_index_sequence<kLinks>{});
  }

  // `count` elements of kind K placed at the alignment, each looked at while the data of those before it is
  // taken.
  template <RecordKind K>
  bool elements(std::uint32_t alignment, std::uint64_t count) {
    constexpr std::size_t size = kLayout<K>.size;
    const std::uint64_t bytes = count * size;
    if constexpr (kPlain<K>) {
      return skip(alignment, bytes);
    } else {
      Addr addr;
      if (!place(alignment, bytes, addr)) return false;
      if (bytes <= kFrameElements) {
        alignas(8) std::uint8_t frame[kFrameElements];
        if (!copy_to(addr, frame, bytes)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
          if (!record<K>(frame + i * size)) return false;
        }
        return true;
      }
      std::size_t base = 0;
      if (!copy(addr, static_cast<std::uint32_t>(bytes), base)) return false;
      for (std::uint64_t i = 0; i < count; ++i) {
        // The area may move as the elements' data is taken: the element is found again by its place.
        if (!record<K>(s_.walk_scratch.data() + base + i * size)) {
          s_.walk_scratch.resize(base);
          return false;
        }
      }
      s_.walk_scratch.resize(base);
      return true;
    }
  }

  // A record's fixed part placed at the alignment in the current block, then what it leads to.
  template <RecordKind K>
  bool fixed(std::uint32_t alignment) {
    if constexpr (kPlain<K>) {
      return skip(alignment, kLayout<K>.size);
    } else if constexpr (K == kRepeated) {
      return fixed_again<K>(alignment);
    } else {
      return fixed_walked<K>(alignment);
    }
  }

  // The record of the kind kept (ZoneStream::walked): when the buffer holds the bytes last walked whole
  // from it again, the fixed part going to a place of the same residue with room for all they placed, the
  // walk would take them, place the same from there and refuse nothing, as it did then; they are taken at
  // once and their strings noted where they now lie. Otherwise the record is walked and, taken whole from
  // the buffer, kept.
  template <RecordKind K>
  bool fixed_again(std::uint32_t alignment) {
    if (s_.block_stack.empty()) [[unlikely]]
      return fixed_walked<K>(alignment);
    const ZoneBlock block = s_.block_stack.back().block;
    if (is_runtime_block(block)) return fixed_walked<K>(alignment);
    const std::uint32_t own = alignment == 0 ? 1 : alignment;
    const std::uint32_t most = std::max(chain_alignment(K), own);
    if (!std::has_single_bit(most)) return fixed_walked<K>(alignment);
    const auto b = static_cast<std::size_t>(block);
    // Where the fixed part goes: what follows is placed from there, whatever the cursor was before it.
    const std::uint64_t placed_at = (std::uint64_t{s_.block_cursors[b]} + own - 1) & ~std::uint64_t{own - 1};
    const auto residue = static_cast<std::uint32_t>(placed_at & (most - 1));
    const std::size_t start = s_.buffer_pos;
    const std::size_t available = s_.buffer_fill - start;
    ZoneStream::WalkedRecord& kept = s_.walked;
    const std::size_t n = kept.bytes.size();
    if (n != 0 && kept.alignment == alignment && kept.residue == residue && available >= n &&
        placed_at + kept.placed <= s_.block_sizes[b] &&
        std::memcmp(s_.buffer.get() + start, kept.bytes.data(), n) == 0) {
      s_.buffer_pos += n;
      s_.consumed += n;
      const auto from = static_cast<std::uint32_t>(placed_at);
      const std::uint32_t end = from + kept.placed;
      s_.block_cursors[b] = end;
      s_.high_water[b] = std::max(s_.high_water[b], end);
      for (const ZoneStream::PassedText& text : kept.texts) {
        s_.passed_texts.push_back({Addr{block, from + text.addr.offset}, text.offset, text.length});
      }
      return true;
    }
    const std::uint64_t consumed = s_.consumed;
    const std::size_t texts = s_.passed_texts.size();
    if (!fixed_walked<K>(alignment)) return false;
    // No more than the buffer held was taken, so nothing was read into it since: the bytes still lie there.
    const std::uint64_t taken = s_.consumed - consumed;
    if (taken > available) return true;
    const auto from = static_cast<std::uint32_t>(placed_at);
    kept.bytes.assign(s_.buffer.get() + start, s_.buffer.get() + start + taken);
    kept.alignment = alignment;
    kept.residue = residue;
    kept.placed = s_.block_cursors[b] - from;
    kept.texts.assign(s_.passed_texts.begin() + static_cast<std::ptrdiff_t>(texts), s_.passed_texts.end());
    for (ZoneStream::PassedText& text : kept.texts) {
      ORVIK_CHECK(text.addr.block == block && text.addr.offset >= from, "a repeated record placed a string elsewhere");
      text.addr.offset -= from;
    }
    return true;
  }

  template <RecordKind K>
  bool fixed_walked(std::uint32_t alignment) {
    const std::size_t mark = s_.walk_scratch.size();
    const std::uint8_t* header = look(alignment, kLayout<K>.size);
    if (header == nullptr) return false;
    const bool done = record<K>(header);
    s_.walk_scratch.resize(mark);
    return done;
  }

  template <RecordKind K>
  bool asset(ZonePointer pointer, std::uint32_t alignment, bool in_temp) {
    if (pointer.is_null() || pointer.is_addr()) return true;
    push_block(s_, ZoneBlock::Temp);
    const std::size_t mark = s_.walk_scratch.size();
    const std::uint8_t* header = look(alignment, kLayout<K>.size);
    if (header == nullptr) return false;
    if (pointer.is_insert()) {
      if (!went_on(reserve_alias_slot(s_))) return false;
    }
    if (!in_temp) push_block(s_, ZoneBlock::Virtual);
    const bool done = record<K>(header);
    s_.walk_scratch.resize(mark);
    if (!done) return false;
    if (!in_temp) {
      if (!went_on(pop_block(s_))) return false;
    }
    return went_on(pop_block(s_));
  }

  template <RecordKind K, std::size_t S>
  bool follow(std::uint32_t word, std::uint64_t count) {
    constexpr const RecordLink& link = kLayout<K>.links[S];
    constexpr RecordKind target = link.target;
    const ZonePointer p = pointer_of_word(word);
    if constexpr (link.form == LinkForm::Text) {
      if (p.is_insert()) return refuse(ZoneError::bad_pointer(p.word()));
      if (p.is_inline()) return went_on(pass_text(s_));
      return true;
    } else if constexpr (link.form == LinkForm::Asset) {
      return asset<target>(p, link.alignment, link.in_temp);
    } else if constexpr (link.form == LinkForm::SubRecord) {
      if (p.is_null()) {
        if constexpr (!link.null_refused.empty()) return refuse(ZoneError::invalid(link.null_refused));
        return true;
      }
      if (p.is_insert()) return refuse(ZoneError::bad_pointer(p.word()));
      if (p.is_addr()) return true;
      return fixed<target>(link.alignment);
    } else if constexpr (link.form == LinkForm::Array || link.form == LinkForm::PlainArray) {
      if (p.is_null() || p.is_addr()) return true;
      if (p.is_insert()) return refuse(ZoneError::bad_pointer(p.word()));
      if (count == 0) {
        Addr aligned;
        return place(link.alignment, 0, aligned);
      }
      constexpr std::uint64_t size = kLayout<target>.size;
      if (count * size > 0xFFFFFFFFu) return refuse(ZoneError::invalid("array too large"));
      if constexpr (kLayout<target>.links.empty()) {
        return skip(link.alignment, count * size);
      } else {
        return elements<target>(link.alignment, count);
      }
    } else if constexpr (link.form == LinkForm::OwnArray) {
      if (p.is_null()) {
        if (count == 0) return true;
        return refuse(ZoneError::bad_pointer(0));
      }
      if (!p.is_inline()) return refuse(ZoneError::bad_pointer(p.word()));
      return elements<target>(link.alignment, count);
    } else if constexpr (link.form == LinkForm::OwnWords) {
      if (p.is_null()) return true;
      if (!p.is_inline()) return refuse(ZoneError::bad_pointer(p.word()));
      return skip(link.alignment, count * 4);
    } else if constexpr (link.form == LinkForm::Following) {
      return elements<target>(link.alignment, count);
    } else if constexpr (link.form == LinkForm::FollowingBytes) {
      return skip(link.alignment, count);
    } else {
      static_assert(link.form == LinkForm::ByReader && target == RecordKind::Water,
                    "a record passed over by its reader has a reader here");
      return went_on(read_water_ref(s_, p));
    }
  }
};

}  // namespace

ZoneResult<void> pass_over_entry(ZoneStream& stream, RecordKind kind) {
  ORVIK_CHECK(stream.pass_over, "an entry is walked through its layout only while it is passed over");
  return Walker(stream).entry(kind);
}

}  // namespace assets::zone::zone_stream
