/*
 * Records rendered frames into an MP4 file without stalling the render loop. `start_recording`
 * sets up the encoder, a temporary file, two channels and the encoder thread. Each `poll` copies
 * at most one frame into a buffer of a small ring and asks for it to be mapped; `drain_readbacks`
 * lends mapped buffers to the thread through `frames`, and they return through `recycle` to be
 * filled again. `finish_recording` sends what is still pending, closes `frames`, joins the thread
 * and only then reads its result.
 */
#include "client/video/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "client/video/svt_encoder.h"
#include "logging/log.h"
#include "util/check.h"
#include "util/utf8.h"

namespace video {

namespace gpuapi = render::gpuapi;

namespace {

constexpr std::string_view kTarget = "orvik::video";

// These formats all take 4 bytes per pixel, which the row stride relies on, and differ in channel
// order only as far as the `bgra` flag can express.
bool accepted_format(gpuapi::TextureFormat format) {
  using F = gpuapi::TextureFormat;
  return format == F::Rgba8Unorm || format == F::Rgba8UnormSrgb || format == F::Bgra8Unorm || format == F::Bgra8UnormSrgb;
}

bool is_bgra(gpuapi::TextureFormat format) {
  return format == gpuapi::TextureFormat::Bgra8Unorm || format == gpuapi::TextureFormat::Bgra8UnormSrgb;
}

// A name of the recording's own beside the output, so that two recordings of one name never share a file.
std::filesystem::path part_path(const std::filesystem::path& path) {
  // The process id separates processes and the counter separates recordings within one: `a.mp4` in
  // process 120 becomes `a.mp4.120-0.part`, then `a.mp4.120-1.part`.
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path part = path;
  std::string suffix = ".";
  suffix += std::to_string(::getpid());
  suffix += '-';
  suffix += std::to_string(counter.fetch_add(1));
  suffix += ".part";
  part += suffix;
  return part;
}

// Frames still waiting for their map are lost and count both as reset and as dropped; frames
// already lent to the encoder thread do not. Clearing `source_format` makes the next `poll` build
// a new ring.
void reset_capture(VideoRecorder& r) {
  r.counters.gpu_reset += r.pending.size();
  r.counters.dropped += r.pending.size();
  r.pending.clear();
  r.free_slots.clear();
  for (const ReadbackSlot& slot : r.ring) slot.buffer.destroy();
  r.ring.clear();
  r.source_format.reset();
  r.scale.reset();
}

// Everything is built in locals and moved into the recorder only after the last step that can
// fail, so an error leaves it without a half-made ring.
std::expected<void, std::string> begin_capture(VideoRecorder& r, const gpuapi::Device& device, gpuapi::TextureFormat format) {
  if (!accepted_format(format)) return std::unexpected("unsupported recorder texture format " + std::string(gpuapi::format_name(format)));
  // At the recording's own size the pass would give back the source's codes unchanged (every weight 0), so
  // the surface is copied out as it is: no copy texture, no draw.
  std::optional<ScalePass> scale;
  if (r.source_width != r.width || r.source_height != r.height) {
    auto made = create_scale_pass(device, r.source_width, r.source_height, r.width, r.height, format);
    if (!made) return std::unexpected(made.error().text());
    scale = std::move(*made);
  }
  std::vector<ReadbackSlot> ring;
  for (std::size_t i = 0; i < kRingSlots; ++i) {
    auto buffer = device.create_buffer({.label = "video staging",
                                        .size = std::uint64_t{r.height} * r.stride,
                                        .usage = gpuapi::BufferUsage::CopyDst | gpuapi::BufferUsage::MapRead});
    if (!buffer) return std::unexpected(buffer.error().text());
    ring.push_back({*buffer, std::make_shared<SlotStatus>(0)});
  }
  r.source_format = format;
  r.bgra = is_bgra(format);
  r.scale = std::move(scale);
  r.ring = std::move(ring);
  // The new number lets `take_back` tell frames of this ring from late ones of an earlier ring,
  // whose indexes look the same.
  ++r.ring_number;
  // Every index of the ring has to be listed here, so a change of `kRingSlots` needs a change of
  // this line too.
  r.free_slots = {0, 1, 2, 3};
  return {};
}

// Only for a slot whose buffer is mapped. The unmap comes first because a listed slot may be the
// target of the next copy.
void release_slot(VideoRecorder& r, std::size_t index) {
  r.ring[index].buffer.unmap();
  r.free_slots.push_back(index);
}

// Collects, without waiting, the buffers the encoder thread is done with. Between `reset_capture`
// and the next `begin_capture` the ring number is still the old one, so the test for an empty ring
// is what rejects frames returning in that time.
void take_back(VideoRecorder& r) {
  while (auto frame = r.recycle->try_recv()) {
    // A frame of an earlier ring only held that ring's memory, which goes with the frame here.
    if (!frame->mapped || frame->mapped->ring != r.ring_number || r.ring.empty()) continue;
    ORVIK_CHECK(frame->mapped->index < r.ring.size(), "a lent frame of no ring slot came back");
    release_slot(r, frame->mapped->index);
  }
}

}  // namespace

VideoRecorder& VideoRecorder::operator=(VideoRecorder&& other) noexcept {
  if (this != &other) {
    // The recording this object held is stopped before its channels and thread are overwritten.
    abandon();
    last_slot = other.last_slot;
    first_slot = other.first_slot;
    frames = std::move(other.frames);
    recycle = std::move(other.recycle);
    path = std::move(other.path);
    encoder = std::move(other.encoder);
    outcome = std::move(other.outcome);
    abandoned = std::move(other.abandoned);
    ring = std::move(other.ring);
    free_slots = std::move(other.free_slots);
    pending = std::move(other.pending);
    ring_number = other.ring_number;
    scale = std::move(other.scale);
    source_width = other.source_width;
    source_height = other.source_height;
    width = other.width;
    height = other.height;
    counters = other.counters;
    source_format = other.source_format;
    fps = other.fps;
    stride = other.stride;
    bgra = other.bgra;
    encoder_gone = other.encoder_gone;
    size_changed = other.size_changed;
    failure = std::move(other.failure);
    request = std::move(other.request);
    // A moved-from optional still holds a value. Without the reset the other recorder's destructor
    // would enter `abandon` and use shared pointers that are now null.
    other.encoder.reset();
  }
  return *this;
}

VideoRecorder::~VideoRecorder() { abandon(); }

void VideoRecorder::abandon() {
  if (!encoder) return;
  // The threads stop at their next frame and delete the file; the wait is for at most the frame in hand.
  abandoned->store(true);
  // The flag has to be set before this, because `finish_recording` closes the same channel to end
  // a recording normally; a thread woken by the close must already see which of the two is meant.
  frames->close();
  recycle->close();
  encoder.reset();
}

nlohmann::ordered_json summary_json(const VideoSummary& s) {
  // A default-constructed JSON value is null, so a slot that never occurred appears as null and
  // not as 0.
  const auto slot = [](const std::optional<std::uint64_t>& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
  const std::string path = s.file.string();
  nlohmann::ordered_json j;
  // The JSON library throws when it serializes a string that is not valid UTF-8, and a file name
  // can be any bytes.
  j["file"] = util::is_valid_utf8(path) ? nlohmann::ordered_json(path) : nlohmann::ordered_json();
  j["frames"] = s.frames;
  j["dropped"] = s.dropped;
  j["bytes"] = s.bytes;
  j["width"] = s.width;
  j["height"] = s.height;
  j["fps"] = s.fps;
  j["source_width"] = s.source_width;
  j["source_height"] = s.source_height;
  j["ring_full"] = s.ring_full;
  j["queue_full"] = s.queue_full;
  j["map_failed"] = s.map_failed;
  j["gpu_reset"] = s.gpu_reset;
  j["pacing_missed"] = s.pacing_missed;
  j["first_slot"] = slot(s.first_slot);
  j["last_slot"] = slot(s.last_slot);
  j["first_encoded_slot"] = slot(s.first_encoded_slot);
  j["last_encoded_slot"] = slot(s.last_encoded_slot);
  j["duration_ticks"] = s.duration_ticks;
  return j;
}

std::expected<FittedSize, std::string> fit_size(std::uint32_t source_width, std::uint32_t source_height,
                                                std::uint32_t max_width, std::uint32_t max_height) {
  if (source_width < 2 || source_height < 2 || max_width < 2 || max_height < 2) {
    return std::unexpected(std::string("invalid recorder dimensions"));
  }
  // The smaller ratio keeps both sides within their limits, and the 1.0 prevents enlarging:
  // 2560x1440 into 1280x1280 has ratios 0.5 and 0.89 and becomes 1280x720.
  const double scale = std::min({double(max_width) / source_width, double(max_height) / source_height, 1.0});
  const auto side = [&](std::uint32_t source) {
    const double value = std::clamp(source * scale, 0.0, double(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(value);
  };
  const std::uint32_t width = side(source_width);
  const std::uint32_t height = side(source_height);
  // Shrinking can leave nothing of a narrow side: 4000x2 into 1000x1000 scales by 0.25, and the
  // height 0.5 truncates to 0.
  if (width < 2 || height < 2) return std::unexpected(std::string("recorder aspect is too extreme"));
  // Clearing the lowest bit makes both sides even, 1001x601 becoming 1000x600. The check before it
  // ensures that neither falls below 2.
  return FittedSize{width & ~1u, height & ~1u};
}

// Replaces whatever follows the last dot, so `take.1` becomes `take.mp4`, and a name without an
// extension gains one.
std::filesystem::path mp4_path(std::filesystem::path path) { return path.replace_extension("mp4"); }

// Rounds a row of 4-byte pixels up to a multiple of 256 bytes, which is 64 pixels. Width 1280
// gives exactly 5120; width 1278 gives 5112, cut to 4864 and raised to 5120.
std::uint32_t padded_bytes_per_row(std::uint32_t width) {
  return width % 64 == 0 ? width * 4 : ((width * 4) & ~0xFFu) + 256;
}

// Numbers the frame interval that a time falls into: 1.05 s at 30 fps is 31.5, so slot 31. Zero
// and negative times give slot 0.
std::uint64_t capture_slot(std::chrono::nanoseconds time, std::uint32_t fps) {
  const double seconds = double(time.count() / 1'000'000'000) + double(time.count() % 1'000'000'000) / 1e9;
  const double product = std::floor(seconds * fps);
  if (!(product > 0)) return 0;
  // The literal rounds to 2^64 as a double, so any value that passes on fits the cast, which would
  // otherwise be undefined.
  if (product >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(product);
}

std::expected<VideoRecorder, std::string> start_recording(const std::filesystem::path& path, std::uint32_t source_width,
                                                          std::uint32_t source_height, std::uint32_t max_width,
                                                          std::uint32_t max_height, std::uint32_t fps) {
  auto size = fit_size(source_width, source_height, max_width, max_height);
  if (!size) return std::unexpected(size.error());
  if (fps == 0) return std::unexpected(std::string("invalid recorder fps"));
  // `r.encoder` stays empty until the thread exists, so on the early returns below the destructor
  // does nothing and does not touch the unset channels.
  VideoRecorder r;
  r.path = mp4_path(path);
  r.width = size->width;
  r.height = size->height;
  r.fps = fps;
  r.source_width = source_width;
  r.source_height = source_height;
  r.stride = padded_bytes_per_row(r.width);

  auto encoder = make_svt_av1_encoder({r.width, r.height, fps, encoder_thread_count()});
  if (!encoder) return std::unexpected(encoder.error());
  EncoderJob job;
  job.track.track.width = r.width;
  job.track.track.height = r.height;
  job.track.track.fps = fps;
  // The record goes into `moov` only: when the header carries no OBU, the first packet's gives it.
  if (auto obu = sequence_header_after_record((*encoder)->container_header())) {
    job.track.track.av1c = mp4::av1c_record(*obu);
    job.track.has_av1c = true;
  }
  job.encoder = std::move(*encoder);

  // The file is created after the encoder, so an encoder that cannot be made leaves nothing on
  // disk. From here on each failure removes the partial file.
  auto file = mp4::File::create(part_path(r.path));
  if (!file) return std::unexpected(file.error());
  auto mdat = mp4::start_file(*file);
  if (!mdat) {
    std::error_code ignored;
    std::filesystem::remove(file->path(), ignored);
    return std::unexpected(mdat.error());
  }
  job.track.track.mdat_start = *mdat;
  // The first sample goes right behind the 8-byte `mdat` header.
  job.track.track.end_offset = *mdat + 8;
  job.file.emplace(std::move(*file));

  r.frames = std::make_shared<FrameChannel>(kFrameChannelCapacity);
  r.recycle = std::make_shared<RecycleChannel>(kRecycleChannelCapacity);
  r.abandoned = std::make_shared<std::atomic<bool>>(false);
  r.outcome = std::make_shared<EncoderOutcome>();
  job.frames = r.frames;
  job.recycle = r.recycle;
  job.width = r.width;
  job.height = r.height;
  job.stride = r.stride;
  job.final_path = r.path;
  job.abandoned = r.abandoned;
  // Copied now because the job, and the file in it, is moved into the thread's closure before a
  // failed thread start is caught.
  const std::filesystem::path part = job.file->path();
  try {
    // The thread stores its result in the shared `outcome`, which is read only after the join, so
    // it needs no lock.
    r.encoder.emplace("video-encoder", [outcome = r.outcome, job = std::make_shared<EncoderJob>(std::move(job))](std::stop_token) mutable {
      *outcome = encoder_thread(std::move(*job));
    });
  } catch (const std::system_error& e) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return std::unexpected(std::string(e.what()));
  }
  logging::info(kTarget, "video recording started",
                {{"path", r.path.string()}, {"width", r.width}, {"height", r.height}, {"fps", fps}});
  return r;
}

// Handles pending readbacks strictly in capture order and stops at the first whose map is still
// open, even if later ones are done, so the encoder gets increasing slots. With `blocking` it
// waits for room in the channel; without, a full channel costs the frame.
void drain_readbacks(VideoRecorder& r, bool blocking) {
  take_back(r);
  while (!r.pending.empty()) {
    // The pair is copied, not referenced, since `pop_front` destroys the element while both values
    // are still needed.
    const auto [index, slot] = r.pending.front();
    ReadbackSlot& readback = r.ring[index];
    const std::uint8_t state = readback.status->load();
    if (state != kSlotMapped && state != kSlotMapFailed) return;
    r.pending.pop_front();
    // Cleared before the slot can be used again; a leftover result would make the next request
    // look finished at once.
    readback.status->store(0);
    if (state == kSlotMapFailed) {
      // Goes to the free list directly because a failed map leaves nothing to unmap.
      r.free_slots.push_back(index);
      ++r.counters.map_failed;
      ++r.counters.dropped;
      continue;
    }
    auto mapped = readback.buffer.mapped_range();
    ORVIK_CHECK(mapped.has_value(), "a mapped readback has no mapped range");
    // Lent, not copied: the converter reads the mapped bytes on its own thread and sends the frame back.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(mapped->data()), mapped->size());
    VideoFrame frame{{}, slot, r.bgra, MappedReadback{bytes, readback.buffer.impl(), index, r.ring_number}};
    if (blocking) {
      if (!r.frames->send(std::move(frame))) {
        // A closed channel is not counted as a dropped frame. The flag makes `finish_recording`
        // return an error instead of a summary.
        r.encoder_gone = true;
        release_slot(r, index);
      }
      continue;
    }
    switch (r.frames->try_send(std::move(frame))) {
      case util::SendResult::Sent: break;
      case util::SendResult::Full:
        ++r.counters.queue_full;
        ++r.counters.dropped;
        release_slot(r, index);
        break;
      case util::SendResult::Closed:
        r.encoder_gone = true;
        release_slot(r, index);
        break;
    }
  }
}

void forget_gpu_frames(VideoRecorder& recorder) {
  // A set `source_format` means that a ring exists. The next `poll` builds a new one with the
  // device it is given.
  if (recorder.source_format) reset_capture(recorder);
}

void poll(VideoRecorder& r, const gpuapi::Device& device, const gpuapi::Queue& queue, const gpuapi::Texture& source,
          std::chrono::nanoseconds time) {
  if (r.failure) return;
  if (source.width() != r.source_width || source.height() != r.source_height) {
    // Frames at another size are neither captured nor counted; capture starts afresh once the size is back.
    if (r.source_format) reset_capture(r);
    r.size_changed = true;
    return;
  }
  const std::uint64_t slot = capture_slot(time, r.fps);
  // Takes at most one frame per slot: at 60 rendered frames a second and 30 fps about every second
  // call ends here.
  if (r.last_slot && slot <= *r.last_slot) return;
  // Counts the slots skipped between two calls, so going from 10 to 13 adds 2. The check above
  // guarantees that the subtraction cannot wrap. Time spent at another source size is left out.
  if (r.last_slot && !r.size_changed) r.counters.pacing_missed += slot - *r.last_slot - 1;
  r.size_changed = false;
  if (!r.first_slot) r.first_slot = slot;
  // Set before the capture is attempted, so a frame dropped below still uses up its slot and is
  // not tried again.
  r.last_slot = slot;

  if (!r.source_format) {
    if (auto begun = begin_capture(r, device, source.format()); !begun) {
      logging::warn(kTarget, "the video recording cannot go on", {{"error", begun.error()}});
      // This ends capturing for good: later calls return at the top, and `finish_recording`
      // reports the text.
      r.failure = begun.error();
      return;
    }
  }
  (void)device.poll(gpuapi::PollType::Poll);
  if (device.is_lost()) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "video_poll", kTarget, "the device poll failed during the video recording", {{"error", "the device is lost"}});
  }
  // Runs after the device poll, which may have completed maps, and before the free list is
  // checked, since it can put slots back on that list.
  drain_readbacks(r, false);
  if (r.free_slots.empty()) {
    ++r.counters.ring_full;
    ++r.counters.dropped;
    static logging::dedup::DedupSite site;
    logging::warn(site, "video_ring", kTarget, "the video readback ring is full; a frame was dropped");
    return;
  }
  const std::size_t index = r.free_slots.back();
  r.free_slots.pop_back();
  ReadbackSlot& readback = r.ring[index];
  auto encoder = device.create_command_encoder("video copy");
  // Recorded into the same command encoder ahead of the copy, which reads the scaled texture this
  // pass fills.
  if (r.scale) record_scale_pass(*r.scale, encoder, source);
  encoder.copy_texture_to_buffer({.texture = r.scale ? r.scale->scaled : source},
                                 {.buffer = readback.buffer, .layout = {.offset = 0, .bytes_per_row = r.stride, .rows_per_image = r.height}},
                                 {r.width, r.height, 1});
  queue.submit(encoder.finish());
  // Requested after the submit, so that the map covers the copy just queued.
  r.request(readback.buffer, readback.buffer.size(), readback.status);
  r.pending.emplace_back(index, slot);
}

// Owns the recorder, so the returns before the join abandon the recording through its destructor.
std::expected<VideoSummary, std::string> finish_recording(VideoRecorder r, const gpuapi::Device& device) {
  ORVIK_CHECK(r.encoder.has_value(), "finishing a recorder that was never started");
  while (!r.pending.empty()) {
    (void)device.poll(gpuapi::PollType::Wait);
    const std::size_t before = r.pending.size();
    drain_readbacks(r, true);
    // Each round must shorten the queue, otherwise the loop gives up.
    if (r.pending.size() == before) {
      // A wait for all work that completes no map would be waited for again forever.
      r.abandon();
      return std::unexpected(std::string(device.is_lost() ? "the device is lost" : "the GPU finished without completing the video readbacks"));
    }
  }
  r.frames->close();
  auto joined = r.encoder->join();
  // After a completed join the recorder counts as finished, and the destructor's `abandon` returns
  // at once.
  r.encoder.reset();
  if (!joined) return std::unexpected(std::string("encoder thread panicked"));
  ORVIK_CHECK(r.outcome->has_value(), "the encoder thread ended without a result");
  // The thread's own error is checked first because it tells more than the closed channel that
  // followed from it.
  if (!**r.outcome) return std::unexpected((*r.outcome)->error());
  if (r.encoder_gone) return std::unexpected(std::string("video encoder disconnected"));
  if (r.failure) return std::unexpected(*r.failure);
  const Mp4Result& result = r.outcome->value().value();
  VideoSummary s;
  s.file = r.path;
  s.frames = result.samples;
  s.dropped = r.counters.dropped;
  s.bytes = result.bytes;
  s.width = r.width;
  s.height = r.height;
  s.fps = r.fps;
  s.source_width = r.source_width;
  s.source_height = r.source_height;
  s.ring_full = r.counters.ring_full;
  s.queue_full = r.counters.queue_full;
  s.map_failed = r.counters.map_failed;
  s.gpu_reset = r.counters.gpu_reset;
  s.pacing_missed = r.counters.pacing_missed;
  s.first_slot = r.first_slot;
  s.last_slot = r.last_slot;
  s.first_encoded_slot = result.first_slot;
  s.last_encoded_slot = result.last_slot;
  // Both ends count: slots 10 to 13 last 4 ticks, as the last sample lasts one. With no sample
  // encoded the duration is 0.
  s.duration_ticks = result.first_slot && result.last_slot ? *result.last_slot - *result.first_slot + 1 : 0;
  logging::info(kTarget, "video recording finished",
                {{"path", r.path.string()}, {"frames", s.frames}, {"dropped", s.dropped}, {"bytes", s.bytes}});
  r.recycle->close();
  return s;
}

}  // namespace video
