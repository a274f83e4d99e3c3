/*
 * Runs a private PulseAudio daemon as a child process and points this process's PULSE_SERVER at
 * its socket. Sinks are added by running pactl against that socket, and sound is read back through
 * libpulse's blocking simple API. Both classes save the variable when built and put it back when
 * destroyed. It is shared by the whole process, so overlapping objects must go in reverse order of
 * their making.
 */
#include "testkit/pulse/pulse_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>

#include <cstdlib>

#include "testkit/child.h"

// libpulse is not built with ThreadSanitizer, so the sanitizer sees its socket reads (through its recvmsg
// interceptor) but not the locks of the library's own threads around them. A test program that holds two
// connections (a device and a monitor recording) would be told of races inside the library alone.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulsecommon\nrace:libpulse.so\n"; }

namespace testkit {
namespace {

// An unset variable comes back as nullopt and an empty one as an empty string, so restore_server
// can tell "remove it" from "set it to nothing".
std::optional<std::string> swap_server(const std::string& address) {
  std::optional<std::string> previous;
  // Copied into a string before setenv, which may invalidate the pointer getenv gave.
  if (const char* old = std::getenv("PULSE_SERVER")) previous = old;
  ::setenv("PULSE_SERVER", address.c_str(), 1);
  return previous;
}

void restore_server(const std::optional<std::string>& previous) {
  if (previous) {
    ::setenv("PULSE_SERVER", previous->c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
}

}  // namespace

PulseServer::PulseServer() {
  ::chmod(runtime_.path().c_str(), 0700);
  ChildEnv env;
  // The daemon puts its socket at pulse/native below XDG_RUNTIME_DIR, the path that address()
  // builds.
  env.set = {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"HOME", runtime_.path().string()}};
  env.unset = {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"};
  // "-n" skips the default start-up script, so the two modules named here are the ones loaded. The
  // log options bring the start-up line to standard error, where the wait below looks for it.
  server_ = std::make_unique<RunningChild>(ChildStart{
      .program = ORVIK_PULSEAUDIO,
      .args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=true", "--log-target=stderr",
               "--log-level=info", "--load=module-native-protocol-unix",
               "--load=module-null-sink sink_name=orvik_null format=s16le rate=48000 channels=6"},
      .folder = runtime_.path(),
      .env = env,
      .in = ChildStdin::Null});
  // A time-out or an early end of the daemon leaves ready_ false and throws nothing; PULSE_SERVER
  // is swapped either way.
  ready_ = server_->wait_err("Daemon startup complete").has_value();
  previous_server_ = swap_server(address());
}

PulseServer::~PulseServer() {
  // The variable goes back first, so that no new client is sent to a daemon that is being ended.
  restore_server(previous_server_);
  server_.reset();
}

std::string PulseServer::address() const { return "unix:" + (runtime_.path() / "pulse" / "native").string(); }

bool PulseServer::pactl(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"--server", address()};
  full.insert(full.end(), args.begin(), args.end());
  return run_program(ORVIK_PACTL, full).exit_code == 0;
}

bool PulseServer::add_sink(std::string_view name, std::string_view format, std::uint32_t rate,
                           std::uint32_t channels, bool make_default) {
  const std::string sink(name);
  if (!pactl({"load-module", "module-null-sink", "sink_name=" + sink, "format=" + std::string(format),
              "rate=" + std::to_string(rate), "channels=" + std::to_string(channels)})) {
    return false;
  }
  if (!make_default) return true;
  // When either default cannot be set the result is false, but the sink stays loaded.
  return pactl({"set-default-sink", sink}) && pactl({"set-default-source", sink + ".monitor"});
}

std::optional<std::vector<float>> PulseServer::record(std::string_view source, std::uint32_t channels,
                                                      std::uint32_t rate, std::size_t frames) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)};
  const std::string address_text = address();
  const std::string source_name(source);
  int error = 0;
  pa_simple* simple = pa_simple_new(address_text.c_str(), "orvik-test", PA_STREAM_RECORD, source_name.c_str(),
                                    "monitor", &spec, nullptr, nullptr, &error);
  if (simple == nullptr) return std::nullopt;
  // One float a sample: 4800 frames of 6 channels make 28800 floats, 115200 bytes. The read blocks
  // until all of them have come, so the caller gets the full length or nullopt.
  std::vector<float> out(frames * channels);
  const bool read = pa_simple_read(simple, out.data(), out.size() * sizeof(float), &error) == 0;
  pa_simple_free(simple);
  if (!read) return std::nullopt;
  return out;
}

NoPulseServer::NoPulseServer() {
  previous_server_ = swap_server("unix:" + (dir_.path() / "nobody-listens").string());
}

NoPulseServer::~NoPulseServer() { restore_server(previous_server_); }

}  // namespace testkit
