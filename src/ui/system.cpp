/*
 * Starts helper programs to open a web address or put text on the clipboard, with no shell
 * involved. Each program is found on the PATH from the given environment by FindExecutable and
 * started by spawn, with its output discarded and a process group of its own. Copying writes the
 * text to the tool's pipe and waits for it to exit, both under one shared deadline. A child that
 * is no longer waited on goes to reapLater, and OpenURL hands its opener there at once. When no
 * tool takes the text, Copy writes the OSC 52 sequence to a terminal instead.
 */
#include "ui/system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "base/quote.h"

extern char** environ;

namespace tallybrook::ui {
namespace {

using Clock = std::chrono::steady_clock;

// How long a clipboard tool may take to read its input and exit.
constexpr std::chrono::milliseconds kCopyLimit(2000);

// A started program. stdinFd is -1 unless spawn piped standard input; when it did, the caller owns
// that descriptor and must close it.
struct Child {
  pid_t pid = -1;
  int stdinFd = -1;  // write end of the child's standard input, when piped
};

// Starts path with args, standard output and error on /dev/null, standard input from a
// pipe (pipeStdin) or /dev/null. No shell is involved. The child gets its own process
// group, so a Ctrl+C meant for us does not reach it, and default signal handling.
base::Result<Child> spawn(const std::string& path, const std::vector<std::string>& args,
                          bool pipeStdin) {
  // fds[0] is the read end and fds[1] the write end. Both are close-on-exec, so no spawned program
  // inherits either, except as the descriptor 0 set up by the dup2 below.
  int fds[2] = {-1, -1};
  if (pipeStdin && pipe2(fds, O_CLOEXEC) != 0) {
    return base::Error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeStdin) {
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and with these signals at their default action,
  // whatever this process blocks or ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes its read end whether or not the spawn worked, so the child sees end of input
  // once the write end is closed too.
  if (pipeStdin) close(fds[0]);
  if (rc != 0) {
    if (pipeStdin) close(fds[1]);
    return base::Error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  return Child{pid, pipeStdin ? fds[1] : -1};
}

// Reaps the child in the background so it leaves no zombie.
void reapLater(pid_t pid) {
  // The thread keeps only the pid. A waitpid error other than EINTR, such as the child having been
  // reaped already, ends it.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Writes all of data to fd before the deadline; false on failure or time-out. A reader
// that went away must not kill us with SIGPIPE, so the signal is held off meanwhile.
bool writeAll(int fd, std::string_view data, Clock::time_point deadline) {
  // SIGPIPE is blocked for this thread, so a reader that has gone away makes write fail with EPIPE
  // instead of ending the process. A SIGPIPE that was already pending beforehand is left as it
  // was.
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

  // Non-blocking, so a full pipe gives EAGAIN and the wait goes through poll, never past the
  // deadline.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool ok = true;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Retried only when poll reports the pipe writable within the whole milliseconds left; with
    // under 1 ms left, the write counts as timed out.
    if (n < 0 && errno == EAGAIN) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd, POLLOUT, 0};
      if (left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
    }
    ok = false;
    break;
  }

  // A SIGPIPE raised by this write is taken off the pending set, with a zero time-out, before the
  // old mask returns, so it is never delivered.
  if (!wasPending) {
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      sigtimedwait(&pipeSet, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

enum class Outcome { Succeeded, Failed, StillRunning };

// Polls with WNOHANG every 5 ms so the wait can stop at the deadline. Failed covers a non-zero
// exit, death by a signal and a waitpid error.
Outcome waitUntil(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Succeeded : Outcome::Failed;
    }
    if (r < 0 && errno != EINTR) return Outcome::Failed;
    if (Clock::now() >= deadline) return Outcome::StillRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool copyWith(const std::string& path, const std::vector<std::string>& args,
              std::string_view text) {
  auto child = spawn(path, args, true);
  if (!child) return false;
  auto deadline = Clock::now() + kCopyLimit;
  bool written = writeAll(child->stdinFd, text, deadline);
  close(child->stdinFd);
  // A stuck or gone tool is killed and reaped here if it dies within 500 ms; otherwise it is left
  // to the background reaper.
  if (!written) {
    kill(child->pid, SIGKILL);
    waitUntil(child->pid, Clock::now() + std::chrono::milliseconds(500));
    reapLater(child->pid);
    return false;
  }
  switch (waitUntil(child->pid, deadline)) {
    case Outcome::Succeeded:
      return true;
    case Outcome::Failed:
      return false;
    case Outcome::StillRunning:
      // It read everything and stays to serve the selection, as some tools do.
      reapLater(child->pid);
      return true;
  }
  return false;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padded base64: every 3 bytes become 4 characters, and a 1- or 2-byte tail becomes 2 or 3
// characters plus '=' padding. E.g. 4 bytes give 4 characters, then 2 and "==", 8 in all, as
// reserved by (4 + 2) / 3 * 4.
std::string base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v =
        (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(kBase64[(v >> 6) & 63]);
    out.push_back(kBase64[v & 63]);
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.append("==");
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8);
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(kBase64[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

bool webURL(std::string_view url) {
  std::string lower = base::ToLower(url.substr(0, 8));
  if (!base::StartsWith(lower, "http://") && !base::StartsWith(lower, "https://")) return false;
  for (char c : url) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

// The first match in path order: name "ls" with path "/usr/bin:/bin" tries "/usr/bin/ls", then
// "/bin/ls". A name containing '/' is never searched.
std::string FindExecutable(std::string_view name, std::string_view path) {
  if (name.find('/') != std::string_view::npos) return {};
  size_t start = 0;
  // The <= visits, once, the empty last entry after a trailing colon and the single empty entry of
  // an empty path; both are skipped.
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    std::string_view dir = path.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    // An empty entry would mean the working directory; running from there is not wanted.
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate.push_back('/');
      candidate.append(name);
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return {};
}

std::string OSC52(std::string_view text) { return "\x1b]52;c;" + base64(text) + "\x07"; }

base::Result<void> OpenURL(std::string_view url) { return OpenURL(url, base::ProcessEnv()); }

base::Result<void> OpenURL(std::string_view url, const base::Env& env) {
  if (!webURL(url))
    return base::Error("refusing to open " + base::Quote(url) + ": not a web address");
#if defined(__APPLE__)
  const std::vector<std::vector<std::string>> openers = {{"open"}};
#else
  // wslview is the handler inside WSL, where xdg-open is often missing.
  const std::vector<std::vector<std::string>> openers = {{"xdg-open"}, {"wslview"}};
#endif
  std::string path = env.Get("PATH");
  // The first opener found on PATH is started and not waited for. A failure to start it is
  // returned without trying the next opener.
  for (const auto& opener : openers) {
    std::string exe = FindExecutable(opener[0], path);
    if (exe.empty()) continue;
    std::vector<std::string> args = opener;
    args.emplace_back(url);
    TRY(auto child, spawn(exe, args, false));
    reapLater(child.pid);
    return {};
  }
  return base::Error("no program to open a browser was found (" + openers[0][0] + ")");
}

CopyOutcome Copy(std::string_view text, std::ostream& err, bool errIsTerminal,
                 const base::Env& env) {
  // Tried in this order: wl-copy when WAYLAND_DISPLAY is non-empty, xclip then xsel when DISPLAY
  // is, then pbcopy and clip.exe always. A missing or failing tool passes the turn to the next.
  std::vector<std::vector<std::string>> tools;
  if (!env.Get("WAYLAND_DISPLAY").empty()) tools.push_back({"wl-copy"});
  if (!env.Get("DISPLAY").empty()) {
    tools.push_back({"xclip", "-selection", "clipboard"});
    tools.push_back({"xsel", "--clipboard", "--input"});
  }
  tools.push_back({"pbcopy"});
  tools.push_back({"clip.exe"});
  std::string path = env.Get("PATH");
  for (const auto& tool : tools) {
    std::string exe = FindExecutable(tool[0], path);
    if (!exe.empty() && copyWith(exe, tool, text)) return CopyOutcome::Clipboard;
  }
  // Flushed at once. Whether the terminal acts on it is unknown, hence Terminal rather than
  // Clipboard.
  if (!errIsTerminal) return CopyOutcome::NotCopied;
  err << OSC52(text);
  err.flush();
  return CopyOutcome::Terminal;
}

}  // namespace tallybrook::ui
