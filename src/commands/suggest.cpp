#include "commands/suggest.h"

#include <algorithm>
#include <string_view>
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

}  // namespace

std::string closestCommand(const Command& group, const std::string& word) {
  const std::string typed = base::ToLower(word);
  std::string best;
  // Two edits turn most short words into another ("nope" into "open"): they need to be closer.
  size_t bestDistance = typed.size() <= 4 ? 2 : 3;
  for (const auto& c : group.Children()) {
    std::vector<std::string> names{c->Name()};
    names.insert(names.end(), c->Definition().aliases.begin(), c->Definition().aliases.end());
    for (const auto& n : names) {
      size_t d = distance(typed, n);
      if (typed.size() >= 2 && base::StartsWith(n, typed)) d = std::min<size_t>(d, 1);
      if (d < bestDistance) {
        bestDistance = d;
        best = c->Name();
      }
    }
  }
  return best;
}

}  // namespace tallybrook::commands
