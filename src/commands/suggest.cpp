#include "commands/suggest.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/quote.h"

namespace tallybrook::commands {
namespace {

// Edit distance, for suggesting the command the user meant.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string closestCommand(const Command& group, const std::string& word) {
  const std::string typed = base::ToLower(word);
  std::string best;
  size_t bestDistance = 3;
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
