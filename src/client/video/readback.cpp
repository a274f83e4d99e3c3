/*
 * Maps a buffer for reading and stores the outcome in a status shared with the requester.
 */
#include "client/video/readback.h"

namespace video {

void MapDone::operator()(render::gpuapi::MapStatus outcome) {
  // An empty pointer means the outcome was already reported, so a repeated call changes nothing.
  if (!status_) return;
  status_->store(outcome == render::gpuapi::MapStatus::Success ? kSlotMapped : kSlotMapFailed);
  status_.reset();
}

void request_map(const render::gpuapi::Buffer& buffer, std::uint64_t copied_size, const std::shared_ptr<SlotStatus>& status) {
  buffer.map_async(render::gpuapi::MapMode::Read, 0, copied_size, map_done(status));
}

}  // namespace video
