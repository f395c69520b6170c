#include "tui/styles.h"

#include "term/symbols.h"

namespace tallybrook::tui {

std::string banner() {
  using ui::Accent;
  // A framed dot with a stroke out of each side: the middle line's side pieces reach one cell
  // past the frame above and below, so the emblem reads as one shape once centred.
  const term::SymbolSet& g = term::Symbols();
  std::string rule;
  for (int i = 0; i < 5; ++i) rule += g.hline;
  std::string out;
  out += Accent.Render(g.topLeft + rule + g.topRight) + "\n";
  out += Accent.Render(g.hline + g.teeRight) + ui::AccentBold.Render("  " + g.dot + "  ") +
         Accent.Render(g.teeLeft + g.hline) + "\n";
  out += Accent.Render(g.bottomLeft + rule + g.bottomRight) + "\n";
  out += "\n";
  out += ui::Title.Render("t a l l y b r o o k");
  return out;
}

}  // namespace tallybrook::tui
