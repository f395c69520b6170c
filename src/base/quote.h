#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallybrook::base {

// The value in double quotes with backslash escapes, as messages show what the user typed:
// quotes and backslashes escaped, control characters and invalid UTF-8 written as escapes.
std::string Quote(std::string_view s);

// Messages echo outside text (a server's detail, what the user typed) at most this many code
// points long, so one overlong value cannot bury the rest of the message.
inline constexpr size_t kMaxEcho = 200;

// The text cut to at most max code points, the last of them "…" when it was cut.
std::string Clip(std::string_view s, size_t max = kMaxEcho);
// The text on one line: every run of line breaks becomes one blank.
std::string OneLine(std::string_view s);
// Quote of what the user typed, clipped: for echoing input back in an error.
std::string QuoteInput(std::string_view s);

// Text lower-cased / upper-cased byte by byte (ASCII letters only).
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// White space trimmed from both ends.
std::string_view Trim(std::string_view s);
bool EqualFold(std::string_view a, std::string_view b);  // ASCII case-insensitive
bool StartsWith(std::string_view s, std::string_view prefix);

}  // namespace tallybrook::base
