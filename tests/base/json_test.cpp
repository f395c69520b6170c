#include "base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tallybrook::base::json {
namespace {

TEST(Json, ReadsTypedValuesAndMissingMembers) {
  auto doc =
      Parse(R"({"s":"x","n":42,"big":9007199254740993,"f":1.7e9,"b":true,"z":null,"a":[1,2]})");
  ASSERT_TRUE(doc.ok());
  Value root = doc->Root();
  EXPECT_EQ(root["s"].AsString().value_or(""), "x");
  EXPECT_EQ(root["n"].AsInt64().value_or(0), 42);
  EXPECT_EQ(root["big"].AsInt64().value_or(0), 9007199254740993);
  EXPECT_FALSE(root["f"].AsInt64().has_value()) << "a float is not a whole number";
  EXPECT_EQ(root["b"].AsBool().value_or(false), true);
  EXPECT_TRUE(root["z"].IsNull());
  EXPECT_FALSE(root["missing"].Exists());
  EXPECT_FALSE(root["s"].AsInt64().has_value());
  EXPECT_EQ(root["a"].Size(), 2u);
  EXPECT_EQ(root["a"].At(1).AsInt64().value_or(0), 2);
  EXPECT_FALSE(root["a"].At(5).Exists());
  EXPECT_EQ(root.Members().size(), 7u);
  EXPECT_EQ(root.Members()[0].first, "s");
}

TEST(Json, MalformedAndDeepInputFailsAsAValue) {
  for (std::string bad : {std::string(), std::string("{"), std::string("<html>"),
                          std::string("{} {}"), std::string("[1,]")}) {
    EXPECT_FALSE(Parse(bad).ok()) << bad;
  }
  // Far deeper than any stack would survive with a recursive parser.
  std::string deep(200000, '[');
  EXPECT_FALSE(Parse(deep).ok());
  std::string balanced = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(Parse(balanced).ok());
}

TEST(Json, ArrayElementsSplitsTheTopLevelOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> elements;
  } good[] = {
      {"[]", {}},
      {" null \n", {}},
      {" [ ] ", {}},
      {R"([1, "a,b", {"k":[1,2],"s":"]}"} ,[[3]],null])",
       {"1", R"("a,b")", R"({"k":[1,2],"s":"]}"})", "[[3]]", "null"}},
      {R"(["say \"hi]\"", "back\\"])", {R"("say \"hi]\"")", R"("back\\")"}},
      {R"(["\\\"]", "x"])", {R"("\\\"]")", R"("x")"}},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    auto got = ArrayElements(c.text);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(std::vector<std::string>(got->begin(), got->end()), c.elements);
  }
  for (std::string bad :
       {"", "{}", "1", "[1,]", "[,1]", "[1", "[1] x", "[\"open]", "[1}", "nullx", "[{\"a\":1]"}) {
    // The last one is left to the element's own parse.
    auto got = ArrayElements(bad);
    if (bad == "[{\"a\":1]") {
      EXPECT_FALSE(got.ok() && Parse((*got)[0]).ok()) << bad;
    } else {
      EXPECT_FALSE(got.ok()) << bad;
    }
  }
}

TEST(Json, ParseEachReadsElementsInPlaceOneByOne) {
  std::string text = R"([{"s":"a\"b\u00e9"}, {"s":"<2>"} ,{"s":""}])";
  size_t count = 0;
  std::vector<std::string> seen;
  auto done = ParseEach(
      text, [&count](size_t n) { count = n; },
      [&seen](const Value& v) -> Result<void> {
        seen.emplace_back(v["s"].AsString().value_or("?"));
        return {};
      });
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a\"b\xc3\xa9", "<2>", ""}));

  std::string none = "null";
  EXPECT_TRUE(ParseEach(
                  none, [](size_t n) { EXPECT_EQ(n, 0u); },
                  [](const Value&) { return Result<void>(Error("no element expected")); })
                  .ok());

  // An element with more than one value in it, a malformed one, and a failure of the reader
  // each end the walk with an error.
  for (std::string bad : {"[1 2]", R"([{"a":1}, {"a":}])", R"([1, 2, 3])"}) {
    int calls = 0;
    auto r = ParseEach(
        bad, [](size_t) {},
        [&calls](const Value&) -> Result<void> {
          if (++calls == 2) return Error("stop");
          return {};
        });
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_LE(calls, 2) << bad;
  }
}

// The value as compact text, to compare what two readers made of the same element.
std::string show(const Value& v) { return Writer(false).Copy(v).Take(); }

// Fed in pieces cut at every place, a stream reads each list as the whole text does.
TEST(Json, ElementStreamReadsListsSplitAnywhere) {
  const std::vector<std::string> good = {
      "[]",
      " null \n",
      " [ ] ",
      R"([1, "a,b", {"k":[1,2],"s":"]}"} ,[[3]],null])",
      R"(["say \"hi]\"", "back\\"])",
      R"(["\\\"]", "x", {"e":"\u00e9\n"}])",
  };
  for (const auto& text : good) {
    SCOPED_TRACE(text);
    std::vector<std::string> whole;
    std::string copy = text;
    ASSERT_TRUE(ParseEach(
                    copy, [](size_t) {},
                    [&whole](const Value& v) -> Result<void> {
                      whole.push_back(show(v));
                      return {};
                    })
                    .ok());
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      for (size_t second : {cut, std::min(text.size(), cut + 1)}) {
        std::vector<std::string> seen;
        ElementStream stream([&seen](const Value& v) -> Result<void> {
          seen.push_back(show(v));
          return {};
        });
        ASSERT_TRUE(stream.Feed(std::string_view(text).substr(0, cut)).ok());
        ASSERT_TRUE(stream.Feed(std::string_view(text).substr(cut, second - cut)).ok());
        ASSERT_TRUE(stream.Feed(std::string_view(text).substr(second)).ok());
        ASSERT_TRUE(stream.Finish().ok()) << "cut at " << cut;
        EXPECT_EQ(seen, whole) << "cut at " << cut;
      }
    }
  }
}

// A list much longer than the run of a piece that elements are parsed in at once, fed whole
// and in pieces of several sizes: elements of every length end at every place of those runs,
// numbers among them (which a cut could shorten into other numbers), escapes, blanks and an
// element nested deeper than the fast parser goes.
TEST(Json, ElementStreamReadsLongListsAsTheWholeText) {
  std::string text = "[";
  for (int i = 0; i < 6000; ++i) {
    if (i > 0) text += i % 7 == 0 ? " ,\n " : ",";
    switch (i % 5) {
      case 0:
        text += std::to_string(1000003LL * i);
        break;
      case 1:
        text += "\"" + std::string(static_cast<size_t>(i % 97), 'x') + "\\\"q\\u00e9\"";
        break;
      case 2:
        text += R"({"id":")" + std::to_string(i) + R"(","n":[1,2.5,true,null],"o":{"k":"]}"}})";
        break;
      case 3:
        text += i % 1000 == 3 ? std::string(70, '[') + "1" + std::string(70, ']') : "-0.5e3";
        break;
      default:
        text += "{ \"a\" : [ ] , \"b\" : { } }  ";
    }
  }
  text += "]";
  ASSERT_GT(text.size(), size_t{2} << 16);
  std::vector<std::string> whole;
  ASSERT_TRUE(ParseEach(
                  text, [](size_t) {},
                  [&whole](const Value& v) -> Result<void> {
                    whole.push_back(show(v));
                    return {};
                  })
                  .ok());
  ASSERT_EQ(whole.size(), 6000u);
  for (size_t piece : {text.size(), size_t{100000}, size_t{65536}, size_t{4093}}) {
    SCOPED_TRACE(piece);
    std::vector<std::string> seen;
    ElementStream stream([&seen](const Value& v) -> Result<void> {
      seen.push_back(show(v));
      return {};
    });
    for (size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(stream.Feed(std::string_view(text).substr(at, piece)).ok()) << at;
    }
    ASSERT_TRUE(stream.Finish().ok());
    EXPECT_EQ(seen, whole);
  }
  // A byte the fast string scan would let through, far into the list, is refused there too.
  std::string bad = text;
  bad.insert(bad.find("xxxxx", 150000) + 2, "\x1c");
  ElementStream stream([](const Value&) -> Result<void> { return {}; });
  EXPECT_FALSE(stream.Feed(bad).ok());
}

// Objects of texts and nulls are read without a parser; every other shape is left to one.
TEST(Json, ReadFlatObjectReadsTextsAndNullsOnly) {
  struct Case {
    std::string text;
    size_t used;  // 0: left to the parser
    std::vector<std::pair<std::string, std::optional<std::string>>> members;
  };
  const Case cases[] = {
      {"{}", 2, {}},
      {" {}", 0, {}},
      {"{ }x", 3, {}},
      {R"({"a":"1","b":null})", 18, {{"a", "1"}, {"b", std::nullopt}}},
      {"{\n \"a\" :\t\"\" ,\r\"\":\"é 漢\" }, 1", 27, {{"a", ""}, {"", "é 漢"}}},
      {R"({"a":"x\"y"})", 0, {}},
      {R"({"a\n":"x"})", 0, {}},
      {"{\"a\":\"x\ty\"}", 0, {}},
      {R"({"a":1})", 0, {}},
      {R"({"a":true})", 0, {}},
      {R"({"a":nul})", 0, {}},
      {R"({"a":nullx})", 0, {}},
      {R"({"a":["x"]})", 0, {}},
      {R"({"a":{}})", 0, {}},
      {R"({"a":"x",})", 0, {}},
      {R"({"a":"x" "b":"y"})", 0, {}},
      {R"({"a" "x"})", 0, {}},
      {R"({a:"x"})", 0, {}},
      {R"({"a":"x")", 0, {}},
      {R"({"a":"x)", 0, {}},
      {R"(["a"])", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlatMember members[4];
    size_t count = 0;
    const size_t used = ReadFlatObject(c.text, members, 4, count);
    EXPECT_EQ(used, c.used);
    if (used == 0) continue;
    ASSERT_EQ(count, c.members.size());
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(members[i].key, c.members[i].first);
      EXPECT_EQ(members[i].text, c.members[i].second);
    }
    // What it reads, a parser reads alike.
    auto doc = Parse(c.text.substr(0, used));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->Root().Members().size(), count);
  }
  // More members than there is room for: left to the parser.
  FlatMember two[2];
  size_t count = 0;
  EXPECT_EQ(ReadFlatObject(R"({"a":"1","b":"2"})", two, 2, count), 17u);
  EXPECT_EQ(ReadFlatObject(R"({"a":"1","b":"2","c":"3"})", two, 2, count), 0u);
}

// Expected keys are recognised in any order, and only whole: every member is told where its key
// is among them, and what is read is what is read without them.
TEST(Json, ReadFlatObjectPlacesExpectedKeys) {
  static constexpr std::string_view kNames[] = {"id", "name", "idx", "aKeyOfFifteenXY"};
  static constexpr FlatKeys kExpected(kNames);
  constexpr size_t kNo = FlatMember::kUnexpected;
  struct Case {
    std::string text;
    std::vector<size_t> places;  // empty: left to the parser
  };
  const Case cases[] = {
      {R"({"id":"1","name":"a","idx":"2"})", {0, 1, 2}},
      {R"({"idx":"2","id":"1","name":null})", {2, 0, 1}},
      {R"({"name":"a","other":"x","idx":"2","id":"1"})", {1, kNo, 2, 0}},
      {R"({"i":"1","ids":"2","nam":"3","name ":"4"})", {kNo, kNo, kNo, kNo}},
      {R"({ "id" : "1" , "name":"a"})", {0, 1}},
      {R"({"id\"":"1"})", {}},
      {R"({"id)", {}},
      {R"({"id")", {}},
      // Keys too long for one block, and keys near the end of the text.
      {R"({"aKeyOfFifteenXY":"1","id":"2"})", {3, 0}},
      {R"({"idx":"1","aKeyOfFifteenX":"2"})", {2, kNo}},
      {R"({"id":"1"})", {0}},
      {R"({"id":null})", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlatMember members[8], plain[8];
    size_t count = 0, plainCount = 0;
    const size_t used = ReadFlatObject(c.text, members, 8, count, &kExpected);
    EXPECT_EQ(used, ReadFlatObject(c.text, plain, 8, plainCount));
    if (c.places.empty()) {
      EXPECT_EQ(used, 0u);
      continue;
    }
    ASSERT_EQ(count, c.places.size());
    ASSERT_EQ(plainCount, count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(members[i].expected, c.places[i]) << i;
      EXPECT_EQ(members[i].key, plain[i].key);
      EXPECT_EQ(members[i].text, plain[i].text);
    }
  }
}

TEST(Json, ElementStreamRefusesWhatTheWholeTextRefuses) {
  for (std::string bad : {"", "{}", "1", "[1,]", "[,1]", "[1", "[1] x", "[\"open]", "[1}", "nullx",
                          "nul", "[{\"a\":1]", "[1 2]", R"([{"a":1}, {"a":}])", "[\"a\x1d\"]",
                          "[\"0123456789abcdef0123\x1e"
                          "456789\"]",
                          "[\"tab\tinside\"]", "[{\"k\x01\":1}]"}) {
    SCOPED_TRACE(bad);
    // One byte at a time: the failure is found at the byte that shows it, or at the end.
    ElementStream stream([](const Value&) -> Result<void> { return {}; });
    bool refused = false;
    for (char c : bad) refused = refused || !stream.Feed(std::string_view(&c, 1)).ok();
    EXPECT_TRUE(refused || !stream.Finish().ok());
    EXPECT_FALSE(stream.Finish().ok());
    // Whole, where each element is tried in place first.
    ElementStream whole([](const Value&) -> Result<void> { return {}; });
    EXPECT_FALSE(whole.Feed(bad).ok() && whole.Finish().ok());
  }
  // An element nested far deeper than a stack would survive is read, or refused, as a value.
  for (const auto& [text, ok] :
       {std::pair{"[1," + std::string(100000, '[') + std::string(100000, ']') + "]", true},
        std::pair{"[" + std::string(200000, '[') + "]", false}}) {
    size_t seen = 0;
    ElementStream deep([&seen](const Value&) -> Result<void> {
      ++seen;
      return {};
    });
    EXPECT_EQ(deep.Feed(text).ok() && deep.Finish().ok(), ok);
    EXPECT_EQ(seen, ok ? 2u : 0u);
  }
  // A failure of the reader ends the reading: no element after it is seen.
  int calls = 0;
  ElementStream stream([&calls](const Value&) -> Result<void> {
    if (++calls == 2) return Error("stop");
    return {};
  });
  EXPECT_FALSE(stream.Feed("[1, 2, 3").ok());
  EXPECT_FALSE(stream.Feed(", 4]").ok());
  EXPECT_FALSE(stream.Finish().ok());
  EXPECT_EQ(calls, 2);
}

TEST(Json, WriterKeepsOrderAndIndentsByTwo) {
  Writer w;
  w.StartObject()
      .Member("zeta", "1")
      .Member("alpha", int64_t{2})
      .Key("list")
      .StartArray()
      .EndArray();
  w.Member("none", std::optional<int64_t>()).Member("yes", true).EndObject();
  EXPECT_EQ(w.Take(),
            "{\n  \"zeta\": \"1\",\n  \"alpha\": 2,\n  \"list\": [],\n  \"none\": null,\n  "
            "\"yes\": true\n}");
}

TEST(Json, WriterCopiesParsedValues) {
  const std::string text = R"({"b":[1,"x\"y",true,null,2.5,-7],"a":{},"c":[]})";
  auto doc = Parse(text);
  ASSERT_TRUE(doc.ok());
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
