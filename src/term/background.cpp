/*
 * Decides whether the terminal's background is dark, so colours can suit it. DetectDarkBackground
 * first asks the terminal when output is a terminal. QueryDarkBackground writes an OSC 11 colour
 * query and a DA1 request to /dev/tty in raw mode and collects the answer until the DA1 reply
 * arrives. ParseBackgroundReply then turns the rgb answer into a luminance. If that yields
 * nothing, the COLORFGBG variable decides, and otherwise the background is assumed dark.
 */
#include "term/background.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace term {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel of "rgb:" (1 to 4 hex digits) as 0..1; advances pos.
std::optional<double> channel(std::string_view s, size_t& pos) {
  unsigned value = 0;
  int digits = 0;
  // Up to five digits are read, so a fifth one is consumed and rejected rather than being mistaken
  // for the separator.
  while (pos < s.size() && digits < 5) {
    int v = hexValue(s[pos]);
    if (v < 0) break;
    value = value * 16 + static_cast<unsigned>(v);
    digits++;
    pos++;
  }
  if (digits == 0 || digits > 4) return std::nullopt;
  // Each channel is scaled by the largest value its digit count can hold. "ff" gives 255/255 =
  // 1.0, "8" gives 8/15, about 0.53, and "ffff" divides by 65535.
  double max = static_cast<double>((1u << (4 * digits)) - 1);
  return value / max;
}

// True once the buffer holds a complete DA1 answer (ESC [ ? ... c).
bool hasDA1(std::string_view s) {
  size_t at = s.find("\x1b[?");
  while (at != std::string_view::npos) {
    size_t j = at + 3;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) j++;
    if (j < s.size() && s[j] == 'c') return true;
    // The search resumes one byte later, so a stray ESC [ ? before the real answer does not hide
    // it.
    at = s.find("\x1b[?", at + 1);
  }
  return false;
}

}  // namespace

std::optional<bool> ParseBackgroundReply(std::string_view reply) {
  size_t at = reply.find("\x1b]11;");
  if (at == std::string_view::npos) return std::nullopt;
  size_t pos = at + 5;
  std::string_view rest = reply.substr(pos);
  const bool alpha = rest.substr(0, 5) == "rgba:";
  if (rest.substr(0, 4) == "rgb:") {
    pos += 4;
  } else if (alpha) {
    pos += 5;
  } else {
    return std::nullopt;
  }
  double rgb[3];
  for (int k = 0; k < 3; k++) {
    auto v = channel(reply, pos);
    if (!v) return std::nullopt;
    rgb[k] = *v;
    if (k < 2) {
      if (pos >= reply.size() || reply[pos] != '/') return std::nullopt;
      pos++;
    }
  }
  // An alpha channel is read only to step past it; its value does not affect the result.
  if (alpha && pos < reply.size() && reply[pos] == '/') {
    pos++;
    if (!channel(reply, pos)) return std::nullopt;
  }
  // A torn answer may be cut inside a channel, so only a terminated one counts.
  const bool bel = pos < reply.size() && reply[pos] == '\x07';
  const bool st = reply.substr(pos, 2) == "\x1b\\";
  if (!bel && !st) return std::nullopt;
  // These are the BT.709 luminance weights. A grey of "8080" per channel gives about 0.502, which
  // counts as light.
  double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  return luminance < 0.5;
}

std::optional<bool> DarkFromColorFGBG(std::string_view value) {
  // The field after the last semicolon is the background. "15;0" gives 0, which is dark, and
  // "0;15" gives 15, which is light.
  size_t semi = value.rfind(';');
  if (semi == std::string_view::npos) return std::nullopt;
  std::string_view bg = value.substr(semi + 1);
  if (bg.empty() || bg.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : bg) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // Indexes 0 to 6 and 8 are the dark colours, 7 and 15 the light ones; any other index leaves the
  // question open.
  if ((n >= 0 && n <= 6) || n == 8) return true;
  if (n == 7 || n == 15) return false;
  return std::nullopt;
}

std::optional<bool> QueryDarkBackground(std::chrono::milliseconds timeout) {
  // /dev/tty reaches the controlling terminal even when standard input and output are redirected.
  // Without one, the open fails and there is no answer.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<bool> result;
  termios saved{};
  // A background job must not touch the terminal modes (it would be stopped).
  if (tcgetpgrp(fd) == getpgrp() && tcgetattr(fd, &saved) == 0) {
    termios raw = saved;
    // Without canonical mode the reply's bytes arrive without waiting for a newline, and without
    // echo they are not printed. VMIN and VTIME of 0 keep read from waiting beyond what poll
    // reported.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
      // Terminals answer in order, so the DA1 reply marks the end of the answer. A terminal that
      // ignores OSC 11 still answers DA1, and the loop then stops without waiting out the timeout.
      static constexpr std::string_view kQuery = "\x1b]11;?\x07\x1b[c";
      if (write(fd, kQuery.data(), kQuery.size()) == static_cast<ssize_t>(kQuery.size())) {
        std::string reply;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // The size cap stops a terminal that keeps sending bytes from growing the buffer without
        // end.
        while (!hasDA1(reply) && reply.size() < 4096) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
              deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0) break;
          pollfd p{fd, POLLIN, 0};
          int r = poll(&p, 1, static_cast<int>(left.count()));
          // An interrupted poll retries, and the time left is worked out again from the fixed
          // deadline.
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) break;
          char buf[256];
          ssize_t n = read(fd, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          reply.append(buf, static_cast<size_t>(n));
        }
        result = ParseBackgroundReply(reply);
      }
      // The saved modes are restored whether or not the query got an answer.
      tcsetattr(fd, TCSANOW, &saved);
    }
  }
  close(fd);
  return result;
}

bool DetectDarkBackground(const tallybrook::base::Env& env, bool outputIsTerminal) {
  if (outputIsTerminal) {
    if (auto dark = QueryDarkBackground()) return *dark;
  }
  if (auto dark = DarkFromColorFGBG(env.Get("COLORFGBG"))) return *dark;
  // When neither the terminal nor COLORFGBG answers, a dark background is assumed.
  return true;
}

}  // namespace term
