#include "ui/palette.h"

namespace tallybrook::ui {

std::string Logo() { return AccentBold.Render("●") + " " + Title.Render("tallybrook"); }

}  // namespace tallybrook::ui
