/*
 * Sends one request through the client's transport and hands its body to the caller's consumer.
 * The body goes either piece by piece as it arrives or, when the transport kept it, as one piece
 * afterwards; a refused piece or a cut answer becomes an error.
 */
#include "api/client.h"

namespace tallybrook::api {

base::Result<Response> Client::Exchange(std::string_view method, std::string_view path,
                                        const std::optional<std::string>& body,
                                        std::function<void(std::string_view)> onHeader,
                                        std::function<bool(std::string_view)> onBody) const {
  Request request = frame(method, path, body);
  request.onHeader = std::move(onHeader);
  bool stopped = false;
  if (onBody) {
    // The wrapper records a refusal, so a transfer the transport stops because of it is still
    // reported as a write failure.
    request.onBody = [&onBody, &stopped](std::string_view piece) {
      stopped = !onBody(piece);
      return !stopped;
    };
  }
  TRY(Response answer, wire().Send(request));
  // A transport may keep the body instead of handing it on.
  if (answer.status < 300 && onBody && !answer.body.empty()) {
    stopped = !onBody(answer.body);
    answer.body.clear();
  }
  if (stopped) return base::Error("the answer could not be written out");
  if (answer.cut) {
    return base::Error("the answer from " + BaseURL + " broke off before it was complete");
  }
  return answer;
}

}  // namespace tallybrook::api
