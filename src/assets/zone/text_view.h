// Field-by-field text views of zone records, for log lines and diagnostic reports:
//
//   LodInfo { dist: 100.0, surf_count: 1, ... }
//
// A record is its name and its fields in braces; a choice is its alternative's name with its value in
// parentheses (or its fields in braces, or nothing); an optional value is None or Some(value); groups and
// arrays are lists in brackets; texts are quoted. A shared record that is an asset of its own (a
// material, model, image or shader) is shown by its name only, so a view never repeats a whole
// material inside every record that uses it.
//
//   std::string line = zone::view_text(surface);
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "assets/zone/effect.h"
#include "assets/zone/material.h"
#include "assets/zone/physics.h"
#include "assets/zone/techset.h"
#include "assets/zone/xmodel.h"

namespace assets::zone {

// Where a view is written. A sink that fails says why; the view stops at its first failure and gives it
// back unchanged.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual std::expected<void, std::string> write(std::string_view text) = 0;
};

using ViewResult = std::expected<void, std::string>;

// The records with a view.
ViewResult render(TextSink& sink, const LodInfo& record);
ViewResult render(TextSink& sink, const BaseMat& record);
ViewResult render(TextSink& sink, const Surface& record);
ViewResult render(TextSink& sink, const RigidVertList& record);
ViewResult render(TextSink& sink, const CollisionNode& record);
ViewResult render(TextSink& sink, const CollisionSurface& record);
ViewResult render(TextSink& sink, const CollisionTri& record);
ViewResult render(TextSink& sink, const BoneInfo& record);
ViewResult render(TextSink& sink, const PhysGeom& record);
ViewResult render(TextSink& sink, const BrushSide& record);
ViewResult render(TextSink& sink, const TextureDef& record);
ViewResult render(TextSink& sink, const ConstantDef& record);
ViewResult render(TextSink& sink, const Pass& record);
ViewResult render(TextSink& sink, const ShaderArg& record);
ViewResult render(TextSink& sink, const ShaderArgValue& record);
ViewResult render(TextSink& sink, const VelFrame& record);
ViewResult render(TextSink& sink, const VelSample& record);
ViewResult render(TextSink& sink, const VisState& record);
ViewResult render(TextSink& sink, const VisSample& record);
ViewResult render(TextSink& sink, const FxVisuals& record);
ViewResult render(TextSink& sink, const FxElemDef& record);
ViewResult render(TextSink& sink, const Range<float>& record);
ViewResult render(TextSink& sink, const Range<std::int32_t>& record);
ViewResult render(TextSink& sink, const Range<Vec3f>& record);

// The view as one string.
template <class T>
std::string view_text(const T& record) {
  class StringSink final : public TextSink {
   public:
    std::expected<void, std::string> write(std::string_view text) override {
      out.append(text);
      return {};
    }
    std::string out;
  };
  StringSink sink;
  (void)render(sink, record);
  return std::move(sink.out);
}

}  // namespace assets::zone
