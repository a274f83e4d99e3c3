/*
 * Writes a zone record to a TextSink as one line of text by walking its fields through overloads
 * of show(). A public render() passes the record to render_with(), which makes one View, lets
 * show() recurse through nested records, lists and shared handles, and returns the View's status.
 * The View is the only state shared along the walk, and it carries the first sink failure. No
 * show() returns or tests a result, so after a failure the walk still runs to its end without
 * reaching the sink. Overload choice decides the form of a value: lists in brackets, handles as
 * None or Some, named assets by name alone.
 */
#include "assets/zone/text_view.h"

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <memory>
#include <type_traits>
#include <vector>

namespace assets::zone {
namespace {

// Writes to the sink until it fails once; everything after the failure is dropped.
class View {
 public:
  // Keeps a reference, so the sink has to outlive the View; render_with() makes the View on its
  // own stack for one walk.
  explicit View(TextSink& sink) : sink_(sink) {}
  void put(std::string_view text) {
    // status_ tests true while it holds no error. The failing write stores its error here, and
    // from then on this test keeps later text from the sink and the first error from being
    // overwritten.
    if (status_) status_ = sink_.write(text);
  }
  ViewResult status() const { return status_; }

 private:
  TextSink& sink_;
  // Default construction means success, which is what lets the first put() through and makes a
  // walk without failures return success.
  ViewResult status_;
};

// A label paired with a reference to the member it labels, so building a record's field list
// copies no arrays and no shared handles. The reference is good for the one record() call it is
// built in; do not store a Field.
template <class T>
struct Field {
  std::string_view name;
  const T& value;
};

// Deduces T from the member, so the exact type reaches record() and picks the matching show()
// there.
template <class T>
Field<T> field(std::string_view name, const T& value) {
  return {name, value};
}

// Needed beside the integer template, which shuts bool out; a flag reads as true or false and not
// as 1 or 0.
void show(View& v, bool b) { v.put(b ? "true" : "false"); }

// One template serves the integer widths by widening to 64 bits before formatting. The sign has to
// pick the branch: an int32 of -2 goes through int64 and prints -2, while through uint64 it would
// print 18446744073709551614.
template <std::integral T>
  requires(!std::same_as<T, bool>)
void show(View& v, T n) {
  // Bytes are numbers here, never characters.
  if constexpr (std::is_signed_v<T>) {
    v.put(fmt::format("{}", static_cast<std::int64_t>(n)));
  } else {
    v.put(fmt::format("{}", static_cast<std::uint64_t>(n)));
  }
}

void show(View& v, float f) {
  // The shortest text that reads back as the same float; whole numbers keep a ".0" so they read as floats.
  std::string text = fmt::format("{}", f);
  // Only text made wholly of digits and minus signs gets the suffix: 100 becomes 100.0 and -2
  // becomes -2.0. 0.25 has its point already, and 1e-07, inf and nan contain letters, so they stay
  // as fmt wrote them.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  v.put(text);
}

// Quotes a text and puts a backslash before quotes and backslashes, so the closing quote can be
// told from one inside: the three characters a"b come out as "a\"b". Other characters, line breaks
// among them, pass unchanged. The result is built first and reaches the sink as a single write.
void show_text(View& v, std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  v.put(quoted);
}

// Every view, declared before the lists and handles that show them.
void show(View& v, const Material& m);
void show(View& v, const XModel& m);
void show(View& v, const GfxImage& i);
void show(View& v, const Shader& s);
// Not a template, so it wins over the generic handle overload for this type. That is why absent
// surface data shows as [] and not as None.
void show(View& v, const std::shared_ptr<const SurfaceData>& data);
void show(View& v, const Plane& p);
void show(View& v, const LodInfo& l);
void show(View& v, const BaseMat& b);
void show(View& v, const CollisionNode& n);
void show(View& v, const CollisionTree& t);
void show(View& v, const RigidVertList& r);
void show(View& v, const Surface& s);
void show(View& v, const CollisionTri& t);
void show(View& v, const CollisionSurface& c);
void show(View& v, const BoneInfo& b);
void show(View& v, const BrushSide& s);
void show(View& v, const Brush& b);
void show(View& v, const PhysGeom& g);
void show(View& v, const Water& w);
void show(View& v, const decltype(TextureDef::source)& source);
void show(View& v, const TextureDef& t);
void show(View& v, const ConstantDef& c);
void show(View& v, const VertexDecl& d);
void show(View& v, const ShaderArgValue& value);
void show(View& v, const ShaderArg& a);
void show(View& v, const Pass& p);
void show(View& v, const VelFrame& f);
void show(View& v, const VelSample& s);
void show(View& v, const VisState& s);
void show(View& v, const VisSample& s);
void show(View& v, const DecalMaterials& d);
void show(View& v, const FxTrailDef& t);
void show(View& v, const FxVisuals& visuals);
void show(View& v, const FxElemDef& e);

template <class... F>
void record(View& v, std::string_view name, const F&... fields);

template <class T>
void show(View& v, const std::vector<T>& list);
template <class T, std::size_t N>
void show(View& v, const std::array<T, N>& list);
// More specialized than the handle template below, so a shared list is chosen here and shows
// without a Some( ) around it.
template <class T>
void show(View& v, const std::shared_ptr<const std::vector<T>>& list);
template <class T>
void show(View& v, const std::shared_ptr<const T>& handle);
void show(View& v, const SharedText& text);
template <class T>
void show(View& v, const Range<T>& r);

// Assets of their own, known by name.
template <class T>
  requires requires(const T& t) { t.name; }
// Stops the walk at an asset: whatever else the asset holds, one field is written. The name goes
// through show() like other fields, so a material without a name reads Material { name: None }.
void show_named(View& v, std::string_view kind, const T& asset) {
  record(v, kind, field("name", asset.name));
}
void show(View& v, const Material& m) { show_named(v, "Material", m); }
void show(View& v, const XModel& m) { show_named(v, "XModel", m); }
void show(View& v, const GfxImage& i) { show_named(v, "GfxImage", i); }
void show(View& v, const Shader& s) { show_named(v, "Shader", s); }

// Elements go back through show(), so lists nest and an absent handle inside a list keeps its
// place as None. The separator is written before each element but the first, which leaves an empty
// list as [].
template <class T>
void show(View& v, const std::vector<T>& list) {
  v.put("[");
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) v.put(", ");
    show(v, list[i]);
  }
  v.put("]");
}

// The length is part of the type, so all N elements show even when they were never filled in: a
// default 2 by 3 group of integers reads [[0, 0, 0], [0, 0, 0]].
template <class T, std::size_t N>
void show(View& v, const std::array<T, N>& list) {
  v.put("[");
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) v.put(", ");
    show(v, list[i]);
  }
  v.put("]");
}

// Shared arrays are never absent: an empty one is an empty list.
template <class T>
void show(View& v, const std::shared_ptr<const std::vector<T>>& list) {
  // A null pointer and a pointer to an empty vector give the same text, so a view cannot tell them
  // apart.
  if (list) {
    show(v, *list);
  } else {
    v.put("[]");
  }
}

// What follows Some( is up to the overload for T: a Plane is written out with its fields, a
// Material stops at its name.
template <class T>
void show(View& v, const std::shared_ptr<const T>& handle) {
  if (!handle) {
    v.put("None");
    return;
  }
  v.put("Some(");
  show(v, *handle);
  v.put(")");
}

// Texts take this overload so that their characters come out quoted. An empty text shows as
// Some("") and an absent one as None, so the two stay distinct.
void show(View& v, const SharedText& text) {
  if (!text) {
    v.put("None");
    return;
  }
  v.put("Some(");
  show_text(v, *text);
  v.put(")");
}

// Expands the fields with a fold over the comma operator, which runs them left to right, so the
// text keeps the order of the arguments. Braces, labels and separators are separate writes; a sink
// that counts its writes, as the test's failing sink does, sees a change if they are merged.
template <class... F>
void record(View& v, std::string_view name, const F&... fields) {
  v.put(name);
  v.put(" { ");
  bool first = true;
  (
      [&] {
        // first is shared by all the expanded calls through the reference capture; it keeps a
        // separator from appearing right after the opening brace.
        if (!first) v.put(", ");
        first = false;
        v.put(fields.name);
        v.put(": ");
        show(v, fields.value);
      }(),
      ...);
  v.put(" }");
}

// A choice carrying one value.
template <class T>
void alternative(View& v, std::string_view name, const T& value) {
  // The value picks its own form inside the parentheses, so a hash of 0xABCD reads NameHash(43981)
  // and a shared literal reads Literal(Some([...])).
  v.put(name);
  v.put("(");
  show(v, value);
  v.put(")");
}

template <class T>
void show(View& v, const Range<T>& r) {
  // Both ends go through the overload for T, so the same range of 1 and 2 reads base: 1,
  // amplitude: 2 for integers and base: 1.0, amplitude: 2.0 for floats.
  record(v, "Range", field("base", r.base), field("amplitude", r.amplitude));
}

// Surface bytes are kept whole; they show as the list of their bytes.
void show(View& v, const std::shared_ptr<const SurfaceData>& data) {
  // Stands in for absent data so that one call handles both cases; being static, it is built once,
  // on first use.
  static const std::vector<std::uint8_t> kNone;
  show(v, data ? data->bytes : kNone);
}

// The record views from here on list their members by hand. A member added to a struct stays out
// of the text until it gets a field() here, and moving a field() changes the output that the tests
// compare.
void show(View& v, const Plane& p) {
  record(v, "Plane", field("normal", p.normal), field("dist", p.dist), field("kind", p.kind),
         field("sign_bits", p.sign_bits));
}

void show(View& v, const LodInfo& l) {
  record(v, "LodInfo", field("dist", l.dist), field("surf_count", l.surf_count), field("surf_index", l.surf_index),
         field("part_bits", l.part_bits), field("lod", l.lod), field("smc_index_plus_one", l.smc_index_plus_one),
         field("smc_alloc_bits", l.smc_alloc_bits));
}

void show(View& v, const BaseMat& b) {
  record(v, "BaseMat", field("quat", b.quat), field("trans", b.trans), field("trans_weight", b.trans_weight));
}

void show(View& v, const CollisionNode& n) {
  record(v, "CollisionNode", field("mins", n.mins), field("maxs", n.maxs), field("child_begin", n.child_begin),
         field("child_count", n.child_count));
}

void show(View& v, const CollisionTree& t) {
  record(v, "CollisionTree", field("trans", t.trans), field("scale", t.scale), field("nodes", t.nodes),
         field("leafs", t.leafs));
}

// The collision tree is written out inside its run, nodes included, or shows as None when the run
// has no tree.
void show(View& v, const RigidVertList& r) {
  record(v, "RigidVertList", field("bone_offset", r.bone_offset), field("vert_count", r.vert_count),
         field("tri_offset", r.tri_offset), field("tri_count", r.tri_count), field("collision_tree", r.collision_tree));
}

// This view grows with the data: the rigid runs bring their trees along, and verts prints a
// decimal number per byte, so the bytes 1, 2, 3 become [1, 2, 3]. Expect long lines for real
// surfaces.
void show(View& v, const Surface& s) {
  record(v, "Surface", field("tile_mode", s.tile_mode), field("deformed", s.deformed), field("vert_count", s.vert_count),
         field("tri_count", s.tri_count), field("zone_handle", s.zone_handle), field("base_tri_index", s.base_tri_index),
         field("base_vert_index", s.base_vert_index), field("blend_counts", s.blend_counts), field("blends", s.blends),
         field("vert_list", s.vert_list), field("part_bits", s.part_bits), field("verts", s.verts),
         field("tri_indices", s.tri_indices));
}

void show(View& v, const CollisionTri& t) {
  record(v, "CollisionTri", field("plane", t.plane), field("svec", t.svec), field("tvec", t.tvec));
}

void show(View& v, const CollisionSurface& c) {
  record(v, "CollisionSurface", field("tris", c.tris), field("mins", c.mins), field("maxs", c.maxs),
         field("bone_index", c.bone_index), field("contents", c.contents), field("surface_flags", c.surface_flags));
}

void show(View& v, const BoneInfo& b) {
  record(v, "BoneInfo", field("bounds", b.bounds), field("offset", b.offset), field("radius_squared", b.radius_squared));
}

void show(View& v, const BrushSide& s) {
  record(v, "BrushSide", field("plane", s.plane), field("material_num", s.material_num),
         field("first_adjacent_side_offset", s.first_adjacent_side_offset), field("edge_count", s.edge_count));
}

// Sides are expanded with the plane each refers to, so a brush inside a PhysGeom brings two more
// levels of records into the same line.
void show(View& v, const Brush& b) {
  record(v, "Brush", field("mins", b.mins), field("contents", b.contents), field("maxs", b.maxs),
         field("sides", b.sides), field("axial_material_num", b.axial_material_num),
         field("base_adjacent_side", b.base_adjacent_side),
         field("first_adjacent_side_offsets", b.first_adjacent_side_offsets), field("edge_count", b.edge_count),
         field("planes", b.planes));
}

void show(View& v, const PhysGeom& g) {
  record(v, "PhysGeom", field("brush", g.brush), field("kind", g.kind), field("orientation", g.orientation),
         field("offset", g.offset), field("half_lengths", g.half_lengths));
}

void show(View& v, const Water& w) {
  record(v, "Water", field("float_time", w.float_time), field("m", w.m), field("n", w.n), field("lx", w.lx),
         field("lz", w.lz), field("gravity", w.gravity), field("wind_velocity", w.wind_velocity),
         field("wind_direction", w.wind_direction), field("amplitude", w.amplitude),
         field("code_constant", w.code_constant), field("h0", w.h0), field("w_term", w.w_term),
         field("image", w.image));
}

void show(View& v, const decltype(TextureDef::source)& source) {
  // Chosen by position, so the order of the alternatives in TextureDef::source matters here:
  // swapping them would swap the labels without a compile error. A third alternative would need
  // its own branch, because std::get<1> throws when another one is held.
  if (source.index() == 0) {
    alternative(v, "Image", std::get<0>(source));
  } else {
    alternative(v, "Water", std::get<1>(source));
  }
}

void show(View& v, const TextureDef& t) {
  record(v, "TextureDef", field("name_hash", t.name_hash), field("name_start", t.name_start),
         field("name_end", t.name_end), field("sampler_state", t.sampler_state), field("semantic", t.semantic),
         field("source", t.source));
}

void show(View& v, const ConstantDef& c) {
  record(v, "ConstantDef", field("name_hash", c.name_hash), field("name", c.name), field("literal", c.literal));
}

void show(View& v, const VertexDecl& d) {
  record(v, "VertexDecl", field("stream_count", d.stream_count), field("has_optional_source", d.has_optional_source),
         field("is_loaded", d.is_loaded), field("routing", d.routing));
}

void show(View& v, const ShaderArgValue& value) {
  // The alternative's type picks the branch at compile time. The last branch takes whatever the
  // tests above it leave, and it compiles only for a type with a hash member, so a new alternative
  // without one is reported by the compiler.
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_same_v<A, ShaderArgLiteral>) {
          alternative(v, "Literal", alt.value);
        } else if constexpr (std::is_same_v<A, ShaderArgCodeConst>) {
          // Three values need labels, so this alternative is shown as a record; the others hold
          // one value and use parentheses.
          record(v, "CodeConst", field("index", alt.index), field("first_row", alt.first_row),
                 field("row_count", alt.row_count));
        } else if constexpr (std::is_same_v<A, ShaderArgCodeSampler>) {
          alternative(v, "CodeSampler", alt.sampler);
        } else {
          alternative(v, "NameHash", alt.hash);
        }
      },
      value);
}

void show(View& v, const ShaderArg& a) {
  // kind stays a plain number, while the label in value comes from the alternative held. The two
  // are read from separate members and are not compared here.
  record(v, "ShaderArg", field("kind", a.kind), field("dest", a.dest), field("value", a.value));
}

void show(View& v, const Pass& p) {
  record(v, "Pass", field("vertex_decl", p.vertex_decl), field("vertex_shader", p.vertex_shader),
         field("pixel_shader", p.pixel_shader), field("per_prim_arg_count", p.per_prim_arg_count),
         field("per_obj_arg_count", p.per_obj_arg_count), field("stable_arg_count", p.stable_arg_count),
         field("custom_sampler_flags", p.custom_sampler_flags), field("args", p.args));
}

void show(View& v, const VelFrame& f) {
  record(v, "VelFrame", field("velocity", f.velocity), field("total_delta", f.total_delta));
}

void show(View& v, const VelSample& s) { record(v, "VelSample", field("local", s.local), field("world", s.world)); }

void show(View& v, const VisState& s) {
  record(v, "VisState", field("color", s.color), field("rotation_delta", s.rotation_delta),
         field("rotation_total", s.rotation_total), field("size", s.size), field("scale", s.scale));
}

void show(View& v, const VisSample& s) {
  record(v, "VisSample", field("base", s.base), field("amplitude", s.amplitude));
}

// Adds no name of its own, so a decal's materials show as a bare list and a set of decals as a
// list of lists: Decals([[Some(Material { ... }), None]]).
void show(View& v, const DecalMaterials& d) { show(v, d.materials); }

void show(View& v, const FxTrailDef& t) {
  record(v, "FxTrailDef", field("scroll_time_msec", t.scroll_time_msec), field("repeat_dist", t.repeat_dist),
         field("split_dist", t.split_dist), field("verts", t.verts), field("indices", t.indices));
}

void show(View& v, const FxVisuals& visuals) {
  // A default FxVisuals holds FxNoVisuals and prints None, the same word an absent handle gets.
  // The final branch needs nothing but a list member, so a new alternative that has one would
  // compile and be labelled Decals unless it gets its own test.
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_same_v<A, FxNoVisuals>) {
          v.put("None");
        } else if constexpr (std::is_same_v<A, FxMaterials>) {
          alternative(v, "Materials", alt.list);
        } else if constexpr (std::is_same_v<A, FxModels>) {
          alternative(v, "Models", alt.list);
        } else if constexpr (std::is_same_v<A, FxSounds>) {
          alternative(v, "Sounds", alt.list);
        } else if constexpr (std::is_same_v<A, FxEffects>) {
          alternative(v, "Effects", alt.list);
        } else {
          alternative(v, "Decals", alt.list);
        }
      },
      visuals);
}

// The effects started on death, impact or emission are named by texts, so the view does not
// descend into other effects. The trail is a handle and is written out in full when present.
void show(View& v, const FxElemDef& e) {
  record(v, "FxElemDef", field("flags", e.flags), field("spawn", e.spawn), field("spawn_range", e.spawn_range),
         field("fade_in_range", e.fade_in_range), field("fade_out_range", e.fade_out_range),
         field("spawn_frustum_cull_radius", e.spawn_frustum_cull_radius), field("spawn_delay_msec", e.spawn_delay_msec),
         field("life_span_msec", e.life_span_msec), field("spawn_origin", e.spawn_origin),
         field("spawn_offset_radius", e.spawn_offset_radius), field("spawn_offset_height", e.spawn_offset_height),
         field("spawn_angles", e.spawn_angles), field("angular_velocity", e.angular_velocity),
         field("initial_rotation", e.initial_rotation), field("gravity", e.gravity),
         field("reflection_factor", e.reflection_factor), field("atlas", e.atlas),
         field("atlas_entry_count", e.atlas_entry_count), field("elem_type", e.elem_type),
         field("vel_samples", e.vel_samples), field("vis_samples", e.vis_samples), field("visuals", e.visuals),
         field("coll_mins", e.coll_mins), field("coll_maxs", e.coll_maxs), field("effect_on_impact", e.effect_on_impact),
         field("effect_on_death", e.effect_on_death), field("effect_emitted", e.effect_emitted),
         field("emit_dist", e.emit_dist), field("emit_dist_variance", e.emit_dist_variance), field("trail", e.trail),
         field("sort_order", e.sort_order), field("lighting_frac", e.lighting_frac),
         field("use_item_clip", e.use_item_clip));
}

// The one place where a View is made, so each render() call starts with a clear status and a
// failure in one view cannot silence the next.
template <class T>
ViewResult render_with(TextSink& sink, const T& value) {
  View v(sink);
  show(v, value);
  return v.status();
}

}  // namespace

// These overloads are the entry points view_text() chooses from. A record with a show() but no
// render(), such as Brush or Plane, can be seen only inside another record. The parameter hides
// the record() helper in these bodies, so the formatting belongs in show().
ViewResult render(TextSink& sink, const LodInfo& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const BaseMat& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const Surface& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const RigidVertList& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const CollisionNode& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const CollisionSurface& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const CollisionTri& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const BoneInfo& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const PhysGeom& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const BrushSide& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const TextureDef& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const ConstantDef& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const Pass& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const ShaderArg& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const ShaderArgValue& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const VelFrame& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const VelSample& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const VisState& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const VisSample& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const FxVisuals& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const FxElemDef& record) { return render_with(sink, record); }
// show() for Range is a template, but an entry point is not: a range over another element type
// needs its own overload here and in the header.
ViewResult render(TextSink& sink, const Range<float>& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const Range<std::int32_t>& record) { return render_with(sink, record); }
ViewResult render(TextSink& sink, const Range<Vec3f>& record) { return render_with(sink, record); }

}  // namespace assets::zone
