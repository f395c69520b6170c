#include "base/json_flat.h"

#include <cstring>

namespace tallybrook::base::json {
namespace {

// Whether the text at p, of n bytes, starts with key in quotes.
bool quotedAt(const char* p, size_t n, std::string_view key) {
  const size_t size = key.size();
  return n >= size + 2 && p[0] == '"' && p[size + 1] == '"' &&
         std::memcmp(p + 1, key.data(), size) == 0;
}

}  // namespace

size_t ReadFlatObject(std::string_view text, FlatMember* members, size_t max, size_t& count,
                      const FlatKeys* keys) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  count = 0;
  auto skipBlanks = [&] {
    while (i < n && isBlank(p[i])) ++i;
  };
  // A text with no escape and no control byte; i moves past its closing quote.
  auto readText = [&](std::string_view& out) {
    if (i >= n || p[i] != '"') return false;
    const size_t start = ++i;
    i = stringRunEnd(p, i, n);
    if (i >= n || p[i] != '"') return false;
    out = std::string_view(p + start, i - start);
    ++i;
    return true;
  };
  if (n == 0 || p[0] != '{') return 0;
  ++i;
  skipBlanks();
  if (i < n && p[i] == '}') return i + 1;
  // An expected key is matched with its quotes where it stands, without a scan: it holds no
  // quote or backslash, so the quote after it ends the key. After a member with an expected
  // key, the key after that one is tried first.
  size_t next = 0;
  const size_t known = keys != nullptr ? keys->size() : 0;
  auto readKey = [&](FlatMember& m) {
    if (next < known && quotedAt(p + i, n - i, (*keys)[next])) {
      const size_t size = (*keys)[next].size();
      m.key = std::string_view(p + i + 1, size);
      m.expected = next++;
      i += size + 2;
      return true;
    }
    if (!readText(m.key)) return false;
    m.expected = FlatMember::kUnexpected;
    for (size_t k = 0; k < known; ++k) {
      if ((*keys)[k] == m.key) {
        m.expected = k;
        next = k + 1;
        break;
      }
    }
    return true;
  };
  for (;;) {
    if (count == max) return 0;
    FlatMember& m = members[count++];
    if (!readKey(m)) return 0;
    skipBlanks();
    if (i >= n || p[i] != ':') return 0;
    ++i;
    skipBlanks();
    if (i < n && p[i] == '"') {
      std::string_view value;
      if (!readText(value)) return 0;
      m.text = value;
    } else if (n - i >= 4 && std::memcmp(p + i, "null", 4) == 0) {
      m.text.reset();
      i += 4;
    } else {
      return 0;
    }
    skipBlanks();
    if (i >= n) return 0;
    if (p[i] == '}') return i + 1;
    if (p[i] != ',') return 0;
    ++i;
    skipBlanks();
  }
}

}  // namespace tallybrook::base::json
