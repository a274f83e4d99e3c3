// fake-orvik: the one stand-in for the client program in the driver's tests. A test tells it what to do
// through the folder named by FAKE_ORVIK_DIR (see testkit/fake_orvik.h), never through its command line,
// which is the one the driver gives the real client.
//
// --input-selftest: prints input-selftest.out to standard output and input-selftest.err to standard
// error, byte for byte, and exits with the number in input-selftest.exit (0 without the file).
//
// --list-display-modes --json: prints display-modes.out and exits with display-modes.exit (0 without it); as
// the client does, a listing goes to standard output and the reason of a failed one to standard error.
//
// A command line with --autoplay and --out (an uncontrolled run): writes its words to args.txt, prints one
// line on each stream, copies every file of autoplay-files into the --out folder and exits with the number in
// autoplay.exit; with autoplay.hang it never ends instead.
//
// A command line with --control-file (the driver's launch): writes its words, one a line, to args.txt and
// its process id to pid,
// prints one line on each of its streams and acts as control.mode says: "exit <n>" exits at once with n;
// "silent" never opens its channel; "misaddressed" names port 1 in its address file and listens nowhere;
// "listen" listens on 127.0.0.1, writes the address file and answers
// every request line with {"ok":true} (for a request with "cmd":"state", also the section named in
// control.state-<what> when that file exists, under the section's name) until a quit, which it answers and
// then exits with control.exit (0 without it); a "cmd":"cvar" request also gets the "value" held in
// control.cvar-<name> (JSON) when that file exists, and a "cmd":"capture" request, when control.capture holds
// a byte count, a picture of that many bytes written into the --out folder under "path";
// "stubborn" listens and answers the same but never exits;
// "hangup" closes the connection on the quit without answering and exits with control.exit; "two-piece"
// answers as "listen" does but writes its address file in place, the port's first digits without the line
// feed and the rest 300 ms later, as a slow writer may.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

int input_selftest(const std::filesystem::path& dir) {
  write_all(stdout, read_file(dir / "input-selftest.out"));
  write_all(stderr, read_file(dir / "input-selftest.err"));
  const std::string exit = read_file(dir / "input-selftest.exit");
  return exit.empty() ? 0 : std::atoi(exit.c_str());
}

int display_modes(const std::filesystem::path& dir) {
  const std::string exit = read_file(dir / "display-modes.exit");
  const int code = exit.empty() ? 0 : std::atoi(exit.c_str());
  write_all(code == 0 ? stdout : stderr, read_file(dir / "display-modes.out"));
  return code;
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The text of a request's "what" member, as the driver writes it (compact, no escapes in section names).
std::string what_of(const std::string& line, std::string_view key = R"("what":")") {
  const std::string_view kKey = key;
  const auto at = line.find(kKey);
  if (at == std::string::npos) return {};
  const auto start = at + kKey.size();
  return line.substr(start, line.find('"', start) - start);
}

int controlled(const std::filesystem::path& dir, const std::string& address_file, const std::filesystem::path& out) {
  const std::string mode = read_file(dir / "control.mode");
  const std::string exit_text = read_file(dir / "control.exit");
  const int exit_code = exit_text.empty() ? 0 : std::atoi(exit_text.c_str());
  std::ofstream(dir / "pid", std::ios::binary) << ::getpid();
  // One line on each stream, for a driver that keeps them in its log.
  write_all(stdout, "fake-orvik out\n");
  write_all(stderr, "fake-orvik err\n");
  if (mode.starts_with("exit ")) return std::atoi(mode.c_str() + 5);
  if (mode.starts_with("silent")) sleep_forever();
  if (mode.starts_with("misaddressed")) {
    std::ofstream(address_file, std::ios::binary) << "127.0.0.1:1\n";
    sleep_forever();
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    std::fputs("fake-orvik: cannot listen\n", stderr);
    return 3;
  }
  const std::string port = std::to_string(ntohs(addr.sin_port));
  if (mode.starts_with("two-piece")) {
    std::ofstream file(address_file, std::ios::binary);
    file << "127.0.0.1:" << port.substr(0, port.size() / 2) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    file << port.substr(port.size() / 2) << "\n" << std::flush;
  } else {
    // Whole or not at all: a driver polling the file never reads half of it.
    const std::string temporary = address_file + ".tmp";
    std::ofstream(temporary, std::ios::binary) << "127.0.0.1:" << port << "\n";
    std::filesystem::rename(temporary, address_file);
  }
  const int connection = ::accept(listener, nullptr, nullptr);
  unsigned captures = 0;
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(connection, chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    for (auto lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
      const std::string line = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      const bool is_quit = line.find(R"("cmd":"quit")") != std::string::npos;
      if (is_quit && mode.starts_with("hangup")) {
        ::close(connection);
        return exit_code;
      }
      std::string reply = R"({"ok":true)";
      if (line.find(R"("cmd":"state")") != std::string::npos) {
        const std::string what = what_of(line);
        const std::string section = read_file(dir / ("control.state-" + what));
        if (!what.empty() && !section.empty()) reply += ",\"" + what + "\":" + section;
      }
      if (line.find(R"("cmd":"cvar")") != std::string::npos) {
        const std::string value = read_file(dir / ("control.cvar-" + what_of(line, R"("name":")")));
        if (!value.empty()) reply += ",\"value\":" + value;
      }
      if (line.find(R"("cmd":"capture")") != std::string::npos) {
        const std::string bytes = read_file(dir / "control.capture");
        if (!bytes.empty() && !out.empty()) {
          const std::filesystem::path picture = out / ("capture-" + std::to_string(++captures) + ".png");
          std::ofstream(picture, std::ios::binary) << std::string(std::strtoull(bytes.c_str(), nullptr, 10), 'p');
          reply += ",\"path\":\"" + picture.string() + "\"";
        }
      }
      reply += "}\n";
      if (::write(connection, reply.data(), reply.size()) < 0) break;
      if (is_quit && !mode.starts_with("stubborn")) {
        ::close(connection);
        return exit_code;
      }
    }
  }
  if (mode.starts_with("stubborn")) sleep_forever();
  return exit_code;
}

int autoplay(const std::filesystem::path& dir, const std::filesystem::path& out) {
  write_all(stdout, "fake-orvik out\n");
  write_all(stderr, "fake-orvik err\n");
  if (std::filesystem::exists(dir / "autoplay.hang")) sleep_forever();
  std::error_code ignored;
  std::filesystem::create_directories(out, ignored);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "autoplay-files", ignored)) {
    std::filesystem::copy_file(entry.path(), out / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
  const std::string exit = read_file(dir / "autoplay.exit");
  return exit.empty() ? 0 : std::atoi(exit.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_ORVIK_DIR");
  if (argc == 2 && std::string_view(argv[1]) == "--input-selftest" && dir != nullptr) return input_selftest(dir);
  if (argc == 3 && std::string_view(argv[1]) == "--list-display-modes" && std::string_view(argv[2]) == "--json" &&
      dir != nullptr) {
    return display_modes(dir);
  }
  for (int i = 1; dir != nullptr && i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--control-file") continue;
    std::filesystem::path out;
    for (int j = 1; j + 1 < argc; ++j) {
      if (std::string_view(argv[j]) == "--out") out = argv[j + 1];
    }
    {
      std::ofstream words(std::filesystem::path(dir) / "args.txt", std::ios::binary);
      for (int j = 1; j < argc; ++j) words << argv[j] << "\n";
    }
    return controlled(dir, argv[i + 1], out);
  }
  bool is_autoplay = false;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--autoplay") is_autoplay = true;
    if (std::string_view(argv[i]) == "--out" && i + 1 < argc) out = argv[i + 1];
  }
  if (dir != nullptr && is_autoplay && out != nullptr) {
    {
      std::ofstream words(std::filesystem::path(dir) / "args.txt", std::ios::binary);
      for (int j = 1; j < argc; ++j) words << argv[j] << "\n";
    }
    return autoplay(dir, out);
  }
  std::fputs("fake-orvik: unknown mode\n", stderr);
  return 2;
}
