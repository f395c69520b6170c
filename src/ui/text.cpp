/*
 * Turns the program's data into short styled strings for the terminal: status badges, message
 * prefixes, hints, bordered cards, aligned tables, times and licence wording. Outside text goes
 * through Clean where text.h says, and widths come from term::Width rather than from byte counts,
 * so the padding lines up.
 */
#include "ui/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/quote.h"
#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"

namespace tallybrook::ui {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Whole seconds from b to a, toward zero; exact also beyond the ±292 years a nanosecond
// count holds.
seconds between(const base::Time& a, const base::Time& b) {
  // A difference equal to either nanosecond limit is taken as out of range and recomputed from the
  // two Unix second counts.
  const nanoseconds d = a - b;
  if (d != nanoseconds::max() && d != nanoseconds::min()) {
    return std::chrono::duration_cast<seconds>(d);
  }
  return seconds(a.Unix() - b.Unix());
}

}  // namespace

std::string Clean(std::string_view s) { return term::Sanitize(s); }

// The word is cleaned before it is lower-cased, so the colour test and the badge see the same
// text; an empty word gives a muted dot.
std::string Status(std::string_view word) {
  const std::string lowerWord = base::ToLower(Clean(word));
  const std::string badge = term::Symbols().dot + " " + lowerWord;
  const std::string_view lower = lowerWord;
  const term::Style* style = &Muted;
  if (lower == "up" || lower == "valid" || lower == "active") {
    style = &Good;
  } else if (lower == "down" || lower == "expired" || lower == "revoked") {
    style = &Bad;
  } else if (lower == "disabled" || lower == "expiring" || lower == "suspended") {
    style = &Caution;
  }
  return style->Render(badge);
}

std::string Success(std::string_view msg) {
  return Good.Render(term::Symbols().check) + " " + std::string(msg);
}
std::string Warn(std::string_view msg) { return Caution.Render("!") + " " + std::string(msg); }
std::string Info(std::string_view msg) {
  return Muted.Render(term::Symbols().chevron) + " " + std::string(msg);
}

std::string Hint(std::string_view label, std::string_view command) {
  return Muted.Render(Clean(label) + " ") + Code.Render(Clean(command));
}

// Labels are cleaned and measured up front, so every label pads to the widest; e.g. "ID" beside
// "Customer" pads to 8 cells.
std::string Card(std::string_view title, const std::vector<Pair>& pairs) {
  std::vector<std::string> labels;
  labels.reserve(pairs.size());
  int labelWidth = 0;
  for (const auto& p : pairs) {
    labels.push_back(Clean(p.K));
    labelWidth = std::max(labelWidth, term::Width(labels.back()));
  }
  std::string body;
  if (!title.empty()) body = Title.Render(Clean(title));
  for (size_t k = 0; k < pairs.size(); k++) {
    // A line break comes before each row unless the row opens an untitled body, so there is no
    // blank first line; no title and no pairs give an empty box.
    if (k > 0 || !title.empty()) body.push_back('\n');
    body.append(Muted.Render(term::PadRight(labels[k], labelWidth)));
    body.append("  ");
    body.append(pairs[k].V);
  }
  static constexpr term::Style box =
      term::Style().Border(term::BorderKind::Rounded).BorderForeground(BorderColor).Padding(0, 2);
  return box.Render(body);
}

namespace {

// The columns' widths narrowed to fit: one cell at a time from the widest flexible column.
void narrow(std::vector<int>& widths, const std::vector<int>& floors, const TableFit& fit,
            int gap) {
  // A width of zero or less means no limit. total counts one gap between each pair of neighbouring
  // columns.
  if (fit.width <= 0 || widths.empty()) return;
  int total = gap * static_cast<int>(widths.size() - 1);
  for (int w : widths) total += w;
  // On a tie, the earlier-listed column gives up the cell. E.g. widths {10, 30, 20}, gap 3, width
  // 50, flexible {1, 2}: total 66; column 1 falls to 20 (total 56), then the two alternate down to
  // {10, 17, 17}, total 50.
  while (total > fit.width) {
    size_t widest = widths.size();
    for (size_t c : fit.flexible) {
      if (c >= widths.size() || widths[c] <= floors[c]) continue;
      if (widest == widths.size() || widths[c] > widths[widest]) widest = c;
    }
    if (widest == widths.size()) return;  // nothing left to give: the lines stay wide
    --widths[widest];
    --total;
  }
}

}  // namespace

std::string Table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows, const TableFit& fit) {
  static constexpr int kGap = 3;
  // A cut column keeps at least this many cells, so it still says something.
  static constexpr int kFloor = 8;
  static constexpr term::Style headerStyle = term::Style().Bold().Foreground(MutedColor);
  size_t columns = headers.size();
  for (const auto& r : rows) columns = std::max(columns, r.size());

  std::vector<std::string> head(columns);
  for (size_t c = 0; c < headers.size(); c++) head[c] = Clean(headers[c]);

  // Widths measured once per cell; the same numbers then drive the padding.
  std::vector<int> widths(columns, 0);
  std::vector<int> headWidths(columns, 0);
  for (size_t c = 0; c < columns; c++) {
    headWidths[c] = term::Width(head[c]);
    widths[c] = headWidths[c];
  }
  // Filled row by row and column by column. The body loop reads it back with k in the same order
  // and skips the same missing cells, so the two loops must change together.
  std::vector<int> cellWidths;
  size_t bytes = 0;
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); c++) {
      int w = term::Width(r[c]);
      cellWidths.push_back(w);
      widths[c] = std::max(widths[c], w);
      bytes += r[c].size();
    }
  }
  std::vector<int> floors(columns);
  for (size_t c = 0; c < columns; c++) {
    // A column narrower than kFloor cannot shrink at all: width 5 gives floor 5, width 30 gives
    // floor 8.
    floors[c] = std::min(widths[c], kFloor);
  }
  narrow(widths, floors, fit, kGap);
  size_t lineWidth = 0;
  for (int w : widths) lineWidth += static_cast<size_t>(w + kGap);

  std::string out;
  out.reserve(bytes + (rows.size() + 1) * (lineWidth + 1) + 64);
  // Padding is written only once something follows it on the line.
  size_t pending = 0;
  // Writes text of display width width, then owes the padding up to widths[c] plus the gap; a
  // zero-width cell writes nothing but still owes. E.g. widths {4, 6}: "ab" owes 4 - 2 + 3 = 5,
  // which "xyz" flushes before itself; its own 6 are dropped at the line end.
  auto cell = [&](const std::string& text, int width, size_t c) {
    if (width > 0) {
      out.append(pending, ' ');
      pending = 0;
      out.append(text);
    }
    pending += static_cast<size_t>(widths[c] + kGap - width);
  };
  for (size_t c = 0; c < columns; c++) {
    // A header wider than its narrowed column is cut to that width. An empty header stays
    // unstyled, so no bare escape codes are written.
    const bool cut = headWidths[c] > widths[c];
    const std::string text = cut ? term::Truncate(head[c], widths[c]) : head[c];
    cell(text.empty() ? text : headerStyle.Render(text), cut ? widths[c] : headWidths[c], c);
  }
  size_t k = 0;
  for (const auto& r : rows) {
    out.push_back('\n');
    // Whatever padding the previous line still owed is dropped.
    pending = 0;
    for (size_t c = 0; c < columns; c++) {
      if (c >= r.size()) continue;
      int w = cellWidths[k++];
      if (w > widths[c]) {
        cell(term::Truncate(r[c], widths[c]), widths[c], c);
      } else {
        cell(r[c], w, c);
      }
    }
  }
  return out;
}

std::string Ago(const base::Time& t) { return Ago(t, base::Time::Now()); }

std::string Ago(const base::Time& t, const base::Time& now) {
  if (t.IsZero()) return term::Symbols().none;
  const seconds d = between(now, t);
  const bool future = d.count() < 0;
  const seconds m = future ? -d : d;
  if (m < minutes(1)) return "just now";
  int64_t h = std::chrono::duration_cast<hours>(m).count();
  std::string amount;
  // Each unit is floored from the magnitude, and the sign only picks "in" or "ago": 150 s gives
  // "2m", 47 h 59 m gives "47h", 72 h gives "3d", 100 days (2400 h) gives 2400 / 24 / 30 = "3mo",
  // and 800 days gives "2y".
  if (m < hours(1)) {
    amount = fmt::format("{}m", std::chrono::duration_cast<minutes>(m).count());
  } else if (m < hours(48)) {
    amount = fmt::format("{}h", h);
  } else if (m < seconds(5184000)) {
    amount = fmt::format("{}d", h / 24);
  } else if (m < hours(730 * 24)) {
    amount = fmt::format("{}mo", h / 24 / 30);
  } else {
    amount = fmt::format("{}y", h / 24 / 365);
  }
  return future ? "in " + amount : amount + " ago";
}

std::string Date(const std::optional<base::Time>& t) {
  if (!t) return "never";
  return Date(*t);
}

std::string Date(const base::Time& t) {
  if (t.IsZero()) return "never";
  base::Time::Civil c = t.Local().Fields();
  return fmt::format("{} {} {}", c.day, kMonths[(c.month - 1) % 12], c.year);
}

std::string Until(const base::Time& t) { return Until(t, base::Time::Now()); }

std::string Until(const base::Time& t, const base::Time& now) {
  if (t.IsZero()) return "unknown";
  if (t <= now) return Bad.Render("expired");
  const seconds d = between(t, now);
  if (d >= hours(1)) {
    // Rounded to the nearest hour, halves up (d is positive here).
    int64_t h = std::chrono::duration_cast<hours>(d + minutes(30)).count();
    // E.g. 90 minutes plus 30 is 120, so "2h left"; 89 minutes gives 119, so "1h left". From an
    // hour up, the text is unstyled.
    return fmt::format("{}h left", h);
  }
  if (d < minutes(1)) return Caution.Render("under a minute left");
  return Caution.Render(fmt::format("{}m left", std::chrono::duration_cast<minutes>(d).count()));
}

// Only an ASCII first letter is raised, by 32. A digit, a symbol or a multibyte first character
// stays lower-cased.
std::string titleCase(std::string_view s) {
  std::string out = base::ToLower(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// The type is cleaned and title-cased, so "TRIAL" reads "Trial". Only exactly 1 takes the
// singular, so 0 reads "0 machines".
std::string Terms(std::string_view type, std::optional<int64_t> machines) {
  std::string t = titleCase(Clean(type));
  const std::string sep = " " + term::Symbols().sep + " ";
  if (!machines) return t + sep + "unlimited machines";
  if (*machines == 1) return t + sep + "1 machine";
  return fmt::format("{}{}{} machines", t, sep, *machines);
}

std::string PolicyText(std::string_view type, std::optional<int64_t> machines,
                       std::optional<int64_t> durationDays) {
  std::string duration = durationDays ? fmt::format("{} days", *durationDays) : "never expires";
  return Terms(type, machines) + " " + term::Symbols().sep + " " + duration;
}

// E.g. "ABCD-1234-ef" gives "ABCD-XXXX-XX". A key with no hyphen comes back whole, only cleaned.
std::string Mask(std::string_view key) {
  size_t hyphen = key.find('-');
  if (hyphen == std::string_view::npos) return Clean(key);
  std::string out = Clean(key.substr(0, hyphen));
  for (size_t i = hyphen; i < key.size(); i++) out.push_back(key[i] == '-' ? '-' : 'X');
  return out;
}

}  // namespace tallybrook::ui
