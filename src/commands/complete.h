#pragma once

#include <string>
#include <vector>

#include "commands/context.h"
#include "commands/tree.h"

namespace tallybrook::commands {

// The word the completion scripts call the program with: `tallybrook __complete WORD...`.
// It is no command of the tree, so it shows in no help and no completion.
inline constexpr const char* kCompleteWord = "__complete";

// One completion: the word, and what it is (shown by the shells that show descriptions).
struct Candidate {
  std::string value;
  std::string description;
};

// The candidates for the last of words (the words after the program name; the last one is the
// word being completed, perhaps empty): subcommands, flags when the word starts with "-", the
// values of --type, --status, --account (the saved accounts) and help's command words, and
// licence keys, product, policy and API-key names from the server, asked with a short time
// limit. Any failure just gives fewer candidates; nothing is printed.
std::vector<Candidate> Complete(Tree& tree, Context& ctx, const std::vector<std::string>& words);

// Complete, printed one candidate a line as the word, a tab and the description.
int RunComplete(Tree& tree, Context& ctx, const std::vector<std::string>& words);

}  // namespace tallybrook::commands
