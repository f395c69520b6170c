#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tallybrook::api {

// One request as the client frames it.
struct Request {
  std::string method;                 // "GET", "POST", ...
  std::string baseURL;                // the server address, for the failure sentences
  std::string path;                   // under /api/v1, with any encoded query
  std::optional<std::string> body;    // JSON; none sends no body
  std::string token;                  // bearer token; empty sends no Authorization
  std::string userAgent;              // empty sends none
  std::chrono::milliseconds timeout;  // for the whole exchange; 0: none
  // When set, the body of an answer below 300 is handed to it in pieces as they arrive instead
  // of being kept in Response::body (a transport may also keep it and leave the call to the
  // client). Returning false stops the transfer; the answer then counts as cut off.
  std::function<bool(std::string_view)> onBody;
  // When set, each line of the final answer's head (the status line, then every header, each
  // without its line break) as it arrives, before any of its body.
  std::function<void(std::string_view)> onHeader;

  std::string URL() const { return baseURL + "/api/v1" + path; }
};

// The most a transport keeps of an answer's body; a body handed to Request::onBody is not
// capped (its reader caps what it holds). Counted after any compression is undone.
inline constexpr size_t kMaxAnswer = size_t{10} << 20;

// The final answer to a request: its HTTP status and the body kept of it (none of a body given
// to Request::onBody).
struct Response {
  int status = 0;
  std::string body;
  bool capped = false;  // the body went on past kMaxAnswer: body holds its first kMaxAnswer bytes
  bool cut = false;     // the body broke off (size cap, dropped connection, time limit)
};

// Carries requests to the service. A request that gets no answer at all fails with a finished
// sentence for the user; an answer of any status is a Response. Implementations are safe to use
// from several threads at once.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual base::Result<Response> Send(const Request& request) const = 0;
};

// The kind of TimedOut's error.
inline constexpr base::ErrorKind kTimedOut{"timed out"};

// The failure of a request that got no answer within its time limit. For a request that
// changes something, it says that the change may have been made and how to check.
base::Error TimedOut(const Request& request);

// The real transport: libcurl, loaded on the first request. Bodies it keeps are capped at
// kMaxAnswer; a request gives up when the background work running it is asked to stop.
std::shared_ptr<const Transport> CurlTransport();

}  // namespace tallybrook::api
