/*
 * Tests the map completion first by calling it directly with each outcome, then through real map
 * requests on a GPU device. Both parts look at the status value and at the reference count of its
 * shared pointer, which shows whether the completion has let go.
 */
#include "client/video/readback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "testkit/gpu/gpu.h"

namespace video {
namespace {

namespace gpuapi = render::gpuapi;
using gpuapi::MapStatus;

TEST(ReadbackMap, TheOutcomeSetsTheStatusOnceAndLetsItGo) {
  struct Case {
    MapStatus outcome;
    std::uint8_t status;
  };
  const Case cases[] = {{MapStatus::Success, kSlotMapped},
                        {MapStatus::Aborted, kSlotMapFailed},
                        {MapStatus::DeviceLost, kSlotMapFailed},
                        {MapStatus::ValidationError, kSlotMapFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    // Starts at 7, which is neither result value, so an untouched status can be told from a
    // written one.
    const auto status = std::make_shared<SlotStatus>(7);
    gpuapi::MapCallback done = map_done(status);
    // One reference is the test's own and the other is held by the completion.
    EXPECT_EQ(status.use_count(), 2);
    EXPECT_EQ(status->load(), 7);  // the recorder's value until the outcome is known
    done(c.outcome);
    EXPECT_EQ(status->load(), c.status);
    EXPECT_EQ(status.use_count(), 1);
    // A second report changes nothing.
    status->store(9);
    // The opposite outcome is reported, so a second write would show whichever case is running.
    done(c.outcome == MapStatus::Success ? MapStatus::Aborted : MapStatus::Success);
    EXPECT_EQ(status->load(), 9);
  }
}

class ReadbackMapOnGpu : public testkit::gpu::GpuTest {};

TEST_F(ReadbackMapOnGpu, EveryRequestEndsWithOneStatusAndNoReference) {
  const gpuapi::Device& device = context->device;
  auto slot = device.create_buffer({.label = "slot", .size = 64, .usage = gpuapi::BufferUsage::MapRead | gpuapi::BufferUsage::CopyDst});
  auto unmappable = device.create_buffer({.label = "no map", .size = 64, .usage = gpuapi::BufferUsage::CopyDst});
  ASSERT_TRUE(slot && unmappable);

  const auto mapped = std::make_shared<SlotStatus>(0);
  request_map(*slot, 32, mapped);
  // No outcome has arrived yet: the device is polled only further down.
  EXPECT_EQ(mapped->load(), 0);
  // The same buffer again before the first finished: refused at once, reported through the completion.
  const auto refused_again = std::make_shared<SlotStatus>(0);
  request_map(*slot, 32, refused_again);
  // A buffer that cannot be mapped for reading.
  const auto refused = std::make_shared<SlotStatus>(0);
  request_map(*unmappable, 32, refused);
  // Waits for the submitted work, after which the first map must have completed.
  device.poll(gpuapi::PollType::Wait);

  EXPECT_EQ(mapped->load(), kSlotMapped);
  EXPECT_EQ(refused_again->load(), kSlotMapFailed);
  EXPECT_EQ(refused->load(), kSlotMapFailed);
  // The loop goes over pointers because copying the shared pointers would raise the counts under
  // test.
  for (const auto* status : {&mapped, &refused_again, &refused}) EXPECT_EQ(status->use_count(), 1);
  EXPECT_TRUE(slot->mapped_range(0, 32).has_value());
  EXPECT_EQ(uncaught->take().size(), 2u);  // the two refusals
  slot->unmap();
}

TEST_F(ReadbackMapOnGpu, ALostDeviceFailsTheRequest) {
  const gpuapi::Device& device = context->device;
  auto slot = device.create_buffer({.label = "slot", .size = 64, .usage = gpuapi::BufferUsage::MapRead | gpuapi::BufferUsage::CopyDst});
  ASSERT_TRUE(slot);
  // The loss comes before the request, so the map can only fail; one non-waiting poll must be
  // enough to deliver that outcome.
  testkit::gpu::lose(*context);
  const auto status = std::make_shared<SlotStatus>(0);
  request_map(*slot, 64, status);
  device.poll(gpuapi::PollType::Poll);
  EXPECT_EQ(status->load(), kSlotMapFailed);
  EXPECT_EQ(status.use_count(), 1);
}

}  // namespace
}  // namespace video
