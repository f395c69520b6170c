/*
 * Wraps a transport so that each request shows a terminal spinner while it is sent. The spinner's
 * label comes from the endpoint table, matched by method and path, and falls back to a generic
 * label when no endpoint matches.
 */
#include "commands/progress.h"

#include <string_view>
#include <utility>

#include "api/endpoints.h"
#include "term/spinner.h"
#include "term/symbols.h"

namespace tallybrook::commands {
namespace {

class SpinningTransport : public api::Transport {
 public:
  SpinningTransport(std::shared_ptr<const api::Transport> inner, int fd)
      : inner_(std::move(inner)), fd_(fd) {}

  base::Result<api::Response> Send(const api::Request& request) const override {
    term::Spinner spinner(fd_, requestLabel(request));
    auto answer = inner_->Send(request);
    // The spinner is stopped before the answer goes back, so whatever the caller prints next does
    // not share the line with it; failures pass through the same way.
    spinner.Stop();
    return answer;
  }

 private:
  std::shared_ptr<const api::Transport> inner_;
  int fd_;
};

}  // namespace

std::string requestLabel(const api::Request& request) {
  const api::Endpoint* endpoint = api::EndpointOf(request.method, request.path);
  return std::string(endpoint ? endpoint->doing : api::kTalking) + term::Symbols().ellipsis;
}

std::shared_ptr<const api::Transport> withSpinner(std::shared_ptr<const api::Transport> inner,
                                                  int fd) {
  return std::make_shared<SpinningTransport>(std::move(inner), fd);
}

}  // namespace tallybrook::commands
