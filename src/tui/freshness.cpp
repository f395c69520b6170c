/*
 * Turns a tab's Freshness into text: a caution after a heading when a reload failed and old data
 * stays on screen, a failure body with a retry key when the first load failed, or a muted loading
 * line. staleNote builds the caution from why, which sorts the error by its status, and from when
 * the shown data arrived, adding month and day when that was not today.
 */
#include "tui/freshness.h"

#include <fmt/format.h>

#include <algorithm>

#include "term/symbols.h"
#include "term/text.h"
#include "tui/messages.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// What went wrong, in a word or two: no answer at all, the service in trouble, or a refusal.
std::string why(const base::Error& err) {
  const base::Error* withStatus = base::WithStatus(err);
  if (withStatus == nullptr) return "offline";
  // A status of 500 or above counts as service trouble, e.g. 503 gives "service trouble (503)";
  // anything lower, such as 403, gives "not loaded (403)".
  if (withStatus->Status() >= 500) return fmt::format("service trouble ({})", withStatus->Status());
  return fmt::format("not loaded ({})", withStatus->Status());
}

// Why the data is old and from when; empty when it is not stale.
std::string staleNote(const Freshness& f, const base::Time& now) {
  if (!f.Stale()) return "";
  const base::Time::Civil at = f.at.Local().Fields();
  const base::Time::Civil today = now.Local().Fields();
  std::string when = fmt::format("{:02}:{:02}", at.hour, at.minute);
  if (at.year != today.year || at.month != today.month || at.day != today.day) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    when = fmt::format("{} {} {}", kMonths[std::clamp(at.month, 1, 12) - 1], at.day, when);
  }
  return ui::Caution.Render(why(*f.failed) + " " + term::Symbols().sep + " data from " + when);
}

}  // namespace

std::string withFreshness(std::string line, const Freshness& f, const base::Time& now,
                          std::string_view otherwise) {
  if (std::string note = staleNote(f, now); !note.empty()) return line + "  " + note;
  if (otherwise.empty()) return line;
  return line + "  " + ui::Muted.Render(otherwise);
}

std::string loadFailed(const base::Error& err, int width) {
  // The wrap width is the page width less four, held between 20 and 60: width 30 gives 26, width
  // 100 gives 60, width 10 gives 20.
  const int text = std::max(20, std::min(60, width - 4));
  return "\n " + ui::Bad.Render(term::Symbols().cross) + " " +
         indentBreaks(term::Wrap(ui::Clean(err.Text()), text)) + "\n\n " +
         keys({{"ctrl+r", "try again"}});
}

std::string beforeData(const Freshness& f, std::string_view loading, int width) {
  if (f.NeverLoaded()) return loadFailed(*f.failed, width);
  return "\n " + ui::Muted.Render(loading);
}

}  // namespace tallybrook::tui
