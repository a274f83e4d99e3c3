/*
 * Turns the connection's view of the server into the model parts to draw for one frame.
 * apply_snapshot interpolates the entities, then takes each player through weapon look-up, event
 * sounds, model building, animation and posing, and afterwards the bodies through the corpse code.
 * What lasts between frames sits in BodiesState: records by client number, event sequences by
 * entity number, and caches stamped with the applications counter, which is raised once per call
 * before any look-up. The clean-up at the end compares those stamps and the list of players met,
 * so it has to run after both loops.
 */
#include "client/netplay/snapshot_apply.h"

#include <algorithm>
#include <utility>

#include "client/netplay/command.h"
#include "client/netplay/remote.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "net/game_state.h"
#include "net/view.h"
#include "sim/weapon/table.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";
constexpr std::string_view kTagInHand = "tag_inhand";
constexpr std::string_view kTagLeft = "tag_weapon_left";
constexpr std::string_view kTagRight = "tag_weapon_right";
constexpr std::string_view kMeleePrefix = "pt_melee_";

Vec3 origin_of(const net::EntityState& entity) { return {entity.origin[0], entity.origin[1], entity.origin[2]}; }

bool fires_weapon(std::uint8_t weapon_state) {
  return weapon_state == 7 || weapon_state == 9 || weapon_state == 12 || weapon_state == 17;
}

void insert_name(NameSet& set, std::string_view name) {
  if (!set.contains(name)) set.emplace(name);
}

// Copies into the room an attachment already has, so that an unchanged body allocates nothing.
void set_attachment(std::vector<ModelAttachment>& list, std::size_t index, std::string_view model,
                    std::string_view tag) {
  // The list only grows here, so held_weapon cuts it afterwards to the count it used.
  if (list.size() <= index) list.resize(index + 1);
  list[index].model = model;
  list[index].tag = tag;
}

// entry is null when the index is not in the weapon table. def can be null even with an entry,
// when the content registry has no such weapon, so the two are tested separately.
struct WeaponOf {
  const sim::weapon::WeaponDef* entry = nullptr;  // the map's table entry
  std::shared_ptr<const assets::zone::ZoneWeaponDef> def;
};

WeaponOf weapon_of(Netplay& netplay, std::uint16_t index) {
  if (!netplay.weapons.contains(index)) return {};
  auto& entry = netplay.bodies.frame_weapons[index];
  // The first look-up in each application goes to the registry and later ones reuse it. A null
  // result is stamped as well, so a missing weapon is searched for once per application and not
  // once per player.
  if (entry.application != netplay.bodies.applications) {
    entry.value = content::find_weapon(netplay.content_registry,
                                       sim::weapon::weapon_table::weapon_name(netplay.weapons, index));
    entry.application = netplay.bodies.applications;
  }
  return {&netplay.weapons.def(index), entry.value};
}

std::shared_ptr<const assets::zone::XModel> held_model(Netplay& netplay, const net::EntityState& entity,
                                                       std::string_view name) {
  // Weapon 5 with model 2 gives key 5 * 256 + 2 = 1282. The name is not part of the key, so it has
  // to follow from those two numbers.
  const std::uint32_t key = std::uint32_t{entity.weapon} << 8 | entity.weapon_model;
  auto& entry = netplay.bodies.frame_weapon_models[key];
  if (entry.application != netplay.bodies.applications) {
    entry.value = content::find_xmodel(netplay.content_registry, name);
    entry.application = netplay.bodies.applications;
  }
  return entry.value;
}

void report_model_failure(Netplay& netplay, std::uint16_t client, std::string_view error) {
  remote_model_failed(netplay.bodies.stats.player_faults, client, error);
}

// The weapon in a remote player's hand and, during a melee torso animation, the melee model.
std::string_view held_weapon(Netplay& netplay, SnapshotServices& services, const net::EntityState& entity,
                             const WeaponOf& weapon, const RemotePlayer* record, ModelDesc& desc,
                             std::optional<std::string_view>& weapon_model) {
  bool left_hand = false;
  bool melee = false;
  if (record != nullptr) {
    if (const std::optional<std::string_view> torso = record->instance->torso_anim()) {
      // A length of 0 or less is refused because the torso time is divided by it to get the
      // fraction of the clip played.
      if (auto info = content::find_slot5_asset(netplay.content_registry, *torso); info && info->length > 0) {
        left_hand = content::left_hand_anim(*info, record->instance->torso_time() / info->length);
      }
      melee = torso->size() >= kMeleePrefix.size() && torso->starts_with(kMeleePrefix);
    }
  }
  // Grenades use the in-hand tag whatever hand the animation names; without a record or a known
  // clip the right hand is used.
  const std::string_view tag = weapon.entry != nullptr && weapon.entry->weapon_type == sim::weapon::WeaponType::Grenade
                                   ? kTagInHand
                                   : (left_hand ? kTagLeft : kTagRight);
  weapon_model = std::nullopt;
  const bool hidden = (record != nullptr && record->held_weapon_hidden) || (entity.flags & kEntityNoHeldWeapon) != 0;
  if (weapon.def && !hidden) weapon_model = services.weapon_world_model(*weapon.def, entity.weapon_model);
  std::optional<std::string_view> melee_model;
  if (melee && weapon.def) melee_model = services.melee_model(*weapon.def);
  // desc is shared scratch that may still hold the previous player's weapons. The count packs this
  // player's models from the front, so a melee model alone lands at index 0, and resize drops the
  // rest.
  std::size_t count = 0;
  if (weapon_model) set_attachment(desc.held, count++, *weapon_model, tag);
  if (melee_model) set_attachment(desc.held, count++, *melee_model, kTagInHand);
  desc.held.resize(count);
  return tag;
}

struct Frame {
  Netplay& netplay;
  BodyModels& models;
  SnapshotServices& services;
  float frame_time;
  std::chrono::nanoseconds now;
};

// Brings the player's record up to date and poses it into `parts`; false when nothing is to be drawn.
bool update_remote_player(Frame& f, const net::EntityState& entity, const WeaponOf& weapon,
                          std::vector<PartInstance>& parts) {
  Netplay& netplay = f.netplay;
  BodiesState& bodies = netplay.bodies;
  const std::uint16_t client = entity.other_num;
  ModelDesc& desc = bodies.scratch_desc;
  if (!entity_body_model(netplay, f.models, f.services, entity, desc)) {
    static logging::dedup::DedupSite site;
    logging::debug(site, "body", kTarget, "remote player has no model set yet",
                   {{"client", static_cast<std::uint64_t>(client)}});
    return false;
  }
  for (const ModelAttachment& attached : desc.attached) insert_name(bodies.stats.player_attachments, attached.model);
  auto found = bodies.remote_players.find(client);
  RemotePlayer* record = found == bodies.remote_players.end() ? nullptr : &found->second;
  std::optional<std::string_view> weapon_model;
  // This reads the torso clip before animate advances it, so the hand and the melee model follow
  // the animation state of the player's previous update.
  const std::string_view tag = held_weapon(netplay, f.services, entity, weapon, record, desc, weapon_model);

  if (record == nullptr) {
    // Nothing is stored on failure, so the build is tried again the next time the player appears.
    auto built = f.models.composite_skeleton(desc);
    if (!built || !*built) {
      report_model_failure(netplay, client, built ? std::string_view("model build gave nothing") : built.error());
      return false;
    }
    record = &bodies.remote_players.emplace(client, RemotePlayer{std::move(*built), desc, f.now, {}, {}, false})
                  .first->second;
  } else if (record->key.body != desc.body || record->key.attached != desc.attached) {
    // A new body or attachment needs a whole new skeleton. If that fails, the old instance and key
    // stay: the player is still drawn in the old look, and the key still differs, so the next call
    // tries again.
    auto built = f.models.composite_skeleton(desc);
    if (built && *built) {
      record->instance = std::move(*built);
      record->key = desc;
    } else {
      report_model_failure(netplay, client, built ? std::string_view("model build gave nothing") : built.error());
    }
  } else if (record->key.held != desc.held) {
    // Only the held models changed, so they are swapped on the existing instance. The key follows
    // on success alone, which makes a failed swap repeat next time.
    if (auto swapped = record->instance->set_held_models(desc.held)) {
      record->key.held = desc.held;
    } else {
      report_model_failure(netplay, client, swapped.error());
    }
  }

  record->last_seen = f.now;
  sim::playeranim::AnimInput input;
  remote_anim_input(input, entity, weapon.def.get(), false);
  record->previous_origin = record->origin;
  record->origin = origin_of(entity);
  // Has to come before the tag_place calls and pose_parts, so that the weapon points and the drawn
  // parts belong to the same pose.
  record->instance->animate(f.frame_time, input);

  WeaponPoints& points = bodies.weapon_points[client];
  points = {record->instance->tag_place("tag_flash", record->origin),
            record->instance->tag_place("tag_brass", record->origin), 0, 0, bodies.applications};

  if (weapon_model && (entity.flags & kEntityNoHeldWeapon) == 0) {
    if (auto model = held_model(netplay, entity, *weapon_model)) {
      if (const auto place = record->instance->tag_place(tag, record->origin)) {
        record->held_weapon_hidden = !f.services.held_weapon_visible(netplay.entity_world.world, *model, *place,
                                                                    netplay.play.last_eye, entity.number);
      }
    }
  }
  if (fires_weapon(entity.aux_byte)) ++bodies.stats.remote_weapon_frames;
  if (const auto torso = record->instance->torso_anim()) insert_name(bodies.stats.torso_clips, *torso);
  record->instance->pose_parts(record->origin, parts);
  return true;
}

void play_events(Frame& f, const net::EntityState& entity, const WeaponOf& weapon) {
  auto& sequences = f.netplay.bodies.event_sequences;
  // An entity met for the first time only has its sequence noted, so events from before it came
  // into view are not played.
  const auto [it, first] = sequences.try_emplace(entity.number, entity.event_sequence);
  const std::uint8_t previous = it->second;
  it->second = entity.event_sequence;
  if (first || previous == entity.event_sequence) return;
  // The subtraction wraps at 256: from 254 to 1 gives 3 new events. Beyond 4 the older ones are
  // lost, since the entity carries the newest event and three before it.
  const std::size_t fresh = std::min<std::size_t>(static_cast<std::uint8_t>(entity.event_sequence - previous), 4);
  // Oldest first: the third older pair, the second, the first, then the newest.
  const std::array<std::pair<std::uint8_t, std::uint8_t>, 4> pairs{{{entity.older_events[2], entity.older_event_parms[2]},
                                                                    {entity.older_events[1], entity.older_event_parms[1]},
                                                                    {entity.older_events[0], entity.older_event_parms[0]},
                                                                    {entity.event, entity.event_parm}}};
  const ItemSoundContext context{f.netplay.content_registry, f.netplay.weapons, weapon.def.get(), origin_of(entity),
                                 entity.number, entity.flags};
  // With 3 fresh events n runs from 1 to 3, skipping the oldest pair, which is not new.
  for (std::size_t n = 4 - fresh; n < 4; ++n) {
    f.services.play_item_sound(context, pairs[n].first, pairs[n].second, entity.event_sequence);
  }
}

class NetplayCorpseSources final : public CorpseSources {
 public:
  explicit NetplayCorpseSources(Frame& f) : f_(f) {}
  std::optional<ModelDesc> describe(const net::EntityState& entity) override {
    return entity_body_model(f_.netplay, f_.models, f_.services, entity);
  }
  void model_failed(std::uint16_t client, std::string_view error) override {
    report_model_failure(f_.netplay, client, error);
  }
  // Hands the stored vector over once: the entry is erased, so asking again for the same client
  // gives nothing until another death is stored.
  std::optional<Vec3> take_death(std::uint16_t client) override {
    const auto it = f_.netplay.deaths.find(client);
    if (it == f_.netplay.deaths.end()) return std::nullopt;
    const Vec3 out = it->second;
    f_.netplay.deaths.erase(it);
    return out;
  }
  const BodyInstance* live_pose(std::uint16_t client, std::string_view body) override {
    const auto it = f_.netplay.bodies.remote_players.find(client);
    // A record with a different body is refused, because its pose belongs to another model. The
    // returned pointer is borrowed from the record and ends with it.
    if (it == f_.netplay.bodies.remote_players.end() || it->second.key.body != body) return nullptr;
    return it->second.instance.get();
  }
  sim::playeranim::AnimInput dead_anim_input(const net::EntityState& entity) override {
    sim::playeranim::AnimInput input;
    remote_anim_input(input, entity, weapon_of(f_.netplay, entity.weapon).def.get(), true);
    return input;
  }
  std::uint8_t surface_under(const Vec3& point, const Vec3& normal) override {
    return f_.services.surface_under(point, normal);
  }

 private:
  Frame& f_;
};

}  // namespace

bool entity_body_model(Netplay& netplay, BodyModels& models, SnapshotServices& services,
                       const net::EntityState& entity, ModelDesc& out) {
  const net::ui::GameState* state = game_state_of(netplay.connection);
  if (state == nullptr) return false;
  std::vector<ModelAttachment>& attached = netplay.bodies.scratch_attached;
  services.attachments(entity, attached);
  // A scripted body wins over the side flags, which are the fallback; with both flags set the
  // first is taken, and with neither there is no model yet.
  if (models.scripted_body(net::ui::model_name(*state, entity.model), attached, out)) return true;
  if ((entity.flags & kEntitySideFirst) != 0) return models.client_model_names(1, out);
  if ((entity.flags & kEntitySideSecond) != 0) return models.client_model_names(0, out);
  return false;
}

std::optional<ModelDesc> entity_body_model(Netplay& netplay, BodyModels& models, SnapshotServices& services,
                                           const net::EntityState& entity) {
  ModelDesc out;  // corpses hold nothing: the held list stays empty
  if (!entity_body_model(netplay, models, services, entity, out)) return std::nullopt;
  return out;
}

std::uint16_t viewing_client(const Netplay& netplay, std::uint16_t local_client) {
  const auto& frames = netplay.connection.view.frames;
  // While the newest frame follows another player, that player is the one seen from, so its client
  // number stands in for the receiver's throughout apply_snapshot.
  if (frames.empty() || !frames.back().frame.follow) return local_client;
  return frames.back().frame.player_state.client_num;
}

std::vector<PartInstance> apply_snapshot(Netplay& netplay, BodyModels& models, SnapshotServices& services,
                                         float frame_time, std::int32_t server_time, std::uint16_t receiver,
                                         bool include_self) {
  const std::uint16_t local_client = viewing_client(netplay, receiver);
  BodiesState& bodies = netplay.bodies;
  Frame f{netplay, models, services, frame_time, netplay.connection.clock->now()};

  const bool self_bolted = services.reset_bolted(local_client);
  const std::int32_t render_time = server_time - kRenderDelayMs;
  note_drawn_time(netplay.play, render_time);
  // The own player is left out of the interpolated list only when it is neither drawn nor carries
  // bolted models, which need its pose.
  const bool skip_own = !include_self && !self_bolted;
  const std::vector<net::EntityState> entities =
      net::view::entity_lerped(netplay.connection.view, render_time, skip_own, local_client);
  if (skip_own) bodies.remote_players.erase(local_client);

  std::vector<PartInstance> out;
  out.reserve(bodies.last_output);
  // Raised before the first look-up: from here on each cached entry carries an older stamp until
  // this call touches it.
  ++bodies.applications;
  bodies.scratch_players.clear();
  std::uint64_t players = 0;
  std::uint64_t drawn = 0;
  for (const net::EntityState& entity : entities) {
    if (entity.type != net::entity_type::kPlayer) continue;
    // Noted before the hidden checks, so a hidden player keeps its event sequence and does not
    // count as new when it reappears.
    bodies.scratch_players.push_back(entity.number);
    ++players;
    const WeaponOf weapon = weapon_of(netplay, entity.weapon);
    const std::uint16_t client = entity.other_num;
    const bool own = client == local_client;
    if (own && (entity.flags & kEntityHidden) != 0) continue;
    // Comes before the hidden check below, so other players' event sounds play even while they are
    // hidden.
    if (!own) play_events(f, entity, weapon);
    bool to_draw = false;
    // The own player gets past this with to_draw false when only its bolted models need it: it is
    // posed for update_bolted but adds nothing to the output.
    if (!own || include_self) {
      if ((entity.flags & kEntityHidden) != 0) continue;
      bodies.stats.players_seen.insert(client);
      to_draw = true;
    }
    std::vector<PartInstance>& parts = bodies.scratch_parts;
    parts.clear();
    if (!update_remote_player(f, entity, weapon, parts)) continue;
    services.update_bolted(entity.number, entity.model, parts);
    if (!to_draw) continue;
    bodies.stats.players_drawn.insert(client);
    out.insert(out.end(), parts.begin(), parts.end());
    ++drawn;
  }

  NetplayCorpseSources sources(f);
  const CorpseStep step{.now = f.now,
                        .frame_time = frame_time,
                        .ragdoll_enabled = netplay.play.settings.ragdoll,
                        .tuning = netplay.ragdoll_tuning,
                        .world = &netplay.entity_world.world};
  std::vector<PartInstance>& corpse_parts = bodies.corpse_parts;
  corpse_parts.clear();
  std::uint64_t corpses_drawn = 0;
  for (const net::EntityState& entity : entities) {
    if (entity.type != net::entity_type::kBody) continue;
    // All corpses share one list; this offset picks out the parts the current corpse added, as the
    // range from first to the end.
    const std::size_t first = corpse_parts.size();
    if (!update_corpse(bodies.corpses, sources, models, step, entity, corpse_parts)) continue;
    ++corpses_drawn;
    services.update_bolted(entity.number, entity.model, std::span(corpse_parts).subspan(first));
  }
  bodies.stats.corpses_max = std::max(bodies.stats.corpses_max, corpses_drawn);
  settle_unseen(bodies.corpses, f.now, netplay.entity_world.world);
  expire_corpses(bodies.corpses, f.now);
  out.insert(out.end(), corpse_parts.begin(), corpse_parts.end());

  // Look-ups this frame did not ask for go: the maps hold no more than one frame's weapons.
  const auto stale = [&](const auto& entry) { return entry.second.application != bodies.applications; };
  std::erase_if(bodies.frame_weapons, stale);
  std::erase_if(bodies.frame_weapon_models, stale);

  // Entries are kept in place so that the map keeps its room; only those of players gone are dropped.
  std::erase_if(bodies.weapon_points,
                [&](const auto& entry) { return entry.second.application != bodies.applications; });
  services.weapon_points(bodies.weapon_points);

  std::vector<std::uint16_t>& kept = bodies.scratch_players;
  std::ranges::sort(kept);
  const auto is_kept = [&](std::uint16_t number) { return std::ranges::binary_search(kept, number); };
  // A player missing from the snapshot is forgotten, so on return it counts as first seen in
  // play_events.
  std::erase_if(bodies.event_sequences, [&](const auto& entry) { return !is_kept(entry.first); });
  if (netplay.sound_state) {
    std::erase_if(netplay.sound_state->shots, [&](const auto& entry) { return !is_kept(entry.first); });
  }
  bodies.stats.players_seen_max = std::max(bodies.stats.players_seen_max, players);
  bodies.stats.players_drawn_max = std::max(bodies.stats.players_drawn_max, drawn);

  // Records outlast a short absence, unlike the weapon points, so a player who returns in time
  // keeps its built instance.
  std::erase_if(bodies.remote_players,
                [&](const auto& entry) { return f.now - entry.second.last_seen >= kRemotePlayerLifetime; });
  bodies.last_output = out.size();
  return out;
}

}  // namespace netplay
