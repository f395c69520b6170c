#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace tallybrook::ui {

// Outside text (from the service or the config file) with control characters and escape
// sequences made visible, ready to be styled. Where sanitizing happens:
//   - builders that style plain text themselves clean it: Status, Hint, Terms, PolicyText,
//     Mask, Card's title and labels, Table's headers;
//   - text that may already carry our styling is passed through untouched: the messages of
//     Success/Warn/Info, Card values and Table body cells. Callers put Clean() around the
//     outside values they put into those.
std::string Clean(std::string_view s);

// "● word" lower-cased, in Good (UP, VALID, ACTIVE), Bad (DOWN, EXPIRED, REVOKED), Caution
// (DISABLED, EXPIRING, SUSPENDED) or Muted (anything else); the word in any case.
std::string Status(std::string_view word);
// "✓ msg", "! msg", "› msg": the glyph styled (Good, Caution, Muted), the message as given.
std::string Success(std::string_view msg);
std::string Warn(std::string_view msg);
std::string Info(std::string_view msg);
// Muted "label " followed by the command in Code.
std::string Hint(std::string_view label, std::string_view command);

// One row of a card: label and value (the value may be styled).
struct Pair {
  std::string K;
  std::string V;
};
// A rounded, bordered box: the title (if any) in Title, then "label  value" lines with the
// labels padded to the widest and muted; two spaces of padding left and right.
std::string Card(std::string_view title, const std::vector<Pair>& pairs);
// How a table fits the room it has: when its lines would be wider than width, the flexible
// columns give up cells (the widest first, never below a few cells) and their cells, header
// included, are cut with "…", so every row stays one line. A width of 0 never cuts.
struct TableFit {
  int width = 0;
  std::vector<size_t> flexible;  // column indexes
};
// A borderless table: bold muted headers, every cell left-aligned and padded to its column's
// widest cell plus three spaces; body cells as given; no line ends in blanks and there is no
// trailing line break.
std::string Table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows, const TableFit& fit = {});

// Relative time: "—" for the zero time, "just now", "5m ago", "in 3d", ... "2y ago".
std::string Ago(const base::Time& t);
std::string Ago(const base::Time& t, const base::Time& now);
// "5 Mar 2025" in local time; "never" when absent or zero.
std::string Date(const std::optional<base::Time>& t);
std::string Date(const base::Time& t);
// Remaining time: "unknown" (zero), "expired" (Bad), "59m left" (Caution), "72h left".
std::string Until(const base::Time& t);
std::string Until(const base::Time& t, const base::Time& now);

// "Subscription · 2 machines", "Trial · 1 machine", "Perpetual · unlimited machines".
std::string Terms(std::string_view type, std::optional<int64_t> machines);
// Terms, " · ", then "%d days" or "never expires".
std::string PolicyText(std::string_view type, std::optional<int64_t> machines,
                       std::optional<int64_t> durationDays);
// Lower-cased with the first byte upper-cased.
std::string titleCase(std::string_view s);
// Every hyphen-separated group but the first replaced by as many "X" as it has bytes.
std::string Mask(std::string_view key);

}  // namespace tallybrook::ui
