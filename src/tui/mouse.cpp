// The mouse on the main screen: a click on a tab, a row, a key of the footer or of a dialog; the
// wheel in lists and in the help box.

#include <algorithm>
#include <string>
#include <vector>

#include "term/text.h"
#include "tui/app.h"
#include "tui/scroll.h"
#include "tui/table.h"

namespace tallybrook::tui {

namespace {

constexpr int kWheelRows = 3;

// The key of the hint under column x of a drawn line: hints read "key label" and are set apart
// by two blanks or more (and "·"), so it is the first word of the group x falls in.
std::string hintAt(const std::string& line, int x) {
  struct Word {
    std::string text;
    int from, to;  // cells [from, to)
  };
  std::vector<Word> words;
  int col = 0;
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
    const std::string cp = line.substr(i, n);
    const int w = term::Width(cp);
    if (cp == " ") {
      col += 1;
    } else {
      if (words.empty() || words.back().to != col) words.push_back({"", col, col});
      words.back().text += cp;
      words.back().to = col + w;
      col += w;
    }
    i += n;
  }
  size_t hit = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (x >= words[i].from && x < words[i].to) hit = i;
  }
  if (hit == words.size() || words[hit].text == "\u00b7" || words[hit].text == "-") return "";
  size_t first = hit;
  while (first > 0 && words[first - 1].to + 1 == words[first].from &&
         words[first - 1].text != "\u00b7") {
    --first;
  }
  return words[first].text;
}

term::KeyMsg keyNamed(const std::string& name) {
  const bool typed = name.size() == 1;
  return term::KeyMsg{name, typed ? name : std::string()};
}

}  // namespace

term::Cmd App::mouse(const term::KeyMsg& key) {
  const std::string& k = key.name;
  const bool wheel = k == "wheelup" || k == "wheeldown";
  if (help_) {
    if (wheel) {
      ScrollKey(k, static_cast<int>(helpLines().size()), helpRoom(), helpOffset_);
    } else {
      help_ = false;
    }
    return nullptr;
  }
  if (!s_ || pages_.empty() || form_) return nullptr;
  const int margin = std::max(0, (w_ - static_cast<int>(drawnWidth_)) / 2);
  const int x = key.x - margin;
  const int y = key.y;
  const std::string line = y >= 0 && y < static_cast<int>(drawn_.size())
                               ? term::StripANSI(drawn_[static_cast<size_t>(y)])
                               : std::string();
  const std::string hint =
      hintAt(line.substr(std::min(line.size(), static_cast<size_t>(margin))), x);
  if (confirm_ || secret_) {
    if (wheel) return nullptr;
    // A question's buttons ("Yes", "[Yes]" without colour) answer as their keys do.
    std::string answer = hint;
    if (confirm_ && (hint == "Yes" || hint == "[Yes]")) answer = "y";
    if (confirm_ && (hint == "No" || hint == "[No]")) answer = "n";
    const bool allowed =
        confirm_ ? answer == "y" || answer == "n" : answer == "c" || answer == "enter";
    return allowed ? handleKey(keyNamed(answer)) : nullptr;
  }
  Page& page = *pages_[static_cast<size_t>(active_)];
  if (wheel) {
    std::vector<term::Cmd> cmds;
    for (int i = 0; i < kWheelRows; ++i) {
      cmds.push_back(page.update(*s_, keyNamed(k == "wheelup" ? "up" : "down")));
    }
    return term::Batch(std::move(cmds));
  }
  if (y == tabLine()) {
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i]->shortcut() == hint) return goToIndex(static_cast<int>(i));
    }
    return nullptr;
  }
  if (y == static_cast<int>(drawn_.size()) - 1) {
    // A key of the footer: only one it shows.
    for (const auto& h : footerKeys()) {
      if (h == hint) return handleKey(keyNamed(hint));
    }
    return nullptr;
  }
  Table* list = page.list();
  if (list == nullptr || list->drawnTitle().empty()) return nullptr;
  for (int top = 0; top < static_cast<int>(drawn_.size()); ++top) {
    const std::string text = term::StripANSI(drawn_[static_cast<size_t>(top)]);
    if (text.find(list->drawnTitle()) == std::string::npos) continue;
    const int at = list->rowAt(y - top);
    if (at < 0) return nullptr;
    // A second click on the selected row opens it, as enter does.
    if (at == list->cursor() && !page.capturing()) return page.update(*s_, keyNamed("enter"));
    list->select(at);
    return nullptr;
  }
  return nullptr;
}

}  // namespace tallybrook::tui
