// Where the console's completion key finds its candidates for an argument: dvar names, map names, demo
// names and configuration files, chosen by the command word before the argument. The console module sits
// below the input host and the shell, so what they own reaches it through `CompletionSources`; the list
// of configuration files is read from the file system once and kept in the caller's cache cell.
//
//   console::CompletionContext context{sources, shell.console_config_files};
//   const auto maps = console::completion_candidates(context, console::CompletionKind::Maps, "mp_r");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct ConsoleInput;

enum class CompletionKind : std::uint8_t { Dvars = 0, Maps = 1, Demos = 2, ConfigFiles = 3 };

// What the input host and the shell hold for completion.
class CompletionSources {
 public:
  virtual ~CompletionSources() = default;
  // The dvars whose stored (lower-case) name begins with the prefix, sorted by name.
  virtual std::vector<std::string> dvar_names(std::string_view prefix) const = 0;
  // The shell's map table names, in table order, as the table spells them.
  virtual std::vector<std::string> map_names() const = 0;
  // The client's configuration folder; none when the client has none.
  virtual std::optional<std::filesystem::path> config_folder() const = 0;
  virtual bool has_file_system() const = 0;
  // The mounted files ending in ".cfg": lower case, sorted, without duplicates.
  virtual std::vector<std::string> config_files() const = 0;
};

// Filled on the first configuration-file completion that finds a file system, then kept: files added
// later are not offered.
using ConfigFileCache = std::optional<std::vector<std::string>>;

struct CompletionContext {
  const CompletionSources& sources;
  ConfigFileCache& config_files;
};

// The kind of argument a command word (already ASCII lower-cased) completes; none for most words.
std::optional<CompletionKind> completion_kind(std::string_view word);

// The candidates beginning with `prefix`, in their source's order (the console sorts them). Map and demo
// names are lower-cased before the test; configuration files are compared with the prefix as given.
std::vector<std::string> completion_candidates(const CompletionContext& context, CompletionKind kind,
                                               std::string_view prefix);

// Whether the name, ASCII lower-cased, begins with the prefix's bytes.
bool matches_prefix(std::string_view name, std::string_view prefix);

// The line becomes the text, with the cursor behind its last character.
void set_input_line(ConsoleInput& input, std::string_view text);

}  // namespace console
