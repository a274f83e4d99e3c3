// Passing over an entry through the layouts of its records: each datum is placed where the readers place it
// and its bytes are taken, the pointer words and counts that lead further are decoded from the fixed parts,
// and nothing is built, held or registered. A fixed part that lies whole in the stream's buffer is looked at
// where it lies; only the elements of an array, looked at one after another while the data of each is
// taken, are copied out, into one scratch area used as a stack.
#include <algorithm>
#include <cstring>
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

// The most pointer words and counts one fixed part yields.
constexpr std::size_t kMostLinks = 40;

constexpr std::size_t link_words(const RecordLayout& layout) {
  std::size_t n = 0;
  for (const RecordLink& link : layout.links) n += link.repeat;
  return n;
}

constexpr bool links_fit() {
  for (const RecordLayout& layout : layout_detail::kLayouts) {
    if (link_words(layout) > kMostLinks) return false;
    for (const RecordLink& link : layout.links) {
      if (link.word + 4u * link.repeat > layout.size && link.form != LinkForm::Following &&
          link.form != LinkForm::FollowingBytes)
        return false;
    }
  }
  return true;
}
static_assert(links_fit(), "every pointer word lies in its record and the walker has room for them all");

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

// Whether a null word of the link is followed to nothing, with no refusal.
constexpr bool null_leads_nowhere(const RecordLink& link, std::uint64_t count) {
  switch (link.form) {
    case LinkForm::SubRecord:
      return link.null_refused.empty();
    case LinkForm::OwnArray:
      return count == 0;
    case LinkForm::Following:
    case LinkForm::FollowingBytes:
      return false;
    default:
      return true;
  }
}

// What the fixed part said about one pointer word. Left unset until the fixed part sets it: a technique
// set has 35 of them, most of them null, and every record would clear them all.
struct Lead {
  std::uint32_t word;  // one that decodes
  bool taken;
  std::uint64_t count;

  ZonePointer pointer() const { return pointer_of_word(word); }
};
static_assert(std::is_trivially_default_constructible_v<Lead>);

class Walker {
 public:
  explicit Walker(ZoneStream& stream) : s_(stream) {}

  // An entry of the asset list: the asset form with an inline word, Virtual pushed for its data.
  ZoneResult<void> entry(RecordKind kind) { return asset(record_layout(kind), ZonePointer::inline_data(), 4, false); }

 private:
  ZoneStream& s_;

  ZoneBlock top() const { return s_.block_stack.back().block; }

  // Places n bytes in the current block, as the readers' placement does.
  ZoneResult<Addr> place(std::uint32_t alignment, std::uint64_t n) {
    if (s_.block_stack.empty()) return std::unexpected(ZoneError::block_underflow());
    return place_in(s_, top(), alignment, n);
  }

  // Placed bytes nothing looks at: taken from the body unless the block is a runtime one.
  ZoneResult<void> skip(std::uint32_t alignment, std::uint64_t n) {
    auto addr = place(alignment, n);
    if (!addr) return std::unexpected(addr.error());
    if (is_runtime_block(addr->block)) return {};
    return pass_body_bytes(s_, n);
  }

  // Placed bytes to be looked at before anything else is taken: where they lie in the buffer when they lie
  // there whole, else copied to the top of the scratch area.
  ZoneResult<const std::uint8_t*> look(std::uint32_t alignment, std::uint32_t n) {
    auto addr = place(alignment, n);
    if (!addr) return std::unexpected(addr.error());
    if (!is_runtime_block(addr->block) && s_.buffer_fill - s_.buffer_pos >= n) {
      const std::uint8_t* at = s_.buffer.get() + s_.buffer_pos;
      s_.buffer_pos += n;
      s_.consumed += n;
      return at;
    }
    // The copy stays on the scratch area until the caller gives the area back past it.
    auto copied = copy(*addr, n);
    if (!copied) return std::unexpected(copied.error());
    return s_.walk_scratch.data() + *copied;
  }

  // Placed bytes copied to the top of the scratch area (zeros in a runtime block), for elements looked at
  // one after another; gives where they start there. The area grows only as the bytes arrive.
  ZoneResult<std::size_t> copy(Addr addr, std::uint32_t n) {
    const std::size_t base = s_.walk_scratch.size();
    if (is_runtime_block(addr.block)) {
      s_.walk_scratch.resize(base + n, 0);
      return base;
    }
    std::size_t have = 0;
    while (have < n) {
      if (s_.buffer_pos == s_.buffer_fill) {
        if (auto r = refill_buffer(s_); !r) {
          s_.walk_scratch.resize(base);
          return std::unexpected(r.error());
        }
      }
      const std::size_t k = std::min<std::size_t>(n - have, s_.buffer_fill - s_.buffer_pos);
      s_.walk_scratch.insert(s_.walk_scratch.end(), s_.buffer.get() + s_.buffer_pos, s_.buffer.get() + s_.buffer_pos + k);
      s_.buffer_pos += k;
      have += k;
    }
    s_.consumed += n;
    return base;
  }

  ZoneResult<ZonePointer> placed_elements(std::uint32_t alignment, std::uint64_t bytes, std::size_t& base) {
    auto addr = place(alignment, bytes);
    if (!addr) return std::unexpected(addr.error());
    auto copied = copy(*addr, static_cast<std::uint32_t>(bytes));
    if (!copied) return std::unexpected(copied.error());
    base = *copied;
    return ZonePointer::at(*addr);
  }

  // The fixed part at `bytes`: its kind checked, its pointer words decoded (the first bad one by place in
  // the record refuses it) and its counts read, then every link followed in order.
  ZoneResult<void> record(const RecordLayout& layout, const std::uint8_t* bytes) {
    if (layout.kind_field.width != 0 && field_value(bytes, layout.kind_field) > layout.highest_kind) {
      return std::unexpected(ZoneError::invalid(layout.unknown_kind));
    }
    Lead leads[kMostLinks];
    std::size_t n = 0;
    // The first bad word by place; its refusal is made only when there is one.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::uint32_t refused_at = kNone;
    std::uint32_t refused_word = 0;
    for (const RecordLink& link : layout.links) {
      const bool taken = followed(link, bytes);
      std::uint64_t count = 0;
      for (const LayoutField f : link.count) count += field_value(bytes, f);
      for (std::uint16_t r = 0; r < link.repeat; ++r, ++n) {
        Lead& lead = leads[n];
        lead.taken = taken;
        lead.count = count;
        lead.word = 0;
        if (!taken || link.form == LinkForm::Following || link.form == LinkForm::FollowingBytes) continue;
        const std::uint32_t at = link.word + 4u * r;
        lead.word = util::load_le<std::uint32_t>(bytes + at);
        if (!word_decodes(lead.word) && at < refused_at) {
          refused_at = at;
          refused_word = lead.word;
        }
        // Most of a technique set's slots are null: nothing to follow.
        if (lead.word == 0 && null_leads_nowhere(link, count)) lead.taken = false;
      }
    }
    if (refused_at != kNone) return std::unexpected(decode_ptr(refused_word).error());
    n = 0;
    for (const RecordLink& link : layout.links) {
      for (std::uint16_t r = 0; r < link.repeat; ++r, ++n) {
        if (!leads[n].taken) continue;
        if (auto done = follow(link, leads[n]); !done) return done;
      }
    }
    return {};
  }

  ZoneResult<void> elements(const RecordLayout& element, std::size_t base, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      // The area may move as the elements' data is taken: the element is found again by its place.
      if (auto done = record(element, s_.walk_scratch.data() + base + i * element.size); !done) {
        s_.walk_scratch.resize(base);
        return done;
      }
    }
    s_.walk_scratch.resize(base);
    return {};
  }

  ZoneResult<void> asset(const RecordLayout& layout, ZonePointer pointer, std::uint32_t alignment, bool in_temp) {
    if (pointer.is_null() || pointer.is_addr()) return {};
    push_block(s_, ZoneBlock::Temp);
    const std::size_t mark = s_.walk_scratch.size();
    auto header = look(alignment, layout.size);
    if (!header) return std::unexpected(header.error());
    if (pointer.is_insert()) {
      if (auto slot = reserve_alias_slot(s_); !slot) return std::unexpected(slot.error());
    }
    if (!in_temp) push_block(s_, ZoneBlock::Virtual);
    auto done = record(layout, *header);
    s_.walk_scratch.resize(mark);
    if (!done) return done;
    if (!in_temp) {
      if (auto popped = pop_block(s_); !popped) return popped;
    }
    return pop_block(s_);
  }

  ZoneResult<void> follow(const RecordLink& link, const Lead& lead) {
    const ZonePointer p = lead.pointer();
    const RecordLayout& target = record_layout(link.target);
    switch (link.form) {
      case LinkForm::Text:
        if (p.is_insert()) return std::unexpected(ZoneError::bad_pointer(p.word()));
        if (p.is_inline()) {
          if (auto passed = pass_text(s_); !passed) return std::unexpected(passed.error());
        }
        return {};
      case LinkForm::Asset:
        return asset(target, p, link.alignment, link.in_temp);
      case LinkForm::SubRecord: {
        if (p.is_null()) {
          if (!link.null_refused.empty()) return std::unexpected(ZoneError::invalid(link.null_refused));
          return {};
        }
        if (p.is_insert()) return std::unexpected(ZoneError::bad_pointer(p.word()));
        if (p.is_addr()) return {};
        const std::size_t mark = s_.walk_scratch.size();
        auto header = look(link.alignment, target.size);
        if (!header) return std::unexpected(header.error());
        auto done = record(target, *header);
        s_.walk_scratch.resize(mark);
        return done;
      }
      case LinkForm::Array:
      case LinkForm::PlainArray: {
        if (p.is_null() || p.is_addr()) return {};
        if (p.is_insert()) return std::unexpected(ZoneError::bad_pointer(p.word()));
        if (lead.count == 0) {
          if (auto aligned = place(link.alignment, 0); !aligned) return std::unexpected(aligned.error());
          return {};
        }
        const std::uint64_t bytes = lead.count * target.size;
        if (bytes > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("array too large"));
        if (target.links.empty()) return skip(link.alignment, bytes);
        std::size_t base = 0;
        if (auto placed = placed_elements(link.alignment, bytes, base); !placed) return std::unexpected(placed.error());
        return elements(target, base, lead.count);
      }
      case LinkForm::OwnArray: {
        if (p.is_null()) {
          if (lead.count == 0) return {};
          return std::unexpected(ZoneError::bad_pointer(0));
        }
        if (!p.is_inline()) return std::unexpected(ZoneError::bad_pointer(p.word()));
        std::size_t base = 0;
        if (auto placed = placed_elements(link.alignment, lead.count * target.size, base); !placed)
          return std::unexpected(placed.error());
        return elements(target, base, lead.count);
      }
      case LinkForm::OwnWords:
        if (p.is_null()) return {};
        if (!p.is_inline()) return std::unexpected(ZoneError::bad_pointer(p.word()));
        return skip(link.alignment, lead.count * 4);
      case LinkForm::Following: {
        std::size_t base = 0;
        if (auto placed = placed_elements(link.alignment, lead.count * target.size, base); !placed)
          return std::unexpected(placed.error());
        return elements(target, base, lead.count);
      }
      case LinkForm::FollowingBytes:
        return skip(link.alignment, lead.count);
      case LinkForm::ByReader: {
        ORVIK_CHECK(link.target == RecordKind::Water, "a record passed over by its reader has no reader here");
        auto water = read_water_ref(s_, p);
        if (!water) return std::unexpected(std::move(water.error()));
        return {};
      }
    }
    ORVIK_CHECK(false, "a link form without a walk");
    return {};
  }
};

}  // namespace

ZoneResult<void> pass_over_entry(ZoneStream& stream, RecordKind kind) {
  ORVIK_CHECK(stream.pass_over, "an entry is walked through its layout only while it is passed over");
  return Walker(stream).entry(kind);
}

}  // namespace assets::zone::zone_stream
