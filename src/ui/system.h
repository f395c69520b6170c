#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"

namespace tallybrook::ui {

// Hands an http or https URL to the system's URL handler (xdg-open; open on macOS;
// rundll32 url.dll,FileProtocolHandler on Windows) and returns once it has started,
// without waiting for it. Fails when no handler is found or it cannot be started. Other
// schemes are refused: the handler would launch whatever program the scheme names.
base::Result<void> OpenURL(std::string_view url);
// The same, with PATH taken from env.
base::Result<void> OpenURL(std::string_view url, const base::Env& env);

enum class CopyOutcome {
  Clipboard,  // a clipboard program took the text
  Terminal,   // the OSC 52 sequence went to the terminal, which may or may not act on it
  NotCopied,  // no program took it and err is not a terminal
};

// Puts text on the system clipboard (wl-copy under Wayland, xclip or xsel under X11,
// pbcopy, clip.exe; PATH, WAYLAND_DISPLAY and DISPLAY taken from env), or, failing that,
// writes the OSC 52 clipboard sequence to err, but only when err is a terminal: in a file or
// a pipe the sequence would just be the text in clear.
CopyOutcome Copy(std::string_view text, std::ostream& err, bool errIsTerminal,
                 const base::Env& env);

// The full path of an executable named name in the colon-separated path list, or empty.
std::string FindExecutable(std::string_view name, std::string_view path);

// The OSC 52 sequence that asks the terminal to put text on the clipboard.
std::string OSC52(std::string_view text);

}  // namespace tallybrook::ui
