/*
 * Turns a command word into a kind of argument and a kind into the names that begin with a prefix.
 * `completion_kind` does the first step by table, and `completion_candidates` the second by asking
 * the matching source and filtering where the source does not. The demo folder is read afresh on
 * each call, while the list of configuration files is kept in the caller's cache. Prefixes are
 * compared as given, so callers lower-case them first.
 */
#include "client/console/completion.h"

#include <system_error>

#include "client/console/input_line.h"
#include "client/console/text.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace console {
namespace {

constexpr std::string_view kDemoExtension = ".ovkdemo";

// The lower-cased name is both tested and returned, so "MP_RIVER" is offered as "mp_river".
std::vector<std::string> lower_names_with_prefix(const std::vector<std::string>& names, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    std::string lower = util::to_lower(name);
    if (lower.starts_with(prefix)) kept.push_back(std::move(lower));
  }
  return kept;
}

std::vector<std::string> demo_names(const std::optional<std::filesystem::path>& config_folder, std::string_view prefix) {
  std::vector<std::string> names;
  if (!config_folder) return names;
  std::error_code error;
  std::filesystem::directory_iterator entries(*config_folder / "demos", error);
  // A folder that cannot be read offers nothing, and neither does the rest of one that fails half-way.
  for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
    // Lower-casing comes before the extension test, so "Dust.OVKDEMO" passes and ends up as
    // "dust".
    std::string name = util::to_lower(util::lossy_utf8(entries->path().filename().native()));
    if (!name.ends_with(kDemoExtension)) continue;
    name.resize(name.size() - kDemoExtension.size());
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> config_file_names(const CompletionContext& context, std::string_view prefix) {
  std::vector<std::string> names;
  // Leaving before the cache is touched matters: an empty list stored now would be kept after a
  // file system appears.
  if (!context.sources.has_file_system()) return names;
  // The context is const, but its member is a reference, so the caller's cache can still be
  // filled.
  if (!context.config_files) context.config_files = context.sources.config_files();
  for (const std::string& name : *context.config_files) {
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

}  // namespace

std::optional<CompletionKind> completion_kind(std::string_view word) {
  struct Row {
    std::string_view word;
    CompletionKind kind;
  };
  static constexpr Row kRows[] = {
      {"set", CompletionKind::Dvars},         {"seta", CompletionKind::Dvars},
      {"sets", CompletionKind::Dvars},        {"setu", CompletionKind::Dvars},
      {"vstr", CompletionKind::Dvars},        {"toggle", CompletionKind::Dvars},
      {"setfromdvar", CompletionKind::Dvars}, {"map", CompletionKind::Maps},
      {"devmap", CompletionKind::Maps},       {"demo", CompletionKind::Demos},
      {"playdemo", CompletionKind::Demos},    {"exec", CompletionKind::ConfigFiles},
  };
  for (const Row& row : kRows) {
    if (row.word == word) return row.kind;
  }
  return std::nullopt;
}

std::vector<std::string> completion_candidates(const CompletionContext& context, CompletionKind kind,
                                               std::string_view prefix) {
  switch (kind) {
    case CompletionKind::Dvars: return context.sources.dvar_names(prefix);
    case CompletionKind::Maps: return lower_names_with_prefix(context.sources.map_names(), prefix);
    case CompletionKind::Demos: return demo_names(context.sources.config_folder(), prefix);
    case CompletionKind::ConfigFiles: return config_file_names(context, prefix);
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

// The parameters are in the opposite order to those of `completion_matches`.
bool matches_prefix(std::string_view name, std::string_view prefix) { return completion_matches(prefix, name); }

// The history position is left alone, so a caller that shows a history entry has to record it
// itself.
void set_input_line(ConsoleInput& input, std::string_view text) {
  input.chars.clear();
  while (!text.empty()) {
    // The loop relies on each decode consuming at least one byte. One entry is stored per
    // character, so the cursor below counts characters, not bytes.
    const util::Utf8Char c = util::decode_one(text);
    input.chars.push_back(c.code);
    text.remove_prefix(c.length);
  }
  input.cursor = input.chars.size();
}

}  // namespace console
