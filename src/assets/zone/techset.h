// Technique sets: for each of 34 technique slots the technique that draws a material one way. A technique
// is a list of passes; a pass names its vertex declaration, its vertex and pixel shaders (shader-model-3
// bytecode, not interpreted here) and the arguments that feed the shaders' constants and samplers.
// Declarations, shaders, techniques and literal arguments are shared by address between passes, techniques
// and technique sets.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "assets/zone/db.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct VertexDecl {
  std::uint8_t stream_count = 0;
  bool has_optional_source = false;
  bool is_loaded = false;
  std::array<std::array<std::uint8_t, 2>, 16> routing{};
};

struct Shader {
  SharedText name;
  std::uint16_t load_for_renderer = 0;
  // The bytecode's words; empty when the zone was read without keeping data.
  std::vector<std::uint32_t> program;
};

using ShaderLiteral = std::array<float, 4>;

// What a shader argument's payload is, by its kind: 1 and 7 a literal, 3 and 5 a code constant, 4 a code
// sampler, 0, 2 and 6 a name hash.
struct ShaderArgLiteral {
  std::shared_ptr<const ShaderLiteral> value;
  bool operator==(const ShaderArgLiteral&) const = default;
};
struct ShaderArgCodeConst {
  std::uint16_t index = 0;
  std::uint8_t first_row = 0;
  std::uint8_t row_count = 0;
  bool operator==(const ShaderArgCodeConst&) const = default;
};
struct ShaderArgCodeSampler {
  std::uint32_t sampler = 0;
  bool operator==(const ShaderArgCodeSampler&) const = default;
};
struct ShaderArgNameHash {
  std::uint32_t hash = 0;
  bool operator==(const ShaderArgNameHash&) const = default;
};
using ShaderArgValue = std::variant<ShaderArgNameHash, ShaderArgLiteral, ShaderArgCodeConst, ShaderArgCodeSampler>;

struct ShaderArg {
  std::uint16_t kind = 0;
  std::uint16_t dest = 0;
  ShaderArgValue value;
  bool operator==(const ShaderArg&) const = default;
};

struct Pass {
  std::shared_ptr<const VertexDecl> vertex_decl;
  std::shared_ptr<const Shader> vertex_shader;
  std::shared_ptr<const Shader> pixel_shader;
  std::uint8_t per_prim_arg_count = 0;
  std::uint8_t per_obj_arg_count = 0;
  std::uint8_t stable_arg_count = 0;
  std::uint8_t custom_sampler_flags = 0;
  // The three groups in this order, as long as the three counts together.
  std::vector<ShaderArg> args;

  std::span<const ShaderArg> per_prim_args() const { return group(0, per_prim_arg_count); }
  std::span<const ShaderArg> per_obj_args() const { return group(per_prim_arg_count, per_obj_arg_count); }
  std::span<const ShaderArg> stable_args() const {
    return group(std::size_t{per_prim_arg_count} + per_obj_arg_count, stable_arg_count);
  }

 private:
  // Never past what `args` holds, whatever the counts say.
  std::span<const ShaderArg> group(std::size_t first, std::size_t count) const {
    if (first >= args.size()) return {};
    return std::span(args).subspan(first, std::min(count, args.size() - first));
  }
};

struct Technique {
  SharedText name;
  std::uint16_t flags = 0;
  std::vector<Pass> passes;
};

inline constexpr std::size_t kTechniqueSlotCount = 34;

struct TechniqueSet {
  SharedText name;
  std::uint8_t world_vert_format = 0;
  bool has_been_uploaded = false;
  std::array<std::shared_ptr<const Technique>, kTechniqueSlotCount> techniques;
};

template <>
struct db::DbKind<TechniqueSet> {
  static constexpr DbTable kTable = DbTable::Techsets;
  static SharedText name(const TechniqueSet& set) { return set.name; }
  static std::shared_ptr<const TechniqueSet> make_named(const TechniqueSet& fallback, SharedText name) {
    return db::renamed(fallback, std::move(name));
  }
};

namespace zone_stream {

inline constexpr std::uint32_t kTechsetHeaderSize = record_layout(RecordKind::TechniqueSet).size;

ZoneResult<std::shared_ptr<const TechniqueSet>> read_techset_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                 ZonePointer pointer, std::uint32_t alignment,
                                                                 std::uint32_t header_size);
// The asset-list entry of type 5.
ZoneResult<std::shared_ptr<const TechniqueSet>> read_techset_asset(ZoneStream& stream, ZonePointer pointer,
                                                                   std::uint32_t header_size = kTechsetHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
