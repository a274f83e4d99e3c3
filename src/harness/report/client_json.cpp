/*
 * Turns the text of two JSON documents into records by matching keys against constant tables of
 * field rules, one table per record type. A from_json call hands the text to read_document
 * together with a reader that runs the outermost table through read_whole. Members that are
 * records themselves come back here through the read_as overloads, which run their own table on
 * the same cursor. That cursor is the shared state: a reader has to take exactly one whole value
 * from it, or the record around it loses its place.
 */
#include "harness/report/client_json.h"

#include <utility>

#include "harness/report/json_reader.h"

namespace harness {

// The overloads the field rules read nested records with; beside the records, in their namespace.
json::Read<ModeJson> read_as(json::Cursor& cursor, std::type_identity<ModeJson>);
// The type_identity argument carries no data. It picks the overload by type, and its template
// argument brings namespace harness into argument-dependent lookup.
json::Read<WorldJson> read_as(json::Cursor& cursor, std::type_identity<WorldJson>);
json::Read<PoseJson> read_as(json::Cursor& cursor, std::type_identity<PoseJson>);
json::Read<VideoJson> read_as(json::Cursor& cursor, std::type_identity<VideoJson>);
json::Read<Mode> read_as(json::Cursor& cursor, std::type_identity<Mode>);
json::Read<Monitor> read_as(json::Cursor& cursor, std::type_identity<Monitor>);

namespace {

using json::field;
using json::FieldRule;

// The flag is about the key being present. Whether null is accepted depends on the member's type:
// gpu_health, a JSON value, takes null, while status, a plain string, refuses it.
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// The size in the type has to match the number of rows in these tables; with fewer rows than the
// size, the array would be filled up with empty rules.
constexpr std::array<FieldRule<ModeJson>, 1> kModeJsonFields = {{
    field<&ModeJson::fullscreen>("fullscreen", kOptional),
}};

constexpr std::array<FieldRule<WorldJson>, 1> kWorldFields = {{
    field<&WorldJson::surfaces_drawn_p50>("surfaces_drawn_p50", kOptional),
}};

// A pose that holds nothing but map is refused for frame, the next row of the table, so row order
// shows in the error.
constexpr std::array<FieldRule<PoseJson>, 10> kPoseFields = {{
    field<&PoseJson::map>("map", kRequired),
    field<&PoseJson::frame>("frame", kRequired),
    field<&PoseJson::origin>("origin", kRequired),
    field<&PoseJson::yaw>("yaw", kRequired),
    field<&PoseJson::pitch>("pitch", kRequired),
    field<&PoseJson::cg_fov>("cg_fov", kRequired),
    field<&PoseJson::fov_x>("fov_x", kRequired),
    field<&PoseJson::width>("width", kRequired),
    field<&PoseJson::height>("height", kRequired),
    field<&PoseJson::setviewpos>("setviewpos", kRequired),
}};

// A slot key must be there even when it holds null.
constexpr std::array<FieldRule<VideoJson>, 18> kVideoFields = {{
    field<&VideoJson::file>("file", kRequired),
    field<&VideoJson::frames>("frames", kRequired),
    field<&VideoJson::dropped>("dropped", kRequired),
    field<&VideoJson::source_width>("source_width", kRequired),
    field<&VideoJson::source_height>("source_height", kRequired),
    field<&VideoJson::width>("width", kRequired),
    field<&VideoJson::height>("height", kRequired),
    field<&VideoJson::fps>("fps", kRequired),
    field<&VideoJson::ring_full>("ring_full", kRequired),
    field<&VideoJson::queue_full>("queue_full", kRequired),
    field<&VideoJson::map_failed>("map_failed", kRequired),
    field<&VideoJson::gpu_reset>("gpu_reset", kRequired),
    field<&VideoJson::pacing_missed>("pacing_missed", kRequired),
    field<&VideoJson::first_slot>("first_slot", kOptional),
    field<&VideoJson::last_slot>("last_slot", kOptional),
    field<&VideoJson::first_encoded_slot>("first_encoded_slot", kOptional),
    field<&VideoJson::last_encoded_slot>("last_encoded_slot", kOptional),
    field<&VideoJson::duration_ticks>("duration_ticks", kRequired),
}};

// With no key required, {} reads as a default ClientJson. The std::optional members read null the
// same as a missing key.
constexpr std::array<FieldRule<ClientJson>, 10> kClientFields = {{
    field<&ClientJson::status>("status", kOptional),
    field<&ClientJson::error>("error", kOptional),
    field<&ClientJson::video>("video", kOptional),
    field<&ClientJson::screenshot>("screenshot", kOptional),
    field<&ClientJson::pose>("pose", kOptional),
    field<&ClientJson::frames>("frames", kOptional),
    field<&ClientJson::zone_load_ms>("zone_load_ms", kOptional),
    field<&ClientJson::world>("world", kOptional),
    field<&ClientJson::mode>("mode", kOptional),
    field<&ClientJson::gpu_health>("gpu_health", kOptional),
}};

constexpr std::array<FieldRule<Mode>, 3> kModeFields = {{
    field<&Mode::width>("width", kRequired),
    field<&Mode::height>("height", kRequired),
    // The client writes null for a monitor whose current display settings it cannot read; the driver plans
    // with 0, an unknown rate, rather than refusing the whole listing.
    {"refresh_mhz", kRequired,
     [](json::Cursor& c, Mode& m) -> json::Read<void> {
       // Peeking leaves the event in place, so a rate that is a number is still there for read_u32
       // below.
       auto peeked = c.peek();
       if (!peeked) return std::unexpected(std::move(peeked.error()));
       if ((*peeked)->token == json::Token::Null) {
         m.refresh_mhz = 0;
         // The null has to be consumed here, or the record's reader would meet it where it expects
         // the next key or the closing brace.
         return c.skip_value();
       }
       // A value other than null must be an unsigned 32-bit number: 143998 is stored as it is,
       // while -1 and 4294967296 are errors and do not turn into 0.
       auto rate = json::read_u32(c);
       if (!rate) return std::unexpected(std::move(rate.error()));
       m.refresh_mhz = *rate;
       return {};
     }},
}};

// A monitor that gives native alone is accepted, with an empty name, primary false and no modes.
constexpr std::array<FieldRule<Monitor>, 4> kMonitorFields = {{
    field<&Monitor::name>("name", kOptional),
    field<&Monitor::primary>("primary", kOptional),
    field<&Monitor::native>("native", kRequired),
    field<&Monitor::modes>("modes", kOptional),
}};

// The monitors key must be there, but its list may be empty.
constexpr std::array<FieldRule<DisplayModes>, 3> kDisplayModesFields = {{
    field<&DisplayModes::gpu>("gpu", kOptional),
    field<&DisplayModes::monitors>("monitors", kRequired),
    field<&DisplayModes::present_modes>("present_modes", kOptional),
}};

// Record and N are deduced from the table, so a new record type needs a table and a call, with no
// change here.
template <class Record, std::size_t N>
json::Read<Record> read_whole(json::Cursor& cursor, std::string_view expected, const std::array<FieldRule<Record>, N>& fields) {
  // Default construction gives absent optional keys their value: the member keeps its initializer,
  // such as false for primary.
  Record record;
  // On failure the half-filled record is dropped and the error alone goes back to the caller.
  if (auto read = json::read_record(cursor, expected, fields, record); !read) return std::unexpected(std::move(read.error()));
  return record;
}

}  // namespace

json::Read<ModeJson> read_as(json::Cursor& cursor, std::type_identity<ModeJson>) {
  return read_whole(cursor, "struct ModeJson", kModeJsonFields);
}
json::Read<WorldJson> read_as(json::Cursor& cursor, std::type_identity<WorldJson>) {
  return read_whole(cursor, "struct WorldJson", kWorldFields);
}
json::Read<PoseJson> read_as(json::Cursor& cursor, std::type_identity<PoseJson>) {
  return read_whole(cursor, "struct PoseJson", kPoseFields);
}
json::Read<VideoJson> read_as(json::Cursor& cursor, std::type_identity<VideoJson>) {
  return read_whole(cursor, "struct VideoJson", kVideoFields);
}
// Serves a monitor's native mode as well as the entries of its modes list, so a null rate reads as
// 0 in both places.
json::Read<Mode> read_as(json::Cursor& cursor, std::type_identity<Mode>) {
  return read_whole(cursor, "struct Mode", kModeFields);
}
json::Read<Monitor> read_as(json::Cursor& cursor, std::type_identity<Monitor>) {
  return read_whole(cursor, "struct Monitor", kMonitorFields);
}

// ClientJson is the outermost record and no table nests it, so its table is run from this lambda
// and it has no read_as overload.
util::Result<ClientJson> ClientJson::from_json(std::string_view text) {
  return json::read_document<ClientJson>(
      text, [](json::Cursor& cursor) { return read_whole(cursor, "struct ClientJson", kClientFields); });
}

// Takes the same path with its own table. For example, {"gpu": null} fails at its closing brace,
// column 13, because monitors is missing.
util::Result<DisplayModes> DisplayModes::from_json(std::string_view text) {
  return json::read_document<DisplayModes>(
      text, [](json::Cursor& cursor) { return read_whole(cursor, "struct DisplayModes", kDisplayModesFields); });
}

}  // namespace harness
