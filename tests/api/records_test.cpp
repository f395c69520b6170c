/*
 * Checks the JSON encoding and decoding of the API's record types. The tests pin exact compact and
 * pretty output with keys in a fixed order, and which members are left out when empty. They also
 * pin how null, missing, unknown and repeated members read, which wrong types fail, and how errors
 * name the place. Separately, they check that the flat licence reader agrees with the tree
 * decoder. A helper re-encodes decoded text, so a case passes when the text comes back byte for
 * byte. Structured-binding helpers list every member of each record, so a fill routine can set all
 * of them to distinct values and a comparer can check them after every read and write path.
 */
#include "api/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tallybrook::api {
namespace {

template <class T>
base::Result<T> decode(std::string_view text) {
  // Value-initialised, so members the text omits keep their zero values.
  T out{};
  auto r = DecodeJSON(text, out);
  if (!r) return r.error();
  return out;
}

// Decodes into T and writes it back compactly; "" with the error when decoding fails.
template <class T>
std::string reencode(std::string_view text) {
  auto v = decode<T>(text);
  // A failure comes back as text beginning "decode error: " followed by the message;
  // WrongTypesFail tests for that prefix.
  if (!v.ok()) return "decode error: " + v.error().Text();
  // false selects the compact form; ToJSON without the flag gives the pretty, two-space-indented
  // form.
  return ToJSON(*v, false);
}

// run is a reencode instantiation, so one text serves as both the input and the expected output.
struct RoundTrip {
  const char* name;
  std::function<std::string(std::string_view)> run;
  std::string json;  // compact, every key in its written order
};

TEST(Records, RoundTripKeepsEveryKeyInOrder) {
  // Cases pin some details. Times keep their fractional seconds and their written offset,
  // including -05:30. Nulls in Policy limits and Org limits survive. Empty strings and false in Me
  // are still written, and an empty list stays []. The licences count is odd and above 2^53, so it
  // comes back only if read as a 64-bit integer rather than a double; activeLicenses is negative.
  const RoundTrip cases[] = {
      {"AuthResponse", reencode<AuthResponse>,
       R"({"token":"a.b.c","user":{"userId":"u1","email":"Ann@x.io","name":"Ann","role":"Owner",)"
       R"("owner":true,"permissions":["licenses.read","api_keys.write"],"tenantId":"t1",)"
       R"("tenantName":"Acme","planCode":"pro","planName":"Pro"}})"},
      {"Me", reencode<Me>,
       R"({"userId":"","email":"","name":"","role":"","owner":false,"permissions":[],)"
       R"("tenantId":"","tenantName":"","planCode":"","planName":""})"},
      {"Org", reencode<Org>,
       R"({"id":"o1","name":"Acme","slug":"acme","status":"ACTIVE","plan":{"code":"pro",)"
       R"("name":"Pro"},"limits":{"licenses":1000,"products":null},"usage":{"licenses":12,)"
       R"("products":3}})"},
      {"Product", reencode<Product>,
       R"({"id":"p1","name":"Editor","code":"EDT","description":"A text editor",)"
       R"("createdAt":"2024-05-06T07:08:09.123456789Z"})"},
      {"Policy", reencode<Policy>,
       R"({"id":"pl1","productId":"p1","name":"Yearly","type":"SUBSCRIPTION","maxMachines":3,)"
       R"("durationDays":365,"createdAt":"2024-05-06T07:08:09+02:00"})"},
      {"Policy nulls", reencode<Policy>,
       R"({"id":"pl2","productId":"p1","name":"Forever","type":"PERPETUAL","maxMachines":null,)"
       R"("durationDays":null,"createdAt":"2024-05-06T07:08:09-05:30"})"},
      {"NewPolicy", reencode<NewPolicy>,
       R"({"productId":"p1","name":"Trial","type":"TRIAL","maxMachines":1,"durationDays":14})"},
      {"License", reencode<License>,
       R"({"id":"9b2e","productId":"p1","policyId":"pl1","key":"ABCD-EFGH","status":"ACTIVE",)"
       R"("expiresAt":"2025-01-01T00:00:00.5Z","customerEmail":"c@d.io","customerName":"Cleo",)"
       R"("createdAt":"2024-01-01T10:00:00+01:00","updatedAt":"2024-02-01T10:00:00+01:00"})"},
      {"Machine", reencode<Machine>,
       R"({"id":"m1","licenseId":"9b2e","fingerprint":"fp","hostname":"box","active":false,)"
       R"("activatedAt":"2024-01-01T00:00:00Z","lastSeenAt":"2024-01-02T00:00:00Z",)"
       R"("deactivatedAt":"2024-01-03T00:00:00Z"})"},
      {"ValidationEntry", reencode<ValidationEntry>,
       R"({"id":"v1","fingerprint":"fp","code":"VALID","at":"2024-01-01T00:00:00Z"})"},
      {"APIKey", reencode<APIKey>,
       R"({"id":"k1","name":"ci","prefix":"tb_live_ab","createdAt":"2024-01-01T00:00:00Z",)"
       R"("revokedAt":"2024-03-01T00:00:00Z","key":"tb_live_abcdef"})"},
      {"LicensingStats", reencode<LicensingStats>,
       R"({"products":2,"policies":5,"licenses":9007199254740993,"activeLicenses":-1})"},
      {"ValidationStats", reencode<ValidationStats>,
       R"({"activeMachines":4,"activationsToday":1,"validationsToday":250})"},
      {"ComponentStatus list", reencode<std::vector<ComponentStatus>>,
       R"([{"name":"db","status":"UP","latencyMs":3},{"name":"queue","status":"DOWN",)"
       R"("latencyMs":0}])"},
      {"License list", reencode<std::vector<License>>, R"([])"},
  };
  // The comparison is on exact text, so both member order and spacing are checked.
  for (const auto& tc : cases) EXPECT_EQ(tc.run(tc.json), tc.json) << tc.name;
}

// Product's description, Machine's hostname and deactivatedAt, ValidationEntry's fingerprint, and
// APIKey's revokedAt and key are absent when empty. Empty strings elsewhere, such as Machine's id
// or APIKey's name, are still written. A zero time is written as 0001-01-01T00:00:00Z.
TEST(Records, EmptyKeysAreOmittedOnlyWhereDocumented) {
  const RoundTrip cases[] = {
      {"Product", reencode<Product>,
       R"({"id":"p","name":"n","code":"c",)"
       R"("createdAt":"0001-01-01T00:00:00Z"})"},
      {"Machine", reencode<Machine>,
       R"({"id":"","licenseId":"","fingerprint":"","active":true,)"
       R"("activatedAt":"0001-01-01T00:00:00Z","lastSeenAt":"0001-01-01T00:00:00Z"})"},
      {"ValidationEntry", reencode<ValidationEntry>,
       R"({"id":"v","code":"EXPIRED","at":"0001-01-01T00:00:00Z"})"},
      {"APIKey", reencode<APIKey>,
       R"({"id":"k","name":"","prefix":"p","createdAt":"0001-01-01T00:00:00Z"})"},
  };
  for (const auto& tc : cases) EXPECT_EQ(tc.run(tc.json), tc.json) << tc.name;

  // Empty text and null both read as empty and are then left out.
  EXPECT_EQ(reencode<Product>(R"({"description":""})"),
            R"({"id":"","name":"","code":"","createdAt":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(reencode<APIKey>(R"({"key":null,"revokedAt":null})"),
            R"({"id":"","name":"","prefix":"","createdAt":"0001-01-01T00:00:00Z"})");
}

// A null customerName reads as empty and is then omitted, while a null expiresAt stays an empty
// optional and is written back as null.
TEST(Records, LicenseWithoutCustomerNameOrExpiry) {
  auto l = decode<License>(R"({"id":"l1","key":"K","status":"ACTIVE","expiresAt":null,)"
                           R"("customerEmail":"c@d.io","customerName":null})");
  ASSERT_TRUE(l.ok()) << l.error().Text();
  EXPECT_FALSE(l->ExpiresAt.has_value());
  const std::string out = ToJSON(*l);
  EXPECT_EQ(out,
            "{\n"
            "  \"id\": \"l1\",\n"
            "  \"productId\": \"\",\n"
            "  \"policyId\": \"\",\n"
            "  \"key\": \"K\",\n"
            "  \"status\": \"ACTIVE\",\n"
            "  \"expiresAt\": null,\n"
            "  \"customerEmail\": \"c@d.io\",\n"
            "  \"createdAt\": \"0001-01-01T00:00:00Z\",\n"
            "  \"updatedAt\": \"0001-01-01T00:00:00Z\"\n"
            "}");
}

// A default NewPolicy leaves both limits unset, yet the encoding writes them as null rather than
// omitting them.
TEST(Records, NewPolicyAlwaysSendsBothNumbers) {
  NewPolicy p;
  p.ProductID = "p1";
  p.Name = "Forever";
  p.Type = "PERPETUAL";
  EXPECT_EQ(ToJSON(p, false),
            R"({"productId":"p1","name":"Forever","type":"PERPETUAL","maxMachines":null,)"
            R"("durationDays":null})");
}

TEST(Records, MissingAndUnknownMembersAndNullLists) {
  // Unknown members are skipped along with everything nested in them, and missing members keep
  // their zero values.
  auto l = decode<License>(R"({"id":"x","extra":{"deep":[1,{"a":null}]},"key":"K"})");
  ASSERT_TRUE(l.ok()) << l.error().Text();
  EXPECT_EQ(l->ID, "x");
  EXPECT_EQ(l->Key, "K");
  EXPECT_EQ(l->Status, "");
  EXPECT_FALSE(l->ExpiresAt.has_value());
  EXPECT_TRUE(l->CreatedAt.IsZero());

  // Decoding into a list replaces its contents, so the pre-seeded element must be gone after null
  // as well as after [].
  for (const char* text : {"null", "[]"}) {
    std::vector<Product> list{Product{}};
    ASSERT_TRUE(DecodeJSON(text, list).ok()) << text;
    EXPECT_TRUE(list.empty()) << text;
  }
  std::vector<APIKey> keys{APIKey{}};
  // A default Value clears the pre-seeded list just as null does.
  ASSERT_TRUE(Decode(base::json::Value(), keys).ok());  // a missing member
  EXPECT_TRUE(keys.empty());

  // Null for a list, a bool and a string each reads as that member's zero value; re-encoding then
  // writes permissions as [] and owner as false, not null.
  auto me = decode<Me>(R"({"permissions":null,"owner":null,"email":null})");
  ASSERT_TRUE(me.ok()) << me.error().Text();
  EXPECT_TRUE(me->Permissions.empty());
  EXPECT_FALSE(me->Owner);
  EXPECT_EQ(ToJSON(*me, false),
            R"({"userId":"","email":"","name":"","role":"","owner":false,"permissions":[],)"
            R"("tenantId":"","tenantName":"","planCode":"","planName":""})");

  // A null plan becomes a plan with empty code and name, and null limits and usage become empty
  // maps written as {}.
  auto org = decode<Org>(R"({"limits":null,"usage":null,"plan":null})");
  ASSERT_TRUE(org.ok()) << org.error().Text();
  EXPECT_TRUE(org->Limits.empty());
  EXPECT_EQ(ToJSON(*org, false),
            R"({"id":"","name":"","slug":"","status":"","plan":{"code":"","name":""},)"
            R"("limits":{},"usage":{}})");

  // A null element of a record list is a record of zero values.
  auto products = decode<std::vector<Product>>(R"([null,{"id":"p2"}])");
  ASSERT_TRUE(products.ok()) << products.error().Text();
  // The null element stays in the list at index 0 rather than being dropped, so the size is 2.
  ASSERT_EQ(products->size(), 2u);
  EXPECT_EQ((*products)[1].ID, "p2");
}

// Each case puts a value of the wrong JSON kind somewhere. Some are nested in user, plan, limits
// or a list element. Others are a time given as a number or not in RFC 3339, a fraction where an
// integer belongs, a number beyond 64 bits, or cut-off text. All must fail rather than fall back
// to zero values.
TEST(Records, WrongTypesFail) {
  struct Case {
    const char* name;
    std::function<std::string(std::string_view)> run;
    std::string json;
  } cases[] = {
      {"text as number", reencode<Product>, R"({"name":5})"},
      {"time as number", reencode<Product>, R"({"createdAt":1700000000})"},
      {"time not RFC 3339", reencode<Product>, R"({"createdAt":"2024-01-01 00:00:00"})"},
      {"optional time as bool", reencode<License>, R"({"expiresAt":true})"},
      {"optional number as text", reencode<Policy>, R"({"maxMachines":"3"})"},
      {"fractional number", reencode<Policy>, R"({"durationDays":1.5})"},
      {"number beyond 64 bits", reencode<LicensingStats>, R"({"licenses":18446744073709551616})"},
      {"bool as text", reencode<Machine>, R"({"active":"yes"})"},
      {"permissions as text", reencode<Me>, R"({"permissions":"licenses.read"})"},
      {"permission as number", reencode<Me>, R"({"permissions":[1]})"},
      {"nested user", reencode<AuthResponse>, R"({"user":{"email":[]}})"},
      {"user as text", reencode<AuthResponse>, R"({"user":"ann"})"},
      {"plan as text", reencode<Org>, R"({"plan":"pro"})"},
      {"limit as text", reencode<Org>, R"({"limits":{"licenses":"many"}})"},
      {"usage as list", reencode<Org>, R"({"usage":[1]})"},
      {"record as array", reencode<ValidationStats>, R"([1,2])"},
      {"list as object", reencode<std::vector<License>>, R"({"id":"x"})"},
      {"list element as text", reencode<std::vector<License>>, R"([{"id":"a"},"b"])"},
      {"not JSON", reencode<License>, R"({"id":)"},
  };
  for (const auto& tc : cases) {
    const std::string got = tc.run(tc.json);
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(got.rfind("decode error: ", 0), 0u) << tc.name << " gave " << got;
  }
  // The message names where the wrong value was.
  EXPECT_NE(reencode<Policy>(R"({"maxMachines":"3"})").find("Policy.maxMachines"),
            std::string::npos);
}

// The flat reader reads a licence exactly as the tree does, or leaves it to the tree.
TEST(Records, FlatLicencesReadAsTheTreeReadsThem) {
  // A full licence with non-ASCII text, fractional seconds and a +02:00 offset.
  const std::string full =
      R"({"id":"l1","productId":"p1","policyId":"q1","key":"K7Q2-ABCD","status":"ACTIVE",)"
      R"("expiresAt":"2026-12-30T06:27:30.149Z","customerEmail":"a@b.test",)"
      R"("customerName":"Zoë Ø","createdAt":"2026-12-16T06:27:30Z",)"
      R"("updatedAt":"2026-12-16T07:27:30.5+02:00"})";
  struct Case {
    std::string text;
    bool flat;  // read by the flat reader, not left to the tree
  };
  // The flat reader takes one flat object whose members are strings or null. Spaces may sit around
  // tokens, unknown string or null members are ignored, and a name that only extends a known one
  // counts as unknown. It returns 0, leaving the text to the tree, for a repeated member, an
  // escaped quote, a number, bool, array or nested object, or a time the tree refuses, such as an
  // impossible date.
  const Case cases[] = {
      {full, true},
      {"{}", true},
      {R"({ "id" : "x" , "expiresAt" : null ,"customerName":null, "createdAt":null } )", true},
      {R"({"id":"x","extra":"ignored","more":null,"key":"k"})", true},
      {R"({"expiresAt":null,"expiresAt2":"2026-01-01T00:00:00Z"})", true},
      // Left to the tree: another shape, a member named twice, or what the tree refuses.
      {R"({"id":"x","id":"y"})", false},
      {R"({"id":"a\"b"})", false},
      {R"({"id":"x","count":3})", false},
      {R"({"id":"x","tags":["a"]})", false},
      {R"({"id":"x","meta":{"a":"b"}})", false},
      {R"({"active":true})", false},
      {R"({"createdAt":"yesterday"})", false},
      {R"({"expiresAt":"2026-02-30T00:00:00Z"})", false},
      {R"({"key":5})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    License flat;
    // The result is the count of characters consumed, and 0 when the reader declines.
    const size_t used = DecodeFlat(c.text, flat);
    EXPECT_EQ(used != 0, c.flat);
    if (used == 0) continue;
    // Only spaces may follow the consumed part, as after the closing brace in the third case.
    EXPECT_EQ(c.text.substr(used).find_first_not_of(' '), std::string::npos);
    auto tree = decode<License>(c.text);
    ASSERT_TRUE(tree.ok()) << tree.error().Text();
    // Compact encodings compare every member of the two results at once.
    EXPECT_EQ(ToJSON(flat, false), ToJSON(*tree, false));
  }
  License l;
  // With more list text after the object, the reader stops right after its closing brace, so the
  // count equals the object's own length.
  ASSERT_EQ(DecodeFlat(full + ", {\"id\":\"next\"}]", l), full.size());
  EXPECT_EQ(l.CustomerName, "Zoë Ø");
  // The fraction and the +02:00 offset must come through unchanged.
  EXPECT_EQ(l.UpdatedAt.RFC3339(), "2026-12-16T07:27:30.5+02:00");
  ASSERT_TRUE(l.ExpiresAt.has_value());
}

// Every member of every record, each set to a value of its own, must come back from each path
// that reads or writes records: encoded and decoded again, and for a licence also through the
// flat reader, compact and pretty. The members are named by structured bindings, so a member
// added to a record does not compile here until it is set, and then fails until every path
// knows it.
auto members(AuthResponse& v) {
  // The number of names must equal the record's member count or this does not compile; std::tie
  // then gives references to the members in declaration order.
  auto& [a, b] = v;
  return std::tie(a, b);
}
auto members(Me& v) {
  auto& [a, b, c, d, e, f, g, h, i, j] = v;
  return std::tie(a, b, c, d, e, f, g, h, i, j);
}
auto members(Org::PlanInfo& v) {
  // The nested plan has its own member list, so Org's plan is filled and compared member by
  // member.
  auto& [a, b] = v;
  return std::tie(a, b);
}
auto members(Org& v) {
  auto& [a, b, c, d, e, f, g] = v;
  return std::tie(a, b, c, d, e, f, g);
}
auto members(Product& v) {
  auto& [a, b, c, d, e] = v;
  return std::tie(a, b, c, d, e);
}
auto members(Policy& v) {
  auto& [a, b, c, d, e, f, g] = v;
  return std::tie(a, b, c, d, e, f, g);
}
auto members(NewPolicy& v) {
  auto& [a, b, c, d, e] = v;
  return std::tie(a, b, c, d, e);
}
auto members(License& v) {
  auto& [a, b, c, d, e, f, g, h, i, j] = v;
  return std::tie(a, b, c, d, e, f, g, h, i, j);
}
auto members(Machine& v) {
  auto& [a, b, c, d, e, f, g, h] = v;
  return std::tie(a, b, c, d, e, f, g, h);
}
auto members(ValidationEntry& v) {
  auto& [a, b, c, d] = v;
  return std::tie(a, b, c, d);
}
auto members(APIKey& v) {
  auto& [a, b, c, d, e, f] = v;
  return std::tie(a, b, c, d, e, f);
}
auto members(LicensingStats& v) {
  auto& [a, b, c, d] = v;
  return std::tie(a, b, c, d);
}
auto members(ValidationStats& v) {
  auto& [a, b, c] = v;
  return std::tie(a, b, c);
}
auto members(ComponentStatus& v) {
  auto& [a, b, c] = v;
  return std::tie(a, b, c);
}

// Sets a member to a value no other member has (n counts up), none of them a zero value.
void fill(std::string& s, int& n) { s = "text " + std::to_string(++n); }
// Offsets keep every number nonzero and keep optionals apart from plain integers.
void fill(int64_t& i, int& n) { i = 1000 + ++n; }
void fill(std::optional<int64_t>& i, int& n) { i = 2000 + ++n; }
// A bool can differ from its zero value only by being true, so every bool shares this value.
void fill(bool& b, int&) { b = true; }
void fill(base::Time& t, int& n) {
  ++n;
  // Times are a day apart, carry n thousand nanoseconds and have offsets cycling through -3600,
  // -1800, 0, 1800 and 3600 seconds, so fractions and offsets of both signs go through every path.
  t = base::Time::FromUnix(1700000000 + n * 86400, n * 1000, (n % 5 - 2) * 1800);
}
// emplace makes the optional present before its time is filled.
void fill(std::optional<base::Time>& t, int& n) { fill(t.emplace(), n); }
void fill(std::vector<std::string>& list, int& n) {
  // Two elements, so the order and the count are both checked.
  list = {"first " + std::to_string(++n), "second " + std::to_string(n)};
}
void fill(std::map<std::string, int64_t>& m, int& n) {
  // The entry b with 0 checks that a zero value in a map is kept.
  m = {{"a" + std::to_string(++n), n}, {"b", 0}};
}
void fill(std::map<std::string, std::optional<int64_t>>& m, int& n) {
  // The entry b without a value checks that an empty optional in a map comes back as null.
  m = {{"a" + std::to_string(++n), n}, {"b", std::nullopt}};
}
template <class R>
requires requires(R& r) { members(r); }
// The fold calls fill on each member in order, recursing into nested records that have their own
// members overload; n is shared, so values stay distinct across the whole record.
void fill(R& record, int& n) {
  std::apply([&n](auto&... m) { (fill(m, n), ...); }, members(record));
}

// Each member of got as it is in want; where says which record and member.
void expectSame(const std::string& where, const base::Time& want, const base::Time& got) {
  // Times compare by their RFC 3339 text, so the offset and fraction must survive, not just the
  // instant.
  EXPECT_EQ(got.RFC3339(), want.RFC3339()) << where;
}
void expectSame(const std::string& where, const std::optional<base::Time>& want,
                const std::optional<base::Time>& got) {
  // ASSERT returns from this helper only, skipping the dereference when one side is empty.
  ASSERT_EQ(got.has_value(), want.has_value()) << where;
  if (want) expectSame(where, *want, *got);
}
template <class T>
void expectSame(const std::string& where, const T& want, const T& got) {
  // Records recurse member by member, appending the member's index to where (for example "License
  // decoded.6"); every other type uses ==.
  if constexpr (requires(T & r) { members(r); }) {
    // members takes non-const references, so const is cast away; the members are only read.
    auto w = members(const_cast<T&>(want));
    auto g = members(const_cast<T&>(got));
    [&]<size_t... I>(std::index_sequence<I...>) {
      (expectSame(where + "." + std::to_string(I), std::get<I>(w), std::get<I>(g)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(w)>>());
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

template <class R>
void expectEveryPathKeepsEveryMember(const char* name) {
  // Value-initialised first, so nothing the fill misses stays indeterminate.
  R full{};
  int n = 0;
  fill(full, n);
  // Both the compact and the pretty text must decode back to the same record.
  for (bool pretty : {false, true}) {
    const std::string text = ToJSON(full, pretty);
    R back{};
    auto decoded = DecodeJSON(text, back);
    ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error().Text();
    expectSame(std::string(name) + " decoded", full, back);
    // The flat reader is tried only for record types that have a DecodeFlat overload.
    if constexpr (requires(R & r) { DecodeFlat(std::string_view(), r); }) {
      R flat{};
      // The flat reader must accept and consume the whole text, so every member written must be
      // one it reads.
      EXPECT_EQ(DecodeFlat(text, flat), text.size()) << name;
      expectSame(std::string(name) + " read flat", full, flat);
    }
  }
}

TEST(Records, EveryPathKeepsEveryMember) {
  expectEveryPathKeepsEveryMember<AuthResponse>("AuthResponse");
  expectEveryPathKeepsEveryMember<Me>("Me");
  expectEveryPathKeepsEveryMember<Org>("Org");
  expectEveryPathKeepsEveryMember<Product>("Product");
  expectEveryPathKeepsEveryMember<Policy>("Policy");
  expectEveryPathKeepsEveryMember<NewPolicy>("NewPolicy");
  expectEveryPathKeepsEveryMember<License>("License");
  expectEveryPathKeepsEveryMember<Machine>("Machine");
  expectEveryPathKeepsEveryMember<ValidationEntry>("ValidationEntry");
  expectEveryPathKeepsEveryMember<APIKey>("APIKey");
  expectEveryPathKeepsEveryMember<LicensingStats>("LicensingStats");
  expectEveryPathKeepsEveryMember<ValidationStats>("ValidationStats");
  expectEveryPathKeepsEveryMember<ComponentStatus>("ComponentStatus");
}

// A key written twice reads as its first occurrence on every path, whatever the members'
// order: the lookup that tries the next member first must not find a later copy.
TEST(Records, ARepeatedKeyReadsItsFirstOccurrence) {
  for (const std::string& text : {
           std::string(R"({"productId":"first","id":"x","productId":"second"})"),
           std::string(R"({"id":"x","productId":"first","productId":"second"})"),
           std::string(R"({"id":"x","productId":"first","policyId":"q","productId":"second"})"),
           std::string(R"({"policyId":"q","productId":"first","id":"x","productId":"second"})"),
       }) {
    SCOPED_TRACE(text);
    auto one = decode<License>(text);
    ASSERT_TRUE(one.ok()) << one.error().Text();
    EXPECT_EQ(one->ProductID, "first");
    EXPECT_EQ(one->ID, "x");
    // The same text twice in a list checks that the first-occurrence rule holds for every element,
    // not only the first.
    auto list = decode<std::vector<License>>("[" + text + "," + text + "]");
    ASSERT_TRUE(list.ok()) << list.error().Text();
    ASSERT_EQ(list->size(), 2u);
    for (const auto& l : *list) EXPECT_EQ(l.ProductID, "first");
  }
  // Other record types follow the same first-occurrence rule.
  auto product = decode<Product>(R"({"name":"first","id":"p","name":"second"})");
  ASSERT_TRUE(product.ok());
  EXPECT_EQ(product->Name, "first");
  auto key = decode<APIKey>(R"({"id":"k","name":"first","prefix":"tb","name":"second"})");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->Name, "first");
}

TEST(Records, TimesKeepTheServersOffset) {
  // The -03:00 offset is kept as -10800 seconds and the .1 fraction as 100000000 nanoseconds, and
  // pretty output writes the same text back.
  auto p = decode<Product>(R"({"createdAt":"2024-05-06T07:08:09.1-03:00"})");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->CreatedAt.Offset(), -3 * 3600);
  EXPECT_EQ(p->CreatedAt.Unix(), 1714990089);
  EXPECT_EQ(p->CreatedAt.Nanos(), 100000000);
  EXPECT_NE(ToJSON(*p).find("\"createdAt\": \"2024-05-06T07:08:09.1-03:00\""), std::string::npos);
}

TEST(Records, PrettyListOutput) {
  // Each nesting level of the pretty form adds two spaces of indent.
  std::vector<ComponentStatus> list = {{"db", "UP", 3}};
  EXPECT_EQ(ToJSON(list),
            "[\n"
            "  {\n"
            "    \"name\": \"db\",\n"
            "    \"status\": \"UP\",\n"
            "    \"latencyMs\": 3\n"
            "  }\n"
            "]");
}

// Can is an exact, case-sensitive lookup in Permissions. It expands no wildcard, Owner and Role
// grant nothing by themselves, and an empty name is never granted.
TEST(Records, CanIsExactMembership) {
  Me me;
  EXPECT_FALSE(me.Can("licenses.read"));
  me.Owner = true;
  me.Role = "Owner";
  me.Permissions = {"licenses.read", "products.*"};
  EXPECT_TRUE(me.Can("licenses.read"));
  EXPECT_FALSE(me.Can("Licenses.Read"));
  EXPECT_FALSE(me.Can("licenses.write"));
  EXPECT_FALSE(me.Can("products.write"));
  EXPECT_FALSE(me.Can(""));
}

}  // namespace
}  // namespace tallybrook::api
