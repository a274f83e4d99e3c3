// The listen server's script debug lines and texts on the client's frame. The lists are shared with the
// listen-server thread; this takes their one lock, hands them to the frame's debug drawer and keeps what it
// drew. A poisoned lock draws nothing. `draw_script_debug` is the drawing itself: each point goes through
// the view-projection, what lies behind the near limit (w below 0.5) is cut away, and lines and texts are
// drawn over the world, never depth tested.
//
//   hud::debug::DebugDrawCounts counts;                    // the frame sets the slot to zeros first
//   hud::debug::draw_shared_debug(counts, drawer);
#pragma once

#include <array>
#include <cstdint>

#include "client/listen/debug_lists.h"
#include "client/ui/draw.h"

namespace hud::debug {

struct DebugDrawCounts {
  std::uint32_t lines = 0;
  std::uint32_t texts = 0;
  bool operator==(const DebugDrawCounts&) const = default;
};

// Draws the locked lists for the frame and says how many lines and texts it drew.
class DebugDrawer {
 public:
  virtual ~DebugDrawer() = default;
  virtual DebugDrawCounts draw(const listen::DebugDrawLists& lists) = 0;
};

// Under the lists' lock: the drawer's counts into `slot`, or the slot unchanged when the lock is poisoned.
void draw_shared_debug(DebugDrawCounts& slot, DebugDrawer& drawer,
                       listen::SharedDebugLists& lists = listen::shared_debug_lists());

// The frame's view as the debug drawing needs it: drawn only when both flags are set.
struct DebugView {
  bool present = false;
  bool debug_draw = false;
  std::array<std::array<float, 4>, 4> view_projection{};  // four rows; clip = x·row0 + y·row1 + z·row2 + row3
};

struct DebugScreen {
  float width = 0;  // pixels
  float height = 0;
  float ui_scale = 1;
  float font_scale = 1;  // the font choice's screen scale
};

inline constexpr float kNearW = 0.5f;
inline constexpr std::int64_t kDepthTestIssue = 515;

// Draws the lists over the world; the counts of lines and texts drawn.
DebugDrawCounts draw_script_debug(ui::DrawContext& ctx, const ui::UiState& ui, const DebugView& view,
                                  const DebugScreen& screen, const listen::DebugDrawLists& lists);

}  // namespace hud::debug
