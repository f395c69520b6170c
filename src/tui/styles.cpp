#include "tui/styles.h"

namespace tallybrook::tui {

std::string banner() {
  using ui::Accent;
  // A framed dot with a stroke out of each side: the middle line's side pieces reach one cell
  // past the frame above and below, so the emblem reads as one shape once centred.
  std::string out;
  out += Accent.Render("╭─────╮") + "\n";
  out += Accent.Render("─┤") + ui::AccentBold.Render("  ●  ") + Accent.Render("├─") + "\n";
  out += Accent.Render("╰─────╯") + "\n";
  out += "\n";
  out += ui::Title.Render("t a l l y b r o o k");
  return out;
}

}  // namespace tallybrook::tui
