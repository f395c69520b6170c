#pragma once

#include <string>
#include <vector>

#include "term/text.h"

// Layout helpers shared by the fields and groups of forms.
namespace term::formtext {

// The parts that are not empty, one per line.
inline std::string joinLines(const std::vector<std::string>& parts) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!first) out += '\n';
    out += p;
    first = false;
  }
  return out;
}

// Wrapped to width cells; unbounded (as it is) for 0.
inline std::string wrapTo(const std::string& s, int width) {
  return width > 0 ? Wrap(s, width) : s;
}

}  // namespace term::formtext
