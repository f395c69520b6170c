#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tallybrook::mangen {

// A section of terms, each with its explanation: ENVIRONMENT, FILES, EXIT STATUS.
struct TermSection {
  std::string title;  // upper case
  std::vector<std::pair<std::string, std::string>> entries;
};

// One manual page, made from the help text a program prints, so the page says what the help
// says and never drifts from it.
struct Page {
  std::string name;     // the page's name and file stem: "tallybrook-licenses-show"
  std::string summary;  // the NAME line; the help's first sentence when empty
  std::string help;     // the help text as the program prints it, without escape sequences
  std::string date;     // shown in the footer
  std::string source;   // "tallybrook 0.1.0"
  std::vector<std::string> commands;  // subcommand names: a help section listing them is COMMANDS
  std::vector<std::string> seeAlso;   // other page names, all in section 1
  std::vector<TermSection> terms;     // after the examples, before SEE ALSO
};

// The page in roff (man macros), section 1.
std::string Render(const Page& page);

}  // namespace tallybrook::mangen
