#include "api/client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "api/curl_loader.h"
#include "base/quote.h"

namespace tallybrook::api {
namespace {

constexpr size_t kMaxBody = 10 * 1024 * 1024;

std::string cantReach(const std::string& baseURL) {
  return "Can't reach Tallybrook at " + baseURL + ". Check your connection or the server address.";
}

// Text that may go into a header line: no line breaks or other control bytes that would let it
// end the header early and smuggle in another.
bool headerSafe(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Loopback servers are reached directly even when a proxy is set, as browsers and most HTTP
// clients do; the user's own no_proxy list is kept.
std::string noProxyList() {
  const char* env = std::getenv("no_proxy");
  if (env == nullptr || *env == '\0') env = std::getenv("NO_PROXY");
  std::string list = env != nullptr ? env : "";
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  return list + "localhost,127.0.0.1,127.0.0.0/8,::1";
}

struct Answer {
  std::string body;
  bool received = false;  // some body bytes of the final answer arrived
  bool capped = false;    // the body was cut off at kMaxBody
};

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* a = static_cast<Answer*>(userdata);
  size_t len = size * count;
  if (len == 0) return 0;
  a->received = true;
  size_t room = kMaxBody - a->body.size();
  if (len > room) {
    a->body.append(data, room);
    a->capped = true;
    return 0;  // stops the transfer; what was read is kept
  }
  a->body.append(data, len);
  return len;
}

struct EasyDeleter {
  const detail::Curl* curl;
  void operator()(CURL* h) const { curl->easy_cleanup(h); }
};
struct ListDeleter {
  const detail::Curl* curl;
  void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};

bool validURL(const detail::Curl& curl, const std::string& url) {
  CURLU* u = curl.url();
  if (u == nullptr) return false;
  // Schemes libcurl does not speak parse here and fail later as unreachable.
  bool ok = curl.url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  curl.url_cleanup(u);
  return ok;
}

}  // namespace

base::Error ErrSessionExpired() {
  return base::Error("your session has expired. Sign in again with `tallybrook login`", 0,
                     &kSessionExpired);
}

bool IsUnauthorized(const base::Error& err) {
  for (const base::Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Kind() == &kSessionExpired || e->Status() == 401) return true;
  }
  return false;
}

Client Client::New(std::string_view server, std::string token) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  Client c;
  c.BaseURL = std::string(server);
  c.Token = std::move(token);
  c.UserAgent = "tallybrook-cli";
  return c;
}

base::Result<std::string> Client::send(std::string_view method, std::string_view path,
                                       const std::optional<std::string>& jsonBody) const {
  auto loaded = detail::LoadCurl();
  if (!loaded) {
    return base::Error("Can't reach Tallybrook at " + BaseURL +
                       ": the network library could not be loaded (" + loaded.error().Text() +
                       "). Install libcurl 4 to connect.");
  }
  const detail::Curl& curl = **loaded;

  std::string url = BaseURL + "/api/v1" + std::string(path);
  if (!validURL(curl, url)) return base::Error("Invalid server address " + BaseURL);
  if (!headerSafe(Token) || !headerSafe(UserAgent)) return base::Error(cantReach(BaseURL));

  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  if (!easy) return base::Error(cantReach(BaseURL));
  CURL* h = easy.get();

  curl_slist* raw = nullptr;
  bool listOK = true;
  auto header = [&](const std::string& line) {
    curl_slist* next = curl.slist_append(raw, line.c_str());
    if (next == nullptr)
      listOK = false;
    else
      raw = next;
  };
  bool withBody = jsonBody.has_value();
  bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
  if (withBody) {
    header("Content-Type: application/json");
  } else if (bodyMethod) {
    header("Content-Type:");  // libcurl would otherwise label the empty body as a form
  }
  header("Accept: application/json");
  header("Expect:");  // no 100-continue round trip for larger bodies
  // A header set here, rather than libcurl's own authentication, is dropped by libcurl when a
  // redirect leads to another host, port or scheme, so the token never reaches another server.
  if (!Token.empty()) header("Authorization: Bearer " + Token);
  std::unique_ptr<curl_slist, ListDeleter> headers(raw, ListDeleter{&curl});
  if (!listOK) return base::Error(cantReach(BaseURL));

  std::string noProxy = noProxyList();
  std::string methodText(method);
  Answer answer;

  auto& setopt = curl.easy_setopt;
  bool setup = true;
  auto check = [&](CURLcode rc) { setup = setup && rc == CURLE_OK; };
  check(setopt(h, CURLOPT_URL, url.c_str()));
  check(setopt(h, CURLOPT_NOSIGNAL, 1L));  // several threads may send at once
  if (Timeout.count() > 0) check(setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout.count())));
  check(setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  check(setopt(h, CURLOPT_MAXREDIRS, 10L));
  if (setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    // libcurl before 7.85 only knows the bit mask.
    check(setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
  }
  if (setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    check(setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
  }
  check(setopt(h, CURLOPT_NOPROXY, noProxy.c_str()));
  // gzip only: brotli costs seconds per megabyte on either side for a large list.
  check(setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip"));
  check(setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  if (!UserAgent.empty()) check(setopt(h, CURLOPT_USERAGENT, UserAgent.c_str()));
  check(setopt(h, CURLOPT_WRITEFUNCTION, &onBody));
  check(setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&answer)));
  if (withBody || bodyMethod) {
    const std::string& body = withBody ? *jsonBody : std::string();
    check(setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    check(setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()));
    if (method != "POST") check(setopt(h, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
  } else if (method == "GET") {
    check(setopt(h, CURLOPT_HTTPGET, 1L));
  } else {
    check(setopt(h, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
  }
  if (!setup) return base::Error(cantReach(BaseURL));

  CURLcode rc = curl.easy_perform(h);
  long status = 0;
  if (curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  // A failure after the answer's body began (the size cap, a dropped connection, the time limit)
  // still leaves an answer: what was read is used. Bodies of followed redirects never reach
  // onBody, so a failed redirect is not mistaken for an answer.
  if (rc != CURLE_OK && !(answer.received && status > 0)) return base::Error(cantReach(BaseURL));
  if (status <= 0) return base::Error(cantReach(BaseURL));
  if (status < 300) return std::move(answer.body);
  return failure(static_cast<int>(status), path, answer.body);
}

base::Result<void> Client::Do(std::string_view method, std::string_view path,
                              const std::optional<std::string>& body) const {
  TRY(std::string ignored, send(method, path, body));
  (void)ignored;
  return {};
}

base::Result<void> Client::decodeAnswer(
    std::string_view bytes,
    const std::function<base::Result<void>(const base::json::Value&)>& decode) const {
  auto doc = base::json::Parse(bytes);
  if (doc && decode(doc->Root())) return {};
  return unreadable();
}

base::Error Client::unreadable() const {
  return base::Error("Tallybrook sent a response this CLI cannot read (is " + BaseURL +
                     " the API?)");
}

base::Error Client::failure(int status, std::string_view path, std::string_view body) {
  std::string m;
  if (auto doc = base::json::Parse(body)) {
    base::json::Value root = doc->Root();
    m = std::string(base::Trim(root["detail"].AsString().value_or("")));
    if (m.empty()) m = std::string(base::Trim(root["title"].AsString().value_or("")));
  }
  bool credentials =
      base::StartsWith(path, "/auth/login") || base::StartsWith(path, "/auth/signup");
  auto orElse = [&m](std::string fallback) { return m.empty() ? std::move(fallback) : m; };

  if (status == 401) {
    if (credentials) return base::Error(orElse("Wrong email or password."), 401);
    return base::Error(ErrSessionExpired().Message(), 401, &kSessionExpired);
  }
  if (status == 403) {
    return base::Error(
        orElse("Your role doesn't allow this. Ask an Owner or Admin of your organization."), 403);
  }
  if (status == 404) return base::Error(orElse("Not found."), 404);
  if (status == 429) return base::Error("Too many requests. Wait a moment and try again.", 429);
  if (status >= 500) {
    return base::Error(fmt::format("Tallybrook is having trouble (HTTP {}). A service may be down; "
                                   "license validation keeps working.",
                                   status),
                       status);
  }
  return base::Error(orElse(fmt::format("Request failed (HTTP {}).", status)), status);
}

}  // namespace tallybrook::api
