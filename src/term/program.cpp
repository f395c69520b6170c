#include "term/program.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "term/renderer.h"
#include "term/terminal.h"

namespace term {

struct Program::Shared {
  std::mutex mu;
  std::condition_variable cv;  // wakes abandoned timers when the program ends
  std::deque<Msg> queue;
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

  void Stop() {
    std::lock_guard lock(mu);
    stopped = true;
    queue.clear();
    cv.notify_all();
  }

  bool Stopped() {
    std::lock_guard lock(mu);
    return stopped;
  }
};

namespace {

using Shared = Program::Shared;

// The program a worker thread runs commands for; lets timers end early when it stops.
thread_local Shared* tlShared = nullptr;

// A command failed by throwing; ends the program with an error.
struct CommandFailedMsg {
  std::string what;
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
struct TickCmd {
  std::chrono::milliseconds d;
  std::function<Msg()> f;
  Msg operator()() const {
    if (Shared* s = tlShared) {
      std::unique_lock lock(s->mu);
      if (s->cv.wait_for(lock, d, [s] { return s->stopped; })) return Msg{};
    } else {
      std::this_thread::sleep_for(d);
    }
    return f ? f() : Msg{};
  }
};

std::vector<Cmd> nonEmpty(std::vector<Cmd> cmds) {
  std::vector<Cmd> out;
  out.reserve(cmds.size());
  for (auto& c : cmds) {
    if (c) out.push_back(std::move(c));
  }
  return out;
}

Msg call(const Cmd& cmd) {
  try {
    return cmd();
  } catch (const std::exception& e) {
    return CommandFailedMsg{e.what()};
  } catch (...) {
    return CommandFailedMsg{"unknown exception"};
  }
}

void runHere(const std::shared_ptr<Shared>& sh, const Cmd& cmd);

// Runs fn on a new detached thread that keeps the shared state alive.
void spawn(const std::shared_ptr<Shared>& sh, std::function<void()> fn) {
  try {
    std::thread([sh, fn = std::move(fn)]() mutable {
      tlShared = sh.get();
      fn();
      fn = nullptr;  // captured state is released here, not on some other thread later
      tlShared = nullptr;
    }).detach();
  } catch (const std::system_error& e) {
    sh->Post(CommandFailedMsg{fmt::format("starting a command: {}", e.what())});
  }
}

// Runs cmd on this thread and delivers what it yields. A Batch it yields runs all its
// commands at once and returns when all are done; a Sequence runs in order.
void runHere(const std::shared_ptr<Shared>& sh, const Cmd& cmd) {
  if (!cmd || sh->Stopped()) return;
  Msg m = call(cmd);
  if (auto* b = std::any_cast<BatchMsg>(&m)) {
    std::vector<std::thread> threads;
    for (auto& c : b->cmds) {
      if (!c) continue;
      try {
        threads.emplace_back([sh, c] {
          tlShared = sh.get();
          runHere(sh, c);
          tlShared = nullptr;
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
  Loop(Model& model, const ProgramOptions& opts, std::shared_ptr<Shared> sh, int in, int out,
       Size size)
      : model_(model),
        opts_(opts),
        sh_(std::move(sh)),
        in_(in),
        out_(out),
        size_(size),
        renderer_(opts.altScreen ? Renderer::Mode::kAltScreen : Renderer::Mode::kInline, size.width,
                  size.height) {}

  tallybrook::base::Result<void> Run(ResizeWatch& resize) {
    TRYV(write(renderer_.Start() + std::string(kBracketedPasteOn)));
    started_ = true;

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

      struct pollfd fds[3] = {
          {sh_->wakeRead, POLLIN, 0}, {resize.Fd(), POLLIN, 0}, {inputOpen ? in_ : -1, POLLIN, 0}};
      int r = poll(fds, 3, timeout);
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
      if (!quit_ && r > 0 && (fds[1].revents & POLLIN) && resize.Drain()) {
        Size s = GetSize(out_);
        if (s.width == 0) s = GetSize(in_);
        if (s.width > 0 && (s.width != size_.width || s.height != size_.height)) {
          size_ = s;
          handle(Msg(WindowSizeMsg{s.width, s.height}));
        }
      }
      if (failure_) return *failure_;
      if (dirty_ && !quit_ && Clock::now() - lastFrame_ >= opts_.frameInterval) TRYV(render());
    }
    if (failure_) return *failure_;
    // The last view stays on screen inline, so it must be the final one.
    if (dirty_ && !opts_.altScreen) TRYV(render());
    return {};
  }

  // Hands the terminal back; runs on every way out once Start was written.
  void Finish() {
    if (!started_) return;
    started_ = false;
    (void)write(renderer_.Stop() + std::string(kBracketedPasteOff));
  }

 private:
  void handle(const Msg& m) {
    if (!m.has_value() || failure_) return;
    if (m.type() == typeid(QuitMsg)) {
      quit_ = true;
      return;
    }
    if (auto* b = std::any_cast<BatchMsg>(&m)) {
      for (auto& c : b->cmds) exec(c);
      return;
    }
    if (auto* s = std::any_cast<SequenceMsg>(&m)) {
      auto sh = sh_;
      spawn(sh_, [sh, cmds = s->cmds] {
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
    if (auto* w = std::any_cast<WindowSizeMsg>(&m)) {
      (void)renderer_.Resize(w->width, w->height);
    }
    Cmd next = model_.Update(m);
    dirty_ = true;
    exec(next);
  }

  void exec(const Cmd& cmd) {
    if (!cmd) return;
    // These only wrap other commands: unwrap them here instead of on a thread.
    if (cmd.target<BatchCmd>() || cmd.target<SequenceCmd>() || cmd.target<QuitCmd>()) {
      handle(cmd());
      return;
    }
    auto sh = sh_;
    spawn(sh_, [sh, cmd] { runHere(sh, cmd); });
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
  std::shared_ptr<Shared> sh_;
  int in_;
  int out_;
  Size size_;
  Renderer renderer_;
  KeyDecoder decoder_;
  bool started_ = false;
  bool quit_ = false;
  bool dirty_ = false;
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

Cmd Quit() { return QuitCmd{}; }

Program::Program(Model& model, ProgramOptions opts)
    : model_(model), opts_(opts), shared_(std::make_shared<Shared>()) {}

Program::~Program() { shared_->Stop(); }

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
    std::string restore = std::string(kBracketedPasteOff) + std::string(kCursorShow) +
                          std::string(opts_.altScreen ? kAltScreenOff : "\r\n");
    onSignal.emplace(raw ? raw->Fd() : -1, raw ? &raw->Saved() : nullptr, out, restore);
  }
  ResizeWatch resize;

  Loop loop(model_, opts_, shared_, in, out, size);
  tallybrook::base::Result<void> result;
  try {
    result = loop.Run(resize);
  } catch (const std::exception& e) {
    result = tallybrook::base::Error(fmt::format("the program failed: {}", e.what()));
  } catch (...) {
    result = tallybrook::base::Error("the program failed: unknown exception");
  }
  shared_->Stop();
  loop.Finish();
  if (raw) raw->Restore();
  return result;
}

}  // namespace term
