/*
 * Reduces two bundles to maps with sorted keys and walks each pair over the union of their keys,
 * so the text does not depend on the order of stages or members in the bundles. Log errors are the
 * exception: the second bundle's are looked up in the first's. They are gathered by LogErrors,
 * which takes begin, line and end for each log and keeps a log's lines apart until end. The report
 * is built as one string before write sends it to a stream.
 */
#include "harness/diff/diff.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "util/ascii.h"

namespace harness::diff {
namespace {

// In lower case because they are sought in the folded line, and as parts of words: "errors" and
// "nonfatal" match too.
constexpr std::string_view kErrorWords[] = {"error", "panic", "fatal", "failed", "crash"};

// The pointers lead into the bundle's own stages, so the bundle must outlive the map. When a name
// occurs twice, the later stage replaces the earlier.
std::map<std::string, const StageReport*, std::less<>> stage_map(const RunBundle& bundle) {
  std::map<std::string, const StageReport*, std::less<>> stages;
  for (const StageReport& report : bundle.stages) stages[report.name] = &report;
  return stages;
}

TextMap environment(const RunBundle& bundle) {
  TextMap flat;
  flatten(bundle.manifest, "", flat);
  std::erase_if(flat, [](const auto& pair) { return is_run_specific(pair.first); });
  return flat;
}

// An empty object name looks the member up at the top of the manifest; a step that is absent or of
// another type gives "?".
std::string heading_value(const Json& manifest, std::string_view object, std::string_view member) {
  const Json* value = &manifest;
  if (!object.empty()) {
    if (!value->is_object() || !value->contains(object)) return "?";
    value = &(*value)[std::string(object)];
  }
  if (!value->is_object() || !value->contains(member) || !(*value)[std::string(member)].is_string()) return "?";
  return (*value)[std::string(member)].get<std::string>();
}

// The set holds views of the maps' own keys, so both maps must stay alive and unchanged during the
// walk; temporaries passed as arguments last that long. The visitor gets a null pointer for the
// side lacking the key, never two nulls, since each key came from at least one map.
template <class Map, class Fn>
void for_union(const Map& a, const Map& b, Fn&& visit) {
  std::set<std::string_view> keys;
  for (const auto& [key, value] : a) keys.insert(key);
  for (const auto& [key, value] : b) keys.insert(key);
  for (const std::string_view key : keys) {
    const auto in_a = a.find(key);
    const auto in_b = b.find(key);
    visit(key, in_a == a.end() ? nullptr : &in_a->second, in_b == b.end() ? nullptr : &in_b->second);
  }
}

void stage_lines(std::string& out, const StageReport& a, const StageReport& b) {
  if (a.status == b.status) {
    fmt::format_to(std::back_inserter(out), "  status: {}\n", display_text(a.status));
  } else {
    fmt::format_to(std::back_inserter(out), "  status: {} -> {}{}\n", display_text(a.status), display_text(b.status),
                   b.reason ? " (" + *b.reason + ")" : std::string());
  }
  for_union(a.metrics, b.metrics, [&](std::string_view name, const double* x, const double* y) {
    if (x && y) {
      // Equal metrics are left out, but NaN equals nothing, so one that is NaN in both is still
      // listed.
      if (*x == *y) return;
      fmt::format_to(std::back_inserter(out), "  {}: {} -> {} ({})\n", name, number_text(*x), number_text(*y), change_text(*x, *y));
    } else {
      fmt::format_to(std::back_inserter(out), "  {}: {} -> {}\n", name, x ? number_text(*x) : "-", y ? number_text(*y) : "-");
    }
  });
  for_union(a.series, b.series, [&](std::string_view name, const Percentiles* x, const Percentiles* y) {
    if (!x || !y) {
      fmt::format_to(std::back_inserter(out), "  {}: only in {}\n", name, x ? "a" : "b");
      return;
    }
    fmt::format_to(std::back_inserter(out), "  {} (n {} -> {})\n", name, x->n, y->n);
    const std::pair<std::string_view, double Percentiles::*> rows[] = {
        {"p50", &Percentiles::p50}, {"p95", &Percentiles::p95}, {"p99", &Percentiles::p99}, {"max", &Percentiles::max}};
    for (const auto& [label, field] : rows) {
      fmt::format_to(std::back_inserter(out), "    {:<4}{:>12} -> {:<12} {}\n", label, number_text(x->*field),
                     number_text(y->*field), change_text(x->*field, y->*field));
    }
  });
}

}  // namespace

void flatten(const Json& value, const std::string& prefix, TextMap& out) {
  if (value.is_string()) {
    out[prefix] = value.get<std::string>();
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) flatten(value[i], fmt::format("{}[{}]", prefix, i), out);
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.items()) flatten(member, prefix.empty() ? name : prefix + "." + name, out);
  } else {
    out[prefix] = value.dump();
  }
}

bool is_run_specific(std::string_view key) {
  for (const std::string_view root : {std::string_view("created"), std::string_view("install.tried")}) {
    // The character after the root must be a bracket, so "created[0]" matches and "created_by"
    // does not; the size test comes first to keep the index within the key.
    if (key == root || (key.starts_with(root) && key.size() > root.size() && key[root.size()] == '[')) return true;
  }
  return false;
}

std::optional<std::string> log_error_key(std::string_view line) {
  const std::string folded = util::to_lower(line);
  const bool is_error = std::ranges::any_of(kErrorWords, [&](std::string_view word) { return folded.find(word) != std::string::npos; });
  if (!is_error) return std::nullopt;
  // Masking digit by digit keeps the length: "frame 12" and "frame 34" share the key "frame ##",
  // while "frame 123" gets "frame ###". The key keeps the line's own case.
  std::string key(line);
  for (char& c : key) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return key;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1'000'000 || (value != 0 && magnitude < 0.01)) {
    const std::string exponent_form = fmt::format("{:.3e}", value);  // "1.235e+06"
    const std::size_t e = exponent_form.find('e');
    if (e == std::string::npos) return exponent_form;  // inf
    // Reading the exponent as an integer drops its plus sign and padding: 1234567 gives
    // "1.235e+06", "+06" becomes 6 and the text "1.235e6".
    const int exponent = std::stoi(exponent_form.substr(e + 1));
    return fmt::format("{}e{}", exponent_form.substr(0, e), exponent);
  }
  if (value == std::floor(value)) return fmt::format("{:.0f}", value);
  return fmt::format("{:.2f}", value);
}

std::string change_text(double a, double b) {
  // The change is relative to a: from 200 to 150 is -50 / 200, or -25.0%. From zero there is no
  // ratio, so a fixed text stands in.
  if (a != 0) return fmt::format("{:+.1f}%", (b - a) / a * 100);
  return b != 0 ? "new" : "0%";
}

void LogErrors::begin(std::string_view) { log_.clear(); }

void LogErrors::line(std::string_view text) {
  // The line feed goes before the carriage return, so a line ending in both loses both.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (auto key = log_error_key(text)) log_.insert_or_assign(std::move(*key), std::string(text));
}

void LogErrors::end(bool readable) {
  if (readable) {
    // A later log's line replaces an earlier log's under the same key. The lines can be moved out
    // because log_ is emptied right after.
    for (auto& [key, line] : log_) errors_.insert_or_assign(key, std::move(line));
  }
  log_.clear();
}

TextMap log_errors(const RunBundle& bundle) {
  LogErrors errors;
  for (const auto& [name, text] : bundle.logs) {
    errors.begin(name);
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      errors.line(rest.substr(0, end == std::string_view::npos ? end : end + 1));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    errors.end(true);
  }
  return errors.map();
}

std::string report(const RunBundle& a, const RunBundle& b) { return report(a, log_errors(a), b, log_errors(b)); }

std::string report(const RunBundle& a, const TextMap& errors_a, const RunBundle& b, const TextMap& errors_b) {
  std::string out;
  for (const auto& [side, bundle] : {std::pair<std::string_view, const RunBundle*>{"a", &a}, {"b", &b}}) {
    fmt::format_to(std::back_inserter(out), "{}: {}  (build {}, {})\n", side, bundle->path.string(),
                   heading_value(bundle->manifest, "build", "hash"), heading_value(bundle->manifest, "", "created"));
  }
  out += "\nenvironment\n";
  bool any = false;
  for_union(environment(a), environment(b), [&](std::string_view key, const std::string* x, const std::string* y) {
    if (x && y && *x == *y) return;
    any = true;
    fmt::format_to(std::back_inserter(out), "  {}: {} -> {}\n", key, x ? *x : "-", y ? *y : "-");
  });
  if (!any) out += "  identical\n";

  for_union(stage_map(a), stage_map(b), [&](std::string_view name, const StageReport* const* x, const StageReport* const* y) {
    fmt::format_to(std::back_inserter(out), "\nstage {}\n", name);
    if (!x || !y) {
      fmt::format_to(std::back_inserter(out), "  only in {}\n", x ? "a" : "b");
      return;
    }
    stage_lines(out, **x, **y);
  });

  out += "\nnew log errors\n";
  bool any_new = false;
  // Matching goes by key and printing by b's own line, so a known error with other digits is not
  // new, and errors found only in a go unmentioned.
  for (const auto& [key, line] : errors_b) {
    if (errors_a.contains(key)) continue;
    any_new = true;
    fmt::format_to(std::back_inserter(out), "  {}\n", line);
  }
  if (!any_new) out += "  none\n";
  return out;
}

util::Result<void> write(const RunBundle& a, const TextMap& errors_a, const RunBundle& b, const TextMap& errors_b,
                         std::FILE* out) {
  const std::string text = diff::report(a, errors_a, b, errors_b);
  // fwrite may leave text in the stream's buffer, so the flush brings out a failure of the actual
  // write while errno still tells the cause.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    return util::fail(std::strerror(errno));
  }
  return {};
}

}  // namespace harness::diff
