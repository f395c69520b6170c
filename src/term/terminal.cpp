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
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {};
  return Size{ws.ws_col, ws.ws_row};
}

tallybrook::base::Result<void> WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (errno == EINTR) continue;
    return tallybrook::base::Error(fmt::format("setting terminal modes: {}", std::strerror(errno)));
  }
  return RawMode(fd, saved);
}

RawMode::RawMode(RawMode&& other) noexcept : fd_(other.fd_), saved_(other.saved_) {
  other.fd_ = -1;
}

RawMode& RawMode::operator=(RawMode&& other) noexcept {
  if (this != &other) {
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
  if (gRestore.outFd >= 0 && gRestore.len > 0) {
    size_t off = 0;
    while (off < gRestore.len) {
      ssize_t n = write(gRestore.outFd, gRestore.bytes + off, gRestore.len - off);
      if (n < 0 && errno == EINTR) continue;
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
  struct sigaction actions[std::size(kSignals)];
  RestoreState state;
};

SignalRestore::SignalRestore(int ttyFd, const struct termios* saved, int outFd,
                             std::string_view restore)
    : prev_(new Prev) {
  std::lock_guard lock(gRestoreMu);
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
  st.len = std::min(restore.size(), kMaxRestore);
  std::memcpy(st.bytes, restore.data(), st.len);
  gRestore = st;
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = 0;
  for (size_t i = 0; i < std::size(kSignals); i++) {
    sigaction(kSignals[i], &sa, &prev_->actions[i]);
  }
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
  gRestore = prev_->state;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  delete prev_;
}

// ---- ResizeWatch ----

namespace {

constexpr int kMaxWatches = 8;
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
      if (gWatchCount.fetch_sub(1) == 1) sigaction(SIGWINCH, &gPrevWinch, nullptr);
    }
  }
  if (readFd_ >= 0) close(readFd_);
  if (writeFd_ >= 0) close(writeFd_);
}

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

// ---- QueryBackground ----

namespace {

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One colour component of "rgb:R/G/B": 1 to 4 hex digits, scaled to 8 bits.
std::optional<uint8_t> component(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    int h = hexVal(c);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(h);
  }
  unsigned max = (1u << (4 * s.size())) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

std::optional<RGB> parseOSC11(std::string_view reply) {
  size_t at = reply.find("]11;rgb:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = reply.substr(at + 8);
  size_t end = rest.find_first_of("\a\x1b");
  if (end == std::string_view::npos) return std::nullopt;
  rest = rest.substr(0, end);
  size_t s1 = rest.find('/');
  size_t s2 = s1 == std::string_view::npos ? s1 : rest.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return std::nullopt;
  auto r = component(rest.substr(0, s1));
  auto g = component(rest.substr(s1 + 1, s2 - s1 - 1));
  auto b = component(rest.substr(s2 + 1));
  if (!r || !g || !b) return std::nullopt;
  return RGB{*r, *g, *b};
}

// True once the DA1 answer ("ESC [ ? ... c") is in the buffer.
bool haveDA1(std::string_view s) {
  for (size_t at = s.find("\x1b[?"); at != std::string_view::npos; at = s.find("\x1b[?", at + 1)) {
    size_t i = at + 3;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) i++;
    if (i < s.size() && s[i] == 'c') return true;
  }
  return false;
}

}  // namespace

std::optional<RGB> QueryBackground(int inFd, int outFd, std::chrono::milliseconds timeout) {
  if (!IsTerminal(inFd) || !IsTerminal(outFd)) return std::nullopt;
  auto raw = RawMode::Enter(inFd);
  if (!raw) return std::nullopt;
  if (!WriteAll(outFd, "\x1b]11;?\x1b\\\x1b[c")) return std::nullopt;
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!haveDA1(got) && got.size() < 4096) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p {
      inFd, POLLIN, 0
    };
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[256];
    ssize_t n = read(inFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return parseOSC11(got);
}

}  // namespace term
