/*
 * Drives every API operation of the client against a fake HTTP server and checks the exact request
 * each one sends and what it makes of the answer. A table of cases pairs each call, reduced to a
 * summary string, with its expected method, target, optional JSON body and canned answer. The loop
 * installs the answer as the server's fallback, clears the recorded requests, runs the call and
 * compares. Each request's endpoint is looked up and collected, so that afterwards every entry of
 * the endpoint table must have been reached by some case. Further tests cover endpoint matching,
 * error pass-through, sign-in answers with unusable tokens, and path and query escaping.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/client.h"
#include "support/fake_server.h"

namespace tallybrook::api {
namespace {

using tallybrook::testing::Answer;
using tallybrook::testing::FakeServer;
using tallybrook::testing::RecordedRequest;

// A flat JSON object as the set of its members, so bodies compare regardless of member order.
std::set<std::string> members(const std::string& text) {
  // A body that fails to parse marks the test failed and yields an empty set, so it shows up as a
  // mismatch rather than a crash.
  auto doc = base::json::Parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  std::set<std::string> out;
  if (!doc.ok()) return out;
  EXPECT_TRUE(doc->Root().IsObject()) << text;
  for (const auto& [k, v] : doc->Root().Members()) {
    // Strings are quoted and integers printed bare, so "a":"1" and "a":1 stay distinct; every
    // other kind of value (bool, float, object, array) collapses to ?, so such members compare by
    // key only.
    std::string value = v.IsNull()     ? "null"
                        : v.AsString() ? "\"" + std::string(*v.AsString()) + "\""
                        : v.AsInt64()  ? std::to_string(*v.AsInt64())
                                       : "?";
    // insert reports false for a key already in the set, so a body naming a member twice fails
    // instead of being silently merged.
    EXPECT_TRUE(out.insert(std::string(k) + "=" + value).second) << "duplicate " << k;
  }
  return out;
}

// Turns a list operation into the first element's ID, or "(empty)" for an empty list; TRY hands an
// operation's error straight back as the wrapper's result.
template <class T>
std::function<base::Result<std::string>(const Client&)> first(
    std::function<base::Result<std::vector<T>>(const Client&)> op) {
  return [op](const Client& c) -> base::Result<std::string> {
    TRY(auto list, op(c));
    if (list.empty()) return std::string("(empty)");
    return list.front().ID;
  };
}

// Turns a single-record operation into the record's ID, so operations returning different record
// types fit into one case table.
template <class T>
std::function<base::Result<std::string>(const Client&)> id(
    std::function<base::Result<T>(const Client&)> op) {
  return [op](const Client& c) -> base::Result<std::string> {
    TRY(auto rec, op(c));
    return rec.ID;
  };
}

// One row of the table. call must make exactly one request, because the loop asserts a request
// count of one.
struct OpCase {
  const char* name;
  std::function<base::Result<std::string>(const Client&)> call;  // a summary of the answer
  std::string method;
  std::string target;               // after /api/v1
  std::optional<std::string> body;  // expected JSON body, none for no body
  // An empty string here is served as a 204 with an empty body rather than as 200 JSON.
  std::string answer;               // what the server sends back
  std::string summary;              // what call makes of it
};

// Every operation: its method, path, query and body on the wire, and the record it reads back.
TEST(Operations, RequestsAndAnswers) {
  // Both limits are absent, yet the expected body still carries maxMachines and durationDays as
  // null rather than leaving them out.
  NewPolicy perpetual{"prod-1", "Forever", "PERPETUAL", std::nullopt, std::nullopt};
  NewPolicy trial{"prod-1", "Trial", "TRIAL", 3, 14};
  // Rows also pin query and path rules. Empty filters drop their parameter. status is uppercased
  // (suspended to SUSPENDED, Active to ACTIVE). Query values are query-escaped, with space as +, &
  // as %26 and = as %3D. IDs placed in paths are path-escaped, with / as %2F and space as %20.
  const std::vector<OpCase> cases = {
      {"Login",
       [](const Client& c) -> base::Result<std::string> {
         // The password holds a space and a quote, so the body check also covers JSON string
         // escaping.
         TRY(auto a, c.Login("ann@example.com", "pa ss\"word"));
         return a.Token + "/" + a.User.Email;
       },
       "POST", "/auth/login", R"({"email":"ann@example.com","password":"pa ss\"word"})",
       R"({"token":"t.k.n","user":{"email":"ann@example.com"}})", "t.k.n/ann@example.com"},
      {"Signup",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto a, c.Signup("Acme & Co", "bo@example.com", "pw"));
         return a.User.TenantName;
       },
       "POST", "/auth/signup",
       R"({"companyName":"Acme & Co","email":"bo@example.com","password":"pw"})",
       R"({"token":"x","user":{"email":"bo@example.com","tenantName":"Acme & Co"}})", "Acme & Co"},
      {"Me",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto m, c.Me());
         return m.UserID;
       },
       "GET", "/auth/me", std::nullopt, R"({"userId":"u1"})", "u1"},
      {"Org", id<Org>([](const Client& c) { return c.Org(); }), "GET", "/org", std::nullopt,
       R"({"id":"o1"})", "o1"},
      {"Products", first<Product>([](const Client& c) { return c.Products(); }), "GET", "/products",
       std::nullopt, R"([{"id":"p1"},{"id":"p2"}])", "p1"},
      {"Products null list", first<Product>([](const Client& c) { return c.Products(); }), "GET",
       "/products", std::nullopt, "null", "(empty)"},
      {"CreateProduct", id<Product>([](const Client& c) { return c.CreateProduct("App", "Desc"); }),
       "POST", "/products", R"({"name":"App","description":"Desc"})", R"({"id":"p9"})", "p9"},
      {"CreateProduct without description",
       id<Product>([](const Client& c) { return c.CreateProduct("App", ""); }), "POST", "/products",
       R"({"name":"App"})", R"({"id":"p9"})", "p9"},
      {"Policies", first<Policy>([](const Client& c) { return c.Policies(""); }), "GET",
       "/policies", std::nullopt, R"([{"id":"pol1"}])", "pol1"},
      {"Policies of a product",
       first<Policy>([](const Client& c) { return c.Policies("my prod&x=1"); }), "GET",
       "/policies?productId=my+prod%26x%3D1", std::nullopt, "[]", "(empty)"},
      {"CreatePolicy perpetual unlimited",
       id<Policy>([perpetual](const Client& c) { return c.CreatePolicy(perpetual); }), "POST",
       "/policies",
       R"({"productId":"prod-1","name":"Forever","type":"PERPETUAL","maxMachines":null,"durationDays":null})",
       R"({"id":"pol2"})", "pol2"},
      {"CreatePolicy with limits",
       id<Policy>([trial](const Client& c) { return c.CreatePolicy(trial); }), "POST", "/policies",
       R"({"productId":"prod-1","name":"Trial","type":"TRIAL","maxMachines":3,"durationDays":14})",
       R"({"id":"pol3"})", "pol3"},
      {"Licenses unfiltered", first<License>([](const Client& c) { return c.Licenses("", ""); }),
       "GET", "/licenses", std::nullopt, R"([{"id":"l1"}])", "l1"},
      {"Licenses by status",
       first<License>([](const Client& c) { return c.Licenses("", "suspended"); }), "GET",
       "/licenses?status=SUSPENDED", std::nullopt, "[]", "(empty)"},
      {"Licenses by product", first<License>([](const Client& c) { return c.Licenses("p 1", ""); }),
       "GET", "/licenses?productId=p+1", std::nullopt, "[]", "(empty)"},
      {"Licenses by both",
       first<License>([](const Client& c) { return c.Licenses("p1", "Active"); }), "GET",
       "/licenses?productId=p1&status=ACTIVE", std::nullopt, "[]", "(empty)"},
      {"License", id<License>([](const Client& c) { return c.License("a/b c?d"); }), "GET",
       "/licenses/a%2Fb%20c%3Fd", std::nullopt, R"({"id":"a/b c?d"})", "a/b c?d"},
      {"IssueLicense",
       id<License>([](const Client& c) { return c.IssueLicense("pol1", "c@x.io", "Cy Doe"); }),
       "POST", "/licenses",
       R"({"policyId":"pol1","customerEmail":"c@x.io","customerName":"Cy Doe"})", R"({"id":"l7"})",
       "l7"},
      {"IssueLicense without name",
       id<License>([](const Client& c) { return c.IssueLicense("pol1", "c@x.io", ""); }), "POST",
       "/licenses", R"({"policyId":"pol1","customerEmail":"c@x.io"})", R"({"id":"l8"})", "l8"},
      {"LicenseAction",
       [](const Client& c) -> base::Result<std::string> {
         // The / inside the ID must become %2F so that it stays one segment and the action remains
         // the last one.
         TRY(auto l, c.LicenseAction("id/1", "revoke"));
         return l.Status;
       },
       "POST", "/licenses/id%2F1/revoke", std::nullopt, R"({"id":"id/1","status":"REVOKED"})",
       "REVOKED"},
      {"LicenseAction suspend",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto l, c.LicenseAction("l1", "suspend"));
         return l.Status;
       },
       "POST", "/licenses/l1/suspend", std::nullopt, R"({"id":"l1","status":"SUSPENDED"})",
       "SUSPENDED"},
      {"LicenseAction reinstate",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto l, c.LicenseAction("l1", "reinstate"));
         return l.Status;
       },
       "POST", "/licenses/l1/reinstate", std::nullopt, R"({"id":"l1","status":"ACTIVE"})",
       "ACTIVE"},
      {"Machines", first<Machine>([](const Client& c) { return c.Machines("l 1"); }), "GET",
       "/activations?licenseId=l+1", std::nullopt, R"([{"id":"m1"}])", "m1"},
      {"ValidationLog",
       first<ValidationEntry>([](const Client& c) { return c.ValidationLog("l1"); }), "GET",
       "/activations/log?licenseId=l1", std::nullopt, R"([{"id":"v1","code":"VALID"}])", "v1"},
      {"DeactivateMachine", id<Machine>([](const Client& c) { return c.DeactivateMachine("m/1"); }),
       "POST", "/activations/m%2F1/deactivate", std::nullopt, R"({"id":"m/1","active":false})",
       "m/1"},
      {"APIKeys", first<APIKey>([](const Client& c) { return c.APIKeys(); }), "GET", "/api-keys",
       std::nullopt, R"([{"id":"k1"}])", "k1"},
      {"CreateAPIKey",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto k, c.CreateAPIKey("CI deploys"));
         return k.Key;
       },
       "POST", "/api-keys", R"({"name":"CI deploys"})", R"({"id":"k2","key":"tb_secret"})",
       "tb_secret"},
      {"RevokeAPIKey",
       [](const Client& c) -> base::Result<std::string> {
         // The answer is HTML, so this passes only if RevokeAPIKey checks the status and does not
         // try to read the body.
         TRYV(c.RevokeAPIKey("k 2"));
         return std::string("done");
       },
       "DELETE", "/api-keys/k%202", std::nullopt, "<html>any body</html>", "done"},
      {"RevokeAPIKey empty answer",
       [](const Client& c) -> base::Result<std::string> {
         // An empty answer is sent as 204; that must count as success too.
         TRYV(c.RevokeAPIKey("k3"));
         return std::string("done");
       },
       "DELETE", "/api-keys/k3", std::nullopt, "", "done"},
      {"LicensingStats",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto s, c.LicensingStats());
         return std::to_string(s.Products) + "," + std::to_string(s.ActiveLicenses);
       },
       "GET", "/stats/licensing", std::nullopt, R"({"products":2,"activeLicenses":40})", "2,40"},
      {"ValidationStats",
       [](const Client& c) -> base::Result<std::string> {
         TRY(auto s, c.ValidationStats());
         return std::to_string(s.ValidationsToday);
       },
       "GET", "/stats/validation", std::nullopt, R"({"validationsToday":1234})", "1234"},
      {"Health",
       [](const Client& c) -> base::Result<std::string> {
         // Reading the second element checks that the list keeps the server's order.
         TRY(auto list, c.Health());
         if (list.size() != 2) return std::string("wrong size");
         return list[1].Name + ":" + list[1].Status;
       },
       "GET", "/system/health", std::nullopt,
       R"([{"name":"api","status":"UP","latencyMs":3},{"name":"db","status":"DOWN"}])", "db:DOWN"},
  };

  // One server and one client serve all cases; the client's token tok must reach every request as
  // a Bearer header.
  FakeServer server;
  Client client = Client::New(server.URL(), "tok");
  // Endpoints reached by the cases, checked after the loop against the whole endpoint table.
  std::set<const Endpoint*> called;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fallback answers whatever request arrives, so each case only has to set what comes back.
    server.SetFallback(c.answer.empty() ? Answer(204, "", "") : Answer::JSON(200, c.answer));
    // Cleared so that RequestCount and Last describe only this case's request.
    server.ClearRequests();
    auto got = c.call(client);
    // ASSERT ends the whole test at the first failing call, because the request checks below would
    // mean nothing after it.
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.summary);
    ASSERT_EQ(server.RequestCount(), 1u);
    RecordedRequest r = server.Last();
    EXPECT_EQ(r.method, c.method);
    // Case targets omit the /api/v1 prefix that the client adds to every path.
    EXPECT_EQ(r.target, "/api/v1" + c.target);
    // Its spinner text and time-out advice come from the endpoint table.
    const Endpoint* endpoint = EndpointOf(r.method, c.target);
    EXPECT_NE(endpoint, nullptr) << "missing from the endpoint table";
    called.insert(endpoint);
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok");
    // Bodies compare as member sets, so key order may differ, and they must come with a JSON
    // content type. Requests without a body must send neither a body nor a Content-Type.
    if (c.body) {
      EXPECT_EQ(members(r.body), members(*c.body)) << r.body;
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.HasHeader("Content-Type"));
    }
  }
  // Each table entry must have been reached at least once, so an endpoint added without a case
  // fails here.
  for (const Endpoint& e : Endpoints()) {
    EXPECT_TRUE(called.count(&e)) << e.method << " " << e.path << ": no operation calls it";
  }
}

// EndpointOf matches on the method and on the path's segments. The query is ignored, an escaped
// %2F stays inside one segment, and doubled or trailing slashes still match (//licenses/ finds the
// /licenses entry). A wrong method, an unknown last segment or an extra segment gives null.
TEST(Endpoints, MatchedByMethodAndSegments) {
  struct Case {
    const char* method;
    const char* path;
    const char* doing;  // nullptr: no endpoint
  };
  const Case cases[] = {
      {"GET", "/licenses?productId=p1&status=ACTIVE", "Loading licenses"},
      {"POST", "/licenses", "Issuing the license"},
      {"GET", "/licenses/lic%2F1", "Loading the license"},
      {"POST", "/licenses/lic-1/suspend", "Suspending the license"},
      {"GET", "/activations/log?licenseId=l1", "Loading recent checks"},
      {"GET", "/activations?licenseId=l1", "Loading machines"},
      {"DELETE", "/api-keys/k1", "Revoking the API key"},
      {"GET", "//licenses/", "Loading licenses"},
      {"DELETE", "/licenses/lic-1", nullptr},
      {"POST", "/licenses/lic-1/extend", nullptr},
      {"POST", "/licenses/lic-1/suspend/now", nullptr},
      {"GET", "/api-keys/k1", nullptr},
      {"GET", "/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Endpoint* e = EndpointOf(c.method, c.path);
    // A null doing marks a path that must match no endpoint.
    if (c.doing == nullptr) {
      EXPECT_EQ(e, nullptr);
    } else {
      // ASSERT stops this case before e is dereferenced when it is null.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->doing, c.doing);
    }
  }
}

// Operations report the transport's failures unchanged.
TEST(Operations, FailuresPassThrough) {
  FakeServer server;
  // A 401 whose detail member carries the message; Login must report that text as its error.
  server.SetFallback(Answer::JSON(401, R"({"detail":"Bad password for ann"})"));
  Client client = Client::New(server.URL(), "");
  auto login = client.Login("ann@example.com", "nope");
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error().Text(), "Bad password for ann");
  // The same 401 on another operation must still be recognisable through IsUnauthorized.
  auto me = client.Me();
  ASSERT_FALSE(me.ok());
  EXPECT_TRUE(IsUnauthorized(me.error()));

  // A numeric id cannot fill the text member, so decoding fails and the operation reports the
  // generic unreadable message naming the server URL, not the decoder's detail.
  server.SetFallback(Answer::JSON(200, R"({"id":17})"));
  auto product = client.CreateProduct("x", "");
  ASSERT_FALSE(product.ok());
  EXPECT_EQ(product.error().Text(),
            "Tallybrook sent a response this CLI cannot read (is " + server.URL() + " the API?)");
}

// A token that could not travel in a header line is no session: the answer is unreadable.
TEST(Operations, SignInAnswerWithATokenThatCannotTravelIsUnreadable) {
  FakeServer server;
  Client client = Client::New(server.URL(), "");
  const std::string unreadable =
      "Tallybrook sent a response this CLI cannot read (is " + server.URL() + " the API?)";
  // Once JSON-unescaped, each token holds a control character: CR and LF, NUL, LF, tab, or DEL.
  for (const std::string token :
       {R"(t\r\nX-Injected: 1)", R"(t\u0000u)", R"(t\nu)", R"(t\tk)", R"(t\u007f)"}) {
    SCOPED_TRACE(token);
    server.SetFallback(
        Answer::JSON(200, R"({"token":")" + token + R"(","user":{"email":"a@b.c"}})"));
    // Login and Signup must both reject such a token.
    for (bool signup : {false, true}) {
      auto got = signup ? client.Signup("Acme", "a@b.c", "pw") : client.Login("a@b.c", "pw");
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Text(), unreadable);
    }
  }
}

// PathEscape keeps unreserved characters and also + $ & : = @, and writes space as %20.
// QueryEscape writes space as + and escapes + $ & : = @ as well. Both escape / ? # % ; , and
// encode non-ASCII text and control bytes as their UTF-8 bytes in uppercase hex. An empty input
// gives an empty output.
TEST(Escaping, PathSegmentsAndQueryValues) {
  struct Case {
    std::string in, path, query;
  };
  const std::vector<Case> cases = {
      {"abc-XYZ_0.9~", "abc-XYZ_0.9~", "abc-XYZ_0.9~"},
      {"a b", "a%20b", "a+b"},
      {"a/b", "a%2Fb", "a%2Fb"},
      {"a+b", "a+b", "a%2Bb"},
      {"?#%;,", "%3F%23%25%3B%2C", "%3F%23%25%3B%2C"},
      {"$&:=@", "$&:=@", "%24%26%3A%3D%40"},
      {"é", "%C3%A9", "%C3%A9"},
      {std::string("\0\n", 2), "%00%0A", "%00%0A"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PathEscape(c.in), c.path);
    EXPECT_EQ(QueryEscape(c.in), c.query);
  }
}

}  // namespace
}  // namespace tallybrook::api
