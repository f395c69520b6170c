/*
 * Sends the client's requests and turns answers into results or into finished error sentences for
 * the user. send builds a Request from the client's settings with frame, passes it to the
 * transport chosen by wire, and hands any answer of 300 or above to failure. That function prefers
 * the server's own detail or title text over a stock message. stream feeds a GET answer, slice by
 * slice, into a JSON element stream. It counts every element handed on, whether through the
 * callback or through CountedShortcut, so that it can tell when one element has grown past
 * kMaxRecord.
 */
#include "api/client.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "base/quote.h"

namespace tallybrook::api {

namespace {

// A list's shortcut that counts the elements it hands on.
class CountedShortcut final : public base::json::ElementShortcut {
 public:
  CountedShortcut(base::json::ElementShortcut* inner, size_t& handed)
      : inner_(inner), handed_(handed) {}
  size_t Read(std::string_view text) override { return inner_->Read(text); }
  // Only Deliver counts, not Read, so handed rises once for each element the shortcut hands on,
  // just as the counted lambda in stream does for elements parsed as trees. inner_ is never null
  // here, because stream wraps a shortcut only when one was given.
  base::Result<void> Deliver() override {
    ++handed_;
    return inner_->Deliver();
  }

 private:
  base::json::ElementShortcut* inner_;
  size_t& handed_;
};

// Whole seconds print as integers and the rest through {:g}: 15000 ms gives "15 s" and 1500 ms
// gives "1.5 s".
std::string seconds(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{:g} s", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

base::Error TimedOut(const Request& request) {
  std::string msg = "Tallybrook did not answer within " + seconds(request.timeout) + ".";
  const Endpoint* endpoint = EndpointOf(request.method, request.path);
  // An endpoint in the table decides by its changes flag; for a request the table lacks, any
  // method other than GET counts as a change. A POST to an unlisted path therefore gets the
  // generic "may have been made" advice.
  const bool changes = endpoint ? endpoint->changes : request.method != "GET";
  if (!changes) {
    msg += " Check your connection, or try again in a moment.";
  } else if (endpoint && !endpoint->check.empty()) {
    msg += " The change may have been made: check with `" + std::string(endpoint->check) +
           "` before you try again.";
  } else {
    msg += " The change may have been made: check before you try again.";
  }
  return base::Error(msg, 0, &kTimedOut);
}

base::Error ErrSessionExpired() {
  return base::Error("your session has expired. Sign in again with `tallybrook login`", 0,
                     &kSessionExpired);
}

bool IsUnauthorized(const base::Error& err) {
  // Walks the whole cause chain, so a 401 wrapped inside other errors still counts.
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

Request Client::frame(std::string_view method, std::string_view path,
                      const std::optional<std::string>& jsonBody) const {
  return {.method = std::string(method),
          .baseURL = BaseURL,
          .path = std::string(path),
          .body = jsonBody,
          .token = Token,
          .userAgent = UserAgent,
          .timeout = Timeout,
          .onBody = {}};
}

const Transport& Client::wire() const { return Wire ? *Wire : *CurlTransport(); }

base::Result<std::string> Client::send(std::string_view method, std::string_view path,
                                       const std::optional<std::string>& jsonBody) const {
  TRY(Response answer, wire().Send(frame(method, path, jsonBody)));
  // An error answer's first bytes still say what went wrong.
  if (answer.status < 300 && answer.capped) return answerTooLarge();
  // A success is refused when the transport capped its body, because the text would be incomplete.
  if (answer.status < 300) return std::move(answer.body);
  return failure(answer.status, EndpointOf(method, path), answer.body);
}

base::Result<void> Client::stream(
    std::string_view path, const std::function<base::Result<void>(const base::json::Value&)>& each,
    base::json::ElementShortcut* shortcut) const {
  // Elements handed on so far, counted by the wrappers below: what was fed since the last one
  // is what the stream holds of the next.
  size_t handed = 0;
  // Counts elements decoded as trees; CountedShortcut counts those read through the shortcut.
  auto counted = [&each, &handed](const base::json::Value& element) -> base::Result<void> {
    ++handed;
    return each(element);
  };
  CountedShortcut countedShortcut(shortcut, handed);
  base::json::ElementStream elements(counted, shortcut != nullptr ? &countedShortcut : nullptr);
  bool arrived = false;
  bool refused = false;
  bool enough = false;    // the reader stopped the transfer: not a failure
  bool tooLarge = false;  // an element went on past kMaxRecord
  size_t pending = 0;     // bytes fed since the last element was handed on, at most
  // Fed in slices, so that pending is never off by more than one slice.
  constexpr size_t kSlice = 64 << 10;
  Request request = frame("GET", path, std::nullopt);
  request.onBody = [&](std::string_view piece) {
    arrived = arrived || !piece.empty();
    // Nothing more is fed once the stream refused, and the callback then returns false.
    while (!piece.empty() && !refused) {
      const std::string_view slice = piece.substr(0, kSlice);
      piece.remove_prefix(slice.size());
      const size_t before = handed;
      if (auto fed = elements.Feed(slice); !fed) {
        refused = true;
        // A failure of kind kEnough means the reader asked to stop, which the call treats as a
        // success.
        enough = fed.error().Kind() == &kEnough;
      }
      // If no element was finished during this slice, the bytes add up; otherwise only this
      // slice's bytes can belong to the next element. With 64 KiB slices and kMaxRecord at 1 MiB,
      // the limit is 1088 KiB, so the eighteenth slice in a row without an element refuses.
      pending = handed == before ? pending + slice.size() : slice.size();
      if (!refused && pending > kMaxRecord + kSlice) refused = tooLarge = true;
    }
    return !refused;
  };
  TRY(Response answer, wire().Send(request));
  if (answer.status >= 300) return failure(answer.status, EndpointOf("GET", path), answer.body);
  // A transport may keep the body instead of handing it on.
  if (!answer.body.empty()) request.onBody(answer.body);
  // enough is checked first, so a reader that stopped is never reported as a failure, and tooLarge
  // comes before the generic unreadable error.
  if (enough) return {};
  if (tooLarge) return recordTooLarge(path);
  if (!arrived) return {};  // an empty answer holds no elements
  if (refused || !elements.Finish()) return unreadable();
  return {};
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
  // A parse failure and a decode failure both become unreadable; decode's own error is dropped.
  if (doc && decode(doc->Root())) return {};
  return unreadable();
}

base::Error Client::answerTooLarge() const {
  // kMaxAnswer >> 20 gives the cap in whole MiB.
  return base::Error(fmt::format(
      "Tallybrook sent an answer larger than {} MiB, the most this CLI reads of one answer "
      "that is not a list. Report this to your Tallybrook administrator",
      kMaxAnswer >> 20));
}

base::Error Client::recordTooLarge(std::string_view path) {
  std::string msg = fmt::format(
      "Tallybrook sent a list with a record larger than {} MiB, the most this CLI reads of one "
      "record",
      kMaxRecord >> 20);
  // For license lists the message suggests the filters that can leave the large record out.
  if (base::StartsWith(path, "/licenses")) {
    msg += ". List fewer licenses with --status or --product to leave that record out";
  } else {
    msg += ". Report this to your Tallybrook administrator";
  }
  return base::Error(msg);
}

base::Error Client::unreadable() const {
  return base::Error("Tallybrook sent a response this CLI cannot read (is " + BaseURL +
                     " the API?)");
}

base::Error Client::failure(int status, const Endpoint* endpoint, std::string_view body) {
  std::string m;
  // An answer body that is not JSON leaves m empty, so every branch falls back to its stock
  // sentence.
  if (auto doc = base::json::Parse(body)) {
    base::json::Value root = doc->Root();
    m = std::string(base::Trim(root["detail"].AsString().value_or("")));
    if (m.empty()) m = std::string(base::Trim(root["title"].AsString().value_or("")));
    // The detail becomes part of a one-line message: no line breaks, no page of text.
    m = base::Clip(base::OneLine(m));
  }
  const bool credentials = endpoint && endpoint->credentials;
  auto orElse = [&m](std::string fallback) { return m.empty() ? std::move(fallback) : m; };

  if (status == 401) {
    // On a sign-in endpoint a 401 means wrong credentials. Anywhere else it becomes the
    // session-expired error, whose kind IsUnauthorized looks for.
    if (credentials) return base::Error(orElse("Wrong email or password."), 401);
    return base::Error(ErrSessionExpired().Message(), 401, &kSessionExpired);
  }
  if (status == 403) {
    return base::Error(
        orElse("Your role doesn't allow this. Ask an Owner or Admin of your organization."), 403);
  }
  if (status == 404) return base::Error(orElse("Not found."), 404);
  // Answers of 429 and 500 or above ignore the server's text and always use the fixed sentence.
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
