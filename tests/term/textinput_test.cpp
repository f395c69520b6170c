#include "term/textinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/color.h"
#include "term/text.h"

namespace term {
namespace {

// A key as the decoder delivers it: a single typed character carries its text.
KeyMsg K(const std::string& name) {
  std::size_t codePoints = 0;
  for (unsigned char c : name) codePoints += (c & 0xc0) != 0x80;
  return KeyMsg{name, codePoints == 1 ? name : "", false};
}

void Type(TextInput& in, const std::string& keys) {
  // One key per code point.
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t n = 1;
    unsigned char c = static_cast<unsigned char>(keys[i]);
    if (c >= 0xf0)
      n = 4;
    else if (c >= 0xe0)
      n = 3;
    else if (c >= 0xc0)
      n = 2;
    in.Update(K(keys.substr(i, n)));
    i += n;
  }
}

// Attributes but no colour: the cursor is a reversed cell, which StripANSI leaves as its text.
class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProfile(Profile::NoColor); }
  void TearDown() override { SetProfile(Profile::Ascii); }
};

struct EditCase {
  std::string name;
  std::string start;              // value before the keys (cursor at its end)
  std::vector<std::string> keys;  // key names; single characters are typed
  std::string value;
  std::size_t position;
};

TEST_F(TextInputTest, EditingKeys) {
  const std::vector<EditCase> cases = {
      {"insert in the middle", "abc", {"left", "left", "X"}, "aXbc", 2},
      {"home and end", "bc", {"home", "a", "end", "d"}, "abcd", 4},
      {"ctrl+a and ctrl+e", "bc", {"ctrl+a", "a", "ctrl+e", "d"}, "abcd", 4},
      {"left stops at the start", "ab", {"left", "left", "left", "left"}, "ab", 0},
      {"right stops at the end", "ab", {"home", "right", "right", "right"}, "ab", 2},
      {"backspace", "abc", {"left", "backspace"}, "ac", 1},
      {"backspace at the start does nothing", "abc", {"home", "backspace"}, "abc", 0},
      {"delete under the cursor", "abc", {"home", "delete"}, "bc", 0},
      {"delete at the end does nothing", "abc", {"delete"}, "abc", 3},
      {"ctrl+u deletes before the cursor", "hello world", {"left", "left", "ctrl+u"}, "ld", 0},
      {"ctrl+k deletes after the cursor", "hello world", {"home", "right", "ctrl+k"}, "h", 1},
      {"ctrl+w deletes the word before", "foo bar  ", {"ctrl+w"}, "foo ", 4},
      {"ctrl+w in the middle",
       "foo bar baz",
       {"left", "left", "left", "left", "ctrl+w"},
       "foo  baz",
       4},
      {"word movement", "foo bar", {"alt+left", "X", "alt+left", "alt+left", "Y"}, "Yfoo Xbar", 1},
      {"space is typed", "a", {" ", "b"}, "a b", 3},
      {"wide characters are one step each", "日本", {"left", "語"}, "日語本", 2},
      {"unknown keys change nothing", "ab", {"enter", "tab", "up", "f1", "alt+x"}, "ab", 2},
  };
  for (const auto& c : cases) {
    TextInput in;
    in.Focus();
    in.SetValue(c.start);
    for (const auto& k : c.keys) in.Update(K(k));
    EXPECT_EQ(in.Value(), c.value) << c.name;
    EXPECT_EQ(in.Position(), c.position) << c.name;
  }
}

TEST_F(TextInputTest, CombiningMarksStayWithTheirLetter) {
  TextInput in;
  in.Focus();
  Type(in, "e");
  in.Update(K("\u0301"));  // combining acute accent
  EXPECT_EQ(in.Value(), "e\u0301");
  EXPECT_EQ(in.Length(), 1u);
  in.Update(K("backspace"));
  EXPECT_EQ(in.Value(), "");
}

TEST_F(TextInputTest, PasteBecomesOneLine) {
  TextInput in;
  in.Focus();
  in.SetValue("[]");
  in.Update(K("left"));
  EXPECT_TRUE(in.Update(KeyMsg{"paste", "a\r\nb\tc\nd\x1b\x07", true}));
  EXPECT_EQ(in.Value(), "[a b c d]");
  EXPECT_EQ(in.Position(), 8u);
}

// A megabyte pasted into a narrow field, in the middle of what is there: the whole text goes
// in as one line, the view follows the cursor, and editing around it keeps working.
TEST_F(TextInputTest, LargePasteGoesInWhole) {
  std::string pasted;
  for (int i = 0; pasted.size() < (1u << 20); ++i) {
    pasted += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\t" : "é\n");
  }
  const std::string oneLine = [&] {
    TextInput small;
    small.SetValue(pasted);
    return small.Value();
  }();
  ASSERT_EQ(oneLine.find_first_of("\r\n\t"), std::string::npos);
  TextInput in;
  in.prompt = "";
  in.width = 20;
  in.Focus();
  in.SetValue("<>");
  in.Update(K("left"));
  ASSERT_TRUE(in.Update(KeyMsg{"paste", pasted, true}));
  EXPECT_EQ(in.Value(), "<" + oneLine + ">");
  const std::size_t shown = in.Length();
  EXPECT_EQ(in.Position(), shown - 1);
  std::string view = StripANSI(in.View());
  EXPECT_LE(Width(view), 20);
  EXPECT_EQ(view.back(), '>') << "the cursor sits on the closing bracket";
  in.Update(K("backspace"));
  EXPECT_EQ(in.Length(), shown - 1);
  EXPECT_EQ(in.Value(), "<" + oneLine.substr(0, oneLine.size() - 1) + ">");
  in.Update(K("home"));
  EXPECT_EQ(StripANSI(in.View()).substr(0, 8), "<line 0 ");
  in.Update(K("ctrl+k"));
  EXPECT_EQ(in.Value(), "");
}

TEST_F(TextInputTest, SetValueDropsControlCharacters) {
  TextInput in;
  in.SetValue("a\x1b[2Jb\nc");
  EXPECT_EQ(in.Value(), "a[2Jb c");
  EXPECT_EQ(in.Position(), in.Length());
}

TEST_F(TextInputTest, BlurredInputIgnoresKeys) {
  TextInput in;
  in.SetValue("abc");
  EXPECT_FALSE(in.Update(K("x")));
  EXPECT_FALSE(in.Update(K("backspace")));
  EXPECT_EQ(in.Value(), "abc");
}

TEST_F(TextInputTest, UpdateReportsChanges) {
  TextInput in;
  in.Focus();
  EXPECT_TRUE(in.Update(K("a")));
  EXPECT_FALSE(in.Update(K("left")));
  EXPECT_FALSE(in.Update(K("backspace")));  // nothing before the cursor
}

TEST_F(TextInputTest, ViewShowsPromptTextAndCursorCell) {
  TextInput in;
  in.prompt = "> ";
  in.Focus();
  in.SetValue("abc");
  EXPECT_EQ(StripANSI(in.View()), "> abc ");  // the cursor cell after the text
  in.Blur();
  EXPECT_EQ(StripANSI(in.View()), "> abc");
}

TEST_F(TextInputTest, PasswordShowsMasks) {
  TextInput in;
  in.prompt = "";
  in.echoMode = EchoMode::Password;
  in.Focus();
  Type(in, "s3cr3t");
  EXPECT_EQ(in.Value(), "s3cr3t");
  EXPECT_EQ(StripANSI(in.View()), "•••••• ");
  EXPECT_EQ(StripANSI(in.View()).find('s'), std::string::npos);
  // A hidden value is one word: ctrl+w clears it all.
  in.Update(K("ctrl+w"));
  EXPECT_EQ(in.Value(), "");
}

TEST_F(TextInputTest, PlaceholderWhileEmpty) {
  TextInput in;
  in.prompt = "> ";
  in.placeholder = "you@example.com";
  EXPECT_EQ(StripANSI(in.View()), "> you@example.com");
  in.Focus();
  EXPECT_EQ(StripANSI(in.View()), "> you@example.com");
  in.Update(K("a"));
  EXPECT_EQ(StripANSI(in.View()), "> a ");
}

TEST_F(TextInputTest, ScrollsToKeepTheCursorVisible) {
  TextInput in;
  in.prompt = "";
  in.width = 5;
  in.Focus();
  Type(in, "abcdefghij");
  EXPECT_EQ(StripANSI(in.View()), "ghij ");
  in.Update(K("home"));
  EXPECT_EQ(StripANSI(in.View()), "abcde");
  in.Update(K("end"));
  for (int i = 0; i < 3; ++i) in.Update(K("backspace"));
  EXPECT_EQ(in.Value(), "abcdefg");
  EXPECT_EQ(StripANSI(in.View()), "defg ");  // deletion pulls earlier text back in
  in.Blur();
  EXPECT_EQ(StripANSI(in.View()), "abcde");  // a blurred input shows its start
}

TEST_F(TextInputTest, ScrollingCountsCellsNotCharacters) {
  TextInput in;
  in.prompt = "";
  in.width = 6;
  in.Focus();
  const std::string text = "日本語のテキストa日本";
  Type(in, text);
  // Every step of a walk back and forth keeps the view within the width.
  for (int step = 0; step < 40; ++step) {
    in.Update(K(step < 20 ? "left" : "right"));
    std::string shown = StripANSI(in.View());
    EXPECT_LE(Width(shown), 6) << "step " << step << ": " << shown;
    EXPECT_FALSE(shown.empty());
  }
  in.Update(K("end"));
  EXPECT_EQ(StripANSI(in.View()), "a日本 ");
}

TEST_F(TextInputTest, CursorIsAReversedBlock) {
  SetProfile(Profile::TrueColor);
  TextInput in;
  in.prompt = "";
  in.Focus();
  in.SetValue("ab");
  in.Update(K("left"));
  std::string v = in.View();
  // "b" sits under the cursor: it is drawn reversed, "a" is not.
  auto b = v.find('b');
  ASSERT_NE(b, std::string::npos);
  auto sgr = v.rfind("\x1b[", b);
  ASSERT_NE(sgr, std::string::npos);
  std::string params = v.substr(sgr + 2, v.find('m', sgr) - sgr - 2);
  EXPECT_NE((";" + params + ";").find(";7;"), std::string::npos) << params;
  EXPECT_EQ(v.substr(0, v.find('a')).find(";7"), std::string::npos);
}

// A terminal without attributes shows the cursor as a bar, still inside the input's width.
TEST_F(TextInputTest, WithoutAttributesTheCursorIsABarWithinTheWidth) {
  SetProfile(Profile::Ascii);
  TextInput in;
  in.prompt = "";
  in.width = 4;
  in.Focus();
  in.SetValue("abcdef");
  for (int step = 0; step <= 6; ++step) {
    const std::string v = in.View();
    EXPECT_NE(v.find('|'), std::string::npos) << step << ": " << v;
    EXPECT_LE(Width(v), 4) << step << ": " << v;
    in.Update(K("left"));
  }
  EXPECT_EQ(in.View(), "|abc");
}

}  // namespace
}  // namespace term
