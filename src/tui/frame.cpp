#include <algorithm>
#include <string>
#include <vector>

#include "term/color.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/app.h"
#include "tui/auth_screen.h"
#include "tui/scroll.h"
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
constexpr int kShortHeaderLines = 3;  // without its blank lines
constexpr int kShortScreen = 20;      // fewer lines than this set the header closer
constexpr int kFooterLines = 2;
constexpr int kMinBody = 3;
constexpr int kRoomyBody = 14;  // from this body height dialogs get their padding

int bodyLines(int screen) {
  const int header = screen < kShortScreen ? kShortHeaderLines : kHeaderLines;
  return std::max(kMinBody, screen - header - kFooterLines);
}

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
                                       {ui::Bad.Render(term::Symbols().cross) + " ",
                                        ui::Bad.Render(wrap(ui::Clean(error), width - 2))});
}

// A dialog's box for a body of that height: without its blank margins inside on a short screen.
term::Style dialogFor(int height) {
  return height < kRoomyBody ? dialogStyle.Padding(0, 1) : dialogStyle;
}

// The dialog's content in its box, cut from the top when it is taller than the body, so that
// its last lines (an error, the keys) stay in view.
std::string dialog(const std::string& content, int height) {
  const term::Style box = dialogFor(height);
  return box.Render(KeepEnd(content, height - box.GetVerticalFrameSize()));
}

// The text width of a dialog: its usual one, or less on a narrow screen.
int dialogWidth(int usual, int screen) {
  return std::max(10, std::min(usual, screen - dialogStyle.GetHorizontalFrameSize()));
}

int lineCount(const std::string& block) {
  return block.empty() ? 0 : static_cast<int>(term::Lines(block).size());
}

// The first room lines of a block, the last one ending in "…" when lines were left out.
std::string keepStart(const std::string& block, int room, int width) {
  std::vector<std::string> lines = term::Lines(block);
  if (static_cast<int>(lines.size()) <= room) return block;
  lines.resize(static_cast<size_t>(std::max(0, room)));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += i + 1 < lines.size() ? lines[i]
                                : term::Truncate(lines[i] + term::Symbols().ellipsis, width);
  }
  return out;
}

// A dialog's parts in room lines, with a blank line between them when there is space. When
// there is not, the blank lines go first, then the part at flex gives up lines (its end kept
// for a form, whose error and keys are there; else its start, ending in "…"). The other parts
// (the title, the answers, the keys) stay whole.
std::string stack(const std::vector<std::string>& parts, size_t flex, bool keepEnd, int room,
                  int width) {
  int fixed = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != flex) fixed += lineCount(parts[i]);
  }
  const int gaps = static_cast<int>(parts.size()) - 1;
  const bool roomy = fixed + lineCount(parts[flex]) + gaps <= room;
  const int flexRoom = room - fixed;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (i == flex && !roomy) {
      if (flexRoom <= 0) continue;
      part = keepEnd ? KeepEnd(part, flexRoom) : keepStart(part, flexRoom, width);
    }
    if (!out.empty()) out += roomy ? "\n\n" : "\n";
    out += part;
  }
  return out;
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
  const int bodyHeight = bodyLines(h_);
  std::string frame = header(width);
  frame += '\n';
  frame += fit(body(width, bodyHeight), width, bodyHeight);
  frame += '\n';
  frame += footer(width);
  drawnWidth_ = width;
  if (w_ == width) {
    drawn_ = term::Lines(frame);
    return frame;
  }

  const std::string margin(static_cast<size_t>((w_ - width) / 2), ' ');
  std::string out;
  out.reserve(frame.size() + margin.size() * static_cast<size_t>(h_ + 8));
  out += margin;
  for (char c : frame) {
    out += c;
    if (c == '\n') out += margin;
  }
  drawn_ = term::Lines(out);
  return out;
}

std::string App::body(int width, int height) const {
  if (opening_) {
    return centred(width, height,
                   dialogStyle.Render(ui::AccentBold.Render(ui::Clean(opening_->title)) + "\n\n" +
                                      ui::Accent.Render(term::Symbols().busy + " " +
                                                        ui::Clean(opening_->loading))));
  }
  if (form_) {
    const int fw = formWidth();
    const int room = height - dialogFor(height).GetVerticalFrameSize();
    // One width while typing: the form's lines padded to it, the title cut to it; the
    // service's sentence under a form it refused, kept in view with the form's end.
    return centred(
        width, height,
        dialog(term::PadRight(
                   stack({ui::AccentBold.Render(term::Truncate(ui::Clean(formMsg_.title), fw)),
                          form_->View() + refusedLine(formMsg_.error, fw)},
                         1, true, room, fw),
                   fw),
               height));
  }
  if (confirm_) {
    const term::Style title = confirm_->danger ? ui::Bad.Bold() : ui::Title;
    const int inner = dialogWidth(54, width);
    const int room = height - dialogFor(height).GetVerticalFrameSize();
    // The answers' keys first, so that a narrow box cuts the arrows' hint.
    const std::string answers =
        keys({{"y", "yes"},
              {"n", "no"},
              {"enter", "answer"},
              {term::Symbols().left + "/" + term::Symbols().right, "choose"}});
    return centred(width, height,
                   dialog(stack({title.Render(term::Truncate(ui::Clean(confirm_->title), inner)),
                                 ui::Muted.Render(wrap(ui::Clean(confirm_->body), inner)),
                                 buttons(confirmYes_), term::Truncate(answers, inner)},
                                1, false, room, inner),
                          height));
  }
  if (secret_) {
    const int inner = dialogWidth(60, width);
    const int room = height - dialogFor(height).GetVerticalFrameSize();
    // The value is never cut: it is shown once (a long one wraps). The note gives way.
    return centred(
        width, height,
        dialog(stack({ui::Title.Render(term::Truncate(ui::Clean(secret_->title), inner)),
                      ui::Code.Bold().Render(term::Wrap(ui::Clean(secret_->value), inner)),
                      ui::Caution.Render(wrap(ui::Clean(secret_->note), inner)),
                      term::Truncate(keys({{"c", "copy"}, {"enter", "done"}}), inner)},
                     2, false, room, inner),
               height));
  }
  if (help_) return centred(width, height, helpView());

  const Page& page = *pages_[static_cast<size_t>(active_)];
  if (!s_->me && page.name() != "account") {
    if (!meErr_.empty()) {
      std::string failure = term::JoinHorizontal(
          term::Position::Top,
          {ui::Bad.Render(term::Symbols().cross) + " ", wrap(ui::Clean(meErr_), 60)});
      return centred(
          width, height,
          failure + "\n\n" + keys({{"ctrl+r", "try again"}, {"a", "accounts"}, {"q", "quit"}}));
    }
    return centred(width, height,
                   ui::Muted.Render("Loading your organization" + term::Symbols().ellipsis));
  }
  return pages_[static_cast<size_t>(active_)]->view(*s_, width, height);
}

std::string App::header(int width) const {
  std::string left = " " + ui::Logo();
  std::string right;
  if (s_ && s_->me) {
    const std::string sep = " " + term::Symbols().sep + " ";
    right = ui::Title.Render(ui::Clean(s_->me->TenantName)) +
            ui::Muted.Render(sep + ui::Clean(s_->me->PlanName) + sep + ui::Clean(s_->me->Email)) +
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
  const bool short_ = h_ < kShortScreen;
  return top + (short_ ? "\n" : "\n\n") + term::Truncate(tabs, width) + "\n" +
         ruleStyle.Render(repeat(term::Symbols().hline, width)) + (short_ ? "" : "\n");
}

int App::tabLine() const { return h_ < kShortScreen ? 1 : 2; }

std::vector<std::string> App::footerKeys() const {
  if (form_ || confirm_ || secret_ || help_ || !s_ || pages_.empty()) return {};
  const Page& page = *pages_[static_cast<size_t>(active_)];
  if (page.capturing()) return {"enter", "esc", "ctrl+c"};
  std::vector<std::string> out;
  for (const auto& h : page.hints(*s_)) out.push_back(h.key);
  out.insert(out.end(), {"?", "q"});
  return out;
}

std::string App::footer(int width) const {
  std::string status;
  std::string loading;
  for (const auto& label : inFlight()) {
    loading += loading.empty() ? term::Symbols().busy + " " : " " + term::Symbols().sep + " ";
    loading += label;
  }
  if (!busy_.empty()) {
    status = ui::Accent.Render(term::Symbols().busy + " " + ui::Clean(busy_));
  } else if (!toast_.text.empty()) {
    const std::string mark = toast_.bad       ? ui::Bad.Render(term::Symbols().cross)
                             : toast_.refused ? ui::Caution.Render("!")
                                              : ui::Good.Render(term::Symbols().check);
    status = mark + " " + ui::Clean(toast_.text);
    // What is still loading shows after the toast.
    if (!loading.empty()) {
      status += ui::Faint.Render("  " + term::Symbols().sep + "  ") +
                ui::Accent.Render(ui::Clean(loading));
    }
  } else if (opening_) {
    status = keys({{"esc", "cancel"}});
  } else if (!loading.empty()) {
    status = ui::Accent.Render(ui::Clean(loading));
  } else if (form_) {
    status = keys({{"enter", "next"}, {"shift+tab", "back"}, {"esc", "cancel"}});
  } else if (!confirm_ && !secret_ && !help_ && s_ && !pages_.empty() &&
             pages_[static_cast<size_t>(active_)]->capturing()) {
    // Letters type into the filter now: the page's keys would mislead.
    const term::SymbolSet& g = term::Symbols();
    status = keys({{"enter", "keep filter"},
                   {"esc", "clear filter"},
                   {g.up + g.down, "keep filter and move"},
                   {"ctrl+c", "quit"}});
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
  return ruleStyle.Render(repeat(term::Symbols().hline, width)) + "\n " +
         cell(status, std::max(0, width - 2));
}

int App::helpRoom() const {
  const int body = bodyLines(h_);
  return std::max(2, body - dialogFor(body).GetVerticalFrameSize());
}

std::string App::helpView() const {
  const int body = bodyLines(h_);
  const int inner = dialogWidth(kMaxContentWidth, std::min(w_, kMaxContentWidth));
  std::vector<std::string> lines = term::Lines(ScrollWindow(helpLines(), helpRoom(), helpOffset_));
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += term::Truncate(lines[i], inner);
  }
  return dialogFor(body).Render(text);
}

std::vector<std::string> App::helpLines() const {
  std::vector<std::string> lines = {ui::AccentBold.Render("Keys"), ""};
  for (const auto& p : pages_) lines.push_back(helpRow(p->shortcut(), "go to " + p->name()));
  lines.push_back(
      helpRow("tab " + term::Symbols().left + "/" + term::Symbols().right, "next / previous tab"));
  lines.push_back(helpRow(term::Symbols().up + "/" + term::Symbols().down, "move"));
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
  // Wrapped to a narrow box rather than cut: it names where to go next.
  const int inner = dialogWidth(kMaxContentWidth, std::min(w_, kMaxContentWidth));
  for (const auto& line :
       term::Lines(term::Wrap("Every action also exists as a command: tallybrook --help", inner))) {
    lines.push_back(ui::Faint.Render(line));
  }
  return lines;
}

}  // namespace tallybrook::tui
