/*
 * Helpers that tabs and actions use to build messages and commands. failed maps a request's error
 * either to an expired session or to a red toast. copyThen picks which message to yield depending
 * on whether a clipboard tool took the text. The remaining helpers build form checks and format
 * hints and text blocks.
 */
#include "tui/messages.h"

#include "api/client.h"
#include "base/quote.h"
#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"

namespace tallybrook::tui {

term::Cmd now(term::Msg msg) { return term::Emit(std::move(msg)); }

const term::Msg* nowMsg(const term::Cmd& cmd) { return term::Emitted(cmd); }

term::Msg failed(const base::Error& err) {
  if (api::IsUnauthorized(err)) return ExpiredMsg{};
  return ToastMsg{.text = err.Text(), .bad = true};
}

term::Cmd toast(std::string text) { return now(ToastMsg{.text = std::move(text)}); }

term::Cmd refusal(std::string text) {
  return now(ToastMsg{.text = std::move(text), .refused = true});
}

term::Cmd busy(std::string text) { return now(BusyMsg{.text = std::move(text)}); }

term::Msg copyThen(const World& world, std::string_view text, term::Msg then, term::Msg sent) {
  std::string sequence = world.copy(text);
  // An empty sequence means a clipboard tool took the text, so only `then` is yielded.
  if (sequence.empty()) return then;
  // Otherwise the terminal's sequence is sent as a raw message, batched with `sent`.
  return term::BatchMsg{
      {[sequence]() -> term::Msg { return term::RawMsg{sequence}; }, [sent]() { return sent; }}};
}

term::Validator required(std::string label) {
  return [label = std::move(label)](const std::string& text) -> base::Result<void> {
    // Text made only of spaces counts as blank.
    if (base::Trim(text).empty()) return base::Error(label + " is required");
    return {};
  };
}

std::string keys(const std::vector<Hint>& hints) {
  // Built once and reused by every call.
  static const std::string sep = ui::Faint.Render("  " + term::Symbols().sep + "  ");
  std::string out;
  for (size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) out += sep;
    out += ui::Strong.Render(hints[i].key);
    out += ' ';
    out += ui::Muted.Render(hints[i].label);
  }
  return out;
}

std::string wrap(std::string_view text, int width) {
  return term::PadRight(term::Wrap(text, width), width);
}

std::string indentBreaks(std::string_view block) {
  std::string out;
  out.reserve(block.size() + 64);
  for (char c : block) {
    out += c;
    // For example, "a\nb" becomes "a\n b".
    if (c == '\n') out += ' ';
  }
  return out;
}

}  // namespace tallybrook::tui
