/*
 * Bind and unbind check their arguments first and return after printing usage or a refusal, so a
 * rejected line leaves binds and config_dirty untouched. A key is looked up and stored in lower
 * case but shown back as it was typed. Binding joins the remaining words into one text, which
 * replaces any earlier bind of that key.
 */
#include "client/input/bind_commands.h"

#include <fmt/format.h>

#include "client/input/config.h"
#include "client/input/key_names.h"
#include "util/ascii.h"

namespace input {
namespace {

void refuse_key(InputState& state, std::string_view key) {
  print_console(state, fmt::format("\"{}\" isn't a valid key", key));
}

// The words of a bound command as one text; with several, a word holding a blank is quoted so that the
// bind splits back into the same words.
std::string bound_text(std::span<const std::string> words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text.push_back(' ');
    // A lone word may already be a whole command line, as in say a;b c, and quoting it would turn
    // that into one word. From say and hi there the result is say "hi there".
    if (words.size() > 1 && words[i].find(' ') != std::string::npos) {
      text.append("\"").append(words[i]).push_back('"');
    } else {
      text.append(words[i]);
    }
  }
  return text;
}

}  // namespace

void bind_command(InputState& state, std::span<const std::string> args) {
  if (args.empty()) {
    print_console(state, "bind <key> [command] : attach a command to a key");
    return;
  }
  const std::string& key = args.front();
  if (!is_key_name(key)) {
    refuse_key(state, key);
    return;
  }
  std::string folded = util::to_lower(key);
  if (args.size() == 1) {
    if (const auto it = state.binds.find(folded); it != state.binds.end()) {
      print_console(state, fmt::format("\"{}\" = \"{}\"", key, it->second));
    } else {
      print_console(state, fmt::format("\"{}\" is not bound", key));
    }
    return;
  }
  state.binds.insert_or_assign(std::move(folded), bound_text(args.subspan(1)));
  state.config_dirty = true;
}

void unbind_command(InputState& state, std::span<const std::string> args) {
  if (args.size() != 1) {
    print_console(state, "unbind <key> : remove commands from a key");
    return;
  }
  if (!is_key_name(args.front())) {
    refuse_key(state, args.front());
    return;
  }
  if (const auto it = state.binds.find(util::to_lower(args.front())); it != state.binds.end()) state.binds.erase(it);
  // Set even when the key had no bind, so such an unbind also marks the configuration for
  // rewriting.
  state.config_dirty = true;
}

void unbindall_command(InputState& state) {
  state.binds.clear();
  state.config_dirty = true;
}

void bindlist_command(InputState& state) {
  for (std::string& line : bind_list_lines(state.binds)) print_console(state, std::move(line));
}

}  // namespace input
