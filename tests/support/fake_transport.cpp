/*
 * Stands in for the service in tests. Routes live in a map keyed by method and path, guarded by
 * mu_, and each Send records the request and then calls the route's responder outside the lock.
 * HeldAnswers makes responders that block until the test releases them, which lets a test stop
 * requests mid-flight. FakeClient and FakeClients put one shared fake behind real api::Client
 * objects.
 */
#include "support/fake_transport.h"

#include <string_view>
#include <utility>

namespace tallybrook::testing {

void FakeTransport::Handle(const std::string& method, const std::string& path, int status,
                           std::string body) {
  // The lambda owns its copy of body, so every matching request gets a fresh Response with the
  // same status and body.
  Handle(method, path, [status, body = std::move(body)](const api::Request&) {
    return base::Result<api::Response>(api::Response{status, body});
  });
}

void FakeTransport::Handle(const std::string& method, const std::string& path,
                           Responder responder) {
  std::lock_guard lock(mu_);
  routes_[{method, path}] = std::move(responder);
}

void FakeTransport::Unreachable(const std::string& method, const std::string& path) {
  // The result carries an error and no Response, so a caller meets a failure rather than a status.
  // The message names the request's baseURL.
  Handle(method, path, [](const api::Request& r) -> base::Result<api::Response> {
    return base::Error("Can't reach Tallybrook at " + r.baseURL +
                       ". Check your connection or the server address.");
  });
}

void FakeTransport::Clear() {
  std::lock_guard lock(mu_);
  routes_.clear();
}

std::vector<api::Request> FakeTransport::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<std::string> FakeTransport::Lines() const {
  std::vector<std::string> out;
  // The path is recorded as sent, so a query stays in the line even though routing ignores it.
  for (const auto& r : Requests()) out.push_back(r.method + " " + r.path);
  return out;
}

void FakeTransport::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

base::Result<api::Response> FakeTransport::Send(const api::Request& request) const {
  Responder responder;
  {
    // The request is recorded before the route lookup, so unrouted requests appear in Requests()
    // too.
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    // Routes match only the part before "?". With no "?", find returns npos and substr keeps the
    // whole path.
    const std::string path = request.path.substr(0, request.path.find('?'));
    auto it = routes_.find({request.method, path});
    // The responder is copied so the lock can be released before the call. A Handle or Clear made
    // meanwhile doesn't affect this call.
    if (it != routes_.end()) responder = it->second;
  }
  // Outside the lock, so a responder may take its time or look at the requests.
  if (!responder) return api::Response{404, R"({"title":"Not Found","detail":"Not found."})"};
  auto answer = responder(request);
  // Only a successful Response with status below 300 is streamed, and only when the request gave
  // an onBody.
  if (answer && request.onBody && answer->status < 300) {
    // Handed on in pieces, as a network delivers a body: small ones, so that every split of a
    // text is met (inside strings, escapes and numbers, and between elements), and long ones,
    // in which whole records lie.
    const std::string body = std::exchange(answer->body, std::string());
    bool small = true;
    // Pieces alternate between 7 and 700 bytes, and substr clamps the last one. For a 10-byte body
    // the pieces are bytes 0 to 6, then the remaining 3. If onBody returns false, the rest is
    // dropped.
    for (size_t i = 0; i < body.size(); small = !small) {
      const size_t piece = small ? kPiece : kLongPiece;
      if (!request.onBody(std::string_view(body).substr(i, piece))) break;
      i += piece;
    }
  }
  return answer;
}

HeldAnswers::~HeldAnswers() { ReleaseAll(); }

// The responder captures this, so the HeldAnswers must outlive every call to it.
FakeTransport::Responder HeldAnswers::Hold(std::string name, int status, std::string body) {
  return [this, name = std::move(name), status,
          body = std::move(body)](const api::Request&) -> base::Result<api::Response> {
    std::unique_lock lock(mu_);
    // The count rises and waiters are woken before this responder blocks, so WaitArrived sees the
    // request while it is still held.
    ++arrived_;
    cv_.notify_all();
    // A name released earlier stays released. Every hold under that name, including later ones,
    // answers at once.
    cv_.wait(lock, [&] { return all_ || released_.count(name) > 0; });
    return api::Response{status, body};
  };
}

bool HeldAnswers::WaitArrived(size_t n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
}

size_t HeldAnswers::Arrived() const {
  std::lock_guard lock(mu_);
  return arrived_;
}

void HeldAnswers::Release(const std::string& name) {
  std::lock_guard lock(mu_);
  released_.insert(name);
  cv_.notify_all();
}

void HeldAnswers::ReleaseAll() {
  std::lock_guard lock(mu_);
  all_ = true;
  cv_.notify_all();
}

// Wire is set to the shared fake, so the test and every client made here see the same routes and
// recorded requests.
api::Client FakeClient(const FakeAPI& api, std::string_view server, std::string token) {
  api::Client c = api::Client::New(server, std::move(token));
  c.Wire = api;
  return c;
}

std::function<api::Client(std::string_view, std::string)> FakeClients(const FakeAPI& api) {
  // The lambda holds a copy of the shared_ptr, which keeps the fake alive as long as the factory
  // lives.
  return [api](std::string_view server, std::string token) {
    return FakeClient(api, server, std::move(token));
  };
}

}  // namespace tallybrook::testing
