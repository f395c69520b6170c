#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/curl_loader.h"
#include "api/transport.h"
#include "base/memory.h"
#include "base/quote.h"
#include "base/stop.h"

namespace tallybrook::api {
namespace {

base::Error cantReach(const std::string& baseURL) {
  return base::Error("Can't reach Tallybrook at " + baseURL +
                     ". Check your connection or the server address.");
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
  const detail::Curl* curl = nullptr;
  CURL* handle = nullptr;
  const std::function<bool(std::string_view)>* onBody = nullptr;  // the request's, if any
  bool streaming = false;  // the body goes to onBody rather than into body
  std::string body;
  size_t bodySize = 0;    // bytes of the body kept
  bool received = false;  // some body bytes of the final answer arrived
  bool capped = false;    // the body kept was cut off at kMaxAnswer
  const std::function<void(std::string_view)>* onHeader = nullptr;  // the request's, if any
  std::vector<std::string> head;  // the lines of the latest answer head
};

// Header lines arrive for every answer, redirects and 100 Continue included; only the head of
// the final one is handed on, once its body begins or the transfer ends.
size_t onHeaderLine(char* data, size_t size, size_t count, void* userdata) {
  auto* a = static_cast<Answer*>(userdata);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (base::StartsWith(line, "HTTP/")) a->head.clear();
  if (!line.empty()) a->head.emplace_back(line);
  return size * count;
}

void handHead(Answer& a) {
  if (a.onHeader == nullptr || !*a.onHeader) return;
  for (const auto& line : a.head) (*a.onHeader)(line);
  a.head.clear();
  a.onHeader = nullptr;
}

// Room for the whole body at once when the answer says how long it is (the encoded length: a
// compressed body still grows past it), so a long list is not copied as it grows.
void reserveBody(Answer& a) {
  curl_off_t length = -1;
  if (a.curl->easy_getinfo(a.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    return;
  }
  if (length <= 0) return;
  a.body.reserve(std::min(static_cast<size_t>(length), kMaxAnswer));
  base::Prefault(a.body.data(), a.body.capacity());
}

// On the first bytes of the body: a successful answer goes to the request's consumer, if it
// has one; any other is kept for its error.
void startBody(Answer& a) {
  long status = 0;
  if (a.curl->easy_getinfo(a.handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  a.streaming = a.onBody != nullptr && *a.onBody && status > 0 && status < 300;
  if (!a.streaming) reserveBody(a);
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* a = static_cast<Answer*>(userdata);
  size_t len = size * count;
  if (len == 0) return 0;
  if (!a->received) {
    startBody(*a);
    handHead(*a);
  }
  a->received = true;
  // A body handed on is read as it arrives and capped by its reader, record by record.
  if (a->streaming) return (*a->onBody)(std::string_view(data, len)) ? len : 0;  // 0 stops it
  const size_t room = kMaxAnswer - a->bodySize;
  const size_t kept = std::min(len, room);
  a->bodySize += kept;
  a->body.append(data, kept);
  if (len > room) {
    a->capped = true;
    return 0;  // stops the transfer; what was read is kept
  }
  return len;
}

// What the progress callback watches: the background work's stop request, and for an answer
// read as it arrives, how long it has gone without a byte.
struct Watch {
  std::stop_token stop;
  std::chrono::milliseconds quiet{0};  // the most time without a byte; 0: not watched
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  curl_off_t moved = 0;  // bytes sent and received so far
  bool stalled = false;
};

// libcurl calls this while a transfer runs, also while it only waits; non-zero aborts it.
int onProgress(void* userdata, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* w = static_cast<Watch*>(userdata);
  if (w->stop.stop_requested()) return 1;
  if (w->quiet.count() <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (received + sent != w->moved) {
    w->moved = received + sent;
    w->last = now;
  } else if (now - w->last > w->quiet) {
    w->stalled = true;
    return 1;
  }
  return 0;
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

class Curl final : public Transport {
 public:
  base::Result<Response> Send(const Request& request) const override;
};

base::Result<Response> Curl::Send(const Request& request) const {
  const std::string& baseURL = request.baseURL;
  auto loaded = detail::LoadCurl();
  if (!loaded) {
    return base::Error("Can't reach Tallybrook at " + baseURL +
                       ": the network library could not be loaded (" + loaded.error().Text() +
                       "). Install libcurl 4 to connect.");
  }
  const detail::Curl& curl = **loaded;

  const std::string url = request.URL();
  if (!validURL(curl, url)) return base::Error("Invalid server address " + baseURL);
  if (!headerSafe(request.token) || !headerSafe(request.userAgent)) return cantReach(baseURL);

  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  if (!easy) return cantReach(baseURL);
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
  const std::string_view method = request.method;
  const bool withBody = request.body.has_value();
  const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
  if (withBody) {
    header("Content-Type: application/json");
  } else if (bodyMethod) {
    header("Content-Type:");  // libcurl would otherwise label the empty body as a form
  }
  header("Accept: application/json");
  header("Expect:");  // no 100-continue round trip for larger bodies
  // A header set here, rather than libcurl's own authentication, is dropped by libcurl when a
  // redirect leads to another host, port or scheme, so the token never reaches another server.
  if (!request.token.empty()) header("Authorization: Bearer " + request.token);
  std::unique_ptr<curl_slist, ListDeleter> headers(raw, ListDeleter{&curl});
  if (!listOK) return cantReach(baseURL);

  const std::string noProxy = noProxyList();
  const std::stop_token stop = base::CurrentStopToken();
  Answer answer{.curl = &curl, .handle = h, .onBody = &request.onBody};

  auto& setopt = curl.easy_setopt;
  bool setup = true;
  auto check = [&](CURLcode rc) { setup = setup && rc == CURLE_OK; };
  check(setopt(h, CURLOPT_URL, url.c_str()));
  check(setopt(h, CURLOPT_NOSIGNAL, 1L));  // several threads may send at once
  // A list read as it arrives may take longer than the limit as a whole, as long as it keeps
  // arriving: for it the limit is on time without a byte.
  Watch watch{.stop = stop};
  const bool streamed = static_cast<bool>(request.onBody);
  if (request.timeout.count() > 0 && streamed) {
    watch.quiet = request.timeout;
  } else if (request.timeout.count() > 0) {
    check(setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
  }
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
  if (!request.userAgent.empty()) check(setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str()));
  // Reads of 64 KiB instead of 16 KiB: a long list arrives in a quarter of the rounds through
  // libcurl's loop. Larger reads measured no faster, and each fresh page of the buffer costs a
  // fault on its first touch.
  check(setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024));
  check(setopt(h, CURLOPT_WRITEFUNCTION, &onBody));
  check(setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&answer)));
  if (request.onHeader) {
    answer.onHeader = &request.onHeader;
    check(setopt(h, CURLOPT_HEADERFUNCTION, &onHeaderLine));
    check(setopt(h, CURLOPT_HEADERDATA, static_cast<void*>(&answer)));
  }
  if (stop.stop_possible() || watch.quiet.count() > 0) {
    check(setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress));
    check(setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(&watch)));
    check(setopt(h, CURLOPT_NOPROGRESS, 0L));
  }
  const std::string methodText(method);
  if (withBody || bodyMethod) {
    const std::string empty;
    const std::string& body = withBody ? *request.body : empty;
    check(setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    check(setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()));
    if (method != "POST") check(setopt(h, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
  } else if (method == "GET") {
    check(setopt(h, CURLOPT_HTTPGET, 1L));
  } else {
    check(setopt(h, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
  }
  if (!setup) return cantReach(baseURL);
  if (stop.stop_requested()) return base::Error("the request was cancelled");

  const CURLcode rc = curl.easy_perform(h);
  // Whatever arrived of a cancelled request is nobody's answer any more.
  if (rc == CURLE_ABORTED_BY_CALLBACK && watch.stalled) return TimedOut(request);
  if (rc == CURLE_ABORTED_BY_CALLBACK) return base::Error("the request was cancelled");
  long status = 0;
  if (curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  // A failure after the answer's body began (the size cap, a dropped connection, the time limit)
  // still leaves an answer: what was read is used. Bodies of followed redirects never reach
  // onBody, so a failed redirect is not mistaken for an answer.
  if (rc != CURLE_OK && !(answer.received && status > 0)) {
    // Only a request that went out can have been acted on; one that never got through to the
    // server is simply unreachable.
    long sent = 0;
    if (curl.easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent) != CURLE_OK) sent = 0;
    return rc == CURLE_OPERATION_TIMEDOUT && sent > 0 ? TimedOut(request) : cantReach(baseURL);
  }
  if (status <= 0) return cantReach(baseURL);
  handHead(answer);  // an answer without a body
  return Response{static_cast<int>(status), std::move(answer.body), answer.capped, rc != CURLE_OK};
}

}  // namespace

std::shared_ptr<const Transport> CurlTransport() {
  static const std::shared_ptr<const Transport> curl = std::make_shared<Curl>();
  return curl;
}

}  // namespace tallybrook::api
