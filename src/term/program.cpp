#include "term/program.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/stop.h"
#include "term/color.h"
#include "term/renderer.h"
#include "term/terminal.h"

namespace term {

struct Program::Shared {
  // A command's thread; done once it no longer touches anything of the program's.
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  std::mutex mu;
  std::condition_variable cv;  // a worker finished
  std::deque<Msg> queue;
  std::list<Worker> workers;
  std::stop_source stop;
  bool stopped = false;
  bool ran = false;
  int wakeRead = -1;
  int wakeWrite = -1;

  Shared() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead = fds[0];
      wakeWrite = fds[1];
    }
  }
  ~Shared() {
    Stop();
    JoinAll();
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
  }

  // Queues a message for the loop; dropped once the program has ended.
  void Post(Msg msg) {
    std::lock_guard lock(mu);
    if (stopped) return;
    bool wasEmpty = queue.empty();
    queue.push_back(std::move(msg));
    if (wasEmpty && wakeWrite >= 0) {
      char b = 1;
      [[maybe_unused]] ssize_t n = write(wakeWrite, &b, 1);
    }
  }

  std::deque<Msg> Take() {
    std::lock_guard lock(mu);
    char buf[64];
    while (read(wakeRead, buf, sizeof buf) > 0) {
    }
    std::deque<Msg> out;
    out.swap(queue);
    return out;
  }

  // Ends delivery and asks every command to stop.
  void Stop() {
    {
      std::lock_guard lock(mu);
      stopped = true;
      queue.clear();
    }
    stop.request_stop();
  }

  bool Stopped() {
    std::lock_guard lock(mu);
    return stopped;
  }

  // Runs fn on a new worker thread with the program's stop token; false when the program has
  // stopped (fn is not run) or no thread could be started.
  bool Spawn(std::function<void()> fn);

  // Joins the workers that have finished, so a long run does not pile them up.
  void Reap() {
    std::list<Worker> finished;
    {
      std::lock_guard lock(mu);
      for (auto it = workers.begin(); it != workers.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), workers, it);
        it = next;
      }
    }
    for (auto& w : finished) w.thread.join();
  }

  // Waits up to limit for every worker to finish; the number still running.
  size_t WaitWorkers(std::chrono::milliseconds limit) {
    {
      std::unique_lock lock(mu);
      cv.wait_for(lock, limit, [this] {
        return std::all_of(workers.begin(), workers.end(), [](const Worker& w) { return w.done; });
      });
    }
    Reap();
    std::lock_guard lock(mu);
    return workers.size();
  }

  void JoinAll() {
    std::list<Worker> all;
    {
      std::lock_guard lock(mu);
      all.swap(workers);
    }
    for (auto& w : all) w.thread.join();
  }
};

namespace {

using Shared = Program::Shared;

// A command failed by throwing; ends the program with an error.
struct CommandFailedMsg {
  std::string what;
};

// What the loop does itself, between frames, instead of delivering to the model.
struct SuspendMsg {};
struct ExecMsg {
  std::function<Msg()> run;
};

// Named command types, so the loop can run these without a worker thread.
struct BatchCmd {
  std::vector<Cmd> cmds;
  Msg operator()() const { return BatchMsg{cmds}; }
};
struct SequenceCmd {
  std::vector<Cmd> cmds;
  Msg operator()() const { return SequenceMsg{cmds}; }
};
struct QuitCmd {
  Msg operator()() const { return QuitMsg{}; }
};
struct RawCmd {
  std::string bytes;
  Msg operator()() const { return RawMsg{bytes}; }
};
struct SuspendCmd {
  Msg operator()() const { return SuspendMsg{}; }
};
struct ExecCmd {
  std::function<Msg()> run;
  Msg operator()() const { return ExecMsg{run}; }
};
struct EmitCmd {
  Msg msg;
  Msg operator()() const { return msg; }
};
struct TickCmd {
  std::chrono::milliseconds d;
  std::function<Msg()> f;
  Msg operator()() const {
    // Ends early, delivering nothing, when the program stops.
    std::stop_token stop = tallybrook::base::CurrentStopToken();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    if (cv.wait_for(lock, stop, d, [] { return false; }) || stop.stop_requested()) return Msg{};
    return f ? f() : Msg{};
  }
};

template <typename T>
bool is(const Cmd& cmd) {
  return cmd.target<T>() != nullptr;
}

// Messages the loop acts on itself; Map passes them unchanged.
bool loopMessage(const Msg& m) {
  const std::type_info& t = m.type();
  return !m.has_value() || t == typeid(QuitMsg) || t == typeid(RawMsg) || t == typeid(SuspendMsg) ||
         t == typeid(ExecMsg) || t == typeid(CommandFailedMsg);
}

Cmd mapped(Cmd cmd, const std::shared_ptr<const std::function<Msg(Msg)>>& f);

std::vector<Cmd> mappedAll(std::vector<Cmd> cmds,
                           const std::shared_ptr<const std::function<Msg(Msg)>>& f) {
  for (auto& c : cmds) c = mapped(std::move(c), f);
  return cmds;
}

Msg mappedMsg(Msg m, const std::shared_ptr<const std::function<Msg(Msg)>>& f) {
  if (auto* b = std::any_cast<BatchMsg>(&m)) return BatchMsg{mappedAll(std::move(b->cmds), f)};
  if (auto* s = std::any_cast<SequenceMsg>(&m)) {
    return SequenceMsg{mappedAll(std::move(s->cmds), f)};
  }
  if (loopMessage(m)) return m;
  return (*f)(std::move(m));
}

struct MapCmd {
  Cmd cmd;
  std::shared_ptr<const std::function<Msg(Msg)>> f;
  Msg operator()() const { return mappedMsg(cmd(), f); }
};

Cmd mapped(Cmd cmd, const std::shared_ptr<const std::function<Msg(Msg)>>& f) {
  if (!cmd) return nullptr;
  if (auto* b = cmd.target<BatchCmd>()) return BatchCmd{mappedAll(b->cmds, f)};
  if (auto* s = cmd.target<SequenceCmd>()) return SequenceCmd{mappedAll(s->cmds, f)};
  if (is<QuitCmd>(cmd) || is<RawCmd>(cmd) || is<SuspendCmd>(cmd) || is<ExecCmd>(cmd)) return cmd;
  // A fixed message and a timer stay the loop's own, with no thread: only their message changes.
  if (auto* e = cmd.target<EmitCmd>()) return EmitCmd{mappedMsg(e->msg, f)};
  if (auto* t = cmd.target<TickCmd>()) {
    return TickCmd{t->d, [g = t->f, f]() { return mappedMsg(g ? g() : Msg{}, f); }};
  }
  return MapCmd{std::move(cmd), f};
}

std::vector<Cmd> nonEmpty(std::vector<Cmd> cmds) {
  std::vector<Cmd> out;
  out.reserve(cmds.size());
  for (auto& c : cmds) {
    if (c) out.push_back(std::move(c));
  }
  return out;
}

template <typename F>
Msg call(const F& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return CommandFailedMsg{e.what()};
  } catch (...) {
    return CommandFailedMsg{"unknown exception"};
  }
}

// Runs cmd on this thread and delivers what it yields. A Batch it yields runs all its
// commands at once and returns when all are done; a Sequence runs in order.
void runHere(Shared* sh, const Cmd& cmd) {
  if (!cmd || sh->Stopped()) return;
  Msg m = call(cmd);
  if (auto* b = std::any_cast<BatchMsg>(&m)) {
    std::vector<std::thread> threads;
    std::stop_token stop = tallybrook::base::CurrentStopToken();
    for (auto& c : b->cmds) {
      if (!c) continue;
      try {
        threads.emplace_back([sh, c, stop] {
          tallybrook::base::ScopedStopToken scope(stop);
          runHere(sh, c);
        });
      } catch (const std::system_error&) {
        runHere(sh, c);
      }
    }
    for (auto& t : threads) t.join();
    return;
  }
  if (auto* s = std::any_cast<SequenceMsg>(&m)) {
    for (auto& c : s->cmds) {
      if (sh->Stopped()) return;
      runHere(sh, c);
    }
    return;
  }
  if (m.has_value()) sh->Post(std::move(m));
}

}  // namespace

bool Program::Shared::Spawn(std::function<void()> fn) {
  Reap();
  std::lock_guard lock(mu);
  if (stopped) return false;
  Worker& w = workers.emplace_back();
  try {
    // The body ends by marking itself done under mu, which this thread holds until w.thread
    // is set.
    w.thread = std::thread([this, &w, fn = std::move(fn)]() mutable {
      {
        tallybrook::base::ScopedStopToken scope(stop.get_token());
        fn();
        fn = nullptr;  // captured state is released here, before the worker counts as done
      }
      std::lock_guard done(mu);
      w.done = true;
      cv.notify_all();
    });
  } catch (const std::system_error&) {
    workers.pop_back();
    return false;
  }
  return true;
}

namespace {

// Closes a descriptor the program opened itself.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

using Clock = std::chrono::steady_clock;

// One run of the loop: the terminal state, the renderer and the model's dispatch.
class Loop {
 public:
  // raw holds the raw mode of in while the program has the terminal (empty when in is not a
  // terminal); the loop gives it up and takes it again around Suspend and Exec.
  Loop(Model& model, const ProgramOptions& opts, Shared* sh, std::optional<RawMode>& raw, int in,
       int out, Size size)
      : model_(model),
        opts_(opts),
        sh_(sh),
        raw_(raw),
        in_(in),
        out_(out),
        size_(size),
        renderer_(opts.altScreen ? Renderer::Mode::kAltScreen : Renderer::Mode::kInline, size.width,
                  size.height) {}

  tallybrook::base::Result<void> Run(ResizeWatch& resize, JobWatch* jobs) {
    jobs_ = jobs;
    TRYV(take());

    Cmd init = model_.Init();
    handle(Msg(WindowSizeMsg{size_.width, size_.height}));
    exec(init);
    if (failure_) return *failure_;
    TRYV(render());

    bool inputOpen = in_ >= 0;
    bool escWait = false;  // held-back bytes wait for escAt
    Clock::time_point escAt{};
    while (!quit_) {
      int timeout = -1;
      auto now = Clock::now();
      auto until = [&](Clock::time_point t) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
        int v = static_cast<int>(std::max<int64_t>(ms, 0));
        timeout = timeout < 0 ? v : std::min(timeout, v);
      };
      if (escWait) until(escAt);
      if (dirty_) until(lastFrame_ + opts_.frameInterval);
      if (!timers_.empty()) until(timers_.begin()->first);

      struct pollfd fds[4] = {{sh_->wakeRead, POLLIN, 0},
                              {resize.Fd(), POLLIN, 0},
                              {inputOpen ? in_ : -1, POLLIN, 0},
                              {jobs ? jobs->Fd() : -1, POLLIN, 0}};
      int r = poll(fds, 4, timeout);
      if (r < 0 && errno != EINTR) {
        return tallybrook::base::Error(
            fmt::format("waiting for the terminal: {}", std::strerror(errno)));
      }
      if (r > 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n > 0) {
          for (auto& k : decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)))) {
            handle(Msg(std::move(k)));
            if (quit_) break;
          }
          escWait = decoder_.Pending();
          if (escWait) escAt = Clock::now() + opts_.escDelay;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          inputOpen = false;  // end of input, or the terminal went away
        }
      }
      if (!quit_ && escWait && Clock::now() >= escAt) {
        escWait = false;
        for (auto& k : decoder_.Flush()) {
          handle(Msg(std::move(k)));
          if (quit_) break;
        }
      }
      if (!quit_ && r > 0 && (fds[0].revents & POLLIN)) {
        for (auto& m : sh_->Take()) {
          handle(m);
          if (quit_) break;
        }
      }
      if (!quit_ && r > 0 && (fds[1].revents & POLLIN) && resize.Drain()) resized();
      if (!quit_ && r > 0 && (fds[3].revents & POLLIN)) jobSignal(*jobs);
      fireTimers();
      if (failure_) return *failure_;
      if (dirty_ && !quit_ && Clock::now() - lastFrame_ >= opts_.frameInterval) TRYV(render());
    }
    if (failure_) return *failure_;
    // The last view stays on screen inline, so it must be the final one.
    if (dirty_ && !opts_.altScreen) TRYV(render());
    return {};
  }

  // Hands the terminal back; runs on every way out once it was taken.
  void Finish() { (void)release(); }

 private:
  // Delivers m, then whatever the model emitted on the way (Emit), in order, before returning.
  void handle(const Msg& m) {
    if (draining_) {  // the outermost call delivers what this one emits
      deliver(m);
      return;
    }
    draining_ = true;
    deliver(m);
    while (!emitted_.empty() && !quit_ && !failure_) {
      Msg next = std::move(emitted_.front());
      emitted_.pop_front();
      deliver(next);
    }
    emitted_.clear();
    draining_ = false;
  }

  // The timers that are due, earliest first; each one's message is delivered on the loop.
  void fireTimers() {
    while (!quit_ && !failure_ && !timers_.empty() && timers_.begin()->first <= Clock::now()) {
      auto f = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      handle(f ? call(f) : Msg{});
    }
  }

  void deliver(const Msg& m) {
    if (!m.has_value() || failure_) return;
    if (m.type() == typeid(QuitMsg)) {
      quit_ = true;
      return;
    }
    if (opts_.suspendKey && raw_) {
      if (auto* k = std::any_cast<KeyMsg>(&m); k && k->name == "ctrl+z") {
        handle(Msg(SuspendMsg{}));
        return;
      }
    }
    if (auto* b = std::any_cast<BatchMsg>(&m)) {
      for (auto& c : b->cmds) exec(c);
      return;
    }
    if (auto* s = std::any_cast<SequenceMsg>(&m)) {
      Shared* sh = sh_;
      spawn([sh, cmds = s->cmds] {
        for (auto& c : cmds) {
          if (sh->Stopped()) return;
          runHere(sh, c);
        }
      });
      return;
    }
    if (auto* f = std::any_cast<CommandFailedMsg>(&m)) {
      failure_ = tallybrook::base::Error(fmt::format("a command failed: {}", f->what));
      return;
    }
    if (auto* r = std::any_cast<RawMsg>(&m)) {
      // What the model showed before asking goes out first.
      if (dirty_) check(render());
      check(write(r->bytes));
      return;
    }
    if (m.type() == typeid(SuspendMsg)) {
      handOver([jobs = jobs_] {
        // As the terminal would on ctrl+z outside raw mode: the whole process group stops.
        JobWatch::StopNow(true);
        // The continue that ended this stop is handled here: taken for a stop of its own it
        // would take the terminal a second time, and query it while keys are typed.
        if (jobs != nullptr) (void)jobs->Drain();
        return Msg(ResumeMsg{});
      });
      return;
    }
    if (auto* e = std::any_cast<ExecMsg>(&m)) {
      handOver(e->run);
      return;
    }
    if (auto* w = std::any_cast<WindowSizeMsg>(&m)) {
      (void)renderer_.Resize(w->width, w->height);
    }
    Cmd next = model_.Update(m);
    dirty_ = true;
    exec(next);
  }

  void exec(const Cmd& cmd) {
    if (!cmd) return;
    if (const auto* e = cmd.target<EmitCmd>()) {
      emitted_.push_back(e->msg);
      if (!draining_) handle(Msg{});  // nothing was being delivered: deliver it now
      return;
    }
    if (const auto* t = cmd.target<TickCmd>()) {
      timers_.emplace(Clock::now() + t->d, t->f);
      return;
    }
    // These only wrap other commands or ask the loop itself: run them here, not on a thread.
    if (is<BatchCmd>(cmd) || is<SequenceCmd>(cmd) || is<QuitCmd>(cmd) || is<RawCmd>(cmd) ||
        is<SuspendCmd>(cmd) || is<ExecCmd>(cmd)) {
      handle(cmd());
      return;
    }
    Shared* sh = sh_;
    spawn([sh, cmd] { runHere(sh, cmd); });
  }

  void spawn(std::function<void()> fn) {
    if (!sh_->Spawn(std::move(fn)) && !sh_->Stopped()) {
      failure_ = tallybrook::base::Error("a command failed: no thread could be started for it");
    }
  }

  // Runs run with the terminal handed back, then takes it again and delivers what run gave.
  void handOver(const std::function<Msg()>& run) {
    if (!check(release())) return;
    Msg result = run ? call(run) : Msg{};
    // The terminal may have changed meanwhile (another window, a light theme).
    RedetectBackground();
    if (!check(take())) return;
    Size s = GetSize(out_);
    if (s.width == 0) s = GetSize(in_);
    if (s.width > 0 && (s.width != size_.width || s.height != size_.height)) {
      size_ = s;
      handle(Msg(WindowSizeMsg{s.width, s.height}));
    } else {
      (void)renderer_.Resize(size_.width, size_.height);  // the next frame redraws everything
    }
    dirty_ = true;
    handle(result);
    if (dirty_ && !failure_) check(render());
  }

  // A stop asked from outside hands the terminal back first; a continue after a stop the
  // program could not see (SIGSTOP) finds the shell's modes and prompt on the terminal, so the
  // terminal is taken again and redrawn in full.
  void jobSignal(JobWatch& jobs) {
    JobWatch::Events e = jobs.Drain();
    if (e.stop) {
      handOver([] {
        JobWatch::StopNow(false);
        return Msg(ResumeMsg{});
      });
    } else if (e.continued) {
      handOver([] { return Msg(ResumeMsg{}); });
    }
    (void)jobs.Drain();  // the continue that ended this stop
  }

  void resized() {
    Size s = GetSize(out_);
    if (s.width == 0) s = GetSize(in_);
    if (s.width > 0 && (s.width != size_.width || s.height != size_.height)) {
      size_ = s;
      handle(Msg(WindowSizeMsg{s.width, s.height}));
    }
  }

  // Raw mode, the screen, the cursor and bracketed paste: taken at the start and after a hand-over.
  tallybrook::base::Result<void> take() {
    if (reenter_ && IsTerminal(in_)) {
      auto r = RawMode::Enter(in_);
      if (!r) return tallybrook::base::Error::Wrap("taking the terminal back", r.error());
      raw_.emplace(std::move(*r));
    }
    reenter_ = false;
    taken_ = true;
    return write(renderer_.Start() + std::string(kBracketedPasteOn) +
                 std::string(opts_.mouse ? kMouseOn : ""));
  }

  tallybrook::base::Result<void> release() {
    if (!taken_) return {};
    taken_ = false;
    auto r = write(std::string(opts_.mouse ? kMouseOff : "") + renderer_.Stop() +
                   std::string(kBracketedPasteOff));
    if (raw_) {
      raw_.reset();
      reenter_ = true;
    }
    return r;
  }

  // Records a failure; true when there was none.
  bool check(tallybrook::base::Result<void> r) {
    if (r.ok()) return true;
    if (!failure_) failure_ = r.error();
    return false;
  }

  tallybrook::base::Result<void> render() {
    std::string bytes = renderer_.Frame(model_.View());
    dirty_ = false;
    lastFrame_ = Clock::now();
    return write(bytes);
  }

  tallybrook::base::Result<void> write(const std::string& bytes) {
    if (bytes.empty() || out_ < 0) return {};
    return WriteAll(out_, bytes);
  }

  Model& model_;
  const ProgramOptions& opts_;
  Shared* sh_;
  std::optional<RawMode>& raw_;
  int in_;
  int out_;
  Size size_;
  Renderer renderer_;
  KeyDecoder decoder_;
  bool taken_ = false;
  bool reenter_ = false;  // raw mode was given up and must be entered again
  bool quit_ = false;
  bool dirty_ = false;
  JobWatch* jobs_ = nullptr;  // the stop and continue signals, when they are watched
  bool draining_ = false;
  std::deque<Msg> emitted_;                                        // by Emit, not yet delivered
  std::multimap<Clock::time_point, std::function<Msg()>> timers_;  // by Tick, by due time
  Clock::time_point lastFrame_{};
  std::optional<tallybrook::base::Error> failure_;
};

}  // namespace

Cmd Batch(std::vector<Cmd> cmds) {
  cmds = nonEmpty(std::move(cmds));
  if (cmds.empty()) return nullptr;
  if (cmds.size() == 1) return std::move(cmds[0]);
  return BatchCmd{std::move(cmds)};
}

Cmd Sequence(std::vector<Cmd> cmds) {
  cmds = nonEmpty(std::move(cmds));
  if (cmds.empty()) return nullptr;
  if (cmds.size() == 1) return std::move(cmds[0]);
  return SequenceCmd{std::move(cmds)};
}

Cmd Tick(std::chrono::milliseconds d, std::function<Msg()> f) { return TickCmd{d, std::move(f)}; }

Cmd Emit(Msg msg) { return EmitCmd{std::move(msg)}; }

const Msg* Emitted(const Cmd& cmd) {
  const auto* e = cmd.target<EmitCmd>();
  return e == nullptr ? nullptr : &e->msg;
}

Cmd Quit() { return QuitCmd{}; }

Cmd Map(Cmd cmd, std::function<Msg(Msg)> f) {
  return mapped(std::move(cmd), std::make_shared<const std::function<Msg(Msg)>>(std::move(f)));
}

Cmd WriteRaw(std::string bytes) { return RawCmd{std::move(bytes)}; }

Cmd Suspend() { return SuspendCmd{}; }

Cmd Exec(std::function<Msg()> run) { return ExecCmd{std::move(run)}; }

Program::Program(Model& model, ProgramOptions opts)
    : model_(model), opts_(opts), shared_(std::make_unique<Shared>()) {}

// Shared's destructor stops and joins whatever is still running.
Program::~Program() = default;

void Program::Send(Msg msg) { shared_->Post(std::move(msg)); }

void Program::Quit() { Send(QuitMsg{}); }

tallybrook::base::Result<void> Program::Run() {
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->ran) return tallybrook::base::Error("the program has already run");
    shared_->ran = true;
  }
  if (shared_->wakeRead < 0) return tallybrook::base::Error("setting up the program: no pipe");
  // Output written before the program started must come out before its frames.
  std::fflush(nullptr);

  FdCloser tty;
  int in = opts_.inFd;
  int out = opts_.outFd;
  if (opts_.openTTY) {
    tty.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty.fd < 0) {
      shared_->Stop();
      return tallybrook::base::Error(fmt::format("opening the terminal: {}", std::strerror(errno)));
    }
    in = out = tty.fd;
  }

  std::optional<RawMode> raw;
  if (IsTerminal(in)) {
    auto r = RawMode::Enter(in);
    if (!r) {
      shared_->Stop();
      return tallybrook::base::Error::Wrap("setting up the terminal", r.error());
    }
    raw.emplace(std::move(*r));
  }

  Size size = GetSize(out);
  if (size.width == 0) size = GetSize(in);
  if (size.width == 0) size = Size{80, 24};

  std::optional<SignalRestore> onSignal;
  if (opts_.handleSignals) {
    std::string restore = std::string(opts_.mouse ? kMouseOff : "") +
                          std::string(kBracketedPasteOff) + std::string(kCursorShow) +
                          std::string(opts_.altScreen ? kAltScreenOff : "\r\n");
    onSignal.emplace(raw ? raw->Fd() : -1, raw ? &raw->Saved() : nullptr, out, restore);
  }
  ResizeWatch resize;
  std::optional<JobWatch> jobs;
  if (opts_.handleSignals && raw) jobs.emplace();

  Loop loop(model_, opts_, shared_.get(), raw, in, out, size);
  tallybrook::base::Result<void> result;
  try {
    result = loop.Run(resize, jobs ? &*jobs : nullptr);
  } catch (const std::exception& e) {
    result = tallybrook::base::Error(fmt::format("the program failed: {}", e.what()));
  } catch (...) {
    result = tallybrook::base::Error("the program failed: unknown exception");
  }
  shared_->Stop();
  loop.Finish();
  if (raw) raw->Restore();
  // The terminal is the user's again; now make sure no command outlives Run.
  if (size_t left = shared_->WaitWorkers(opts_.stopWait); left > 0 && result.ok()) {
    result =
        tallybrook::base::Error(fmt::format("stopping: {} command{} still running after {} ms",
                                            left, left == 1 ? "" : "s", opts_.stopWait.count()));
  }
  return result;
}

}  // namespace term
