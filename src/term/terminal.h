#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace term {

// Control sequences the runtime uses.
inline constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
inline constexpr std::string_view kCursorHide = "\x1b[?25l";
inline constexpr std::string_view kCursorShow = "\x1b[?25h";
inline constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
// Clicks and the wheel reported as SGR sequences (no motion); shift+drag still selects text in
// most terminals.
inline constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1000l";

bool IsTerminal(int fd);

struct Size {
  int width = 0;
  int height = 0;
};

// The terminal's size in cells; {0, 0} when fd is not a terminal or the size is unknown.
Size GetSize(int fd);

// Writes all of data, retrying on short writes and EINTR.
tallybrook::base::Result<void> WriteAll(int fd, std::string_view data);

// Writes the bracketed-paste switch sequence.
tallybrook::base::Result<void> SetBracketedPaste(int fd, bool on);

// Raw input on a terminal for as long as the object lives: no echo, byte at a time, no signal
// keys (ctrl+c, ctrl+z arrive as keys), no flow control (ctrl+s, ctrl+q arrive as keys), no CR
// translation. Output processing is kept, so "\n" still starts a new line.
class RawMode {
 public:
  // Fails when fd is not a terminal or its modes cannot be set.
  static tallybrook::base::Result<RawMode> Enter(int fd);

  RawMode(RawMode&& other) noexcept;
  RawMode& operator=(RawMode&& other) noexcept;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode();

  // Puts the saved modes back now (the destructor then does nothing).
  void Restore();
  const struct termios& Saved() const { return saved_; }
  int Fd() const { return fd_; }

 private:
  RawMode(int fd, const struct termios& saved) : fd_(fd), saved_(saved) {}
  int fd_ = -1;
  struct termios saved_ {};
};

// While an object lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT first put the terminal back (the
// given modes on ttyFd, then `restore` written to outFd) and then end the process as the signal
// would have. Only one is active at a time; a newer one replaces an older one until it ends.
class SignalRestore {
 public:
  SignalRestore(int ttyFd, const struct termios* saved, int outFd, std::string_view restore);
  ~SignalRestore();
  SignalRestore(const SignalRestore&) = delete;
  SignalRestore& operator=(const SignalRestore&) = delete;

 private:
  struct Prev;
  Prev* prev_;
};

// Reads one line typed on the terminal fd without showing it (echo off, the line ending still
// moves to the next line), then puts the modes back, also when a signal ends the process
// meanwhile. The prompt goes to promptFd once echo is off, so nothing typed after it can show.
// The line ending is not part of the result; end of input ends the line too.
tallybrook::base::Result<std::string> ReadHiddenLine(int fd, std::string_view prompt, int promptFd);

// A descriptor that becomes readable when the terminal is resized (SIGWINCH), for poll().
class ResizeWatch {
 public:
  ResizeWatch();
  ~ResizeWatch();
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

  int Fd() const { return readFd_; }
  // Empties the descriptor; true when a resize happened since the last call.
  bool Drain();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  int slot_ = -1;
};

// While an object lives, SIGTSTP (a stop asked from outside: `kill -TSTP`, a terminal's
// suspend key outside raw mode) no longer stops the process at once, and SIGCONT is noticed:
// each makes Fd() readable, so a loop can hand the terminal back before it stops and take it
// again after it was continued (by `fg`, or after a SIGSTOP that cannot be caught).
class JobWatch {
 public:
  JobWatch();
  ~JobWatch();
  JobWatch(const JobWatch&) = delete;
  JobWatch& operator=(const JobWatch&) = delete;

  int Fd() const { return readFd_; }
  struct Events {
    bool stop = false;       // a SIGTSTP arrived
    bool continued = false;  // a SIGCONT arrived
  };
  // Empties the descriptor: what arrived since the last call.
  Events Drain();
  // Stops the process now, as SIGTSTP would have without the watch (whole process group when
  // group is true, as a terminal's suspend key does), and returns once it was continued.
  static void StopNow(bool group);

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace term
