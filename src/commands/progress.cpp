#include "commands/progress.h"

#include <string_view>
#include <utility>
#include <vector>

#include "term/spinner.h"

namespace tallybrook::commands {
namespace {

class SpinningTransport : public api::Transport {
 public:
  SpinningTransport(std::shared_ptr<const api::Transport> inner, int fd)
      : inner_(std::move(inner)), fd_(fd) {}

  base::Result<api::Response> Send(const api::Request& request) const override {
    term::Spinner spinner(fd_, requestLabel(request));
    auto answer = inner_->Send(request);
    spinner.Stop();
    return answer;
  }

 private:
  std::shared_ptr<const api::Transport> inner_;
  int fd_;
};

// The path's segments without the query: "/licenses/ID/revoke" -> {"licenses", "ID", "revoke"}.
std::vector<std::string_view> segments(std::string_view path) {
  path = path.substr(0, path.find('?'));
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    const size_t end = path.find('/');
    out.push_back(path.substr(0, end));
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  }
  return out;
}

std::string label(const std::string& method, const std::vector<std::string_view>& s) {
  const bool get = method == "GET";
  const std::string_view first = s.empty() ? std::string_view() : s[0];
  const size_t n = s.size();
  if (first == "auth" && n == 2) {
    if (s[1] == "login") return "Signing in";
    if (s[1] == "signup") return "Creating your organization";
    if (s[1] == "me") return "Checking your account";
  }
  if (first == "org") return "Loading your organization";
  if (first == "products") return get ? "Loading products" : "Creating the product";
  if (first == "policies") return get ? "Loading policies" : "Creating the policy";
  if (first == "licenses") {
    if (n == 1) return get ? "Loading licenses" : "Issuing the license";
    if (n == 2) return "Loading the license";
    if (s[2] == "revoke") return "Revoking the license";
    if (s[2] == "suspend") return "Suspending the license";
    if (s[2] == "reinstate") return "Reinstating the license";
  }
  if (first == "activations") {
    if (n == 2 && s[1] == "log") return "Loading recent checks";
    if (n == 1) return "Loading machines";
    return "Freeing the machine";
  }
  if (first == "api-keys") {
    if (method == "DELETE") return "Revoking the API key";
    return get ? "Loading API keys" : "Creating the API key";
  }
  if (first == "stats") return "Loading usage";
  if (first == "system") return "Checking the service";
  return "Talking to Tallybrook";
}

}  // namespace

std::string requestLabel(const api::Request& request) {
  return label(request.method, segments(request.path)) + "…";
}

std::shared_ptr<const api::Transport> withSpinner(std::shared_ptr<const api::Transport> inner,
                                                  int fd) {
  return std::make_shared<SpinningTransport>(std::move(inner), fd);
}

}  // namespace tallybrook::commands
