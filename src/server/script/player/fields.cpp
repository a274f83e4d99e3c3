// The player fields: values of a player's client record that scripts read and write by name.
#include <array>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "server/core/client.h"
#include "server/game/context.h"
#include "server/game/entity.h"
#include "server/script/player/player.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "util/saturate.h"

namespace server::script::player {
namespace {

// Turns a script's field name into a table row and, through that row, into a read or write of the
// client record. Both directions first switch over the fields that need handling of their own,
// then try int_field and last text_field, which return pointers to the member itself. A write
// converts and checks its value before it stores, so a refusal leaves the client record as it was.
// The client number indexes level.clients without a check here, so callers must have established
// is_player_entity for it.
enum class Field : std::uint8_t {
  Name, Pers, Score, Kills, Deaths, Assists, MaxHealth, SpectatorClient, KillcamEntity, PsOffsetTime,
  ArchiveTime, HasRadar, StatusIcon, HeadIcon, HeadIconTeam, SessionTeam, SessionState, Origin, Angles,
};

// A row that is not readable is still found by is_field and set_field; just get_field treats it as
// absent. So `pers` reads as nullopt, yet writing it gives the read-only error instead of
// NotAPlayerField.
struct FieldRow {
  std::string_view name;
  Field field;
  bool readable;
};

constexpr FieldRow kFields[] = {
    {"name", Field::Name, true},
    {"pers", Field::Pers, false},
    {"score", Field::Score, true},
    {"kills", Field::Kills, true},
    {"deaths", Field::Deaths, true},
    {"assists", Field::Assists, true},
    {"maxhealth", Field::MaxHealth, true},
    {"spectatorclient", Field::SpectatorClient, true},
    {"killcamentity", Field::KillcamEntity, true},
    {"psoffsettime", Field::PsOffsetTime, true},
    {"archivetime", Field::ArchiveTime, true},
    {"hasradar", Field::HasRadar, true},
    {"statusicon", Field::StatusIcon, true},
    {"headicon", Field::HeadIcon, true},
    {"headiconteam", Field::HeadIconTeam, true},
    {"sessionteam", Field::SessionTeam, true},
    {"sessionstate", Field::SessionState, true},
    {"origin", Field::Origin, false},
    {"angles", Field::Angles, false},
};

// The position of a word is the number kept in client.team: "axis" is stored as 1 and "allies" as
// 2. The order has to agree with the GameClient team constants, and word 0 doubles as the fallback
// of name_of.
constexpr std::array<std::string_view, 4> kTeamNames = {"none", "axis", "allies", "spectator"};
// Positions are stored in client.session_state the same way, "dead" as 1, so reordering the words
// would change what stored states read back as.
constexpr std::array<std::string_view, 4> kStateNames = {"playing", "dead", "spectator", "intermission"};

const FieldRow* find_field(std::string_view name) {
  // The bounds are the lengths of the shortest names (`name`, `pers`: 4) and the longest
  // (`spectatorclient`: 15). A new row outside them would not be found until they are widened.
  if (name.size() < 4 || name.size() > 15) return nullptr;
  for (const FieldRow& row : kFields) {
    // The comparison is exact, case included.
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The int and text fields, reached the same way by reads and writes.
template <class Client>
auto int_field(Client& client, Field field) -> decltype(&client.score) {
  // The return type follows the constness of Client: get_field receives a pointer to const,
  // write_field one it can store through. It also requires every member listed here to have the
  // type of `score`.
  switch (field) {
    case Field::Score: return &client.score;
    case Field::Kills: return &client.kills;
    case Field::Deaths: return &client.deaths;
    case Field::Assists: return &client.assists;
    case Field::MaxHealth: return &client.max_health;
    case Field::SpectatorClient: return &client.followed_client;
    case Field::KillcamEntity: return &client.killcam_entity;
    case Field::PsOffsetTime: return &client.psoffsettime;
    // Null is no error; it tells the caller to go on to text_field.
    default: return nullptr;
  }
}

// The counterpart of int_field for std::string members. HeadIcon is listed for the sake of reads,
// as write_field handles that field before it gets here.
template <class Client>
auto text_field(Client& client, Field field) -> decltype(&client.name) {
  switch (field) {
    case Field::StatusIcon: return &client.status_icon;
    case Field::HeadIcon: return &client.head_icon;
    case Field::HeadIconTeam: return &client.head_icon_team;
    default: return nullptr;
  }
}

// A text that must be one word of the table, exactly; its number.
Param<std::uint8_t> param_word(const gsc::Value& value, std::span<const std::string_view> words,
                               std::string_view field, std::string_view choices) {
  const auto text = param_string(value);
  if (!text) return fail(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The position itself is the result, so the word tables must stay small enough for a byte.
    if (words[i] == *text) return static_cast<std::uint8_t>(i);
  }
  return std::unexpected(fmt::format("'{}' is an illegal {} string. Must be {}.", *text, field, choices));
}

// A number beyond the table reads as word 0 instead of indexing past the end: team 7 would read
// "none", state 9 "playing". The table must not be empty.
std::string_view name_of(std::span<const std::string_view> words, std::uint8_t number) {
  return number < words.size() ? words[number] : words[0];
}

// Callers check that the value is a vector first, because as_vector is called here without looking
// at the kind. One NaN or infinite component refuses the whole vector.
Param<Vec3> finite_vector(std::string_view field, const gsc::Value& value) {
  const gsc::Vec3 v = value.as_vector();
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    return std::unexpected(fmt::format("{}: value must be finite", field));
  }
  return Vec3{v.x, v.y, v.z};
}

// Fields with a rule of their own return from inside the switch. Those that reach its default are
// plain int or text members and share the conversion at the end.
Param<FieldStore> write_field(Server& server, std::uint16_t n, const FieldRow& row, const gsc::Value& value) {
  GameClient& client = server.level.clients[n];
  switch (row.field) {
    case Field::Name:
    case Field::Pers: return std::unexpected(fmt::format("player field {} is read-only", row.name));
    case Field::HasRadar: {
      const auto v = value_as_int(value);
      if (!v) return fail(v);
      // The value is truncated to an int before the test, so 5 turns the radar on but 0.5 becomes
      // 0 and turns it off.
      client.has_radar = *v != 0;
      return FieldStore::Handled;
    }
    case Field::ArchiveTime: {
      // value_as_int is not used here since it would drop the fraction. An int is widened, 2 to
      // 2.0, and any other kind is refused before either member is touched.
      if (value.kind() == gsc::ValueKind::Float) {
        client.archive_time = value.as_float();
      } else if (value.kind() == gsc::ValueKind::Int) {
        client.archive_time = static_cast<float>(value.as_int());
      } else {
        return std::unexpected(fmt::format("type {} is not a float", value_type_name(value)));
      }
      // The archive time is how far back the snapshots show a followed player.
      client.view_delay = client.archive_time;
      return FieldStore::Handled;
    }
    case Field::HeadIcon: {
      const auto text = param_string(value);
      if (!text) return fail(text);
      // Precaching comes before the assignment: when the material table is full, its error is
      // returned and the client keeps the old icon.
      if (auto precached = netsv::precache(server, PrecacheKind::Materials, *text); !precached) {
        return std::unexpected(precached.error());
      }
      client.head_icon.assign(*text);
      return FieldStore::Handled;
    }
    case Field::SessionTeam: {
      const auto team = param_word(value, kTeamNames, row.name, "allies, axis, none, or spectator");
      if (!team) return fail(team);
      client.team = *team;
      return FieldStore::Handled;
    }
    case Field::SessionState: {
      const auto state = param_word(value, kStateNames, row.name, "playing, dead, spectator, or intermission");
      if (!state) return fail(state);
      client.session_state = *state;
      // Must follow the store: the call is given no state, just the client's number, so it can see
      // the new state only in the record.
      game::update_player_contents(server, n);
      return FieldStore::Handled;
    }
    case Field::Origin: {
      // Another kind is no error here. The entity field write that follows NotAPlayerField gets to
      // refuse it, and the player state stays as it is.
      if (value.kind() != gsc::ValueKind::Vector) return FieldStore::NotAPlayerField;
      const auto v = finite_vector(row.name, value);
      if (!v) return fail(v);
      for (int axis = 0; axis < 3; ++axis) client.ps.origin[axis] = (*v)[axis];
      // The bit is flipped, not set, so two writes in a row bring it back to its first value. Each
      // accepted write changes it, even one that stores the same origin.
      client.ps.player_flags ^= 0x2u;
      // The store succeeded, but reporting Handled would stop the caller here and leave the
      // entity's own origin behind the player state.
      return FieldStore::NotAPlayerField;
    }
    case Field::Angles: {
      if (value.kind() != gsc::ValueKind::Vector) return FieldStore::NotAPlayerField;
      const auto v = finite_vector(row.name, value);
      if (!v) return fail(v);
      client::set_view_angles(server, n, *v);
      return FieldStore::NotAPlayerField;
    }
    default: break;
  }
  // The value is converted before the store through the pointer: writing 2.9 to `score` stores 2,
  // and writing "3" returns the type error with the old number kept.
  if (std::int32_t* target = int_field(client, row.field)) {
    const auto v = value_as_int(value);
    if (!v) return fail(v);
    *target = *v;
  } else if (std::string* text = text_field(client, row.field)) {
    const auto v = param_string(value);
    if (!v) return fail(v);
    text->assign(*v);
  }
  return FieldStore::Handled;
}

}  // namespace

bool is_player_entity(const Server& server, std::uint16_t number) {
  // The order matters: the in-use check guards the read of entities[number], and the client number
  // check makes the same number usable as an index into level.clients.
  return game::entity_in_use(server, number) && server.level.entities[number].kind == EntityKind::Player &&
         game::is_client_number(server, number);
}

Param<std::int32_t> value_as_int(const gsc::Value& value) { return game::value_to_int(value); }

Param<std::string_view> param_string(const gsc::Value& value) {
  // The result is a view and owns no text, which is why the field writes copy it with assign.
  if (value.kind() == gsc::ValueKind::String) return value.text().view();
  return std::unexpected(fmt::format("type {} is not a string", value_type_name(value)));
}

bool is_field(std::string_view name) { return find_field(name) != nullptr; }

std::optional<gsc::Value> get_field(const Server& server, std::uint16_t n, std::string_view name) {
  const FieldRow* row = find_field(name);
  // An unknown name and an unreadable row look the same to the caller, who goes on to the entity
  // fields in both cases.
  if (row == nullptr || !row->readable) return std::nullopt;
  const GameClient& client = server.level.clients[n];
  switch (row->field) {
    case Field::Name: return gsc::value::new_string(client.name);
    case Field::ArchiveTime: return gsc::Value::make_float(client.archive_time);
    // Scripts get 1 or 0 whatever number was written: after writing 5 the field reads 1.
    case Field::HasRadar: return gsc::Value::make_int(client.has_radar ? 1 : 0);
    case Field::SessionTeam: return gsc::value::new_string(name_of(kTeamNames, client.team));
    case Field::SessionState: return gsc::value::new_string(name_of(kStateNames, client.session_state));
    default: break;
  }
  if (const std::int32_t* v = int_field(client, row->field)) return gsc::Value::make_int(*v);
  if (const std::string* text = text_field(client, row->field)) return gsc::value::new_string(*text);
  return std::nullopt;
}

Param<FieldStore> set_field(Server& server, std::uint16_t n, std::string_view name, const gsc::Value& value) {
  const FieldRow* row = find_field(name);
  // An unknown name is an answer and not an error, so the caller can store it elsewhere.
  if (row == nullptr) return FieldStore::NotAPlayerField;
  return write_field(server, n, *row, value);
}

}  // namespace server::script::player
