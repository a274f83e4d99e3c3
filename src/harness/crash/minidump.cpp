/*
 * Builds a minidump as one string and parses one back. write appends records through put, whose
 * returned offsets go into a stream directory that is reserved up front as zeros and filled in
 * last. read goes the other way and takes records through get, which checks an offset found in the
 * bytes before copying from it. Two further functions walk the text of a maps file with a shared
 * line parser and yield the module list and the memory range around an address, from which a Crash
 * can be filled.
 */
#include "harness/crash/minidump.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "util/utf8.h"

namespace harness::minidump {
namespace {

// Appends the record's raw bytes and returns the offset they start at, taken before the append.
// That offset is what the layout calls an rva, so callers store it in a Location or a name_rva.
template <class Record>
std::uint32_t put(std::string& out, const Record& record) {
  const auto rva = static_cast<std::uint32_t>(out.size());
  out.append(reinterpret_cast<const char*>(&record), sizeof record);
  return rva;
}

// A MINIDUMP_STRING: its byte length, then UTF-16 and a terminating zero unit.
std::uint32_t put_string(std::string& out, std::string_view utf8) {
  std::u16string units;
  while (!utf8.empty()) {
    const util::Utf8Char c = util::decode_one(utf8);
    utf8.remove_prefix(c.length);
    // Code points past the 16-bit range become a surrogate pair: U+1F600 less 0x10000 is 0xf600,
    // whose top bits 0x3d give 0xd83d and whose low ten bits 0x200 give 0xde00.
    if (c.code >= 0x10000) {
      units += static_cast<char16_t>(0xd800 + ((c.code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xdc00 + ((c.code - 0x10000) & 0x3ff));
    } else {
      units += static_cast<char16_t>(c.code);
    }
  }
  // The stored length is in bytes and leaves out the terminator appended below; get_string relies
  // on both.
  const auto rva = put(out, static_cast<std::uint32_t>(units.size() * 2));
  out.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  out.append(2, '\0');
  return rva;
}

// An upper bound for what put_string appends: the length word, one 2-byte unit per UTF-8 byte, and
// the terminator. A four-byte character makes only two units, so the real size can be smaller but
// not larger.
std::size_t string_bytes(std::string_view utf8) { return 4 + utf8.size() * 2 + 2; }

// Copies a record out by memcpy, since an offset in the bytes need not be aligned.
template <class Record>
bool get(std::string_view bytes, std::uint64_t at, Record& record) {
  // The first test keeps the subtraction from wrapping. With 10 bytes and an offset of 8, 2
  // remain, so a 4-byte record is refused.
  if (at > bytes.size() || bytes.size() - at < sizeof record) return false;
  std::memcpy(&record, bytes.data() + at, sizeof record);
  return true;
}

std::optional<std::string> get_string(std::string_view bytes, std::uint32_t rva) {
  std::uint32_t size = 0;
  // The length counts the units without their terminating zero, which must be there too.
  if (!get(bytes, rva, size) || size % 2 != 0 || bytes.size() - rva - 4 < std::uint64_t{size} + 2) return std::nullopt;
  std::string text;
  for (std::uint32_t i = 0; i < size; i += 2) {
    char16_t unit;
    std::memcpy(&unit, bytes.data() + rva + 4 + i, 2);
    // Names are written from UTF-8; a reader needs only their ASCII to find them again.
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

// The path is a view into the maps text and must not outlive it.
struct MapsLine {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string_view path;
};

std::optional<MapsLine> parse_maps_line(std::string_view line) {
  MapsLine parsed;
  const char* p = line.data();
  const char* end = line.data() + line.size();
  auto [dash, e1] = std::from_chars(p, end, parsed.start, 16);
  // The end test has to come before the dereference, as a line may stop right after its first
  // number.
  if (e1 != std::errc() || dash == end || *dash != '-') return std::nullopt;
  auto [after, e2] = std::from_chars(dash + 1, end, parsed.end, 16);
  // Refusing a reversed range here lets callers compute end - start without wrapping.
  if (e2 != std::errc() || parsed.end < parsed.start) return std::nullopt;
  // start-end perms offset dev inode path: the path is what follows the fifth field.
  std::string_view rest(after, static_cast<std::size_t>(end - after));
  // Each pass drops leading spaces and one field: perms, offset, dev, inode. The min calls turn
  // npos into "drop the rest", so a line without a path ends up with an empty one. Spaces inside a
  // path survive, because only those before it are skipped.
  for (int field = 0; field < 4; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    rest.remove_prefix(std::min(rest.find(' '), rest.size()));
  }
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  parsed.path = rest;
  return parsed;
}

// Lines that do not parse are skipped without ending the walk, and a last line without a newline
// still counts.
template <class Each>
void each_maps_line(std::string_view maps, Each each) {
  while (!maps.empty()) {
    const std::size_t lf = maps.find('\n');
    if (auto line = parse_maps_line(maps.substr(0, lf))) each(*line);
    maps.remove_prefix(lf == std::string_view::npos ? maps.size() : lf + 1);
  }
}

}  // namespace

std::vector<ModuleRange> modules_from_maps(std::string_view maps) {
  std::vector<ModuleRange> modules;
  // Maps a path to its position in modules; a position stays valid when push_back moves the
  // elements, where a pointer would not.
  std::map<std::string_view, std::size_t> index;
  each_maps_line(maps, [&](const MapsLine& line) {
    if (!line.path.starts_with('/')) return;  // anonymous memory, [stack], [heap], [vdso]
    const auto [at, is_new] = index.try_emplace(line.path, modules.size());
    if (is_new) {
      modules.push_back({line.start, line.end - line.start, std::string(line.path)});
      return;
    }
    ModuleRange& module = modules[at->second];
    // The end is computed from the old base, so this must precede the change of base. Ranges
    // 0x1000-0x3000 and 0x5000-0x6000 of one file merge to base 0x1000, size 0x5000, with the gap
    // between them included.
    const std::uint64_t end = std::max(module.base + module.size, line.end);
    module.base = std::min(module.base, line.start);
    module.size = end - module.base;
  });
  return modules;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> range_holding(std::string_view maps, std::uint64_t address) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
  each_maps_line(maps, [&](const MapsLine& line) {
    // The walker cannot be stopped early, so the test of found keeps the first match.
    if (!found && address >= line.start && address < line.end) found = {line.start, line.end};
  });
  return found;
}

std::string write(const Crash& crash) {
  constexpr std::uint32_t kStreams = 5;
  std::string out;
  out.reserve(64 << 10);
  Header header{kSignature, kVersion, kStreams, sizeof(Header), 0, crash.time_date_stamp, 0};
  put(out, header);
  const std::size_t directory_at = out.size();
  // Holds the directory's place right behind the header, where directory_rva points; the entries
  // are known only once the streams are written.
  out.append(kStreams * sizeof(Directory), '\0');
  std::array<Directory, kStreams> directory{};

  const std::uint32_t context_rva = put(out, crash.context);
  // The exception and the thread both refer to this one copy of the registers, as the thread
  // record and the memory list both refer to one copy of the stack.
  const Location context{sizeof(ContextAmd64), context_rva};

  const std::string_view stack = std::string_view(crash.stack).substr(0, kStackBytes);
  const std::uint32_t stack_rva = static_cast<std::uint32_t>(out.size());
  out.append(stack);
  const MemoryDescriptor stack_memory{crash.stack_start, {static_cast<std::uint32_t>(stack.size()), stack_rva}};

  const std::uint32_t csd_rva = put_string(out, "");
  SystemInfo system{};
  system.processor_architecture = kArchitectureAmd64;
  // The field is one byte wide, so 300 processors are stored as 255 and do not wrap to 44.
  system.processor_count = static_cast<std::uint8_t>(std::min<std::uint32_t>(crash.processor_count, 255));
  system.platform_id = kPlatformLinux;
  system.csd_version_rva = csd_rva;
  directory[0] = {kSystemInfoStream, {sizeof(SystemInfo), put(out, system)}};

  ExceptionStream exception{};
  exception.thread_id = crash.thread_id;
  exception.exception.code = crash.exception_code;
  exception.exception.address = crash.context.rip;
  exception.exception.parameter_count = 2;
  exception.exception.information[0] = crash.is_write ? 1 : 0;
  exception.exception.information[1] = crash.fault_address;
  exception.context = context;
  directory[1] = {kExceptionStream, {sizeof(ExceptionStream), put(out, exception)}};

  const std::uint32_t threads_rva = put(out, std::uint32_t{1});
  put(out, Thread{crash.thread_id, 0, 0, 0, 0, stack_memory, context});
  directory[2] = {kThreadListStream, {4 + sizeof(Thread), threads_rva}};

  const std::uint32_t memory_rva = put(out, std::uint32_t{1});
  put(out, stack_memory);
  directory[3] = {kMemoryListStream, {4 + sizeof(MemoryDescriptor), memory_rva}};

  // Modules as far as the size limit allows: their records, then their names.
  std::size_t module_count = 0;
  // Room left once the module count's own 4 bytes are set aside. The stack was cut to 64 KiB
  // above, so this cannot go below zero.
  std::size_t budget = kMaxDumpBytes - out.size() - 4;
  for (const ModuleRange& module : crash.modules) {
    const std::size_t cost = sizeof(Module) + string_bytes(module.name);
    // Stops at the first module that does not fit, so the list kept is a prefix of crash.modules.
    // A 20-byte name costs 108 + 46 = 154 bytes.
    if (cost > budget) break;
    budget -= cost;
    ++module_count;
  }
  const std::uint32_t modules_rva = put(out, static_cast<std::uint32_t>(module_count));
  const std::size_t records_at = out.size();
  // The records must lie together behind the count, so their space is taken first, and the names
  // appended in the loop land after it.
  out.append(module_count * sizeof(Module), '\0');
  for (std::size_t i = 0; i < module_count; ++i) {
    const ModuleRange& range = crash.modules[i];
    Module module{};
    module.base = range.base;
    module.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.size, 0xffffffffu));
    module.name_rva = put_string(out, range.name);
    // out.data() is asked for anew each time because put_string may have reallocated the string.
    std::memcpy(out.data() + records_at + i * sizeof(Module), &module, sizeof module);
  }
  directory[4] = {kModuleListStream, {static_cast<std::uint32_t>(4 + module_count * sizeof(Module)), modules_rva}};

  std::memcpy(out.data() + directory_at, directory.data(), sizeof directory);
  return out;
}

std::expected<Dump, std::string> read(std::string_view bytes) {
  Dump dump;
  if (!get(bytes, 0, dump.header)) return std::unexpected(std::string("shorter than its header"));
  if (dump.header.signature != kSignature) return std::unexpected(std::string("not a minidump"));
  bool has_exception = false;
  // Streams may come in any order. If a type repeats, single records are overwritten by the later
  // one, while lists grow.
  for (std::uint32_t i = 0; i < dump.header.stream_count; ++i) {
    Directory entry;
    if (!get(bytes, std::uint64_t{dump.header.directory_rva} + i * sizeof(Directory), entry)) {
      return std::unexpected(fmt::format("stream directory entry {} past the end", i));
    }
    dump.stream_types.push_back(entry.stream_type);
    const Location at = entry.location;
    // Added in 64 bits so that two large 32-bit values cannot wrap to a small sum. The test covers
    // unknown stream types too.
    if (std::uint64_t{at.rva} + at.data_size > bytes.size()) return std::unexpected(fmt::format("stream {} past the end", entry.stream_type));
    std::uint32_t count = 0;
    switch (entry.stream_type) {
      case kSystemInfoStream:
        if (at.data_size < sizeof(SystemInfo) || !get(bytes, at.rva, dump.system)) return std::unexpected(std::string("short system info"));
        break;
      case kExceptionStream:
        if (at.data_size < sizeof(ExceptionStream) || !get(bytes, at.rva, dump.exception)) return std::unexpected(std::string("short exception"));
        if (dump.exception.context.data_size < sizeof(ContextAmd64) || !get(bytes, dump.exception.context.rva, dump.context)) {
          return std::unexpected(std::string("the exception's context is past the end"));
        }
        has_exception = true;
        break;
      case kThreadListStream:
        // The size test, together with the bounds test above, puts the counted records inside the
        // bytes, which is why the result of get is ignored in the loop. Two threads need 4 + 2 *
        // 48 = 100 bytes. The memory and module lists work the same way.
        if (!get(bytes, at.rva, count) || at.data_size < 4 + std::uint64_t{count} * sizeof(Thread)) return std::unexpected(std::string("short thread list"));
        for (std::uint32_t t = 0; t < count; ++t) {
          Thread thread;
          get(bytes, at.rva + 4 + std::uint64_t{t} * sizeof(Thread), thread);
          dump.threads.push_back(thread);
        }
        break;
      case kMemoryListStream:
        if (!get(bytes, at.rva, count) || at.data_size < 4 + std::uint64_t{count} * sizeof(MemoryDescriptor)) return std::unexpected(std::string("short memory list"));
        for (std::uint32_t m = 0; m < count; ++m) {
          MemoryDescriptor memory;
          get(bytes, at.rva + 4 + std::uint64_t{m} * sizeof(MemoryDescriptor), memory);
          // The described bytes lie outside the list's own stream, so its bounds test does not
          // cover them.
          if (std::uint64_t{memory.memory.rva} + memory.memory.data_size > bytes.size()) return std::unexpected(std::string("memory range past the end"));
          dump.memory.push_back(memory);
        }
        break;
      case kModuleListStream:
        if (!get(bytes, at.rva, count) || at.data_size < 4 + std::uint64_t{count} * sizeof(Module)) return std::unexpected(std::string("short module list"));
        for (std::uint32_t m = 0; m < count; ++m) {
          Module module;
          get(bytes, at.rva + 4 + std::uint64_t{m} * sizeof(Module), module);
          auto name = get_string(bytes, module.name_rva);
          if (!name) return std::unexpected(fmt::format("module {} has no readable name", m));
          dump.modules.push_back({module.base, module.size, std::move(*name)});
        }
        break;
      default: break;
    }
  }
  if (!has_exception) return std::unexpected(std::string("no exception stream"));
  return dump;
}

}  // namespace harness::minidump
