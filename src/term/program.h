#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "term/keys.h"

namespace term {

// A message: any value. Models test for their own types with std::any_cast.
using Msg = std::any;

// A command: work run off the loop thread whose result message comes back to Update.
// An empty function means no command; a command that returns an empty Msg delivers nothing.
using Cmd = std::function<Msg()>;

// The terminal's size in cells; delivered before any other message and on every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Ends the program.
struct QuitMsg {};

// What Batch and Sequence commands yield; the loop runs the commands they hold.
struct BatchMsg {
  std::vector<Cmd> cmds;
};
struct SequenceMsg {
  std::vector<Cmd> cmds;
};

// Runs the commands at the same time; each result is delivered as it arrives. Empty commands
// are dropped; with none left the result is an empty Cmd, with one it is that command.
Cmd Batch(std::vector<Cmd> cmds);

// Runs the commands one after the other; each result is delivered before the next starts.
// A Batch inside a Sequence finishes (all of it) before the Sequence goes on.
Cmd Sequence(std::vector<Cmd> cmds);

// Yields f() after d. When the program ends first, the timer is abandoned and f is not called.
Cmd Tick(std::chrono::milliseconds d, std::function<Msg()> f);

// Yields QuitMsg.
Cmd Quit();

// The application: state changes only in Update, and the screen is View's text.
// Only the loop thread calls these.
class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() { return nullptr; }
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() = 0;
};

struct ProgramOptions {
  // Full screen in the alternate screen, or drawn in place at the cursor (left on screen at
  // the end, followed by a newline).
  bool altScreen = false;
  // Terminal descriptors. With openTTY the program opens /dev/tty for both instead.
  int inFd = 0;
  int outFd = 1;
  bool openTTY = false;
  // How long a lone ESC waits for the rest of a sequence before it counts as "esc".
  std::chrono::milliseconds escDelay{40};
  // At most one frame per interval.
  std::chrono::milliseconds frameInterval{16};
  // Restore the terminal and end the process on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
  bool handleSignals = true;
};

// Runs a Model on the terminal. Puts the input in raw mode (when it is a terminal), enables
// bracketed paste and hides the cursor, and restores all of it when Run returns, whatever the
// way out. Commands run on worker threads that may outlive the Program safely: their late
// results are dropped.
class Program {
 public:
  explicit Program(Model& model, ProgramOptions opts = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until a QuitMsg. Fails when the terminal cannot be set up or written, or when the
  // model (or a command) throws; the terminal is restored first in every case.
  tallybrook::base::Result<void> Run();

  // Delivers a message to the loop. Safe from any thread, before or during Run.
  void Send(Msg msg);

  // Ends Run as soon as the loop sees it. Safe from any thread.
  void Quit();

  struct Shared;  // state shared with worker threads

 private:
  Model& model_;
  ProgramOptions opts_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace term
