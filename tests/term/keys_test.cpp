/*
 * Checks that KeyDecoder turns raw terminal input bytes into KeyMsg values. These cover typed
 * UTF-8 text, control keys, cursor, editing and function keys with modifiers, SGR mouse reports,
 * bracketed paste, and dropped terminal reports and malformed bytes. A single table of complete
 * sequences is decoded in one Feed, split at every byte position, and fed byte by byte, so the
 * results cannot depend on how reads chunk the input. Other tests cover input the decoder holds
 * back: Pending reports it, Flush resolves it, and an open paste waits for its end marker.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace term {

// GoogleTest finds this printer by argument-dependent lookup, so it lives in term next to KeyMsg.
// It makes failing comparisons show names, text and coordinates.
void PrintTo(const KeyMsg& k, std::ostream* os) {
  *os << "{name=\"" << k.name << "\" text=\"" << k.text << "\"" << (k.paste ? " paste" : "")
      << " at " << k.x << "," << k.y << "}";
}

namespace {

// A named key carries no text.
KeyMsg K(std::string name) { return KeyMsg{std::move(name), "", false}; }
// A typed character has the character as both its name and its text.
KeyMsg T(std::string ch) { return KeyMsg{ch, ch, false}; }
// A paste has the name "paste", the pasted text, and the paste flag set.
KeyMsg P(std::string text) { return KeyMsg{"paste", std::move(text), true}; }
// Mouse keys add 0-based cell coordinates.
KeyMsg M(std::string name, int x, int y) { return KeyMsg{std::move(name), "", false, x, y}; }

struct Case {
  std::string bytes;
  std::vector<KeyMsg> want;
};

// Every sequence the decoder claims to know, with the keys it must give.
const std::vector<Case>& cases() {
  // Each entry is a complete input, so one Feed must decode it with nothing pending. SGR mouse
  // reports are 1-based, so "5;3" gives cell 4,2. Only presses of the left button (0, or 4 with
  // shift) and the wheel (64 up, 65 down) produce keys. Releases ("m"), motion, the right button
  // and torn reports produce nothing. Terminal replies, unknown sequences, stray paste ends and
  // broken or C1 UTF-8 are dropped while the bytes after them still decode. Inside a paste, CR LF
  // and lone CR become LF.
  static const std::vector<Case> c = {
      // typed characters
      {"a", {T("a")}},
      {"Z", {T("Z")}},
      {" ", {T(" ")}},
      {"ab", {T("a"), T("b")}},
      {"\xc3\xa9", {T("\xc3\xa9")}},                  // é
      {"\xe2\x82\xac", {T("\xe2\x82\xac")}},          // €
      {"\xf0\x9f\x98\x80", {T("\xf0\x9f\x98\x80")}},  // emoji
      {"\xe6\x97\xa5\xe6\x9c\xac", {T("\xe6\x97\xa5"), T("\xe6\x9c\xac")}},
      // the mouse, as SGR reports: presses of the left button and the wheel, 0-based cells
      {"\x1b[<0;5;3M", {M("click", 4, 2)}},
      {"\x1b[<0;120;40Ma", {M("click", 119, 39), T("a")}},
      {"\x1b[<4;1;1M", {M("shift+click", 0, 0)}},
      {"\x1b[<64;10;2M", {M("wheelup", 9, 1)}},
      {"\x1b[<65;10;2M", {M("wheeldown", 9, 1)}},
      {"\x1b[<0;5;3m", {}},   // release
      {"\x1b[<32;5;3M", {}},  // motion
      {"\x1b[<2;5;3M", {}},   // right button
      {"\x1b[<0;5M", {}},     // torn report
      // control keys
      {"\r", {K("enter")}},
      {"\n", {K("enter")}},
      {"\t", {K("tab")}},
      {"\x7f", {K("backspace")}},
      {"\x08", {K("backspace")}},
      {std::string("\x00", 1), {K("ctrl+@")}},
      {"\x01", {K("ctrl+a")}},
      {"\x03", {K("ctrl+c")}},
      {"\x11", {K("ctrl+q")}},
      {"\x12", {K("ctrl+r")}},
      {"\x13", {K("ctrl+s")}},
      {"\x1a", {K("ctrl+z")}},
      {"\x1c", {K("ctrl+\\")}},
      {"\x1f", {K("ctrl+_")}},
      // xterm cursor keys, normal and application mode
      {"\x1b[A", {K("up")}},
      {"\x1b[B", {K("down")}},
      {"\x1b[C", {K("right")}},
      {"\x1b[D", {K("left")}},
      {"\x1b[H", {K("home")}},
      {"\x1b[F", {K("end")}},
      {"\x1bOA", {K("up")}},
      {"\x1bOB", {K("down")}},
      {"\x1bOC", {K("right")}},
      {"\x1bOD", {K("left")}},
      {"\x1bOH", {K("home")}},
      {"\x1bOF", {K("end")}},
      {"\x1bOM", {K("enter")}},
      {"\x1bOP", {K("f1")}},
      {"\x1bOQ", {K("f2")}},
      {"\x1bOR", {K("f3")}},
      {"\x1bOS", {K("f4")}},
      // VT220 editing keys and rxvt home/end
      {"\x1b[1~", {K("home")}},
      {"\x1b[2~", {K("insert")}},
      {"\x1b[3~", {K("delete")}},
      {"\x1b[4~", {K("end")}},
      {"\x1b[5~", {K("pgup")}},
      {"\x1b[6~", {K("pgdown")}},
      {"\x1b[7~", {K("home")}},
      {"\x1b[8~", {K("end")}},
      // function keys
      {"\x1b[11~", {K("f1")}},
      {"\x1b[12~", {K("f2")}},
      {"\x1b[13~", {K("f3")}},
      {"\x1b[14~", {K("f4")}},
      {"\x1b[15~", {K("f5")}},
      {"\x1b[17~", {K("f6")}},
      {"\x1b[18~", {K("f7")}},
      {"\x1b[19~", {K("f8")}},
      {"\x1b[20~", {K("f9")}},
      {"\x1b[21~", {K("f10")}},
      {"\x1b[23~", {K("f11")}},
      {"\x1b[24~", {K("f12")}},
      {"\x1b[[A", {K("f1")}},
      {"\x1b[[E", {K("f5")}},
      // modifiers
      {"\x1b[1;5A", {K("ctrl+up")}},
      {"\x1b[1;2B", {K("shift+down")}},
      {"\x1b[1;3C", {K("alt+right")}},
      {"\x1b[1;6D", {K("ctrl+shift+left")}},
      {"\x1b[1;8A", {K("ctrl+alt+shift+up")}},
      {"\x1b[1;5H", {K("ctrl+home")}},
      {"\x1b[1;2F", {K("shift+end")}},
      {"\x1b[3;5~", {K("ctrl+delete")}},
      {"\x1b[5;3~", {K("alt+pgup")}},
      {"\x1b[1;2P", {K("shift+f1")}},
      {"\x1bO5C", {K("ctrl+right")}},
      {"\x1b[Z", {K("shift+tab")}},
      // rxvt
      {"\x1b[a", {K("shift+up")}},
      {"\x1b[b", {K("shift+down")}},
      {"\x1b[c", {K("shift+right")}},
      {"\x1b[d", {K("shift+left")}},
      {"\x1bOa", {K("ctrl+up")}},
      {"\x1bOb", {K("ctrl+down")}},
      {"\x1bOc", {K("ctrl+right")}},
      {"\x1bOd", {K("ctrl+left")}},
      {"\x1b[3$", {K("shift+delete")}},
      {"\x1b[5^", {K("ctrl+pgup")}},
      {"\x1b[7@", {K("ctrl+shift+home")}},
      // alt
      {"\x1bx", {K("alt+x")}},
      {"\x1bX", {K("alt+X")}},
      {"\x1b\xc3\xa9", {K("alt+\xc3\xa9")}},
      {"\x1b\r", {K("alt+enter")}},
      {"\x1b\x7f", {K("alt+backspace")}},
      {"\x1b\x01", {K("alt+ctrl+a")}},
      {"\x1b\x1b[A", {K("esc"), K("up")}},
      // bracketed paste: one message, line ends as "\n", contents untouched otherwise
      {"\x1b[200~hello\x1b[201~", {P("hello")}},
      {"\x1b[200~one\r\ntwo\rthree\x1b[201~", {P("one\ntwo\nthree")}},
      {"\x1b[200~q\x1b[Ax\x1b[201~", {P("q\x1b[Ax")}},
      {"\x1b[200~\x1b[201~", {P("")}},
      {"a\x1b[200~b\x1b[201~c", {T("a"), P("b"), T("c")}},
      // terminal reports are dropped, what follows still decodes
      {"\x1b]11;rgb:1e1e/1e1e/2e2e\x1b\\x", {T("x")}},
      {"\x1b]11;rgb:ffff/ffff/ffff\ax", {T("x")}},
      {"\x1b[?62;22cx", {T("x")}},
      {"\x1bP1$r0m\x1b\\x", {T("x")}},
      {"\x1b[201~x", {T("x")}},  // stray paste end
      {"\x1b[99~x", {T("x")}},   // unknown key
      // broken UTF-8 is dropped, not typed
      {"\xff"
       "a",
       {T("a")}},
      {"\x80"
       "a",
       {T("a")}},
      {"\xc3(", {T("(")}},
      {"\xed\xa0\x80"
       "a",
       {T("a")}},  // surrogate
      {"\xc2\x9b"
       "a",
       {T("a")}},  // C1 control
  };
  return c;
}

// Decodes the pieces as consecutive reads and then flushes. Nothing may stay pending afterwards,
// which also checks that Flush empties the decoder.
std::vector<KeyMsg> decodeAll(const std::vector<std::string>& pieces) {
  KeyDecoder d;
  std::vector<KeyMsg> got;
  for (const auto& p : pieces) {
    auto k = d.Feed(p);
    got.insert(got.end(), k.begin(), k.end());
  }
  auto k = d.Flush();
  got.insert(got.end(), k.begin(), k.end());
  EXPECT_FALSE(d.Pending());
  return got;
}

// Control and non-ASCII bytes are written as \xNN so traces stay readable. For example, ESC
// appears as \x1b.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(KeyDecoder, DecodesEveryKnownSequence) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(visible(c.bytes));
    KeyDecoder d;
    auto got = d.Feed(c.bytes);
    // Nothing in the table is ambiguous once complete: no Flush is needed.
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(got, c.want);
  }
}

TEST(KeyDecoder, SequencesSplitAtEveryPoint) {
  for (const auto& c : cases()) {
    // at runs from 1 to size-1, so both halves are non-empty.
    for (size_t at = 1; at < c.bytes.size(); at++) {
      SCOPED_TRACE(visible(c.bytes) + " split at " + std::to_string(at));
      EXPECT_EQ(decodeAll({c.bytes.substr(0, at), c.bytes.substr(at)}), c.want);
    }
    SCOPED_TRACE(visible(c.bytes) + " byte by byte");
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(decodeAll(bytes), c.want);
  }
}

TEST(KeyDecoder, HeldBackBytesResolvedByFlush) {
  struct FlushCase {
    std::string bytes;
    std::vector<KeyMsg> want;
  };
  const std::vector<FlushCase> flushCases = {
      {"\x1b", {K("esc")}},
      {"\x1b\x1b", {K("esc"), K("esc")}},
      {"a\x1b", {T("a"), K("esc")}},
      {"\x1b[", {K("alt+[")}},
      {"\x1bO", {K("alt+O")}},
      {"\x1b]", {K("alt+]")}},
      {"\x1b[1;", {}},               // a torn sequence is not typed into a field
      {"\x1b]11;rgb:00", {}},        // nor a torn report
      {"\xe2\x82", {}},              // half a character
      {"\x1b\xe2\x82", {K("esc")}},  // alt with half a character
  };
  for (const auto& c : flushCases) {
    SCOPED_TRACE(visible(c.bytes));
    KeyDecoder d;
    auto got = d.Feed(c.bytes);
    EXPECT_TRUE(d.Pending());
    auto flushed = d.Flush();
    got.insert(got.end(), flushed.begin(), flushed.end());
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(d.Pending());
    // The decoder carries on normally afterwards.
    EXPECT_EQ(d.Feed("z"), std::vector<KeyMsg>{T("z")});
  }
}

TEST(KeyDecoder, PendingOnlyWhileAmbiguous) {
  KeyDecoder d;
  EXPECT_FALSE(d.Pending());
  // ESC alone could be the esc key or the start of a sequence, so it is held. The arriving "[A"
  // settles it as up.
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(d.Feed("[A"), std::vector<KeyMsg>{K("up")});
  EXPECT_FALSE(d.Pending());
  EXPECT_TRUE(d.Feed("\x1b[").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(d.Feed("B"), std::vector<KeyMsg>{K("down")});
}

TEST(KeyDecoder, UnfinishedPasteWaitsForItsEnd) {
  KeyDecoder d;
  // Inside a paste nothing is pending and Flush returns nothing, so a read timeout cannot end the
  // paste early. The end marker arrives split as "ESC[20" and "1~", and "q" after it is typed
  // normally.
  EXPECT_TRUE(d.Feed("\x1b[200~first line\r").empty());
  // A paste is never cut short by the ESC wait: nothing is pending, Flush does nothing.
  EXPECT_FALSE(d.Pending());
  EXPECT_TRUE(d.Flush().empty());
  EXPECT_TRUE(d.Feed("second \x1b").empty());
  EXPECT_TRUE(d.Flush().empty());
  EXPECT_TRUE(d.Feed("[20").empty());
  EXPECT_EQ(d.Feed("1~q"), (std::vector<KeyMsg>{P("first line\nsecond "), T("q")}));
}

TEST(KeyDecoder, LargePasteInManyReads) {
  KeyDecoder d;
  std::string body;
  // 2000 CR-ended lines make a body far longer than any single read.
  for (int i = 0; i < 2000; i++) body += "line " + std::to_string(i) + "\r";
  std::string all = "\x1b[200~" + body + "\x1b[201~";
  std::vector<KeyMsg> got;
  // Reads of 97 bytes leave their boundaries at varying points, so they can fall inside lines and
  // the markers. The result must still be one paste message with every CR turned into LF.
  for (size_t at = 0; at < all.size(); at += 97) {
    auto k = d.Feed(all.substr(at, 97));
    got.insert(got.end(), k.begin(), k.end());
  }
  std::string want = body;
  for (char& c : want) {
    if (c == '\r') c = '\n';
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].paste);
  EXPECT_EQ(got[0].text, want);
}

}  // namespace
}  // namespace term
