// The video recorder's readback slots: each captured frame is copied into one slot's buffer, the buffer is
// mapped for reading, and the recorder polls the slot's status to learn when the bytes can be read. The map
// completion runs on the thread that polls the GPU, so the status is shared and atomic. Only the client uses
// it.
//
//   auto status = std::make_shared<video::SlotStatus>();
//   video::request_map(slot.buffer, copied_size, status);
//   ... device.poll(...) ...
//   if (status->load() == video::kSlotMapped) read(slot.buffer.mapped_range());
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "render/gpuapi/gpuapi.h"

namespace video {

// Status values the map completion sets; other values are the recorder's own.
inline constexpr std::uint8_t kSlotMapped = 1;
inline constexpr std::uint8_t kSlotMapFailed = 2;

using SlotStatus = std::atomic<std::uint8_t>;

// The completion handed with one map request: it sets the status to 1 on success or 2 on failure, once, and
// lets go of its reference to it then, whichever way the GPU layer reports the outcome (a request refused at
// once is reported through it too).
class MapDone {
 public:
  explicit MapDone(std::shared_ptr<SlotStatus> status) : status_(std::move(status)) {}
  void operator()(render::gpuapi::MapStatus outcome);

 private:
  std::shared_ptr<SlotStatus> status_;
};

inline render::gpuapi::MapCallback map_done(std::shared_ptr<SlotStatus> status) { return MapDone(std::move(status)); }

// Maps the buffer's first `copied_size` bytes for reading, with a completion holding a new reference to the
// status.
void request_map(const render::gpuapi::Buffer& buffer, std::uint64_t copied_size, const std::shared_ptr<SlotStatus>& status);

}  // namespace video
