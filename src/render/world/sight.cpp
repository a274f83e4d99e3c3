/*
 * Answers whether a segment is blocked by tracing it through the map's collision world, behind the
 * SightService interface.
 */
#include "render/world/sight.h"

#include "sim/cm/sight.h"
#include "util/check.h"

namespace render {
namespace {

constexpr std::int32_t kSightMask = 0x2001;

class CollisionSight final : public SightService {
 public:
  explicit CollisionSight(std::shared_ptr<const sim::cm::CollisionWorld> world) : world_(std::move(world)) {
    ORVIK_CHECK(world_ != nullptr, "a sight service needs a collision world");
  }

  bool sight_blocked(const std::array<float, 3>& from, const std::array<float, 3>& to) const override {
    // No hint: an answer is never carried into the next question.
    return sim::cm::sight_trace(*world_, 0, from, to, {}, {}, sim::cm::TraceShape::world(), kSightMask) !=
           sim::cm::kSightClear;
  }

 private:
  // Shared ownership keeps the collision world alive as long as the service is held, whatever
  // becomes of the loaded map it came from.
  std::shared_ptr<const sim::cm::CollisionWorld> world_;
};

}  // namespace

std::shared_ptr<const SightService> make_sight_service(std::shared_ptr<const sim::cm::CollisionWorld> world) {
  return std::make_shared<const CollisionSight>(std::move(world));
}

}  // namespace render
