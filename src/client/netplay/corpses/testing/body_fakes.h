// A stand-in model library for the netplay tests: bodies it knows by name, builds it counts, held models,
// torso animations and tags a test sets, and ragdolls that settle after a set number of steps.
//
//   netplay::testing::FakeBodies models;
//   models.bodies = {"body_a"};
//   models.torso = "pt_melee_right";
//   ... netplay::update_corpse(table, sources, models, step, entity, parts) ...
//   EXPECT_EQ(models.builds, 1);
#pragma once

#include <array>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/netplay/corpses/bodies.h"

namespace netplay::testing {

// A part's model is its name, so a test reads what was drawn.
inline std::string part_name(const PartInstance& part) {
  // A part with no model reads as an empty string. The cast holds only for parts whose model
  // points to a std::string, as the bodies, ragdolls and part() below make them.
  return part.model ? *static_cast<const std::string*>(part.model.get()) : std::string();
}
inline std::vector<std::string> part_names(const std::vector<PartInstance>& parts) {
  std::vector<std::string> out;
  for (const PartInstance& part : parts) out.push_back(part_name(part));
  return out;
}

// The bodies and ragdolls it hands out keep a reference to it, so it must outlive them and stay at
// one address. They read its settings at each call: a change to failures, tags or torso during a
// test also acts on bodies already built.
class FakeBodies final : public BodyModels {
 public:
  class Body final : public BodyInstance {
   public:
    // The parameter is already moved from when the constructor body runs. name_parts reads the
    // member instead, so a body has its names from the start.
    Body(FakeBodies& owner, ModelDesc desc) : owner_(owner), desc(std::move(desc)) { name_parts(); }
    std::expected<void, std::string> set_held_models(std::span<const ModelAttachment> held) override {
      // Counts attempts, so a swap that fails below is counted too.
      ++owner_.held_swaps;
      // All models are checked before the description changes. A failed swap therefore leaves the
      // earlier held models and their names in place.
      for (const ModelAttachment& m : held) {
        if (owner_.failures.contains(m.model)) return std::unexpected("model " + m.model + " not loaded");
      }
      desc.held.assign(held.begin(), held.end());
      name_parts();
      return {};
    }
    void animate(float frame_time, const sim::playeranim::AnimInput&) override {
      ++animations;
      time += frame_time;
    }
    std::optional<std::string_view> torso_anim() const override {
      if (owner_.torso.empty()) return std::nullopt;
      // The view points into the owner's string and does not outlast a new value of torso.
      return owner_.torso;
    }
    float torso_time() const override { return owner_.torso_time; }
    std::optional<TagPlacement> tag_place(std::string_view tag, const Vec3& origin) const override {
      // A known tag sits at the origin passed in, with unturned axes, whatever models the body
      // has.
      if (!owner_.tags.contains(tag)) return std::nullopt;
      return TagPlacement{.origin = origin, .axes = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}};
    }
    // Names made once per build or swap, so that posing allocates nothing.
    void pose_parts(const Vec3& origin, std::vector<PartInstance>& out) const override {
      // Appends without clearing what the caller has in the list. Each part shares ownership of
      // its name, so parts posed before a swap keep the old names readable.
      for (const auto& name : names) out.push_back({.model = name, .origin = origin, .axes = {}, .scale = 1});
    }
    // The order is body, attached, held, and tests can rely on it: body "body_a" holding "gun" at
    // "tag_inhand" gives "body_a" and "gun@tag_inhand".
    void name_parts() {
      names.clear();
      names.push_back(std::make_shared<const std::string>(desc.body));
      for (const ModelAttachment& m : desc.attached) names.push_back(std::make_shared<const std::string>(m.model + "@" + m.tag));
      for (const ModelAttachment& m : desc.held) names.push_back(std::make_shared<const std::string>(m.model + "@" + m.tag));
    }

    FakeBodies& owner_;
    ModelDesc desc;
    std::vector<std::shared_ptr<const std::string>> names;
    int animations = 0;
    float time = 0;
  };

  class FakeRagdoll final : public Ragdoll {
   public:
    FakeRagdoll(FakeBodies& owner, Vec3 origin)
        : owner_(owner), origin(origin), name(std::make_shared<const std::string>("ragdoll")) {}
    void set_tuning(const ragdoll::RagdollTuning&) override { ++tunings; }
    void step(float seconds, const sim::cm::TraceWorld&) override {
      ++steps;
      stepped += seconds;
      ++owner_.ragdoll_steps;
      // With settle_after at 3 the third step settles it; 0 settles it on the first step, not at
      // the start. The count is not reset by an explosion, so a ragdoll woken after its limit
      // settles again on its next step.
      if (owner_.settle_after && steps >= *owner_.settle_after) is_settled = true;
    }
    bool settled() const override { return is_settled; }
    void settle() override { is_settled = true; }
    bool explode(const Vec3& centre, const ragdoll::RagdollExplosion&) override {
      // The centre is recorded even when the explosion does not reach the ragdoll. Only one that
      // reaches it wakes it.
      explosions.push_back(centre);
      if (!reached) return false;
      is_settled = false;
      return true;
    }
    // The exchange hands an impact out once; the next call returns nothing until a test sets
    // another.
    std::optional<RagdollImpact> take_impact() override { return std::exchange(impact, std::nullopt); }
    void place_parts(std::vector<PartInstance>& out) const override {
      out.push_back({.model = name, .origin = origin, .axes = {}, .scale = 1});
    }

    FakeBodies& owner_;
    Vec3 origin{};
    std::shared_ptr<const std::string> name;
    bool is_settled = false;
    int steps = 0;
    float stepped = 0;
    int tunings = 0;
    std::optional<RagdollImpact> impact;
    bool reached = true;  // whether explosions reach it
    std::vector<Vec3> explosions;
  };

  bool scripted_body(std::string_view body, std::span<const ModelAttachment> attached, ModelDesc& out) override {
    // An unknown body leaves the output untouched. A known one replaces body and attached but
    // keeps the held models the caller put there.
    if (!bodies.contains(body)) return false;
    out.body = body;
    out.attached.assign(attached.begin(), attached.end());
    return true;
  }
  bool client_model_names(std::size_t side, ModelDesc& out) override {
    // A side past the array and a side with an empty name both mean no default body, and the
    // output stays as it was.
    if (side >= sides.size() || sides[side].empty()) return false;
    out.body = sides[side];
    out.attached.clear();
    return true;
  }
  std::expected<std::unique_ptr<BodyInstance>, std::string> composite_skeleton(const ModelDesc& desc) override {
    // Counted before the checks, so a refused build still adds one. Only the body and the held
    // models are looked up in failures, not the attached ones.
    ++builds;
    if (failures.contains(desc.body)) return std::unexpected("model " + desc.body + " not loaded");
    for (const ModelAttachment& m : desc.held) {
      if (failures.contains(m.model)) return std::unexpected("model " + m.model + " not loaded");
    }
    return std::make_unique<Body>(*this, desc);
  }
  std::expected<std::unique_ptr<Ragdoll>, std::string> start_ragdoll(const BodyInstance& pose, const Vec3& origin,
                                                                     const Vec3& death,
                                                                     const ragdoll::RagdollTuning&) override {
    // A refused start changes neither the counter nor the last_ values.
    if (!ragdolls_start) return std::unexpected(std::string("ragdoll has no bones"));
    ++ragdoll_starts;
    last_death = death;
    // Kept without ownership, to compare which body the start was given; it dangles once that body
    // is destroyed.
    last_start_pose = &pose;
    auto made = std::make_unique<FakeRagdoll>(*this, origin);
    made->is_settled = start_settled;
    // The caller owns the ragdoll. This pointer lets a test reach it and is valid only while the
    // caller keeps it.
    last_ragdoll = made.get();
    return made;
  }

  PartInstance part(const std::string& name, const Vec3& origin) const {
    return PartInstance{.model = std::make_shared<const std::string>(name), .origin = origin, .axes = {}, .scale = 1};
  }

  // The transparent comparison lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> bodies;  // the content's body models
  std::array<std::string, 2> sides;        // the default bodies, allied then axis
  std::set<std::string> failures;          // models whose builds fail
  std::set<std::string, std::less<>> tags{"tag_flash", "tag_brass", "tag_weapon_right", "tag_weapon_left", "tag_inhand"};
  std::string torso;                       // the torso animation every body plays, empty none
  float torso_time = 0;
  bool ragdolls_start = true;
  bool start_settled = false;
  std::optional<int> settle_after;  // steps until a ragdoll settles by itself
  int builds = 0;
  int held_swaps = 0;
  int ragdoll_starts = 0;
  int ragdoll_steps = 0;
  Vec3 last_death{};
  FakeRagdoll* last_ragdoll = nullptr;
  const BodyInstance* last_start_pose = nullptr;
};

}  // namespace netplay::testing
