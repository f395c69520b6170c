#pragma once

#include "term/form.h"

namespace tallybrook::ui {

// The theme of every form and yes/no question of the program, in the palette's colours.
// A new theme on each call; apply it to the form and to each of its groups.
term::Theme FormTheme();

}  // namespace tallybrook::ui
