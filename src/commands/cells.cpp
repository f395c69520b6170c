/*
 * Builds styled table cells: keys masked unless revealed, customer and product-policy pairs, and
 * empty-state lines. It also provides UTF-8 helpers that count characters by their lead bytes.
 */
#include "commands/cells.h"

#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {

std::string keyCell(std::string_view key, bool reveal) {
  return ui::Code.Render(reveal ? ui::Clean(key) : ui::Mask(key));
}

std::string customerCell(std::string_view name, std::string_view email) {
  if (name.empty()) return ui::Clean(email);
  return ui::Clean(name) + ui::Muted.Render(" <" + ui::Clean(email) + ">");
}

std::string productPolicyCell(std::string_view productName, std::string_view policyName) {
  return ui::Clean(productName) + ui::Muted.Render(" › " + ui::Clean(policyName));
}

std::vector<std::string> nothingYet(std::string info, std::string hintLabel, std::string command) {
  return {ui::Info(info), ui::Hint(hintLabel, command)};
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  // Counts bytes not of the form 10xxxxxx, so "é" (two bytes) counts as 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string cutRunes(std::string_view s, size_t max) {
  // max 0 means no limit. Otherwise max-1 characters are kept and "…" is added, so "abcdef" with 4
  // gives "abc…".
  if (max == 0 || runeCount(s) <= max) return std::string(s);
  size_t kept = 0;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (kept == max - 1) break;
      ++kept;
    }
  }
  return std::string(s.substr(0, i)) + "…";
}

std::string padRunes(std::string_view s, size_t width) {
  std::string out(s);
  const size_t n = runeCount(s);
  // Pads by character count, not by display width.
  if (n < width) out.append(width - n, ' ');
  return out;
}

}  // namespace tallybrook::commands
