/*
 * Tests api::Client against a local FakeServer, which records each request and answers with canned
 * bodies, statuses, delays and redirects, so headers, bodies and failures travel over the real
 * transport. Probe and its Decode give the client a record of the test's own to read. The tests
 * cover construction defaults and how failed statuses, unreachable servers, time-outs and
 * malformed addresses become sentences. They also cover how answers are decoded, capped and
 * streamed, how requests are framed and redirected, concurrent and cancelled use, a custom
 * Transport and the curl loader.
 */
#include "api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/curl_loader.h"
#include "base/quote.h"
#include "base/stop.h"
#include "support/fake_server.h"

namespace tallybrook::api {
namespace {

using tallybrook::testing::Answer;
using tallybrook::testing::FakeServer;
using tallybrook::testing::RecordedRequest;
using ::testing::HasSubstr;

// A record of the test's own, so the transport is checked apart from the service's records.
struct Probe {
  std::string name;
};

// Accepts only an object with a string name. A non-object, or a name that is missing or not a
// string, is an error, which the tests below see as the cannot-read sentence.
base::Result<void> Decode(const base::json::Value& v, Probe& out) {
  if (!v.IsObject()) return base::Error("not an object");
  auto name = v["name"].AsString();
  if (!name) return base::Error("no name");
  out.name = std::string(*name);
  return {};
}

// The exact sentence expected when no answer arrives from base.
std::string cantReach(const std::string& base) {
  return "Can't reach Tallybrook at " + base + ". Check your connection or the server address.";
}

// Expected when an answer arrives but its body cannot be read as the record asked for.
std::string cannotRead(const std::string& base) {
  return "Tallybrook sent a response this CLI cannot read (is " + base + " the API?)";
}

// The 401 sentence for every path except signing in and signing up.
const char kExpired[] = "your session has expired. Sign in again with `tallybrook login`";

TEST(ClientNew, TrimsTrailingSlashesAndSetsDefaults) {
  // All three trailing slashes are removed, not just one. The user agent and the 15 s time-out are
  // the defaults.
  Client c = Client::New("https://api.example.com///", "tok");
  EXPECT_EQ(c.BaseURL, "https://api.example.com");
  EXPECT_EQ(c.Token, "tok");
  EXPECT_EQ(c.UserAgent, "tallybrook-cli");
  EXPECT_EQ(c.Timeout, std::chrono::seconds(15));
}

// One status case: the expected error text, the status carried on the error, and whether
// IsUnauthorized holds.
struct FailureCase {
  const char* name;
  std::string path;
  int status;
  std::string body;
  std::string message;
  bool unauthorized;
};

// Every row of the status table, answered by a real server so statuses and bodies travel.
TEST(ClientFailure, StatusesBecomeSentences) {
  // On a 401, only /auth/login and /auth/signup show the service's words, trimmed, with detail
  // before title; when both are absent or blank, a fixed sentence appears. The path must match
  // whole, so /x/auth/login gets the expiry sentence. 429 and 5xx answers never echo the body. A
  // detail that is not a string falls back to title, line breaks fold into single spaces, and an
  // overlong detail is cut to kMaxEcho - 1 characters plus an ellipsis.
  const std::vector<FailureCase> cases = {
      {"login 401 with detail", "/auth/login", 401, R"({"detail":"  Account locked. "})",
       "Account locked.", true},
      {"signup 401 with title only", "/auth/signup", 401, R"({"title":"Signups closed"})",
       "Signups closed", true},
      {"login 401 without message", "/auth/login", 401, "", "Wrong email or password.", true},
      {"login 401 blank detail", "/auth/login", 401, R"({"detail":"   "})",
       "Wrong email or password.", true},
      {"other 401 ignores detail", "/products", 401, R"({"detail":"token revoked"})", kExpired,
       true},
      {"path merely containing auth/login", "/x/auth/login", 401, R"({"detail":"no"})", kExpired,
       true},
      {"403 title only", "/licenses", 403, R"({"title":"Forbidden by plan"})", "Forbidden by plan",
       false},
      {"403 detail beats title", "/licenses", 403, R"({"detail":"Need admin","title":"Forbidden"})",
       "Need admin", false},
      {"403 without message", "/licenses", 403, "",
       "Your role doesn't allow this. Ask an Owner or Admin of your organization.", false},
      {"404 not JSON", "/licenses/x", 404, "<html>404 page</html>", "Not found.", false},
      {"404 with detail", "/licenses/x", 404, R"({"detail":"No such licence"})", "No such licence",
       false},
      {"429 body not shown", "/products", 429, R"({"detail":"slow down, secret quota 17"})",
       "Too many requests. Wait a moment and try again.", false},
      {"500 body not shown", "/products", 500, R"({"detail":"NullPointerException at db.go"})",
       "Tallybrook is having trouble (HTTP 500). A service may be down; license validation "
       "keeps working.",
       false},
      {"503 body not shown", "/products", 503, "upstream connect error",
       "Tallybrook is having trouble (HTTP 503). A service may be down; license validation "
       "keeps working.",
       false},
      {"409 empty", "/products", 409, "", "Request failed (HTTP 409).", false},
      {"409 with detail", "/products", 409, R"({"detail":"Name already taken"})",
       "Name already taken", false},
      {"400 detail of wrong type falls to title", "/products", 400,
       R"({"detail":17,"title":"Bad input"})", "Bad input", false},
      {"422 JSON array body", "/products", 422, R"(["x"])", "Request failed (HTTP 422).", false},
      {"detail on several lines", "/products", 409,
       R"({"detail":"Name taken.\r\nPick another\n\none."})", "Name taken. Pick another one.",
       false},
      {"overlong detail is cut", "/products", 400,
       R"({"detail":")" + std::string(1000, 'w') + R"("})",
       std::string(base::kMaxEcho - 1, 'w') + "…", false},
  };
  FakeServer server;
  Client client = Client::New(server.URL(), "tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing in and up are the service's POSTs; everything else here is read.
    const std::string method = base::StartsWith(c.path, "/auth/") ? "POST" : "GET";
    // Handling an already handled route replaces its answer, so each case sees only its own.
    server.Handle(method, "/api/v1" + c.path, Answer::JSON(c.status, c.body));
    // send returns the body text or the mapped error; no request body is sent here.
    auto got = client.send(method, c.path, std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.message);
    EXPECT_EQ(got.error().Status(), c.status);
    EXPECT_EQ(IsUnauthorized(got.error()), c.unauthorized);
  }
}

TEST(ClientFailure, UnauthorizedWalksTheChain) {
  // IsUnauthorized follows Wrap layers down to a 401 status. The expiry text without that status
  // does not count, and 403 or 404 never do.
  EXPECT_EQ(ErrSessionExpired().Text(), kExpired);
  EXPECT_TRUE(IsUnauthorized(ErrSessionExpired()));
  EXPECT_TRUE(IsUnauthorized(base::Error::Wrap("loading products", ErrSessionExpired())));
  EXPECT_TRUE(
      IsUnauthorized(base::Error::Wrap("a", base::Error::Wrap("b", base::Error("x", 401)))));
  EXPECT_FALSE(IsUnauthorized(base::Error("Not found.", 404)));
  EXPECT_FALSE(IsUnauthorized(base::Error::Wrap("a", base::Error("Not found.", 403))));
  EXPECT_FALSE(IsUnauthorized(base::Error(kExpired)));  // same words, not the same error
}

// Addresses and servers that give no usable answer all read the same.
TEST(ClientUnreachable, NoAnswerReadsAsCantReach) {
  FakeServer server;
  server.Handle("GET", "/api/v1/slow", [](const RecordedRequest&) {
    Answer a = Answer::JSON(200, R"({"name":"late"})");
    a.delay = std::chrono::seconds(20);
    return a;
  });
  server.Handle("GET", "/api/v1/loop", Answer::Redirect("/api/v1/loop"));
  server.Handle("GET", "/api/v1/to-file", Answer::Redirect("file:///etc/passwd"));
  server.Handle("GET", "/api/v1/to-ftp", Answer::Redirect("ftp://127.0.0.1:1/x"));

  // The port of a server shut down at the end of the block, so the first case connects where
  // nothing answers.
  int closedPort;
  {
    FakeServer gone;
    closedPort = gone.Port();
  }
  struct Case {
    const char* name;
    std::string base;
    std::string path;
    std::string token = "tok";
  };
  // Each case fails before any answer arrives: a closed port, a scheme the client refuses, a
  // redirect loop, redirects away from http, and tokens whose CR LF or NUL would add a header. The
  // NUL case needs the explicit length of 13 (3 + 1 + 9), or the string would end at the NUL.
  const std::vector<Case> cases = {
      {"closed port", "http://127.0.0.1:" + std::to_string(closedPort), "/products"},
      {"unsupported scheme", "ftp://127.0.0.1:" + std::to_string(server.Port()), "/products"},
      {"redirect loop", server.URL(), "/loop"},
      {"redirect to a file", server.URL(), "/to-file"},
      {"redirect to ftp", server.URL(), "/to-ftp"},
      {"token that would split the header", server.URL(), "/products", "tok\r\nX-Evil: 1"},
      {"token cut by a NUL", server.URL(), "/products", std::string("tok\0X-Evil: 1", 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client = Client::New(c.base, c.token);
    // 200 ms bounds any case that would otherwise wait.
    client.Timeout = std::chrono::milliseconds(200);
    Probe p;
    auto got = client.Do("GET", c.path, std::nullopt, &p);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), cantReach(c.base));
    EXPECT_EQ(got.error().Status(), 0);
    EXPECT_THAT(got.error().Text(), ::testing::Not(HasSubstr("tok")));
  }
  // Whatever did reach the server carried no added header.
  for (const auto& r : server.Requests()) EXPECT_FALSE(r.HasHeader("X-Evil"));
}

// A request that went out and got no answer in time may have been acted on: it says so, and
// for a change, how to check, instead of calling the server unreachable.
TEST(ClientUnreachable, SlowAnswerIsATimeOut) {
  FakeServer server;
  auto slow = [](const RecordedRequest&) {
    Answer a = Answer::JSON(200, R"({"name":"late"})");
    a.delay = std::chrono::seconds(20);
    return a;
  };
  // Each route delays its answer by 20 s, far past the 200 ms limit set on each client.
  server.Handle("GET", "/api/v1/products", slow);
  server.Handle("POST", "/api/v1/licenses", slow);
  server.Handle("POST", "/api/v1/auth/login", slow);
  struct Case {
    const char* method;
    const char* path;
    std::string message;
  };
  // Only the POST to /licenses is a change that may have happened; the login POST reads like a
  // GET. The 200 ms limit is shown as "0.2 s".
  const Case cases[] = {
      {"GET", "/products",
       "Tallybrook did not answer within 0.2 s. Check your connection, or try again in a "
       "moment."},
      {"POST", "/licenses",
       "Tallybrook did not answer within 0.2 s. The change may have been made: check with "
       "`tallybrook licenses` before you try again."},
      {"POST", "/auth/login",
       "Tallybrook did not answer within 0.2 s. Check your connection, or try again in a "
       "moment."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Client client = Client::New(server.URL(), "tok");
    client.Timeout = std::chrono::milliseconds(200);
    const auto started = std::chrono::steady_clock::now();
    auto got = client.send(c.method, c.path, std::string("{}"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.message);
    // Besides its text, the error is marked as kTimedOut.
    EXPECT_TRUE(base::Is(got.error(), kTimedOut));
    // Well under the 20 s delay, so the client gave up rather than waiting for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

TEST(TimedOut, NamesTheLimitAndWhereToCheckAChange) {
  struct Case {
    const char* method;
    const char* path;
    long ms;
    std::string tail;
  };
  // The check command follows the path: /licenses... gives licenses, /activations... gives
  // licenses show, /auth/signup gives login, and an unknown path gives none. POST, PUT and DELETE
  // count as changes and GET does not; 1500 ms reads as "1.5 s".
  const Case cases[] = {
      {"GET", "/licenses", 15000, "15 s. Check your connection, or try again in a moment."},
      {"POST", "/licenses/L1/revoke", 15000,
       "15 s. The change may have been made: check with `tallybrook licenses` before you try "
       "again."},
      {"POST", "/products", 15000,
       "15 s. The change may have been made: check with "
       "`tallybrook products` before you try again."},
      {"POST", "/policies", 1500,
       "1.5 s. The change may have been made: check with "
       "`tallybrook policies` before you try again."},
      {"DELETE", "/api-keys/k1", 15000,
       "15 s. The change may have been made: check with "
       "`tallybrook keys` before you try again."},
      {"POST", "/activations/a1/deactivate", 15000,
       "15 s. The change may have been made: check with `tallybrook licenses show` before you "
       "try again."},
      {"POST", "/auth/signup", 15000,
       "15 s. The change may have been made: check with "
       "`tallybrook login` before you try again."},
      {"PUT", "/elsewhere", 15000,
       "15 s. The change may have been made: check before you try "
       "again."},
  };
  for (const auto& c : cases) {
    // The Request is built directly, so TimedOut is tested without any transfer.
    Request r{.method = c.method,
              .baseURL = "https://api.x.test",
              .path = c.path,
              .body = std::nullopt,
              .token = "",
              .userAgent = "",
              .timeout = std::chrono::milliseconds(c.ms)};
    EXPECT_EQ(TimedOut(r).Text(), "Tallybrook did not answer within " + c.tail) << c.path;
  }
}

TEST(ClientUnreachable, MalformedAddressIsInvalid) {
  // A port above 65535, an unclosed IPv6 bracket, a missing scheme and an empty address each give
  // status 0 and a sentence that repeats the address as given.
  for (std::string base : {"http://127.0.0.1:99999", "http://[::1", "127.0.0.1:8080", ""}) {
    SCOPED_TRACE(base);
    auto got = Client::New(base, "tok").send("GET", "/products", std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "Invalid server address " + base);
    EXPECT_EQ(got.error().Status(), 0);
  }
}

TEST(ClientUnreachable, SelfSignedCertificateIsRefused) {
  // A TLS test server whose certificate the client's verification does not accept.
  FakeServer server(FakeServer::Options{.tls = true});
  server.Handle("GET", "/api/v1/auth/me", Answer::JSON(200, R"({"name":"x"})"));

  // The server itself works for a client that skips verification...
  httplib::SSLClient insecure("127.0.0.1", server.Port());
  // Verification is turned off only for this direct client, to show that the server itself
  // answers.
  insecure.enable_server_certificate_verification(false);
  auto direct = insecure.Get("/api/v1/auth/me");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->status, 200);

  // ...and ours, which verifies, refuses it before sending anything.
  server.ClearRequests();
  // The direct request has just been cleared, so the count below shows that the client's request
  // never reached a handler.
  Client client = Client::New(server.URL(), "tok");
  auto got = client.send("GET", "/auth/me", std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), cantReach(server.URL()));
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(ClientAnswer, BodiesThatAreNotRecords) {
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
  };
  // An answer that is neither empty nor the requested record fails with the cannot-read sentence,
  // including trailing text after a valid object. An empty 200 or 204 succeeds and leaves the
  // holder untouched.
  const std::vector<Case> cases = {
      {"HTML page", Answer::Text(200, "<!doctype html><html><body>Hi</body></html>", "text/html"),
       false},
      {"JSON of another shape", Answer::JSON(200, R"([1,2])"), false},
      {"JSON with trailing junk", Answer::JSON(200, R"({"name":"a"} x)"), false},
      {"200 empty", Answer::JSON(200, ""), true},
      {"204 empty", Answer{204, "", ""}, true},
  };
  FakeServer server;
  Client client = Client::New(server.URL(), "tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Handle("GET", "/api/v1/thing", c.answer);
    // Pre-filled so that an untouched holder can be told apart from a decoded one.
    Probe p{"untouched"};
    auto got = client.Do("GET", "/thing", std::nullopt, &p);
    EXPECT_EQ(got.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(p.name, "untouched");
    } else {
      EXPECT_EQ(got.error().Text(), cannotRead(server.URL()));
      EXPECT_EQ(got.error().Status(), 0);
    }
  }
}

TEST(ClientAnswer, DecodesRecordAndIgnoresBodyWithoutHolder) {
  FakeServer server;
  // Fields the record does not know, such as extra, are ignored.
  server.Handle("GET", "/api/v1/thing", Answer::JSON(200, R"({"name":"Widget","extra":1})"));
  server.Handle("DELETE", "/api/v1/thing", Answer::Text(200, "<html>gone</html>", "text/html"));
  Client client = Client::New(server.URL(), "tok");
  Probe p;
  ASSERT_TRUE(client.Do("GET", "/thing", std::nullopt, &p).ok());
  EXPECT_EQ(p.name, "Widget");
  // With no holder, or a null one, the body is not read, so even an HTML answer succeeds.
  EXPECT_TRUE(client.Do("DELETE", "/thing", std::nullopt).ok());
  EXPECT_TRUE(client.Do<Probe>("DELETE", "/thing", std::nullopt, nullptr).ok());
}

// An answer that is not a list is read up to 10 MiB: a record of exactly that size decodes, one
// byte more fails with a sentence that names the limit.
TEST(ClientAnswer, BodyIsCappedAtTenMiB) {
  constexpr size_t kCap = 10 * 1024 * 1024;
  // A JSON object of exactly total bytes: the 9-byte head and the 2-byte tail leave total - 11
  // bytes for the name, hence kCap - 11 below.
  auto record = [](size_t total) {
    const std::string head = R"({"name":")", tail = R"("})";
    return head + std::string(total - head.size() - tail.size(), 'a') + tail;
  };
  // Labelled as binary so the test server sends it as it is instead of compressing it first.
  auto raw = [](int status, std::string body) {
    return Answer::Text(status, std::move(body), "application/octet-stream");
  };
  FakeServer server;
  server.Handle("GET", "/api/v1/exact", raw(200, record(kCap)));
  server.Handle("GET", "/api/v1/over", raw(200, record(kCap + 1)));
  Client client = Client::New(server.URL(), "");

  Probe p;
  ASSERT_TRUE(client.Do("GET", "/exact", std::nullopt, &p).ok());
  EXPECT_EQ(p.name.size(), kCap - 11);
  auto over = client.Do("GET", "/over", std::nullopt, &p);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().Text(),
            "Tallybrook sent an answer larger than 10 MiB, the most this CLI reads of one answer "
            "that is not a list. Report this to your Tallybrook administrator");
  // An error answer far over the limit is cut off too and still counts by its status.
  server.Handle("GET", "/api/v1/big-error", raw(502, record(2 * kCap)));
  // The body is 20 MiB, yet the failure still carries the 502 status.
  auto got = client.send("GET", "/big-error", std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Status(), 502);
}

// A list read as it arrives: each element is handed on once its bytes are in, over the real
// transport, whose pieces split the text anywhere. A failure found part way is the whole call's.
TEST(ClientStream, HandsOnElementsAndFailsAsAWhole) {
  // A list of 20000 small records, n0 to n19999.
  std::string many = "[";
  for (int i = 0; i < 20000; ++i) {
    many += std::string(i > 0 ? "," : "") + R"({"name":"n)" + std::to_string(i) + R"("})";
  }
  many += "]";
  struct Case {
    const char* name;
    Answer answer;
    size_t handed;  // elements handed on
    std::string first;
    bool ok;
  };
  // The first case hides a comma, a bracket, an escaped quote and a brace inside a string, where
  // the element boundaries must not split. null and an empty body are empty lists. A cut-off body,
  // or an element that Decode rejects, fails the call after the elements before it were handed on.
  const std::vector<Case> cases = {
      {"two", Answer::JSON(200, R"( [{"name":"a"} , {"name":"b,]\"}"}] )"), 2, "a", true},
      {"thousands, across reads", Answer::JSON(200, many), 20000, "n0", true},
      {"null", Answer::JSON(200, "null"), 0, "", true},
      {"empty body", Answer::JSON(200, ""), 0, "", true},
      {"cut off", Answer::JSON(200, R"([{"name":"a"},{"name":"b"},{"na)"), 2, "a", false},
      {"an element of another shape", Answer::JSON(200, R"([{"name":"a"},{"name":2}])"), 1, "a",
       false},
      {"not a list", Answer::Text(200, "<html>hi</html>", "text/html"), 0, "", false},
  };
  FakeServer server;
  Client client = Client::New(server.URL(), "tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Handle("GET", "/api/v1/things", c.answer);
    std::vector<std::string> names;
    auto got =
        client.Stream<Probe>("/things", [&names](const Probe& p) { names.push_back(p.name); });
    EXPECT_EQ(got.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error().Text(), cannotRead(server.URL()));
    }
    ASSERT_EQ(names.size(), c.handed);
    if (c.handed > 0) {
      EXPECT_EQ(names.front(), c.first);
    }
    if (c.handed == 20000) {
      EXPECT_EQ(names.back(), "n19999");
    }
  }
  // Every streamed request carried the token as a bearer header; the last one is checked here.
  EXPECT_EQ(server.Last().Header("Authorization"), "Bearer tok");

  // An error answer is not a list: it is the call's failure, and nothing is handed on.
  server.Handle("GET", "/api/v1/things", Answer::JSON(404, R"({"detail":"No such things."})"));
  int handed = 0;
  auto missing = client.Stream<Probe>("/things", [&handed](const Probe&) { ++handed; });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "No such things.");
  EXPECT_EQ(missing.error().Status(), 404);
  EXPECT_EQ(handed, 0);
}

// A reader that has had enough ends the transfer: the call succeeds with what it was given,
// whatever the rest of the answer would have been; one that reads on meets the broken rest.
TEST(ClientStream, AReaderThatHasEnoughStopsTheList) {
  FakeServer server;
  // Three whole licences, then a cut-off fourth.
  server.Handle("GET", "/api/v1/licenses",
                Answer::JSON(200, R"([{"id":"l1"},{"id":"l2"},{"id":"l3"},{"id":)"));
  Client client = Client::New(server.URL(), "tok");
  // The callback's return value says whether to go on. Stopping after 1 or 3 succeeds; wanting 10
  // reads into the cut-off element and fails after 3 were given.
  struct Case {
    size_t wanted;
    bool ok;
    size_t given;
  } cases[] = {{1, true, 1}, {3, true, 3}, {10, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    std::vector<std::string> ids;
    auto read = client.EachLicense("", "", [&](License& l) {
      ids.push_back(l.ID);
      return ids.size() < c.wanted;
    });
    EXPECT_EQ(read.ok(), c.ok);
    EXPECT_EQ(ids.size(), c.given);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), "l1");
  }
}

// Every licence of a list read as it arrives starts blank: what one licence has and the next
// lacks does not carry over, and each may be kept by moving it away.
TEST(ClientStream, EachLicenceStartsBlank) {
  FakeServer server;
  // The second and third licences lack fields that the first has, so anything carried over would
  // show.
  server.Handle("GET", "/api/v1/licenses", Answer::JSON(200, R"([
      {"id":"l1","key":"AAAA-1","customerName":"Ann","expiresAt":"2027-01-01T00:00:00Z",
       "createdAt":"2026-01-01T00:00:00Z"},
      {"id":"l2","key":"BBBB-2"},
      {"id":"l3","customerName":"Cy"}])"));
  Client client = Client::New(server.URL(), "tok");
  std::vector<License> kept;
  // Each licence may be moved out in the callback; the next one starts blank regardless.
  ASSERT_TRUE(client
                  .EachLicense("", "ACTIVE",
                               [&kept](License& l) {
                                 kept.push_back(std::move(l));
                                 return true;
                               })
                  .ok());
  // The status argument becomes the status query parameter.
  EXPECT_EQ(server.Last().target, "/api/v1/licenses?status=ACTIVE");
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].CustomerName, "Ann");
  EXPECT_TRUE(kept[0].ExpiresAt.has_value());
  EXPECT_EQ(kept[1].ID, "l2");
  EXPECT_EQ(kept[1].Key, "BBBB-2");
  EXPECT_EQ(kept[1].CustomerName, "");
  EXPECT_FALSE(kept[1].ExpiresAt.has_value());
  EXPECT_TRUE(kept[1].CreatedAt.IsZero());
  EXPECT_EQ(kept[2].Key, "");
  EXPECT_EQ(kept[2].CustomerName, "Cy");
}

TEST(ClientRequest, Framing) {
  FakeServer server;
  server.SetFallback(Answer::JSON(200, "{}"));
  // A doubled trailing slash on the base address is trimmed too.
  Client client = Client::New(server.URL() + "//", "secret-token");
  client.UserAgent = "tallybrook-cli/9.9.9";

  ASSERT_TRUE(client.send("GET", "/auth/me", std::nullopt).ok());
  RecordedRequest r = server.Last();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/v1/auth/me");
  EXPECT_EQ(r.Header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(r.Header("Accept"), "application/json");
  EXPECT_EQ(r.Header("User-Agent"), "tallybrook-cli/9.9.9");
  // A GET carries no body and no Content-Type.
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  EXPECT_EQ(r.body, "");

  ASSERT_TRUE(client.send("POST", "/products", std::string(R"({"name":"Ünïcode"})")).ok());
  r = server.Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The body goes out byte for byte, non-ASCII included, and without an Expect header.
  EXPECT_EQ(r.body, R"({"name":"Ünïcode"})");
  EXPECT_FALSE(r.HasHeader("Expect"));

  // A POST without a body carries none and is not labelled.
  ASSERT_TRUE(client.send("POST", "/licenses/1/revoke", std::nullopt).ok());
  r = server.Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  EXPECT_EQ(r.body, "");

  ASSERT_TRUE(client.send("DELETE", "/api-keys/k1", std::nullopt).ok());
  r = server.Last();
  EXPECT_EQ(r.method, "DELETE");
  EXPECT_FALSE(r.HasHeader("Content-Type"));

  // An empty token sends no Authorization header at all, and the default user agent applies.
  Client anonymous = Client::New(server.URL(), "");
  ASSERT_TRUE(anonymous.send("POST", "/auth/login", std::string("{}")).ok());
  r = server.Last();
  EXPECT_FALSE(r.HasHeader("Authorization"));
  EXPECT_EQ(r.Header("User-Agent"), "tallybrook-cli");
}

// The bearer token goes only to the server it was meant for.
TEST(ClientRequest, RedirectsKeepTheTokenOnTheSameServer) {
  FakeServer first;
  FakeServer other;
  other.SetFallback(Answer::JSON(200, R"({"name":"other"})"));
  first.Handle("GET", "/api/v1/final", Answer::JSON(200, R"({"name":"same"})"));
  // A relative 307 on the same server, an absolute redirect to another port, and one to the same
  // server under the host name localhost.
  first.Handle("GET", "/api/v1/same", Answer::Redirect("/api/v1/final", 307));
  first.Handle("GET", "/api/v1/port", Answer::Redirect(other.URL() + "/api/v1/final"));
  first.Handle("GET", "/api/v1/host", Answer::Redirect(first.URL("localhost") + "/api/v1/final"));

  struct Case {
    const char* path;
    FakeServer* lands;
    const char* name;
    bool token;
  };
  // The token survives only the relative redirect on the same server. Another port, or even
  // another name for the same server, drops it.
  const std::vector<Case> cases = {
      {"/same", &first, "same", true},
      {"/port", &other, "other", false},
      {"/host", &first, "same", false},
  };
  Client client = Client::New(first.URL(), "secret-token");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    first.ClearRequests();
    other.ClearRequests();
    Probe p;
    ASSERT_TRUE(client.Do("GET", c.path, std::nullopt, &p).ok());
    EXPECT_EQ(p.name, c.name);
    RecordedRequest landed = c.lands->Last();
    EXPECT_EQ(landed.path, "/api/v1/final");
    EXPECT_EQ(landed.HasHeader("Authorization"), c.token) << landed.Header("Authorization");
    // Accept is sent on every hop, with or without the token.
    EXPECT_EQ(landed.Header("Accept"), "application/json");
  }
}

// One client serves several threads at once; the first request of the process may be among them.
TEST(ClientRequest, ConcurrentUse) {
  FakeServer server;
  server.SetFallback([](const RecordedRequest& r) {
    return Answer::JSON(200, R"({"name":")" + r.path + R"("})");
  });
  // One const client is shared by six threads of five requests each. The fallback echoes the path,
  // so a crossed answer shows.
  const Client client = Client::New(server.URL(), "tok");
  constexpr int kThreads = 6, kEach = 5;
  // One failure list per thread, so no thread writes to another's list and no lock is needed.
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        Probe p;
        auto got = client.Do("GET", path, std::nullopt, &p);
        if (!got.ok())
          failures[t].push_back(got.error().Text());
        else if (p.name != "/api/v1" + path)
          failures[t].push_back("wrong answer " + p.name);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_THAT(failures[t], ::testing::IsEmpty());
  // 30 requests in all, none lost or doubled.
  EXPECT_EQ(server.RequestCount(), static_cast<size_t>(kThreads * kEach));
}

// Work that is asked to stop gives up its request at once, whatever is left of the time limit,
// and what arrived of it is not taken for an answer.
TEST(ClientRequest, StoppedWorkAbortsItsRequest) {
  FakeServer server;
  Answer slow = Answer::JSON(200, R"({"name":"late"})");
  slow.delay = std::chrono::seconds(10);
  server.Handle("GET", "/api/v1/slow", slow);
  const Client client = Client::New(server.URL(), "tok");

  std::stop_source stop;
  // Starts as a success, so a worker that never assigned it would fail the assertion below.
  base::Result<std::string> got = std::string("not sent");
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    // Scopes stop's token to this thread, so request_stop reaches the send below.
    base::ScopedStopToken scope(stop.get_token());
    got = client.send("GET", "/slow", std::nullopt);
  });
  // Stop once the request has reached the server, so it is really waiting on the answer.
  for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.request_stop();
  worker.join();
  // Within 5 s of the start despite the 10 s delay: the request was given up, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "the request was cancelled");

  // Already stopped: nothing is sent.
  server.ClearRequests();
  std::thread late([&] {
    base::ScopedStopToken scope(stop.get_token());
    got = client.send("GET", "/slow", std::nullopt);
  });
  late.join();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(server.RequestCount(), 0u);
}

// The client frames the request and reads the answer; the transport only carries it.
TEST(ClientRequest, AnyTransportCarriesTheRequests) {
  // A transport that records each request and answers by path: a transport error for /gone, a 401
  // for /auth/me and a record otherwise. seen is mutable because Send is const.
  struct Echo final : Transport {
    mutable std::vector<Request> seen;
    base::Result<Response> Send(const Request& r) const override {
      seen.push_back(r);
      if (r.path == "/gone") return base::Error("no answer");
      if (r.path == "/auth/me") return Response{401, ""};
      return Response{200, R"({"name":"echo"})"};
    }
  };
  auto echo = std::make_shared<Echo>();
  Client client = Client::New("https://api.x.test/", "tok");
  client.UserAgent = "ua/1";
  client.Wire = echo;

  Probe p;
  ASSERT_TRUE(client.Do("POST", "/things?x=1", std::string("{}"), &p).ok());
  EXPECT_EQ(p.name, "echo");
  ASSERT_EQ(echo->seen.size(), 1u);
  const Request& r = echo->seen[0];
  EXPECT_EQ(r.method, "POST");
  // The URL joins the base without its trailing slash, the /api/v1 prefix, and the path with its
  // query.
  EXPECT_EQ(r.URL(), "https://api.x.test/api/v1/things?x=1");
  EXPECT_EQ(r.body, std::optional<std::string>("{}"));
  EXPECT_EQ(r.token, "tok");
  EXPECT_EQ(r.userAgent, "ua/1");
  // The default 15 s time-out travels as milliseconds.
  EXPECT_EQ(r.timeout, std::chrono::milliseconds(15000));

  auto me = client.Me();
  ASSERT_FALSE(me.ok());
  // A 401 from any transport becomes the unauthorized error.
  EXPECT_TRUE(IsUnauthorized(me.error()));
  // A transport's own error passes through with its text unchanged.
  EXPECT_EQ(client.send("GET", "/gone", std::nullopt).error().Text(), "no answer");
}

TEST(CurlLoader, MissingLibraryIsAnError) {
  // A library name that cannot exist must come back as an error that names it.
  auto got = detail::OpenCurl({"libtallybrook-no-such-curl.so.9"});
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Text(), HasSubstr("libtallybrook-no-such-curl.so.9"));
  // The real curl library must load on the machine that runs the tests.
  EXPECT_TRUE(detail::LoadCurl().ok());
}

}  // namespace
}  // namespace tallybrook::api
