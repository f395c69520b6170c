#pragma once

#include <string>
#include <string_view>

namespace tallybrook::base {

// The value in double quotes with backslash escapes, as messages show what the user typed:
// quotes and backslashes escaped, control characters and invalid UTF-8 written as escapes.
std::string Quote(std::string_view s);

// Text lower-cased / upper-cased byte by byte (ASCII letters only).
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// White space trimmed from both ends.
std::string_view Trim(std::string_view s);
bool EqualFold(std::string_view a, std::string_view b);  // ASCII case-insensitive
bool StartsWith(std::string_view s, std::string_view prefix);

}  // namespace tallybrook::base
