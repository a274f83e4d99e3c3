#include "client/netplay/netplay.h"

#include <unistd.h>

#include <utility>

#include "net/transport.h"

namespace netplay {
namespace {

// Which of the render world's brush models have anything to draw.
std::vector<bool> brush_models_with_surfaces(const assets::zone::GfxWorld* world) {
  std::vector<bool> out;
  if (world == nullptr) return out;
  out.reserve(world->brush_models.size());
  for (const auto& model : world->brush_models) out.push_back(model.surface_count != 0);
  return out;
}

std::expected<sim::weapon::WeaponTable, std::string> weapon_table_of(const content::ContentRegistry& content) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> defs;
  for (const std::string& name : content::iter_weapon_names(content)) {
    if (auto def = content::find_weapon(content, name)) defs.push_back(std::move(def));
  }
  auto table = sim::weapon::weapon_table::build_from_list(defs);
  if (!table) return std::unexpected("weapon table: " + table.error().text());
  return std::move(*table);
}

std::expected<net::SnapshotWorld, std::string> entity_world_of(LoadedMap& map) {
  if (map.entity_world && map.entity_world->world.collision.clip_map == map.collision) return std::move(*map.entity_world);
  auto world = net::snapshot::new_entity_world(map.collision);
  if (!world) return std::unexpected("the map has no collision data");
  return std::move(*world);
}

void start_level(Netplay& netplay) {
  if (netplay.client_effects) netplay.client_effects->set_material(netplay.first_material);
  if (netplay.sound_state) {
    netplay.sound_state->stop_handles(netplay.sound_handles);
    netplay.sound_state->level_started = true;
    netplay.sound_state->level_fade_time = netplay.level_fade_time;
    netplay.sound_state->mode = kSoundMode;
    netplay.sound_state->ready_engine();
  }
  netplay.sound_handles.clear();
  netplay.prediction = PredictionState{};
  netplay.applied_entities.clear();
  netplay.applied_events.clear();
  // Entity numbers of the new level say nothing of the events accepted on the old one.
  netplay.events.records.fill({});
  netplay.events.kill_cam = false;
  netplay.map_effects = MapEffectBook{};
  sim::pm::clear_shakes(netplay.shakes);
  netplay.view.reset();
  if (netplay.look_state) netplay.look_state->reset_for_level();
  netplay.dof = DepthOfField{};
  std::fill(netplay.connection_buffer.begin(), netplay.connection_buffer.end(), std::uint8_t{0});
  netplay.hud_items.clear();
  // A restarted level asks for a team and a class again: an auto-joining player answers as he did at first.
  netplay.play.menu_class_counter = 0;
  // The new level's clock starts again near 0: commands stamped on from the old level's last time would run
  // ahead of it by as long as that level lasted, and the server would clamp every one of them.
  netplay.play.last_command_time = 0;
  netplay.frame_counter = 0;
  netplay.snapshot_counter = 0;
  ++netplay.level;
}

}  // namespace

std::uint64_t Random::next() {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

net::Address local_bind_address(const net::Address& server) {
  return server.family == net::Address::Family::V6 ? net::Address::v6({}, 0) : net::Address::v4({}, 0);
}

std::expected<net::UdpTransport, std::string> open_client_socket(const net::Address& local) {
  auto socket = net::transport::bind_socket(local);
  if (!socket) return std::unexpected("cannot open a UDP socket: " + socket.error().message());
  return std::move(*socket);
}

std::expected<std::unique_ptr<Netplay>, std::string> new_netplay(content::ContentRegistry content, LoadedMap map,
                                                                 const net::Address& server,
                                                                 const platform::Clock& clock, const Options& options,
                                                                 MapServices& services,
                                                                 std::unique_ptr<SoundState> sound) {
  if (!map.collision) return std::unexpected("the map has no collision data");
  std::optional<AutoplayState> autoplay;
  if (options.autoplay) {
    autoplay.emplace();
    autoplay->graph = services.build_autoplay_nav(map.collision);
  }
  auto socket = open_client_socket(local_bind_address(server));
  if (!socket) return std::unexpected(std::move(socket.error()));
  const auto process_id = static_cast<std::uint32_t>(::getpid());
  auto weapons = weapon_table_of(content);
  if (!weapons) return std::unexpected(std::move(weapons.error()));
  auto entity_world = entity_world_of(map);
  if (!entity_world) return std::unexpected(std::move(entity_world.error()));

  auto netplay = std::make_unique<Netplay>(
      net::client::connect_to(server, std::make_unique<net::UdpTransport>(std::move(*socket)), clock,
                              static_cast<std::uint16_t>(process_id), options.name, options.password),
      std::move(*entity_world));
  if (auto* connecting = std::get_if<net::connection::Connecting>(&netplay->connection.state)) {
    connecting->connector.checksum = static_cast<std::int32_t>(options.pure_checksum);
  }
  netplay->collision = map.collision;
  netplay->autoplay = std::move(autoplay);
  netplay->gfx_world = map.gfx_world;
  netplay->brush_model_has_surfaces = brush_models_with_surfaces(map.gfx_world.get());
  netplay->process_id = process_id;
  netplay->weapons = std::move(*weapons);
  netplay->anims = content::anim_lookup(content);
  netplay->move_params = std::make_shared<const sim::pm::MoveParams>();
  netplay->dynamic_props = services.spawn_dynents(content);
  if (map.gfx_world) {
    netplay->client_effects = services.new_effects(content, *map.gfx_world);
    if (netplay->client_effects) netplay->client_effects->load_map_effects();
  }
  netplay->look_state = services.new_look(map.look);
  netplay->content_registry = std::move(content);
  netplay->sound_state = std::move(sound);
  netplay->autoplay_enabled = options.autoplay;
  netplay->auto_join = options.auto_join || options.autoplay;
  netplay->server_text = net::format_address(server);
  netplay->created_at = clock.now();
  netplay->pitch_limits = {options.pitch_min, options.pitch_max};
  // Sights fully up take the crosshair's place.
  netplay->play.hide_crosshair_when_aiming = true;
  sim::pm::clear_shakes(netplay->shakes);
  return netplay;
}

std::expected<void, std::string> reload_map(Netplay& netplay, MapServices& services, std::optional<NewMap> new_map) {
  if (new_map) {
    // Everything of the new map that can fail is checked before anything of the old map goes: a failed reload
    // leaves the record as it was.
    if (!new_map->map.collision) return std::unexpected("the map has no collision data");
    auto weapons = weapon_table_of(new_map->content);
    if (!weapons) return std::unexpected(std::move(weapons.error()));
    auto entity_world = entity_world_of(new_map->map);
    if (!entity_world) return std::unexpected(std::move(entity_world.error()));
    netplay.weapons = std::move(*weapons);
    netplay.missing_vehicle_models.clear();
    // The new map's props stand where it places them; the old map's go with it.
    netplay.dynamic_props = services.spawn_dynents(new_map->content);
    netplay.client_effects.reset();
    if (new_map->map.gfx_world) {
      netplay.client_effects = services.new_effects(new_map->content, *new_map->map.gfx_world);
      if (netplay.client_effects && netplay.map_effects_enabled) netplay.client_effects->load_map_effects();
    }
    netplay.anims = content::anim_lookup(new_map->content);
    // The new map's look starts from its own vision values: a shock or vision of the old map does not carry over.
    netplay.look_state = services.new_look(new_map->map.look);
    netplay.content_registry = std::move(new_map->content);
    if (netplay.autoplay) netplay.autoplay->graph = services.build_autoplay_nav(new_map->map.collision);
    netplay.collision = new_map->map.collision;
    netplay.gfx_world = new_map->map.gfx_world;
    netplay.brush_model_has_surfaces = brush_models_with_surfaces(netplay.gfx_world.get());
    netplay.entity_world = std::move(*entity_world);
    netplay.sound_state = std::move(new_map->sound);
    // A new map comes with a new renderer and model library: the server's models are handed to it afresh,
    // and no body built from the old library is drawn again.
    netplay.handed_out_models.clear();
    netplay.bodies.remote_players.clear();
    netplay.bodies.corpses.corpses.clear();
    netplay.bodies.weapon_points.clear();
  } else if (netplay.gfx_world) {
    netplay.client_effects = services.new_effects(netplay.content_registry, *netplay.gfx_world);
    if (netplay.client_effects && netplay.map_effects_enabled) netplay.client_effects->load_map_effects();
  }
  start_level(netplay);
  return {};
}

const net::ui::GameState* game_state_of(const net::ServerConnection& connection) {
  if (const auto* c = std::get_if<net::connection::Connected>(&connection.state)) {
    return c->session ? &c->session->game_state : nullptr;
  }
  if (const auto* d = std::get_if<net::connection::PlayingDemo>(&connection.state)) {
    return d->playback ? &d->playback->game_state : nullptr;
  }
  return nullptr;
}

const net::ui::GameState* complete_game_state(const net::ServerConnection& connection) {
  const net::ui::GameState* state = game_state_of(connection);
  return state != nullptr && state->ready ? state : nullptr;
}

net::ui::GameState* game_state_of(net::ServerConnection& connection) {
  return const_cast<net::ui::GameState*>(game_state_of(std::as_const(connection)));
}

bool night_vision_on(const sim::state::PlayerState* player) {
  constexpr std::uint32_t kNightVisionFlag = 0x40;
  return player != nullptr && (player->weapon_flags & kNightVisionFlag) != 0;
}

bool night_vision_shown(const sim::state::PlayerState* player, bool effects_allowed) {
  return effects_allowed && night_vision_on(player);
}

}  // namespace netplay
