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
  static constexpr std::uint32_t kPhysPreset = 1;
  static constexpr std::uint32_t kXAnimParts = 2;
  static constexpr std::uint32_t kXModel = 3;
  static constexpr std::uint32_t kMaterial = 4;
  static constexpr std::uint32_t kTechset = 5;
  static constexpr std::uint32_t kImage = 6;
  static constexpr std::uint32_t kSound = 7;
  static constexpr std::uint32_t kSoundCurve = 8;
  static constexpr std::uint32_t kLoadedSound = 9;
  static constexpr std::uint32_t kComWorld = 12;
  static constexpr std::uint32_t kGameWorldMp = 14;
  static constexpr std::uint32_t kLightDef = 17;
  static constexpr std::uint32_t kFont = 19;
  static constexpr std::uint32_t kMenuFile = 20;
  static constexpr std::uint32_t kLocalize = 22;
  static constexpr std::uint32_t kRawFile = 31;
  static constexpr std::uint32_t kStringTable = 32;
  static constexpr std::uint32_t kSndDriverGlobals = 24;
  static constexpr std::uint32_t kFx = 25;
  static constexpr std::uint32_t kImpactFx = 26;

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
    std::uint8_t track = 0;
    std::array<std::uint32_t, 2> card_memory{};  // "current" and "min_pc" bytes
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
    // The words of the two arrays; with another word (an earlier array's address, to share it) nothing is
    // written for that array. Where an inline array went is stored through its `where`.
    std::uint32_t h0_word = kInline, w_term_word = kInline;
    Place* h0_where = nullptr;
    Place* w_term_where = nullptr;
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
    // Where the inline constants and state bits went, for later address words.
    Place* constants_where = nullptr;
    Place* state_bits_where = nullptr;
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
    // The text is named by the address of the same text written before in the Virtual block, when there
    // is one, instead of being written again.
    bool share_text = false;
    // As share_text, by the address of the last same text written before.
    bool share_last_text = false;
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

  using Vec3 = std::array<float, 3>;
  struct PhysPreset {
    std::string name{};
    std::int32_t kind = 0;
    float mass = 0, bounce = 0, friction = 0, bullet_force_scale = 0, explosive_force_scale = 0;
    std::string snd_alias_prefix{};
    float pieces_spread_fraction = 0, pieces_upward_velocity = 0;
    std::uint8_t temp_default_to_cylinder = 0;
  };
  struct Plane {
    Vec3 normal{};
    float dist = 0;
    std::uint8_t kind = 0, sign_bits = 0;
  };
  struct BrushSide {
    Ref<Plane> plane{};
    std::uint32_t material_num = 0;
    std::int16_t first_adjacent_side_offset = 0;
    std::uint8_t edge_count = 0;
  };
  struct Brush {
    Vec3 mins{};
    std::int32_t contents = 0;
    Vec3 maxs{};
    std::vector<BrushSide> sides{};
    std::array<std::array<std::int16_t, 3>, 2> axial_material_num{};
    std::vector<std::uint8_t> base_adjacent_side{};
    std::array<std::array<std::int16_t, 3>, 2> first_adjacent_side_offsets{};
    std::array<std::array<std::uint8_t, 3>, 2> edge_count{};
    // One plane per side, written inline; with another word, nothing is written for them.
    std::vector<Plane> planes{};
    std::uint32_t planes_word = kInline;
    Place* planes_where = nullptr;
  };
  struct PhysGeom {
    Ref<Brush> brush{};
    std::int32_t kind = 0;
    std::array<float, 9> orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 offset{}, half_lengths{};
  };
  struct PhysGeomList {
    std::vector<PhysGeom> geoms{};
    Vec3 center_of_mass{}, moments_of_inertia{}, products_of_inertia{};
  };
  // A bone: root bones (the model's first root_bones) have no parent, rotation or translation written.
  struct Bone {
    std::uint16_t name = 0;  // a script string index
    std::uint8_t parent = 0;
    std::array<std::int16_t, 4> quat{0, 0, 0, 32767};
    std::array<float, 4> trans{};
    std::uint8_t part_classification = 0;
    std::array<float, 8> base_mat{0, 0, 0, 1, 0, 0, 0, 1};  // quat, trans, trans weight
    Vec3 bounds_min{}, bounds_max{}, offset{};
    float radius_squared = 0;
  };
  struct CollisionTree {
    Vec3 trans{}, scale{1, 1, 1};
    std::vector<std::array<std::uint16_t, 8>> nodes{};  // mins, maxs, child_begin, child_count
    std::vector<std::uint16_t> leafs{};
  };
  struct RigidVertList {
    std::uint16_t bone_offset = 0, vert_count = 0, tri_offset = 0, tri_count = 0;
    Ref<CollisionTree> collision_tree{};
  };
  // A surface's vertex or index bytes: inline (placed in the Vertex or Index block), or a word as given.
  struct SurfaceBytes {
    std::vector<std::uint8_t> bytes{};
    std::uint32_t word = kInline;
    Place* where = nullptr;
  };
  struct Surface {
    std::uint8_t tile_mode = 0, deformed = 0;
    std::uint16_t vert_count = 0, tri_count = 0;
    std::uint8_t zone_handle = 0;
    std::uint16_t base_tri_index = 0, base_vert_index = 0;
    std::array<std::int16_t, 4> blend_counts{};
    std::vector<std::uint16_t> blends{};  // as many as the counts weigh: 1, 3, 5 and 7 each
    std::vector<RigidVertList> vert_list{};
    std::array<std::int32_t, 4> part_bits{};
    SurfaceBytes verts{};        // 32 bytes per vertex
    SurfaceBytes tri_indices{};  // 6 bytes per triangle
  };
  struct CollisionTri {
    std::array<float, 4> plane{}, svec{}, tvec{};
  };
  struct CollisionSurface {
    std::vector<CollisionTri> tris{};
    std::uint32_t tris_word = kInline;
    std::optional<std::uint32_t> tri_count{};  // the stored count when it is not the list's length
    Place* tris_where = nullptr;
    Vec3 mins{}, maxs{};
    std::int32_t bone_index = 0, contents = 0, surface_flags = 0;
  };
  struct LodInfo {
    float dist = 0;
    std::uint16_t surf_count = 0, surf_index = 0;
    std::array<std::uint32_t, 4> part_bits{};
    std::uint8_t lod = 0, smc_index_plus_one = 0, smc_alloc_bits = 0;
  };
  struct XModel {
    std::string name{};
    std::vector<Bone> bones{};
    std::uint8_t root_bones = 1;
    std::optional<std::uint8_t> num_bones{};  // the stored count when it is not the list's length
    std::uint8_t lod_ramp_type = 0;
    std::vector<Surface> surfaces{};
    std::vector<Ref<Material>> materials{};  // one per surface
    std::array<LodInfo, 4> lods{};
    std::vector<CollisionSurface> coll_surfs{};
    std::int32_t contents = 0;
    float radius = 0;
    Vec3 mins{}, maxs{};
    std::uint16_t num_lods = 1;
    std::int16_t coll_lod = 0;
    std::uint32_t mem_usage = 0;
    std::uint8_t flags = 0, bad = 0;
    Ref<PhysPreset> phys_preset{};
    Ref<PhysGeomList> phys_geoms{};
    // The words of the eight arrays at 8 to 36, then collision surfaces and bone info; inline by default.
    std::array<std::uint32_t, 10> array_words{kInline, kInline, kInline, kInline, kInline,
                                              kInline, kInline, kInline, kInline, kInline};
    Place* surfs_where = nullptr;
  };

  struct AnimDeltaTrans {
    std::uint16_t size = 0;  // key frames minus one
    std::uint8_t small_trans = 0;
    Vec3 frame0{}, mins{}, frame_size{};
    std::vector<std::uint16_t> indices{};  // size + 1, written at the animation's index width
    std::vector<std::array<std::uint16_t, 3>> frames{};  // size + 1; bytes with small_trans
    std::uint32_t frames_word = kInline;
  };
  struct AnimDeltaQuat {
    std::uint16_t size = 0;
    std::array<std::int16_t, 2> frame0{};
    std::vector<std::uint16_t> indices{};
    std::vector<std::array<std::int16_t, 2>> frames{};
    std::uint32_t frames_word = kInline;
  };
  struct AnimDeltaPart {
    std::optional<AnimDeltaTrans> trans{};
    std::optional<AnimDeltaQuat> quat{};
    std::optional<std::uint32_t> trans_word{}, quat_word{};  // words as given, for damaged records
  };
  struct AnimNotify {
    std::uint16_t name = 0;
    std::uint32_t time = 0;
  };
  struct XAnimParts {
    std::string name{};
    std::uint32_t name_word = kInline;
    std::uint16_t num_frames = 0;
    std::uint8_t looping = 0, delta_flag = 0;
    std::array<std::uint8_t, 9> part_bone_count{};  // the tenth count is the names' length
    std::uint8_t part_code = 0, spare_flag = 0;
    std::array<float, 2> rate_values{};
    std::vector<std::uint16_t> names{};
    std::vector<AnimNotify> notify{};
    std::optional<AnimDeltaPart> delta_part{};
    std::vector<std::uint8_t> data_byte{};
    std::vector<std::int16_t> data_short{};
    std::vector<std::int32_t> data_int{};
    std::vector<std::int16_t> random_data_short{};
    std::vector<std::uint8_t> random_data_byte{};
    std::vector<std::int32_t> random_data_int{};
    std::vector<std::uint16_t> indices{};  // written as bytes below 256 frames
    // Words of names, data_byte, data_short, data_int, random_data_short, random_data_byte,
    // random_data_int, indices, notify and delta_part: by default inline when there is something to write.
    std::array<std::optional<std::uint32_t>, 10> words{};
  };

  // Effects. An element's visuals are written by its type: materials (0 to 4), models (5), sound names (8),
  // decal pairs (9), effect names (10); for 0 to 5, 8 and 10 a single visual lies in the visuals field
  // itself, two or more behind visuals_word.
  struct FxVisState {
    std::array<std::uint8_t, 4> color{};
    float rotation_delta = 0, rotation_total = 0;
    std::array<float, 2> size{};
    float scale = 0;
  };
  struct FxVisSample {
    FxVisState base{}, amplitude{};
  };
  using FxVelSample = std::array<float, 24>;  // local, then world: velocity and total delta, base and amplitude
  struct FxTrail {
    std::int32_t scroll_time_msec = 0, repeat_dist = 0, split_dist = 0;
    std::vector<std::array<float, 5>> verts{};
    std::vector<std::uint16_t> indices{};
  };
  struct FxElem {
    std::int32_t flags = 0;
    std::array<std::int32_t, 2> spawn{};
    std::array<float, 6> spawn_and_fade{};  // spawn_range, fade_in_range, fade_out_range: base, amplitude
    float spawn_frustum_cull_radius = 0;
    std::array<std::int32_t, 4> msec{};  // spawn_delay_msec, life_span_msec
    std::array<float, 28> motion{};      // spawn_origin to reflection_factor, in file order
    std::array<std::uint8_t, 6> atlas{};
    std::int16_t atlas_entry_count = 0;
    std::uint8_t elem_type = 7;
    std::optional<std::uint8_t> visual_count{};  // the stored count when it is not the visuals' length
    std::vector<FxVelSample> vel_samples{FxVelSample{}};  // one more than the stored interval count
    std::vector<FxVisSample> vis_samples{FxVisSample{}};
    std::uint32_t vel_word = kInline, vis_word = kInline;
    std::vector<Ref<Material>> materials{};
    std::vector<Ref<XModel>> models{};
    std::vector<std::optional<std::string>> names{};
    std::vector<std::array<Ref<Material>, 2>> decals{};
    std::optional<std::uint32_t> visuals_word{};  // as given; by default what the visuals need
    Vec3 coll_mins{}, coll_maxs{};
    // effect_on_impact, effect_on_death, effect_emitted; a word given instead names a string written before.
    std::array<std::optional<std::string>, 3> effect_names{};
    std::array<std::optional<std::uint32_t>, 3> effect_name_words{};
    std::array<float, 4> emit{};  // emit_dist, emit_dist_variance
    Ref<FxTrail> trail{};
    std::uint8_t sort_order = 0, lighting_frac = 0, use_item_clip = 0, byte_251 = 0;
  };
  struct Effect {
    std::string name{};
    std::int32_t flags = 0, total_size = 0, msec_looping_life = 0;
    std::vector<FxElem> elems{};
    // looping, one-shot and emission counts; by default every element loops.
    std::optional<std::array<std::uint32_t, 3>> counts{};
    std::uint32_t elems_word = kInline;
  };
  struct ImpactFx {
    std::string name{};
    std::array<std::array<Ref<Effect>, 33>, 12> table{};
    std::uint32_t table_word = kInline;
  };

  // World records.
  struct WorldLight {
    std::uint8_t kind = 0, flag = 0, byte2 = 0, byte3 = 0;
    std::array<std::uint32_t, 15> values{};
    std::optional<std::string> name{};
  };
  struct ComWorld {
    std::string name{};
    std::uint32_t active = 0;
    std::vector<WorldLight> lights{};
    std::uint32_t lights_word = kInline;
    std::optional<std::uint32_t> light_count{};  // the stored count when it is not the list's length
    Place* lights_where = nullptr;
  };
  struct LightDef {
    std::string name{};
    Ref<Image> image{};
    std::uint8_t image_byte = 0;
    std::uint32_t int_value = 0;
  };

  // Menus. Statements, key handler entries, items and item data follow inline; a word given instead is
  // written as given and nothing follows it.
  struct MenuRect {
    float x = 0, y = 0, w = 0, h = 0;
    std::int32_t align_x = 0, align_y = 0;
  };
  struct MenuWindow {
    std::optional<std::string> name{};
    MenuRect rect{}, second_rect{};
    std::optional<std::string> second_name{};
    std::array<std::uint32_t, 4> words_56{};
    float float_72 = 0;
    std::uint32_t word_76 = 0, state_flags = 0, word_84 = 0;
    std::array<std::array<float, 4>, 4> colors{};  // fore, back, border, fourth
    Ref<Material> material{};
  };
  struct MenuKeyHandler {
    std::int32_t key = 0;
    std::optional<std::string> action{};
    std::optional<std::uint32_t> next_word{};  // as given; by default the next entry's, or null at the end
  };
  // kind 0 with the operator code, or kind 1 with the operand type and its value; a string operand's text
  // is written inline.
  struct MenuExprEntry {
    std::uint32_t kind = 0, second = 0, third = 0;
    std::optional<std::string> text{};
  };
  struct MenuStatement {
    std::vector<Ref<MenuExprEntry>> entries{};
    std::optional<std::uint32_t> count{}, word{};  // by default the entries' count, inline when there are any
  };
  struct MenuListBox {
    std::array<std::int32_t, 4> words_0{};
    std::array<float, 2> floats_16{};
    std::int32_t word_24 = 0, column_count = 0;
    std::array<std::array<std::int32_t, 4>, 16> columns{};
    std::optional<std::string> text_288{};
    std::array<std::int32_t, 3> words_292{};
    std::array<float, 4> floats_304{}, floats_320{};
    Ref<Material> material{};
  };
  struct MenuMulti {
    std::array<std::optional<std::string>, 32> texts_0{}, texts_128{};
    std::array<float, 32> values{};
    std::int32_t word_384 = 0, word_388 = 0;
  };
  struct MenuFieldData {
    std::array<float, 4> floats{};
    std::array<std::int32_t, 4> words{};
  };
  struct MenuItem {
    MenuWindow window{};
    MenuRect extra_rect{};
    std::uint32_t type = 1;
    std::uint32_t word_184 = 0, word_188 = 0;
    std::int32_t font = 0, text_align = 0;
    float text_align_x = 0, text_align_y = 0, text_scale = 0;
    std::int32_t text_style = 0;
    std::uint32_t word_216 = 0, word_220 = 0;
    std::optional<std::string> text{};
    std::uint32_t word_228 = 0;
    std::array<std::optional<std::string>, 10> texts_236{};
    std::vector<MenuKeyHandler> key_handlers{};
    std::optional<std::string> text_280{};
    std::uint32_t word_284 = 0;
    Ref<Sound> sound{};
    float feeder = 0;
    // The data of the item's type (list box 6, multi 12, name 13, field data 0, 4, 9 to 11, 14, 16 to 18).
    std::optional<MenuListBox> list_box{};
    std::optional<MenuMulti> multi{};
    std::optional<MenuFieldData> field_data{};
    std::optional<std::string> data_name{};
    std::optional<std::uint32_t> data_word{};  // as given; by default inline when there is data
    std::uint32_t word_304 = 0;
    std::array<MenuStatement, 8> statements{};  // visible, text, material, rect x, y, w, h, fore alpha
  };
  struct Menu {
    MenuWindow window{};
    std::optional<std::string> text_156{};
    std::uint32_t word_160 = 0, word_168 = 0, word_176 = 0;
    std::array<float, 4> floats_180{};
    std::array<std::optional<std::string>, 3> texts_196{};
    std::vector<MenuKeyHandler> key_handlers{};
    MenuStatement visible_expr{};
    std::array<std::optional<std::string>, 2> texts_220{};
    std::uint32_t word_228 = 0;
    std::array<float, 4> floats_232{}, floats_248{};
    MenuStatement rect_x_expr{}, rect_y_expr{};
    std::vector<std::optional<MenuItem>> items{};  // none: a null word
    std::optional<std::uint32_t> item_count{}, items_word{};
  };
  struct MenuList {
    std::string name{};
    std::vector<Ref<Menu>> menus{};  // a null Ref is a null word
    std::uint32_t menus_word = kInline;
    std::optional<std::uint32_t> menu_count{};
    Place* menus_where = nullptr;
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
  Place phys_preset(const PhysPreset& p, bool insert = false);
  Place xmodel(const XModel& m, bool insert = false);
  Place xanim(const XAnimParts& a);
  Place effect(const Effect& e, bool insert = false);
  Place impact_fx(const ImpactFx& i);
  Place com_world(const ComWorld& w);
  Place game_world_mp(std::string_view name);
  Place light_def(const LightDef& l);
  Place menu_list(const MenuList& l);
  Place menu(const Menu& m, bool insert = false);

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
  void surface_data(const SurfaceBytes& d, Block block);
  void model_surface(const Surface& s);
  Place phys_geom_list(const PhysGeomList& l);
  Place brush(const Brush& b);
  void anim_delta(const AnimDeltaPart& d, bool wide);
  void fx_elem_data(const FxElem& e, Place element);
  void fx_trail(const FxTrail& t);
  void menu_window_data(const MenuWindow& w, Place record);
  void menu_key_handlers(const std::vector<MenuKeyHandler>& chain);
  void menu_statement_data(const MenuStatement& s);
  void menu_item_data(const MenuItem& item, Place record);

  util::ByteWriter stream_;
  std::vector<std::pair<Block, std::uint32_t>> stack_;
  std::array<std::uint32_t, 9> cursors_{};
  std::array<std::uint32_t, 9> high_water_{};
  std::array<std::optional<std::uint32_t>, 9> size_override_{};
  std::optional<std::uint32_t> body_size_;
  std::uint32_t asset_list_offset_ = 0;
  Place last_alias_;
  std::map<std::string, Place, std::less<>> virtual_strings_;
  std::map<std::string, Place, std::less<>> last_virtual_strings_;
};

// The plain forms the simulation and the client build their models and animations from: a model with these
// bones (the first `root_bones` without parents) and this box; an animation of these frames, its bones and
// its packed key data.
ZoneWriter::XModel model_of(std::string name, std::vector<ZoneWriter::Bone> bones, ZoneWriter::Vec3 mins,
                            ZoneWriter::Vec3 maxs, std::uint8_t root_bones = 1);
ZoneWriter::XAnimParts animation_of(std::string name, std::uint16_t frames, std::vector<std::uint16_t> bone_names,
                                    std::vector<std::int16_t> key_data = {}, bool looping = false);
// A fastfile whose asset list holds the models, then the animations, script strings as given.
std::vector<std::uint8_t> model_zone(const std::vector<std::optional<std::string>>& script_strings,
                                     const std::vector<ZoneWriter::XModel>& models,
                                     const std::vector<ZoneWriter::XAnimParts>& animations = {});

// A body with one of each of the effect, impact table, world and menu records, sharing an effect, a material
// and an expression entry by address: for robustness tests and fuzz seeds.
std::vector<std::uint8_t> effects_worlds_menus_body();

// A body with one of each of the other record kinds the readers know (physics preset, animation, model with a
// surface and collision, image, technique set, material with water, font, localized string, sound with its
// file, curve and speaker map, sound curve, loaded sound), the material sharing the image and technique set
// and the font the material by their entry slots: for robustness tests and fuzz seeds.
std::vector<std::uint8_t> common_records_body();

// "ZQffu100", version 5, then the body as one zlib stream.
std::vector<std::uint8_t> make_fastfile(std::span<const std::uint8_t> body, int level = 6);

}  // namespace testkit
