#include "commands/suggest.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/quote.h"

namespace tallybrook::commands {
namespace {

// Edits (insert, delete, replace, swap two neighbours) between a and b: "shwo" is one from
// "show".
size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Of candidates (name, what to say), the one closest to word.
std::string closest(const std::string& word,
                    const std::vector<std::pair<std::string, std::string>>& candidates) {
  const std::string typed = base::ToLower(word);
  std::string best;
  // Two edits turn most short words into another ("nope" into "open"): they need to be closer.
  size_t bestDistance = typed.size() <= 4 ? 2 : 3;
  for (const auto& [name, say] : candidates) {
    size_t d = distance(typed, name);
    if (typed.size() >= 2 && base::StartsWith(name, typed)) d = std::min<size_t>(d, 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = say;
    }
  }
  return best;
}

}  // namespace

std::string closestCommand(const Command& group, const std::string& word) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& c : group.Children()) {
    names.emplace_back(c->Name(), c->Name());
    for (const auto& a : c->Definition().aliases) names.emplace_back(a, c->Name());
  }
  return closest(word, names);
}

std::string closestFlag(const Command& cmd, const std::string& typed) {
  if (!base::StartsWith(typed, "--")) return "";
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& f : cmd.Flags()) names.emplace_back(f.name, "--" + f.name);
  for (const char* global : {"json", "account", "server", "help"}) {
    names.emplace_back(global, std::string("--") + global);
  }
  return closest(typed.substr(2), names);
}

}  // namespace tallybrook::commands
