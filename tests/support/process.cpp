/*
 * Starts test programs in two ways. RunProgram pipes all three streams and collects stdout and
 * stderr until both close or a deadline passes. PtyProcess attaches the program to a
 * pseudo-terminal and reads into a raw buffer on demand, and its text form drops escape sequences.
 * Both build argv and envp with cStrings and envStrings and turn wait statuses into numbers with
 * decodeStatus. TempDir, ReadFile and WriteFile cover file setup.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallybrook::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into v's strings and end with the null that execve needs. v must stay alive
// and unchanged while they are used.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child gets exactly the given map. PATH is added from this process, or set to /usr/bin:/bin,
// only when the map lacks it, so the child still has a search path.
std::vector<std::string> envStrings(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  bool hasPath = false;
  for (const auto& [k, v] : env) {
    out.push_back(k + "=" + v);
    if (k == "PATH") hasPath = true;
  }
  if (!hasPath) {
    const char* path = std::getenv("PATH");
    out.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  }
  return out;
}

// A normal exit gives its code, and death by signal gives 128 plus the signal, so SIGKILL (9)
// yields 137. Anything else gives -1.
int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

Finished RunProgram(const std::string& program, const RunOptions& opts) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), opts.args.begin(), opts.args.end());
  std::vector<std::string> envv = envStrings(opts.env);
  auto cargv = cStrings(argv);
  auto cenv = cStrings(envv);

  const pid_t pid = fork();
  if (pid == 0) {
    if (opts.stdinText) {
      // With no stdinText, stdin is /dev/null, so a read gets end-of-file at once instead of the
      // test's own input.
      dup2(in[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Every pipe end is closed in the child. Otherwise stray write ends would keep the parent from
    // seeing end-of-file on out and err.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setsid();  // no controlling terminal: the program must not find one
    execve(program.c_str(), cargv.data(), cenv.data());
    // 127 is the exit status when execve fails.
    _exit(127);
  }
  // The parent drops the child's ends for the same reason: end-of-file arrives only when no writer
  // is left.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (opts.stdinText) {
    // A child that exits without reading its input makes write fail here instead of killing the
    // test process with SIGPIPE. The setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    const std::string& s = *opts.stdinText;
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = write(in[1], s.data() + off, s.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  // Closing the write end gives the child end-of-file on stdin.
  close(in[1]);

  Finished f;
  const auto deadline = Clock::now() + opts.timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  // Reading continues until both streams have reported end-of-file or an error. The time left is
  // recomputed on every pass.
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      f.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll returns 0 or less, and the loop goes back to the deadline
    // check.
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative fds, so retired streams are skipped. POLLHUP counts, so a closed
      // pipe is read, returns 0 and is retired.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? f.out : f.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  // After a timeout, streams that are still open are closed here.
  for (auto& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int raw = 0;
  // This blocks until the child is reaped. After a timeout, the SIGKILL sent above ends the child.
  waitpid(pid, &raw, 0);
  f.status = decodeStatus(raw);
  return f;
}

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, int cols, int rows) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envv = envStrings(env);
  auto cargv = cStrings(argv);
  auto cenv = cStrings(envv);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // forkpty gives the child a new session whose controlling terminal is the pty, sized cols by
  // rows. The parent keeps the master in fd_.
  pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) {
    execve(program.c_str(), cargv.data(), cenv.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  // Only a child whose status Wait never collected is killed and reaped.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

void PtyProcess::Write(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + off, bytes.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

bool PtyProcess::SignalForeground(int sig) {
  // tcgetpgrp on the master gives the terminal's foreground group. A negative pid makes kill
  // signal the whole group.
  const pid_t group = tcgetpgrp(fd_);
  return group > 0 && kill(-group, sig) == 0;
}

bool PtyProcess::LineMode() const {
  termios t{};
  return tcgetattr(fd_, &t) == 0 && (t.c_lflag & ICANON) != 0;
}

// This does at most one read per call. A poll timeout or a failed read leaves raw_ unchanged.
void PtyProcess::readSome(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
  char buf[8192];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) raw_.append(buf, static_cast<size_t>(n));
}

bool PtyProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The whole buffer is stripped and searched on each pass. The last check after the loop catches
  // output read on the final pass.
  while (Clock::now() < deadline) {
    if (Text().find(text) != std::string::npos) return true;
    readSome(std::chrono::milliseconds(50));
  }
  return Text().find(text) != std::string::npos;
}

int PtyProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // Output is read between status checks, so the child isn't left blocked on a full terminal
    // buffer.
    readSome(std::chrono::milliseconds(20));
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // After the exit, up to five more short reads pick up output still in the pty.
      for (int i = 0; i < 5; ++i) readSome(std::chrono::milliseconds(10));
      status_ = decodeStatus(raw);
      return status_;
    }
  }
  return -1;
}

std::string PtyProcess::Text() const { return StripEscapes(raw_); }

// CSI sequences run up to a final byte in 0x40 to 0x7e. OSC, DCS and APC run up to BEL or ESC \.
// Any other escape drops one following byte. Carriage returns are removed as well. For example,
// "\x1b[31mred\r" becomes "red". A lone ESC at the end stops the output.
std::string StripEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      if (s[i] != '\r') out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) break;
    const char kind = s[i + 1];
    if (kind == '[') {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
      // i lands on the final byte, and the loop's ++i steps past it.
      i = j;
    } else if (kind == ']' || kind == 'P' || kind == '_') {
      size_t j = i + 2;
      while (j < s.size() && s[j] != '\a' &&
             !(s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\'))
        ++j;
      // On ESC \, i lands on the backslash so that ++i skips it. On BEL, i lands on the BEL
      // itself.
      i = (j < s.size() && s[j] == '\x1b') ? j + 1 : j;
    } else {
      i += 1;
    }
  }
  return out;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/tallybrook-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the directory with a unique name.
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // The file is created or truncated. Write errors are not reported.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

}  // namespace tallybrook::testing
