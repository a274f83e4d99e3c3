/*
 * Runs a Chromium process and serves it a page. HeadlessBrowser::open builds the argument list,
 * forks and executes the program in a process group of its own, with standard error sent to a file
 * that log() reads; the destructor ends that group. PageServer binds a loopback socket on a port
 * the system picks, then starts one thread that polls the listener and the open connections and
 * answers complete requests. The connections belong to that thread alone, so they need no lock.
 */
#include "testkit/browser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "util/check.h"

namespace testkit {
namespace {

bool is_executable(const std::filesystem::path& p) { return ::access(p.c_str(), X_OK) == 0; }

// Waits for the process to end, up to the time-out; true when it has been reaped.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    // A negative result counts as ended, since there is no child to wait for; zero means it is
    // still running.
    if (got == pid || got < 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    ::poll(nullptr, 0, 20);
  }
}

}  // namespace

std::optional<std::filesystem::path> find_chromium() {
  // A path chosen through the variable is final: if it cannot be executed, the usual paths are not
  // tried. An empty value counts as unset.
  if (const char* chosen = std::getenv("ORVIK_CHROMIUM"); chosen && *chosen) {
    if (is_executable(chosen)) return std::filesystem::path(chosen);
    return std::nullopt;
  }
  // The program itself rather than Debian's wrapper script, so that the process id is the browser's.
  for (const char* candidate : {"/usr/lib/chromium/chromium", "/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (is_executable(candidate)) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

std::optional<HeadlessBrowser> HeadlessBrowser::open(const std::filesystem::path& program, const std::string& url,
                                                     const std::vector<std::string>& extra) {
  HeadlessBrowser browser;
  browser.dir_ = std::make_unique<TempDir>();
  const std::filesystem::path profile = browser.dir_->mkdir("profile");
  const std::filesystem::path log = *browser.dir_ / "stderr.txt";
  std::vector<std::string> args = {program.string(),
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--enable-logging=stderr",
                                   "--user-data-dir=" + profile.string(),
                                   "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"};
  // The sandbox cannot start as root; everyone else keeps it.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  // These pointers lead into args, so args must not change from here on.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  // Only a failed fork gives nothing; a program that cannot be executed shows up as a child that
  // exits with 127.
  if (pid < 0) return std::nullopt;
  // Parent and child both set the group, so it exists whichever of them runs first.
  if (pid == 0) {
    ::setpgid(0, 0);  // its own group, so that its helper processes end with it
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (out >= 0) ::dup2(out, 2);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 0);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  browser.pid_ = pid;
  return browser;
}

HeadlessBrowser::HeadlessBrowser(HeadlessBrowser&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), dir_(std::move(other.dir_)) {}

// SIGTERM gets two seconds, then SIGKILL two more. dir_ is destroyed only after this body, so the
// profile is still there while the browser shuts down.
HeadlessBrowser::~HeadlessBrowser() {
  // Below, a negated id names a process group. Negating -1 would give process 1, and 0 would mean
  // the caller's own group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  if (!reap(pid_, std::chrono::seconds(2))) {
    ::kill(-pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(2));
  }
  // Helpers that outlived the main process go with the group.
  ::kill(-pid_, SIGKILL);
}

std::string HeadlessBrowser::log() const {
  if (!dir_) return {};
  std::ifstream in(*dir_ / "stderr.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

PageServer::PageServer(std::string html) : html_(std::move(html)) {
  listener_ = platform::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ORVIK_CHECK(static_cast<bool>(listener_), "no socket for the page server");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ORVIK_CHECK(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), size) == 0, "page server bind failed");
  ORVIK_CHECK(::listen(listener_.get(), 8) == 0, "page server listen failed");
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &size);
  port_ = ntohs(addr.sin_port);
  // Each connection is read until its request is whole: the browser opens connections before it has a
  // request to send on them, so a connection that is quiet for a while is not yet a request to answer.
  thread_ = platform::Thread("page-server", [this](std::stop_token stop) {
    struct Pending {
      platform::Fd fd;
      std::string request;
      int quiet_polls = 0;
    };
    std::vector<Pending> pending;
    while (!stop.stop_requested()) {
      // Entry 0 is the listener and entry i + 1 is pending[i], which is why new connections are
      // added only after the loop over pending.
      std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
      for (const Pending& p : pending) fds.push_back({p.fd.get(), POLLIN, 0});
      // The 50 ms limit bounds how long an idle server takes to notice a stop request.
      if (::poll(fds.data(), fds.size(), 50) < 0) continue;
      // Going backwards, an erase moves only entries already visited, and the lower indices still
      // match fds.
      for (std::size_t i = pending.size(); i-- > 0;) {
        Pending& p = pending[i];
        bool done = false;
        if (fds[i + 1].revents == 0) {
          done = ++p.quiet_polls > 400;  // 20 s without a byte
        } else {
          p.quiet_polls = 0;
          char buffer[2048];
          const ssize_t got = ::recv(p.fd.get(), buffer, sizeof buffer, 0);
          // The size is checked before the append, so a request holds at most 65536 + 2048 = 67584
          // bytes. A hang-up arrives here too, as a recv of 0.
          if (got <= 0 || p.request.size() > 65536) {
            done = true;
          } else {
            p.request.append(buffer, static_cast<std::size_t>(got));
            // A blank line ends the headers. The whole text is searched because that line may be
            // split between two reads.
            if (p.request.find("\r\n\r\n") != std::string::npos) {
              answer(p.fd, p.request);
              done = true;
            }
          }
        }
        if (done) pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents & POLLIN) {
        platform::Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client && pending.size() < 32) pending.push_back({std::move(client), {}, 0});
      }
    }
  });
}

void PageServer::answer(const platform::Fd& client, const std::string& request) const {
  // The space after the path makes it match whole: a GET for /favicon.ico does not pass as / and
  // gets the 404.
  const bool is_page = request.starts_with("GET / ") || request.starts_with("GET /index.html ");
  const std::string body = is_page ? html_ : std::string("not here");
  const std::string head = std::string(is_page ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                           "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n" +
                           "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::string reply = head + body;
  ::send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace testkit
