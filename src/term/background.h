#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/env.h"

namespace term {

// Whether an OSC 11 answer found in reply ("\x1b]11;rgb:RRRR/GGGG/BBBB" ended by BEL or
// ST, 1 to 4 hex digits per channel) names a dark colour; empty when there is none.
std::optional<bool> ParseBackgroundReply(std::string_view reply);

// COLORFGBG ("fg;bg" or "fg;extra;bg"): dark for background 0-6 or 8, light for 7 or 15,
// empty otherwise.
std::optional<bool> DarkFromColorFGBG(std::string_view value);

// Asks the controlling terminal for its background (OSC 11, then DA1 so that a terminal
// ignoring OSC 11 answers at once) in raw mode and reads until the DA1 answer or the
// timeout. Empty when there is no controlling terminal, the process is in the background,
// or no colour came back.
std::optional<bool> QueryDarkBackground(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(100));

// The default background detector: the terminal's answer when output is a terminal, else
// COLORFGBG, else dark.
bool DetectDarkBackground(const tallybrook::base::Env& env, bool outputIsTerminal);

}  // namespace term
