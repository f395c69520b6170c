/*
 * Holds the helpers the action files share and the actions that need no record. It reads whole
 * numbers for form checks, builds the red refusal toast from the user's role, opens the dashboard,
 * wraps fields into a one-page form, and turns a command into a confirmation question. Each
 * returns a value or a command, and commands do their work only when run.
 */
#include "tui/actions.h"

#include <charconv>
#include <optional>

#include "base/quote.h"
#include "config/config.h"
#include "core/cells.h"
#include "tui/action_util.h"
#include "tui/messages.h"
#include "ui/text.h"

// The pieces every action shares, and the actions that touch no record: the refusal toast,
// the whole-number check and opening the dashboard.
namespace tallybrook::tui {

std::optional<int64_t> readWholeNumber(std::string_view text) {
  text = base::Trim(text);
  bool negative = false;
  // One leading sign is taken here. Examples: " +42 " gives 42, "-0" gives 0, and "-3" gives
  // nothing.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would take a second sign.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Overflow past int64 fails here, and the end check rejects trailing text such as "12x" or "1
  // 2".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative && n != 0) return std::nullopt;
  return n;
}

base::Result<void> wholeNumber(const std::string& text) {
  if (!readWholeNumber(text)) return base::Error("enter a whole number");
  return {};
}

term::Cmd denied(const Session& s, std::string_view words) {
  return term::Emit(
      ToastMsg{.text = core::roleRefusal(s.me ? s.me->Role : std::string(), words), .bad = true});
}

term::Cmd openDashboard(const Session& s) {
  // The world and the URL are captured now, and the browser is opened only when the command runs.
  return [world = s.world, url = config::DashboardURL(s.account.Server)]() -> term::Msg {
    const std::string shown = ui::Clean(url);
    // Not a success: the user opens it by hand.
    if (!world->openURL(url)) return ToastMsg{.text = "Open " + shown, .refused = true};
    return ToastMsg{.text = "Opened " + shown};
  };
}

std::shared_ptr<term::Form> singlePage(std::vector<term::FieldPtr> fields) {
  std::vector<term::Group> groups;
  groups.emplace_back(std::move(fields));
  return std::make_shared<term::Form>(std::move(groups));
}

term::Cmd ask(std::string title, std::string body, bool danger, term::Cmd perform) {
  // The yes callback hands back perform itself, so the request starts only once the user agrees.
  return now(ConfirmMsg{.title = std::move(title),
                        .body = std::move(body),
                        .danger = danger,
                        .yes = [perform = std::move(perform)] { return perform; }});
}

}  // namespace tallybrook::tui
