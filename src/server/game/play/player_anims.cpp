/*
 * Keeps one animation state per client slot, advances it from the client's command, player state
 * and held weapon, and answers hit traces and death lengths from it. Only update grows the state
 * list, so the queries check the slot themselves and give none for one the list does not reach.
 * They also need the set that load_hit_model builds; update runs without it.
 */
#include "server/game/play/player_anims.h"

#include "content/registry.h"
#include "server/game/mover/tags.h"
#include "server/core/server.h"
#include "sim/weapon/table.h"

namespace server::play {
namespace {

// The held weapon's zone record: the map's zones first, then the common ones.
const assets::zone::ZoneWeaponDef* held_weapon_record(const Server& server, const sim::state::PlayerState& ps) {
  const content::ContentRegistry* registry = mover::registry_of(server);
  // A weapon the table does not contain stops here, before its index is narrowed to 16 bits for
  // the name lookup. The caller then builds its input with a null record.
  if (registry == nullptr || !server.weapons.contains(ps.weapon)) return nullptr;
  const std::string_view name = sim::weapon::weapon_table::weapon_name(server.weapons, static_cast<std::uint16_t>(ps.weapon));
  const auto* found = content::find_in(*registry, &content::ZoneIndex::weapons, name);
  return found != nullptr ? found->get() : nullptr;
}

}  // namespace

void PlayerAnims::reset() {
  states_.clear();
  set_.reset();
}

void PlayerAnims::clear(std::uint16_t client) {
  if (client < states_.size()) states_[client] = {};
}

void PlayerAnims::update(const Server& server, std::uint16_t client) {
  if (client >= server.level.clients.size()) return;
  // The list grows to the whole client count at once and never shrinks here, so other slots keep
  // their states. Growth can move them: a pointer from state() must not be held across an update.
  if (states_.size() < server.level.clients.size()) states_.resize(server.level.clients.size());
  const GameClient& record = server.level.clients[client];
  const bool moving = record.command.forward_move != 0 || record.command.right_move != 0;
  const sim::playeranim::AnimInput input = sim::playeranim::build_anim_input(record.ps, moving, held_weapon_record(server, record.ps));
  // Until the set exists the state still advances, against an empty source.
  const sim::playeranim::AnimPlaySource& source = set_ ? *set_ : sim::playeranim::empty_source();
  // Milliseconds become seconds: a frame of 50 is passed as 0.05.
  sim::playeranim::update_event_anims(states_[client], source, static_cast<float>(server.level.frame_duration) * 0.001f, input);
}

bool PlayerAnims::load_hit_model(const Server& server) {
  const content::ContentRegistry* registry = mover::registry_of(server);
  return registry != nullptr && sim::playeranim::ensure_server_set(set_, *registry) != nullptr;
}

std::optional<game::BodyHit> PlayerAnims::trace(const Server& server, std::uint16_t client, const Vec3& start,
                                                const Vec3& end, bool precise, float best) const {
  // The client number also indexes the entity list, so both lists must reach it.
  if (!set_ || client >= states_.size() || client >= server.level.entities.size()) return std::nullopt;
  const Vec3& origin = server.level.entities[client].origin;
  const auto hit = sim::playeranim::trace_player_model(states_[client], *set_, {origin[0], origin[1], origin[2]},
                                                  {start[0], start[1], start[2]}, {end[0], end[1], end[2]}, precise,
                                                  best);
  if (!hit) return std::nullopt;
  return game::BodyHit{hit->fraction, {hit->normal[0], hit->normal[1], hit->normal[2]}, hit->hit_class};
}

std::optional<std::int32_t> PlayerAnims::death_anim_ms(std::uint16_t client) const {
  if (!set_ || client >= states_.size()) return std::nullopt;
  return sim::playeranim::death_anim_ms(states_[client], *set_);
}

}  // namespace server::play
