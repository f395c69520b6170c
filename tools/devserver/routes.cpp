/*
 * Serves the JSON API under /api/v1 on an httplib server. InstallRoutes registers one handler for
 * every path and method. That handler first lets the optional Control answer or inject a fault,
 * clears the prepared-answer cache on any non-read, then passes the request to API::Handle. Handle
 * splits the raw target into decoded segments and picks the first route in define()'s table whose
 * pattern matches. For signed-in routes it checks the bearer token through Tokens and Store::Me,
 * then the route's permission. It runs the route's lambda, which returns a Reply. A Reply carries
 * either an inline body or a shared string, and shared strings are streamed out uncompressed.
 */
#include "routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "base/quote.h"

namespace tallybrook::devserver {

namespace json = base::json;
using base::Error;

namespace {

// One answer from a route: the status, plus either body or prepared. InstallRoutes sends prepared
// when it is set and otherwise body.
struct Reply {
  int status = 200;
  std::string body;  // JSON, or empty
  // A prepared answer, shared with the cache instead of body (see Prepared).
  std::shared_ptr<const std::string> prepared;
};

// Wall-clock milliseconds since the Unix epoch. Handle reads it once per request into Call::now,
// so every timestamp and token issued for one request shares the same instant.
Millis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reason phrase for the error body's title. Unlisted 4xx codes get the generic "Error".
const char* title(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    default:
      return status >= 500 ? "Internal Server Error" : "Error";
  }
}

// Error body shaped as {"title": ..., "detail": ...}, used for every failure the API and the body
// reader send.
Reply failure(int status, std::string_view detail) {
  json::Writer w(false);
  w.StartObject().Member("title", title(status)).Member("detail", detail).EndObject();
  return {status, w.Take()};
}

// An Error built without a status (0) is answered as 500.
Reply failure(const Error& e) { return failure(e.Status() == 0 ? 500 : e.Status(), e.Message()); }

Reply reply(json::Writer& w, int status = 200) { return {status, w.Take()}; }

// Needs a Write(w, item) overload callable with just the item. For APIKey the default empty secret
// applies, so list answers never include "key".
template <class T>
Reply list(const std::vector<T>& items) {
  json::Writer w(false);
  w.StartArray();
  for (const auto& item : items) Write(w, item);
  w.EndArray();
  return reply(w);
}

template <class T>
Reply one(const T& item, int status = 200) {
  json::Writer w(false);
  Write(w, item);
  return reply(w, status);
}

// Decodes %XX escapes and keeps anything else as is. "a%2Fb" becomes "a/b", while a truncated or
// invalid escape such as "%2" or "%zz" is copied verbatim. '+' is not turned into a space.
std::string percentDecode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The decoded path segments after /api/v1, taken from the raw target so that an escaped "/"
// stays inside its segment; nullopt for paths outside the API.
std::optional<std::vector<std::string>> apiSegments(const httplib::Request& req) {
  // The target still holds the query, which is cut off first. For example,
  // "/api/v1/licenses/ab%2Fc/suspend?x=1" gives ["licenses", "ab/c", "suspend"]. "/api/v1x" is
  // rejected because the character after the root is not '/', and "/api/v1" alone gives no
  // segments.
  std::string_view path = req.target.empty() ? std::string_view(req.path) : req.target;
  path = path.substr(0, path.find('?'));
  constexpr std::string_view kRoot = "/api/v1";
  if (!base::StartsWith(path, kRoot)) return std::nullopt;
  path.remove_prefix(kRoot.size());
  if (!path.empty() && path[0] != '/') return std::nullopt;
  std::vector<std::string> segs;
  while (!path.empty()) {
    path.remove_prefix(1);
    const size_t slash = path.find('/');
    segs.push_back(percentDecode(path.substr(0, slash)));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  if (!segs.empty() && segs.back().empty()) segs.pop_back();  // a trailing "/"
  return segs;
}

// A JSON object body and typed reads of its members; absent and null members read as empty.
class Body {
 public:
  // Whitespace-only text is reported as a missing body. Text that is not JSON and JSON that is not
  // an object share the second message; both are 400.
  static Result<Body> Parse(const std::string& text) {
    Body b;
    if (base::Trim(text).empty()) return Error("The request needs a JSON object body.", 400);
    auto doc = json::Parse(text);
    if (!doc || !doc->Root().IsObject()) {
      return Error("The request body is not a JSON object.", 400);
    }
    b.doc_ = std::make_shared<json::Document>(std::move(*doc));
    return b;
  }

  // Absent or null members read as "", so whether a field is required is left to the route or the
  // Store. A member of any type other than text is 422.
  Result<std::string> Text(std::string_view key) const {
    const json::Value v = doc_->Root()[key];
    if (!v.Exists() || v.IsNull()) return std::string();
    auto s = v.AsString();
    if (!s) return Error(fmt::format("{} must be text.", key), 422);
    return std::string(*s);
  }

  // Absent or null members read as nullopt. Any value AsInt64 rejects is 422.
  Result<std::optional<int64_t>> Number(std::string_view key) const {
    const json::Value v = doc_->Root()[key];
    if (!v.Exists() || v.IsNull()) return std::optional<int64_t>();
    auto n = v.AsInt64();
    if (!n) return Error(fmt::format("{} must be a whole number or null.", key), 422);
    return std::optional<int64_t>(*n);
  }

 private:
  // Shared so that copying a Body, as Result does, does not copy the parsed document.
  std::shared_ptr<json::Document> doc_;
};

// Everything a route's lambda sees. req is a reference, so a Call must not outlive the request it
// was made for.
struct Call {
  const httplib::Request& req;
  // Filled by matches in the order the "*" segments appear in the pattern.
  std::vector<std::string> args;  // the path's variable segments
  MeView me;                      // the signed-in user (empty on the sign-in routes)
  Millis now = 0;
  const std::string& tid() const { return me.tenant.id; }
};

// One entry of the table define() builds. Handle tries entries in the order they were added.
struct Route {
  const char* method;
  std::vector<std::string> pattern;  // "*" matches one segment
  bool signedIn;
  const char* permission;  // needed to call, or null
  std::function<Reply(const Call&)> run;
};

// With --prepared, the answers to GET requests are kept by signed-in user and request target and
// sent again until any change, so a benchmark measures the client and not the server building
// and compressing a large list on every request.
class Prepared {
 public:
  // Every member takes mu_, since httplib may run handlers on several threads at once. Answers are
  // held as shared strings so a body already being streamed stays alive after Forget clears the
  // map.
  std::shared_ptr<const std::string> Find(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : it->second;
  }
  // A later Keep for the same key replaces the earlier answer.
  std::shared_ptr<const std::string> Keep(const std::string& key, std::string body) {
    auto kept = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(mu_);
    answers_[key] = kept;
    return kept;
  }
  // Drops every answer for every user, not only those of the tenant that changed something.
  void Forget() {
    std::lock_guard lock(mu_);
    answers_.clear();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const std::string>> answers_;
};

class API {
 public:
  // Builds the route table once. store and tokens are held by reference and must outlive the API
  // object.
  API(Store& store, const Tokens& tokens, Prepared* prepared)
      : store_(store), tokens_(tokens), prepared_(prepared) {
    define();
  }

  Reply Handle(const httplib::Request& req) {
    auto segs = apiSegments(req);
    // A target outside /api/v1 is 404 without consulting the routes.
    if (!segs) return failure(404, fmt::format("No such endpoint: {} {}", req.method, req.path));
    bool pathKnown = false;
    for (const Route& r : routes_) {
      std::vector<std::string> args;
      // pathKnown records that some route had this path with another method, which turns a final
      // 404 into 405.
      if (!matches(r.pattern, *segs, args)) continue;
      pathKnown = true;
      // HEAD is served by the matching GET route.
      if (req.method != r.method &&
          !(req.method == "HEAD" && std::string_view(r.method) == "GET")) {
        continue;
      }
      Call call{req, std::move(args), {}, nowMillis()};
      if (r.signedIn) {
        // Authentication comes before the permission check, so an unsigned request to a protected
        // route is 401 and never 403.
        auto me = authenticate(req, call.now);
        if (!me) return failure(me.error());
        call.me = std::move(*me);
        if (r.permission != nullptr && !can(call.me.user, r.permission)) {
          return failure(403, fmt::format("Your role ({}) doesn't allow this: it needs the {} "
                                          "permission. Ask an Owner of your organization.",
                                          call.me.user.role, r.permission));
        }
      }
      // Without --prepared, and for every non-GET including HEAD, the route runs each time.
      if (prepared_ == nullptr || req.method != "GET") return r.run(call);
      // Keyed by user id and the full target, query included, so different users and different
      // filters are kept apart.
      const std::string key = call.me.user.id + " " + req.target;
      if (auto kept = prepared_->Find(key)) return {200, {}, std::move(kept)};
      Reply answer = r.run(call);
      // Only 200 answers are kept; errors are built again on the next request.
      if (answer.status != 200) return answer;
      return {200, {}, prepared_->Keep(key, std::move(answer.body))};
    }
    if (pathKnown) {
      return failure(405, fmt::format("{} is not supported on {}.", req.method, req.path));
    }
    return failure(404, fmt::format("No such endpoint: {} {}", req.method, req.path));
  }

 private:
  static bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& segs,
                      std::vector<std::string>& args) {
    if (pattern.size() != segs.size()) return false;
    for (size_t i = 0; i < segs.size(); ++i) {
      if (pattern[i] == "*") {
        if (segs[i].empty()) return false;
        args.push_back(segs[i]);
      } else if (pattern[i] != segs[i]) {
        return false;
      }
    }
    return true;
  }

  // Exact string comparison against the user's permission list; there is no wildcard or hierarchy.
  static bool can(const User& u, std::string_view permission) {
    for (const auto& p : u.permissions) {
      if (p == permission) return true;
    }
    return false;
  }

  // Accepts "Bearer <token>" with the scheme in any letter case. A header that is only "Bearer "
  // is refused by the length check. Verify receives seconds, now / 1000. A valid token whose user
  // or tenant Store::Me rejects fails with Store's error.
  Result<MeView> authenticate(const httplib::Request& req, Millis now) const {
    const std::string header = req.get_header_value("Authorization");
    if (header.empty()) {
      return Error("Sign in first: this request needs an Authorization bearer token.", 401);
    }
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size() ||
        !base::EqualFold(std::string_view(header).substr(0, kScheme.size()), kScheme)) {
      return Error("The Authorization header must be \"Bearer\" followed by a token.", 401);
    }
    const std::string_view token = base::Trim(std::string_view(header).substr(kScheme.size()));
    auto checked = tokens_.Verify(token, now / 1000);
    if (!checked.claims) {
      switch (checked.problem) {
        case TokenProblem::kExpired:
          return Error("Your session has expired. Sign in again.", 401);
        case TokenProblem::kBadSignature:
          return Error("This token was not issued by this server. Sign in again.", 401);
        default:
          return Error("The bearer token is malformed.", 401);
      }
    }
    return store_.Me(checked.claims->userId, checked.claims->tenantId);
  }

  // The answer to a sign-in or sign-up: a fresh token and the user.
  Reply signedIn(const User& u, Millis now, int status) const {
    // Me is looked up again so the answer carries the tenant and plan alongside the user.
    auto me = store_.Me(u.id, u.tenantId);
    if (!me) return failure(me.error());
    json::Writer w(false);
    w.StartObject().Member("token", tokens_.Issue(u.id, u.tenantId, now / 1000)).Key("user");
    Write(w, me->user, me->tenant, me->plan);
    w.EndObject();
    return reply(w, status);
  }

  void add(const char* method, std::string path, bool signedIn, const char* permission,
           std::function<Reply(const Call&)> run) {
    std::vector<std::string> pattern;
    size_t start = 1;
    while (start <= path.size()) {
      const size_t slash = path.find('/', start);
      pattern.push_back(path.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    routes_.push_back({method, std::move(pattern), signedIn, permission, std::move(run)});
  }

  void define();

  Store& store_;
  const Tokens& tokens_;
  Prepared* prepared_;
  std::vector<Route> routes_;
};

// Unwraps a Result or returns its error as a failure Reply. decl may declare a new variable or
// name an existing one, such as p.productId. The temporary's name includes the line number, which
// keeps several uses in one lambda apart.
#define TRY_REPLY(decl, expr)                                                      \
  auto TB_CONCAT(tr_, __LINE__) = (expr);                                          \
  if (!TB_CONCAT(tr_, __LINE__)) return failure(TB_CONCAT(tr_, __LINE__).error()); \
  decl = std::move(*TB_CONCAT(tr_, __LINE__))

void API::define() {
  constexpr bool kOpen = false, kSigned = true;
  Store& s = store_;

  // Open route: Handle skips authentication, so c.me is empty. this is captured for signedIn.
  add("POST", "/auth/login", kOpen, nullptr, [this, &s](const Call& c) {
    TRY_REPLY(auto body, Body::Parse(c.req.body));
    TRY_REPLY(auto email, body.Text("email"));
    TRY_REPLY(auto password, body.Text("password"));
    // A whitespace-only email or empty password is refused with 422 before Store::Login is called.
    if (base::Trim(email).empty() || password.empty()) {
      return failure(422, "Enter your email and password.");
    }
    TRY_REPLY(auto user, s.Login(email, password));
    return signedIn(user, c.now, 200);
  });
  add("POST", "/auth/signup", kOpen, nullptr, [this, &s](const Call& c) {
    TRY_REPLY(auto body, Body::Parse(c.req.body));
    TRY_REPLY(auto company, body.Text("companyName"));
    TRY_REPLY(auto email, body.Text("email"));
    TRY_REPLY(auto password, body.Text("password"));
    // Checking that company, email, and password are present is left to Store::Signup.
    TRY_REPLY(auto user, s.Signup(company, email, password, c.now));
    return signedIn(user, c.now, 201);
  });
  add("GET", "/auth/me", kSigned, nullptr, [](const Call& c) {
    json::Writer w(false);
    Write(w, c.me.user, c.me.tenant, c.me.plan);
    return reply(w);
  });

  add("GET", "/org", kSigned, nullptr, [&s](const Call& c) {
    TRY_REPLY(auto o, s.Org(c.tid()));
    json::Writer w(false);
    w.StartObject()
        .Member("id", o.tenant.id)
        .Member("name", o.tenant.name)
        .Member("slug", o.tenant.slug)
        .Member("status", o.status)
        .Key("plan")
        .StartObject()
        .Member("code", o.plan.code)
        .Member("name", o.plan.name)
        .EndObject()
        .Key("limits")
        .StartObject()
        .Member("products", o.plan.products)
        .Member("licenses", o.plan.licenses)
        .Member("apiKeys", o.plan.apiKeys)
        .EndObject()
        .Key("usage")
        .StartObject()
        .Member("products", o.products)
        .Member("licenses", o.licenses)
        .Member("apiKeys", o.apiKeys)
        .Member("members", o.members)
        .Member("activeMachines", o.machines)
        .EndObject()
        .EndObject();
    return reply(w);
  });

  add("GET", "/products", kSigned, nullptr,
      [&s](const Call& c) { return list(s.Products(c.tid())); });
  add("POST", "/products", kSigned, "products.write", [&s](const Call& c) {
    TRY_REPLY(auto body, Body::Parse(c.req.body));
    TRY_REPLY(auto name, body.Text("name"));
    TRY_REPLY(auto description, body.Text("description"));
    TRY_REPLY(auto p, s.CreateProduct(c.tid(), name, description, c.now));
    return one(p, 201);
  });

  add("GET", "/policies", kSigned, nullptr, [&s](const Call& c) {
    // get_param_value gives "" when productId is absent.
    return list(s.Policies(c.tid(), c.req.get_param_value("productId")));
  });
  add("POST", "/policies", kSigned, "products.write", [&s](const Call& c) {
    TRY_REPLY(auto body, Body::Parse(c.req.body));
    NewPolicy p;
    TRY_REPLY(p.productId, body.Text("productId"));
    TRY_REPLY(p.name, body.Text("name"));
    TRY_REPLY(p.type, body.Text("type"));
    TRY_REPLY(p.maxMachines, body.Number("maxMachines"));
    TRY_REPLY(p.durationDays, body.Number("durationDays"));
    TRY_REPLY(auto created, s.CreatePolicy(c.tid(), p, c.now));
    return one(created, 201);
  });

  add("GET", "/licenses", kSigned, "licenses.read", [&s](const Call& c) {
    json::Writer w(false);
    w.StartArray();
    // Writes each license straight into the array through the callback, so the list is never held
    // as a vector of License.
    s.EachLicense(c.tid(), c.req.get_param_value("productId"), c.req.get_param_value("status"),
                  [&w](const License& l) { Write(w, l); });
    w.EndArray();
    return reply(w);
  });
  add("POST", "/licenses", kSigned, "licenses.write", [&s](const Call& c) {
    TRY_REPLY(auto body, Body::Parse(c.req.body));
    TRY_REPLY(auto policyId, body.Text("policyId"));
    TRY_REPLY(auto email, body.Text("customerEmail"));
    TRY_REPLY(auto name, body.Text("customerName"));
    TRY_REPLY(auto l, s.IssueLicense(c.tid(), policyId, email, name, c.now));
    return one(l, 201);
  });
  add("GET", "/licenses/*", kSigned, "licenses.read", [&s](const Call& c) {
    TRY_REPLY(auto l, s.GetLicense(c.tid(), c.args[0]));
    return one(l);
  });
  // action points to a string literal, which lives for the whole program, so capturing the pointer
  // by value is enough.
  for (const char* action : {"suspend", "reinstate", "revoke"}) {
    add("POST", std::string("/licenses/*/") + action, kSigned, "licenses.write",
        [&s, action](const Call& c) {
          TRY_REPLY(auto l, s.ChangeLicense(c.tid(), c.args[0], action, c.now));
          return one(l);
        });
  }

  add("GET", "/activations", kSigned, "licenses.read", [&s](const Call& c) {
    TRY_REPLY(auto machines, s.Machines(c.tid(), c.req.get_param_value("licenseId")));
    return list(machines);
  });
  add("GET", "/activations/log", kSigned, "licenses.read", [&s](const Call& c) {
    TRY_REPLY(auto entries, s.ValidationLog(c.tid(), c.req.get_param_value("licenseId")));
    return list(entries);
  });
  add("POST", "/activations/*/deactivate", kSigned, "licenses.write", [&s](const Call& c) {
    TRY_REPLY(auto m, s.DeactivateMachine(c.tid(), c.args[0], c.now));
    return one(m);
  });

  add("GET", "/api-keys", kSigned, nullptr,
      [&s](const Call& c) { return list(s.APIKeys(c.tid())); });
  add("POST", "/api-keys", kSigned, "api_keys.write", [&s](const Call& c) {
    TRY_REPLY(auto body, Body::Parse(c.req.body));
    TRY_REPLY(auto name, body.Text("name"));
    TRY_REPLY(auto created, s.CreateAPIKey(c.tid(), name, c.now));
    json::Writer w(false);
    // created.second is the secret. This is the only answer that includes it as "key".
    Write(w, created.first, created.second);
    return reply(w, 201);
  });
  add("DELETE", "/api-keys/*", kSigned, "api_keys.write", [&s](const Call& c) {
    auto done = s.RevokeAPIKey(c.tid(), c.args[0], c.now);
    if (!done) return failure(done.error());
    // An empty body makes InstallRoutes set no content for the 204.
    return Reply{204, ""};
  });

  add("GET", "/stats/licensing", kSigned, "analytics.read", [&s](const Call& c) {
    const LicensingStats st = s.Licensing(c.tid());
    json::Writer w(false);
    w.StartObject()
        .Member("products", st.products)
        .Member("policies", st.policies)
        .Member("licenses", st.licenses)
        .Member("activeLicenses", st.activeLicenses)
        .EndObject();
    return reply(w);
  });
  add("GET", "/stats/validation", kSigned, "analytics.read", [&s](const Call& c) {
    // c.now is passed so "today" is measured from this request's time.
    const ValidationStats st = s.Validations(c.tid(), c.now);
    json::Writer w(false);
    w.StartObject()
        .Member("activeMachines", st.activeMachines)
        .Member("activationsToday", st.activationsToday)
        .Member("validationsToday", st.validationsToday)
        .EndObject();
    return reply(w);
  });
  add("GET", "/system/health", kSigned, nullptr, [&s](const Call&) { return list(s.Health()); });
}

}  // namespace

// Answers longer than this go out uncompressed.
constexpr size_t kCompressedAnswer = size_t{1} << 20;

// control is not owned and must outlive the server. prepared and api are shared into the handler
// lambdas, which keep them alive for as long as the server holds the handlers.
void InstallRoutes(httplib::Server& server, Store& store, const Tokens& tokens, Control* control,
                   bool prepare) {
  auto prepared = prepare ? std::make_shared<Prepared>() : nullptr;
  auto api = std::make_shared<API>(store, tokens, prepared.get());
  auto handle = [api, control, prepared](const httplib::Request& req, httplib::Response& res) {
    if (control != nullptr) {
      // Control sees every request first. It may answer it outright, or after recording it may
      // apply a fault. Both cases return before the cache is cleared and before the API runs.
      if (control->Handle(req, res)) return;
      control->Record(req);
      if (auto fault = control->Take(req); fault && Control::Apply(*fault, res)) return;
    }
    // Any request but a read may change what the prepared answers say.
    if (prepared && req.method != "GET" && req.method != "HEAD") prepared->Forget();
    // res.status comes from the Reply even when there is no body.
    Reply r = api->Handle(req);
    res.status = r.status;
    // A long list goes out as it is: on the loopback compressing it costs far more time than it
    // saves, and would make the server, not the client, what a large list measures.
    if (!r.prepared && r.body.size() > kCompressedAnswer) {
      // For example, a 2 MiB license list is moved into a shared string here and streamed like a
      // prepared answer.
      r.prepared = std::make_shared<const std::string>(std::move(r.body));
    }
    if (r.prepared) {
      // A content provider with a known length goes out as it is: not compressed.
      const size_t size = r.prepared->size();
      res.set_content_provider(
          size, "application/json",
          [body = std::move(r.prepared)](size_t offset, size_t length, httplib::DataSink& sink) {
            // The provider may be asked for fewer bytes than requested; it writes at most what
            // remains after offset.
            return sink.write(body->data() + offset, std::min(length, body->size() - offset));
          });
    } else if (!r.body.empty()) {
      res.set_content(r.body, "application/json");
    }
  };
  // Requests that may carry a body read it here: one sent without Content-Length (as clients
  // do for a bodiless POST or DELETE) is an empty body, not a malformed request.
  auto withBody = [handle](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    // 1 MiB. A declared Content-Length above this is refused before any byte is read. A chunked
    // body is checked as it arrives.
    constexpr size_t kMaxBody = 1 << 20;
    // A copy of the request, because req is const and the body has to be filled in.
    httplib::Request full = req;
    auto refuse = [&res](int status, std::string_view detail) {
      const Reply r = failure(status, detail);
      res.status = r.status;
      res.set_content(r.body, "application/json");
    };
    if (req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
      return refuse(413, "The request body is larger than 1 MiB.");
    }
    // With neither header, the reader is not called and the body stays empty.
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      bool tooLarge = false;
      const bool read = reader([&](const char* data, size_t n) {
        if (full.body.size() + n > kMaxBody) {
          tooLarge = true;
          return false;
        }
        full.body.append(data, n);
        return true;
      });
      if (tooLarge) return refuse(413, "The request body is larger than 1 MiB.");
      if (!read) return refuse(400, "The request body could not be read.");
    }
    handle(full, res);
  };
  const std::string any = ".*";
  server.Get(any, handle);
  // OPTIONS reaches API::Handle, which has no OPTIONS routes, so unless Control answers it, it
  // gets 405 on a known path and 404 otherwise.
  server.Options(any, handle);
  server.Post(any, withBody);
  server.Put(any, withBody);
  server.Patch(any, withBody);
  server.Delete(any, withBody);
}

}  // namespace tallybrook::devserver
