#include <algorithm>
#include <string>
#include <vector>

#include "term/color.h"
#include "term/text.h"
#include "tui/app.h"
#include "tui/auth_screen.h"
#include "tui/styles.h"
#include "tui/table.h"
#include "ui/form_theme.h"
#include "ui/palette.h"
#include "ui/text.h"

// The main screen around the active tab: header, body with the overlays, footer.
namespace tallybrook::tui {

namespace {

constexpr int kMaxContentWidth = 112;
constexpr int kHeaderLines = 5;
constexpr int kFooterLines = 2;
constexpr int kMinBody = 3;

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(std::max(0, n)));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The block at exactly width x height: wider lines wrap, short ones are padded, extra ones cut.
std::string fit(std::string_view block, int width, int height) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(height));
  for (auto& line : term::Lines(block)) {
    if (static_cast<int>(out.size()) >= height) break;
    if (term::Width(line) <= width) {
      out.push_back(std::move(line));
      continue;
    }
    for (auto& part : term::Lines(term::Wrap(line, width))) {
      if (static_cast<int>(out.size()) >= height) break;
      out.push_back(std::move(part));
    }
  }
  std::string s;
  for (int i = 0; i < height; ++i) {
    if (i > 0) s += '\n';
    if (i < static_cast<int>(out.size())) {
      s += term::PadRight(out[static_cast<size_t>(i)], width);
    } else {
      s += std::string(static_cast<size_t>(width), ' ');
    }
  }
  return s;
}

std::string centred(int width, int height, const std::string& block) {
  return term::Place(width, height, term::Position::Center, term::Position::Center, block);
}

// The question's two answers, the one enter gives highlighted (and bracketed where the
// terminal shows no colour).
std::string buttons(bool onYes) {
  static const term::FieldStyles styles = ui::FormTheme().focused;
  const bool marked = term::CurrentProfile() == term::Profile::Ascii;
  auto button = [&](const std::string& label, bool focused) {
    const std::string text = !marked   ? " " + label + " "
                             : focused ? "[" + label + "]"
                                       : " " + label + " ";
    return (focused ? styles.focusedButton : styles.blurredButton).Render(text);
  };
  return button("Yes", onYes) + "  " + button("No", !onYes);
}

// The service's sentence under a form it refused.
std::string refusedLine(const std::string& error, int width) {
  if (error.empty()) return "";
  return "\n\n" + term::JoinHorizontal(term::Position::Top,
                                       {ui::Bad.Render("✗") + " ",
                                        ui::Bad.Render(wrap(ui::Clean(error), width - 2))});
}

std::string helpRow(std::string_view key, std::string_view label) {
  return ui::Strong.Render(cell(std::string(key), 12)) + ui::Muted.Render(label);
}

}  // namespace

std::string App::View() {
  if (w_ == 0) return {};
  if (screen_ == kSignIn) return auth_ ? auth_->view(w_, h_) : std::string();
  if (!s_) return {};

  const int width = std::min(w_, kMaxContentWidth);
  const int bodyHeight = std::max(kMinBody, h_ - kHeaderLines - kFooterLines);
  std::string frame = header(width);
  frame += '\n';
  frame += fit(body(width, bodyHeight), width, bodyHeight);
  frame += '\n';
  frame += footer(width);
  if (w_ == width) return frame;

  const std::string margin(static_cast<size_t>((w_ - width) / 2), ' ');
  std::string out;
  out.reserve(frame.size() + margin.size() * static_cast<size_t>(h_ + 8));
  out += margin;
  for (char c : frame) {
    out += c;
    if (c == '\n') out += margin;
  }
  return out;
}

std::string App::body(int width, int height) const {
  if (opening_) {
    return centred(width, height,
                   dialogStyle.Render(ui::AccentBold.Render(ui::Clean(opening_->title)) + "\n\n" +
                                      ui::Accent.Render("◌ " + ui::Clean(opening_->loading))));
  }
  if (form_) {
    return centred(width, height,
                   dialogStyle.Render(
                       ui::AccentBold.Render(ui::Clean(formMsg_.title)) + "\n\n" + form_->View() +
                       refusedLine(formMsg_.error, std::max(28, std::min(70, w_ - 12)))));
  }
  if (confirm_) {
    const term::Style title = confirm_->danger ? ui::Bad.Bold() : ui::Title;
    return centred(
        width, height,
        dialogStyle.Render(
            title.Render(ui::Clean(confirm_->title)) + "\n\n" +
            ui::Muted.Render(wrap(ui::Clean(confirm_->body), 54)) + "\n\n" + buttons(confirmYes_) +
            "\n\n" + keys({{"←/→", "choose"}, {"enter", "answer"}, {"y", "yes"}, {"n", "no"}})));
  }
  if (secret_) {
    return centred(width, height,
                   dialogStyle.Render(ui::Title.Render(ui::Clean(secret_->title)) + "\n\n" +
                                      ui::Code.Bold().Render(ui::Clean(secret_->value)) + "\n\n" +
                                      ui::Caution.Render(wrap(ui::Clean(secret_->note), 60)) +
                                      "\n\n" + keys({{"c", "copy"}, {"enter", "done"}})));
  }
  if (help_) return centred(width, height, helpView());

  const Page& page = *pages_[static_cast<size_t>(active_)];
  if (!s_->me && page.name() != "account") {
    if (!meErr_.empty()) {
      std::string failure = term::JoinHorizontal(
          term::Position::Top, {ui::Bad.Render("✗") + " ", wrap(ui::Clean(meErr_), 60)});
      return centred(
          width, height,
          failure + "\n\n" + keys({{"ctrl+r", "try again"}, {"a", "accounts"}, {"q", "quit"}}));
    }
    return centred(width, height, ui::Muted.Render("Loading your organization…"));
  }
  return pages_[static_cast<size_t>(active_)]->view(*s_, width, height);
}

std::string App::header(int width) const {
  std::string left = " " + ui::Logo();
  std::string right;
  if (s_ && s_->me) {
    right =
        ui::Title.Render(ui::Clean(s_->me->TenantName)) +
        ui::Muted.Render(" · " + ui::Clean(s_->me->PlanName) + " · " + ui::Clean(s_->me->Email)) +
        " ";
  } else if (s_) {
    right = ui::Muted.Render(ui::Clean(s_->account.OrgName)) + " ";
  }
  int gap = std::max(1, width - term::Width(left) - term::Width(right));
  std::string top =
      term::Truncate(left + std::string(static_cast<size_t>(gap), ' ') + right, width);

  std::string tabs = " ";
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (i > 0) tabs += "   ";
    const Page& p = *pages_[i];
    if (static_cast<int>(i) == active_) {
      tabs += tabActiveStyle.Render(p.shortcut() + " " + p.name());
    } else {
      tabs += tabKeyStyle.Render(p.shortcut()) + " " + tabNameStyle.Render(p.name());
    }
  }
  return top + "\n\n" + term::Truncate(tabs, width) + "\n" + ruleStyle.Render(repeat("─", width)) +
         "\n";
}

std::string App::footer(int width) const {
  std::string status;
  std::string loading;
  for (const auto& label : inFlight()) {
    loading += loading.empty() ? "◌ " : " · ";
    loading += label;
  }
  if (!busy_.empty()) {
    status = ui::Accent.Render("◌ " + ui::Clean(busy_));
  } else if (!toast_.text.empty()) {
    const std::string mark = toast_.bad       ? ui::Bad.Render("✗")
                             : toast_.refused ? ui::Caution.Render("!")
                                              : ui::Good.Render("✓");
    status = mark + " " + ui::Clean(toast_.text);
    // What is still loading shows after the toast.
    if (!loading.empty()) {
      status += ui::Faint.Render("  ·  ") + ui::Accent.Render(ui::Clean(loading));
    }
  } else if (opening_) {
    status = keys({{"esc", "cancel"}});
  } else if (!loading.empty()) {
    status = ui::Accent.Render(ui::Clean(loading));
  } else if (form_) {
    status = keys({{"enter", "next"}, {"shift+tab", "back"}, {"esc", "cancel"}});
  } else if (!confirm_ && !secret_ && !help_ && s_ && !pages_.empty()) {
    std::vector<Hint> hints = pages_[static_cast<size_t>(active_)]->hints(*s_);
    const std::vector<Hint> always = {{"?", "help"}, {"q", "quit"}};
    for (;;) {
      std::vector<Hint> all = hints;
      all.insert(all.end(), always.begin(), always.end());
      status = keys(all);
      if (hints.empty() || term::Width(status) <= width - 2) break;
      hints.pop_back();
    }
  }
  return ruleStyle.Render(repeat("─", width)) + "\n " + cell(status, std::max(0, width - 2));
}

std::string App::helpView() const {
  std::vector<std::string> lines = {ui::AccentBold.Render("Keys"), ""};
  for (const auto& p : pages_) lines.push_back(helpRow(p->shortcut(), "go to " + p->name()));
  lines.push_back(helpRow("tab ←/→", "next / previous tab"));
  lines.push_back(helpRow("↑/↓", "move"));
  lines.push_back(helpRow("/", "filter the list"));
  lines.push_back(helpRow("ctrl+r", "refresh"));
  lines.push_back(helpRow("esc", "back, cancel, clear filter"));
  lines.push_back(helpRow("q", "quit"));
  lines.insert(lines.end(), {"", ui::AccentBold.Render("On this tab"), ""});
  if (s_ && !pages_.empty()) {
    for (const auto& h : pages_[static_cast<size_t>(active_)]->hints(*s_)) {
      lines.push_back(helpRow(h.key, h.label));
    }
  }
  lines.push_back("");
  lines.push_back(ui::Faint.Render("Every action also exists as a command: tallybrook --help"));
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return dialogStyle.Render(text);
}

}  // namespace tallybrook::tui
