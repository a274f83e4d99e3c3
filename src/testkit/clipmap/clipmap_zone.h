// Writes a clip map into a fastfile the way the game's writer lays it out: the in-memory record (from
// ClipMapBuilder, or built by hand) goes in, its 284-byte header and every array follow in the stream, and
// indices between arrays become the address words of the elements they name. What the record cannot say
// (the models and presets a clip map leads to, words shared with other assets, damaged words) comes in
// ClipMapZoneRefs.
//
//   testkit::ZoneWriter zw;
//   zw.begin({}, {testkit::kClipMapMp});
//   testkit::emit_clip_map(zw, testkit::box_room().build());
//   auto file = testkit::make_fastfile(zw.body());
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "assets/zone/clipmap.h"
#include "testkit/zone_writer.h"

namespace testkit {

inline constexpr std::uint32_t kClipMapSp = 10;
inline constexpr std::uint32_t kClipMapMp = 11;

// The arrays whose elements hold pointer words.
enum class ClipArray : std::uint8_t {
  StaticModels,
  BrushSides,
  Nodes,
  LeafBrushNodes,
  Partitions,
  Brushes,
  HeaderBrush,
  DynEntities0,
  DynEntities1,
};

struct ClipMapZoneRefs {
  struct Piece {
    ZoneWriter::Ref<ZoneWriter::XModel> model{};
    ZoneWriter::Vec3 offset{};
  };
  struct Pieces {
    std::string name{};
    std::vector<Piece> pieces{};
  };
  // What a dynamic entity leads to.
  struct DynEntity {
    ZoneWriter::Ref<ZoneWriter::XModel> model{};
    ZoneWriter::Ref<ZoneWriter::Effect> destroy_fx{};
    ZoneWriter::Ref<Pieces> destroy_pieces{};
    ZoneWriter::Ref<ZoneWriter::PhysPreset> phys_preset{};
  };
  // A word of an element: the array, the element's index, the word's offset in the element.
  using ElementWord = std::tuple<ClipArray, std::uint32_t, std::uint32_t>;

  // Header words written as given, by header offset: pointer words (nothing is written for the array
  // then, and an address word for the planes is where the sides and nodes find them) and counts.
  std::map<std::uint32_t, std::uint32_t> header_words{};
  // Element words written as given in place of the address word an index would give; a leaf brush node's
  // own list is then not written either.
  std::map<ElementWord, std::uint32_t> element_words{};
  std::vector<ZoneWriter::Ref<ZoneWriter::XModel>> static_models{};  // by placement
  std::array<std::vector<DynEntity>, 2> dyn_entities{};              // by definition, per list
  // Where the arrays went, by the header offset of their pointer word.
  std::map<std::uint32_t, ZoneWriter::Place>* placed = nullptr;
};

// The clip map as an asset of the list (or behind an insert word), at the current point of the stream.
ZoneWriter::Place emit_clip_map(ZoneWriter& zw, const assets::zone::Clipmap& map, const ClipMapZoneRefs& refs = {},
                                bool insert = false);
// A fastfile whose asset list holds this one clip map (type 11).
std::vector<std::uint8_t> clip_map_zone(const assets::zone::Clipmap& map, const ClipMapZoneRefs& refs = {});

}  // namespace testkit
