/*
 * A thread started by the constructor waits out the delay, then redraws glyph and label each frame
 * until Stop sets stop_ under mu_ and wakes it. Stop joins that thread, so the blanked line is
 * final when Stop returns.
 */
#include "term/spinner.h"

#include <array>
#include <string_view>

#include "term/color.h"
#include "term/symbols.h"
#include "term/terminal.h"
#include "term/text.h"

namespace term {
namespace {

constexpr std::chrono::milliseconds kFrameTime(80);
constexpr std::array<std::string_view, 10> kDots = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                    "⠴", "⠦", "⠧", "⠇", "⠏"};
// A terminal without attributes may not draw braille either.
constexpr std::array<std::string_view, 4> kBars = {"|", "/", "-", "\\"};

}  // namespace

Spinner::Spinner(int fd, std::string label, std::chrono::milliseconds delay)
    : fd_(fd), label_(std::move(label)) {
  thread_ = std::thread([this, delay] { run(delay); });
}

Spinner::~Spinner() { Stop(); }

void Spinner::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joinable only the first time, so the destructor after an explicit Stop just sets the flag
  // again.
  if (thread_.joinable()) thread_.join();
}

void Spinner::run(std::chrono::milliseconds delay) {
  std::unique_lock lock(mu_);
  // True means Stop came within the delay: nothing was drawn, so nothing has to be blanked.
  if (wake_.wait_for(lock, delay, [this] { return stop_; })) return;
  const bool plain = CurrentProfile() == Profile::Ascii || !Unicode();
  const std::string label = " " + label_;
  // Label "ok" gives " ok", 3 cells, plus 1 for the glyph: width 4. The signal blank adds 2 cells
  // for the echoed "^C".
  const int width = 1 + Width(label);
  // Interrupted while it shows (ctrl+c), the line is blanked before the process ends, with
  // the "^C" the terminal echoes after it.
  const SignalRestore clearOnSignal(-1, nullptr, fd_,
                                    "\r" + std::string(static_cast<size_t>(width) + 2, ' ') + "\r");
  for (size_t frame = 0; !stop_; ++frame) {
    const std::string_view glyph =
        plain ? kBars[frame % kBars.size()] : kDots[frame % kDots.size()];
    (void)WriteAll(fd_, "\r" + std::string(glyph) + label);
    wake_.wait_for(lock, kFrameTime, [this] { return stop_; });
  }
  (void)WriteAll(fd_, "\r" + std::string(static_cast<size_t>(width), ' ') + "\r");
}

}  // namespace term
