/*
 * Builds a corpse for an entity the first time it is drawn, then steps and places it on later
 * frames, so one update call per visible corpse does both jobs. The corpse table is the shared
 * state: updates stamp when each corpse was last seen, and the settling and expiry passes compare
 * that stamp with the current time. The settled flag decides which ragdolls still cost simulation,
 * and both creation and blasts check the number of unsettled ones before letting another run.
 */
#include "client/netplay/corpses/corpses.h"

#include <utility>

#include "client/props/radius.h"

namespace netplay {
namespace {

std::size_t simulating(const CorpseTable& table) {
  std::size_t count = 0;
  for (const auto& [number, corpse] : table.corpses) count += corpse.ragdoll && !corpse.settled ? 1 : 0;
  return count;
}

Vec3 origin_of(const net::EntityState& entity) { return {entity.origin[0], entity.origin[1], entity.origin[2]}; }

// Drops the error text and gives null on failure, so callers can fall back to another pose or to
// none.
std::unique_ptr<Ragdoll> start(BodyModels& models, const BodyInstance& pose, const Vec3& origin, const Vec3& death,
                               const ragdoll::RagdollTuning& tuning) {
  auto started = models.start_ragdoll(pose, origin, death, tuning);
  return started ? std::move(*started) : nullptr;
}

// The first frame of a corpse: its body, its death pose or ragdoll. None when it cannot be built.
std::optional<Corpse> create(CorpseTable& table, CorpseSources& sources, BodyModels& models, const CorpseStep& step,
                             const net::EntityState& entity) {
  std::optional<ModelDesc> desc = sources.describe(entity);
  if (!desc) return std::nullopt;
  const std::uint16_t client = entity.other_num;
  auto built = models.composite_skeleton(*desc);
  // A build can fail with an error or succeed with a null pointer; both are reported. Returning
  // here leaves the client's death vector untaken for a later attempt.
  if (!built || !*built) {
    sources.model_failed(client, built ? std::string_view("model build gave nothing") : built.error());
    return std::nullopt;
  }
  Corpse corpse;
  corpse.instance = std::move(*built);
  corpse.desc = std::move(*desc);
  corpse.spawn_origin = origin_of(entity);
  corpse.creation_sequence = entity.event_sequence;
  const Vec3 death = sources.take_death(client).value_or(Vec3{});
  const ragdoll::RagdollTuning tuning = step.tuning;
  if (step.ragdoll_enabled) {
    if (const BodyInstance* live = sources.live_pose(client, corpse.desc.body)) {
      corpse.ragdoll = start(models, *live, corpse.spawn_origin, death, tuning);
    }
  }
  // Reached without a matching live pose, and also when the start from that pose failed, so the
  // ragdoll gets a second try from the finished death pose.
  if (!corpse.ragdoll) {
    // The death animation runs once here, never per frame.
    const sim::playeranim::AnimInput input = sources.dead_anim_input(entity);
    for (int n = 0; n < kDeathPoseSteps; ++n) corpse.instance->animate(kDeathPoseStep, input);
    if (step.ragdoll_enabled) corpse.ragdoll = start(models, *corpse.instance, corpse.spawn_origin, death, tuning);
  }
  if (corpse.ragdoll) {
    ++table.ragdolls;
    // The new corpse is not in the table yet, so the count covers only the others: with a maximum
    // of 2, the third finds 2 >= 2 and starts settled.
    corpse.settled = simulating(table) >= step.tuning.max_simulating || corpse.ragdoll->settled();
    if (corpse.settled) corpse.ragdoll->settle();
  }
  return corpse;
}

}  // namespace

bool update_corpse(CorpseTable& table, CorpseSources& sources, BodyModels& models, const CorpseStep& step,
                   const net::EntityState& entity, std::vector<PartInstance>& out) {
  auto it = table.corpses.find(entity.number);
  if (it != table.corpses.end() && it->second.creation_sequence != entity.event_sequence) {
    // Erasing before the rebuild keeps the old ragdoll out of the simulating count.
    table.corpses.erase(it);
    it = table.corpses.end();
  }
  if (it == table.corpses.end()) {
    std::optional<Corpse> made = create(table, sources, models, step, entity);
    if (!made) return false;
    it = table.corpses.emplace(entity.number, std::move(*made)).first;
  }
  Corpse& corpse = it->second;
  corpse.last_seen = step.now;
  corpse.aged = false;
  if (!corpse.ragdoll) {
    // Uses the origin stored at creation, so later movement of the entity does not shift the body.
    corpse.instance->pose_parts(corpse.spawn_origin, out);
    return true;
  }
  Ragdoll& body = *corpse.ragdoll;
  body.set_tuning(step.tuning);
  // Without a world the ragdoll keeps its pose but is still drawn.
  if (!corpse.settled && step.world != nullptr) {
    body.step(step.frame_time, *step.world);
    corpse.settled = body.settled();
  }
  if (const std::optional<RagdollImpact> impact = body.take_impact()) {
    table.impact_sounds.push_back(
        {std::string(kCorpseImpactAlias), impact->point, sources.surface_under(impact->point, impact->normal)});
  }
  body.place_parts(out);
  return true;
}

void settle_unseen(CorpseTable& table, std::chrono::nanoseconds now, const sim::cm::TraceWorld& world) {
  for (auto& [number, corpse] : table.corpses) {
    // The aged flag makes this run once per absence; the next update clears it.
    if (corpse.aged || now - corpse.last_seen < kCorpseAgeTime) continue;
    corpse.aged = true;
    if (!corpse.ragdoll) continue;
    // At most 64 steps of 0.1 s, or 6.4 s of motion, after which the ragdoll is settled even if
    // still moving.
    for (int n = 0; n < kSettleSteps && !corpse.ragdoll->settled(); ++n) corpse.ragdoll->step(kSettleStep, world);
    corpse.ragdoll->settle();
    corpse.settled = true;
  }
}

void expire_corpses(CorpseTable& table, std::chrono::nanoseconds now) {
  std::erase_if(table.corpses, [&](const auto& entry) { return now - entry.second.last_seen >= kCorpseLifetime; });
}

std::optional<RagdollBlast> ragdoll_explosion_of_event(const events::EntityEvent& event, const BlastWeapons& weapons) {
  const std::optional<props::RadiusEvent> radius = props::radius_event(event, weapons);
  if (!radius) return std::nullopt;
  return RagdollBlast{.centre = radius->origin,
                      .explosion = {.inner_radius = radius->inner_radius,
                                    .outer_radius = radius->radius,
                                    .force = radius->force,
                                    .direction = radius->direction,
                                    .horizontal = radius->flat}};
}

void explode_ragdolls(CorpseTable& table, const RagdollBlast& blast, std::uint32_t limit) {
  std::size_t awake = simulating(table);
  for (auto& [number, corpse] : table.corpses) {
    if (!corpse.ragdoll) continue;
    // Settled ragdolls are passed over once the limit is reached; simulating ones take the blast
    // regardless.
    if (corpse.settled && awake >= limit) continue;
    const bool reached = corpse.ragdoll->explode(blast.centre, blast.explosion);
    if (reached && corpse.settled) {
      corpse.settled = false;
      ++awake;
    }
  }
}

}  // namespace netplay
