#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallybrook::testing {

// One request as the fake server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent, still percent-encoded
  std::string path;    // target before "?"
  std::string query;   // target after "?", still encoded ("" when there is none)
  std::string body;
  std::multimap<std::string, std::string> headers;  // names lower-cased

  bool HasHeader(std::string_view name) const;
  // The first value of the header (any case), or "" when absent.
  std::string Header(std::string_view name) const;
};

// What the fake server answers.
struct Answer {
  Answer(int status = 200, std::string body = "", std::string contentType = "application/json")
      : status(status), body(std::move(body)), contentType(std::move(contentType)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Wait this long before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};

  static Answer JSON(int status, std::string body) { return Answer{status, std::move(body)}; }
  static Answer Text(int status, std::string body, std::string contentType = "text/plain") {
    return Answer{status, std::move(body), std::move(contentType)};
  }
  static Answer Redirect(std::string location, int status = 302);
};

using Responder = std::function<Answer(const RecordedRequest&)>;

// An HTTP (or HTTPS, with a throw-away self-signed certificate) server on 127.0.0.1 and a free
// port, run on its own threads for the life of the object. It records every request and answers
// with programmable responses chosen by method and path (the query is not matched). Requests
// that match no route get the fallback answer: 404 with an empty body unless set.
class FakeServer {
 public:
  struct Options {
    bool tls = false;
  };
  FakeServer();
  explicit FakeServer(Options opts);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>" (https with tls); another loopback name may be given, e.g.
  // "localhost", to reach the same server under a different host name.
  std::string URL(std::string_view host = "127.0.0.1") const;

  // Answers for a method and path (path without query, percent-encoded as sent). A later
  // route for the same method and path replaces the earlier one.
  void Handle(std::string method, std::string path, Answer answer);
  void Handle(std::string method, std::string path, Responder responder);
  void SetFallback(Answer answer);
  void SetFallback(Responder responder);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // The last request received; fails the current test (and returns an empty record) if none.
  RecordedRequest Last() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallybrook::testing
