// Sanitizing outside text: the result holds no control character, escape sequence, C1 control
// bidirectional control or invalid UTF-8 (newlines only when kept), clean text comes back
// unchanged, and sanitizing twice changes nothing.
#include "fuzz.h"
#include "term/text.h"
#include "ui/text.h"

namespace {

// Whether s is valid UTF-8 with nothing a terminal would act on.
bool clean(std::string_view s, bool newlines) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && !(newlines && c == '\n')) || c == 0x7f) return false;
      ++i;
      continue;
    }
    size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (len == 0 || c > 0xf4 || i + len > s.size()) return false;
    uint32_t cp = c & (0x7f >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (cp < 0xa0) return false;  // C1 controls
    // Bidirectional embeddings, overrides and isolates, which can reorder what is shown.
    if ((cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  for (bool newlines : {false, true}) {
    const std::string once = term::Sanitize(s, newlines);
    FUZZ_CHECK(clean(once, newlines), fuzz::Show(s) + " gave " + fuzz::Show(once));
    FUZZ_CHECK(term::Sanitize(once, newlines) == once, fuzz::Show(s));
    if (clean(s, newlines))
      FUZZ_CHECK(once == s, fuzz::Show(s) + " changed to " + fuzz::Show(once));
  }
  FUZZ_CHECK(tallybrook::ui::Clean(s) == term::Sanitize(s), fuzz::Show(s));
  return 0;
}
