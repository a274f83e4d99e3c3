/*
 * Runs script programs in a VM against a small fixed host, and turns programs into bytes and back.
 * encode_program and decode_program share one layout, so a change to either needs the same change
 * in the other; what the layout leaves out, the decoder fills in itself. run_program takes a
 * program over, calls its functions directly, then drives four frames of notifies and finally
 * breaks what cycles remain. script_sources instead cuts raw input into named source texts.
 */
#include "script.h"

#include <algorithm>
#include <utility>

#include "gsc/verifier.h"
#include "util/bytes.h"

namespace fuzz {

gsc::HostResult Host::call_function(gsc::Vm& vm, std::uint16_t builtin, std::span<const gsc::Value> args) {
  // The index is used unchecked, so it must lie within the program's own table of names. Choosing
  // by name keeps the host independent of the table's order.
  const std::string_view name = vm.program->builtins.function_names[builtin];
  if (name == "spawnstruct") return gsc::value::new_struct();
  if (name == "isdefined") return gsc::Value::make_int(!args.empty() && !args[0].is_undefined() ? 1 : 0);
  if (name == "getent" || name == "getentarray") {
    // The mask keeps any number within 0 to 1023: -1 gives 1023 and 1024 gives 0. A call with no
    // arguments gets entity 0, and getentarray gets a single entity too.
    const auto key = static_cast<std::uint16_t>(args.empty() ? 0 : args[0].as_int() & 0x3FF);
    return gsc::Value::make_object(gsc::vm::entity_object(vm, key, 0));
  }
  if (name == "resettimeout") gsc::vm::reset_timeout(vm);
  // Each tick counts for 50, so tick 20 gives 1000.
  if (name == "gettime") return gsc::Value::make_int(static_cast<std::int32_t>(vm.current_tick * 50));
  return gsc::Value();
}

gsc::HostResult Host::call_method(gsc::Vm&, std::uint16_t, std::uint16_t, std::uint8_t, std::span<const gsc::Value>) {
  return gsc::Value();
}

std::optional<gsc::Value> Host::get_field(std::uint16_t, std::uint8_t, std::string_view name) {
  if (name == "health") return gsc::Value::make_int(100);
  return std::nullopt;
}

// A store to health is accepted but not kept: get_field goes on answering 100. Other names are
// reported as not handled, matching the nullopt that get_field gives for them.
gsc::HostStore Host::set_field(std::uint16_t, std::uint8_t, std::string_view name, const gsc::Value&) {
  if (name == "health") return gsc::HostStoreKind::Handled;
  return gsc::HostStoreKind::NotHandled;
}

void run_program(gsc::Program program, std::size_t max_calls) {
  // Static, so it outlives each VM that is loaded with it.
  static const ExpiredClock clock;
  // Counted before the program is moved away on the next line. Functions past max_calls are not
  // called directly, though scripts may still reach them.
  const auto call_count = static_cast<std::uint32_t>(std::min(max_calls, program.functions.size()));
  auto loaded = gsc::vm::load_program(std::move(program), clock);
  // A program the loader refuses is an ordinary outcome, not a failure of the run.
  if (!loaded) return;
  gsc::Vm& vm = *loaded;
  Host host;
  const gsc::Value args[] = {gsc::Value::make_int(1), gsc::value::new_string("fuzz")};
  // Each function gets the same two arguments, whatever number it declares, so both missing and
  // surplus arguments occur. Script errors are expected and dropped.
  for (std::uint32_t id = 0; id < call_count; ++id) (void)gsc::vm::call_function(vm, host, id, std::nullopt, args);
  for (int frame = 0; frame < 4; ++frame) {
    gsc::vm::notify(vm, vm.level, "connected", args);
    gsc::vm::notify_entity(vm, 1, "death", args);
    // Frees entity 1 after its death notify but before the frame runs, so threads woken by the
    // notify meet a freed object. The last frame then notifies the same entity once more.
    if (frame == 2) gsc::vm::free_entity_object(vm, 1);
    for (const gsc::ScriptError& error : gsc::vm::run_frame(vm, host)) (void)error.text();
  }
  // A VM's teardown keeps what the game value reaches, for a host that carries it over a map start; this
  // host carries nothing, so the cycles under it are broken too.
  gsc::vm::set_game_value(vm, gsc::Value());
  gsc::vm::collect_cycles(vm);
}

namespace {

void put_text(util::ByteWriter& out, std::string_view text) {
  out.u16(static_cast<std::uint16_t>(text.size())).text(text);
}

// Gives nullopt when either the size or the bytes cannot be read, so a cut input is never taken
// for a shorter text. The result is a copy and does not depend on the input's life.
std::optional<std::string> get_text(util::ByteReader& in) {
  const auto size = in.u16();
  if (!size) return std::nullopt;
  const auto part = in.bytes(*size);
  if (!part) return std::nullopt;
  return std::string(as_text(*part));
}

}  // namespace

// Files are written with a function count in place of their range, so the ranges must follow one
// another from 0 in file order, or decoding assigns functions to other files. Line tables, each
// function's file and the builtin names are not written.
std::vector<std::uint8_t> encode_program(const gsc::Program& program) {
  util::ByteWriter out;
  out.u8(static_cast<std::uint8_t>(program.files.size()));
  for (const gsc::ProgramFile& file : program.files) {
    put_text(out, file.path);
    out.u8(static_cast<std::uint8_t>(file.end_function - file.first_function));
  }
  out.u8(static_cast<std::uint8_t>(program.functions.size()));
  for (const gsc::ProgramFunction& function : program.functions) {
    put_text(out, function.name);
    out.u16(function.param_count);
    out.u16(function.local_count);
    out.u32(static_cast<std::uint32_t>(function.code.size()));
    out.bytes(function.code);
  }
  out.u16(static_cast<std::uint16_t>(program.strings.size()));
  for (const std::string& text : program.strings) put_text(out, text);
  return out.take();
}

std::optional<gsc::Program> decode_program(std::span<const std::uint8_t> bytes) {
  util::ByteReader in(bytes);
  gsc::Program program;
  const auto file_count = in.u8();
  if (!file_count || *file_count == 0) return std::nullopt;
  // The running sum turns counts into ranges: counts 2 and 3 give functions 0 to 1 and 2 to 4,
  // each end being one past the last.
  std::uint32_t first = 0;
  for (std::uint8_t i = 0; i < *file_count; ++i) {
    auto path = get_text(in);
    const auto count = in.u8();
    if (!path || !count) return std::nullopt;
    program.files.push_back({std::move(*path), first, first + *count});
    first += *count;
  }
  const auto function_count = in.u8();
  // The total must equal the sum of the files' counts, so no function is without a file. It is a
  // single byte, so files that add up to more than 255 are refused.
  if (!function_count || *function_count != first) return std::nullopt;
  for (std::uint32_t file = 0; file < program.files.size(); ++file) {
    // Functions are stored in file order, so each one's position in the list equals its id and its
    // file is known from the outer loop.
    for (std::uint32_t id = program.files[file].first_function; id < program.files[file].end_function; ++id) {
      auto name = get_text(in);
      const auto params = in.u16();
      const auto locals = in.u16();
      const auto size = in.u32();
      if (!name || !params || !locals || !size) return std::nullopt;
      const auto code = in.bytes(*size);
      if (!code) return std::nullopt;
      gsc::ProgramFunction function;
      function.name = std::move(*name);
      function.code.assign(code->begin(), code->end());
      // The bytes carry no line table, so each function gets a single entry in its place.
      function.lines.push_back({0, 1});
      function.file = file;
      function.param_count = *params;
      function.local_count = *locals;
      program.functions.push_back(std::move(function));
    }
  }
  const auto string_count = in.u16();
  if (!string_count) return std::nullopt;
  for (std::uint16_t i = 0; i < *string_count; ++i) {
    auto text = get_text(in);
    if (!text) return std::nullopt;
    program.strings.push_back(std::move(*text));
  }
  // The names come from the standard table, not from the input, so builtin indices in the code
  // refer to the same table in each decoded program.
  program.builtins = gsc::builtins::standard_names();
  // Bytes left over are ignored, and the code has not been examined here; run_program leaves it to
  // the loader to accept or refuse it.
  return program;
}

}  // namespace fuzz

namespace fuzz {

std::vector<gsc::ScriptSource> script_sources(std::span<const std::uint8_t> bytes) {
  std::vector<gsc::ScriptSource> sources;
  // In each part the first line is the name and the rest the text: "a", a line feed and "x" give
  // source a with text x. A part with no line feed is a name with empty text. Names may be empty
  // or repeated, as nothing here filters them.
  for (const std::string_view part : split(as_text(bytes), '\0', 4)) {
    const auto lf = part.find('\n');
    if (lf == std::string_view::npos) {
      sources.push_back({part, {}});
    } else {
      sources.push_back({part.substr(0, lf), part.substr(lf + 1)});
    }
  }
  return sources;
}

}  // namespace fuzz
