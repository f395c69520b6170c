/*
 * Holds two fixed symbol sets, each built once on first call, and a process-wide flag that chooses
 * which one Symbols returns. The ASCII set uses multi-character strings for some entries, so
 * layouts must measure the set actually chosen.
 */
#include "term/symbols.h"

#include <atomic>

namespace term {

const SymbolSet& UnicodeSymbols() {
  // A function-local static is initialised on first use in a thread-safe way, so other static
  // initialisers may call this.
  static const SymbolSet g{
      .ellipsis = "\u2026",
      .dot = "\u25cf",
      .sep = "\u00b7",
      .chevron = "\u203a",
      .check = "\u2713",
      .cross = "\u2717",
      .bullet = "\u2022",
      .busy = "\u25cc",
      .none = "\u2014",
      .left = "\u2190",
      .right = "\u2192",
      .up = "\u2191",
      .down = "\u2193",
      .openQuote = "\u201c",
      .closeQuote = "\u201d",
      .hline = "\u2500",
      .vline = "\u2502",
      .topLeft = "\u256d",
      .topRight = "\u256e",
      .bottomLeft = "\u2570",
      .bottomRight = "\u256f",
      .teeLeft = "\u251c",
      .teeRight = "\u2524",
  };
  return g;
}

const SymbolSet& ASCIISymbols() {
  static const SymbolSet g{
      .ellipsis = "...",
      .dot = "*",
      .sep = "-",
      .chevron = ">",
      .check = "+",
      .cross = "x",
      .bullet = "*",
      .busy = "~",
      .none = "-",
      .left = "<-",
      .right = "->",
      .up = "^",
      .down = "v",
      .openQuote = "\"",
      .closeQuote = "\"",
      .hline = "-",
      .vline = "|",
      .topLeft = "+",
      .topRight = "+",
      .bottomLeft = "+",
      .bottomRight = "+",
      .teeLeft = "+",
      .teeRight = "+",
  };
  return g;
}

namespace {
std::atomic<bool> gUnicode{true};
}

const SymbolSet& Symbols() {
  // Relaxed loads suffice here: the flag is a lone bool, and both sets are immutable.
  return gUnicode.load(std::memory_order_relaxed) ? UnicodeSymbols() : ASCIISymbols();
}
void SetUnicode(bool on) { gUnicode.store(on, std::memory_order_relaxed); }
bool Unicode() { return gUnicode.load(std::memory_order_relaxed); }

}  // namespace term
