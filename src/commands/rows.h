#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The rows of a file for work on many licences at once.
namespace tallybrook::commands {

// One licence to issue, as a row of the file gave it.
struct IssueRow {
  size_t line = 0;  // where the row starts, from 1
  std::string email;
  std::string name;
  std::string product;
  std::string policy;
  std::string problem;  // why the row cannot be used; empty when it can
};

// The rows of CSV with a header (email, and optionally name, product and policy, in any order
// and case) or of JSON lines (one object per line with the same keys), told apart by the first
// character. A row that does not fit the header or is no such object keeps its line and a
// problem; a header without email, an unknown column or broken CSV quoting fails the whole file.
base::Result<std::vector<IssueRow>> ReadIssueRows(std::string_view text);

// One reference to a licence per line (trimmed), blank lines left out.
struct ReferenceRow {
  size_t line = 0;
  std::string reference;
};
std::vector<ReferenceRow> ReadReferences(std::string_view text);

}  // namespace tallybrook::commands
