/*
 * Turns one packed animation and a time into weighted rotation and translation sums. sample_part
 * builds a Reader, whose constructor settles the frame, then walks the groups in a fixed order:
 * rotations first, with parts numbered by position, then translations, whose records name their
 * part by a byte. For keyed parts find_key picks the key pair and keyed blends the two values. The
 * groups share the Reader's cursors, so the order of reads is the data format itself. A read past
 * an array does not stop the walk; it only turns the final result false.
 */
#include "sim/skel/anim.h"

#include <bit>
#include <cmath>
#include <string_view>
#include <variant>

#include "logging/log.h"

namespace sim::skel {
namespace {

using assets::zone::XAnimParts;

constexpr std::string_view kTarget = "sim::skel::anim";

constexpr std::string_view table_name(AnimTable table) {
  // The names stand in the order of AnimTable's enumerators, because the enum value is the index;
  // a table added to one list must go to the same place in the other.
  constexpr std::string_view kNames[] = {"data_byte",        "data_short",        "data_int",
                                         "random_data_byte", "random_data_short", "indices"};
  return kNames[static_cast<std::size_t>(table)];
}

std::string_view name_of(const XAnimParts& anim) { return anim.name ? std::string_view(*anim.name) : "?"; }

void warn_out_of_range(const XAnimParts& anim, AnimTable table, std::size_t index) {
  // One static site serves all animations and tables, and the animation's name goes along with it
  // to tell them apart when repeats are thinned out.
  static logging::dedup::DedupSite site;
  const std::string_view name = name_of(anim);
  logging::warn(site, name, kTarget, "animation data read out of range, using 0",
                {{"anim", name}, {"table", table_name(table)}, {"index", index}});
}

// The key a part is read at: k, and the fraction of the way to key k + 1 when the part interpolates.
struct Key {
  std::uint32_t last = 0;  // the key count minus one
  std::uint32_t k = 0;
  float fraction = 0;
  bool interpolates = false;
};

// One pass over the packed arrays. Every group reads its part records in turn, so the six cursors must
// pass over every part, used by the rig or not, for the following parts to land on their own data.
class Reader {
 public:
  Reader(const XAnimParts& anim, float t) : anim_(anim) {
    const std::uint16_t frames = anim.num_frames;
    float position;
    if (anim.looping) {
      // Keeps the part past the last whole turn: 1.375 gives 0.375 and -0.25 gives 0.75.
      position = t - std::floor(t);
      // For a tiny negative t the subtraction can round up to exactly 1, which is the start of the
      // next turn and so becomes 0.
      if (!(position < 1)) position = 0;  // also a time that is not a number
      at_end_ = false;
    } else {
      // A time that is not a number fails both comparisons and lands on 0.
      position = t > 1 ? 1.0f : t >= 0 ? t : 0.0f;
      // A non-looping animation without frames counts as ended, so its parts read their last key
      // without a search.
      at_end_ = position == 1 || frames == 0;
    }
    frame_ = static_cast<float>(frames) * position;
    whole_frame_ = static_cast<std::uint32_t>(frame_);
    // Frame numbers up to 255 fit a byte; longer animations keep them in 16-bit arrays, which
    // changes the cursors that find_key moves.
    long_ = frames > 255;
  }

  bool in_range() const { return in_range_; }
  bool at_end() const { return at_end_; }

  std::uint8_t data_byte(std::size_t i) { return read(anim_.data_byte, i, AnimTable::DataByte); }
  std::int16_t data_short(std::size_t i) { return read(anim_.data_short, i, AnimTable::DataShort); }
  // The 32 bits are taken as the bit pattern of a float, not converted from an integer value.
  float data_int(std::size_t i) { return std::bit_cast<float>(read(anim_.data_int, i, AnimTable::DataInt)); }
  std::uint8_t random_byte(std::size_t i) { return read(anim_.random_data_byte, i, AnimTable::RandomDataByte); }
  std::int16_t random_short(std::size_t i) { return read(anim_.random_data_short, i, AnimTable::RandomDataShort); }
  std::uint16_t index(std::size_t i) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&anim_.indices)) {
      return read(*bytes, i, AnimTable::Indices);
    }
    if (const auto* words = std::get_if<std::vector<std::uint16_t>>(&anim_.indices)) {
      return read(*words, i, AnimTable::Indices);
    }
    return miss<std::uint16_t>(AnimTable::Indices, i);
  }

  std::uint8_t next_part_number() { return data_byte(byte_cursor++); }

  // Reads a part's key count, finds the key at or before the current frame and moves past the
  // part's frame list. It has to run once for each keyed part, used or not, in the order of the
  // data; the caller then steps over the values with key.last.
  Key find_key() {
    Key key;
    // The cast keeps counts above 32767 from turning negative. A missing count reads as 0, which
    // means a single key.
    key.last = static_cast<std::uint16_t>(data_short(short_cursor++));
    const std::uint32_t c = key.last;
    const bool wide_list = long_ && c >= 64;
    if (c != 0 && !at_end_) {
      // Frame numbers come from one of three arrays: bytes in an animation of up to 255 frames,
      // otherwise data_short for up to 64 keys and the indices from 65 keys on.
      const auto frame_of = [&](std::uint32_t j) -> std::uint32_t {
        if (!long_) return data_byte(byte_cursor + j);
        if (!wide_list) return static_cast<std::uint16_t>(data_short(short_cursor + j));
        return index(index_cursor + j);
      };
      std::uint32_t lo = 0;
      if (c >= 2) {
        // Each pass starts with lo + 1 < hi, so mid lies strictly between them and lo stays below
        // c, which leaves a key lo + 1 to blend toward. With keys on frames 0, 10 and 20 at frame
        // 15, mid is 1, lo becomes 1 and the loop ends.
        std::uint32_t hi = c;
        for (;;) {
          const std::uint32_t mid = (lo + hi) / 2;
          if (whole_frame_ < frame_of(mid)) {
            if (lo + 1 >= mid) break;
            hi = mid;
          } else {
            lo = mid;
            if (mid + 1 >= hi) break;
          }
        }
      }
      key.k = lo;
      const std::uint32_t d = frame_of(lo), e = frame_of(lo + 1);
      // Equal or falling frame numbers leave the fraction at 0; the unsigned difference would
      // otherwise be zero or wrap around.
      if (d < e) {
        const float h = (frame_ - static_cast<float>(d)) / static_cast<float>(e - d);
        // Frame 25 between keys on 10 and 20 gives 1.5, held at 1, so the last key's value stays
        // in force after its frame.
        key.fraction = h < 0 ? 0.0f : h > 1 ? 1.0f : h;
      }
      key.interpolates = true;
    } else {
      key.k = at_end_ ? c : 0;
    }
    if (!long_) {
      byte_cursor += c + 1;
    } else if (!wide_list) {
      short_cursor += c + 1;
    } else {
      index_cursor += c + 1;
      // A wide list also has entries in data_short that are stepped over unread: two for c from 64
      // to 256, three from 257. A list of 70 keys moves index_cursor by 70 and short_cursor by 2.
      short_cursor += ((c - 1) >> 8) + 2;
    }
    return key;
  }

  // The value of one component of keyed records of `stride` components starting at `base`.
  template <class Read>
  float keyed(const Key& key, std::size_t base, std::size_t stride, std::size_t component, Read&& read_raw) {
    const float first = static_cast<float>(read_raw(base + stride * key.k + component));
    // Without interpolation k may already be the last key, and a read at k + 1 would run into the
    // next part's values.
    if (!key.interpolates) return first;
    const float second = static_cast<float>(read_raw(base + stride * (key.k + 1) + component));
    return first + (second - first) * key.fraction;
  }

  // Where each array is read next.
  std::size_t byte_cursor = 0, short_cursor = 0, int_cursor = 0, random_byte_cursor = 0,
              random_short_cursor = 0, index_cursor = 0;

 private:
  template <class T>
  T read(const std::vector<T>& data, std::size_t i, AnimTable table) {
    if (i < data.size()) [[likely]] return data[i];
    return miss<T>(table, i);
  }
  template <class T>
  T miss(AnimTable table, std::size_t i) {
    in_range_ = false;
    warn_out_of_range(anim_, table, i);
    return T{};
  }

  const XAnimParts& anim_;
  float frame_ = 0;
  std::uint32_t whole_frame_ = 0;
  bool at_end_ = false;
  bool long_ = false;
  bool in_range_ = true;
};

}  // namespace

namespace anim {

Quat read_quat(const XAnimParts& anim, std::size_t base, const std::array<std::size_t, 4>& offsets, bool& in_range) {
  // A skipped component keeps this 0. `in_range` is cleared but never set, so one flag can gather
  // several calls.
  Quat q{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t index = base + offsets[i];
    if (index < anim.data_short.size()) {
      q[i] = static_cast<float>(anim.data_short[index]) * kRotationScale;
    } else {
      in_range = false;
      warn_out_of_range(anim, AnimTable::DataShort, index);
    }
  }
  return q;
}

}  // namespace anim

namespace skel_anim {

bool sample_part(const XAnimParts& anim, std::span<const std::uint8_t> bone_map, float t, float w,
                 std::span<BoneAccumulator> accumulators) {
  Reader reader(anim, t);
  const auto count = [&](AnimGroup group) { return anim.bone_count[static_cast<std::size_t>(group)]; };
  // Null means the part is not used. The value 255 has that effect only while there are at most
  // 255 accumulators.
  const auto bone_of = [&](std::size_t part) -> BoneAccumulator* {
    if (part >= bone_map.size() || bone_map[part] >= accumulators.size()) return nullptr;
    return &accumulators[bone_map[part]];
  };
  // At the last frame a rotation is turned to the side of what the bone already holds, since nothing
  // interpolates there.
  const auto add_rotation = [&](BoneAccumulator& bone, const Quat& q) {
    const float weight = reader.at_end() && quat_dot(bone.quat, q) < 0 ? -w : w;
    for (int i = 0; i < 4; ++i) bone.quat[i] += weight * q[i];
  };
  const auto add_translation = [&](BoneAccumulator& bone, const Vec3& v) {
    for (int i = 0; i < 3; ++i) bone.trans[i] += w * v[i];
    bone.weight += w;
  };

  std::size_t part = 0;
  for (std::uint32_t n = count(AnimGroup::NoRotation); n > 0; --n, ++part) {
    // The identity rotation (0, 0, 0, 1) times w touches the last component alone.
    if (BoneAccumulator* bone = bone_of(part)) bone->quat[3] += w;
  }

  const auto random_short = [&](std::size_t i) { return reader.random_short(i); };
  for (std::uint32_t n = count(AnimGroup::ZRotation); n > 0; --n, ++part) {
    const Key key = reader.find_key();
    if (BoneAccumulator* bone = bone_of(part)) {
      const std::size_t base = reader.random_short_cursor;
      add_rotation(*bone, {0, 0, reader.keyed(key, base, 2, 0, random_short) * kRotationScale,
                           reader.keyed(key, base, 2, 1, random_short) * kRotationScale});
    }
    reader.random_short_cursor += 2 * (std::size_t{key.last} + 1);
  }
  for (std::uint32_t n = count(AnimGroup::FullRotation); n > 0; --n, ++part) {
    const Key key = reader.find_key();
    if (BoneAccumulator* bone = bone_of(part)) {
      const std::size_t base = reader.random_short_cursor;
      Quat q;
      for (std::size_t i = 0; i < 4; ++i) q[i] = reader.keyed(key, base, 4, i, random_short) * kRotationScale;
      add_rotation(*bone, q);
    }
    reader.random_short_cursor += 4 * (std::size_t{key.last} + 1);
  }
  for (std::uint32_t n = count(AnimGroup::ConstantZRotation); n > 0; --n, ++part) {
    if (BoneAccumulator* bone = bone_of(part)) {
      const std::size_t base = reader.short_cursor;
      add_rotation(*bone, {0, 0, static_cast<float>(reader.data_short(base)) * kRotationScale,
                           static_cast<float>(reader.data_short(base + 1)) * kRotationScale});
    }
    reader.short_cursor += 2;
  }
  // read_quat reads the array directly, not through the Reader, so its misses need a flag of their
  // own.
  bool quats_in_range = true;
  for (std::uint32_t n = count(AnimGroup::ConstantFullRotation); n > 0; --n, ++part) {
    if (BoneAccumulator* bone = bone_of(part)) {
      add_rotation(*bone, anim::read_quat(anim, reader.short_cursor, {0, 1, 2, 3}, quats_in_range));
    }
    reader.short_cursor += 4;
  }

  // Keyed translations: a quantized value per axis, scaled by the part's size and moved by its minimum.
  const auto keyed_translations = [&](AnimGroup group, std::size_t& value_cursor, auto&& read_raw) {
    for (std::uint32_t n = count(group); n > 0; --n) {
      // The part number lies ahead of the frame list in data_byte, so it must be read before
      // find_key.
      const std::uint8_t number = reader.next_part_number();
      const Key key = reader.find_key();
      if (BoneAccumulator* bone = bone_of(number)) {
        Vec3 v;
        for (std::size_t a = 0; a < 3; ++a) {
          const float quantized = reader.keyed(key, value_cursor, 3, a, read_raw);
          // The six floats are three minimums followed by three sizes: with minimum 10 and size 2,
          // a quantized 100 becomes 210.
          v[a] = quantized * reader.data_int(reader.int_cursor + 3 + a) + reader.data_int(reader.int_cursor + a);
        }
        add_translation(*bone, v);
      }
      reader.int_cursor += 6;
      value_cursor += 3 * (std::size_t{key.last} + 1);
    }
  };
  keyed_translations(AnimGroup::SmallTranslation, reader.random_byte_cursor,
                     [&](std::size_t i) { return reader.random_byte(i); });
  // Unlike rotations, these shorts are read as unsigned, 0 to 65535, so a stored -1 counts as
  // 65535.
  keyed_translations(AnimGroup::Translation, reader.random_short_cursor,
                     [&](std::size_t i) { return static_cast<std::uint16_t>(reader.random_short(i)); });

  for (std::uint32_t n = count(AnimGroup::ConstantTranslation); n > 0; --n) {
    const std::uint8_t number = reader.next_part_number();
    if (BoneAccumulator* bone = bone_of(number)) {
      const std::size_t base = reader.int_cursor;
      add_translation(*bone, {reader.data_int(base), reader.data_int(base + 1), reader.data_int(base + 2)});
    }
    reader.int_cursor += 3;
  }
  for (std::uint32_t n = count(AnimGroup::NoTranslation); n > 0; --n) {
    // The weight grows while the sum does not, which draws the average toward zero: a translation
    // of 4 and this part, both at weight 1, average to 2.
    if (BoneAccumulator* bone = bone_of(reader.next_part_number())) bone->weight += w;
  }
  return reader.in_range() && quats_in_range;
}

}  // namespace skel_anim
}  // namespace sim::skel
