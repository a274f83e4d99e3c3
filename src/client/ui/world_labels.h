// Labels anchored in the world, drawn over the rendered scene: icons at world positions (a material by name
// or by index into the view's name table) and the names of players above their heads, faded with distance
// and led by their rank badge. Each frame also adds to a few statistics for the client's report.
//
//   ui::paint::draw_world_labels(ui, ctx, hud, view, labels, settings, stats);
//
// Client only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace ui::paint {

using Vec3 = std::array<float, 3>;

// The view of the frame being drawn, as the shell keeps it. A world point p maps to clip space as
// p.x × row 0 + p.y × row 1 + p.z × row 2 + row 3.
struct FrameView {
  bool valid = false;
  bool labels = false;
  std::array<std::array<float, 4>, 4> view_projection{};
  Vec3 origin{};
  std::vector<std::string> icon_names{};  // the names icons give by index
};

struct WorldIcon {
  std::optional<std::string> name{};
  std::uint16_t name_index = 0;  // into the view's name table, used when the name is absent
  Vec3 position{};
  float size = 0;
  std::uint8_t constant_size = 0;
};

struct OverheadName {
  std::string name{};
  Rgba colour{1, 1, 1, 1};
  Vec3 position{};
  bool counted = false;
  std::uint8_t rank = 0;
  std::uint8_t prestige = 0;
};

struct LabelLists {
  std::vector<WorldIcon> icons{};
  std::vector<OverheadName> names{};
};

struct LabelSettings {
  float near_distance = 0;
  float far_distance = 0;
  float far_alpha = 1;
  float text_scale = 0;
  float rank_icon_scale = 0;
  float rank_text_scale = 0;
  std::uint32_t font_id = 0;
  float min_icon_size = 0;  // in screen heights
};

struct LabelStatistics {
  std::set<std::string, std::less<>> icon_names{};
  std::uint64_t most_names_in_view = 0;
  std::uint64_t most_icons_drawn = 0;
  std::uint32_t counted_frames = 0;  // frames in which a counted name was in view
};

// A label is used only when its clip-space w is above this: in front of the camera.
inline constexpr float kNearestClipW = 0.001f;

// Nothing, statistics included, unless the view is valid and shows labels.
void draw_world_labels(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const FrameView& view,
                       const LabelLists& labels, const LabelSettings& settings, LabelStatistics& stats);

// The alpha of a name at distance r: 1 nearer than near, the far alpha beyond far, linear between.
float distance_fade(const LabelSettings& settings, float r);

}  // namespace ui::paint
