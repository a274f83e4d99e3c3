/*
 * Interns WGSL types: each distinct type asked for gets one entry in a growing list, and its id is
 * that entry's index, so types can be compared by id. Scalars sit at fixed ids up to kF32; the
 * makers of composite and handle types search the entries after it and append only when none
 * matches. The queries go the other way, from an id down through its element and member ids, and
 * uniform_layout walks the same ids to get byte sizes and alignments.
 */
#include <algorithm>

#include <fmt/format.h>

#include "render/wgsl/detail/types.h"
#include "util/check.h"

namespace render::wgsl::detail {

// The resize creates slots 0 to kF32 for the fixed scalar ids, so kF32 must stay the highest of
// them: the searches below start right after it. The reserve sets capacity only, and a longer
// table still grows.
TypeTable::TypeTable() {
  types_.resize(kF32 + 1);
  types_[kVoid].kind = TypeKind::Void;
  types_[kBool].kind = TypeKind::Bool;
  types_[kAbstractInt].kind = TypeKind::AbstractInt;
  types_[kAbstractFloat].kind = TypeKind::AbstractFloat;
  types_[kI32].kind = TypeKind::I32;
  types_[kU32].kind = TypeKind::U32;
  types_[kF32].kind = TypeKind::F32;
  types_.reserve(64);
}

TypeId TypeTable::vector(TypeId element, std::uint32_t width) {
  for (TypeId id = kF32 + 1; id < types_.size(); ++id) {
    const Type& t = types_[id];
    if (t.kind == TypeKind::Vector && t.element == element && t.count == width) return id;
  }
  Type t;
  t.kind = TypeKind::Vector;
  t.element = element;
  t.count = width;
  // An append may move the whole list, so no reference into types_ may be kept across a call that
  // can add a type.
  types_.push_back(std::move(t));
  return static_cast<TypeId>(types_.size() - 1);
}

TypeId TypeTable::array(TypeId element, std::uint32_t count) {
  for (TypeId id = kF32 + 1; id < types_.size(); ++id) {
    const Type& t = types_[id];
    if (t.kind == TypeKind::Array && t.element == element && t.count == count) return id;
  }
  Type t;
  t.kind = TypeKind::Array;
  t.element = element;
  t.count = count;
  types_.push_back(std::move(t));
  return static_cast<TypeId>(types_.size() - 1);
}

// The declaration index alone decides identity: a later call with the same decl returns the first
// entry, whatever name it passes. Members are not filled in here, yet the walks below depend on
// them.
TypeId TypeTable::structure(std::uint32_t decl, std::string_view name) {
  for (TypeId id = kF32 + 1; id < types_.size(); ++id) {
    const Type& t = types_[id];
    if (t.kind == TypeKind::Struct && t.decl == decl) return id;
  }
  Type t;
  t.kind = TypeKind::Struct;
  t.decl = decl;
  t.name = name;
  types_.push_back(std::move(t));
  return static_cast<TypeId>(types_.size() - 1);
}

TypeId TypeTable::texture(TextureShape shape, TypeId sampled) {
  for (TypeId id = kF32 + 1; id < types_.size(); ++id) {
    const Type& t = types_[id];
    // The sampled type tells depth textures apart too, although name leaves it out for them.
    if (t.kind == TypeKind::Texture && t.shape == shape && t.element == sampled) return id;
  }
  Type t;
  t.kind = TypeKind::Texture;
  t.shape = shape;
  t.element = sampled;
  types_.push_back(std::move(t));
  return static_cast<TypeId>(types_.size() - 1);
}

TypeId TypeTable::sampler(bool comparison) {
  for (TypeId id = kF32 + 1; id < types_.size(); ++id) {
    const Type& t = types_[id];
    if (t.kind == TypeKind::Sampler && t.comparison == comparison) return id;
  }
  Type t;
  t.kind = TypeKind::Sampler;
  t.comparison = comparison;
  types_.push_back(std::move(t));
  return static_cast<TypeId>(types_.size() - 1);
}

std::string TypeTable::name(TypeId id) const {
  if (id == kNoType) return "<none>";
  const Type& t = types_[id];
  switch (t.kind) {
    case TypeKind::Void: return "void";
    case TypeKind::Bool: return "bool";
    case TypeKind::AbstractInt: return "abstract-int";
    case TypeKind::AbstractFloat: return "abstract-float";
    case TypeKind::I32: return "i32";
    case TypeKind::U32: return "u32";
    case TypeKind::F32: return "f32";
    case TypeKind::Vector: return fmt::format("vec{}<{}>", t.count, name(t.element));
    case TypeKind::Array: return fmt::format("array<{}, {}>", name(t.element), t.count);
    case TypeKind::Struct: return std::string(t.name);
    case TypeKind::Texture:
      switch (t.shape) {
        case TextureShape::D2: return fmt::format("texture_2d<{}>", name(t.element));
        case TextureShape::Cube: return fmt::format("texture_cube<{}>", name(t.element));
        case TextureShape::D3: return fmt::format("texture_3d<{}>", name(t.element));
        case TextureShape::Depth2d: return "texture_depth_2d";
      }
      break;
    case TypeKind::Sampler: return t.comparison ? "sampler_comparison" : "sampler";
  }
  return "?";
}

bool TypeTable::is_abstract(TypeId id) const {
  const Type& t = types_[id];
  if (t.kind == TypeKind::AbstractInt || t.kind == TypeKind::AbstractFloat) return true;
  if (t.kind == TypeKind::Vector || t.kind == TypeKind::Array) return is_abstract(t.element);
  return false;
}

TypeId TypeTable::with_scalar(TypeId id, TypeId scalar) {
  if (!is_vector(id)) return scalar;
  // vec3<abstract-float> with f32 gives vec3<f32>. The width is passed by value, so an append
  // inside vector cannot disturb it.
  return vector(scalar, types_[id].count);
}

bool TypeTable::is_constructible(TypeId id) const {
  const Type& t = types_[id];
  switch (t.kind) {
    case TypeKind::Bool:
    case TypeKind::I32:
    case TypeKind::U32:
    case TypeKind::F32:
    case TypeKind::Vector: return !is_abstract(id);
    case TypeKind::Array: return is_constructible(t.element);
    case TypeKind::Struct:
      for (const TypeId m : t.members) {
        if (!is_constructible(m)) return false;
      }
      return true;
    default: return false;
  }
}

// Counts flattened components: array<vec4<u32>, 2> gives 2 * 4 = 8.
std::uint32_t TypeTable::scalar_count(TypeId id) const {
  const Type& t = types_[id];
  switch (t.kind) {
    case TypeKind::Vector: return t.count;
    case TypeKind::Array: return t.count * scalar_count(t.element);
    case TypeKind::Struct: {
      std::uint32_t n = 0;
      for (const TypeId m : t.members) n += scalar_count(m);
      return n;
    }
    case TypeKind::Bool:
    case TypeKind::AbstractInt:
    case TypeKind::AbstractFloat:
    case TypeKind::I32:
    case TypeKind::U32:
    case TypeKind::F32: return 1;
    default: ORVIK_CHECK(false, "only constructible types have scalars");
  }
  return 0;
}

Layout uniform_layout(const TypeTable& types, TypeId type) {
  const Type& t = types[type];
  switch (t.kind) {
    // A vec3 has size 12 but alignment 16, so a scalar member can follow it at offset 12.
    case TypeKind::Vector: return {4ull * t.count, t.count == 2 ? 8ull : 16ull};
    case TypeKind::Array: {
      const Layout e = uniform_layout(types, t.element);
      // Rounds the element size up to its alignment: a vec3 gives (12 + 15) / 16 * 16 = 16, so
      // four of them take 64 bytes.
      const std::uint64_t stride = (e.size + e.align - 1) / e.align * e.align;
      return {stride * t.count, e.align};
    }
    case TypeKind::Struct: {
      std::uint64_t offset = 0, align = 1;
      for (const TypeId m : t.members) {
        const Layout l = uniform_layout(types, m);
        // The offset moves up to the member's alignment before its size is added: a vec2 and then
        // a vec4 start at 0 and 16, and end at 32.
        offset = (offset + l.align - 1) / l.align * l.align + l.size;
        align = std::max(align, l.align);
      }
      // The end is padded to the largest member alignment, which keeps array elements aligned: a
      // vec4 and then an f32 end at 20, giving 32.
      return {(offset + align - 1) / align * align, align};
    }
    default: return {4, 4};
  }
}

}  // namespace render::wgsl::detail
