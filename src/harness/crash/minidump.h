// Crash dumps in the minidump layout, as debuggers and crash tools read them: a header, a directory of
// streams, and the streams a dump of one faulting thread needs (system information, the exception with the
// thread's registers, the thread list, the stack memory and the mapped modules). The records below are the
// layout itself: the writer copies them out and the reader copies them back, so the two cannot differ.
// Little-endian x86-64 only, as the contexts are.
//
//   const std::string bytes = minidump::write(crash);
//   auto dump = minidump::read(bytes);   // its streams, or what in the bytes is wrong
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::minidump {

#pragma pack(push, 1)
struct Location {
  std::uint32_t data_size;
  std::uint32_t rva;
};
struct Header {
  std::uint32_t signature;  // "MDMP"
  std::uint32_t version;
  std::uint32_t stream_count;
  std::uint32_t directory_rva;
  std::uint32_t checksum;
  std::uint32_t time_date_stamp;
  std::uint64_t flags;
};
struct Directory {
  std::uint32_t stream_type;
  Location location;
};
struct MemoryDescriptor {
  std::uint64_t start;
  Location memory;
};
struct SystemInfo {
  std::uint16_t processor_architecture;
  std::uint16_t processor_level;
  std::uint16_t processor_revision;
  std::uint8_t processor_count;
  std::uint8_t product_type;
  std::uint32_t major_version;
  std::uint32_t minor_version;
  std::uint32_t build_number;
  std::uint32_t platform_id;
  std::uint32_t csd_version_rva;
  std::uint16_t suite_mask;
  std::uint16_t reserved;
  std::array<std::uint32_t, 6> cpu;
};
struct ExceptionRecord {
  std::uint32_t code;
  std::uint32_t flags;
  std::uint64_t record;
  std::uint64_t address;
  std::uint32_t parameter_count;
  std::uint32_t unused;
  std::array<std::uint64_t, 15> information;
};
struct ExceptionStream {
  std::uint32_t thread_id;
  std::uint32_t alignment;
  ExceptionRecord exception;
  Location context;
};
struct Thread {
  std::uint32_t thread_id;
  std::uint32_t suspend_count;
  std::uint32_t priority_class;
  std::uint32_t priority;
  std::uint64_t teb;
  MemoryDescriptor stack;
  Location context;
};
struct Module {
  std::uint64_t base;
  std::uint32_t size;
  std::uint32_t checksum;
  std::uint32_t time_date_stamp;
  std::uint32_t name_rva;
  std::array<std::uint32_t, 13> version_info;
  Location cv_record;
  Location misc_record;
  std::uint64_t reserved0;
  std::uint64_t reserved1;
};
// The x86-64 thread context; the floating-point and vector state is left zero.
struct ContextAmd64 {
  std::array<std::uint64_t, 6> home;
  std::uint32_t context_flags;
  std::uint32_t mx_csr;
  std::uint16_t cs, ds, es, fs, gs, ss;
  std::uint32_t eflags;
  std::array<std::uint64_t, 6> debug;
  std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip;
  std::array<std::uint8_t, 512> float_save;
  std::array<std::uint8_t, 416> vector_registers;
  std::uint64_t vector_control;
  std::array<std::uint64_t, 5> debug_control;
};
#pragma pack(pop)

static_assert(sizeof(Header) == 32 && sizeof(Directory) == 12 && sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(SystemInfo) == 56 && sizeof(ExceptionStream) == 168 && sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108 && sizeof(ContextAmd64) == 1232);

inline constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP" read as a little-endian word
inline constexpr std::uint32_t kVersion = 0xa793;
inline constexpr std::uint32_t kThreadListStream = 3;
inline constexpr std::uint32_t kModuleListStream = 4;
inline constexpr std::uint32_t kMemoryListStream = 5;
inline constexpr std::uint32_t kExceptionStream = 6;
inline constexpr std::uint32_t kSystemInfoStream = 7;
inline constexpr std::uint16_t kArchitectureAmd64 = 9;
inline constexpr std::uint32_t kPlatformLinux = 0x8201;
inline constexpr std::uint32_t kContextAmd64Full = 0x00100007;  // control, integer and segment registers
inline constexpr std::uint32_t kMaxDumpBytes = 1u << 20;
inline constexpr std::uint32_t kStackBytes = 64u << 10;

// One file-backed mapping range of the crashed process, grouped by file.
struct ModuleRange {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::string name;
  bool operator==(const ModuleRange&) const = default;
};

// What the dump is made of.
struct Crash {
  std::uint32_t thread_id = 0;
  std::uint32_t exception_code = 0;
  std::uint64_t fault_address = 0;
  bool is_write = false;
  ContextAmd64 context{};
  std::uint64_t stack_start = 0;
  std::string stack;                 // the bytes read from the thread's stack
  std::vector<ModuleRange> modules;
  std::uint32_t processor_count = 1;
  std::uint32_t time_date_stamp = 0;
};

// The modules of a /proc/<pid>/maps text: each file's lowest start and the end of its highest range.
std::vector<ModuleRange> modules_from_maps(std::string_view maps);
// The range of the maps text that holds the address, [start, end); none when no range does.
std::optional<std::pair<std::uint64_t, std::uint64_t>> range_holding(std::string_view maps, std::uint64_t address);

// The dump's bytes, at most kMaxDumpBytes: modules that would not fit are left out.
std::string write(const Crash& crash);

// What a reader finds in a dump.
struct Dump {
  Header header{};
  std::vector<std::uint32_t> stream_types;
  SystemInfo system{};
  ExceptionStream exception{};
  ContextAmd64 context{};
  std::vector<Thread> threads;
  std::vector<MemoryDescriptor> memory;
  std::vector<ModuleRange> modules;
};
std::expected<Dump, std::string> read(std::string_view bytes);

}  // namespace harness::minidump
