#pragma once

#include <string>
#include <vector>

#include "term/keys.h"

// Boxes taller than the screen: a window of their lines with a mark that there is more.
namespace tallybrook::tui {

// The lines from offset on that fit in room lines. When not all fit, the last line of the
// window is a mark that says which way there is more; offset is clamped to the lines.
std::string ScrollWindow(const std::vector<std::string>& lines, int room, int offset);

// The offset after a scrolling key (up, down, pgup, pgdown, home, end, the wheel's
// "wheelup"/"wheeldown"), clamped for lines shown in room lines; empty when the key does not
// scroll.
bool ScrollKey(const std::string& key, int lines, int room, int& offset);

// The lines of a block that fit in room lines, keeping its end (where a form has its error
// and its keys) and marking that there is more above.
std::string KeepEnd(const std::string& block, int room);

}  // namespace tallybrook::tui
