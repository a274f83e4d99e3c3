// Passing over an entry through the layouts of its records: each datum is placed where the readers place it
// and its bytes are taken, the pointer words and counts that lead further are decoded from the fixed parts,
// and nothing is built, held or registered. The walk of each record is compiled from its row of the table: a
// run of like pointer words is looked at in one loop, only the words that lead somewhere are followed, and
// a record that leads nowhere is one skip of its bytes. A fixed part that lies whole in the stream's buffer
// is looked at where it lies; the elements of an array, looked at one after another while the data of each
// is taken, are copied out, small arrays to the walker's own frame and large ones to one scratch area used
// as a stack.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/zone/detail/ascii_string.h"
#include "assets/zone/image.h"
#include "assets/zone/layout.h"
#include "assets/zone/material.h"
#include "assets/zone/stream.h"
#include "assets/zone/techset.h"
#include "util/bytes.h"
#include "util/check.h"
#include "util/cpu.h"
#include "util/utf8.h"

namespace assets::zone {

// One entry's walk as it went: every byte it took, and in order every placement, string, block pushed or
// left and alias slot, with where each string lay among the bytes and where its text was noted. Walking an
// entry depends on nothing but the bytes of its fixed parts and the places it is given, so an entry whose
// bytes are these but for its strings is walked the same way: it is taken by replaying this.
struct EntryTrace {
  enum class Op : std::uint8_t { Place, Text, Push, Pop, Alias };
  struct Event {
    Op op;
    ZoneBlock block;          // Push: the block pushed
    std::uint32_t alignment;  // Place: as placed, 0 counting as 1
    std::uint32_t n;          // Place: the bytes placed; Text: the bytes placed, its zero included
    std::uint32_t at;         // Place, Text: the offset placed at when walked
  };
  struct Text {
    std::uint32_t at;       // where its bytes start among `bytes`
    std::uint32_t placed;   // its bytes, its zero included
    std::uint32_t content;  // where its text was noted in the stream's passed_text
    // Met with other bytes since: looked for afresh each time rather than compared.
    bool varied = false;
  };
  // What replaying does, built from the events once it is known which strings vary: runs of placements and
  // strings met as they were, in one block, each taken in one step where its place allows. The blocks an
  // entry pushes it leaves again, so which block each step places in is known from the events: only the
  // Temp cursor a push saved and its leaving gives back is kept (in a slot by depth).
  enum class StepOp : std::uint8_t { Run, Text, Save, Restore, Alias };
  struct Step {
    StepOp op = StepOp::Run;
    ZoneBlock block = ZoneBlock::Temp;  // Run, Text: the block placed in
    std::uint32_t first = 0;      // Run: its first event; Text: its text; Save, Restore: the slot
    std::uint32_t last = 0;       // Run: past its last event
    std::uint32_t alignment = 0;  // Run: of its first placement (1 for a string)
    // Run: the largest alignment in it when all are powers of two, else 0 (then it is replayed event by
    // event); where it started modulo that, and how far from there it ended.
    std::uint32_t most = 0;
    std::uint32_t residue = 0;
    std::uint32_t advance = 0;
    // Run: its strings in the stream's passed_run_texts, placed from the run's start.
    std::uint32_t texts_from = 0;
    std::uint32_t texts_to = 0;
  };
  // The bytes of `bytes` the walk decided by: the pointer words, counts, kinds and selectors of the fixed
  // parts it looked at, as [from, to). Nothing else in a fixed part, nor the data it leads to, changes where
  // the walk goes, so an entry that shares these and the strings met as they were is walked the same way.
  struct Span {
    std::uint32_t from;
    std::uint32_t to;
  };
  std::vector<Span> read;
  // What meeting an entry again looks at, in order: segments of `bytes`, each ended by the start of a string
  // that varies (found afresh) or by the end of the entry. A segment's bytes the walk reads, and those of the
  // strings in it that do not vary, are compared sixteen at a time through masks, all of a segment at once:
  // the rest lie in the buffer unread.
  static constexpr std::uint32_t kNoText = ~std::uint32_t{0};
  struct Segment {
    std::uint32_t from;  // among `bytes`
    std::uint32_t to;    // among `bytes`: where the string that ends it starts, or the end
    std::uint32_t text;  // the string that ends it, or kNoText
    std::uint32_t reach;  // the bytes from its start its chunks and its length look at
    std::uint32_t first_chunk;
    std::uint32_t last_chunk;
  };
  // As many bytes as one compare of the machine takes: 32 where it has AVX2, else 16 (the rest unused).
  static constexpr std::uint32_t kWidestChunk = 32;
  struct alignas(32) Chunk {
    // The bytes at `at` from the segment's start, masked, against the kept ones masked.
    std::array<std::uint64_t, kWidestChunk / 8> expected;
    std::array<std::uint64_t, kWidestChunk / 8> mask;
    std::uint32_t at;
  };
  std::vector<Segment> segments;
  std::vector<Chunk> chunks;
  std::uint32_t chunk_width = 16;
  bool usable = false;
  std::vector<std::uint8_t> bytes;
  std::vector<Event> events;
  std::vector<Text> texts;
  std::vector<Step> steps;
  // An entry leaves Temp where it found it, and what it placed there fitted and raised the high-water mark
  // when walked: started with Temp where it was then (`temp_at`), its steps that place in Temp and note
  // nothing would change nothing. `lean` is the rest, when none of the rest places in Temp.
  std::uint32_t temp_at = 0;
  bool has_lean = false;
  std::vector<Step> lean;

  void clear() {
    usable = false;
    bytes.clear();
    events.clear();
    texts.clear();
    steps.clear();
    read.clear();
    segments.clear();
    chunks.clear();
    has_lean = false;
    lean.clear();
  }
};

struct EntryTraces {
  // The walks kept to be replayed, the one last taken or kept first, so that entries of two kinds in turn
  // are both taken again.
  static constexpr std::size_t kKept = 2;
  struct Kind {
    std::array<EntryTrace, kKept> kept;
    // Entries met since one was last taken again that no kept walk matched: past a few, only some are
    // walked again for keeping, so that a zone of unlike entries pays little for it.
    std::uint32_t misses = 0;
  };
  // By the entry's layout: material, technique set, image.
  std::array<Kind, 3> kinds;
  // Where a walk is noted while it goes; kept when it was taken whole from the buffer.
  EntryTrace taking;
  // Where the varying strings lie in the buffer this time, and their lengths.
  std::vector<std::pair<std::size_t, std::size_t>> found;
  // The spans of a kept walk's bytes looked at when it is met again, while its chunks are made.
  std::vector<EntryTrace::Span> looked;
};

void drop_entry_traces(EntryTraces* traces) { delete traces; }

}  // namespace assets::zone

namespace assets::zone::zone_stream {
namespace {

using detail::ascii_string_length;
using detail::kNoAsciiString;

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

// The bytes of a fixed part its walk decides by (EntryTrace::read), in place order, touching spans joined.
struct ReadSpans {
  static constexpr std::size_t kMost = 32;
  std::array<EntryTrace::Span, kMost> spans{};
  std::size_t count = 0;
  bool fits = true;
};

constexpr ReadSpans read_spans(const RecordLayout& layout) {
  ReadSpans out;
  const auto add = [&](std::uint32_t from, std::uint32_t width) {
    if (width == 0) return;
    if (out.count == ReadSpans::kMost) {
      out.fits = false;
      return;
    }
    out.spans[out.count++] = {from, from + width};
  };
  add(layout.kind_field.offset, layout.kind_field.width);
  for (const RecordLink& link : layout.links) {
    for (const LayoutField f : link.count) add(f.offset, f.width);
    if (link.when != LinkWhen::Always) add(link.selector.offset, link.selector.width);
    if (has_word(link.form)) add(link.word, 4u * link.repeat);
  }
  for (std::size_t i = 1; i < out.count; ++i) {
    for (std::size_t j = i; j > 0 && out.spans[j].from < out.spans[j - 1].from; --j) {
      std::swap(out.spans[j], out.spans[j - 1]);
    }
  }
  std::size_t joined = 0;
  for (std::size_t i = 0; i < out.count; ++i) {
    if (joined != 0 && out.spans[i].from <= out.spans[joined - 1].to) {
      out.spans[joined - 1].to = std::max(out.spans[joined - 1].to, out.spans[i].to);
    } else {
      out.spans[joined++] = out.spans[i];
    }
  }
  out.count = joined;
  return out;
}

constexpr bool read_spans_fit() {
  for (const RecordLayout& layout : layout_detail::kLayouts) {
    if (!read_spans(layout).fits) return false;
  }
  return true;
}
static_assert(read_spans_fit(), "the fields a walk decides by fit the room kept for them");

template <RecordKind K>
inline constexpr ReadSpans kReadSpans = read_spans(kLayout<K>);

// The width of the chunks a kept walk is compared in on this machine.
std::uint32_t machine_chunk_width() { return util::has_avx2() ? 32 : 16; }

#if defined(__x86_64__)
[[gnu::target("avx2")]] bool same_wide_chunks(const EntryTrace::Chunk* chunk, const EntryTrace::Chunk* end,
                                              const std::uint8_t* met) {
  __m256i differ = _mm256_setzero_si256();
  for (; chunk != end; ++chunk) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(met + chunk->at));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(chunk->mask.data()));
    const __m256i expected = _mm256_load_si256(reinterpret_cast<const __m256i*>(chunk->expected.data()));
    differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_and_si256(v, mask), expected));
  }
  return _mm256_testz_si256(differ, differ) != 0;
}
#endif

// Whether the bytes of a segment's chunks in the entry met, whose segment starts at `met`, are the kept
// ones: all chunks folded into one answer, which is nearly always yes.
inline bool same_chunks(const EntryTrace& t, const EntryTrace::Segment& seg, const std::uint8_t* met) {
  const EntryTrace::Chunk* const first = t.chunks.data() + seg.first_chunk;
  const EntryTrace::Chunk* const end = t.chunks.data() + seg.last_chunk;
#if defined(__x86_64__)
  if (t.chunk_width == 32) return same_wide_chunks(first, end, met);
#endif
#if defined(__SSE2__)
  __m128i differ = _mm_setzero_si128();
  for (const EntryTrace::Chunk* chunk = first; chunk != end; ++chunk) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(met + chunk->at));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk->mask.data()));
    const __m128i expected = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk->expected.data()));
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(v, mask), expected));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
  std::uint64_t differ = 0;
  for (const EntryTrace::Chunk* chunk = first; chunk != end; ++chunk) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, met + chunk->at, 8);
    std::memcpy(&hi, met + chunk->at + 8, 8);
    differ |= ((lo & chunk->mask[0]) ^ chunk->expected[0]) | ((hi & chunk->mask[1]) ^ chunk->expected[1]);
  }
  return differ == 0;
#endif
}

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

// The most bytes of an entry kept to be met again, and the most blocks it may push one inside another.
constexpr std::size_t kMostTraced = 16 * 1024;
constexpr std::size_t kTracedDepth = 16;

constexpr std::size_t traced_index(RecordKind kind) {
  switch (kind) {
    case RecordKind::Material:
      return 0;
    case RecordKind::TechniqueSet:
      return 1;
    default:
      return 2;
  }
}

// The walk's steps give whether they went on; the first refusal is kept in the walker and given at the end
// (results carried back through every step cost more than the steps themselves).
class Walker {
 public:
  explicit Walker(ZoneStream& stream) : s_(stream) {}

  // An entry of the asset list: the asset form with an inline word, Virtual pushed for its data. An entry
  // whose bytes are those of a walk of its kind kept but for its strings is taken by replaying that walk;
  // another is walked, and kept when it was taken whole from the buffer.
  ZoneResult<void> entry(RecordKind kind) {
    if (!s_.entry_traces) [[unlikely]]
      start_traces();
    EntryTraces& traces = *s_.entry_traces;
    EntryTraces::Kind& of_kind = traces.kinds[traced_index(kind)];
    std::array<EntryTrace, EntryTraces::kKept>& kept = of_kind.kept;
    bool note = true;
    bool differs = false;
    for (std::size_t k = 0; k < kept.size() && kept[k].usable && note; ++k) {
      switch (again(kept[k], traces.found)) {
        case Again::Taken: {
          of_kind.misses = 0;
          const auto taken = kept.begin() + static_cast<std::ptrdiff_t>(k);
          std::rotate(kept.begin(), taken, taken + 1);
          return {};
        }
        case Again::Refused:
          return std::unexpected(std::move(*error_));
        case Again::Cut:
          note = false;
          break;
        case Again::Differs:
          differs = true;
          break;
      }
    }
    if (note && differs) {
      ++of_kind.misses;
      note = of_kind.misses < 4 || of_kind.misses % 16 == 0;
    }
    EntryTrace& taking = traces.taking;
    const std::size_t start = s_.buffer_pos;
    const std::size_t available = s_.buffer_fill - start;
    const std::uint64_t consumed = s_.consumed;
    const std::size_t texts = s_.passed_texts.size();
    if (note) {
      taking.clear();
      rec_ = &taking;
      rec_start_ = start;
      taking.temp_at = s_.block_cursors[static_cast<std::size_t>(ZoneBlock::Temp)];
      rec_whole_ = true;
    }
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
    rec_ = nullptr;
    if (!done) return std::unexpected(std::move(*error_));
    if (note && keep(taking, kept.front(), start, available, s_.consumed - consumed, texts)) {
      // The new walk goes first and the least lately used gives way to it.
      std::swap(kept.back(), taking);
      std::rotate(kept.begin(), kept.end() - 1, kept.end());
    }
    return {};
  }

 private:
  ZoneStream& s_;
  std::optional<ZoneError> error_;
  // While an entry is walked to be kept: where its walk is noted, where it started in the buffer, and
  // whether all it did can be replayed (a record walked by its reader cannot).
  EntryTrace* rec_ = nullptr;
  std::size_t rec_start_ = 0;
  bool rec_whole_ = true;

  using Op = EntryTrace::Op;
  using StepOp = EntryTrace::StepOp;

  void start_traces() {
    s_.entry_traces.reset(new EntryTraces);
    const std::uint32_t width = machine_chunk_width();
    for (EntryTraces::Kind& of_kind : s_.entry_traces->kinds) {
      for (EntryTrace& t : of_kind.kept) t.chunk_width = width;
    }
    s_.entry_traces->taking.chunk_width = width;
  }

  // The walk just noted, taken whole from the buffer (its bytes still lie there) with its strings in ASCII,
  // as it was noted, kept to be replayed in place of `before`. A string that varied in `before` is taken to
  // vary in this one too, by its place among the entry's strings: names differ from one entry to the next,
  // and learning that again would build the replay again for each of them.
  bool keep(EntryTrace& t, const EntryTrace& before, std::size_t start, std::size_t available, std::uint64_t taken,
            std::size_t texts) {
    if (!rec_whole_ || taken > available || taken > kMostTraced) return false;
    if (s_.passed_texts.size() - texts != t.texts.size()) return false;
    const std::uint8_t* from = s_.buffer.get() + start;
    t.bytes.assign(from, from + taken);
    for (std::size_t i = 0; i < t.texts.size(); ++i) {
      EntryTrace::Text& text = t.texts[i];
      const ZoneStream::PassedText& noted = s_.passed_texts[texts + i];
      if (text.placed == 0 || text.at + std::uint64_t{text.placed} > taken || noted.length + 1 != text.placed) return false;
      const std::string_view bytes(reinterpret_cast<const char*>(t.bytes.data() + text.at), noted.length);
      // A string repaired on its way in was noted as other bytes than it took: such an entry is walked.
      if (t.bytes[text.at + noted.length] != 0 || !util::is_ascii(bytes)) return false;
      text.content = noted.offset;
      text.varied = i < before.texts.size() && before.texts[i].varied;
    }
    for (const EntryTrace::Span& span : t.read) {
      if (span.to > taken) return false;
    }
    if (!build_steps(t, s_.passed_run_texts)) return false;
    build_plan(t, s_.entry_traces->looked);
    t.usable = true;
    return true;
  }

  // What meeting an entry again looks at (EntryTrace::segments, chunks), from the spans read and the
  // strings met; `looked` is scratch for the spans of kept bytes looked at. Each chunk starts at the first
  // byte looked at that the one before does not cover.
  static void build_plan(EntryTrace& t, std::vector<EntryTrace::Span>& looked) {
    const auto n = static_cast<std::uint32_t>(t.bytes.size());
    looked.assign(t.read.begin(), t.read.end());
    for (const EntryTrace::Text& text : t.texts) {
      if (!text.varied) looked.push_back({text.at, text.at + text.placed});
    }
    std::ranges::sort(looked, {}, &EntryTrace::Span::from);
    t.segments.clear();
    t.chunks.clear();
    const std::uint32_t width = t.chunk_width;
    std::uint32_t from = 0;
    // The first span not wholly before the segment's start.
    std::size_t next = 0;
    const auto segment = [&](std::uint32_t to, std::uint32_t text) {
      EntryTrace::Segment seg{from, to, text, to - from, static_cast<std::uint32_t>(t.chunks.size()), 0};
      std::uint32_t covered = 0;
      for (std::size_t i = next; i < looked.size() && looked[i].from < to; ++i) {
        std::uint32_t a = std::max(looked[i].from, from);
        const std::uint32_t b = std::min(looked[i].to, to);
        while (a < b) {
          if (t.chunks.size() == seg.first_chunk || a >= covered) {
            t.chunks.push_back({{}, {}, a - from});
            covered = a + width;
            seg.reach = std::max(seg.reach, a - from + width);
          }
          EntryTrace::Chunk& chunk = t.chunks.back();
          const std::uint32_t end = std::min(b, covered);
          const std::uint32_t at = a - from - chunk.at;
          std::memcpy(reinterpret_cast<std::uint8_t*>(chunk.expected.data()) + at, t.bytes.data() + a, end - a);
          std::memset(reinterpret_cast<std::uint8_t*>(chunk.mask.data()) + at, 0xFF, end - a);
          a = end;
        }
      }
      while (next < looked.size() && looked[next].to <= to) ++next;
      seg.last_chunk = static_cast<std::uint32_t>(t.chunks.size());
      t.segments.push_back(seg);
    };
    for (std::size_t i = 0; i < t.texts.size(); ++i) {
      const EntryTrace::Text& text = t.texts[i];
      if (!text.varied) continue;
      segment(text.at, static_cast<std::uint32_t>(i));
      from = text.at + text.placed;
    }
    segment(n, EntryTrace::kNoText);
  }

  // The first byte of a segment that the walk reads (in a span, or in a string that does not vary) and that
  // differs in the entry met, whose segment starts at `met`: the chunks hold those bytes and no others, in
  // place order, so it is the first byte kept by its chunk's mask that differs. None (kSame) when only bytes
  // nothing reads differ.
  static constexpr std::size_t kSame = ~std::size_t{0};
  static std::size_t first_read_difference(const EntryTrace& t, const EntryTrace::Segment& seg,
                                           const std::uint8_t* met) {
    for (std::uint32_t c = seg.first_chunk; c < seg.last_chunk; ++c) {
      const EntryTrace::Chunk& chunk = t.chunks[c];
      for (std::uint32_t w = 0; w < t.chunk_width / 8; ++w) {
        std::uint64_t v;
        std::memcpy(&v, met + chunk.at + 8 * w, 8);
        if (((v & chunk.mask[w]) ^ chunk.expected[w]) == 0) continue;
        const auto* mask = reinterpret_cast<const std::uint8_t*>(chunk.mask.data()) + 8 * w;
        const auto* expected = reinterpret_cast<const std::uint8_t*>(chunk.expected.data()) + 8 * w;
        for (std::uint32_t k = 0; k < 8; ++k) {
          if ((met[chunk.at + 8 * w + k] & mask[k]) != expected[k]) return seg.from + chunk.at + 8 * w + k;
        }
      }
    }
    return kSame;
  }

  // The replay of a kept walk from its events: placements and strings met as they were, between blocks
  // pushed or left and strings that vary, make runs. The runs' strings go to `run_texts`. False when the
  // walk did not leave every block it pushed, or pushed them too deep.
  static bool build_steps(EntryTrace& t, std::vector<ZoneStream::PassedText>& run_texts) {
    t.steps.clear();
    ZoneBlock stack[kTracedDepth];
    std::size_t depth = 0;
    std::optional<EntryTrace::Step> run;
    std::uint32_t run_at = 0;
    const auto close = [&](std::size_t end) {
      if (!run) return;
      run->last = static_cast<std::uint32_t>(end);
      run->texts_to = static_cast<std::uint32_t>(run_texts.size());
      if (run->most != 0) run->residue = run_at & (run->most - 1);
      t.steps.push_back(*run);
      run.reset();
    };
    std::uint32_t text = 0;
    for (std::size_t i = 0; i < t.events.size(); ++i) {
      const EntryTrace::Event& e = t.events[i];
      if (e.op == Op::Push) {
        close(i);
        if (depth == kTracedDepth) return false;
        if (e.block == ZoneBlock::Temp) t.steps.push_back({.op = StepOp::Save, .first = static_cast<std::uint32_t>(depth)});
        stack[depth++] = e.block;
        continue;
      }
      if (e.op == Op::Pop) {
        close(i);
        if (depth == 0) return false;
        if (stack[--depth] == ZoneBlock::Temp) {
          t.steps.push_back({.op = StepOp::Restore, .first = static_cast<std::uint32_t>(depth)});
        }
        continue;
      }
      if (e.op == Op::Alias) {
        close(i);
        t.steps.push_back({.op = StepOp::Alias});
        continue;
      }
      if (depth == 0) return false;
      std::uint32_t alignment = 1;
      const EntryTrace::Text* met = nullptr;
      if (e.op == Op::Text) {
        met = &t.texts[text++];
        if (met->varied) {
          close(i);
          t.steps.push_back({.op = StepOp::Text, .block = stack[depth - 1], .first = text - 1});
          continue;
        }
      } else {
        alignment = std::max(e.alignment, 1u);
      }
      // A placement aligned more than the run's first starts a run of its own, so that a run always starts
      // at a place of the residue it was walked at.
      if (run && alignment > run->alignment) close(i);
      if (!run) {
        run = EntryTrace::Step{.op = StepOp::Run,
                               .block = stack[depth - 1],
                               .first = static_cast<std::uint32_t>(i),
                               .alignment = alignment,
                               .most = 1,
                               .texts_from = static_cast<std::uint32_t>(run_texts.size())};
        run_at = e.at;
      }
      if (!std::has_single_bit(alignment)) {
        run->most = 0;
      } else if (run->most != 0) {
        run->most = std::max(run->most, alignment);
      }
      run->advance = e.at + e.n - run_at;
      if (met != nullptr) run_texts.push_back({Addr{e.block, e.at - run_at}, met->content, met->placed - 1});
    }
    close(t.events.size());
    build_lean(t);
    return depth == 0;
  }

  // The steps that stay when Temp starts where it started when walked (EntryTrace::lean): all but those in
  // Temp that note no string, and the saving and giving back of Temp, for an entry that enters Temp first
  // and leaves it last.
  static void build_lean(EntryTrace& t) {
    t.lean.clear();
    t.has_lean = false;
    if (t.events.empty() || t.events.front().op != Op::Push || t.events.front().block != ZoneBlock::Temp ||
        t.events.back().op != Op::Pop) {
      return;
    }
    for (const EntryTrace::Step& step : t.steps) {
      if (step.op == StepOp::Save || step.op == StepOp::Restore) continue;
      if (step.op == StepOp::Run || step.op == StepOp::Text) {
        if (step.block == ZoneBlock::Temp) {
          if (step.op == StepOp::Text || step.texts_to != step.texts_from) return;
          continue;
        }
      }
      t.lean.push_back(step);
    }
    t.has_lean = true;
  }

  enum class Again { Taken, Refused, Differs, Cut };

  // The entry at the buffer's position against the kept walk of its kind: when the bytes its walk reads
  // (EntryTrace::read) and the strings that do not vary are the kept ones, all lying in the buffer with the
  // strings that vary, the walk is replayed from where the blocks now stand, which places, notes and
  // refuses what walking it would. A string that differs where it did not
  // before is taken to vary from now on. Nothing is taken unless it is Taken.
  Again again(EntryTrace& t, std::vector<std::pair<std::size_t, std::size_t>>& found) {
    const std::uint8_t* const buffer = s_.buffer.get();
    const std::size_t start = s_.buffer_pos;
    const std::size_t fill = s_.buffer_fill;
    std::size_t end = 0;
    for (std::size_t attempt = 0;; ++attempt) {
      found.clear();
      // Where the entry met stands in the buffer.
      std::size_t at = start;
      std::size_t differs = kSame;
      for (const EntryTrace::Segment& seg : t.segments) {
        if (fill - at < seg.reach) return Again::Cut;
        if (!same_chunks(t, seg, buffer + at)) [[unlikely]] {
          differs = first_read_difference(t, seg, buffer + at);
          // The masks hold the bytes read and no others: a difference is among them.
          ORVIK_CHECK(differs != kSame, "a segment's chunks differ where no byte read does");
          break;
        }
        at += seg.to - seg.from;
        if (seg.text == EntryTrace::kNoText) continue;
        const std::size_t k = ascii_string_length(buffer + at, fill - at);
        if (k == kNoAsciiString) return Again::Cut;
        found.emplace_back(at, k);
        at += k + 1;
      }
      if (differs == kSame) {
        end = at;
        break;
      }
      EntryTrace::Text* in = nullptr;
      for (EntryTrace::Text& text : t.texts) {
        if (!text.varied && differs >= text.at && differs < text.at + text.placed) {
          in = &text;
          break;
        }
      }
      if (in == nullptr || attempt > t.texts.size()) return Again::Differs;
      in->varied = true;
      // The events are the same; only where runs end moves.
      ORVIK_CHECK(build_steps(t, s_.passed_run_texts), "a kept walk no longer leaves its blocks");
      build_plan(t, s_.entry_traces->looked);
    }
    std::size_t next = 0;
    std::uint32_t saved[kTracedDepth];
    const bool lean = t.has_lean && s_.block_cursors[static_cast<std::size_t>(ZoneBlock::Temp)] == t.temp_at;
    for (const EntryTrace::Step& step : lean ? t.lean : t.steps) {
      if (step.op == StepOp::Run) {
        if (!replayed_run(t, step)) return Again::Refused;
      } else if (step.op == StepOp::Save) {
        saved[step.first] = s_.block_cursors[static_cast<std::size_t>(ZoneBlock::Temp)];
      } else if (step.op == StepOp::Restore) {
        s_.block_cursors[static_cast<std::size_t>(ZoneBlock::Temp)] = saved[step.first];
      } else if (step.op == StepOp::Text) {
        const auto [from, length] = found[next++];
        if (!replayed_text(step.block, buffer + from, length)) return Again::Refused;
      } else if (!went_on(reserve_alias_slot(s_))) {
        return Again::Refused;
      }
    }
    s_.buffer_pos = end;
    s_.consumed += end - start;
    return Again::Taken;
  }

  // A string that varies, at `from` in the buffer: placed after the cursor and noted.
  bool replayed_text(ZoneBlock block, const std::uint8_t* from, std::size_t length) {
    const auto b = static_cast<std::size_t>(block);
    const std::uint32_t at = s_.block_cursors[b];
    const std::uint64_t to = std::uint64_t{at} + length + 1;
    if (to > s_.block_sizes[b]) [[unlikely]]
      return refuse(ZoneError::block_overflow(block, to, s_.block_sizes[b]));
    s_.passed_texts.push_back({Addr{block, at}, static_cast<std::uint32_t>(s_.passed_text.size()),
                               static_cast<std::uint32_t>(length)});
    s_.passed_text.append(reinterpret_cast<const char*>(from), length);
    s_.block_cursors[b] = static_cast<std::uint32_t>(to);
    s_.high_water[b] = std::max(s_.high_water[b], static_cast<std::uint32_t>(to));
    return true;
  }

  // A run in one step when it starts at the residue it was walked at and ends in its block (then every
  // place in it is the one walked, moved by the same multiple of its largest alignment); else event by
  // event, which refuses where walking it would.
  bool replayed_run(const EntryTrace& t, const EntryTrace::Step& step) {
    const ZoneBlock block = step.block;
    const auto b = static_cast<std::size_t>(block);
    if (step.most != 0) {
      const std::uint64_t a = step.alignment;
      const std::uint64_t from = (std::uint64_t{s_.block_cursors[b]} + a - 1) & ~(a - 1);
      const std::uint64_t to = from + step.advance;
      if ((from & (step.most - 1)) == step.residue && to <= s_.block_sizes[b]) [[likely]] {
        s_.block_cursors[b] = static_cast<std::uint32_t>(to);
        s_.high_water[b] = std::max(s_.high_water[b], static_cast<std::uint32_t>(to));
        if (step.texts_to != step.texts_from) {
          s_.passed_runs.push_back({Addr{block, static_cast<std::uint32_t>(from)}, step.texts_from,
                                    step.texts_to - step.texts_from, s_.passed_texts.size()});
        }
        return true;
      }
    }
    std::uint32_t next = step.texts_from;
    for (std::uint32_t i = step.first; i < step.last; ++i) {
      const EntryTrace::Event& e = t.events[i];
      if (e.op == Op::Place) {
        if (!went_on(place_in(s_, block, e.alignment, e.n))) return false;
        continue;
      }
      const ZoneStream::PassedText& text = s_.passed_run_texts[next++];
      const std::uint32_t at = s_.block_cursors[b];
      const std::uint64_t to = std::uint64_t{at} + e.n;
      if (to > s_.block_sizes[b]) return refuse(ZoneError::block_overflow(block, to, s_.block_sizes[b]));
      s_.passed_texts.push_back({Addr{block, at}, text.offset, text.length});
      s_.block_cursors[b] = static_cast<std::uint32_t>(to);
      s_.high_water[b] = std::max(s_.high_water[b], static_cast<std::uint32_t>(to));
    }
    return true;
  }

  // An inline string while the walk is noted: where it lay and was placed, and where its text was noted.
  bool noted_text() {
    const std::size_t before = s_.buffer_pos;
    if (!went_on(pass_text(s_))) return false;
    const ZoneStream::PassedText& noted = s_.passed_texts.back();
    const std::uint32_t placed = s_.block_cursors[static_cast<std::size_t>(noted.addr.block)] - noted.addr.offset;
    if (before < rec_start_) rec_whole_ = false;
    rec_->texts.push_back({.at = static_cast<std::uint32_t>(before - rec_start_), .placed = placed, .content = 0});
    rec_->events.push_back({Op::Text, noted.addr.block, 1, placed, noted.addr.offset});
    return true;
  }

  // While a walk is noted: the bytes that `count` fixed parts of kind K, lying from `at` in the buffer, are
  // walked by. Fixed parts that do not lie there whole come with a refill, and such a walk is not kept.
  template <RecordKind K>
  void noted_read(std::size_t at, std::uint64_t count) {
    constexpr std::size_t size = kLayout<K>.size;
    if (at < rec_start_ || at - rec_start_ + count * size > kMostTraced) {
      rec_whole_ = false;
      return;
    }
    const auto from = static_cast<std::uint32_t>(at - rec_start_);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto base = static_cast<std::uint32_t>(from + i * size);
      for (std::size_t k = 0; k < kReadSpans<K>.count; ++k) {
        const EntryTrace::Span& span = kReadSpans<K>.spans[k];
        rec_->read.push_back({base + span.from, base + span.to});
      }
    }
  }

  void pushed(ZoneBlock block) {
    push_block(s_, block);
    if (rec_ != nullptr) [[unlikely]]
      rec_->events.push_back({Op::Push, block, 0, 0, 0});
  }

  bool popped() {
    if (!went_on(pop_block(s_))) return false;
    if (rec_ != nullptr) [[unlikely]]
      rec_->events.push_back({Op::Pop, ZoneBlock::Temp, 0, 0, 0});
    return true;
  }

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
    if (rec_ != nullptr) [[unlikely]]
      rec_->events.push_back({Op::Place, addr.block, alignment, static_cast<std::uint32_t>(n), addr.offset});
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
      if (rec_ != nullptr && !is_runtime_block(addr.block) && s_.buffer_fill - s_.buffer_pos >= bytes) [[unlikely]]
        noted_read<K>(s_.buffer_pos, count);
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
    if (rec_ == nullptr && n != 0 && kept.alignment == alignment && kept.residue == residue && available >= n &&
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
    const std::size_t at = s_.buffer_pos;
    const std::uint8_t* header = look(alignment, kLayout<K>.size);
    if (header == nullptr) return false;
    if (rec_ != nullptr && header == s_.buffer.get() + at) [[unlikely]]
      noted_read<K>(at, 1);
    const bool done = record<K>(header);
    s_.walk_scratch.resize(mark);
    return done;
  }

  template <RecordKind K>
  bool asset(ZonePointer pointer, std::uint32_t alignment, bool in_temp) {
    if (pointer.is_null() || pointer.is_addr()) return true;
    pushed(ZoneBlock::Temp);
    const std::size_t mark = s_.walk_scratch.size();
    const std::size_t at = s_.buffer_pos;
    const std::uint8_t* header = look(alignment, kLayout<K>.size);
    if (header == nullptr) return false;
    if (rec_ != nullptr && header == s_.buffer.get() + at) [[unlikely]]
      noted_read<K>(at, 1);
    if (pointer.is_insert()) {
      if (!went_on(reserve_alias_slot(s_))) return false;
      if (rec_ != nullptr) [[unlikely]]
        rec_->events.push_back({Op::Alias, ZoneBlock::Virtual, 0, 0, 0});
    }
    if (!in_temp) pushed(ZoneBlock::Virtual);
    const bool done = record<K>(header);
    s_.walk_scratch.resize(mark);
    if (!done) return false;
    if (!in_temp) {
      if (!popped()) return false;
    }
    return popped();
  }

  template <RecordKind K, std::size_t S>
  bool follow(std::uint32_t word, std::uint64_t count) {
    constexpr const RecordLink& link = kLayout<K>.links[S];
    constexpr RecordKind target = link.target;
    const ZonePointer p = pointer_of_word(word);
    if constexpr (link.form == LinkForm::Text) {
      if (p.is_insert()) return refuse(ZoneError::bad_pointer(p.word()));
      if (p.is_inline()) {
        if (rec_ == nullptr) [[likely]]
          return went_on(pass_text(s_));
        return noted_text();
      }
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
      if (rec_ != nullptr) rec_whole_ = false;
      return went_on(read_water_ref(s_, p));
    }
  }
};

}  // namespace

ZoneResult<void> pass_over_entries(ZoneStream& stream, RecordKind kind, std::size_t count) {
  ORVIK_CHECK(stream.pass_over, "an entry is walked through its layout only while it is passed over");
  Walker walker(stream);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto walked = walker.entry(kind); !walked) return walked;
  }
  return {};
}

}  // namespace assets::zone::zone_stream
