#include "client/hud/debug.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace hud::debug {
namespace {

class CountingDrawer final : public DebugDrawer {
 public:
  DebugDrawCounts draw(const listen::DebugDrawLists& lists) override {
    ++calls;
    return {static_cast<std::uint32_t>(lists.lines.size()), static_cast<std::uint32_t>(lists.texts.size())};
  }
  int calls = 0;
};

server::script::DebugDraw published(std::size_t lines, std::size_t texts) {
  server::script::DebugDraw draw;
  draw.published_lines.resize(lines);
  draw.published_texts.resize(texts);
  return draw;
}

TEST(SharedDebug, DrawsThePublishedCopyUnderTheLock) {
  listen::SharedDebugLists lists;
  listen::publish_debug(lists, published(3, 2));
  CountingDrawer drawer;
  DebugDrawCounts slot;
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{3, 2}));
  listen::publish_debug(lists, published(0, 1));
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{0, 1}));
}

TEST(SharedDebug, FailureWhileTheServerThreadHoldsTheLockLeavesZeroCounts) {
  listen::SharedDebugLists lists;
  listen::publish_debug(lists, published(4, 4));
  std::jthread server_thread([&] {
    try {
      auto held = lists.lock();
      held->lines.emplace_back();
      throw std::runtime_error("script builtin failed half-way");
    } catch (const std::exception&) {
    }
  });
  server_thread.join();

  CountingDrawer drawer;
  DebugDrawCounts slot;  // the frame's zeros
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{0, 0}));
  EXPECT_EQ(drawer.calls, 0);
  // Later frames and later publishing change nothing.
  listen::publish_debug(lists, published(1, 1));
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{0, 0}));
}

}  // namespace
}  // namespace hud::debug
