#pragma once

#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The bytes of a JSON text as the list stream, the flat reader and the writer look at them.
namespace tallybrook::base::json {

// Whether a byte stands for itself inside a JSON string: not a quote, a backslash or a control
// byte.
constexpr bool StandsForItself(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// The blanks that may stand between the parts of a JSON text.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

#ifdef __SSE2__
// One bit for each of the sixteen bytes that a JSON text cannot hold as it is: a quote, a
// backslash or a control byte, and with html also <, > and &.
[[gnu::always_inline]] inline unsigned escapeMask(__m128i block, bool html) {
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  // A control byte is one whose unsigned maximum with 0x1f is 0x1f.
  __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                            _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                               _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl));
  if (html) {
    marks =
        _mm_or_si128(marks, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                                         _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')),
                                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('&')))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#endif

// The first position from i on (n at the latest) of a quote, a backslash or a control byte:
// inside a string, the end of the run of bytes that stand for themselves. Sixteen bytes at a
// time where the processor has SSE2 (every x86-64 one), never reading at or past n.
inline size_t stringRunEnd(const char* p, size_t i, size_t n) {
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const unsigned hits =
        escapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), false);
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  while (i < n && StandsForItself(p[i])) ++i;
  return i;
}

}  // namespace tallybrook::base::json
