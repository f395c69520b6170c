#pragma once

#include <string>

namespace term {

// The symbols drawn around text. Terminals whose locale is not UTF-8 get the ASCII set, so
// the layout is measured with what is really drawn there.
struct SymbolSet {
  std::string ellipsis;  // a cut
  std::string dot;       // a status badge, the current item
  std::string sep;       // between items of a line
  std::string chevron;   // a path step, the selected row, a note
  std::string check;     // done, valid
  std::string cross;     // failed, invalid
  std::string bullet;    // a list item, a hidden character
  std::string busy;      // work under way
  std::string none;      // no value
  std::string left, right, up, down;
  std::string openQuote, closeQuote;
  std::string hline, vline;                                // a rule
  std::string topLeft, topRight, bottomLeft, bottomRight;  // round corners
  std::string teeLeft, teeRight;                           // ├ and ┤
};

const SymbolSet& UnicodeSymbols();
const SymbolSet& ASCIISymbols();

// The set in use, for the whole process; Unicode unless SetUnicode(false) was called (once at
// start-up, before other threads run).
const SymbolSet& Symbols();
void SetUnicode(bool on);
bool Unicode();

}  // namespace term
