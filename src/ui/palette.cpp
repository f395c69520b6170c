/*
 * Builds the logo line from the palette's accent and title styles.
 */
#include "ui/palette.h"

#include "term/symbols.h"

namespace tallybrook::ui {

std::string Logo() {
  return AccentBold.Render(term::Symbols().dot) + " " + Title.Render("tallybrook");
}

}  // namespace tallybrook::ui
