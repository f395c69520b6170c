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
// Returned to the loop, the timer is the loop's own (no thread waits for it) and f runs on the
// loop: keep f to building a message. Inside a Sequence it waits on the Sequence's thread.
Cmd Tick(std::chrono::milliseconds d, std::function<Msg()> f);

// Yields msg without a thread: returned to the loop, msg is delivered right after the Update
// that returned it, before any key or message that came in meanwhile.
Cmd Emit(Msg msg);
// The message of a command made by Emit; null for any other command.
const Msg* Emitted(const Cmd& cmd);

// Yields QuitMsg.
Cmd Quit();

// Delivers what cmd delivers, each message passed through f on its way (the commands of a
// Batch or Sequence it yields mapped in turn). What the loop does itself (quit, raw bytes,
// suspend, exec) passes unchanged, and batches and sequences keep running as they would. A
// model uses it to mark the answers of a request with what they were asked for.
Cmd Map(Cmd cmd, std::function<Msg(Msg)> f);

// Bytes for the terminal itself (a clipboard or title sequence, which draws nothing). The loop
// writes them in order with the frames: after the frame of everything delivered before.
struct RawMsg {
  std::string bytes;
};

// Yields RawMsg; the loop writes it without a worker thread.
Cmd WriteRaw(std::string bytes);

// Delivered after the program has taken the terminal back from Suspend.
struct ResumeMsg {};

// Hands the terminal back (cooked modes, main screen, cursor shown) and stops the process as
// ctrl+z does in a shell; once it is continued the terminal is taken again, redrawn in full
// and ResumeMsg delivered (a WindowSizeMsg first if the size changed meanwhile).
Cmd Suspend();

// Runs run on the loop thread with the terminal handed back, for an outside program (an
// editor) that needs it, then takes the terminal back as Suspend does and delivers what run
// returned. No input is read and no frame is drawn while it runs.
Cmd Exec(std::function<Msg()> run);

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
  // Restore the terminal and end the process on SIGINT, SIGTERM, SIGHUP and SIGQUIT; hand
  // it back before a SIGTSTP stops the process and take it again on SIGCONT.
  bool handleSignals = true;
  // ctrl+z suspends the program (Suspend) as it does in a shell, before the model sees it.
  bool suspendKey = true;
  // Mouse clicks and the wheel arrive as keys (see KeyMsg); turned off again on every way out.
  bool mouse = false;
  // How long Run waits, at its end, for commands still running to stop. Room for a request
  // that notices the stop only at libcurl's next progress call (about once a second when idle).
  std::chrono::milliseconds stopWait{2000};
};

// Runs a Model on the terminal. Puts the input in raw mode (when it is a terminal), enables
// bracketed paste and hides the cursor, and restores all of it when Run returns, whatever the
// way out.
//
// Commands run on worker threads, each with the program's stop token as the thread's current
// one (base::CurrentStopToken), which long work polls or waits on. When Run ends it asks every
// command still running to stop and waits up to stopWait for them; their late results are
// dropped. A command that ignores the request makes Run fail (after the terminal is restored)
// and is waited for by the destructor, so no thread of the program outlives it.
class Program {
 public:
  explicit Program(Model& model, ProgramOptions opts = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until a QuitMsg. Fails when the terminal cannot be set up or written, when the model
  // (or a command) throws, or when a command does not stop in time; the terminal is restored
  // first in every case.
  tallybrook::base::Result<void> Run();

  // Delivers a message to the loop. Safe from any thread, before or during Run.
  void Send(Msg msg);

  // Ends Run as soon as the loop sees it. Safe from any thread.
  void Quit();

  struct Shared;  // state shared with worker threads

 private:
  Model& model_;
  ProgramOptions opts_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace term
