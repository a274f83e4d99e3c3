/*
 * Turns the argument list into a CommandLine, or into the text of the first refusal. Each pass
 * returns or stores what it did not take, so the order of the passes decides who gets an argument
 * that two of them could claim. The two functions at the end work on plain word lists: one looks
 * for a help request, the other puts the server's first words in front.
 */
#include "server/main/command_line.h"

#include <algorithm>

#include <fmt/format.h>

namespace server::main {
namespace {

// One option found in an argument: its name, and its value when it has one.
struct Taken {
  // A view into the argument, so the argument list must outlive it.
  std::string_view name;
  std::optional<std::string> value;
};

// Without "=" find gives npos, and substr then returns the whole argument.
std::string_view option_name(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// The value after the first "=", else the next argument (consumed, whatever it holds).
std::optional<std::string> take_value(std::span<const std::string> args, std::size_t& i) {
  const std::string_view arg = args[i];
  if (const auto eq = arg.find('='); eq != std::string_view::npos) return std::string(arg.substr(eq + 1));
  if (i + 1 >= args.size()) return std::nullopt;
  // Moves the caller's index too, so its loop does not meet the value again as an option.
  return args[++i];
}

// An optional "+" and decimal digits only, 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Only one sign is dropped: "+65535" passes, "+" leaves nothing and is refused, and so is "++5".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : text) {
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps the number small enough that the next multiplication cannot
    // overflow, however long the text is.
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

// Sees the raw list first, so it takes its options even where they stand as another option's
// value: "--install --control 7 dir" gives port 7 and leaves "--install dir".
std::expected<std::vector<std::string>, std::string> control_pass(std::span<const std::string> args, CommandLine& line) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = option_name(args[i]);
    if (name == "--control-stdio") {
      return std::unexpected(std::string("--control-stdio is not available: stdin/stdout are the server console/log"));
    }
    if (name == "--control-file") {
      auto value = take_value(args, i);
      if (!value || value->empty()) return std::unexpected(std::string("--control-file needs a value"));
      line.control_file = std::move(*value);
    } else if (name == "--control") {
      const auto value = take_value(args, i);
      if (!value || value->empty()) return std::unexpected(std::string("--control needs a value"));
      const auto port = parse_port(*value);
      if (!port) return std::unexpected(fmt::format("invalid --control port {}: expected 0..=65535", *value));
      line.control_port = *port;
    } else {
      rest.push_back(args[i]);
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (line.control_file && !line.control_port) return std::unexpected(std::string("--control-file needs --control"));
  return rest;
}

// Unlike the control options, an empty folder is accepted here; only a missing next argument is
// refused. A repeated option replaces the earlier folder.
std::expected<std::vector<std::string>, std::string> install_pass(std::span<const std::string> args, CommandLine& line) {
  constexpr std::string_view kWithValue = "--install=";
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--install") {
      if (i + 1 >= args.size()) return std::unexpected(std::string("--install needs a value"));
      line.install = args[++i];
    } else if (arg.starts_with(kWithValue)) {
      line.install = std::string(arg.substr(kWithValue.size()));
    } else {
      rest.push_back(args[i]);
    }
  }
  return rest;
}

// Compares whole names, so "--webtransportx" finds no row and is passed on. The returned view
// points into the constant table and stays valid.
std::optional<std::string_view> cvar_of(std::string_view option) {
  for (const CvarOption& row : kCvarOptions) {
    if (row.option == option) return row.cvar;
  }
  return std::nullopt;
}

std::expected<void, std::string> startup_pass(std::span<const std::string> args, CommandLine& line) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = option_name(args[i]);
    const auto cvar = cvar_of(name);
    if (!cvar) {
      rest.push_back(args[i]);
      continue;
    }
    auto value = take_value(args, i);
    if (!value) return std::unexpected(fmt::format("{} needs a value", name));
    line.words.insert(line.words.end(), {"+set", std::string(*cvar), std::move(*value)});
  }
  // The other words wait in rest until now, which puts the cvar settings ahead of them: "+map a
  // --wt-key k" becomes "+set net_wt_key k +map a".
  line.words.insert(line.words.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return {};
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  CommandLine line;
  auto after_control = control_pass(args, line);
  if (!after_control) return std::unexpected(std::move(after_control.error()));
  auto after_install = install_pass(*after_control, line);
  if (!after_install) return std::unexpected(std::move(after_install.error()));
  // This assignment replaces the whole list, so it has to come before the start-up pass, which
  // appends to it.
  line.words = {"+set", "g_log", "games_mp.log"};
  if (auto done = startup_pass(*after_install, line); !done) return std::unexpected(std::move(done.error()));
  return line;
}

// Given the words left after parsing, it does not see an "-h" that "--install" took as its folder,
// but does see one that became a cvar's value.
bool asks_for_help(std::span<const std::string> words) {
  return std::ranges::any_of(words, [](const std::string& word) { return word == "--help" || word == "-h"; });
}

std::vector<std::string> server_words(std::span<const std::string> words) {
  std::vector<std::string> all = {"+set", "sv_pure", "1"};
  all.insert(all.end(), words.begin(), words.end());
  return all;
}

}  // namespace server::main
