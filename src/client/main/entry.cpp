/*
 * Turns the process's arguments into an exit code. entry fills a ClientHost with the real streams,
 * folder and modes, then run_client checks and parses the arguments, starts logging, looks for an
 * install where one is needed and runs a mode. Logging waits for the parse because the log folder
 * depends on the options, and the install path is settled before the modes that take it. Output
 * from run_client goes through the host's two writers, so another host can capture it.
 */
#include "client/main/entry.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "client/display/sdl_window.h"
#include "client/main/command_line.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "util/utf8.h"

namespace client::main {
namespace {

constexpr std::string_view kTarget = "orvik";

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// Two-space pretty JSON; a report that cannot be written as JSON (text that is not UTF-8) is empty.
std::string pretty(const devctrl::Json& report) {
  try {
    return report.dump(2);
  } catch (const devctrl::Json::exception&) {
    return {};
  }
}

// viewmodel_tour and out are tested for presence, not value. Since --video alone sets out to ".",
// such a run gets no log folder either.
bool writes_no_log(const display::ClientOptions& o) {
  return o.list_display_modes || o.input_selftest || o.audio_selftest || o.fx_selftest || o.viewmodel_tour || o.out;
}

// A config folder from the options wins over the one derived from the environment; with neither
// there is no folder to log to.
std::optional<std::filesystem::path> log_folder(const display::ClientOptions& o, const platform::Environment& env) {
  if (writes_no_log(o)) return std::nullopt;
  if (o.config_dir) return *o.config_dir / "logs";
  if (auto config = install::config_dir(env)) return *config / "logs";
  return std::nullopt;
}

class Printer {
 public:
  explicit Printer(const ClientHost& host) : host_(host) {}
  void out_line(std::string_view text) const { host_.write_out(std::string(text) + "\n"); }
  void err_line(std::string_view text) const { host_.write_err(std::string(text) + "\n"); }

 private:
  // Held by reference, so the host must outlive the printer.
  const ClientHost& host_;
};

// Writes the report when --out is given, then prints it.
void deliver(const display::ClientOptions& options, std::string_view file_name, const devctrl::Json& report,
             const Printer& print) {
  const std::string text = pretty(report);
  // A failed write is only logged, so the report is still printed and the exit code does not
  // change.
  if (options.out) write_selftest_report(*options.out, file_name, text);
  print.out_line(text);
}

// A failed self-test prints its joined reasons to standard error and leaves no report, even with
// --out.
int run_selftest(const display::ClientOptions& options, std::string_view label, std::string_view file_name,
                 const SelftestResult& result, const Printer& print) {
  if (!result) {
    print.err_line(fmt::format("{} failed: {}", label, joined(result.error())));
    return 1;
  }
  deliver(options, file_name, *result, print);
  return 0;
}

}  // namespace

void write_selftest_report(const std::filesystem::path& folder, std::string_view file_name, std::string_view text) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // A folder that already exists is not an error for create_directories, so repeated runs pass
  // here.
  if (made) {
    logging::error(kTarget, "cannot write the selftest report", {{"dir", folder}, {"file", file_name}, {"error", made.message()}});
    return;
  }
  if (auto written = platform::replace_file(folder / file_name, text); !written) {
    logging::error(kTarget, "cannot write the selftest report", {{"dir", folder}, {"file", file_name}, {"error", written.error()}});
  }
}

int run_client(std::span<const std::string> args, const ClientHost& host) {
  const Printer print(host);
  const auto usage_error = [&](std::string_view message) {
    host.write_err(fmt::format("error: {}\n\n{}\n", message, usage_text()));
    return 2;
  };
  // Runs before the parser, whose messages quote arguments, so the text they repeat is valid
  // UTF-8. The number in the message counts from 1 and leaves out the program's name.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!util::is_valid_utf8(args[i])) return usage_error(fmt::format("argument {} is not valid UTF-8 text", i + 1));
  }
  auto parsed = parse_command_line(args);
  if (!parsed) {
    // An empty message means help: the usage goes to standard output with code 0, not to standard
    // error with code 2.
    if (parsed.error().message.empty()) {
      print.out_line(usage_text());
      return 0;
    }
    return usage_error(parsed.error().message);
  }
  display::ClientOptions options = std::move(*parsed);

  (void)logging::init(logging::LogConfig{.extra_layers = {}, .log_dir = log_folder(options, *host.env), .app = "client", .echo = true},
                      *host.env);

  if (options.input_selftest) {
    const std::vector<std::string> failures = host.modes.input_selftest();
    if (failures.empty()) return 0;
    print.err_line("input selftest failed: " + joined(failures));
    return 1;
  }

  if (!options.list_display_modes) {
    // arg_path is filled only when --install was typed; otherwise the parser's default path stays
    // out of the query.
    const install::InstallLookup lookup = install::find_install(
        install::InstallQuery{.arg_label = "--install",
                              .arg_path = options.install_given ? std::optional(options.install) : std::nullopt,
                              .exe_dir = host.exe_dir,
                              .allow_prompt = true},
        host.install);
    if (!lookup.found) {
      const std::string message = install::not_found_message(lookup, "orvik");
      print.err_line(message);
      if (lookup.prompted) install::show_not_found_dialog(message);
      return 1;
    }
    // The modes below read options.install, so the found path has to replace the typed or default
    // one first.
    options.install = lookup.found->path;
  }

  if (options.audio_selftest) {
    return run_selftest(options, "audio selftest", "audio.json", host.modes.audio_selftest(options.install, options.map), print);
  }
  if (options.viewmodel_tour) {
    const auto tour = host.modes.viewmodel_tour(options.install, options.map, *options.viewmodel_tour, options.out);
    if (!tour) {
      print.err_line("viewmodel tour failed: " + tour.error());
      return 1;
    }
    // A tour that ran but found failures still delivers its report before returning 1; one that
    // could not run has none to deliver.
    deliver(options, "viewmodel.json", tour->report, print);
    if (tour->failures.empty()) return 0;
    print.err_line("viewmodel tour failed: " + joined(tour->failures));
    return 1;
  }
  if (options.fx_selftest) {
    return run_selftest(options, "fx selftest", "fx.json", host.modes.fx_selftest(options.install, options.map), print);
  }
  // The options are moved away here, so nothing after this call may read them.
  if (auto ran = host.modes.run_app(std::move(options)); !ran) {
    print.err_line(ran.error());
    return 1;
  }
  return 0;
}

int entry(int argc, char** argv) {
  // Set before run_client, which may have to show the install dialog.
  platform::set_message_box_handler(&display::sdl_message_box);
  // Skips the program's name, yet gives an empty list when argc is 0 instead of a range that
  // starts past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ClientHost host;
  host.exe_dir = platform::executable_folder();
  host.modes = client_modes();
  host.write_out = [](std::string_view text) {
    // Written by length because a string_view need not end in a null character.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  host.write_err = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  // A std::exception that escapes run_client or a mode ends as a message and code 101, distinct
  // from the codes 0, 1 and 2 returned above.
  try {
    return run_client(args, host);
  } catch (const std::exception& e) {
    host.write_err(fmt::format("orvik: internal failure: {}\n", e.what()));
    return kInternalFailure;
  }
}

}  // namespace client::main
