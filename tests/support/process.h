#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallybrook::testing {

// What a finished child process left behind.
struct Finished {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  bool timedOut = false;
};

struct RunOptions {
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // the whole environment (nothing inherited but PATH)
  std::optional<std::string> stdinText;    // piped in; none: /dev/null
  std::chrono::milliseconds timeout{20000};
};

// Runs a program with pipes for its streams and waits for it (killed after the timeout).
Finished RunProgram(const std::string& program, const RunOptions& opts);

// A program driven through a pseudo-terminal: it sees a terminal on stdin, stdout and stderr.
class PtyProcess {
 public:
  PtyProcess(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, int cols = 100, int rows = 30);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  void Write(const std::string& bytes);
  // Sends sig to the terminal's foreground process group (a job of a shell run in it); false
  // when there is none.
  bool SignalForeground(int sig);
  // Whether the terminal is in line mode now (ICANON: keys wait for Enter), as a shell leaves it.
  bool LineMode() const;
  // Reads until the screen output (escape sequences removed) contains the text; false on timeout.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the exit status, reading what is left; -1 on timeout (the child is then killed).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything read so far, raw and with escape sequences removed.
  const std::string& Raw() const { return raw_; }
  std::string Text() const;

 private:
  void readSome(std::chrono::milliseconds wait);
  int fd_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string raw_;
};

// Removes CSI, OSC and other escape sequences (for reading terminal output as text).
std::string StripEscapes(const std::string& s);

// A temporary directory removed (with its content) at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace tallybrook::testing
