// Writes the starting corpus of every fuzz target, one folder per target under the given folder: inputs
// made by the test kit's writers and the scripts the tests run. The corpus is rebuilt on every run of
// scripts/fuzz and never committed.
//
//   orvik_fuzz_seeds build/fuzz/corpus/seeds
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "assets/zqi/zqi.h"
#include "fx/system.h"
#include "fx/testing/defs.h"
#include "client/input/config.h"
#include "gsc/compiler.h"
#include "gsc/verifier.h"
#include "harness/bundle/bundle.h"
#include "harness/crash/minidump.h"
#include "harness/report/testing/report_builder.h"
#include "net/bits.h"
#include "net/demo.h"
#include "net/field.h"
#include "net/field_tables.h"
#include "net/manifest.h"
#include "net/netchan.h"
#include "net/oob.h"
#include "net/reliable.h"
#include "net/server_command.h"
#include "net/wt_frames.h"
#include "net/session.h"
#include "net/snapshot_hud.h"
#include "script.h"
#include "testkit/anim_encoder.h"
#include "testkit/gsc_assembler.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/png.h"
#include "testkit/preset_tables.h"
#include "testkit/run_folder.h"
#include "testkit/scripts.h"
#include "testkit/sound_aliases.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/gfxworld/brush_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/weapon/weapon_zone.h"
#include "testkit/sm3/assembler.h"
#include "testkit/sm3/corpus.h"
#include "testkit/sm3/fixture.h"
#include "sm3/translate.h"
#include "testkit/water/water_spectrum.h"
#include "testkit/gfxworld/light_grid.h"
#include "testkit/mpdata/mpdata.h"
#include "light_grid_input.h"
#include "testkit/zone_writer.h"
#include "testkit/zqi_writer.h"
#include "util/check.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One target's corpus folder. main builds a Corpus for a target and hands it to that target's seed
// function, which calls add for each input. The files are named by a running number, so the order
// of add calls decides which seed gets which name.
class Corpus {
 public:
  // Missing parent folders are made too, and a folder that already exists is no error, so the
  // generator can run again over an earlier corpus.
  Corpus(fs::path root, std::string_view target) : folder_(std::move(root) / target) {
    fs::create_directories(folder_);
  }
  // Each call writes the bytes as they are into one new numbered file. The first input becomes
  // seed-000 and the eighth seed-007. Three digits are the least width, so number 1000 would be
  // written as seed-1000. An empty span gives an empty file.
  void add(std::span<const std::uint8_t> bytes) {
    std::ofstream out(folder_ / fmt::format("seed-{:03}", count_++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Text goes through the byte overload, without a terminator. A plain literal becomes a
  // string_view that ends at its first NUL, so seeds with a NUL inside must arrive as a
  // std::string or as a view with its length given.
  void add(std::string_view text) { add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); }

 private:
  fs::path folder_;
  // The number of the next file. It belongs to the object, so numbering starts again at 0 for each
  // target.
  int count_ = 0;
};

// Puts one selector byte, such as a mode or a reader number, before the input proper. The braces
// matter: Bytes{first} is a vector holding that one byte, while Bytes(first) would be a vector of
// that many zeros.
Bytes with_prefix(std::uint8_t first, std::span<const std::uint8_t> rest) {
  Bytes out{first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A zone body behind each of the mode bytes given, and the same body as a whole file behind each file mode.
void add_zone(Corpus& corpus, const Bytes& body, std::initializer_list<std::uint8_t> body_modes,
              std::initializer_list<std::uint8_t> file_modes) {
  // The result is one seed per mode given. A call with four body modes and one file mode adds five
  // files: four of the bare body and one of the packed file.
  for (const std::uint8_t mode : body_modes) corpus.add(with_prefix(mode, body));
  // The body is packed once and shared by the file modes, which differ only in their first byte.
  const Bytes file = testkit::make_fastfile(body);
  for (const std::uint8_t mode : file_modes) corpus.add(with_prefix(mode, file));
}

// Reads a whole file in binary, so CR LF pairs and NUL bytes survive. A file that cannot be opened
// gives an empty string rather than an error, which the callers cannot tell from an empty file.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three archives made by the zip writer and one fixture from the source tree. They go from a
// single ordinary entry to names that need normalising, duplicates, comments and bytes ahead of
// the archive.
void zqd_seeds(Corpus& corpus) {
  const std::string text = "main()\n{\n  level.x = 1;\n}\n";
  {
    testkit::ZipWriter zip;
    zip.add("maps/mp/x.gsc", text);
    corpus.add(zip.build().bytes);
  }
  {
    testkit::ZipWriter zip;
    // The first two names differ only in case and in the kind of slash, so they meet once a reader
    // folds both. add returns the entry it made, which lets the comment be set on it afterwards.
    zip.add("Maps\\MP\\x.gsc", text, testkit::ZipMethod::Deflate).comment = "entry comment";
    zip.add("maps/mp/x.gsc", "a later entry of the same name");
    zip.add("images/empty.zqi", std::string_view());
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this entry name tests readers that expect
    // valid text.
    zip.add(std::string("bad\xff\xfe name"), text, testkit::ZipMethod::Deflate);
    zip.comment = "archive comment";
    corpus.add(zip.build().bytes);
  }
  {
    testkit::ZipWriter zip;
    // Three bytes stand before the archive, as in a self-extracting file, so offsets counted from
    // the file's start and from the archive's start differ. The 3000 equal letters deflate to a
    // small fraction of their size.
    zip.prefix = {'s', 'f', 'x'};
    zip.add("big.txt", std::string(3000, 'q'), testkit::ZipMethod::Deflate);
    corpus.add(zip.build().bytes);
  }
  corpus.add(read_file(fs::path(ORVIK_SOURCE_DIR) / "src/assets/vfs/testdata/info_zip.zqd"));
}

// Image files of each coding family in turn: plain pixels, a single level, a cube map, compressed
// blocks and wavelets. The dimensions stay tiny so that the fuzzer can run and mutate the seeds
// quickly.
void zqi_seeds(Corpus& corpus) {
  // Plain formats, all levels smallest first.
  for (std::uint8_t format = 1; format <= 5; ++format) {
    std::vector<Bytes> pieces;
    // The sides run 1, 2, 4, which is the full chain of a 4x4 image, so the RGBA sources hold 4,
    // 16 and 64 bytes. The order is that of the pieces in the file, so the loop must count upward.
    for (std::uint32_t side = 1; side <= 4; side *= 2) {
      Bytes rgba(std::size_t{side} * side * 4);
      // A repeatable pattern in which neighbouring bytes differ. For format 1 it runs 1, 38, 75,
      // 112 and so on, and byte 7 is 7 * 37 + 1 = 260, which the cast wraps to 4.
      for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + format);
      pieces.push_back(testkit::zqi_plain_pixels(format, rgba));
    }
    const Bytes file = testkit::zqi_file({.format = format, .width = 4, .height = 4}, pieces);
    // The same file is stored behind modes 0 and 1, so both ways of reading start from an image
    // with valid contents.
    corpus.add(with_prefix(0, file));
    corpus.add(with_prefix(1, file));
  }
  // One level, and a cube map.
  corpus.add(with_prefix(0, testkit::zqi_file({.format = 1, .flags = assets::zqi::kFlagSingleLevel, .width = 2,
                                                .height = 1},
                                               std::vector<Bytes>{Bytes(8, 0x80)})));
  {
    std::vector<Bytes> pieces;
    // Twelve pieces: the six faces at 1x1, then the six at 2x2. A piece is side * side bytes, one
    // per pixel, filled with its face number, so face 3 is {3} and then {3, 3, 3, 3}. Faces that
    // get mixed up would show in the pixels.
    for (std::uint32_t side = 1; side <= 2; side *= 2) {
      for (int face = 0; face < 6; ++face) pieces.emplace_back(std::size_t{side} * side, static_cast<std::uint8_t>(face));
    }
    corpus.add(with_prefix(0, testkit::zqi_file({.format = 4, .flags = assets::zqi::kFlagCube, .width = 2, .height = 2},
                                                 pieces)));
  }
  // Block-compressed levels from the decoder tests' fixtures.
  const fs::path testdata = fs::path(ORVIK_SOURCE_DIR) / "src/assets/zqi/testdata";
  // One row per fixture. The size has to be given here because the fixture holds only blocks and
  // carries no dimensions that this code reads.
  struct Blocks {
    const char* file;
    std::uint8_t format;
    std::uint16_t width, height;
  };
  // Two of the sizes are not multiples of four. Compressed blocks cover 4x4 texels, so 3x5 takes 1
  // by 2 blocks and 6x6 takes 2 by 2, with texels in the outer blocks that lie outside the image.
  for (const Blocks& b : {Blocks{"bc1_tool_3x5.blocks", 11, 3, 5}, Blocks{"bc2_equal_colours_8x4.blocks", 12, 8, 4},
                          Blocks{"bc3_tool_6x6.blocks", 13, 6, 6}, Blocks{"bc1_random_16x12.blocks", 11, 16, 12}}) {
    const std::string blocks = read_file(testdata / b.file);
    // The whole fixture is one piece, which fits the single-level flag below: the file has no
    // smaller levels to list.
    const std::vector<Bytes> pieces = {Bytes(blocks.begin(), blocks.end())};
    corpus.add(with_prefix(0, testkit::zqi_file({.format = b.format, .flags = assets::zqi::kFlagSingleLevel,
                                                  .width = b.width, .height = b.height},
                                                 pieces)));
  }
  // Wavelet-coded images of every channel count.
  const std::uint32_t channels_of[] = {4, 3, 2, 1, 1};
  // The table above is indexed by format - 6: formats 6 to 10 have 4, 3, 2, 1 and 1 channels. A
  // format added to this loop needs its entry there.
  for (std::uint8_t format = 6; format <= 10; ++format) {
    testkit::WaveletLevels image;
    image.width = 8;
    image.height = 4;
    image.channels = channels_of[format - 6];
    // Three-channel images are held with four bytes a pixel, the others with one byte a channel.
    // Level 0 of an 8x4 image is therefore 128 bytes for four and for three channels, 64 for two
    // and 32 for one.
    const std::size_t bytes_per_pixel = image.channels == 3 ? 4 : image.channels;
    // The chain of an 8x4 image has four levels: 8x4, 4x2, 2x1 and 1x1. Only level 0 gets pixels
    // by hand.
    image.levels.resize(4);
    image.levels[0].push_back(Bytes(8 * 4 * bytes_per_pixel));
    for (std::size_t i = 0; i < image.levels[0][0].size(); ++i) {
      image.levels[0][0][i] = static_cast<std::uint8_t>(i * 11 + format);
    }
    // This has to come after level 0 is filled and before the encoding, since levels 1 to 3 are
    // still empty up to here.
    testkit::fill_wavelet_chain(image, 4);
    const std::vector<Bytes> pieces = {testkit::encode_wavelet(image)};
    const Bytes file = testkit::zqi_file({.format = format, .width = 8, .height = 4}, pieces);
    corpus.add(with_prefix(0, file));
    corpus.add(with_prefix(2, file));
  }
}

// Collects seven zone bodies first and then runs them through the same modes. Each body yields six
// seeds as it stands and three as a packed file, 63 in all, so one more body costs nine more
// files.
void fastfile_seeds(Corpus& corpus) {
  std::vector<Bytes> bodies;
  {
    testkit::ZoneWriter zw;
    // The smallest zone: no strings and no assets.
    zw.begin({}, {});
    bodies.push_back(zw.body());
  }
  {
    testkit::ZoneWriter zw;
    // begin fixes the string list and the asset types, and the writes below must follow in that
    // same order: table, raw file, table. The nullopt puts a string without text in the list.
    zw.begin({"name", std::nullopt}, {testkit::ZoneWriter::kStringTable, testkit::ZoneWriter::kRawFile,
                                      testkit::ZoneWriter::kStringTable});
    // Two by two cells, so four texts must be given. The repeated "a" and the text "name", which
    // is in the string list as well, bring in equal strings within one zone.
    zw.string_table("mp/table.csv", 2, 2, {"a", "b", "a", "name"}, true);
    zw.raw_file("maps/mp/x.gsc", "main()\n{\n}\n");
    // A table of no rows and no columns, hence without cells.
    zw.string_table("empty.csv", 0, 0, {});
    bodies.push_back(zw.body());
  }
  {
    testkit::ZoneWriter zw;
    // The driver globals appear in the type list but have no write of their own here. The two
    // writes that follow belong to the two raw files.
    zw.begin({"ss"}, {testkit::ZoneWriter::kSndDriverGlobals, testkit::ZoneWriter::kRawFile,
                      testkit::ZoneWriter::kRawFile});
    zw.raw_file("one", "1");
    zw.raw_file("two", std::string(200, 'x'));
    bodies.push_back(zw.body());
  }
  {
    // A room's collision with a brush model, its entities and a dynamic entity; then weapons.
    testkit::ClipMapBuilder room = testkit::mesh_floor_room();
    room.brush_model({room.box({0, 0, 0}, {32, 32, 32}, 0)});
    assets::zone::Clipmap map = room.build();
    // The entity text is the two characters "{}", one block with nothing in it.
    map.map_ents = std::make_shared<const assets::zone::MapEnts>(assets::zone::MapEnts{nullptr, {'{', '}'}});
    // A vector of length one, holding a single dynamic entity definition with its default values.
    map.dyn_entity_defs[0] = std::make_shared<const std::vector<assets::zone::DynamicEntityDef>>(1);
    testkit::ZoneWriter zw;
    // The clip map comes first and the two weapons after it, the order in which the three emit
    // calls write their records.
    zw.begin({}, {testkit::kClipMapMp, testkit::kWeapon, testkit::kWeapon});
    testkit::emit_clip_map(zw, map);
    testkit::emit_weapon(zw, testkit::rifle().record());
    testkit::emit_weapon(zw, testkit::grenade().record());
    bodies.push_back(zw.body());
  }
  bodies.push_back(testkit::effects_worlds_menus_body());
  bodies.push_back(testkit::common_records_body());
  // A render world with every family of arrays.
  bodies.push_back(testkit::gfx_world_body(testkit::sample_gfx_world()));
  for (const Bytes& body : bodies) {
    const Bytes file = testkit::make_fastfile(body);
    // 0x18 and 0x1A pass over all but raw files, through the layouts and through the readers alike.
    for (std::uint8_t mode : {0x0, 0x2, 0x6, 0xC, 0x18, 0x1A}) corpus.add(with_prefix(mode, body));
    for (std::uint8_t mode : {0x1, 0x3, 0x7}) corpus.add(with_prefix(mode, file));
  }
}

// A zone of these effects alone.
Bytes effects_body(const std::vector<fx::testing::EffectSpec>& effects) {
  // The type list must be as long as the list of effects. The parentheses ask for effects.size()
  // copies of the effect type, where braces would make a list of two numbers. No effects gives a
  // zone without assets.
  testkit::ZoneWriter zw;
  zw.begin({}, std::vector<std::uint32_t>(effects.size(), testkit::ZoneWriter::kFx));
  for (const fx::testing::EffectSpec& effect : effects) zw.effect(fx::testing::zone_effect(effect));
  return zw.body();
}

// Effects spawned and stepped (fx_fuzz.cpp has the mode bits). First the two damaged definitions that froze a
// frame before they were mended: a saturated one-shot count, and a late endless emitter of a runner whose
// length walk spans a wide, deep tree of runners (its first step, 524 s on, is so late that the walk is not
// cut short by its cap).
// Then the effects of every zone of the install, each zone's alone, at rest, late, looping forever, seen from
// a camera and stepped far; and a body of every effect record kind.
void fx_seeds(Corpus& corpus) {
  // The zone holds a single effect with a single one-shot element.
  corpus.add(with_prefix(0x00, effects_body({{.name = "saturated", .one_shot = {fx::testing::saturated_one_shot()}}})));
  std::vector<fx::testing::EffectSpec> tree = fx::testing::runner_levels(20, 7);
  // The new top effect refers to the tree by the name "level0". It is appended last, so
  // effects_body writes the tree's definitions ahead of the effect that runs them.
  fx::testing::ElemSpec top = fx::testing::runner_of("level0", 20, 5);
  top.spawn = {16, fx::kForever};
  tree.push_back({.name = "late_runner", .looping_life = fx::kForever, .looping = {top}});
  corpus.add(with_prefix(0xF0, effects_body(tree)));
  const testkit::SyntheticInstall install = testkit::main_job_install();
  for (const auto& [name, zone] : install.zones) {
    // Keeps the effects of the zone and drops its other assets, so mutations land in data this
    // target works on. Zones without effects are skipped, as they would add nothing but empty
    // bodies.
    const testkit::ZoneBuilder effects = zone.only(testkit::ZoneWriter::kFx);
    if (effects.size() == 0) continue;
    add_zone(corpus, effects.body(), {0x00, 0x46, 0x3A, 0xF6}, {0x01});
  }
  const Bytes body = testkit::effects_worlds_menus_body();
  for (std::uint8_t mode : {0x00, 0x02, 0x42, 0xA2}) corpus.add(with_prefix(mode, body));
  corpus.add(with_prefix(0x01, testkit::make_fastfile(body)));
}

// A body, a head sharing its neck and a gun, with a walk (keys of every kind, a short animation) and an aim
// (a long one, with a key list long enough for the wide frame numbers).
void skel_seeds(Corpus& corpus) {
  using W = testkit::ZoneWriter;
  using testkit::BoneTrack;
  // back is the distance to the parent and not its index. In "body" the sixth bone's 5 reaches the
  // root at index 0, and the seventh bone's 1 reaches the sixth. The squared radius fits the box:
  // a corner at (4, 4, 4) gives 16 + 16 + 16 = 48.
  const auto child = [](std::uint8_t back, float z, std::uint8_t hit_class) {
    return W::Bone{.parent = back, .trans = {0, 0, z, 0}, .part_classification = hit_class,
                   .bounds_min = {-4, -4, -4}, .bounds_max = {4, 4, 4}, .radius_squared = 48};
  };
  const std::vector<W::XModel> models = {
      testkit::model_of("body", {{}, child(1, 40, 1), child(1, 5, 1), child(1, 10, 2), child(1, 8, 2),
                                 child(5, 50, 0), child(1, 20, 0)}, {-16, -16, 0}, {16, 16, 72}),
      testkit::model_of("head", {{}, child(1, 3, 2)}, {-4, -4, -4}, {4, 4, 4}),
  };
  std::vector<std::uint16_t> many;
  std::vector<std::array<std::int16_t, 4>> keys;
  // Seventy keys at frames 0, 4, 8 up to 276, inside the 300 frames of "aim". From key 64 on the
  // frame is 256 or more and no longer fits a byte. Frames and rotations grow in step, since each
  // frame needs its own rotation.
  for (int k = 0; k < 70; ++k) {
    many.push_back(static_cast<std::uint16_t>(4 * k));
    keys.push_back({0, 0, static_cast<std::int16_t>(100 * k), 20000});
  }
  // The tracks of "walk" pair the rotation and translation encodings differently, so that one
  // short animation reaches many decoding paths. With 30 frames the last valid frame is 29, where
  // several of the key lists end. Constant tracks hold one value and list no frames.
  const std::vector<W::XAnimParts> animations = {
      testkit::encode_animation(
          "walk", 30,
          {{.name = 0, .translation = BoneTrack::Translation::Wide, .translation_frames = {0, 29},
            .translations = {{0, 0, 0}, {40, 2, 0}}},
           {.name = 1, .rotation = BoneTrack::Rotation::Full, .rotation_frames = {0, 10, 29},
            .rotations = {{0, 0, 0, 32767}, {1000, 0, 0, 32000}, {0, 2000, 0, 32000}},
            .translation = BoneTrack::Translation::Small, .translation_frames = {0, 29},
            .translations = {{0, 0, 0}, {1, 1, 1}}},
           {.name = 2, .rotation = BoneTrack::Rotation::ZAxis, .rotation_frames = {0, 15},
            .rotations = {{0, 0, 0, 32767}, {0, 0, 5000, 32000}}, .translation = BoneTrack::Translation::None},
           {.name = 3, .rotation = BoneTrack::Rotation::ConstantZAxis, .rotations = {{0, 0, 300, 32000}},
            .translation = BoneTrack::Translation::Constant, .translations = {{1, 2, 3}}},
           {.name = 4, .rotation = BoneTrack::Rotation::ConstantFull, .rotations = {{100, 200, 300, 32000}}}},
          true),
      testkit::encode_animation("aim", 300,
                                {{.name = 5, .rotation = BoneTrack::Rotation::ZAxis, .rotation_frames = many,
                                  .rotations = keys},
                                 {.name = 6, .rotation = BoneTrack::Rotation::Full, .rotation_frames = {0, 299},
                                  .rotations = {{0, 0, 0, 32767}, {0, 0, 32767, 0}}}}),
  };
  W zw;
  // The types are listed as the models and then the animations, and the two write loops below keep
  // that order. A model or animation added to either vector is counted here by itself.
  std::vector<std::uint32_t> types(models.size(), W::kXModel);
  types.insert(types.end(), animations.size(), W::kXAnimParts);
  zw.begin({"bone"}, types);
  for (const auto& m : models) zw.xmodel(m);
  for (const auto& a : animations) zw.xanim(a);
  const Bytes body = zw.body();
  // This target reads three leading bytes instead of one, so the inputs are put together by hand
  // and not with with_prefix. The last set starts with two bytes of 0xFF, the largest values they
  // can take.
  for (const std::array<std::uint8_t, 3> prefix : {std::array<std::uint8_t, 3>{0, 0x40, 0},
                                                   std::array<std::uint8_t, 3>{0, 0x50, 1},
                                                   std::array<std::uint8_t, 3>{0xff, 0xff, 1}}) {
    Bytes input(prefix.begin(), prefix.end());
    input.insert(input.end(), body.begin(), body.end());
    corpus.add(input);
  }
}

// The scripts the VM's tests run: every raw string literal of their sources.
std::vector<std::string> test_scripts() {
  std::vector<std::string> scripts;
  // The order in which a folder is listed is not fixed, so the seeds made from these scripts may
  // be numbered differently on another machine. Their contents stay the same.
  for (const auto& entry : fs::directory_iterator(fs::path(ORVIK_SOURCE_DIR) / "src/gsc")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("vm_") || !name.ends_with("_test.cpp")) continue;
    const std::string source = read_file(entry.path());
    // Finds literals with the plain delimiter only; one written as R"x( does not match. The first
    // )" after the opening must be the end, because C++ closes the literal there as well.
    for (std::size_t at = source.find("R\"("); at != std::string::npos; at = source.find("R\"(", at)) {
      const std::size_t end = source.find(")\"", at + 3);
      // An opening without a close ends the scan of this source. The scripts found before it are
      // kept.
      if (end == std::string::npos) break;
      // Skips the three characters of the opening. With an opening at 10 and a close at 20 the
      // script starts at 13 and is 20 - 10 - 3 = 7 long, and the search goes on at 22, behind the
      // close.
      scripts.push_back(source.substr(at + 3, end - at - 3));
      at = end + 2;
    }
  }
  return scripts;
}

// Texts in the form fuzz::script_sources splits: a path on the first line, then the script. They
// serve the two script targets as text and are compiled again for the bytecode target, so a change
// here reaches three corpora.
std::vector<std::string> script_seeds() {
  std::vector<std::string> seeds;
  // The test scripts carry no path of their own, so they all get the same one.
  for (const std::string& script : test_scripts()) seeds.push_back("maps/mp/test\n" + script);
  seeds.push_back("maps/mp/gametypes/dm\n" + testkit::synthetic_script(1500).text);
  // Two files in one input, parted by a NUL that is added as a string of length one, since a NUL
  // inside a literal would end the text there. The script includes the second file with
  // backslashes, while that file's path line uses slashes.
  seeds.push_back("maps/mp/gametypes/dm\n#include maps\\mp\\_utility;\nmain()\n{\n  thread helper(1);\n}\n" +
                  std::string(1, '\0') +
                  "maps/mp/_utility\nhelper(n)\n{\n  self endon(\"death\");\n  level waittill(\"connected\", p);\n"
                  "  a[0] = n; a[\"k\"] = (1, 2, 3);\n  /# iprintln(a.size); #/\n  wait 0.05;\n}\n");
  // Thread calls run at once, each in a run of its own on the native stack, nested here past the depth limit.
  seeds.push_back("maps/mp/test\nmain()\n{\n  nest(0);\n}\nnest(n)\n{\n  if (n < 40)\n    thread nest(n + 1);\n}\n");
  return seeds;
}

// A compiled program must come back from its byte form whole and still pass the verifier, or the bytecode
// target would start from inputs it throws away.
void add_program(Corpus& corpus, const gsc::Program& program) {
  // Encodes the program, decodes it again and compares before anything is written. A mismatch
  // stops the generator, so a change to one side of the byte form shows up when the corpus is
  // built.
  const Bytes bytes = fuzz::encode_program(program);
  const auto back = fuzz::decode_program(bytes);
  // The order of the tests matters. A failed decode stops the chain before back is read, and the
  // function counts must agree before the loop indexes both lists with one number.
  bool same = back && back->files == program.files && back->strings == program.strings &&
              back->functions.size() == program.functions.size();
  for (std::size_t i = 0; same && i < program.functions.size(); ++i) {
    const gsc::ProgramFunction& a = program.functions[i];
    const gsc::ProgramFunction& b = back->functions[i];
    // These five fields are what the byte form carries. The file is not stored per function but
    // follows from the function counts of the files, so comparing it checks that those counts were
    // applied correctly.
    same = a.name == b.name && a.code == b.code && a.file == b.file && a.param_count == b.param_count &&
           a.local_count == b.local_count;
  }
  if (!same) util::panic("a program does not survive its byte form");
  // back holds a program here, since a failed decode has already panicked above. The decoded copy
  // is verified and not the original, because it is what the target will load.
  if (auto fault = gsc::vm::verify_program(*back)) util::panic(fault->text());
  corpus.add(bytes);
}

void bytecode_seeds(Corpus& corpus, const std::vector<std::string>& scripts) {
  const gsc::BuiltinNames names = gsc::builtins::standard_names();
  for (const std::string& seed : scripts) {
    // The sources only point into this vector, so it must live until the compile call is done.
    const std::vector<std::uint8_t> bytes(seed.begin(), seed.end());
    const auto sources = fuzz::script_sources(bytes);
    auto program = gsc::compiler::compile(sources, names, true);
    // Scripts that do not compile are left out here without a message. They still serve the
    // compile and run targets as text.
    if (program) add_program(corpus, *program);
  }
  // Hand-made code at the edges of what the verifier accepts.
  gsc::Program program;
  // One file with one function, so the function count of the file equals the total, as the byte
  // form demands.
  program.files.push_back({"maps\\mp\\test", 0, 1});
  // The counter stays on the stack across the jump. At the label the depth is 1, PushInt makes it
  // 2, Add brings it back to 1, and the jump returns with the same depth it found, while the wait
  // lets the endless loop give up the frame.
  program.functions.push_back({"main", testkit::assemble_gsc(R"(
      PushInt 0
    loop:
      PushInt 1
      Add
      WaittillFrameEnd
      Jump @loop
  )"), {}, 0, 0, 1});
  program.strings = {"go"};
  add_program(corpus, program);
}

// Command lines as JSON, some inputs holding several. The line ends stand in ordinary literals
// beside the raw ones, because a raw literal would keep \n as two characters.
void control_seeds(Corpus& corpus) {
  corpus.add(R"({"cmd":"status","id":1})" "\n");
  // Two commands in one input, the first ended by LF and the second by CR LF, with ids of
  // different types.
  corpus.add(R"({"cmd":"Hold","id":"a"})" "\n" R"({"cmd":"next","id":2,"n":3,"f":1.5,"s":"x","b":true})" "\r\n");
  // The id is itself an array, and the expectations mix a plain value, a range, a length, an
  // absence test and a containment test on dotted paths.
  corpus.add(R"({"cmd":"wait","id":[1,{"k":null}],"players":[{"name":"p","score":3}],)"
             R"("expect":{"players.0.name":"p","players.0.score":{"ge":1,"le":5},"players":{"len":1},)"
             R"("missing":{"exists":false},"players.0":{"contains":"name"}}})" "\n");
  // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit integer holds.
  // The input ends with empty and blank lines.
  corpus.add(R"({"cmd":"fail","id":-1,"value":"1e3","big":18446744073709551616,"neg":-0.0})" "\n\n  \n");
  // Four lines that are no usable command: text that is not JSON, an object without a command, an
  // array, and a command that is a number.
  corpus.add("not json\n{\"id\":3}\n[1,2]\n{\"cmd\":7}\n");
}

// Reply lines and address files: what a controlled program hands the driver.
void control_reply_seeds(Corpus& corpus) {
  // A success and a failure line, then address texts. The last input has a colon too many on its
  // first line and a second line after it.
  corpus.add(R"({"id":1,"ok":true,"frames":812,"player":{"angles":[1.5,-2,0]}})" "\n");
  corpus.add(R"({"error":"timed out after 150 ms: x","ok":false,"timeout":true})" "\r\n");
  corpus.add("127.0.0.1:50123\n");
  corpus.add("localhost:1:2\r\nmore:3\n");
}

// Pieces split at NUL: a request in halves, CR runs, blank and non-UTF-8 lines.
void polled_seeds(Corpus& corpus) {
  // The NUL falls inside a JSON object, so the line is complete only when the two pieces are
  // joined.
  corpus.add(std::string(R"({"cmd":)") + '\0' + R"("ping"})" "\r\n");
  // The bytes C2 A0 are a no-break space in UTF-8, so that line looks blank without holding an
  // ASCII space. The last piece has no line end and leaves an unfinished line behind.
  corpus.add(std::string("a\r\r\n   \n\xc2\xa0\n") + '\0' + "b\xff\n\n" + '\0' + "tail without LF");
}

// Menu actions (the mode byte's low bit clear) and arena files (set).
void ui_text_seeds(Corpus& corpus) {
  corpus.add(std::string(1, '\0') + "play mouse_click; setdvar ui_x 1; open main");
  // Holds escaped quotes inside a quoted argument, two actions without a semicolon between them,
  // and a quote that is never closed.
  corpus.add(std::string(1, '\0') + "exec \"set a \\\"b c\\\"\"; close self setfocus x ; uiScript \"unclosed");
  // The second block has a key with no value. The input below goes further and lets a closing
  // brace stand where a value is due, all on one line.
  corpus.add(std::string(1, '\1') + "{\nmap \"mp_alpha\"\nlongname \"Alpha\"\ngametype \"dm war sd\"\n}\n{\nmap\n}");
  corpus.add(std::string(1, '\1') + "{ map mp_x gametype } { gametype \"war\" }");
}

// Server texts with their marker bytes, placeholders and binding references, and comma-separated lines.
void hud_text_seeds(Corpus& corpus) {
  // The literals are cut after the marker bytes on purpose. A \x escape takes in as many hex
  // digits as follow, so the A of "Ann" and the B of "Bob" would become part of the number.
  corpus.add("MP_KILLED\x15" "Ann\x15" "Bob");
  corpus.add("&MP_SAYS\x15\x16" "&&1 [{+talk}]\x14" "MP_PLAIN\x16\x16");
  // 0xFF and a 0xC3 without its second byte are not valid UTF-8, and the binding references are
  // nested, empty or left without a key.
  corpus.add("&&1\x15\xff\xc3 [{ [{}] }]");
  // One line with a quoted cell that holds a comma, a cell with doubled quotes inside, a no-break
  // space after the closing quote and an empty last cell.
  corpus.add("a, \"b, c\" ,d,\"say \"\"hi\"\"\"\xc2\xa0,");
}

// A processor count byte, an adapter name and a preset table: the test kit's, one with quoted cells and
// one that fails on a bad class row.
void hardware_preset_seeds(Corpus& corpus) {
  corpus.add(std::string(1, '\2') + std::string(testkit::kLavapipeAdapter) + "\n" + std::string(testkit::kPresetTable));
  // The quoted header holds a comma and a quoted cell holds a doubled quote, so splitting at
  // commas alone would count the columns wrong.
  corpus.add(std::string(1, '\1') + "ATI Radeon HD\n# c\nCPU GHZ,sys mb,\"a,b\"\n3.0,1024,\"x\"\"y\"\ngpu,g\n\"radeon  hd\",1\n");
  // A row with fewer cells than the header, a cell that is not a number, and a processor count of
  // zero.
  corpus.add(std::string(1, '\0') + "x\ncpu ghz,sys mb\n2.5\nnan,1\ngpu\n*\n");
}

// A map's effect mapping, a zero byte, and its createfx file: placed effects, loop sounds and broken entries.
void ambient_seeds(Corpus& corpus) {
  // Two well-formed mappings and a third whose call has no brackets. One line ends in CR LF while
  // the others end in LF.
  const std::string mapping =
      "main()\n{\n\tlevel._effect[ \"fire\" ] = loadfx( \"fire/firelp_small\" );\r\n"
      "\tlevel._effect[ \"ref\" ] = loadfx( \"other/zone_ref\" );\n\tlevel._effect[ \"bad\" ] = loadfx \"x\";\n}\n";
  const std::string one_shot = "\tent = maps\\mp\\_utility::createOneshotEffect( \"fire\" );\n";
  const std::string loop = "\tent = maps\\mp\\_createfx::createLoopSound();\n";
  // A complete pair: the placed effect names "fire", which the mapping defines, and the looped
  // sound carries its position and alias.
  corpus.add(mapping + '\0' + one_shot +
             "\tent.v[ \"origin\" ] = ( 1, 2, 3 );\n\tent.v[ \"angles\" ] = ( 0, 90, 0 );\n"
             "\tent.v[ \"fxid\" ] = \"fire\";\n\tent.v[ \"delay\" ] = -15;\n" +
             loop + "\tent.v[ \"origin\" ] = ( 5, 6, 7 );\n\tent.v[ \"soundalias\" ] = \"amb_wind\";\n");
  // An origin with two numbers instead of three and a delay far beyond 32-bit integers. Then comes
  // a line with the right key names in no valid form, and two loop sounds without any settings.
  corpus.add(mapping + '\0' + one_shot + "\tent.v[ \"origin\" ] = ( 1, 2 );\n\tent.v[ \"delay\" ] = 1e10;\n" + one_shot +
             "\"origin\" (\"angles\" ( ) \"fxid\" \"ref\" \"delay\" = ;" + loop + loop);
  // The mapping alone, without the NUL, so the second text is missing altogether.
  corpus.add(mapping);
  corpus.add(std::string("level._effect[\"a\"]loadfx(\"\xff\xfe\");") + '\0' + one_shot + "\xc3");
}

// Menu expression entries, five bytes each (a kind: 0 operator, 1 integer, 2 float, 3 text; then a little-endian
// word, for a text its length with the bytes after it): sums in brackets, a function call with its arguments
// split by commas, a text operand, and an unclosed bracket.
void menu_expr_seeds(Corpus& corpus) {
  // Appends five bytes, the lowest byte of the word first. The float word 0x3FC00000, which is
  // 1.5, goes out as 00 00 C0 3F behind its kind byte. For a text the caller must append exactly
  // as many bytes as the word says.
  const auto entry = [](std::string& out, std::uint8_t kind, std::uint32_t value) {
    out += static_cast<char>(kind);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string sum;
  // The comma operator runs the calls from left to right, so the entries land in reading order.
  // This input is seven entries, 35 bytes.
  entry(sum, 0, 16), entry(sum, 1, 2), entry(sum, 0, 6), entry(sum, 2, 0x3FC00000), entry(sum, 0, 1);
  entry(sum, 0, 2), entry(sum, 1, 7);
  corpus.add(sum);
  std::string call;
  entry(call, 0, 56), entry(call, 0, 16), entry(call, 1, 1), entry(call, 0, 17), entry(call, 1, 2);
  // The text entry announces five bytes and the next line appends the five of "dvar_". If the two
  // disagreed, the entries after them would be read from the wrong place.
  entry(call, 0, 17), entry(call, 3, 5);
  call += "dvar_";
  entry(call, 0, 17), entry(call, 1, 4), entry(call, 0, 1);
  corpus.add(call);
  std::string text;
  entry(text, 3, 3);
  text += "abc";
  // The length counts bytes and not characters: the text below is one accented letter, stored as
  // two bytes.
  entry(text, 0, 14), entry(text, 3, 2);
  text += "\xc3\xa9";
  corpus.add(text);
  std::string open;
  entry(open, 0, 16), entry(open, 0, 16), entry(open, 1, 1);
  corpus.add(open);
}

// Answers as a web server sends them: a plain one, one after an interim answer, lengths in every form.
void http_head_seeds(Corpus& corpus) {
  corpus.add("HTTP/1.1 200 OK\r\nContent-Length: 123\r\nConnection: close\r\n\r\n");
  // The length that counts is in the second answer, behind the empty line that ends the interim
  // one. It has a plus sign and a leading zero.
  corpus.add("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: +0123\r\n\r\n");
  // Three lengths that are no valid size: a negative one, two numbers in one field, and 2 to the
  // power of 64, which is one too large for 64 bits.
  corpus.add("HTTP/1.0 404 Not Found\r\nCONTENT-LENGTH: -1\r\nContent-Length: 1 2\r\n"
             "Content-Length: 18446744073709551616\r\n\r\n");
}

void vdf_seeds(Corpus& corpus) {
  // Each backslash is doubled twice, once for C++ and once for the file format, so the seed itself
  // holds two where the path has one. One line ends in CR LF and one value is empty.
  corpus.add("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n"
             "\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\\\\SteamLibrary\"\r\n\t}\n}\n");
  // Keys without a surrounding block, and a quote left open that runs on into the next line.
  corpus.add("\"path\" \"/home/user/.steam/steam\"\n\"path\" \"unterminated\n\"Path\" \"x\"\n");
}

// Config string 9 texts: a fade, a clear, malformed and saturating ones, in the order a server may send them.
void fog_seeds(Corpus& corpus) {
  // 1e12 does not fit a 32-bit integer. The lone number and the empty line are texts with fields
  // missing.
  corpus.add("100 0.01 0.5 0.6 0.7 0\n0 0.03 1 1 1 1000\n500\n\n700 1 2 3\n500 0.01 1 1 1 1e12\n");
  // -2147483649 is one below the smallest 32-bit integer. The lines before it hold a word in place
  // of a number, a lone negative number and a row of nan.
  corpus.add("0 0.02 x 1 1 5\n-3\nnan nan nan nan nan nan\n1 2 3 4 5 -2147483649\n");
}

// Look texts: a minimap description and yaw on the first two lines, then shock and vision settings with
// quotes, mixed-case keys, CR line ends and numbers that saturate or do not parse.
void look_seeds(Corpus& corpus) {
  corpus.add("\"compass_map_mp_x\" 0 0 -1000 -1000\n90\nbg_shock_sound 1\nbg_shock_soundloop \"loop\"\n"
             "bg_shock_soundfadeintime 0.25\nbg_shock_soundloopenddelay -3\nbg_shock_volume_music 0.5\n"
             "r_filmenable 1\nr_filmlighttint x 1 y 0.5 0.5\n");
  // The image name on the first line is never closed, and 1e40 is beyond the largest float, about
  // 3.4e38. The settings below go on with nan, inf, a huge negative delay and a very small period.
  corpus.add("\"m\n1e40\r\nBG_SHOCK_SCREENTYPE flashed\r\nbg_shock_lookcontrol 1\r\n"
             "bg_shock_lookcontrol_fadetime nan\r\nbg_shock_soundmodenddelay -1e12\r\nbg_shock_viewkickperiod 1e-30\r\n"
             "bg_shock_viewkickradius 5\r\nr_glowradius0 inf\r\n");
}

// ragdoll.cfg: a small body of every line kind, then lines each check refuses, with CR line ends.
void ragdoll_config_seeds(Corpus& corpus) {
  corpus.add("ragdoll_bone 1 j_mainroot j_spine 6 0.5 10 x -1 0 // root\nragdoll_bone 1 j_spine j_neck 5 0.5 8 x 0 1\n"
             "ragdoll_joint 1 1 hinge\nragdoll_limit 1 0 -x 5 -400 10\nragdoll_selfpair 1 0 1\n"
             "ragdoll_baselerp_bone 1 j_head 99999 1\nragdoll_pin_bone 1 j_ankle 0\n");
  // Among the refused lines are a value that is not a number, a doubled sign before an axis, and
  // words where numbers belong.
  corpus.add("ragdoll_bone 1 a b 6 0.5 NaN x 0 0\r\nragdoll_joint 1 0 Ball\r\nragdoll_limit 1 0 --x 1 20 10\r\n"
             "ragdoll_clear 1 x\r\nragdoll_clear 1\r\nragdoll_baselerp_bone 1 j 500 one\r\n");
}

// Effect-tag entries and effect names, then snapshots of temp events, timed entities and event slots (14
// bytes an entity, a 0xFF byte ending each snapshot).
void entity_events_seeds(Corpus& corpus) {
  // Builds one record of 14 bytes with the entity number in big-endian order: 960 is 0x03C0 and
  // goes out as 03 C0. Values above 127 are cast to char and keep their bit pattern, so 146 is
  // stored as 0x92.
  const auto entity = [](std::string& s, int number, int type, int event, int sequence, int flags_high) {
    const char bytes[14] = {static_cast<char>(number >> 8), static_cast<char>(number & 0xFF),
                            static_cast<char>(type), static_cast<char>(event), 1, static_cast<char>(sequence),
                            static_cast<char>(146), static_cast<char>(146), static_cast<char>(146),
                            static_cast<char>(flags_high), 3, 2, 10, 10};
    s.append(bytes, sizeof bytes);
  };
  // The end mark is padded with 13 bytes to the length of an entity, so records stay 14 bytes
  // apart throughout the input.
  const auto end = [](std::string& s) { s.append(std::string(1, static_cast<char>(0xFF)) + std::string(13, '\x15')); };
  // The text part comes first: tag entries, a line "--", the effect names, and an empty line
  // before the binary records.
  std::string s = "01tag_flash\n0xbad\n00none\n99far\n--\nfx/a\nfx/c\n\n";
  entity(s, 960, 6, 131, 4, 0);
  entity(s, 40, 0, 129, 3, 1);
  entity(s, 12, 4, 146, 2, 0);
  entity(s, 13, 1, 133, 7, 0);
  end(s);
  // The second snapshot sets each entity against the first. 960 returns with the same event and
  // sequence, 12 repeats its event with the sequence at 255, 13 brings a new event with the
  // sequence back at 0, and 40 is gone.
  entity(s, 960, 6, 131, 4, 0);
  entity(s, 12, 4, 146, 255, 0);
  entity(s, 13, 1, 147, 0, 0);
  end(s);
  corpus.add(s);
}

// Dvar lines in every form the readers take, and the same text as a command line cut at NUL.
void client_settings_seeds(Corpus& corpus) {
  // The last value, 2147483648, is one above the largest 32-bit integer. Others are negative, not
  // finite, short of components or followed by a unit.
  corpus.add("sv_cheats 1\nr_mode +1920x1080\nr_displayRefresh 59.94 Hz\nvid_xpos -5000\nvid_ypos 10\n"
             "r_aspectRatio Wide 16:10\nr_clearColor 2 0.5\nr_dof_tweak 1\nr_dof_farEnd inf\n"
             "r_filmUseTweaks 1\nr_filmTweakLightTint 0.5 x\nr_lightTweakSunColor 1 0.5019608 0 1\n"
             "r_lightTweakSunLight nan\nsnd_slaveFadeTime -5\nrate 2147483648\n");
  // The arguments are joined with NUL characters added one by one, as a NUL inside a literal would
  // cut it short. The size is incomplete, and 65536 is one above the highest port number.
  corpus.add(std::string("--size") + '\0' + "800x" + '\0' + "+set" + '\0' + "fs_game" + '\0' + "mods/x" + '\0' +
             "--fullscreen" + '\0' + "borderless" + '\0' + "+say" + '\0' + "a \"b\";c" + '\0' + "--control" + '\0' +
             "65536");
}

// A plain stats file, the same sealed under the target's synthetic key and constants, and key texts.
void stats_file_seeds(Corpus& corpus) {
  const auto plain = testkit::plain_mpdata({{5, 44}, {2500, -1}});
  corpus.add(plain);
  // Seals the very contents of the seed before, so the target starts with both forms of the same
  // file.
  corpus.add(testkit::seal_mpdata(plain, "FuzzKey012345678abcd", 7, {1, 2}));
  // The same key text in two wrappings, the printed answer of a registry query and a registry
  // file.
  corpus.add(testkit::reg_query_output("AbCd1234EfGh5678WxYz"));
  corpus.add(testkit::wine_system_reg("Software\\Vendor\\Game", "AbCd1234EfGh5678WxYz"));
}

void tunables_seeds(Corpus& corpus) {
  corpus.add("\\friction\\6\\stopspeed\\120\\mantle_enable\\0\\bg_bobAmplitudeProne\\0.03 0.005");
  // Text stands before the first backslash, one key comes twice in different case, and the string
  // ends in a backslash with nothing after it.
  corpus.add("lead\\FRICTION\\500\\friction\\7\\bg_foliagesnd_slowinterval\\1500.9\\player_moveThreshhold\\0\\");
  // 1e39 is larger than a float can hold. The string ends with a key that has no value.
  corpus.add("\\jump_height\\nan\\inertiaAngle\\-inf\\perk_extraBreath\\1e39\\bg_bobMax\\ +3.5e-1 \\x");
}

void penetration_seeds(Corpus& corpus) {
  corpus.add("\\small_wood\\2\\medium_wood\\4\\large_metal\\bad\\huge_wood\\9");
  // Read in pairs, the end gives the key "small_" with an empty value and then "_wood" with 1, so
  // each half of a name is missing once.
  corpus.add("header\\large_paintedmetal\\ 1.5e1 \\small_bark\\inf\\medium_default\\-nan\\small_\\\\_wood\\1\\");
}

// Random programs of both stages under two sets of options, the hand-written program, and small programs
// of the flow-control and constant-table paths.
void sm3_seeds(Corpus& corpus) {
  constexpr std::uint8_t kPlain = 0x00;
  constexpr std::uint8_t kEveryOption = 0x3D;  // alpha test ">=", comparison samplers, depth offset, fix-ups
  // Each generated program is stored twice, once without options and once with many, so a mutation
  // can start from either translation of the same code.
  for (const testkit::Sm3Sample& sample : testkit::sm3_corpus(24, 20, 120, 1)) {
    for (const std::uint8_t flags : {kPlain, kEveryOption}) corpus.add(with_prefix(flags, sample.bytes));
  }
  corpus.add(with_prefix(kPlain, testkit::sm3_bytes({std::begin(testkit::kSampledPixelTokens),
                                                     std::end(testkit::kSampledPixelTokens)})));
  // Three listings: a loop around nested conditions, a vertex program with a constant table, an
  // indexed constant and a predicated move, and an older pixel version with a comment block and a
  // projected texture read.
  const std::string_view listings[] = {
      "ps_3_0\ndefi i0, 4, 0, 0, 0\nrep i0\nif b3\nmov r0, c2\nelse\nifc_lt r0.x, c1.y\nendif\nendif\nendrep\nmov oC0, r0\n",
      "vs_3_0\n.ctab\n.const matrix float4 0 4 1 3\n.const map sampler 2 1 4 12\ndcl_position v0\ndcl_position o0\n"
      "mov o0, c4[a0.x]\n(p0.x) mov o0, v0\n",
      "ps_2_0\n.comment 0x54584554 1\ndcl_2d s0\ntexldp r0, v0, s0\nmov oC0, r0\n",
  };
  for (const std::string_view listing : listings) corpus.add(with_prefix(kPlain, testkit::assemble_sm3(listing)));
}

// The translator's modules, as the material code hands them to the WGSL front end.
void wgsl_seeds(Corpus& corpus) {
  for (const testkit::Sm3Sample& sample : testkit::sm3_corpus(24, 10, 80, 3)) {
    // Programs that the translator refuses are skipped, so this corpus holds nothing but text the
    // translator produced.
    if (auto shader = sm3::translate(sample.bytes, {})) corpus.add(shader->wgsl);
  }
}

void vehicle_seeds(Corpus& corpus) {
  corpus.add("VEHICLEFILE\\accel\\10\\turretWeapon\\cobra_20mm_mp\\turretRotRate\\90\\turretHorizSpanLeft\\60");
  // The first word has a space before it, keys change case, 1e39 overflows a float, one value is a
  // byte that is not UTF-8, and the last key has no value.
  corpus.add(" VEHICLEFILE \\ACCEL\\ -1e39 \\turretvertspanup\\nan\\accel\\\xff\\turretrotrate");
  // Once a crash: a rate that reads as a float but is infinite once in units.
  corpus.add("VEHICLEFILE\\accel\\.1e39");
}

void spawn_point_seeds(Corpus& corpus) {
  corpus.add("{\n\"classname\" \"worldspawn\"\n}\n{\n\"origin\" \"1 2.5 -3\"\n\"classname\" \"mp_tdm_spawn\"\n}\n");
  // The keys differ in case and order, the origin holds nan and a number too large for a float,
  // and the text breaks off inside the last value.
  corpus.add("{ \"ClassName\" \"MP_Global_Intermission\" \"ORIGIN\" \" nan 0 1e39 \" } { \"classname\" \"mp_dm_spawn\" \"origin\" \"0 0");
}

// Encodes one default message for each alternative of the variant. The caller builds the index
// list from the size of the variant, so a message type added there gets its seed without a change
// here.
template <std::size_t... I>
void every_oob_kind(Corpus& corpus, std::index_sequence<I...>) {
  (corpus.add(net::oob::encode(net::OobMessage(std::in_place_index<I>))), ...);
}

// A reader byte, then for datagrams the challenge 1234 in little-endian order.
void serverlist_seeds(Corpus& corpus) {
  const auto datagram = [&](const net::OobMessage& message) {
    // Reader byte 0, then 1234, which is 0x04D2, with the low byte first. An answer has to carry
    // the same number to match, and the first one below does, as text.
    Bytes bytes = {0, 0xD2, 0x04, 0, 0};
    const Bytes encoded = net::oob::encode(message);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    corpus.add(bytes);
  };
  datagram(net::oob::InfoResponse{{{"challenge", "1234"}, {"hostname", "Box"}, {"mapname", "MP_Tiny"}, {"hw", "-1"},
                                   {"protocol", " 28 "}, {"clients", "5"}, {"sv_maxclients", "18"}}});
  // The challenge carries a plus sign and the map name is empty, forms that a strict and a lenient
  // number reader would treat differently.
  datagram(net::oob::InfoResponse{{{"challenge", "+1234"}, {"mapname", ""}}});
  datagram(net::oob::StatusResponse{{{"sv_hostname", "Box"}, {"challenge", "1234"}}, {{1, 50, "one"}}});
  datagram(net::oob::Servers{{net::Address::v4({10, 0, 0, 2}, 28960)}});
  datagram(net::oob::Challenge{77});
  // Reader byte 1 and a favourites file: a comment, a repeated address, a port of zero, free text
  // and an IPv6 address in brackets. The escape ends before the hash sign, which is no hex digit.
  corpus.add(std::string("\x01# Favorite servers, one address:port a line.\n10.0.0.1:28960\r\n10.0.0.1:0\n  free text \n"
                         "[2001:db8::1]:28961\n10.0.0.1:28960\n"));
}

void oob_seeds(Corpus& corpus) {
  every_oob_kind(corpus, std::make_index_sequence<std::variant_size_v<net::OobMessage>>());
  corpus.add(net::oob::encode(net::oob::Challenge{123456}));
  corpus.add(net::oob::encode(net::oob::Connect{7, 1, 28960, 9, "player \"one\"", "secret"}));
  corpus.add(net::oob::encode(net::oob::InfoResponse{{{"sv_hostname", "My Server"}, {"g_gametype", "dm"}, {"", ""}}}));
  // A bare query without arguments, written by hand behind the four 0xFF bytes. The escape stops
  // there because g is not a hex digit.
  corpus.add(std::string_view("\xff\xff\xff\xffgetstatus\n"));
}

// Writes the record as a difference from a default one. A default next, as used for the player
// state and the user command, gives a delta without changes. The kind byte tells the target which
// field table to read with, so the two must be chosen together.
template <class Record>
void add_delta(Corpus& corpus, std::uint8_t kind, const net::FieldTable<Record>& table, const Record& next) {
  net::BitWriter writer;
  net::field::write_delta(writer, table, Record{}, next);
  corpus.add(with_prefix(kind, writer.take()));
}

void snapshot_seeds(Corpus& corpus) {
  net::EntityState entity;
  entity.number = 5;
  entity.type = 1;
  entity.origin[0] = 100.5f;
  entity.angles[1] = 90;
  entity.flags = 0x100;
  entity.event_sequence = 3;
  add_delta(corpus, 0, net::field::entity_state_fields(), entity);
  add_delta(corpus, 1, net::field::player_state_fields(), net::PlayerState{});
  add_delta(corpus, 2, net::field::usercmd_fields(), net::UserCmd{});
  // Two HUD elements: the first keeps its default number, the second is given number 1. They are
  // written against an empty list, so both are new.
  std::vector<net::HudElemState> elements(2);
  elements[0].x = 320;
  elements[1].number = 1;
  elements[1].fade_time = 500;
  net::BitWriter writer;
  net::snapshot::write_hud_elems(writer, {}, elements);
  corpus.add(with_prefix(3, writer.take()));
  net::Objectives objectives{};
  objectives[0].state = 1;
  net::BitWriter objective_writer;
  // The base is a default set, so the one state set above is the whole difference.
  net::snapshot::write_objectives(objective_writer, net::Objectives{}, objectives);
  corpus.add(with_prefix(4, objective_writer.take()));
}

// A byte that picks the reader, then datagrams joined by 0x01.
void add_datagrams(Corpus& corpus, std::uint8_t reader, const std::vector<net::OobMessage>& messages) {
  Bytes input{reader};
  for (const net::OobMessage& message : messages) {
    // The input already holds the reader byte, so a size above 1 means that a datagram came
    // before. The separator therefore stands between datagrams and not before the first.
    if (input.size() > 1) input.push_back(0x01);
    const Bytes datagram = net::oob::encode(message);
    input.insert(input.end(), datagram.begin(), datagram.end());
  }
  corpus.add(input);
}

void download_seeds(Corpus& corpus) {
  // 268435456 bytes are 256 MiB, set beside a file of 5 bytes, so the page holds sizes far apart.
  const std::vector<net::File> files = {{"usermaps/mp_x/mp_x.ff", 100000, 7}, {"mods/mymod/mod.ff", 5, 9},
                                        {"usermaps/mp_x/mp_x_load.ff", 268435456, 1}};
  std::vector<net::OobMessage> page;
  for (const auto& m : net::manifest::answer_page(files, "http://dl.example/")) page.push_back(m);
  add_datagrams(corpus, 0, page);
  add_datagrams(corpus, 0, {net::oob::Challenge{5}, net::oob::Manifest{0, 0, {}, "w"}});
  const Bytes data(1024, 0x5A);
  // A file of 1025 bytes in pieces of 1024: the second chunk starts at offset 1024 and brings the
  // last byte. The next input is an empty file, whose only chunk has no data.
  add_datagrams(corpus, 1, {net::oob::FileChunk{1025, 0, data}, net::oob::FileChunk{1025, 1024, {1}}});
  add_datagrams(corpus, 1, {net::oob::FileChunk{0, 0, {}}});
  // The chunk ends at 32768 + 1024 = 33792, short of the 40000 bytes announced, and an error takes
  // the place of the rest.
  add_datagrams(corpus, 1, {net::oob::FileChunk{40000, 32768, data}, net::oob::Error{"Bad challenge."}});
}

// Keeps what a session sends, for the corpus.
class Keeper final : public net::Transport {
 public:
  // Keeps a reference, so the corpus must outlive the transport. The byte says which end is to
  // read the datagram: 0 for what a client sends, 1 for what a server sends.
  explicit Keeper(Corpus& corpus, std::uint8_t end) : corpus_(corpus), end_(end) {}
  net::Address local_addr() const override { return {}; }
  // Each datagram sent becomes a seed of its own, so sending on a session is what fills the
  // corpus. The receiving side answers with nothing.
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override { corpus_.add(with_prefix(end_, bytes)); }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

 private:
  Corpus& corpus_;
  std::uint8_t end_;
};

void session_seeds(Corpus& corpus) {
  const net::Address peer = net::Address::v4({127, 0, 0, 1}, 28960);
  Keeper to_server(corpus, 0);
  net::ClientSession client = net::session::new_client_session(peer, 0x1234);
  // A packet sent before anything is queued. The second client packet below carries the commands,
  // the voice block and the reliable text together.
  net::session::send_client_packet(client, to_server);
  for (std::int32_t t = 1; t <= 4; ++t) {
    net::UserCmd command{};
    // The four commands have times 50, 100, 150 and 200 and forward moves 20 to 80, which stay
    // within the 127 a signed byte holds.
    command.time = t * 50;
    command.forward_move = static_cast<std::int8_t>(t * 20);
    net::session::push_usercmd(client, command);
  }
  net::session::queue_voice(client, net::VoiceBlock{});
  net::session::queue_reliable(client.reliable, "say hello");
  net::session::send_client_packet(client, to_server);

  Keeper to_client(corpus, 1);
  net::ServerSession server = net::session::new_server_session(peer, 0x1234);
  // A first snapshot without a frame. The second one, below, has a frame along with the queued
  // print and the voice block.
  net::session::send_snapshot(server, to_client, std::nullopt);
  net::session::queue_reliable(server.reliable, "print console \"hi\"");
  net::session::push_voice(server, {7, 2, net::VoiceBlock{}});
  net::SnapshotFrame frame = net::snapshot::new_frame();
  frame.server_time = 1000;
  net::EntityState entity = net::snapshot::new_entity_state(3);
  entity.type = 1;
  entity.origin[0] = 64;
  frame.entities.push_back(entity);
  // The frame is quantised before it is sent, and it is moved away here, so it must not be used
  // afterwards.
  net::session::send_snapshot(server, to_client, net::snapshot::quantize_frame(std::move(frame)));
}

// Datagrams as the intake's fuzz input has them: a sender byte and a 16-bit big-endian length before each.
class Records final : public net::Transport {
 public:
  // Unlike Keeper, this gathers datagrams in one buffer that belongs to the caller, so packets
  // from several senders can follow each other in a single input.
  explicit Records(Bytes& out, std::uint8_t sender) : out_(out), sender_(sender) {}
  net::Address local_addr() const override { return {}; }
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override { add(out_, sender_, bytes); }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

  // Static, so that datagrams made without a session can be appended in the same form. A length of
  // 300 is 0x012C and is written as 01 2C. The two bytes reach up to 65535.
  static void add(Bytes& out, std::uint8_t sender, std::span<const std::uint8_t> bytes) {
    out.push_back(sender);
    out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

 private:
  Bytes& out_;
  std::uint8_t sender_;
};

void netsv_seeds(Corpus& corpus) {
  const net::Address server = net::Address::v4({127, 0, 0, 1}, 28960);
  Bytes input;
  // Two clients take turns as sender 0 and sender 1, each with a session and a number of its own,
  // 0x1234 and 0x1235. Both write into the one input, so the target sees them arrive one after the
  // other.
  for (std::uint8_t slot = 0; slot < 2; ++slot) {
    Records to_server(input, slot);
    net::ClientSession client = net::session::new_client_session(server, static_cast<std::uint16_t>(0x1234 + slot));
    for (std::int32_t t = 1; t <= 4; ++t) {
      net::UserCmd command{};
      command.time = t * 50;
      net::session::push_usercmd(client, command);
      net::session::queue_voice(client, net::VoiceBlock{});
      net::session::send_client_packet(client, to_server);
    }
    net::session::queue_reliable(client.reliable, "say hello");
    net::session::send_client_packet(client, to_server);
  }
  corpus.add(input);
  Bytes queries;
  // Connectionless requests, each sent by two further senders, 4 and 5, so that the same query
  // comes from different addresses.
  for (const net::OobMessage& message : std::initializer_list<net::OobMessage>{
           net::oob::GetStatus{5}, net::oob::GetChallenge{}, net::oob::GetInfo{1}, net::oob::GetManifest{1},
           net::oob::GetFile{1, "usermaps/mp_x/mp_x.ff", 0}, net::oob::Rcon{"pw", "status"},
           net::oob::Connect{1, 28, 9, 0, "p", ""}}) {
    Records::add(queries, 4, net::oob::encode(message));
    Records::add(queries, 5, net::oob::encode(message));
  }
  // A hand-made datagram from sender 6. The bytes 34 12 in it are 0x1234 in little-endian order,
  // the number the first client above was made with.
  Records::add(queries, 6, Bytes{1, 0, 0, 0, 0x34, 0x12, 0, 0});
  corpus.add(queries);
}



Bytes clip_map_body(const assets::zone::Clipmap& map) {
  testkit::ZoneWriter zw;
  zw.begin({}, {testkit::kClipMapMp});
  testkit::emit_clip_map(zw, map);
  return zw.body();
}

// The test kit's rooms: brushes, stairs, a ladder, a mesh floor with a brush model, foliage and a trigger.
void cm_seeds(Corpus& corpus) {
  testkit::ClipMapBuilder mesh = testkit::mesh_floor_room();
  // Models have to be added before build is called in the loop below. The other rooms are used as
  // the test kit makes them.
  mesh.brush_model({mesh.box({0, 0, 0}, {32, 32, 32}, 0)});
  // Six rooms with two body modes and two file modes each give 24 seeds.
  for (const testkit::ClipMapBuilder& room : {testkit::box_room(), testkit::stairs_room(), testkit::ladder_room(), mesh,
                                              testkit::foliage_room(), testkit::trigger_room()}) {
    add_zone(corpus, clip_map_body(room.build()), {0x0, 0x2}, {0x1, 0x3});
  }
}

// The sample world with every family of arrays, and a room's world beside its clip map, which shares its
// planes.
void gfx_world_seeds(Corpus& corpus) {
  add_zone(corpus, testkit::gfx_world_body(testkit::sample_gfx_world()), {0x0, 0x2, 0x6}, {0x3, 0x7});
  // The same map goes to brush_world and to emit_clip_map. Building it twice would give two maps
  // that do not share their planes.
  const assets::zone::Clipmap room = testkit::box_room().build();
  testkit::ZoneWriter zw;
  zw.begin({}, {testkit::kGfxWorld, testkit::kClipMapMp});
  testkit::emit_gfx_world(zw, testkit::brush_world(room, {}, 0));
  testkit::emit_clip_map(zw, room);
  add_zone(corpus, zw.body(), {0x2, 0x6}, {0x7});
}

// Every weapon the test kit makes: bullets, pellets, grenades, projectiles, a turret, an alternate mode.
void weapon_seeds(Corpus& corpus) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons = testkit::standard_weapons();
  for (const testkit::WeaponRecord& record : {testkit::pellets(), testkit::grenade_launcher(), testkit::rocket(),
                                              testkit::turret()}) {
    weapons.push_back(record.shared());
  }
  // One zone with the first weapon alone and one with the whole list. Four weapons are pushed
  // above, so there is a first one in any case.
  for (const std::size_t count : {std::size_t{1}, weapons.size()}) {
    testkit::ZoneWriter zw;
    zw.begin({}, std::vector<std::uint32_t>(count, testkit::kWeapon));
    for (std::size_t i = 0; i < count; ++i) testkit::emit_weapon(zw, *weapons[i]);
    add_zone(corpus, zw.body(), {0x0}, {0x1});
  }
}

// Captures what a channel sends, as the netchan target reads it: a 16-bit big-endian length before each.
class Datagrams final : public net::Transport {
 public:
  net::Address local_addr() const override { return {}; }
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override { sent.emplace_back(bytes.begin(), bytes.end()); }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

  // Frames the datagrams when they are joined and not when they are captured. That leaves the
  // caller free to reorder or repeat them first.
  static Bytes join(const std::vector<Bytes>& datagrams) {
    Bytes out;
    for (const Bytes& datagram : datagrams) {
      out.push_back(static_cast<std::uint8_t>(datagram.size() >> 8));
      out.push_back(static_cast<std::uint8_t>(datagram.size()));
      out.insert(out.end(), datagram.begin(), datagram.end());
    }
    return out;
  }

  std::vector<Bytes> sent;
};

// Messages of command blocks: short ones in order, a long one in fragments (in order, last first, and again),
// and one of exactly two fragments' bytes.
void netchan_seeds(Corpus& corpus) {
  const net::Address to = net::Address::v4({127, 0, 0, 1}, 28960);
  std::uint64_t bytes = 0;
  std::uint64_t count = 0;
  // Turns the commands waiting in a queue into the payload of one message, with 4000 as the limit
  // passed to the writer.
  const auto block = [](net::ReliableQueue& queue) {
    net::BitWriter writer;
    net::session::write_reliable_commands(queue, writer, 4000);
    return writer.take();
  };
  {
    Datagrams capture;
    net::Netchan chan;
    net::ReliableQueue queue;
    // Each text is queued and sent before the next one, so the channel produces one message after
    // another instead of one large one.
    for (const char* text : {"cs 5 \"12\"", "print console \"hi\"", "gamestate_end"}) {
      (void)net::session::queue_reliable(queue, text);
      (void)net::netchan::transmit(chan, block(queue), {capture, to, bytes, count});
    }
    corpus.add(Datagrams::join(capture.sent));
  }
  Datagrams capture;
  net::Netchan chan;
  net::ReliableQueue queue;
  (void)net::session::queue_reliable(queue, std::string(999, 'x'));
  (void)net::session::queue_reliable(queue, std::string(999, 'y'));
  (void)net::session::queue_reliable(queue, "say last");
  (void)net::netchan::transmit(chan, block(queue), {capture, to, bytes, count});
  corpus.add(Datagrams::join(capture.sent));
  // The datagrams in reverse, then the first one once more. For two fragments A and B this gives
  // B, A, A: one out of order and one repeated.
  std::vector<Bytes> reversed(capture.sent.rbegin(), capture.sent.rend());
  reversed.push_back(capture.sent.front());
  corpus.add(Datagrams::join(reversed));
  // A length that is a whole multiple of the fragment size leaves no shorter last piece, which is
  // the edge case for telling where a message ends. The channel is the one used above, so its
  // state carries on.
  Datagrams exact;
  (void)net::netchan::transmit(chan, Bytes(2 * net::kFragmentBytes, 0x41), {exact, to, bytes, count});
  corpus.add(Datagrams::join(exact.sent));
}

// One set of commands for two users: server_command_seeds writes them as texts and demo_seeds
// records them. The order is that of a join, with the map, the config strings and the end of the
// game state before the rest.
std::vector<net::ui::ServerCommand> sample_server_commands() {
  namespace command = net::ui::command;
  return {command::Map{"mp_ruins"},
          command::ConfigStrings{{{1, "\\sv_serverid\\7"}, {4, "12"}, {830 + 1, "body_mp"}, {2315, "\\n\\player"}}},
          command::GameStateEnd{},
          command::SetDvar{"cg_fov", "80"},
          command::OpenMenu{"team_select", true},
          command::CloseMenu{"team_select"},
          command::CloseIngameMenu{},
          command::Print{net::ui::PrintKind::Bold, "round \"one\""},
          command::Announce{"go"},
          command::Chat{true, 3, 1, "hello"},
          command::Scores{10, 20, 100, 0, 2, {{.client = 1, .score = 5, .team = 1}, {.client = 2, .team = 3}}},
          command::ClientScore{1, 6},
          command::Obituary{1, 2, "rifle_mp", "MOD_HEAD_SHOT", true},
          command::Stat{3, 44},
          command::Vision{true, "mp_ruins", 500},
          command::ShellShock{"frag_grenade_mp", 2000}};
}

void server_command_seeds(Corpus& corpus) {
  std::string all;
  for (const net::ui::ServerCommand& command : sample_server_commands()) {
    const std::string text = net::ui::encode_server_command(command);
    corpus.add(text);
    // The texts are also gathered into one input with a line end after each, for a reader that
    // takes many at a time.
    all += text + "\n";
  }
  corpus.add(all);
}

// Configuration text as the client reads and writes it: the start-up texts, a profile configuration with
// quoted values, and a sun file.
void client_config_seeds(Corpus& corpus) {
  corpus.add(input::kFallbackStartupText);
  corpus.add(input::kExtraBindsText);
  input::InputState state;
  // The value holds quotes, a backslash and a line break, so config_text has to write characters
  // that would otherwise end the value early.
  input::cvar::set(state.dvars, "name", "a \"quoted\" \\ name\nwith a line", true);
  state.binds = {{"w", "+forward"}, {"f", "say \"hi\"; vote yes"}, {"x", ""}};
  corpus.add(input::config_text(state));
  corpus.add("// sun\r\nr_sunsprite_size 20\r\nr_sunflare_shader \"sun flare\" /* note */\nbogus 1\n");
  // Names with a parent folder, doubled slashes and a backslash, next to a command line with two
  // commands.
  corpus.add("set a b; exec x\n../x\nsun//./f\ndir\\f\n");
}

// A recording of a game state, commands and a few snapshots, written by the demo writer, whole and cut off.
void demo_seeds(Corpus& corpus) {
  // The process number keeps two generators that run at once from writing the same temporary file.
  const fs::path file = fs::temp_directory_path() / fmt::format("orvik-fuzz-seed-{}.demo", ::getpid());
  {
    // The block ends the writer's life before the file is read back.
    auto writer = net::snapshot::create_demo(file);
    ORVIK_CHECK(writer.has_value(), "the seed demo cannot be created");
    std::int32_t time = 1000;
    for (const net::ui::ServerCommand& command : sample_server_commands()) {
      (void)net::snapshot::demo_write_command(*writer, time, net::ui::encode_server_command(command));
    }
    for (int n = 0; n < 3; ++n) {
      net::SnapshotFrame frame = net::snapshot::new_frame();
      // The assignment moves the clock and stamps the frame in one step, so the frames are at
      // 1050, 1100 and 1150, while the commands before them share the time 1000.
      frame.server_time = time += 50;
      net::EntityState entity = net::snapshot::new_entity_state(3);
      entity.type = 1;
      // The entity moves from 0 to 64 to 128, so each snapshot differs from the one before it.
      entity.origin[0] = static_cast<float>(64 * n);
      frame.entities.push_back(entity);
      frame.hud_elems.resize(1);
      frame.hud_elems[0].x = 320;
      (void)net::snapshot::demo_write_snapshot(*writer, time, net::snapshot::quantize_frame(std::move(frame)));
    }
    (void)net::snapshot::demo_write_reset(*writer, time);
    (void)net::snapshot::demo_write_command(*writer, time, "print console \"after\"");
    ORVIK_CHECK(net::snapshot::close_demo(*writer).has_value(), "the seed demo cannot be written");
  }
  // Read only after close_demo has succeeded, and removed at once, so nothing is left in the
  // temporary folder.
  const std::string bytes = read_file(file);
  fs::remove(file);
  corpus.add(bytes);
  // Two thirds of the length, rounded down: a recording of 1000 bytes is cut at 666, wherever in a
  // record that falls.
  corpus.add(std::string_view(bytes).substr(0, bytes.size() * 2 / 3));
}

void ban_seeds(Corpus& corpus) {
  // Addresses of both families, a comment, spaces around an entry, a CR LF line end and a line
  // that is no address.
  corpus.add("127.0.0.1\n# a comment\n::1\n::ffff:192.0.2.1\n2001:db8::1:0:0:1\n 198.51.100.7 \r\nnot an address\n");
  // Near misses: an address with a port, one with too few parts, a part above 255, a mapped
  // address with a part too many and one with a zone name. The last line has no line end.
  corpus.add("192.0.2.1:28960\n1.2.3\n256.1.1.1\n::ffff:1.2.3.4.5\nfe80::1%eth0\n2001:db8:0:0:0:0:0:1\n0.0.0.0\n::");
}

// The map fixture's key types and entity text, and one with every kind of token.
void entity_string_seeds(Corpus& corpus) {
  const testkit::MapFixture map = testkit::map_fixture();
  for (const auto& [path, text] : map.common_files) {
    // The key file and the entity text of the same fixture go together, with a NUL between them,
    // so the entities use keys that the file describes.
    if (path == "editor/keys.txt") corpus.add(text + std::string(1, '\0') + map.entity_string);
  }
  // Here tokens stand with and without quotes, a number has a letter after it, and one value is
  // empty. The quoted braces are a key and a value and must not open or close a block.
  corpus.add(std::string("int count // the count\nvector origin\nfloat speed\nstring name\n") + '\0' +
             "{\n\"classname\" \"worldspawn\"\n}\n{ classname mp_tdm_spawn \"origin\" \"1 2 3\" count 12x "
             "speed \"\" \"}\" \"{\" }");
}

void server_control_seeds(Corpus& corpus) {
  corpus.add(R"({"cmd":"state","id":1})" "\n" R"({"cmd":"cvars","id":2})" "\n" R"({"cmd":"ping","id":3})" "\n");
  corpus.add(R"({"cmd":"exec","id":1,"text":"set g_x 5; status"})" "\n"
             R"({"cmd":"cvar","id":2,"name":"sv_hostname","value":"fuzz"})" "\n"
             R"({"cmd":"assert","id":3,"expect":{"map.map":"mp_ruins"}})" "\n");
  // A wait with a time limit and a quit as the last command, so the input also covers the end of a
  // session.
  corpus.add(R"({"cmd":"wait","id":1,"timeout_ms":1000,"expect":{"map.running":true,"clients":{"len":0}}})" "\n"
             R"({"cmd":"state","id":2,"what":"console"})" "\n" R"({"cmd":"command_frame","id":3})" "\n"
             R"({"cmd":"quit","id":4})" "\n");
}

// A console text, NUL, fuzz.cfg, NUL, other.cfg.
void console_seeds(Corpus& corpus) {
  // Builds the three parts with their NULs. The parts come in as views, which end at the first NUL
  // of a literal, so the separators are added here.
  const auto input = [](std::string_view text, std::string_view fuzz_cfg, std::string_view other_cfg) {
    return std::string(text) + '\0' + std::string(fuzz_cfg) + '\0' + std::string(other_cfg);
  };
  // The text runs other.cfg directly, and fuzz.cfg names it without its ending.
  corpus.add(input("set g_x 1; echo \"a b\"; exec other.cfg // comment", "seta sv_hostname fuzz\nexec other\nwait\nstatus",
                   "set y \"echo loop\"\nvstr y\nserverinfo\n"));
  corpus.add(input("status", "map_rotate\nfast_restart\nkick all\nbanuser nobody\nwriteconfig test\n", "exec fuzz.cfg"));
  // An exec without a name and one that spells the file name in different case, next to commands
  // for players and bans.
  corpus.add(input("seta sv_maxclients 4; set sv_mapRotation \"map mp_ruins\"", "exec\nexec other.CFG\nsetu x y\n",
                   "unbanuser 1.2.3.4\ndumpuser player\ntell 0 hi\nsay hello"));
}

// sv_mapRotation, NUL, sv_mapRotationCurrent, NUL, g_gametype.
void rotation_seeds(Corpus& corpus) {
  // The current rotation is empty here, so the input has two NULs in a row.
  corpus.add(std::string("gametype war map mp_ruins gametype dm map mp_crossroads") + '\0' + "" + '\0' + "war");
  // A quoted map name with a space, the word "maps" in place of "map", and a last keyword without
  // a value. The current rotation is spaces only.
  corpus.add(std::string("MAP \"mp harbor\" maps mp_x gametype") + '\0' + "  " + '\0' + "dm");
  // Both rotations hold something here, and the first one ends in a keyword without its map.
  corpus.add(std::string("map mp_ruins map") + '\0' + " map mp_harbor gametype sd" + '\0' + "WAR");
}

}  // namespace

void h3_seeds(Corpus& corpus) {
  corpus.add(net::wt::control_stream_preamble(net::wt::kServerSettings));
  std::vector<std::uint8_t> request;
  // The request that opens a WebTransport session: a CONNECT with a :protocol header, wrapped in a
  // HEADERS frame. The answers below are encoded status headers, one accepting and one refusing.
  net::wt::append_frame(request, static_cast<std::uint64_t>(net::wt::FrameType::Headers),
                        net::wt::encode_headers({{":method", "CONNECT"}, {":protocol", "webtransport"},
                                                 {":scheme", "https"}, {":authority", "127.0.0.1:4433"},
                                                 {":path", "/"}, {"origin", "http://127.0.0.1:8000"}}));
  corpus.add(request);
  corpus.add(net::wt::encode_status(200));
  corpus.add(net::wt::encode_status(429));
}

// Every zone of the standard install, for a server's and a client's registry.
void content_seeds(Corpus& corpus) {
  const testkit::SyntheticInstall install = testkit::standard_install();
  for (const auto& [name, zone] : install.zones) {
    // The same body behind both modes, so what one side's registry takes in and the other passes
    // over begins from equal bytes.
    for (std::uint8_t mode : {0x0, 0x1}) corpus.add(with_prefix(mode, zone.body()));
  }
  corpus.add(with_prefix(0x2, install.mod.fastfile()));
}

// The main job's three zones as the render world load reads them, a zone of two render worlds, and the
// map zone alone whole.
void world_load_seeds(Corpus& corpus) {
  const testkit::SyntheticInstall install = testkit::main_job_install();
  // The mode byte goes with the zone's place in the load, so the pairs must stay together.
  const std::pair<std::string_view, std::uint8_t> zones[] = {{"code_post_gfx_mp", 0x0}, {"common_mp", 0x1}, {"mp_tiny", 0x2}};
  for (const auto& [name, mode] : zones) corpus.add(with_prefix(mode, install.zones.at(std::string(name)).body()));
  // The map zone's 0x2 with the bit 0x4 added, since the contents are now the packed file and not
  // the bare body.
  corpus.add(with_prefix(0x6, install.zones.at("mp_tiny").fastfile()));
  testkit::ZoneWriter zw;
  zw.begin({}, {testkit::kGfxWorld, testkit::kGfxWorld});
  testkit::emit_gfx_world(zw, testkit::sample_gfx_world());
  testkit::emit_gfx_world(zw, testkit::cell_grid_world(6, 10));
  corpus.add(with_prefix(0x2, zw.body()));
}

// Render worlds with cells, portals and plane trees: mp_tiny's zone, the sample world and a small grid.
void world_cull_seeds(Corpus& corpus) {
  // This target takes the zone body without a mode byte, so the seeds are added as they are.
  corpus.add(testkit::main_job_install().zones.at("mp_tiny").body());
  corpus.add(testkit::gfx_world_body(testkit::sample_gfx_world()));
  corpus.add(testkit::gfx_world_body(testkit::cell_grid_world(12, 20)));
}

// Channel definitions, and alias lists of every kind of sound, curve and speaker map.
void sound_bank_seeds(Corpus& corpus) {
  // The definitions have empty cells, a number with a plus sign, both kinds of line end and a
  // comment line.
  const std::string_view channels = "# channels\nui,5,,unrestricted,nopause,4\r\nweapon,+8,3D,,,16\n";
  corpus.add(with_prefix(0x1, std::span(reinterpret_cast<const std::uint8_t*>(channels.data()), channels.size())));
  testkit::ZoneBuilder zone;
  // Four aliases in one list: a loaded sound with the optional parts filled in, one whose file
  // name starts with a comma, a streamed file, and one with a name and nothing else.
  zone.sound(testkit::alias_list(
      "mixed", {{.name = "tone", .subtitle = "SUB", .chain = "next", .secondary = "other",
                 .sound = testkit::loaded_file(testkit::tone_sound("Tone.wav", 440, 64, 22'050, 2)),
                 .values = {.flags = 0x2F21},
                 .curve = testkit::falloff_curve("curve", {{0, 1}, {0.5f, 0.2f}, {1, 0}}),
                 .speakers = testkit::speaker_map("map", {{0, 0.5f, 0}, {1, 0.5f, 0}}, {{0, 1, 0}, {1, 0, 1}})},
                {.name = "again", .sound = testkit::loaded_file(testkit::tone_sound(",tone.wav", 440, 0))},
                {.name = "stream", .sound = testkit::streamed_file("music", "intro.mp3")},
                {.name = "nothing"}}));
  corpus.add(with_prefix(0x0, zone.body()));
}

// The first byte picks the reader: 0 console script, 1 log lines, 2 crash dump, 3 duration.
void stage_input_seeds(Corpus& corpus) {
  const auto add = [&](std::uint8_t reader, std::string_view text) {
    corpus.add(with_prefix(reader, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  };
  add(0, "set g_gametype war\r\nmap mp_ruins; wait 5s # load\r\nsay \"hello; // world\"\r\nwait 250ms\r\n");
  add(0, "say \"open\n");
  add(1, "2026-12-27T10:00:00.000001Z  WARN server::netsv: packet from an address with no client from=\"1.2.3.4\"\n"
         "2026-12-27T10:00:00Z ERROR orvik::voice: microphone cannot be opened\n2026-12-27T10:00:00Z  INFO x: ERROR\n");
  add(3, "1.5m");
  // Standard output, a NUL, then standard error.
  constexpr char kSelftest[] = "raw mouse source: evdev (informational)\r\npass binds\npassive\nFAIL chat\n\0input selftest failed\n";
  add(4, std::string_view(kSelftest, sizeof kSelftest - 1));
  add(5, "tick,tick_ms,rss_bytes\r\n0,16.6667,1048576\n1,x,2.5,,3\n 4\n-inf,NaN,1e-3");
  // The byte is 24. The readers used here are the nine numbers 0 to 8, so 24 picks reader 6 (24 %
  // 9) and leaves 2 (24 / 9) as a setting above it.
  add(6 + 9 * 2, "frame,ms,gpu_ms\r\n0,16.6,4.5\n1,17\n2,15,x\nraw mouse source: x11 (informational)\r\n");
  add(7, R"({"net": {"snapshots": 600, "bytes": {"in": 1024, "out": "2"}}, "server": null})");
  add(8, "map mp_ruins loaded in 3 ms, 0 script errors\r\nstatus\nbad \xff\nlast");
  harness::minidump::Crash crash;
  crash.thread_id = 7;
  crash.exception_code = 0xc0000005u;
  crash.stack = std::string(64, 's');
  // One loaded module, and above it 64 bytes of stack, make a small dump with each part present.
  crash.modules = {{0x400000, 0x1000, "/usr/bin/orvik-harness"}};
  add(2, harness::minidump::write(crash));
}

// A screenshot in each colour type the client could write and some it does not.
void screenshot_seeds(Corpus& corpus) {
  // Four pixels of three bytes, which matches the 2x2 RGB image below.
  const std::vector<std::uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 210, 220};
  corpus.add(testkit::encode_png_as({.width = 2, .height = 2, .colour = testkit::PngColour::Rgb, .samples = rgb, .palette = {}}));
  corpus.add(testkit::encode_png(
      {.width = 2, .height = 1, .rgba = {1, 2, 3, 255, 4, 5, 6, 128}}));
  // The two samples are indices into the palette, whose six bytes are two RGB colours, so the
  // indices 0 and 1 are the highest valid use of it.
  corpus.add(testkit::encode_png_as(
      {.width = 2, .height = 1, .colour = testkit::PngColour::Palette, .samples = {0, 1}, .palette = {1, 2, 3, 4, 5, 6}}));
}

// Bundles as the driver writes them of run folders like its tests', and one its reader cuts and empties.
void bundle_seeds(Corpus& corpus) {
  // A scrubber made without any of its three values, so it has been given no personal text to look
  // for.
  const harness::Scrubber nobody = harness::scrub::make(std::nullopt, std::nullopt, std::nullopt);
  const testkit::TempDir out;
  // Writes a run folder as a bundle, copies the bytes into the corpus and removes the file. The
  // next call then starts with the same name free.
  const auto add_written = [&](const testkit::RunFolder& run) {
    auto written = harness::bundle::write(run.path(), out / "b.zip", nobody, harness::bundle::kSuiteCap);
    ORVIK_CHECK(written.has_value(), "a seed bundle could not be written");
    corpus.add(read_file(written->path));
    fs::remove(written->path);
  };
  {
    const testkit::RunFolder run;
    // The doubled braces are how fmt writes a single one. The finished report is put into the
    // stages list as JSON.
    run.root().file("summary.json", fmt::format(R"({{"schema": 2, "stages": [{}]}})",
                                                harness::testing::every_field_report().to_json_value().dump()));
    // A stage with a log, a nested log and 200 random bytes in place of a picture. Random bytes
    // hardly compress, unlike the logs.
    run.stage("01-selftest-warn")
        .file("stdout.log", "frame 12 failed after 3 ms\r\nall fine\nPanic: nonfatal")
        .file("logs/orvik.log", "warn line\n")
        .random("shot.png", 200);
    add_written(run);
  }
  // A run folder with nothing added to it. The temporary lives until the call returns, so its path
  // is valid while the bundle is written.
  add_written(testkit::RunFolder());
  testkit::ZipWriter zip;
  zip.add("manifest.json", R"({"schema": 1})", testkit::ZipMethod::Deflate);
  zip.add("summary.json", R"({"stages": []})");
  // The text is 16 bytes long and repeated 4000 times, which makes 64000 bytes, while the entry
  // declares 100. A reader that trusts the declared size meets far more data than announced.
  zip.add_repeated("a.log", "frame 1 crashed\n", 4000).uncompressed_size = 100;
  zip.add("b.log", "ok\nnot \xff ok\n", testkit::ZipMethod::Deflate);
  corpus.add(zip.build().bytes);
}

// The first byte picks the reader: 0 stage report, 1 client run report, 2 display-mode listing, 3 any value.
void report_seeds(Corpus& corpus) {
  using harness::testing::ReportBuilder;
  const auto add = [&](std::uint8_t reader, std::string_view text) {
    corpus.add(with_prefix(reader, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  };
  add(0, harness::testing::every_field_report().to_pretty_json());
  add(0, ReportBuilder("selftest-hang", harness::Status::Hung).text());
  // JSON has no way to write a number that is not a number, so this report shows what the writer
  // puts in its place.
  add(0, ReportBuilder("client-flythrough", harness::Status::Passed)
             .wall_ms(std::numeric_limits<double>::quiet_NaN())
             .metric("fps", 59.94)
             .text());
  // The status is an object where the other reports have a plain state, and there is a field the
  // report does not know.
  add(0, R"({"name": "a", "status": {"passed": null}, "extra": [1, {"x": null}], "reason": null})");
  add(1, R"({"status": "ok", "frames": 600, "zone_load_ms": 12, "mode": {"fullscreen": "borderless", "requested": 1},)"
         R"( "video": {"file": "v.mp4", "frames": 1, "dropped": 0, "source_width": 1920, "source_height": 1080,)"
         R"( "width": 1280, "height": 720, "fps": 60, "ring_full": 0, "queue_full": 0, "map_failed": 0, "gpu_reset": 0,)"
         R"( "pacing_missed": 0, "first_slot": 0, "last_slot": null, "first_encoded_slot": 0, "last_encoded_slot": 0,)"
         R"( "duration_ticks": 1}, "pose": {"map": "mp_ruins", "frame": 1, "origin": [1, 2, 3], "yaw": 0, "pitch": 0,)"
         R"( "cg_fov": 65, "fov_x": 80, "width": 1280, "height": 720, "setviewpos": "setviewpos 1 2 3 0 0"},)"
         R"( "world": {"surfaces_drawn_p50": null}, "gpu_health": {"device_losses": 0}})");
  // The refresh rates are in thousandths of a hertz: 143998 is 143.998 Hz.
  add(2, R"({"gpu": {"name": "lavapipe"}, "present_modes": ["fifo"], "monitors": [{"name": "DP-1", "primary": true,)"
         R"( "native": {"width": 2560, "height": 1440, "refresh_mhz": 143998},)"
         R"( "modes": [{"width": 1920, "height": 1080, "refresh_mhz": 60000}]}]})");
  add(3, R"([1, -1, 1.5, 1e300, "\u00fc\n", true, null, {"a": {"a": []}}])");
}

// Materials with water slots: a moving field, a single cell, a grid that is no power of two, and a large
// grid sharing a small one's cells by address.
void water_seeds(Corpus& corpus) {
  using W = testkit::ZoneWriter;
  const testkit::WaterWave waves[] = {{.row_frequency = 3, .column_frequency = -5, .amplitude = 0.5f, .angular_frequency = 2.0f},
                                      {.row_frequency = 0, .column_frequency = 1, .amplitude = 0.25f, .phase = 1.0f}};
  // The writer notes here where it put the small grid's two arrays. Two of the water records point
  // to these objects or take their values, so they must live through both passes.
  W::Place shared_h0, shared_w_term;
  auto small = testkit::water_of_waves(2, 2, std::span(waves).subspan(1)).zone_water();
  small.h0_where = &shared_h0;
  small.w_term_where = &shared_w_term;
  auto odd = testkit::water_of_waves(4, 4, waves).zone_water();
  // Cuts the 4x4 grid to 3 by 4. Both arrays shrink to 3 * 4 = 12 cells, because their length has
  // to match the new size.
  odd.m = 3;
  odd.h0.resize(12);
  odd.w_term.resize(12);
  auto large = testkit::water_of_waves(64, 32, waves).zone_water();
  auto sharing = testkit::water_of_waves(1, 1, waves).zone_water();
  // The large size is set on a record made for a single cell. The 128 by 64 cells are not stored
  // with it: its array words are null for now and are replaced by addresses later.
  sharing.m = 128;
  sharing.n = 64;
  sharing.h0_word = W::kNull;
  sharing.w_term_word = W::kNull;
  // The second writing knows where the first put the small grid's cells.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) sharing.h0_word = shared_h0.word(), sharing.w_term_word = shared_w_term.word();
    W::Material material{.name = "water"};
    std::uint32_t hash = 1;
    for (const W::Water* w : {&small, &odd, &large, &sharing}) {
      // Each slot gets a name hash of its own, 1 to 4, so the slots of the material can be told
      // apart.
      material.textures.push_back({.name_hash = hash++, .semantic = 11, .water = W::Ref<W::Water>::of(*w)});
    }
    W zw;
    zw.begin({}, {W::kMaterial});
    zw.material(material);
    if (pass == 1) corpus.add(zw.body());
  }
  W zw;
  zw.begin({}, {W::kMaterial});
  zw.material({.name = "one", .textures = {{.semantic = 11, .water = W::Ref<W::Water>::of(testkit::water_of_waves(1, 1, waves).zone_water())}}});
  corpus.add(zw.body());
}

// mp_tiny's grid, and a row of empty runs and runs with one- and two-byte z offsets.
void light_grid_seeds(Corpus& corpus) {
  corpus.add(fuzz::write_flat_grid(testkit::light_grid_of(testkit::tiny_light_grid(1, 2, {-256, -128, 0}, {256, 128, 128}))));
  // 0x103 is 259, which no longer fits a byte, so the second grid needs the wider offsets for
  // otherwise equal data.
  for (const std::uint16_t z_count : {3, 0x103}) {
    testkit::GfxWorldZone::Grid g{.light_index = 1, .row_axis = 0, .col_axis = 1};
    g.mins = {4096, 4096, 2048};
    g.maxs = {4097, 4100, 2051};
    // The runs cover 2 + 1 + 2 = 5 columns, equal to the column count and to the bounds 4096 to
    // 4100. They use 1 * 3 + 2 * 2 = 7 samples, within the eight entries added below. The second
    // of the two rows is missing.
    testkit::set_grid_rows(g, {testkit::GridRow{.first_column = 4096, .column_count = 5, .first_z = 2048, .z_count = z_count, .first_entry = 0,
                                                .runs = {{.columns = 2, .samples = 0}, {.columns = 1, .samples = 3, .z_offset = 1}, {.columns = 2, .samples = 2}}},
                               std::nullopt});
    // Entries 0, 3 and 6 get the light value 255 and the others their own number, so both cases
    // occur within one run.
    for (std::uint8_t e = 0; e < 8; ++e) testkit::add_grid_entry(g, {.color = e, .light = static_cast<std::uint8_t>(e % 3 == 0 ? 255 : e), .trace_mask = e});
    testkit::add_grid_colors(g, {10, 20, 30});
    testkit::add_grid_colors(g, {200, 100, 50});
    corpus.add(fuzz::write_flat_grid(testkit::light_grid_of(g)));
  }
}

// Builds the scripts once and then walks the table, giving each target a fresh folder and its seed
// function. A missing or extra argument ends the program with status 2 before anything is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // Made before the table and captured by reference in the two lambdas below, so it must live as
  // long as the table is used.
  const std::vector<std::string> scripts = script_seeds();
  const auto scripts_as_text = [&](Corpus& corpus) {
    // Two targets use this function, so their folders hold the same files under the same numbers.
    for (const std::string& script : scripts) corpus.add(script);
  };
  const auto compiled_scripts = [&](Corpus& corpus) { bytecode_seeds(corpus, scripts); };
  // One row per target of fuzz/CMakeLists.txt.
  const std::pair<const char*, std::function<void(Corpus&)>> targets[] = {
      {"zqd", zqd_seeds},
      {"zqi", zqi_seeds},
      {"fastfile", fastfile_seeds},
      {"fx", fx_seeds},
      {"skel", skel_seeds},
      {"gsc_compile", scripts_as_text},
      {"gsc_run", scripts_as_text},
      {"bytecode", compiled_scripts},
      {"control", control_seeds},
      {"polled", polled_seeds},
      {"vdf", vdf_seeds},
      {"oob", oob_seeds},
      {"snapshot", snapshot_seeds},
      {"download", download_seeds},
      {"session", session_seeds},
      {"h3", h3_seeds},
      {"netsv", netsv_seeds},
      {"tunables", tunables_seeds},
      {"penetration", penetration_seeds},
      {"spawn_points", spawn_point_seeds},
      {"content", content_seeds},
      {"vehicle", vehicle_seeds},
      {"sm3", sm3_seeds},
      {"world_load", world_load_seeds},
      {"world_cull", world_cull_seeds},
      {"sound_bank", sound_bank_seeds},
      {"report", report_seeds},
      {"bundle", bundle_seeds},
      {"screenshot", screenshot_seeds},
      {"control_reply", control_reply_seeds},
      {"stage_inputs", stage_input_seeds},
      {"wgsl", wgsl_seeds},
      {"serverlist", serverlist_seeds},
      {"cm", cm_seeds},
      {"gfx_world", gfx_world_seeds},
      {"weapon", weapon_seeds},
      {"netchan", netchan_seeds},
      {"demo", demo_seeds},
      {"server_command", server_command_seeds},
      {"ban", ban_seeds},
      {"entity_string", entity_string_seeds},
      {"server_control", server_control_seeds},
      {"console", console_seeds},
      {"rotation", rotation_seeds},
      {"water", water_seeds},
      {"client_settings", client_settings_seeds},
      {"fog", fog_seeds},
      {"look", look_seeds},
      {"ragdoll_config", ragdoll_config_seeds},
      {"entity_events", entity_events_seeds},
      {"light_grid", light_grid_seeds},
      {"client_config", client_config_seeds},
      {"ui_text", ui_text_seeds},
      {"hud_text", hud_text_seeds},
      {"ambient", ambient_seeds},
      {"menu_expr", menu_expr_seeds},
      {"http_head", http_head_seeds},
      {"stats_file", stats_file_seeds},
      {"hardware_preset", hardware_preset_seeds},
  };
  for (const auto& [target, write_seeds] : targets) {
    // The folder is created even when the seed function adds nothing. A function that throws or
    // panics ends the run, and the targets after it get no seeds.
    Corpus corpus(root, target);
    write_seeds(corpus);
  }
  return 0;
}
