/*
 * Turns an in-memory weapon into a fastfile asset in two passes over one row table: header() fills
 * the fixed-size header, then data() appends what its inline words lead to. Both passes take
 * pointer values from word(), so the header and the stream behind it agree on what follows. Data
 * goes out in table order, except that the accuracy graphs wait for their last row. weapon_zone()
 * opens a zone, emits its weapons through emit_weapon() and wraps the body as a fastfile.
 */
#include "testkit/weapon/weapon_zone.h"

#include <cstring>
#include <string>
#include <variant>

#include "assets/zone/material.h"
#include "util/check.h"

namespace testkit {
namespace {

using assets::zone::WeaponField;
using assets::zone::WeaponFieldKind;
using assets::zone::WeaponRefSlot;
using assets::zone::ZoneWeaponDef;
using assets::zone::ZoneWeaponRefs;
using Kind = WeaponFieldKind;
using Place = ZoneWriter::Place;

// Serves one weapon. It keeps references to the writer, the record and the given words, so all
// three must outlive it; emit_weapon() uses it up within a single expression.
class Emitter {
 public:
  Emitter(ZoneWriter& zw, const ZoneWeaponDef& weapon, const WeaponZoneRefs& refs)
      : zw_(zw), weapon_(weapon), refs_(weapon.refs), given_(refs) {}

  Place run(bool insert) {
    const std::vector<std::uint8_t> bytes = header();
    const Place at = zw_.begin_asset(bytes, insert);
    // Read before the rows' data goes out, since nested models and materials pass through the same
    // writer.
    const Place alias = zw_.last_alias();
    for (const WeaponField& row : assets::zone::weapon_fields()) data(row);
    zw_.end_asset();
    return insert ? alias : at;
  }

 private:
  util::ByteWriter& out() { return zw_.out(); }

  // Header offset of element i of a row, also the key into the WeaponZoneRefs maps: a row at
  // offset 100 with width 4 has its element 2 at 108.
  static std::uint32_t at(const WeaponField& row, std::size_t i) {
    return row.offset + static_cast<std::uint32_t>(i) * row.width;
  }

  template <class T>
  bool present(const WeaponField& row, std::size_t i) {
    // The slot is a variant, and std::get throws when T is not the alternative it holds, so a
    // row's kind and slot type must match.
    return std::get<WeaponRefSlot<T>>(row.slot)(refs_, i) != nullptr;
  }

  bool present(const WeaponField& row, std::size_t i) {
    switch (row.kind) {
      case Kind::Text:
      case Kind::Named: return present<assets::zone::SharedText>(row, i);
      case Kind::Model: return present<assets::zone::SharedModel>(row, i);
      case Kind::Material: return present<assets::zone::SharedMaterial>(row, i);
      case Kind::Effect:
        // word() looks into the given words before it calls present(), so an effect word supplied
        // there never reaches this check, while an effect held by the record without such a word
        // fails it.
        ORVIK_CHECK(!present<assets::zone::SharedEffect>(row, i), "weapon writer: effects are written as words only");
        return false;
      case Kind::NamedList: return refs_.named_ref_list != nullptr;
      case Kind::GraphName: return refs_.accuracy_graphs[i].name != nullptr;
      // The knot lists are dereferenced untested, so a graph without knots needs an empty list,
      // not a null pointer.
      case Kind::GraphKnots: return !refs_.accuracy_graphs[i].knots->empty();
      case Kind::GraphKnots2: return !refs_.accuracy_graphs[i].knots_2->empty();
      default: return false;
    }
  }

  // The word at a pointer of the header: as given, the word of a described record, else inline for what
  // the record holds.
  std::uint32_t word(const WeaponField& row, std::size_t i) {
    const std::uint32_t offset = at(row, i);
    // Given words win over everything else, which lets a test put an address or a damaged value in
    // place of a pointer the record could fill itself.
    if (auto it = given_.words.find(offset); it != given_.words.end()) return it->second;
    if (auto it = given_.models.find(offset); row.kind == Kind::Model && it != given_.models.end()) return it->second.word;
    if (auto it = given_.materials.find(offset); row.kind == Kind::Material && it != given_.materials.end()) {
      return it->second.word;
    }
    return present(row, i) ? ZoneWriter::kInline : ZoneWriter::kNull;
  }

  std::vector<std::uint8_t> header() {
    // Zero-filled, so header bytes that no row covers come out as zero.
    std::vector<std::uint8_t> h(assets::zone::kWeaponHeaderSize, 0);
    const auto* numbers = reinterpret_cast<const std::uint8_t*>(&weapon_.numbers);
    for (const WeaponField& row : assets::zone::weapon_fields()) {
      for (std::size_t i = 0; i < row.count; ++i) {
        std::uint32_t value = 0;
        switch (row.kind) {
          case Kind::Numeric: break;
          // Goes through knots() for its check that both arrays are equally long; the second count
          // below is the record's own field and is copied without a comparison.
          case Kind::GraphKnotCount: value = static_cast<std::uint32_t>(knots(i).size()); break;
          case Kind::GraphKnotCount2: value = refs_.accuracy_graphs[i].knot_count_2; break;
          default: value = word(row, i); break;
        }
        if (row.kind != Kind::Numeric) std::memcpy(h.data() + at(row, i), &value, 4);
      }
      if (row.kind == Kind::Numeric) {
        // A numeric row is copied as one block of count times width bytes: 4 elements of width 4
        // move 16 bytes. The two offsets differ because the numbers struct is laid out apart from
        // the header.
        std::memcpy(h.data() + row.offset, numbers + row.numbers_offset, std::size_t{row.count} * row.width);
      }
    }
    // Counts given as they are, over what the graphs say.
    for (const auto& [offset, value] : given_.words) std::memcpy(h.data() + offset, &value, 4);
    return h;
  }

  const std::vector<assets::zone::AccuracyKnot>& knots(std::size_t graph) const {
    const auto& g = refs_.accuracy_graphs[graph];
    ORVIK_CHECK(g.knots->size() == g.knots_2->size(), "weapon writer: a graph's two knot arrays have one count");
    return *g.knots;
  }

  void text(const assets::zone::SharedText& t) { zw_.string(*t); }

  // A 4-byte name record and its name.
  void name_record(const assets::zone::SharedText& name) {
    zw_.place(4, 4);
    out().u32(ZoneWriter::kInline);
    text(name);
  }

  // A name for an asset that has none of its own. The header offset keeps two such assets of one
  // weapon apart: an unnamed model at offset 100 of "rifle_mp" becomes "rifle_mp_100".
  std::string stand_in_name(const assets::zone::SharedText& name, std::uint32_t offset) const {
    if (name && !name->empty()) return *name;
    return (refs_.name ? *refs_.name : std::string("weapon")) + "_" + std::to_string(offset);
  }

  void model(const WeaponField& row, std::size_t i) {
    const std::uint32_t offset = at(row, i);
    if (auto it = given_.models.find(offset); it != given_.models.end()) {
      const auto& ref = it->second;
      if (ref.record && (ref.word == ZoneWriter::kInline || ref.word == ZoneWriter::kInsert)) {
        const Place p = zw_.xmodel(*ref.record, ref.word == ZoneWriter::kInsert);
        // Tells the caller where the model landed, so that a later word can refer to it.
        if (ref.where != nullptr) *ref.where = p;
      }
      // A described word settles the matter even if no record was written for it; the weapon's own
      // model is then left out.
      return;
    }
    const auto& held = std::get<WeaponRefSlot<assets::zone::SharedModel>>(row.slot)(refs_, i);
    zw_.xmodel(model_of(stand_in_name(held->name, offset), {{}}, {-1, -1, -1}, {1, 1, 1}));
  }

  void material(const WeaponField& row, std::size_t i) {
    const std::uint32_t offset = at(row, i);
    if (auto it = given_.materials.find(offset); it != given_.materials.end()) {
      const auto& ref = it->second;
      if (ref.record && (ref.word == ZoneWriter::kInline || ref.word == ZoneWriter::kInsert)) {
        const Place p = zw_.material(*ref.record, ref.word == ZoneWriter::kInsert);
        if (ref.where != nullptr) *ref.where = p;
      }
      // As with models, a description replaces the material the weapon holds.
      return;
    }
    const auto& held = std::get<WeaponRefSlot<assets::zone::SharedMaterial>>(row.slot)(refs_, i);
    zw_.material({.name = stand_in_name(held->name, offset), .textures_word = 0, .constants_word = 0,
                  .state_bits_word = 0});
  }

  // What the row's inline words lead to, in header order; the graphs all at their last row.
  void data(const WeaponField& row) {
    if (row.kind == Kind::Numeric || row.kind == Kind::GraphKnotCount) return;
    // The header groups graph fields by kind, but the stream wants them graph by graph: name,
    // first knots, second knots. Hence both graphs are written at this one row, and the name and
    // knot rows below write nothing.
    if (row.kind == Kind::GraphKnotCount2) {
      for (std::size_t g = 0; g < 2; ++g) graph(g);
      return;
    }
    if (row.kind == Kind::GraphName || row.kind == Kind::GraphKnots || row.kind == Kind::GraphKnots2) return;
    for (std::size_t i = 0; i < row.count; ++i) {
      // Null words and addresses of earlier assets have no data behind them; writing some would
      // shift everything that follows.
      if (word(row, i) != ZoneWriter::kInline) continue;
      switch (row.kind) {
        case Kind::Text: text(std::get<WeaponRefSlot<assets::zone::SharedText>>(row.slot)(refs_, i)); break;
        case Kind::Named: name_record(std::get<WeaponRefSlot<assets::zone::SharedText>>(row.slot)(refs_, i)); break;
        case Kind::Model: model(row, i); break;
        case Kind::Material: material(row, i); break;
        case Kind::NamedList: named_list(); break;
        default: break;
      }
    }
  }

  void named_list() {
    const auto& list = *refs_.named_ref_list;
    // The whole word array comes first, then the records of the names that are present. A list of
    // three with a null in the middle gives inline, null, inline and then two name records.
    zw_.place(4, static_cast<std::uint32_t>(list.size() * 4));
    for (const auto& name : list) out().u32(name ? ZoneWriter::kInline : ZoneWriter::kNull);
    for (const auto& name : list) {
      if (name) name_record(name);
    }
  }

  void graph(std::size_t g) {
    // word() needs the row that owns a pointer, but graph() is called from the knot count's row,
    // so the right one is looked up by kind.
    const auto& row_of = [](Kind kind) -> const WeaponField& {
      for (const WeaponField& row : assets::zone::weapon_fields()) {
        if (row.kind == kind) return row;
      }
      ORVIK_CHECK(false, "weapon writer: the table lacks a graph row");
      return assets::zone::weapon_fields().front();
    };
    const auto& graph = refs_.accuracy_graphs[g];
    if (word(row_of(Kind::GraphName), g) == ZoneWriter::kInline) text(graph.name);
    for (const auto* list : {graph.knots.get(), graph.knots_2.get()}) {
      const Kind kind = list == graph.knots.get() ? Kind::GraphKnots : Kind::GraphKnots2;
      if (word(row_of(kind), g) != ZoneWriter::kInline) continue;
      // A knot takes 8 bytes, so 5 knots take 40. Its two values are written as raw bits, which
      // keeps them exact.
      zw_.place(4, static_cast<std::uint32_t>(list->size() * 8));
      for (const auto& knot : *list) out().u32(knot.bits[0]).u32(knot.bits[1]);
    }
  }

  ZoneWriter& zw_;
  const ZoneWeaponDef& weapon_;
  ZoneWeaponRefs refs_;  // a copy: the row slots hand out members of a record they may change
  const WeaponZoneRefs& given_;
};

}  // namespace

ZoneWriter::Place emit_weapon(ZoneWriter& zw, const ZoneWeaponDef& weapon, const WeaponZoneRefs& refs, bool insert) {
  return Emitter(zw, weapon, refs).run(insert);
}

std::vector<std::uint8_t> weapon_zone(const std::vector<std::shared_ptr<const ZoneWeaponDef>>& weapons) {
  ZoneWriter zw;
  // The asset list precedes the assets, so it must have one type entry per weapon, in the order of
  // the loop below. The pointers must not be null.
  zw.begin({}, std::vector<std::uint32_t>(weapons.size(), kWeapon));
  for (const auto& w : weapons) emit_weapon(zw, *w);
  return make_fastfile(zw.body());
}

}  // namespace testkit
