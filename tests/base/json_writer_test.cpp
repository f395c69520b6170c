// The writer against the one it replaced: RapidJSON's writers, then a pass that escapes <, > and
// & over the whole text. Commands' --json output and the configuration file must stay byte for
// byte what they were, so both are fed the same values and must write the same text.
#include "base/json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tallybrook::base::json {
namespace {

// One call of a writer.
struct Step {
  // kind picks which writer call to make; s holds the key or text, and n holds the integer, or a
  // bool as 0 or 1.
  enum Kind { kStartObject, kEndObject, kStartArray, kEndArray, kKey, kText, kNum, kBool, kNull };
  Kind kind;
  std::string s = {};
  int64_t n = 0;
};
// These helpers rely on the member order kind, s, n for brace initialisation.
Step key(std::string k) { return {Step::kKey, std::move(k)}; }
Step text(std::string s) { return {Step::kText, std::move(s)}; }
Step num(int64_t n) { return {Step::kNum, {}, n}; }
Step flag(bool b) { return {Step::kBool, {}, b ? 1 : 0}; }
const Step kObj{Step::kStartObject}, kEndObj{Step::kEndObject}, kArr{Step::kStartArray},
    kEndArr{Step::kEndArray}, kNil{Step::kNull};

// Drives any writer through the RapidJSON method names, so one step list feeds the reference
// writers directly and our writer through Ours.
template <class W>
void replay(W& w, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    // Keys and texts pass an explicit length, so the NUL byte inside allBytes is written instead
    // of ending the string there.
    const auto size = static_cast<rapidjson::SizeType>(s.s.size());
    switch (s.kind) {
      case Step::kStartObject:
        w.StartObject();
        break;
      case Step::kEndObject:
        w.EndObject();
        break;
      case Step::kStartArray:
        w.StartArray();
        break;
      case Step::kEndArray:
        w.EndArray();
        break;
      case Step::kKey:
        w.Key(s.s.data(), size);
        break;
      case Step::kText:
        w.String(s.s.data(), size);
        break;
      case Step::kNum:
        w.Int64(s.n);
        break;
      case Step::kBool:
        w.Bool(s.n != 0);
        break;
      case Step::kNull:
        w.Null();
        break;
    }
  }
}

// Our writer under the names the replay uses for RapidJSON's.
struct Ours {
  // Holds a reference, so an Ours must not outlive its Writer; Int64 is mapped onto Writer::Int.
  Writer& w;
  void StartObject() { w.StartObject(); }
  void EndObject() { w.EndObject(); }
  void StartArray() { w.StartArray(); }
  void EndArray() { w.EndArray(); }
  // A string_view with an explicit length keeps embedded NUL bytes, matching what RapidJSON is
  // given.
  void Key(const char* p, size_t n) { w.Key(std::string_view(p, n)); }
  void String(const char* p, size_t n) { w.String(std::string_view(p, n)); }
  void Int64(int64_t n) { w.Int(n); }
  void Bool(bool b) { w.Bool(b); }
  void Null() { w.Null(); }
};

void replayOurs(Writer& w, const std::vector<Step>& steps) {
  Ours ours{w};
  replay(ours, steps);
}

// The escaping pass the commands ran over the finished text.
std::string previousEscapeHTML(const std::string& text) {
  // This pass runs over the finished text, so <, > and & inside keys are escaped as well as those
  // inside values, and our writer must do the same when escapeHTML is on.
  std::string out;
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

std::string previous(const std::vector<Step>& steps, bool pretty, bool escapeHTML) {
  rapidjson::StringBuffer buf;
  if (pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
    // RapidJSON's PrettyWriter indents by four spaces unless told otherwise, so the two-space
    // setting here is what our pretty output is held to.
    w.SetIndent(' ', 2);
    replay(w, steps);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    replay(w, steps);
  }
  // The size comes from GetSize, so NUL bytes written inside strings stay in the text.
  std::string text(buf.GetString(), buf.GetSize());
  return escapeHTML ? previousEscapeHTML(text) : text;
}

// Every byte value in one text, keys with quotes and markup, multi-byte and broken UTF-8, the
// ends of the number range, and empty and nested containers at several depths.
std::vector<Step> variedDocument() {
  std::string allBytes;
  // All 256 byte values, including NUL, control bytes and bytes that are not valid UTF-8 on their
  // own.
  for (int c = 0; c < 256; ++c) allBytes += static_cast<char>(c);
  std::vector<Step> s = {kArr};
  for (int record = 0; record < 3; ++record) {
    // Record 0 takes the lowest int64, record 1 the highest, and record 2 takes -1.
    const int64_t edge = record == 0   ? std::numeric_limits<int64_t>::min()
                         : record == 1 ? std::numeric_limits<int64_t>::max()
                                       : -1;
    // Each record mixes empty and nested containers, a key with quotes, markup and a newline, and
    // a broken UTF-8 sequence, all of which both writers must turn into the same bytes.
    const std::vector<Step> one = {kObj,
                                   key("id"),
                                   text("0b6f1c2e-7d4a-4e0b-9c1f-" + std::to_string(record)),
                                   key("key"),
                                   text("ABCD-EFGH-<" + std::to_string(record) + ">"),
                                   key("customerName"),
                                   text("Zoë & Søren \"the\" O'Brien\t\\ 漢字 😀"),
                                   key("expiresAt"),
                                   kNil,
                                   key("maxMachines"),
                                   num(edge),
                                   key("active"),
                                   flag(record % 2 == 0),
                                   key("permissions"),
                                   kArr,
                                   kEndArr,
                                   key("limits"),
                                   kObj,
                                   kEndObj,
                                   key("a<b>&\"key\"\n"),
                                   kArr,
                                   num(0),
                                   kObj,
                                   key(""),
                                   text(""),
                                   kEndObj,
                                   kArr,
                                   kArr,
                                   kEndArr,
                                   kEndArr,
                                   kEndArr,
                                   key("bytes"),
                                   text(allBytes),
                                   key("broken"),
                                   text("\xff\xfe\xc3(\xe2\x82"),
                                   kEndObj};
    s.insert(s.end(), one.begin(), one.end());
  }
  s.push_back(kEndArr);
  return s;
}

TEST(JsonWriter, WritesWhatThePreviousWriterWrote) {
  const std::vector<Step> doc = variedDocument();
  for (bool pretty : {true, false}) {
    for (bool escapeHTML : {true, false}) {
      SCOPED_TRACE(testing::Message() << "pretty " << pretty << ", escapeHTML " << escapeHTML);
      // The reference text is built again for each of the four pretty and escapeHTML combinations.
      const std::string want = previous(doc, pretty, escapeHTML);
      Writer w(pretty, escapeHTML);
      replayOurs(w, doc);
      EXPECT_EQ(w.Take(), want);

      // Streamed in small pieces, the pieces make the same text.
      std::string streamed;
      Writer chunked(pretty, escapeHTML);
      // Pieces passed to the callback plus what Take returns at the end must together make the
      // whole text, with nothing written twice or lost.
      chunked.StreamTo([&streamed](std::string_view piece) { streamed += piece; }, 7);
      replayOurs(chunked, doc);
      streamed += chunked.Take();
      EXPECT_EQ(streamed, want);
    }
  }
}

// A key the program spells itself, with its text, is written in one go: the same text as a key
// and a text one after the other, first in an object or after any other value, at any depth.
TEST(JsonWriter, LiteralMembersAsBefore) {
  const std::string escaped = "say \"<hi>\"\n" + std::string(20, 'x');
  // ours writes with the Member shorthand, while steps lists the same document as separate key and
  // value steps for the reference writer.
  auto ours = [&](Writer& w, int depth) {
    // Each level opens an array, an object and the key "deeper", so at depth 5 the members sit ten
    // containers below the outer array.
    for (int i = 0; i < depth; ++i) w.StartArray().StartObject().Key("deeper");
    w.StartArray().StartObject().Member("id", "1").Member("customerEmail", escaped);
    w.Key("nested").StartObject().Member("a", "").EndObject();
    // A Member after a nested object, and another after a Key and Int pair, checks that the
    // shorthand adds the separating comma after any kind of value.
    w.Member("after", std::string("nested")).Key("n").Int(3).Member("last", "x").EndObject();
    w.StartObject().Member("alone", "y").EndObject().EndArray();
    for (int i = 0; i < depth; ++i) w.EndObject().EndArray();
  };
  auto steps = [&](int depth) {
    std::vector<Step> s;
    for (int i = 0; i < depth; ++i) s.insert(s.end(), {kArr, kObj, key("deeper")});
    const std::vector<Step> two = {
        kArr,          kObj,          key("id"),      text("1"), key("customerEmail"),
        text(escaped), key("nested"), kObj,           key("a"),  text(""),
        kEndObj,       key("after"),  text("nested"), key("n"),  num(3),
        key("last"),   text("x"),     kEndObj,        kObj,      key("alone"),
        text("y"),     kEndObj,       kEndArr};
    s.insert(s.end(), two.begin(), two.end());
    for (int i = 0; i < depth; ++i) s.insert(s.end(), {kEndObj, kEndArr});
    return s;
  };
  for (bool pretty : {true, false}) {
    for (int depth : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "pretty " << pretty << ", depth " << depth);
      // escapeHTML is on because escaped holds <, > and quotes.
      Writer w(pretty, true);
      w.StartArray();
      ours(w, depth);
      w.EndArray();
      std::vector<Step> want = {kArr};
      for (const Step& step : steps(depth)) want.push_back(step);
      want.push_back(kEndArr);
      EXPECT_EQ(w.Take(), previous(want, pretty, true));
    }
  }
}

TEST(JsonWriter, LoneValuesAsBefore) {
  std::vector<std::vector<Step>> docs = {{text("<&>")}, {num(42)},       {kNil},
                                         {flag(false)}, {kObj, kEndObj}, {kArr, kEndArr}};
  // Text is copied in blocks of sixteen bytes: an escape at every place in and around them.
  for (size_t plain = 0; plain <= 40; ++plain) {
    // With plain bytes on each side, the quote lands at offset plain and the < at 2 * plain + 1;
    // for example, plain = 15 puts the quote on the last byte of the first block and the < at 31.
    docs.push_back({text(std::string(plain, 'a') + "\"" + std::string(plain, 'b') + "<")});
  }
  // Indents longer than one block of spaces.
  std::vector<Step> deep(12, kArr);
  // Twelve nested arrays indented by two spaces put 24 spaces before the innermost text, longer
  // than one block of spaces.
  deep.push_back(text("x"));
  deep.insert(deep.end(), 12, kEndArr);
  docs.push_back(deep);
  for (const auto& doc : docs) {
    Writer w(true, true);
    replayOurs(w, doc);
    EXPECT_EQ(w.Take(), previous(doc, true, true));
  }
}

TEST(Json, WriterKeepsOrderAndIndentsByTwo) {
  Writer w;
  w.StartObject()
      .Member("zeta", "1")
      .Member("alpha", int64_t{2})
      .Key("list")
      .StartArray()
      .EndArray();
  // An empty optional is written as null, as the expected text shows.
  w.Member("none", std::optional<int64_t>()).Member("yes", true).EndObject();
  EXPECT_EQ(w.Take(),
            "{\n  \"zeta\": \"1\",\n  \"alpha\": 2,\n  \"list\": [],\n  \"none\": null,\n  "
            "\"yes\": true\n}");
}

TEST(Json, WriterCopiesParsedValues) {
  const std::string text = R"({"b":[1,"x\"y",true,null,2.5,-7],"a":{},"c":[]})";
  auto doc = Parse(text);
  ASSERT_TRUE(doc.ok());
  // Copy must reproduce the parsed text exactly: member order b, a, c, the escaped quote, 2.5 and
  // -7 all survive the round trip.
  EXPECT_EQ(Writer(false).Copy(doc->Root()).Take(), text);
}

TEST(Json, EscapesControlCharactersAndHTML) {
  Writer plain(false);
  plain.StartArray().String("a<b>&\"\x1b[2J\n").EndArray();
  EXPECT_EQ(plain.Take(), "[\"a<b>&\\\"\\u001B[2J\\n\"]");
  Writer html(false, true);
  html.StartArray().String("a<b>&\"\x1b[2J\n").EndArray();
  const std::string text = html.Take();
  EXPECT_EQ(text, "[\"a\\u003cb\\u003e\\u0026\\\"\\u001B[2J\\n\"]");
  auto back = Parse(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Root().At(0).AsString().value_or(""), "a<b>&\"\x1b[2J\n");
}

}  // namespace
}  // namespace tallybrook::base::json
