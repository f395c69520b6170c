#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/color.h"
#include "term/keys.h"
#include "term/text.h"

namespace tallybrook::tui {

// Views are read as plain lines; a test that checks styling switches to true colour.
class TuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = term::CurrentProfile();
    term::SetProfile(term::Profile::Ascii);
    term::SetDarkBackground(true);
  }
  void TearDown() override {
    term::SetProfile(saved_);
    term::ResetBackground();
  }
  static void UseColour() { term::SetProfile(term::Profile::TrueColor); }

 private:
  term::Profile saved_ = term::Profile::Ascii;
};

// The keys that type the text: one per code point.
inline std::vector<term::KeyMsg> Typing(const std::string& text) {
  std::vector<term::KeyMsg> keys;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    std::string cp = text.substr(i, n);
    keys.push_back(term::KeyMsg{cp, cp});
    i += n;
  }
  return keys;
}

inline std::vector<std::string> PlainLines(const std::string& view) {
  return term::Lines(term::StripANSI(view));
}

}  // namespace tallybrook::tui
