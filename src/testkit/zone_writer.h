// Builds fastfile bodies for tests and benchmarks the way the game's writer lays them out: it keeps its own
// accounting of the nine memory blocks (current-block stack, Temp given back on pop, Virtual cursor, alias
// slots) so the block sizes, offsets and address words it produces are the ones a correct reader computes.
// It shares no code with the reader. Record emitters for each asset kind live here too, taking plain
// descriptions of the records; later kinds add theirs beside them.
//
//   ZoneWriter zw;
//   zw.begin({"script string"}, {ZoneWriter::kRawFile, ZoneWriter::kMaterial, ZoneWriter::kMaterial});
//   zw.raw_file("maps/mp/x.gsc", "main() {}");
//   ZoneWriter::Place wall;  // where the first material's image is found again
//   zw.material({.name = "a", .textures = {{.image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "w"}, &wall)}}});
//   zw.material({.name = "b", .textures = {{.image = ZoneWriter::Ref<ZoneWriter::Image>::at(wall.word())}}});
//   auto file = make_fastfile(zw.body());
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"

namespace testkit {

class ZoneWriter {
 public:
  enum class Block : std::uint8_t {
    Temp,
    Runtime,
    LargeRuntime,
    PhysicalRuntime,
    Virtual,
    Large,
    Physical,
    Vertex,
    Index
  };

  static constexpr std::uint32_t kNull = 0;
  static constexpr std::uint32_t kInline = 0xFFFFFFFFu;
  static constexpr std::uint32_t kInsert = 0xFFFFFFFEu;
  static constexpr std::uint32_t kMaterial = 4;
  static constexpr std::uint32_t kTechset = 5;
  static constexpr std::uint32_t kImage = 6;
  static constexpr std::uint32_t kSound = 7;
  static constexpr std::uint32_t kSoundCurve = 8;
  static constexpr std::uint32_t kLoadedSound = 9;
  static constexpr std::uint32_t kFont = 19;
  static constexpr std::uint32_t kLocalize = 22;
  static constexpr std::uint32_t kRawFile = 31;
  static constexpr std::uint32_t kStringTable = 32;
  static constexpr std::uint32_t kSndDriverGlobals = 24;

  // Where a datum was placed; word() is the address word that names it.
  struct Place {
    Block block = Block::Temp;
    std::uint32_t offset = 0;
    std::uint32_t word() const { return address_word(block, offset); }
  };

  static std::uint32_t address_word(Block block, std::uint32_t offset) {
    return ((static_cast<std::uint32_t>(block) << 28) | offset) + 1;
  }

  // The body bytes after the 44-byte zone header, written as they go; nothing here is accounted for.
  util::ByteWriter& out() { return stream_; }
  const util::ByteWriter& out() const { return stream_; }

  // Block accounting, as the reader keeps it.
  void push(Block block);
  void pop();
  Place place(std::uint32_t alignment, std::uint32_t size);
  Place alias_slot();
  std::uint32_t cursor(Block block) const { return cursors_[index(block)]; }
  std::uint32_t high_water(Block block) const { return high_water_[index(block)]; }

  // Placed and written: raw bytes, and an inline zero-terminated string.
  Place data(std::uint32_t alignment, std::span<const std::uint8_t> bytes);
  Place string(std::string_view text);

  // The asset list header, then (Virtual pushed) the script string table and its strings and the asset list
  // with inline header words. Null script strings are written as null words.
  void begin(const std::vector<std::optional<std::string>>& script_strings, const std::vector<std::uint32_t>& types);
  // The address of entry i's header word, under which the reader registers that entry's asset.
  Place entry_slot(std::size_t i) const;

  // An asset-form record: Temp pushed, the header placed there and written, an alias slot for an insert
  // word, Virtual pushed. end_asset() leaves both blocks again.
  Place begin_asset(std::span<const std::uint8_t> header, bool insert = false);
  Place last_alias() const { return last_alias_; }
  void end_asset();

  // Record emitters, each as the asset-list entry of its type. With `share_cells`, a cell text written
  // before in the Virtual block is named by its address instead of being written again.
  Place string_table(std::string_view name, std::int32_t columns, std::int32_t rows,
                     const std::vector<std::string>& cells, bool share_cells = false);
  void raw_file(std::string_view name, std::string_view contents);

  // The records below are descriptions of what to write. A pointer field is a Ref: a word written as
  // given (null, an address word, a damaged word), or a record written inline, or behind an insert word.
  // Where a record went, the place later address words name to find it, is stored through `where`: a
  // sub-record's header, an insert's alias slot, the pointer field of an inline asset read with its field
  // as the alias, else (an inline asset nothing can name) its header in Temp.
  template <class T>
  struct Ref {
    std::uint32_t word = kNull;
    std::shared_ptr<const T> record;
    Place* where = nullptr;

    static Ref at(std::uint32_t w) { return Ref{w, nullptr, nullptr}; }
    static Ref of(T r, Place* where = nullptr) { return Ref{kInline, std::make_shared<const T>(std::move(r)), where}; }
    static Ref insert(T r, Place* where = nullptr) {
      return Ref{kInsert, std::make_shared<const T>(std::move(r)), where};
    }
  };

  struct LoadDef {
    std::uint8_t level_count = 1;
    std::uint8_t flags = 0;
    std::array<std::uint16_t, 3> dimensions{};
    std::uint32_t format = 0;
    std::vector<std::uint8_t> pixels{};
  };
  struct Image {
    std::string name{};
    std::uint32_t map_type = 0;
    std::uint8_t semantic = 0;
    std::uint8_t category = 0;
    std::uint16_t width = 0, height = 0, depth = 1;
    Ref<LoadDef> load_def{};
    std::uint32_t name_word = kInline;
  };
  struct Water {
    float float_time = 0;
    std::int32_t m = 0, n = 0;
    float lx = 0, lz = 0, gravity = 0, wind_velocity = 0;
    std::array<float, 2> wind_direction{};
    float amplitude = 0;
    std::array<float, 4> code_constant{};
    std::vector<std::array<float, 2>> h0{};  // m × n of each, unless the grid is a damaged one
    std::vector<float> w_term{};
    Ref<Image> image{};
  };
  struct TextureSlot {
    std::uint32_t name_hash = 0;
    std::uint8_t name_start = 0, name_end = 0, sampler_state = 0, semantic = 0;
    Ref<Image> image{};  // semantic other than 11
    Ref<Water> water{};  // semantic 11
  };
  struct Constant {
    std::uint32_t name_hash = 0;
    std::string name{};  // up to 12 bytes, zero-filled
    std::array<float, 4> literal{};
  };
  struct VertexDecl {
    std::uint8_t stream_count = 0;
    bool has_optional_source = false, is_loaded = false;
    std::array<std::uint8_t, 32> routing{};
  };
  struct Shader {
    std::string name{};
    std::uint16_t load_for_renderer = 0;
    std::vector<std::uint32_t> program{};
    std::uint32_t program_word = kInline;
  };
  using Literal = std::array<float, 4>;
  struct Arg {
    std::uint16_t kind = 0, dest = 0;
    std::uint32_t payload = 0;  // every kind but 1 and 7
    Ref<Literal> literal{};     // kinds 1 and 7
  };
  struct Pass {
    Ref<VertexDecl> vertex_decl{};
    Ref<Shader> vertex_shader{}, pixel_shader{};
    std::uint8_t per_prim = 0, per_obj = 0, stable = 0, custom_sampler_flags = 0;
    std::vector<Arg> args{};  // as many as the three counts
    std::uint32_t args_word = kInline;
  };
  struct Technique {
    std::string name{};
    std::uint16_t flags = 0;
    std::vector<Pass> passes{};
  };
  struct TechniqueSet {
    std::string name{};
    std::uint8_t world_vert_format = 0;
    bool has_been_uploaded = false;
    std::array<Ref<Technique>, 34> techniques{};
  };
  struct Material {
    std::string name{};
    std::uint8_t game_flags = 0, sort_key = 0, atlas_rows = 0, atlas_columns = 0;
    std::uint64_t draw_surf = 0;
    std::uint32_t surface_type_bits = 0;
    std::uint16_t hash_index = 0;
    std::array<std::uint8_t, 34> state_bits_entry{};
    std::uint8_t state_flags = 0, camera_region = 0;
    Ref<TechniqueSet> technique_set{};
    std::vector<TextureSlot> textures{};
    std::vector<Constant> constants{};
    std::vector<std::array<std::uint32_t, 2>> state_bits{};
    // The words of the three arrays; an inline word with no elements places an empty array.
    std::uint32_t textures_word = kInline, constants_word = kInline, state_bits_word = kInline;
  };
  struct Glyph {
    std::uint16_t code_point = 0;
    std::int8_t offset_x = 0, offset_y = 0;
    std::uint8_t advance = 0, width = 0, height = 0, unused = 0;
    std::array<float, 4> tex_rect{};
  };
  struct Font {
    std::string name{};
    std::int32_t pixel_height = 0;
    Ref<Material> material{}, outline_material{};
    std::vector<Glyph> glyphs{};
    std::uint32_t glyphs_word = kInline;
    std::optional<std::int32_t> glyph_count{};  // the stored count when it is not the list's length
  };
  struct Localize {
    std::optional<std::string> text{}, key{};
  };
  struct LoadedSound {
    std::string name{};
    std::uint32_t format = 1, sample_rate = 22050, bits_per_sample = 16, channel_count = 1;
    std::array<std::uint32_t, 2> kept{};
    std::vector<std::uint8_t> data{};
    std::optional<std::uint32_t> data_length{};  // the stored length when it is not the data's
    std::uint32_t data_word = kInline;           // inline, insert, null or an address word
    Place* data_where = nullptr;                 // the insert's alias slot
  };
  struct SoundCurve {
    std::string name{};
    std::uint32_t knot_count = 2;
    std::array<std::array<float, 2>, 8> knots{};
  };
  struct SoundFile {
    std::uint8_t kind = 0;  // 1 loaded, 2 streamed
    bool exists = true;
    Ref<LoadedSound> loaded{};
    std::optional<std::string> folder{}, file{};
    std::optional<std::array<std::uint32_t, 2>> words{};  // the two words as given, for damaged records
  };
  struct ChannelMap {
    std::uint32_t entry_count = 0;
    std::array<std::array<std::uint32_t, 4>, 6> levels{};
  };
  struct SpeakerMap {
    bool flag = false;
    std::string name{};
    std::array<ChannelMap, 4> maps{};
  };
  struct SoundAlias {
    std::array<std::optional<std::string>, 4> texts{};
    Ref<SoundFile> sound_file{};
    std::array<std::uint32_t, 16> values{};  // the words at 20 to 68 and at 76 to 84, in file order
    Ref<SoundCurve> curve{};
    Ref<SpeakerMap> speaker_map{};
  };
  struct Sound {
    std::string name{};
    std::vector<SoundAlias> aliases{};
    std::uint32_t aliases_word = kInline;
    std::optional<std::int32_t> alias_count{};  // the stored count when it is not the list's length
    Place* aliases_where = nullptr;
  };

  // The records in the asset form at the current point of the stream (Temp header, Virtual body), as
  // an asset-list entry or a nested inline reference; with `insert`, behind an insert word.
  Place material(const Material& m, bool insert = false);
  Place technique_set(const TechniqueSet& t, bool insert = false);
  Place image(const Image& i, bool insert = false);
  Place font(const Font& f);
  Place localize(const Localize& l);
  Place sound(const Sound& s, bool insert = false);
  Place sound_curve(const SoundCurve& c, bool insert = false);
  Place loaded_sound(const LoadedSound& l, bool insert = false);

  // Overrides of what body() writes into the zone header.
  void set_block_size(Block block, std::uint32_t size) { size_override_[index(block)] = size; }
  void set_body_size(std::uint32_t size) { body_size_ = size; }

  // The zone header (body size, external size 0, block sizes = the high-water marks unless overridden)
  // followed by everything written.
  std::vector<std::uint8_t> body() const;

 private:
  static std::size_t index(Block block) { return static_cast<std::size_t>(block); }
  Block current() const;

  // The data a record's pointer fields lead to, written after its header: an asset-form record (known by
  // `field` when it is read with its field as the alias) or a sub-record placed where the stream stands.
  template <class T, class Emit>
  void asset_ref(const Ref<T>& ref, std::optional<Place> field, Emit&& emit);
  template <class T, class Emit>
  void sub_record_ref(const Ref<T>& ref, Emit&& emit);
  void texture_slots(const std::vector<TextureSlot>& slots, std::uint32_t word);
  void water(const Water& w);
  void technique(const Technique& t);
  void load_def(const LoadDef& d, bool insert);
  void image_body(const Image& i, std::span<const std::uint8_t> header, bool insert);
  void sound_alias_data(const SoundAlias& a, Place element);
  void sound_file(const SoundFile& f);
  void optional_string(const std::optional<std::string>& text);

  util::ByteWriter stream_;
  std::vector<std::pair<Block, std::uint32_t>> stack_;
  std::array<std::uint32_t, 9> cursors_{};
  std::array<std::uint32_t, 9> high_water_{};
  std::array<std::optional<std::uint32_t>, 9> size_override_{};
  std::optional<std::uint32_t> body_size_;
  std::uint32_t asset_list_offset_ = 0;
  Place last_alias_;
  std::map<std::string, Place, std::less<>> virtual_strings_;
};

// "ZQffu100", version 5, then the body as one zlib stream.
std::vector<std::uint8_t> make_fastfile(std::span<const std::uint8_t> body, int level = 6);

}  // namespace testkit
