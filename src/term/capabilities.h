#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace term {

// Whether a compiled terminfo entry (legacy or extended-number format) has cursor addressing
// ("cup"); empty when the bytes are not such an entry.
std::optional<bool> EntryHasCursorAddressing(std::string_view entry);

// The number of colours of the terminal named by TERM as its terminfo entry gives it; empty
// when the database has no entry for it or the entry names no number.
std::optional<int> TerminfoColors(const tallybrook::base::Env& env);

// The number of colours a compiled terminfo entry names; empty when it names none.
std::optional<int> EntryColors(std::string_view entry);

// Whether the terminal named by TERM can place the cursor, which a full-screen program needs:
// false for an empty TERM, "dumb", or an entry found in the terminfo database (TERMINFO,
// ~/.terminfo, TERMINFO_DIRS, then the system folders) without cursor addressing. A terminal
// the database does not know is given the benefit of the doubt.
bool CanAddressCursor(const tallybrook::base::Env& env);

// Whether the locale (LC_ALL, else LC_CTYPE, else LANG) asks for UTF-8. A locale that names
// no character set of its own ("C", "POSIX", "en_US.ISO-8859-1") does not; with none of the
// three set the terminal is taken to be UTF-8, as today's terminals are.
bool LocaleIsUTF8(const tallybrook::base::Env& env);

}  // namespace term
