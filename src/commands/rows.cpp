/*
 * Reads bulk input for issuing licences into IssueRow records, and plain lists of references into
 * ReferenceRow records. ReadIssueRows drops a leading byte-order mark and picks the format by the
 * first non-blank character: '{' means one JSON object per line, anything else means CSV whose
 * header names some of email, name, product and policy. The CSV is fed to libcsv line by line, so
 * each row keeps the line where it began. Mistakes within a row become that row's problem text,
 * while a malformed file or header fails the whole read.
 */
#include "commands/rows.h"

#include <csv.h>
#include <fmt/format.h>

#include <array>
#include <optional>

#include "base/json.h"
#include "base/quote.h"

namespace tallybrook::commands {
namespace {

constexpr std::array<const char*, 4> kColumns = {"email", "name", "product", "policy"};

std::string_view withoutBOM(std::string_view text) {
  if (base::StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

bool blankLine(std::string_view line) { return base::Trim(line).empty(); }

// Maps a kColumns index to its IssueRow field; any index above 2 lands on policy, so only indices
// from columnOf belong here.
std::string* member(IssueRow& row, size_t column) {
  switch (column) {
    case 0:
      return &row.email;
    case 1:
      return &row.name;
    case 2:
      return &row.product;
    default:
      return &row.policy;
  }
}

std::optional<size_t> columnOf(std::string_view name) {
  for (size_t i = 0; i < kColumns.size(); ++i) {
    // Matching ignores case and surrounding blanks, so " Email " finds column 0.
    if (base::EqualFold(base::Trim(name), kColumns[i])) return i;
  }
  return std::nullopt;
}

std::string expectedColumns() { return "email, name, product, policy"; }

// Calls each per line of text with its number and its bytes, line break included.
template <class Each>
void eachLine(std::string_view text, Each&& each) {
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t len = end == std::string_view::npos ? text.size() : end + 1;
    each(++number, text.substr(0, len));
    text.remove_prefix(len);
  }
}

// Gathers libcsv's callbacks: rows, with lines holding the starting line of each row at the same
// index, and fields holding the row in progress.
struct CsvRows {
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> lines;
  std::vector<std::string> fields;
  size_t line = 0;     // the line being read
  bool inRow = false;  // a row began and has not ended yet
  size_t rowStart = 0;
};

void onField(void* data, size_t len, void* ctx) {
  auto* c = static_cast<CsvRows*>(ctx);
  c->fields.emplace_back(data == nullptr ? "" : std::string(static_cast<const char*>(data), len));
}

void onRow(int, void* ctx) {
  auto* c = static_cast<CsvRows*>(ctx);
  c->rows.push_back(std::move(c->fields));
  c->lines.push_back(c->rowStart);
  c->fields.clear();
  c->inRow = false;
}

base::Result<CsvRows> parseCsv(std::string_view text) {
  csv_parser p;
  if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) return base::Error("could not read CSV");
  CsvRows c;
  std::optional<base::Error> broken;
  eachLine(text, [&](size_t number, std::string_view line) {
    if (broken) return;
    c.line = number;
    // A row's start is the first non-blank line seen outside a row; a quoted field spanning lines
    // keeps inRow set, so its continuation lines do not move it.
    if (!c.inRow && !blankLine(line)) {
      c.inRow = true;
      c.rowStart = number;
    }
    // Fewer bytes consumed than given means strict parsing rejected the line; only the first error
    // is kept and later lines are skipped.
    if (csv_parse(&p, line.data(), line.size(), onField, onRow, &c) != line.size()) {
      broken = base::Error(
          fmt::format("line {}: the CSV is malformed ({})", number, csv_strerror(csv_error(&p))));
    }
  });
  // Flushes a last row that has no trailing newline; a failure here, such as an unclosed quote, is
  // reported at that row's start line.
  if (!broken && csv_fini(&p, onField, onRow, &c) != 0) {
    broken = base::Error(
        fmt::format("line {}: the CSV is malformed ({})", c.rowStart, csv_strerror(csv_error(&p))));
  }
  csv_free(&p);
  if (broken) return *broken;
  return c;
}

base::Result<std::vector<IssueRow>> readCsv(std::string_view text) {
  TRY(CsvRows csv, parseCsv(text));
  if (csv.rows.empty()) return std::vector<IssueRow>{};
  std::vector<size_t> columns;
  std::vector<bool> seen(kColumns.size(), false);
  for (const auto& name : csv.rows.front()) {
    const auto column = columnOf(name);
    if (!column) {
      return base::Error(fmt::format("line {}: unknown column {} in the header (expected {})",
                                     csv.lines.front(), base::QuoteInput(name), expectedColumns()));
    }
    if (seen[*column]) {
      return base::Error(fmt::format("line {}: the column {} appears twice in the header",
                                     csv.lines.front(), kColumns[*column]));
    }
    seen[*column] = true;
    columns.push_back(*column);
  }
  // Only email is required; other columns may be absent and then stay empty in every row.
  if (!seen[0]) {
    return base::Error(fmt::format("line {}: the header has no email column (expected {})",
                                   csv.lines.front(), expectedColumns()));
  }
  std::vector<IssueRow> out;
  for (size_t r = 1; r < csv.rows.size(); ++r) {
    IssueRow row;
    row.line = csv.lines[r];
    const auto& fields = csv.rows[r];
    // A wrong field count becomes the row's problem, and the row is kept so it is reported
    // alongside the good ones.
    if (fields.size() != columns.size()) {
      row.problem =
          fmt::format("has {} fields where the header has {}", fields.size(), columns.size());
    } else {
      for (size_t i = 0; i < fields.size(); ++i) *member(row, columns[i]) = fields[i];
    }
    out.push_back(std::move(row));
  }
  return out;
}

IssueRow readJsonLine(size_t number, std::string_view line) {
  IssueRow row;
  row.line = number;
  auto doc = base::json::Parse(line);
  if (!doc || !doc->Root().IsObject()) {
    row.problem = "is not a JSON object";
    return row;
  }
  const base::json::Value root = doc->Root();
  for (const auto& [key, value] : root.Members()) {
    const auto column = columnOf(key);
    // Keys with surrounding blanks are refused, unlike CSV headers; case still does not matter.
    if (!column || base::Trim(key) != key) {
      row.problem = fmt::format("has an unknown key {} (expected {})", base::QuoteInput(key),
                                expectedColumns());
      return row;
    }
    if (value.IsNull()) continue;
    const auto text = value.AsString();
    if (!text) {
      row.problem = fmt::format("has a {} that is not a text", kColumns[*column]);
      return row;
    }
    *member(row, *column) = std::string(*text);
  }
  return row;
}

}  // namespace

base::Result<std::vector<IssueRow>> ReadIssueRows(std::string_view text) {
  text = withoutBOM(text);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::vector<IssueRow>{};
  if (text[first] != '{') return readCsv(text);
  std::vector<IssueRow> out;
  eachLine(text, [&out](size_t number, std::string_view line) {
    if (!blankLine(line)) out.push_back(readJsonLine(number, line));
  });
  return out;
}

std::vector<ReferenceRow> ReadReferences(std::string_view text) {
  std::vector<ReferenceRow> out;
  eachLine(withoutBOM(text), [&out](size_t number, std::string_view line) {
    // Blank lines are skipped but still counted, so each reference keeps its true line number.
    const std::string_view ref = base::Trim(line);
    if (!ref.empty()) out.push_back({number, std::string(ref)});
  });
  return out;
}

}  // namespace tallybrook::commands
