#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallybrook::commands {

// Re-indents and colours JSON for a terminal as it arrives, a piece at a time, holding no more
// than the token it is in: a long list needs no more memory than a short one. Control
// characters in strings are made visible. Text that does not start like JSON passes through,
// made safe for the terminal.
class JsonView {
 public:
  // The terminal text for the next piece of the body.
  std::string Feed(std::string_view piece);
  // The rest at the end of the body, ending in a newline when anything was shown.
  std::string Finish();

 private:
  enum class Mode { Start, Json, Plain };
  void token(std::string& out, char c);
  void flushScalar(std::string& out);
  void newline(std::string& out) const;
  bool expectingKey() const { return !stack_.empty() && stack_.back() == '{' && atKey_; }

  Mode mode_ = Mode::Start;
  std::vector<char> stack_;  // the open brackets
  bool atKey_ = false;       // in an object, the next string is a key
  bool opened_ = false;      // a bracket was just opened: nothing inside it yet
  bool inString_ = false;
  bool escaped_ = false;
  bool stringIsKey_ = false;
  std::string tokenText_;  // the string or scalar being read
  bool any_ = false;       // anything was shown
  bool endsInNewline_ = false;
};

}  // namespace tallybrook::commands
