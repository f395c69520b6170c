/*
 * Pretty-prints a streamed body a character at a time: Feed settles once, from the first non-blank
 * character, whether the body is JSON or plain text, and in JSON mode token runs a small state
 * machine whose bracket stack gives the indent, two spaces per level. Strings and bare scalars
 * wait in tokenText_ only until they end; Finish flushes what is left and closes with a newline.
 */
#include "commands/json_view.h"

#include "term/text.h"
#include "ui/palette.h"

namespace tallybrook::commands {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool structural(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
}

// Every bare token: "null" muted, any other (numbers, true, false) in the caution colour.
std::string scalar(const std::string& text) {
  if (text == "null") return ui::Muted.Render(text);
  return ui::Caution.Render(term::Sanitize(text));
}

}  // namespace

void JsonView::newline(std::string& out) const {
  out += '\n';
  out.append(stack_.size() * 2, ' ');
}

void JsonView::flushScalar(std::string& out) {
  if (tokenText_.empty()) return;
  out += scalar(tokenText_);
  tokenText_.clear();
}

// Example: {"a":1} becomes "{", a newline with two spaces, the key in accent, ": ", 1, then "}" on
// a line at no indent; input whitespace only ends a scalar and is never copied.
void JsonView::token(std::string& out, char c) {
  if (inString_) {
    tokenText_ += c;
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
      const std::string shown = term::Sanitize(tokenText_);
      out += stringIsKey_ ? ui::Accent.Render(shown) : ui::Good.Render(shown);
      tokenText_.clear();
    }
    return;
  }
  if (blank(c)) {
    flushScalar(out);
    return;
  }
  const bool closing = c == '}' || c == ']';
  // The newline after an opening bracket waits for its first content, so an empty {} or [] stays
  // on one line.
  if (opened_ && !closing) newline(out);
  if (opened_ && closing) {
    opened_ = false;
    if (!stack_.empty()) stack_.pop_back();
    out += c;
    atKey_ = false;
    return;
  }
  opened_ = false;
  if (structural(c)) {
    flushScalar(out);
    switch (c) {
      case '{':
      case '[':
        out += c;
        stack_.push_back(c);
        atKey_ = c == '{';
        opened_ = true;
        break;
      case '}':
      case ']':
        if (!stack_.empty()) stack_.pop_back();
        newline(out);
        out += c;
        atKey_ = false;
        break;
      case ',':
        out += ',';
        newline(out);
        atKey_ = !stack_.empty() && stack_.back() == '{';
        break;
      case ':':
        out += ": ";
        atKey_ = false;
        break;
    }
    return;
  }
  if (c == '"') {
    flushScalar(out);
    inString_ = true;
    stringIsKey_ = expectingKey();
    tokenText_ = "\"";
    return;
  }
  tokenText_ += c;
}

std::string JsonView::Feed(std::string_view piece) {
  std::string out;
  if (mode_ == Mode::Start) {
    // The first non-blank character of the whole body picks the mode; a piece of only blanks
    // leaves it undecided and shows nothing.
    size_t i = 0;
    while (i < piece.size() && blank(piece[i])) ++i;
    if (i == piece.size()) return out;
    const char c = piece[i];
    mode_ = (c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
             c == 'f' || c == 'n')
                ? Mode::Json
                : Mode::Plain;
    piece.remove_prefix(i);
  }
  if (mode_ == Mode::Plain) {
    out = term::Sanitize(piece, true);
  } else {
    out.reserve(piece.size() * 2);
    for (char c : piece) token(out, c);
  }
  if (!out.empty()) {
    any_ = true;
    endsInNewline_ = out.back() == '\n';
  }
  return out;
}

std::string JsonView::Finish() {
  std::string out;
  if (inString_) {
    out += term::Sanitize(tokenText_);
    tokenText_.clear();
    inString_ = false;
  }
  flushScalar(out);
  if (!out.empty()) any_ = true, endsInNewline_ = false;
  if (any_ && !endsInNewline_) out += '\n';
  return out;
}

}  // namespace tallybrook::commands
