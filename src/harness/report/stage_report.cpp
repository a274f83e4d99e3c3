/*
 * Turns stage reports into JSON and back, driven by one table per record whose rows hold both the
 * reader and the writer of a key. On the way in, json::read_record looks up each key in the rules
 * derived from the table and the row's reader fills a fresh record. On the way out, write_record
 * runs the rows in order into an ordered object, which becomes text or a plain value. Commands are
 * read by a hand-written loop instead, because which of their keys are needed depends on the
 * outcome. Faults pass up unchanged until json::read_document or json::read_value words them.
 */
#include "harness/report/stage_report.h"

#include <array>
#include <utility>

#include "harness/report/json_reader.h"
#include "harness/report/json_writer.h"

namespace harness {
namespace {

using json::Cursor;
using json::Event;
using json::Read;
using json::Token;
using Ordered = nlohmann::ordered_json;

// Indexed by the numeric value of Status in both directions: "skipped" is found at 2 and cast to
// Status, and json_word looks up the same 2. The order must match the enum, here and in
// kStatusTexts.
constexpr std::array<std::string_view, 5> kStatusWords = {"passed", "failed", "skipped", "crashed", "hung"};
constexpr std::array<std::string_view, 5> kStatusTexts = {"Passed", "Failed", "Skipped", "Crashed", "Hung"};
// In the order of OutcomeKind. The order is part of the file format as well, since read_command
// also takes a position: an outcome of 2 means "failed".
constexpr std::array<std::string_view, 3> kOutcomeWords = {"done", "skipped", "failed"};

// Carries a fault from a Read of one type into a function that returns a Read of another. `read`
// must hold a fault; calling this on a value is undefined.
template <class T>
std::unexpected<json::Fault> fail(Read<T>&& read) {
  return std::unexpected(std::move(read.error()));
}

std::optional<std::size_t> index_of(std::span<const std::string_view> words, std::string_view word) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return i;
  }
  return std::nullopt;
}

// A float place of the report, where null stands for a NaN the writer met.
Read<void> read_float_into(Cursor& cursor, double& into) {
  auto number = json::read_f64(cursor, json::NullIs::NaN);
  if (!number) return fail(std::move(number));
  into = *number;
  return {};
}

// A status is its word, or an object whose one key is the word and whose value is null.
Read<Status> read_status(Cursor& cursor) {
  auto first = cursor.next();
  if (!first) return fail(std::move(first));
  // Used again after further calls to next, so it relies on the cursor leaving its recorded events
  // in place while they are taken.
  const Event& begin = **first;
  if (begin.token == Token::String) {
    const auto index = index_of(kStatusWords, begin.text);
    if (!index) return std::unexpected(json::unknown_variant(begin, begin.text, kStatusWords));
    return static_cast<Status>(*index);
  }
  if (begin.token != Token::BeginObject) return std::unexpected(json::invalid_type(begin, "string or map"));
  auto key = cursor.next();
  if (!key) return fail(std::move(key));
  // Both an empty object and one with a second key are reported at the opening brace, as faults of
  // the object as a whole.
  if ((*key)->token == Token::EndObject) return std::unexpected(json::invalid_value(begin, "map with a single key"));
  const auto index = index_of(kStatusWords, (*key)->text);
  if (!index) return std::unexpected(json::unknown_variant(**key, (*key)->text, kStatusWords));
  auto value = cursor.next();
  if (!value) return fail(std::move(value));
  if ((*value)->token != Token::Null) return std::unexpected(json::invalid_type(**value, "unit"));
  // {"failed": null} gives a brace, a key, a null and the closing brace, and yields index 1. With
  // a second key, a Key event stands here instead of the closing brace and the object is refused.
  auto end = cursor.next();
  if (!end) return fail(std::move(end));
  if ((*end)->token != Token::EndObject) return std::unexpected(json::invalid_value(begin, "map with a single key"));
  return static_cast<Status>(*index);
}

// One value of a command's outcome keys as it stood, judged only once the whole object is read: which keys
// matter depends on the outcome word, wherever it stands.
struct Held {
  // For an array or object this is just its opening, which is enough to name the kind in a fault;
  // for a scalar it is the whole value.
  Event event;  // the value's first event
  bool is_text = false;
};

Read<Held> hold_value(Cursor& cursor) {
  // The event is copied before skip_value moves past it, so the held value does not depend on the
  // cursor afterwards.
  auto peeked = cursor.peek();
  if (!peeked) return fail(std::move(peeked));
  Held held{**peeked, (*peeked)->token == Token::String};
  if (auto skipped = cursor.skip_value(); !skipped) return fail(std::move(skipped));
  return held;
}

// "detail" may come before "outcome", so both are held and judged at the closing brace. For
// {"detail": "x", "outcome": "failed", "line": 3, "command": "c"} the detail waits until the
// outcome gives index 2, and is then taken as its text. Missing keys are reported in the order
// line, command, outcome, detail.
Read<CommandReport> read_command(Cursor& cursor) {
  auto first = cursor.next();
  if (!first) return fail(std::move(first));
  if ((*first)->token != Token::BeginObject) return std::unexpected(json::invalid_type(**first, "struct CommandReport"));
  CommandReport command;
  bool has_line = false;
  bool has_command = false;
  std::optional<Held> outcome;
  std::optional<Held> detail;
  for (;;) {
    auto key = cursor.next();
    if (!key) return fail(std::move(key));
    const Event& at = **key;
    if (at.token == Token::EndObject) {
      if (!has_line) return std::unexpected(json::missing_field(at, "line"));
      if (!has_command) return std::unexpected(json::missing_field(at, "command"));
      if (!outcome) return std::unexpected(json::missing_field(at, "outcome"));
      // The choice is its word, or its position among the words as an integer.
      std::optional<std::size_t> index;
      if (outcome->is_text) {
        index = index_of(kOutcomeWords, outcome->event.text);
        if (!index) return std::unexpected(json::unknown_variant(outcome->event, outcome->event.text, kOutcomeWords));
      } else if (outcome->event.token == Token::Unsigned) {
        // Checked before the cast, as the number can be any 64-bit value. The 3 in the message is
        // written out, so it has to change along with the word list.
        if (outcome->event.unsigned_number >= kOutcomeWords.size()) {
          return std::unexpected(json::invalid_value(outcome->event, "variant index 0 <= i < 3"));
        }
        index = static_cast<std::size_t>(outcome->event.unsigned_number);
      } else {
        return std::unexpected(json::invalid_type(outcome->event, "variant identifier"));
      }
      command.outcome.kind = static_cast<OutcomeKind>(*index);
      if (command.outcome.kind != OutcomeKind::Done) {
        // Skipped and failed both need a detail, and it must be a string: an absent one is a
        // missing field, while a null one is a wrong type.
        if (!detail) return std::unexpected(json::missing_field(at, "detail"));
        if (!detail->is_text) return std::unexpected(json::invalid_type(detail->event, "a string"));
        command.outcome.detail = detail->event.text;
      } else if (detail && detail->event.token != Token::Null) {
        // Done carries nothing: a detail there is a writer's fault, not something to drop unseen.
        return std::unexpected(json::invalid_type(detail->event, "unit variant"));
      }
      return command;
    }
    if (at.text == "line") {
      // Tested before the value is read, so a repeated key is reported as such even when its
      // second value is also of the wrong kind.
      if (has_line) return std::unexpected(json::duplicate_field(at, "line"));
      auto line = json::read_u64(cursor);
      if (!line) return fail(std::move(line));
      command.line = *line;
      has_line = true;
    } else if (at.text == "command") {
      if (has_command) return std::unexpected(json::duplicate_field(at, "command"));
      auto text = json::read_string(cursor);
      if (!text) return fail(std::move(text));
      command.command = std::move(*text);
      has_command = true;
    } else if (at.text == "outcome" || at.text == "detail") {
      // A filled slot doubles as the mark that the key was seen. A null value fills it too, so a
      // null outcome is a wrong type and not a missing field, and a second key after it is still a
      // duplicate.
      std::optional<Held>& slot = at.text == "outcome" ? outcome : detail;
      if (slot) return std::unexpected(json::duplicate_field(at, at.text));
      auto held = hold_value(cursor);
      if (!held) return fail(std::move(held));
      slot = std::move(*held);
    } else if (auto skipped = cursor.skip_value(); !skipped) {
      return fail(std::move(skipped));
    }
  }
}

// One field of a written record: how it is read, and how it is written or left out. A table's order is the
// record's declared order, and so the order of the keys in the file.
template <class Record>
struct RecordField {
  std::string_view key;
  bool required;
  Read<void> (*read)(Cursor&, Record&);
  // Leaves a field out by not touching `object`. Both members are plain function pointers, so a
  // row's lambdas cannot capture anything.
  void (*write)(Ordered& object, std::string_view key, const Record&);
};

// Copies the reading half of each row into the form json::read_record takes, keeping the order in
// which missing keys are reported.
template <class Record, std::size_t N>
constexpr std::array<json::FieldRule<Record>, N> read_rules(const std::array<RecordField<Record>, N>& fields) {
  std::array<json::FieldRule<Record>, N> rules{};
  for (std::size_t i = 0; i < N; ++i) rules[i] = {fields[i].key, fields[i].required, fields[i].read};
  return rules;
}

template <class Record, std::size_t N>
Ordered write_record(const std::array<RecordField<Record>, N>& fields, const Record& record) {
  // Starts as an object and not as a default value, which would be null and be written as such if
  // no field wrote anything.
  Ordered object = Ordered::object();
  for (const RecordField<Record>& field : fields) field.write(object, field.key, record);
  return object;
}

// The member is a template argument because the lambdas must capture nothing to become function
// pointers. A value that is not finite is written as null and reads back as NaN, so an infinity
// returns as NaN.
template <double Percentiles::*Member>
constexpr RecordField<Percentiles> percentile_float(std::string_view key) {
  return {key, true, [](Cursor& c, Percentiles& p) { return read_float_into(c, p.*Member); },
          [](Ordered& o, std::string_view k, const Percentiles& p) { o[k] = json::float_value(p.*Member); }};
}

// All six keys are required: a null mean is accepted as NaN, but an absent one is refused.
constexpr std::array<RecordField<Percentiles>, 6> kPercentileFields = {{
    {"n", true,
     [](Cursor& c, Percentiles& p) -> Read<void> {
       auto n = json::read_u64(c);
       if (!n) return fail(std::move(n));
       p.n = *n;
       return {};
     },
     [](Ordered& o, std::string_view key, const Percentiles& p) { o[key] = p.n; }},
    percentile_float<&Percentiles::mean>("mean"),
    percentile_float<&Percentiles::p50>("p50"),
    percentile_float<&Percentiles::p95>("p95"),
    percentile_float<&Percentiles::p99>("p99"),
    percentile_float<&Percentiles::max>("max"),
}};
constexpr auto kPercentileRules = read_rules(kPercentileFields);

Read<Percentiles> read_percentiles(Cursor& cursor) {
  Percentiles summary;
  if (auto read = json::read_record(cursor, "struct Percentiles", kPercentileRules, summary); !read) {
    return fail(std::move(read));
  }
  return summary;
}

// Takes the object with its earlier keys in place, so the outcome follows them in the file. A done
// outcome gets no detail, matching read_command, which refuses one that is not null.
Ordered outcome_fields(Ordered object, const Outcome& outcome) {
  object["outcome"] = kOutcomeWords[static_cast<std::size_t>(outcome.kind)];
  if (outcome.kind != OutcomeKind::Done) object["detail"] = outcome.detail;
  return object;
}

Ordered texts_value(const std::vector<std::string>& texts) {
  Ordered array = Ordered::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

// Name and status are required; any other key that is absent leaves the default of a fresh
// StageReport. Optional fields and empty containers are left out when written, and reading their
// absence gives the same state back. Moving a row moves its key in the file.
constexpr std::array<RecordField<StageReport>, 11> kReportFields = {{
    {"name", true,
     [](Cursor& c, StageReport& r) -> Read<void> {
       auto text = json::read_string(c);
       if (!text) return fail(std::move(text));
       r.name = std::move(*text);
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) { o[key] = r.name; }},
    {"status", true,
     [](Cursor& c, StageReport& r) -> Read<void> {
       auto status = read_status(c);
       if (!status) return fail(std::move(status));
       r.status = *status;
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) { o[key] = json_word(r.status); }},
    {"reason", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       // A null and an absent reason both end up as none.
       auto reason = json::read_as(c, std::type_identity<std::optional<std::string>>{});
       if (!reason) return fail(std::move(reason));
       r.reason = std::move(*reason);
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (r.reason) o[key] = *r.reason;
     }},
    {"wall_ms", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       return read_float_into(c, r.wall_ms);
     },
     [](Ordered& o, std::string_view key, const StageReport& r) { o[key] = json::float_value(r.wall_ms); }},
    {"exit_code", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       auto code = json::read_as(c, std::type_identity<std::optional<std::int32_t>>{});
       if (!code) return fail(std::move(code));
       r.exit_code = *code;
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (r.exit_code) o[key] = *r.exit_code;
     }},
    {"metrics", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       // A metric name given twice keeps its last value, {"a": 1, "a": 2} giving 2, whereas a
       // repeated key of the report itself is refused. A null in place of the whole map is refused
       // as well.
       return json::read_map(c, [&](const std::string& name, Cursor& value) -> Read<void> {
         auto number = json::read_f64(value, json::NullIs::NaN);
         if (!number) return fail(std::move(number));
         r.metrics.insert_or_assign(name, *number);
         return {};
       });
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (r.metrics.empty()) return;
       Ordered metrics = Ordered::object();
       for (const auto& [name, value] : r.metrics) metrics[name] = json::float_value(value);
       o[key] = std::move(metrics);
     }},
    {"series", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       return json::read_map(c, [&](const std::string& name, Cursor& value) -> Read<void> {
         // Each summary is read into a record of its own and stored once complete, so a fault
         // inside it leaves no half-filled entry.
         auto summary = read_percentiles(value);
         if (!summary) return fail(std::move(summary));
         r.series.insert_or_assign(name, *summary);
         return {};
       });
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (r.series.empty()) return;
       Ordered series = Ordered::object();
       for (const auto& [name, summary] : r.series) series[name] = write_record(kPercentileFields, summary);
       o[key] = std::move(series);
     }},
    {"notes", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       auto notes = json::read_as(c, std::type_identity<std::vector<std::string>>{});
       if (!notes) return fail(std::move(notes));
       r.notes = std::move(*notes);
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (!r.notes.empty()) o[key] = texts_value(r.notes);
     }},
    {"commands", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       // Commands are appended one at a time, so whatever the record held has to go first; notes
       // and files get the same effect by assigning a whole vector.
       r.commands.clear();
       return json::read_array(c, [&](Cursor& element) -> Read<void> {
         auto command = read_command(element);
         if (!command) return fail(std::move(command));
         r.commands.push_back(std::move(*command));
         return {};
       });
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (r.commands.empty()) return;
       Ordered commands = Ordered::array();
       for (const CommandReport& command : r.commands) {
         Ordered object = Ordered::object();
         // Line and command are set before outcome_fields adds the rest, because an ordered object
         // keeps the order of insertion.
         object["line"] = command.line;
         object["command"] = command.command;
         commands.push_back(outcome_fields(std::move(object), command.outcome));
       }
       o[key] = std::move(commands);
     }},
    {"environment", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       auto value = json::read_any(c);
       if (!value) return fail(std::move(value));
       // A null at the top means no environment, the same as an absent key; nulls deeper inside
       // the value are kept.
       if (value->is_null()) {
         r.environment.reset();
       } else {
         r.environment = std::move(*value);
       }
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       // Converted to the ordered type so that it fits the record; its members keep the order in
       // which the held value yields them.
       if (r.environment) o[key] = Ordered(*r.environment);
     }},
    {"files", false,
     [](Cursor& c, StageReport& r) -> Read<void> {
       auto files = json::read_as(c, std::type_identity<std::vector<std::string>>{});
       if (!files) return fail(std::move(files));
       r.files = std::move(*files);
       return {};
     },
     [](Ordered& o, std::string_view key, const StageReport& r) {
       if (!r.files.empty()) o[key] = texts_value(r.files);
     }},
}};

constexpr auto kReportRules = read_rules(kReportFields);

Read<StageReport> read_report(Cursor& cursor) {
  StageReport report;
  if (auto read = json::read_record(cursor, "struct StageReport", kReportRules, report); !read) return fail(std::move(read));
  return report;
}

}  // namespace

// The status must be one of the five listed: the lookup has no bounds check, and the same holds
// for display_text.
std::string_view json_word(Status status) { return kStatusWords[static_cast<std::size_t>(status)]; }
std::string_view display_text(Status status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

StageReport StageReport::make(std::string name, Status status) {
  StageReport report;
  report.name = std::move(name);
  report.status = status;
  return report;
}

StageReport StageReport::failed(std::string name, std::string reason) {
  StageReport report = make(std::move(name), Status::Failed);
  report.reason = std::move(reason);
  return report;
}

// Called on a report being given up, as in std::move(report).fail(why). Metrics, notes and
// whatever else was gathered go along into the result; just the status and the reason are
// replaced.
StageReport StageReport::fail(std::string why) && {
  status = Status::Failed;
  reason = std::move(why);
  return std::move(*this);
}

std::string StageReport::to_pretty_json() const { return json::to_pretty_text(write_record(kReportFields, *this)); }

// Built from the same table as the text, so both forms leave out the same fields and hold null for
// a float that is not finite.
Json StageReport::to_json_value() const { return Json(write_record(kReportFields, *this)); }

util::Result<StageReport> StageReport::from_json(std::string_view text) {
  return json::read_document<StageReport>(text, read_report);
}

// Faults carry no line or column here, and a key repeated in the source text cannot be noticed,
// since a parsed value holds each key once.
util::Result<StageReport> StageReport::from_json_value(const Json& value) {
  return json::read_value<StageReport>(value, read_report);
}

Json to_json_value(const std::vector<StageReport>& reports) {
  // Starts as an array so that an empty list gives [] and not null.
  Json array = Json::array();
  for (const StageReport& report : reports) array.push_back(report.to_json_value());
  return array;
}

}  // namespace harness
