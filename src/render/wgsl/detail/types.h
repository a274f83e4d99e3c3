// The types of the checked WGSL subset and the values of its constant expressions. Types are interned in
// a `TypeTable` and named by index; the scalars come first at fixed indices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace render::wgsl::detail {

using TypeId = std::uint32_t;
inline constexpr TypeId kNoType = ~TypeId{0};

enum class TypeKind : std::uint8_t {
  Void, Bool, AbstractInt, AbstractFloat, I32, U32, F32, Vector, Array, Struct, Texture, Sampler,
};

enum class TextureShape : std::uint8_t { D2, Cube, D3, Depth2d };

struct Type {
  TypeKind kind = TypeKind::Void;
  TypeId element = kNoType;   // of a vector or array; a texture's sampled type
  std::uint32_t count = 0;    // a vector's width, an array's length
  std::uint32_t decl = 0;     // a struct's declaration
  std::string_view name;      // a struct's name
  TextureShape shape = TextureShape::D2;
  bool comparison = false;    // a sampler_comparison
  std::vector<TypeId> members;  // a struct's member types
};

// The scalars, at fixed places.
inline constexpr TypeId kVoid = 0;
inline constexpr TypeId kBool = 1;
inline constexpr TypeId kAbstractInt = 2;
inline constexpr TypeId kAbstractFloat = 3;
inline constexpr TypeId kI32 = 4;
inline constexpr TypeId kU32 = 5;
inline constexpr TypeId kF32 = 6;

class TypeTable {
 public:
  TypeTable();
  const Type& operator[](TypeId id) const { return types_[id]; }
  TypeId vector(TypeId element, std::uint32_t width);
  TypeId array(TypeId element, std::uint32_t count);
  TypeId structure(std::uint32_t decl, std::string_view name);
  void set_members(TypeId structure, std::vector<TypeId> members) { types_[structure].members = std::move(members); }
  TypeId texture(TextureShape shape, TypeId sampled);
  TypeId sampler(bool comparison);

  // WGSL's spelling: "f32", "vec4<f32>", "abstract-float", "array<vec4<f32>, 256>", a struct's name.
  std::string name(TypeId id) const;

  bool is_scalar(TypeId id) const { return id >= kBool && id <= kF32; }
  bool is_vector(TypeId id) const { return types_[id].kind == TypeKind::Vector; }
  bool is_abstract(TypeId id) const;  // an abstract scalar or a vector or array of one
  // A scalar's own type, or a vector's element type.
  TypeId scalar_of(TypeId id) const { return is_vector(id) ? types_[id].element : id; }
  std::uint32_t width(TypeId id) const { return is_vector(id) ? types_[id].count : 1; }
  // The same shape with another scalar: vecN<from> to vecN<to>, or the scalar itself.
  TypeId with_scalar(TypeId id, TypeId scalar);
  bool is_numeric_scalar(TypeId id) const { return id >= kAbstractInt && id <= kF32; }
  bool is_float_scalar(TypeId id) const { return id == kAbstractFloat || id == kF32; }
  bool is_integer_scalar(TypeId id) const { return id == kAbstractInt || id == kI32 || id == kU32; }
  // Values of the type can be made, copied and stored (scalars, vectors, arrays and structs of them).
  bool is_constructible(TypeId id) const;
  // Scalars in a value of the type (a vector's width, an array's or a struct's total).
  std::uint32_t scalar_count(TypeId id) const;

 private:
  std::vector<Type> types_;
};

// The size and alignment of a type in WGSL's uniform address space (std140 gives the same for the
// uniform types the subset takes).
struct Layout {
  std::uint64_t size = 0;
  std::uint64_t align = 0;
};
Layout uniform_layout(const TypeTable& types, TypeId type);

// One scalar of a constant value: floats in `f` (abstract floats at double precision), integers and
// booleans in `i`.
struct Scalar {
  double f = 0.0;
  std::int64_t i = 0;
  bool operator==(const Scalar&) const = default;
};

// A constant value: its type and its scalars, flattened in member and element order.
struct Value {
  TypeId type = kNoType;
  std::vector<Scalar> scalars;
};

}  // namespace render::wgsl::detail
