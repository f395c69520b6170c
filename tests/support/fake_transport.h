#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/transport.h"
#include "base/error.h"

namespace tallybrook::testing {

// An in-process stand-in for the service: answers each request from a route table chosen by
// method and path (under /api/v1, query not matched) and records every request. Unrouted
// requests get 404 with the service's not-found body. A successful body is handed to a
// request's onBody in pieces of kPiece and kLongPiece bytes in turn. Safe to use from several
// threads.
class FakeTransport final : public api::Transport {
 public:
  using Responder = std::function<base::Result<api::Response>(const api::Request&)>;
  static constexpr size_t kPiece = 7;
  static constexpr size_t kLongPiece = 700;

  // Answers for a method and path ("/licenses"); a later route for the same pair replaces it.
  void Handle(const std::string& method, const std::string& path, int status, std::string body);
  void Handle(const std::string& method, const std::string& path, Responder responder);
  // Every request to the pair fails without an answer, as an unreachable server does.
  void Unreachable(const std::string& method, const std::string& path);
  void Clear();  // forgets every route

  std::vector<api::Request> Requests() const;
  // "GET /licenses?status=ACTIVE" for each request, in order.
  std::vector<std::string> Lines() const;
  void ClearRequests();

  base::Result<api::Response> Send(const api::Request& request) const override;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Responder> routes_;
  mutable std::vector<api::Request> requests_;
};

// Answers held back until the test releases them, in any order it likes, so a test sees what
// is asked while requests are in flight and what happens when answers come late or out of order.
class HeldAnswers {
 public:
  ~HeldAnswers();  // releases whatever is still held
  // A responder that waits until Release(name) (or the end of the test), then answers.
  FakeTransport::Responder Hold(std::string name, int status, std::string body);
  // Waits until n held requests have arrived, at most 10 s; false when they did not.
  bool WaitArrived(size_t n);
  size_t Arrived() const;
  void Release(const std::string& name);
  void ReleaseAll();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t arrived_ = 0;
  std::set<std::string> released_;
  bool all_ = false;
};

// A fake shared by a test and the clients it hands out.
using FakeAPI = std::shared_ptr<FakeTransport>;

// A client of the fake for the server address and token.
api::Client FakeClient(const FakeAPI& api, std::string_view server = "https://api.fake.test",
                       std::string token = "tok");
// Hands out clients of the fake (for Context::clientFactory and the app's newClient).
std::function<api::Client(std::string_view, std::string)> FakeClients(const FakeAPI& api);

}  // namespace tallybrook::testing
