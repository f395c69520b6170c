/*
 * Wraps POSIX terminal calls: size queries, a write loop, raw mode held by a move-only RawMode
 * that restores the saved modes, and SignalRestore scopes. While a scope is alive, SIGINT,
 * SIGTERM, SIGHUP and SIGQUIT write its restore bytes, reset its modes and re-raise. ResizeWatch
 * and JobWatch turn SIGWINCH and SIGTSTP/SIGCONT into bytes on non-blocking pipes that a poll loop
 * can wait on and Drain empties. Handlers read the globals gRestore, gWatchFds and gJobFd without
 * locking. The mutexes only serialise installing and removing, and SignalRestore scopes must end
 * in reverse order of creation.
 */
#include "term/terminal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace term {

bool IsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

Size GetSize(int fd) {
  struct winsize ws {};
  // A zero column or row count is treated like a failed query, and the default Size is returned.
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {};
  return Size{ws.ws_col, ws.ws_row};
}

tallybrook::base::Result<void> WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // On a non-blocking descriptor the loop waits until it is writable instead of failing.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd p {
          fd, POLLOUT, 0
        };
        poll(&p, 1, -1);
        continue;
      }
      return tallybrook::base::Error(
          fmt::format("writing to the terminal: {}", std::strerror(errno)));
    }
    // write may take fewer bytes than offered, and the rest is sent on the next pass.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

tallybrook::base::Result<void> SetBracketedPaste(int fd, bool on) {
  return WriteAll(fd, on ? kBracketedPasteOn : kBracketedPasteOff);
}

// ---- RawMode ----

tallybrook::base::Result<RawMode> RawMode::Enter(int fd) {
  struct termios saved {};
  if (!IsTerminal(fd)) return tallybrook::base::Error("not a terminal");
  if (tcgetattr(fd, &saved) != 0) {
    return tallybrook::base::Error(fmt::format("reading terminal modes: {}", std::strerror(errno)));
  }
  struct termios raw = saved;
  // Stops CR/NL translation and flow control, so every key byte, including ctrl+s and ctrl+q,
  // reaches the reader unchanged.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  // With ISIG off, ctrl+c and ctrl+z arrive as bytes instead of signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read blocks until at least one byte is available, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (errno == EINTR) continue;
    return tallybrook::base::Error(fmt::format("setting terminal modes: {}", std::strerror(errno)));
  }
  // The original modes, not the raw ones, are kept for Restore.
  return RawMode(fd, saved);
}

RawMode::RawMode(RawMode&& other) noexcept : fd_(other.fd_), saved_(other.saved_) {
  // A moved-from holder has fd -1, so its destructor restores nothing.
  other.fd_ = -1;
}

RawMode& RawMode::operator=(RawMode&& other) noexcept {
  if (this != &other) {
    // The modes this object holds are put back before it takes over other's.
    Restore();
    fd_ = other.fd_;
    saved_ = other.saved_;
    other.fd_ = -1;
  }
  return *this;
}

RawMode::~RawMode() { Restore(); }

void RawMode::Restore() {
  if (fd_ < 0) return;
  // Only EINTR is retried. fd_ becomes -1 whatever the result, so the restore runs at most once.
  while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  fd_ = -1;
}

// ---- SignalRestore ----

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kMaxRestore = 256;

// What the signal handler puts back. Written only while the handlers are not installed for
// this state, read only by the handler.
struct RestoreState {
  int ttyFd = -1;
  bool haveModes = false;
  struct termios modes {};
  int outFd = -1;
  char bytes[kMaxRestore] = {};
  size_t len = 0;
};

RestoreState gRestore;
std::mutex gRestoreMu;  // serialises installing and removing

void onFatalSignal(int sig) {
  int saved = errno;
  // Only write, tcsetattr, signal and raise are used here, all callable from a handler.
  if (gRestore.outFd >= 0 && gRestore.len > 0) {
    size_t off = 0;
    while (off < gRestore.len) {
      ssize_t n = write(gRestore.outFd, gRestore.bytes + off, gRestore.len - off);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write or any error other than EINTR abandons the rest of the bytes.
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  if (gRestore.haveModes && gRestore.ttyFd >= 0)
    tcsetattr(gRestore.ttyFd, TCSANOW, &gRestore.modes);
  // End the process the way the signal would have: default action, raised again. The signal is
  // blocked inside its handler, so it lands as soon as the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

}  // namespace

struct SignalRestore::Prev {
  // The previous actions and previous gRestore, so the destructor can bring back the enclosing
  // scope exactly.
  struct sigaction actions[std::size(kSignals)];
  RestoreState state;
};

SignalRestore::SignalRestore(int ttyFd, const struct termios* saved, int outFd,
                             std::string_view restore)
    : prev_(new Prev) {
  std::lock_guard lock(gRestoreMu);
  // Saved under the mutex, before anything changes, so nested scopes unwind in order.
  prev_->state = gRestore;
  // Block the signals while the state changes so the handler never sees half of it.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  RestoreState st;
  st.ttyFd = ttyFd;
  st.haveModes = saved != nullptr;
  if (saved) st.modes = *saved;
  st.outFd = outFd;
  // Longer restore text is cut: 300 bytes keep only the first 256.
  st.len = std::min(restore.size(), kMaxRestore);
  std::memcpy(st.bytes, restore.data(), st.len);
  gRestore = st;
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  // All four signals are blocked while the handler runs, so a second one cannot interrupt its
  // write.
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = 0;
  for (size_t i = 0; i < std::size(kSignals); i++) {
    sigaction(kSignals[i], &sa, &prev_->actions[i]);
  }
  // The old mask comes back only after state and actions are both complete, so a pending signal
  // sees the full state.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SignalRestore::~SignalRestore() {
  std::lock_guard lock(gRestoreMu);
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  for (size_t i = 0; i < std::size(kSignals); i++) {
    sigaction(kSignals[i], &prev_->actions[i], nullptr);
  }
  // The handlers were put back first, so the state is never swapped while a handler could read it.
  gRestore = prev_->state;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  delete prev_;
}

// ---- ResizeWatch ----

namespace {

constexpr int kMaxWatches = 8;
// Up to 8 watches at once. Slots are atomic because the handler reads them without the mutex.
std::atomic<int> gWatchFds[kMaxWatches] = {-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<int> gWatchCount{0};
struct sigaction gPrevWinch {};
std::mutex gWatchMu;

void onWinch(int) {
  int saved = errno;
  for (auto& fd : gWatchFds) {
    int w = fd.load();
    if (w >= 0) {
      char b = 1;
      // The pipe is non-blocking: if it is full the byte is dropped, and the reader already has
      // bytes pending.
      [[maybe_unused]] ssize_t n = write(w, &b, 1);
    }
  }
  errno = saved;
}

}  // namespace

ResizeWatch::ResizeWatch() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  std::lock_guard lock(gWatchMu);
  for (int i = 0; i < kMaxWatches; i++) {
    if (gWatchFds[i].load() < 0) {
      gWatchFds[i].store(writeFd_);
      slot_ = i;
      break;
    }
  }
  // Only the first registered watch installs the handler and saves the previous action, and the
  // last one removed restores it. A watch that found no free slot is not counted.
  if (slot_ >= 0 && gWatchCount.fetch_add(1) == 0) {
    struct sigaction sa {};
    sa.sa_handler = onWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &gPrevWinch);
  }
}

ResizeWatch::~ResizeWatch() {
  {
    std::lock_guard lock(gWatchMu);
    if (slot_ >= 0) {
      gWatchFds[slot_].store(-1);
      // fetch_sub returns the old count, so 1 means this was the last watch.
      if (gWatchCount.fetch_sub(1) == 1) sigaction(SIGWINCH, &gPrevWinch, nullptr);
    }
  }
  if (readFd_ >= 0) close(readFd_);
  if (writeFd_ >= 0) close(writeFd_);
}

// Reads until the pipe is empty, so many resizes since the last call collapse into one true.
bool ResizeWatch::Drain() {
  if (readFd_ < 0) return false;
  bool any = false;
  char buf[64];
  while (true) {
    ssize_t n = read(readFd_, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return any;
}

// ---- JobWatch ----

namespace {

std::atomic<int> gJobFd{-1};
struct sigaction gPrevTstp {};
struct sigaction gPrevCont {};
std::mutex gJobMu;

void onJobSignal(int sig) {
  int saved = errno;
  int w = gJobFd.load();
  if (w >= 0) {
    char b = sig == SIGTSTP ? 'T' : 'C';
    [[maybe_unused]] ssize_t n = write(w, &b, 1);
  }
  errno = saved;
}

}  // namespace

JobWatch::JobWatch() {
  std::lock_guard lock(gJobMu);
  // gJobFd is set only while a watch is active, so a second watch creates no pipe and its
  // destructor returns at once.
  if (gJobFd.load() >= 0) return;  // one watch at a time; a nested one stays inert
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  gJobFd.store(writeFd_);
  struct sigaction sa {};
  sa.sa_handler = onJobSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, &gPrevTstp);
  sigaction(SIGCONT, &sa, &gPrevCont);
}

JobWatch::~JobWatch() {
  if (readFd_ < 0) return;
  {
    std::lock_guard lock(gJobMu);
    sigaction(SIGTSTP, &gPrevTstp, nullptr);
    sigaction(SIGCONT, &gPrevCont, nullptr);
    gJobFd.store(-1);
  }
  close(readFd_);
  close(writeFd_);
}

JobWatch::Events JobWatch::Drain() {
  Events e;
  if (readFd_ < 0) return e;
  char buf[64];
  while (true) {
    ssize_t n = read(readFd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) {
      // Both flags can be set when a stop and a continue happen between two drains.
      if (buf[i] == 'T') e.stop = true;
      if (buf[i] == 'C') e.continued = true;
    }
  }
  return e;
}

// Installs the default action so SIGTSTP really stops the process, and unblocks it so it lands
// now. kill(0) reaches the whole process group. After SIGCONT the kill returns, and the mask and
// previous handler are put back.
void JobWatch::StopNow(bool group) {
  // The default action for the moment of the stop; the watch's handler (if any) comes back
  // once the process runs again.
  struct sigaction dfl {
  }, prev{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &prev);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, &old);
  kill(group ? 0 : getpid(), SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &prev, nullptr);
}

tallybrook::base::Result<std::string> ReadHiddenLine(int fd, std::string_view prompt,
                                                     int promptFd) {
  struct termios saved {};
  if (tcgetattr(fd, &saved) != 0) {
    return tallybrook::base::Error(std::string("read the terminal: ") + std::strerror(errno));
  }
  struct termios hidden = saved;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still echoes the final newline, so the cursor leaves the prompt line.
  hidden.c_lflag |= ECHONL;
  // A fatal signal while echo is off puts the saved modes back. outFd -1 means no bytes are
  // written.
  SignalRestore onSignal(fd, &saved, -1, "");
  if (tcsetattr(fd, TCSANOW, &hidden) != 0) {
    return tallybrook::base::Error(std::string("read the terminal: ") + std::strerror(errno));
  }
  (void)WriteAll(promptFd, prompt);
  std::string line;
  int failure = 0;
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    // End of input or an error ends the line, and the newline itself is not stored.
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  // The modes are restored before any error return, so a failed read never leaves echo off.
  tcsetattr(fd, TCSANOW, &saved);
  if (failure != 0) {
    return tallybrook::base::Error(std::string("read the terminal: ") + std::strerror(failure));
  }
  // A trailing CR, which arrives when the terminal does not translate it, is dropped.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace term
