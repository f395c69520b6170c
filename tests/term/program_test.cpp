/*
 * Drives Program end to end on a pseudo-terminal. A Pty fixture opens the pair, and its reader
 * thread copies everything the program writes to the slave into a string that tests search for
 * escape sequences and frames. Recorder is a Model that logs each key, window size and string
 * message reaching Update, and lets each test script the answers of Init and Update. Running
 * starts Run on its own thread and returns its Result through a future, so a test can wait for the
 * first WindowSizeMsg, type input, then check the log, the termios modes before, during and after,
 * and the order of the output. Tests that need real job control or a fatal signal fork a child
 * that runs the program and watch it from the parent over the master side.
 */
#include "term/program.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/stop.h"
#include "term/terminal.h"

namespace term {
namespace {

using namespace std::chrono_literals;

// Also used as the delay of a timer that must never fire within a test, and as the limit on the
// futures and condition waits below.
constexpr auto kWait = 10s;  // upper bound on any wait; tests finish far sooner

// A pseudo-terminal whose output side is drained into a string by a reader thread.
class Pty {
 public:
  // The 80x24 window set here is why every log starts with "size:80x24". If openpty fails, a test
  // failure is recorded and no reader thread is started.
  Pty() {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    // Each chunk is appended under mu_, and cv_ is notified so that WaitOutput rechecks its
    // predicate.
    reader_ = std::thread([this] {
      while (!stop_) {
        struct pollfd p {
          master_, POLLIN, 0
        };
        // The 20 ms timeout sends control back to the stop_ check, so the destructor's join
        // returns within about that time even when nothing is written.
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        // End of file or a read error ends the thread for good, and later output is not captured.
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        out_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
    });
  }
  // The reader is joined before the descriptors are closed, so it never polls or reads a closed
  // fd.
  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    close(slave_);
    close(master_);
  }

  int Slave() const { return slave_; }
  int Master() const { return master_; }
  // Bytes written to the master arrive as typed input on the slave, where the program reads. A
  // failed ASSERT here returns only from this helper, and the failure is still recorded on the
  // test.
  void Type(std::string_view s) { ASSERT_TRUE(WriteAll(master_, s).ok()); }
  // Returns a copy taken under the lock, so a caller can search it while the reader keeps
  // appending.
  std::string Output() {
    std::lock_guard lock(mu_);
    return out_;
  }
  // The predicate is checked before the first wait, so text already captured returns true at once.
  // Returns false only when kWait passes without the text.
  bool WaitOutput(std::string_view part) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return out_.find(part) != std::string::npos; });
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  // Atomic because the destructor sets it from the test's thread while the reader reads it without
  // the lock.
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
};

// Logs what reaches Update; the test decides the answers. Signals when the first window size
// has arrived, so input typed afterwards meets a terminal already in raw mode.
class Recorder : public Model {
 public:
  // Both are optional; when unset, Init and Update return nullptr, that is, no command.
  std::function<Cmd()> init;
  std::function<Cmd(const Msg&)> answer;
  std::vector<std::string> log;
  std::promise<void> ready;
  // Guards set_value, since a second set_value on the same promise throws, and later resizes also
  // reach Update.
  bool readySent = false;

  Cmd Init() override { return init ? init() : nullptr; }
  // Keys are logged as "key:<name>", with "=<text>" added for a paste, sizes as "size:WxH", and
  // strings verbatim. Other message types are not logged but still go to answer.
  Cmd Update(const Msg& m) override {
    if (auto* k = std::any_cast<KeyMsg>(&m)) {
      log.push_back("key:" + k->name + (k->paste ? "=" + k->text : ""));
    } else if (auto* w = std::any_cast<WindowSizeMsg>(&m)) {
      log.push_back("size:" + std::to_string(w->width) + "x" + std::to_string(w->height));
      if (!readySent) {
        readySent = true;
        ready.set_value();
      }
    } else if (auto* s = std::any_cast<std::string>(&m)) {
      log.push_back(*s);
    }
    return answer ? answer(m) : nullptr;
  }
  // The frame shows only the log length, so a test finds the frame drawn after N messages by
  // searching for "messages: N".
  std::string View() override { return "messages: " + std::to_string(log.size()); }
};

bool isKey(const Msg& m, std::string_view name) {
  auto* k = std::any_cast<KeyMsg>(&m);
  return k && k->name == name;
}
bool isText(const Msg& m, std::string_view text) {
  auto* s = std::any_cast<std::string>(&m);
  return s && *s == text;
}
// s is captured by value, so the command still holds the text when it runs later on another
// thread.
Cmd yield(std::string s) {
  return [s] { return Msg(s); };
}

// Runs the program on its own thread; the result comes through the future.
struct Running {
  Program& program;
  std::future<tallybrook::base::Result<void>> result;
  std::thread thread;

  // The packaged_task carries Run's Result into the future, or an exception thrown out of Run. The
  // Program must outlive this object.
  Running(Program& p) : program(p) {
    std::packaged_task<tallybrook::base::Result<void>()> task([&p] { return p.Run(); });
    result = task.get_future();
    thread = std::thread(std::move(task));
  }
  // Waits for Run to end; false (and the program told to quit) when it does not.
  bool Wait() {
    // After a timeout, Quit is still sent so that the join below can return instead of hanging the
    // test.
    bool done = result.wait_for(kWait) == std::future_status::ready;
    if (!done) program.Quit();
    thread.join();
    return done;
  }
  // Reached joinable when an ASSERT ends the test before Wait; destroying a joinable std::thread
  // would terminate the process.
  ~Running() {
    if (thread.joinable()) {
      program.Quit();
      thread.join();
    }
  }
};

// Compares the four flag words and the control characters but not the line speeds; this is how
// tests check that the terminal got back exactly the modes it had.
bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Input and output both go to the slave, so the program takes the pty as its terminal.
ProgramOptions on(const Pty& pty, bool alt = false) {
  ProgramOptions o;
  o.inFd = pty.Slave();
  o.outFd = pty.Slave();
  o.altScreen = alt;
  return o;
}

TEST(Program, KeysReachUpdateInOrderInRawMode) {
  Pty pty;
  struct termios before {};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  Recorder m;
  // Only "q" returns a command; every other key is just logged.
  m.answer = [](const Msg& msg) -> Cmd { return isKey(msg, "q") ? Quit() : nullptr; };
  Program p(m, on(pty));
  Running run(p);
  // Typing before the first size arrives could meet the pty still in cooked mode, where bytes are
  // echoed or held back for a line.
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);

  struct termios during {};
  ASSERT_EQ(tcgetattr(pty.Slave(), &during), 0);
  // Raw mode as checked here: no line editing, echo or signal keys, no XON/XOFF flow control, and
  // CR is not mapped to NL.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);

  // ctrl+c, ctrl+s and ctrl+q are keys here, not signals or flow control.
  pty.Type("ab\x1b[A\x03\x13\x11\r\x1b[200~x\ry\x1b[201~\xc3\xa9q");
  ASSERT_TRUE(run.Wait());
  ASSERT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "key:a", "key:b", "key:up", "key:ctrl+c",
                                             "key:ctrl+s", "key:ctrl+q", "key:enter",
                                             "key:paste=x\ny", "key:\xc3\xa9", "key:q"}));

  struct termios after {};
  ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
  // Checked after Run has returned, so the restore happened on the way out of Run.
  EXPECT_TRUE(sameModes(before, after));
  // Inline: the last view is left on screen.
  ASSERT_TRUE(pty.WaitOutput("messages: 11"));
  std::string out = pty.Output();
  EXPECT_NE(out.find(std::string(kBracketedPasteOn)), std::string::npos);
  EXPECT_NE(out.find(std::string(kBracketedPasteOff)), std::string::npos);
  EXPECT_NE(out.find(std::string(kCursorHide)), std::string::npos);
  EXPECT_NE(out.find(std::string(kCursorShow)), std::string::npos);
}

TEST(Program, LoneEscArrivesAfterTheWait) {
  Pty pty;
  Recorder m;
  m.answer = [](const Msg& msg) -> Cmd { return isKey(msg, "esc") ? Quit() : nullptr; };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
  pty.Type("\x1b");  // nothing follows: only the ESC wait can turn it into a key
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "key:esc"}));
}

TEST(Program, AltScreenEnteredAndLeft) {
  Pty pty;
  Recorder m;
  // Quit from Init ends Run right after start, yet the alternate screen must still be entered
  // before it is left.
  m.init = [] { return Quit(); };
  Program p(m, on(pty, true));
  Running run(p);
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  ASSERT_TRUE(pty.WaitOutput(kAltScreenOff));
  std::string out = pty.Output();
  size_t enter = out.find(std::string(kAltScreenOn));
  size_t leave = out.find(std::string(kAltScreenOff));
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
}

TEST(Program, SendFromAnotherThreadKeepsOrder) {
  Pty pty;
  Recorder m;
  Program p(m, on(pty));
  Running run(p);
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
  std::thread sender([&p] {
    // All 200 sends and the Quit come from one thread, so each send comes before the Quit in that
    // thread's order.
    for (int i = 0; i < 200; i++) p.Send(std::string("m") + std::to_string(i));
    p.Quit();
  });
  sender.join();
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  // One entry for the initial size plus 200 sends: none was dropped even though Quit followed them
  // at once.
  ASSERT_EQ(m.log.size(), 201u);
  for (int i = 0; i < 200; i++) EXPECT_EQ(m.log[i + 1], "m" + std::to_string(i));
}

TEST(Program, BatchRunsCommandsAtOnceAndDeliversAsTheyArrive) {
  Pty pty;
  Recorder m;
  // The first command finishes only once the model has received the second's result: run one
  // by one, or delivered only when all are done, it would give "first timed out".
  auto gate = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into the command, which may run after this scope's locals are
  // gone.
  auto opened = gate->get_future().share();
  Cmd first = [opened] {
    return Msg(std::string(
        opened.wait_for(kWait) == std::future_status::ready ? "first" : "first timed out"));
  };
  // The nullptr entry in the batch is skipped, so the log holds only "second" and "first".
  m.init = [=] { return Batch({first, nullptr, yield("second")}); };
  m.answer = [gate](const Msg& msg) -> Cmd {
    // The second command's result opens the gate. Any other string, "first" or "first timed out",
    // ends the program.
    if (isText(msg, "second")) gate->set_value();
    return isText(msg, "second") ? nullptr : (std::any_cast<std::string>(&msg) ? Quit() : nullptr);
  };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "second", "first"}));
}

TEST(Program, SequenceDeliversEachResultBeforeTheNextStarts) {
  Pty pty;
  Recorder m;
  auto done = std::make_shared<std::atomic<int>>(0);
  Cmd slow = [done] {
    std::this_thread::sleep_for(30ms);
    done->fetch_add(1);
    return Msg(std::string("slow"));
  };
  Cmd quick = [done] {
    return Msg(std::string(done->load() == 1 ? "quick after" : "quick early"));
  };
  // A batch inside a sequence finishes, all of it, before the sequence goes on.
  Cmd b1 = [done] {
    std::this_thread::sleep_for(20ms);
    done->fetch_add(1);
    return Msg(std::string("b1"));
  };
  Cmd b2 = [done] {
    done->fetch_add(1);
    return Msg{};  // delivers nothing
  };
  Cmd last = [done] { return Msg(std::string("last saw " + std::to_string(done->load()))); };
  // Trace: slow sleeps 30 ms and sets done to 1, so quick sees 1 and yields "quick after". b1 and
  // b2 raise it to 3, and b2's empty Msg is not logged. The tick comes only after the whole batch,
  // and last sees 3.
  m.init = [=] {
    return Sequence({slow, quick, Batch({b1, b2}),
                     Tick(10ms, [] { return Msg(std::string("tick")); }), last, Quit()});
  };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "slow", "quick after", "b1", "tick",
                                             "last saw 3"}));
}

TEST(Program, MapMarksEveryMessageOfBatchesAndSequencesAndLeavesQuitAlone) {
  Pty pty;
  Recorder m;
  // A command that yields a batch itself, as a request answered with several messages does.
  Cmd batchLater = [] { return Msg(BatchMsg{{yield("c"), yield("d")}}); };
  // "a" comes first because of the sequence; "b", "c" and "d" come from the batch and from the
  // BatchMsg that batchLater yields.
  Cmd nested = Sequence({yield("a"), Batch({yield("b"), batchLater})});
  m.init = [=] {
    return Sequence({Map(nested,
                         [](Msg msg) -> Msg {
                           auto* s = std::any_cast<std::string>(&msg);
                           return std::string("mapped ") + (s ? *s : "?");
                         }),
                     Map(Quit(), [](Msg) -> Msg { return std::string("quit swallowed"); })});
  };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_TRUE(run.Wait()) << "the mapped Quit still ends the program";
  EXPECT_TRUE(run.result.get().ok());
  // Drops the initial size entry; index 0 of got is then "mapped a".
  std::vector<std::string> got(m.log.begin() + 1, m.log.end());
  std::sort(got.begin() + 1, got.end());  // b, c and d arrive in any order
  EXPECT_EQ(got, (std::vector<std::string>{"mapped a", "mapped b", "mapped c", "mapped d"}));
}

TEST(Program, TickYieldsLater) {
  Pty pty;
  Recorder m;
  m.init = [] {
    // "now" is delivered at once, and "late" after 30 ms ends the program.
    return Batch({Tick(30ms, [] { return Msg(std::string("late")); }), yield("now")});
  };
  m.answer = [](const Msg& msg) -> Cmd { return isText(msg, "late") ? Quit() : nullptr; };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "now", "late"}));
}

// Threads of this process, to show that none is left behind.
size_t threadCount() {
  // Counts the entries of /proc/self/task, one per thread of this process. The Pty reader is among
  // them in each measurement.
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    n++;
  }
  return n;
}

TEST(Program, EmittedMessagesComeBeforeTheNextKey) {
  Pty pty;
  Recorder m;
  // Each key emits a message that must be there before the key typed right after it.
  m.answer = [](const Msg& msg) -> Cmd {
    if (isKey(msg, "q")) return Quit();
    if (auto* k = std::any_cast<KeyMsg>(&msg)) {
      // Two messages per key, which must both be delivered before the next key from the same read.
      return Batch({Emit(std::string("after " + k->name)), Emit(std::string("then " + k->name))});
    }
    // Trace: "nested" is emitted while "after b" is handled, so it lands after "then b", which was
    // already queued, but still before "key:q".
    if (isText(msg, "after b")) return Emit(std::string("nested"));
    return nullptr;
  };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
  pty.Type("abq");  // one write: the keys arrive in one read
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "key:a", "after a", "then a", "key:b",
                                             "after b", "then b", "nested", "key:q"}));
}

// A message that is not a string becomes "marked ?".
Msg marked(Msg msg) {
  auto* s = std::any_cast<std::string>(&msg);
  return std::string("marked ") + (s ? *s : "?");
}

TEST(Program, TimersAndEmittedMessagesNeedNoThread) {
  Pty pty;
  Recorder m;
  constexpr int kTimers = 40;
  size_t during = 0;
  int fired = 0;
  m.init = [] {
    std::vector<Cmd> cmds;
    // Due in reverse order of their making: each delivers when it is due, earliest first.
    // Every odd one is marked through Map, as the app marks the answers of a session: marked
    // timers and messages stay the loop's own as well.
    for (int i = 0; i < kTimers; i++) {
      // Timer i is due after 5*(40-i) ms: i=39 at 5 ms and i=0 at 200 ms. So log[2] is "marked
      // tick 39", since 39 is odd, and log[41] is "tick 0".
      Cmd tick = Tick(std::chrono::milliseconds(5 * (kTimers - i)),
                      [i] { return Msg(std::string("tick " + std::to_string(i))); });
      cmds.push_back(i % 2 ? Map(std::move(tick), marked) : std::move(tick));
    }
    cmds.push_back(Map(Emit(std::string("count")), marked));
    return Batch(std::move(cmds));
  };
  m.answer = [&](const Msg& msg) -> Cmd {
    // Measured while the emitted message is handled, when all 40 timers are still pending.
    if (isText(msg, "marked count")) during = threadCount();
    auto* s = std::any_cast<std::string>(&msg);
    // find matches "tick " inside "marked tick ..." too, so plain and marked ticks both count
    // toward the 40 that end the run.
    if (s && s->find("tick ") != std::string::npos && ++fired == kTimers) return Quit();
    return nullptr;
  };
  // Taken before Running starts its thread; that thread is the one extra allowed during the run.
  const size_t before = threadCount();
  Program p(m, on(pty));
  Running run(p);
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(during, before + 1) << "only the thread that runs the program";
  ASSERT_EQ(m.log.size(), 2u + kTimers);
  EXPECT_EQ(m.log[1], "marked count");
  for (int i = 0; i < kTimers; i++) {
    // n runs from 39 down to 0, the order in which the timers fall due.
    const int n = kTimers - 1 - i;
    EXPECT_EQ(m.log[2 + i], (n % 2 ? "marked tick " : "tick ") + std::to_string(n));
  }
}

TEST(Program, ResizeDeliversWindowSize) {
  Pty pty;
  Recorder m;
  m.answer = [](const Msg& msg) -> Cmd {
    auto* w = std::any_cast<WindowSizeMsg>(&msg);
    return w && w->width == 100 ? Quit() : nullptr;
  };
  Program p(m, on(pty));
  Running run(p);
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
  struct winsize ws {};
  ws.ws_col = 100;
  ws.ws_row = 30;
  // The new size is set on the master, and the program reads it from the slave when SIGWINCH
  // arrives.
  ASSERT_EQ(ioctl(pty.Master(), TIOCSWINSZ, &ws), 0);
  // The pty is not this process's controlling terminal, so send the signal ourselves.
  kill(getpid(), SIGWINCH);
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "size:100x30"}));
}

TEST(Program, ThrowingEndsRunWithAnErrorAndRestoresTheTerminal) {
  struct Case {
    const char* name;
    bool fromCommand;
  };
  for (auto c : {Case{"update", false}, Case{"command", true}}) {
    SCOPED_TRACE(c.name);
    Pty pty;
    struct termios before {};
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    Recorder m;
    bool fromCommand = c.fromCommand;
    m.answer = [fromCommand](const Msg& msg) -> Cmd {
      if (!isKey(msg, "x")) return nullptr;
      if (!fromCommand) throw std::runtime_error("model broke");
      // The command throws only when it runs; Run must still end with that error text.
      return []() -> Msg { throw std::runtime_error("command broke"); };
    };
    Program p(m, on(pty, true));
    Running run(p);
    ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
    pty.Type("x");
    ASSERT_TRUE(run.Wait());
    auto r = run.result.get();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Text().find(fromCommand ? "command broke" : "model broke"),
              std::string::npos)
        << r.error().Text();
    struct termios after {};
    ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
    // After the error, modes are restored, the alternate screen is left and the cursor is shown
    // again.
    EXPECT_TRUE(sameModes(before, after));
    EXPECT_TRUE(pty.WaitOutput(kAltScreenOff));
    EXPECT_NE(pty.Output().find(std::string(kCursorShow)), std::string::npos);
  }
}

TEST(Program, QuitStopsRunningCommandsAndJoinsThem) {
  Pty pty;
  const size_t threadsBefore = threadCount();
  auto started = std::make_shared<std::atomic<int>>(0);
  auto stopped = std::make_shared<std::atomic<int>>(0);
  // One waits on its stop token, one polls it between short sleeps; a long timer is pending too.
  Cmd waiter = [started, stopped] {
    // The stop token of the command that is running, requested when the program stops.
    std::stop_token stop = tallybrook::base::CurrentStopToken();
    started->fetch_add(1);
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is always false, so only a stop request or kWait ends the wait.
    cv.wait_for(lock, stop, kWait, [] { return false; });
    if (stop.stop_requested()) stopped->fetch_add(1);
    return Msg(std::string("waiter done"));
  };
  Cmd sleeper = [started, stopped] {
    started->fetch_add(1);
    for (int i = 0; i < 1000; i++) {
      if (tallybrook::base::CurrentStopToken().stop_requested()) {
        stopped->fetch_add(1);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return Msg(std::string("sleeper done"));
  };
  Recorder m;
  m.init = [=] {
    // Three things are pending at the Quit: the waiter, a sequence whose next step must never
    // start, and a timer due only after kWait.
    return Batch({waiter, Sequence({sleeper, yield("after sleeper")}),
                  Tick(kWait, [] { return Msg(std::string("tick")); })});
  };
  {
    ProgramOptions o = on(pty);
    // Gives the commands up to 1 s to end after the stop request before Run reports them as still
    // running.
    o.stopWait = 1s;
    Program p(m, o);
    Running run(p);
    // Polls for up to 5 s until both commands have started, so the Quit lands while they run.
    for (int i = 0; i < 1000 && started->load() < 2; i++) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(started->load(), 2);
    p.Quit();
    ASSERT_TRUE(run.Wait());
    // Run succeeds only when every command ended within the stop wait of 1 s.
    auto r = run.result.get();
    EXPECT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(stopped->load(), 2);
    // Back to the count before: the workers were joined, and the Pty reader is counted both times.
    EXPECT_EQ(threadCount(), threadsBefore);
  }
  // Results that came after the end were dropped; the sequence did not go on.
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24"}));
}

TEST(Program, CommandIgnoringTheStopFailsRunAndIsWaitedFor) {
  Pty pty;
  const size_t threadsBefore = threadCount();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  // Its use count shows whether the worker's lambda, which holds a copy, has been destroyed.
  auto captured = std::make_shared<int>(7);
  auto started = std::make_shared<std::promise<void>>();
  auto running = started->get_future();
  {
    Recorder m;
    m.init = [=] {
      return [started, released, captured] {
        started->set_value();
        released.wait_for(kWait);
        return Msg(std::string("too late ") + std::to_string(*captured));
      };
    };
    ProgramOptions o = on(pty);
    // With 50 ms the command, which waits until released, is still running when the wait ends, so
    // Run fails with the count and the wait in its text.
    o.stopWait = 50ms;
    Program p(m, o);
    Running run(p);
    ASSERT_EQ(running.wait_for(kWait), std::future_status::ready);
    p.Quit();
    ASSERT_TRUE(run.Wait());
    auto r = run.result.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "stopping: 1 command still running after 50 ms");
    // Released only after Run returned; the worker's result, and the Send below, arrive after the
    // end and are not delivered.
    release->set_value();
    p.Send(std::string("sent after the end"));
    EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24"}));
  }
  // The destructor waited for the worker: it is gone and let go of what it captured.
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(Program, RawBytesAreWrittenInOrderWithTheFrames) {
  Pty pty;
  const std::string copy = "\x1b]52;c;aGk=\x07";
  const std::string title = "\x1b]2;done\x07";
  Recorder m;
  m.answer = [&](const Msg& msg) -> Cmd {
    if (isKey(msg, "c")) {
      // Written on the loop, and through a command on a worker, one after the other.
      Cmd fromWorker = [title] { return Msg(RawMsg{title}); };
      // In the sequence, the loop's own write comes first, then the worker's, then "written" ends
      // the program.
      return Sequence({WriteRaw(copy), fromWorker, yield("written")});
    }
    return isText(msg, "written") ? Quit() : nullptr;
  };
  Program p(m, on(pty, true));
  Running run(p);
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
  pty.Type("c");
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  ASSERT_TRUE(pty.WaitOutput(kAltScreenOff));
  std::string out = pty.Output();
  size_t frame = out.find("messages: 2");  // the frame after "c" came before its bytes
  size_t first = out.find(copy);
  size_t second = out.find(title);
  ASSERT_NE(frame, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // Frame, first bytes, second bytes and leaving the alternate screen must appear in that order,
  // and the first bytes exactly once.
  EXPECT_LT(frame, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, out.find(std::string(kAltScreenOff)));
  EXPECT_EQ(out.find(copy, first + 1), std::string::npos);
}

TEST(Program, ExecHandsTheTerminalOverAndTakesItBack) {
  Pty pty;
  struct termios before {};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  Recorder m;
  bool cookedDuring = false;
  bool rawAfter = false;
  m.answer = [&](const Msg& msg) -> Cmd {
    if (isKey(msg, "e")) {
      // The function runs while the program has handed the terminal back, so it must find the
      // modes from before Run.
      return Exec([&] {
        struct termios t {};
        cookedDuring = tcgetattr(pty.Slave(), &t) == 0 && sameModes(before, t);
        (void)WriteAll(pty.Slave(), "outside program\r\n");
        // The window changes meanwhile; the program learns it on the way back.
        struct winsize ws {};
        ws.ws_col = 90;
        ws.ws_row = 20;
        ioctl(pty.Master(), TIOCSWINSZ, &ws);
        return Msg(std::string("back"));
      });
    }
    if (isText(msg, "back")) {
      struct termios t {};
      // Checked when the function's result is handled: by then the terminal must be in raw mode
      // again.
      rawAfter = tcgetattr(pty.Slave(), &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
      return Quit();
    }
    return nullptr;
  };
  Program p(m, on(pty, true));
  Running run(p);
  ASSERT_EQ(m.ready.get_future().wait_for(kWait), std::future_status::ready);
  pty.Type("e");
  ASSERT_TRUE(run.Wait());
  EXPECT_TRUE(run.result.get().ok());
  EXPECT_TRUE(cookedDuring);
  EXPECT_TRUE(rawAfter);
  // "size:90x20" comes before "back": the size is reread when the terminal is taken back, before
  // the result is delivered.
  EXPECT_EQ(m.log, (std::vector<std::string>{"size:80x24", "key:e", "size:90x20", "back"}));

  ASSERT_TRUE(pty.WaitOutput("outside program"));
  ASSERT_TRUE(pty.WaitOutput("messages: 4"));
  std::string out = pty.Output();
  size_t outside = out.find("outside program");
  // Left before the outside program wrote, entered again after it, and the frame drawn again.
  size_t left = out.rfind(std::string(kAltScreenOff), outside);
  size_t pasteOff = out.rfind(std::string(kBracketedPasteOff), outside);
  size_t shown = out.rfind(std::string(kCursorShow), outside);
  size_t again = out.find(std::string(kAltScreenOn), outside);
  ASSERT_NE(left, std::string::npos);
  ASSERT_NE(pasteOff, std::string::npos);
  ASSERT_NE(shown, std::string::npos);
  ASSERT_NE(again, std::string::npos);
  EXPECT_NE(out.find(std::string(kBracketedPasteOn), again), std::string::npos);
  EXPECT_NE(out.find(std::string(kCursorHide), again), std::string::npos);
  EXPECT_NE(out.find("messages: ", again), std::string::npos);
  struct termios after {};
  ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
  EXPECT_TRUE(sameModes(before, after));
}

// Waits (bounded) for the child to change state as flags ask; its status, or -1.
int waitChild(pid_t pid, int flags) {
  for (int i = 0; i < 1000; i++) {
    int status = 0;
    pid_t r = waitpid(pid, &status, flags | WNOHANG);
    if (r == pid) return status;
    if (r < 0) return -1;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// Every way a job stops hands the terminal back with the modes it had before, and a continue
// takes it again: raw mode, the alternate screen, and a frame drawn in full.
TEST(Program, StopAndContinueHandTheTerminalBackAndTakeItAgain) {
  // ctrl+z typed as a key, SIGTSTP sent from outside, and SIGSTOP, which cannot be caught.
  enum Way { kCtrlZ, kOutsideTstp, kUncaughtStop };
  const struct {
    Way way;
    const char* name;
  } cases[] = {{kCtrlZ, "ctrl+z"}, {kOutsideTstp, "kill -TSTP"}, {kUncaughtStop, "kill -STOP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    struct termios before {};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Its own process group, so the stop reaches only this child.
      setpgid(0, 0);
      close(master);
      struct Suspender : Model {
        int slave = -1;
        std::string log;
        bool sawCtrlZ = false;
        Cmd Update(const Msg& m) override {
          // A ctrl+z that reaches Update as a key fails the child, because it must suspend the job
          // instead.
          if (auto* k = std::any_cast<KeyMsg>(&m); k && k->name == "ctrl+z") sawCtrlZ = true;
          // On resume, records whether ICANON is off, then quits; the result sets both the exit
          // status and the last frame.
          if (m.type() == typeid(ResumeMsg)) {
            struct termios t {};
            log = tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) == 0 ? "resumed raw" : "cooked";
            return Quit();
          }
          return nullptr;
        }
        std::string View() override { return "suspender " + log; }
      } model;
      model.slave = slave;
      ProgramOptions o;
      o.inFd = slave;
      o.outFd = slave;
      o.altScreen = true;
      Program p(model, o);
      bool ok = p.Run().ok();
      // _exit skips atexit handlers and stdio flushing, which belong to the test runner's copy in
      // the parent. Exit code 0 only if Run succeeded, the model resumed in raw mode, and no
      // ctrl+z key was seen.
      _exit(ok && model.log == "resumed raw" && !model.sawCtrlZ ? 0 : 4);
    }

    std::string out;
    // Reads one chunk ready within ms; false on a timeout, an error or end of file.
    auto readSome = [&](int ms) {
      struct pollfd pfd {
        master, POLLIN, 0
      };
      if (poll(&pfd, 1, ms) <= 0) return false;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      out.append(buf, static_cast<size_t>(n));
      return true;
    };
    // Waits up to 200 reads of 50 ms for the first frame, whose view starts with "suspender".
    for (int i = 0; i < 200 && out.find("suspender") == std::string::npos; i++) readSome(50);
    ASSERT_NE(out.find("suspender"), std::string::npos);
    if (c.way == kCtrlZ) {
      ASSERT_TRUE(WriteAll(master, "\x1a").ok());
    }
    if (c.way == kOutsideTstp) kill(pid, SIGTSTP);
    if (c.way == kUncaughtStop) kill(pid, SIGSTOP);

    // WUNTRACED makes waitpid report a child that stopped, not only one that ended.
    int status = waitChild(pid, WUNTRACED);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSTOPPED(status));
    // A typed ctrl+z must also stop the child with SIGTSTP, the same as one sent from outside.
    EXPECT_EQ(WSTOPSIG(status), c.way == kUncaughtStop ? SIGSTOP : SIGTSTP);
    while (readSome(50)) {
    }
    // Marks the end of the output from before the stop; for SIGSTOP that is all output read so
    // far.
    size_t left = out.size();
    if (c.way == kUncaughtStop) {
      // Nothing could run before this stop; the shell puts its own modes back meanwhile.
      ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    } else {
      struct termios during {};
      ASSERT_EQ(tcgetattr(slave, &during), 0);
      EXPECT_TRUE(sameModes(before, during));
      // For a stop that can be caught, the alternate screen was left after it was last entered,
      // and the cursor shown after that.
      left = out.rfind(std::string(kAltScreenOff));
      ASSERT_NE(left, std::string::npos);
      EXPECT_LT(out.rfind(std::string(kAltScreenOn)), left);
      EXPECT_GT(out.rfind(std::string(kCursorShow)), out.rfind(std::string(kAltScreenOn)));
      EXPECT_NE(out.find(std::string(kBracketedPasteOff)), std::string::npos);
    }

    // On continue the child must take the terminal again, see ResumeMsg in raw mode, quit and exit
    // with code 0.
    kill(pid, SIGCONT);
    status = waitChild(pid, 0);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    while (readSome(50)) {
    }
    // Output after the stop: the alternate screen entered again, bracketed paste on, and a frame
    // showing "resumed raw".
    size_t back = out.find(std::string(kAltScreenOn), left);
    ASSERT_NE(back, std::string::npos);
    EXPECT_NE(out.find(std::string(kBracketedPasteOn), back), std::string::npos);
    EXPECT_NE(out.find("suspender resumed raw", back), std::string::npos);
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(sameModes(before, after));
    close(slave);
    close(master);
  }
}

TEST(Program, RunsOnlyOnce) {
  Pty pty;
  Recorder m;
  m.init = [] { return Quit(); };
  Program p(m, on(pty));
  // The second Run on the same Program returns an error instead of running again.
  ASSERT_TRUE(p.Run().ok());
  EXPECT_FALSE(p.Run().ok());
}

// A signal that ends the process still puts the terminal back.
TEST(Program, FatalSignalRestoresTheTerminal) {
  int master = -1, slave = -1;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 24;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // In the child the program runs until a signal ends it, since Idle never quits.
  if (pid == 0) {
    close(master);
    struct Idle : Model {
      Cmd Update(const Msg&) override { return nullptr; }
      std::string View() override { return "waiting"; }
    } idle;
    ProgramOptions o;
    o.inFd = slave;
    o.outFd = slave;
    o.altScreen = true;
    Program p(idle, o);
    (void)p.Run();
    _exit(3);  // only reached if the signal did not end the process
  }

  std::string out;
  auto readSome = [&](int ms) {
    struct pollfd pfd {
      master, POLLIN, 0
    };
    if (poll(&pfd, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
  };
  for (int i = 0; i < 200 && out.find("waiting") == std::string::npos; i++) readSome(50);
  ASSERT_NE(out.find("waiting"), std::string::npos);
  struct termios during {};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  // Raw mode is in force while the program runs, so the modes differ from those before.
  EXPECT_FALSE(sameModes(before, during));

  // The child must end by SIGTERM itself, not by exiting, and still leave the terminal restored.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
  // Drains what the child wrote on its way out before checking the sequences it left.
  while (readSome(50)) {
  }
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(sameModes(before, after));
  EXPECT_NE(out.find(std::string(kAltScreenOff)), std::string::npos);
  EXPECT_NE(out.find(std::string(kCursorShow)), std::string::npos);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace term
