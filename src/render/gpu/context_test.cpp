/*
 * Checks how a GPU context is made, described and used for buffers, and how it remembers errors
 * and the loss of its device. The GpuInit tests need no fixture, while the others work on the
 * `context` their fixture provides, either with default options or with features and limits masked
 * away. The error tests follow one shared record: record_error adds to it, peek_errors reads it in
 * place, and take_errors and failure_report empty it. A lost device cannot be used again, so the
 * loss test checks ordinary reports first.
 */
#include "render/gpu/context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/gpu/gpu.h"

namespace render::gpu {
namespace {

class GpuContextTest : public testkit::gpu::GpuTest {};

TEST(GpuInit, FormatsBothKinds) {
  EXPECT_EQ(format_init_error({GpuInitErrorKind::NoAdapter, "none here"}), "no suitable GPU adapter: none here");
  EXPECT_EQ(format_init_error({GpuInitErrorKind::NoDevice, "refused"}), "cannot create the GPU device: refused");
}

// The null second argument asks for a context without a surface, so the back end alone decides the
// outcome. Only the start of the text is compared, which leaves the wording inside the parentheses
// free.
TEST(GpuInit, ABackEndOtherThanVulkanFindsNoAdapter) {
  for (std::string_view option : {"gl", "dx12", "metal", "webgpu"}) {
    SCOPED_TRACE(option);
    auto context = new_context(gpuapi::Instance::create({.backends = gpuapi::backends_from_list(option)}), nullptr);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().kind, GpuInitErrorKind::NoAdapter);
    EXPECT_TRUE(context.error().text().starts_with("no suitable GPU adapter: no adapter on the back ends asked for ("))
        << context.error().text();
  }
}

TEST_F(GpuContextTest, DescribesLavapipe) {
  const GpuDescription d = describe(*context);
  EXPECT_EQ(d.backend, "vulkan");
  EXPECT_EQ(d.device_type, "cpu");
  EXPECT_NE(d.name.find("llvmpipe"), std::string::npos);
  EXPECT_TRUE(d.driver.starts_with("llvmpipe Mesa")) << d.driver;
  // Vectors compare in order, so a feature that is added, missing or moved fails here.
  EXPECT_EQ(d.features, (std::vector<std::string>{"texture-compression-bc", "timestamp-query",
                                                   "texture-adapter-specific-format-features"}));
  EXPECT_EQ(d.max_bind_groups, 4u);
  EXPECT_GE(d.max_texture_dimension_2d, 8192u);
  EXPECT_TRUE(context->block_compression);
  EXPECT_TRUE(context->timestamps);
  EXPECT_TRUE(context->first_instance_draws);
}

class GpuWeakContext : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options o;
    o.mask.hidden_features = gpuapi::Features::TextureCompressionBc | gpuapi::Features::TimestampQuery;
    // With a limit of 64 bytes, a tiny buffer is enough to go over it.
    o.mask.max_buffer_size = 64;
    return o;
  }
};

TEST_F(GpuWeakContext, AdaptsToAWeakerAdapter) {
  EXPECT_FALSE(context->block_compression);
  EXPECT_FALSE(context->timestamps);
  EXPECT_EQ(describe(*context).features, std::vector<std::string>{"texture-adapter-specific-format-features"});
  // The limit is compared with the rounded size: 65 bytes become 17 words, so the message names 68
  // rather than 65.
  auto buffer = create_buffer_init(*context, "big", std::vector<std::byte>(65), gpuapi::BufferUsage::Vertex);
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error().message, "the buffer 'big' needs 68 bytes, over the device's limit of 64");
}

TEST_F(GpuContextTest, BuffersWithContentsRoundUpToWholeWords) {
  struct Case {
    std::optional<std::string_view> label;
    std::size_t bytes;
    std::uint64_t size;
    std::string_view name;
  };
  // Empty contents still get one word, 5 bytes grow to 8, and 8 stay as they are. A missing label
  // reads back as "unnamed".
  const Case cases[] = {{std::nullopt, 0, 4, "unnamed"}, {"five", 5, 8, "five"}, {"eight", 8, 8, "eight"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<std::byte> bytes(c.bytes);
    // Values count from 1, so no data byte is zero and the padding can be told from the contents.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(static_cast<std::uint8_t>(i + 1));
    auto buffer = create_buffer_init(*context, c.label, bytes, gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopySrc);
    ASSERT_TRUE(buffer) << buffer.error().message;
    EXPECT_EQ(buffer->size(), c.size);
    EXPECT_EQ(buffer->label(), c.name);
    std::vector<std::byte> expected = bytes;
    // The added bytes are zero: the five-byte case expects 1, 2, 3, 4, 5, 0, 0, 0.
    expected.resize(c.size);
    EXPECT_EQ(testkit::gpu::read_buffer(context->device, *buffer, 0, c.size), expected) << "the bytes after the data stay zero";
  }
}

TEST_F(GpuContextTest, KeepsEightErrorsBetweenTakes) {
  for (int i = 1; i <= 9; ++i) record_error(*context, "error " + std::to_string(i));
  const auto kept = peek_errors(*context);
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept.back(), "error 8") << "the ninth is not kept";
  EXPECT_EQ(take_errors(*context), kept);
  EXPECT_TRUE(peek_errors(*context).empty());
  // A second round of nine shows that taking the errors makes room for eight more.
  for (int i = 1; i <= 9; ++i) record_error(*context, "again " + std::to_string(i));
  EXPECT_EQ(take_errors(*context).size(), 8u);
}

TEST_F(GpuContextTest, AFailureReportAfterALossCarriesTheLossThenTheErrors) {
  record_error(*context, "first\nof two lines ");
  record_error(*context, "  second");
  // Line breaks become spaces and outer blanks are trimmed, so the report stays on one line.
  // Making it also empties the record, which is why neither error returns in the next report.
  EXPECT_EQ(failure_report(*context, "the frame failed"), "the frame failed; first of two lines; second");
  record_error(*context, "third");
  testkit::gpu::lose(*context);
  EXPECT_EQ(recorded_lost_reason(*context), "Destroyed: the device was destroyed");
  // Recorded once the loss is known, this error is left out of the report below, while "third",
  // recorded before it, is kept.
  record_error(*context, "after the loss");
  EXPECT_EQ(failure_report(*context, "the frame failed"),
            "the frame failed; the graphics device was lost (Destroyed: the device was destroyed); third");
  EXPECT_EQ(failure_report(*context, "again"), "again; the graphics device was lost (Destroyed: the device was destroyed)")
      << "the errors went with the first report";
  EXPECT_EQ(poll_lost_reason(*context), wait_lost_reason(*context));
  // Even empty contents need a buffer, so the call reaches the lost device and returns the reason
  // as an error.
  auto buffer = create_buffer_init(*context, "late", {}, gpuapi::BufferUsage::Vertex);
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error().message, "cannot create the buffer 'late': the device was lost (Destroyed: the device was destroyed)");
}

TEST_F(GpuContextTest, AHeadlessContextKeepsNoUncaughtErrors) {
  // A context of its own, whose device keeps the handler new_context gave it.
  auto headless = testkit::gpu::headless_context();
  ASSERT_TRUE(headless);
  auto buffer = headless->device.create_buffer({.label = "small", .size = 4, .usage = gpuapi::BufferUsage::CopyDst});
  ASSERT_TRUE(buffer);
  const std::uint32_t words[2] = {1, 2};
  // Eight bytes go into a buffer of four, which raises an error that no caller receives. Without a
  // surface it goes to the log, and the context's own record stays empty.
  const auto events = logging::capture_events([&] { headless->queue.write_buffer(*buffer, 0, std::as_bytes(std::span(words))); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].message, "uncaptured GPU error");
  EXPECT_TRUE(peek_errors(*headless).empty());
  EXPECT_FALSE(poll_lost_reason(*headless));
}

}  // namespace
}  // namespace render::gpu
