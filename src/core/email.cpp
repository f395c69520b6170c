/*
 * Checks only the shape of an e-mail address; no lookup is done.
 */
#include "core/email.h"

#include <algorithm>

namespace tallybrook::core {

bool LooksLikeEmail(std::string_view text) {
  const size_t at = text.find('@');
  // at == 0 refuses "@x" and at+1 == size refuses "x@"; bytes up to space, and DEL, count as
  // blanks or controls, while bytes of 0x80 and above pass.
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return false;
  if (text.find('@', at + 1) != std::string_view::npos) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= ' ' || b == 0x7f;
  });
}

}  // namespace tallybrook::core
