/*
 * An in-process HTTP or HTTPS test server on the loopback interface. The constructor registers one
 * catch-all handler for GET, POST, PUT, PATCH, DELETE and OPTIONS, binds a free port and runs the
 * accept loop on its own thread. Each request is recorded with lowercased header names and matched
 * by exact method and path, without the query, against the routes; unmatched requests go to the
 * fallback, which answers 404 unless replaced. Routes, fallback and the log share one mutex, so
 * tests may change them while requests arrive. The destructor wakes delayed answers, stops the
 * server and joins its thread.
 */
#include "support/fake_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/tls_cert.h"

namespace tallybrook::testing {
namespace {

// Used both when storing and when looking up, so header lookups ignore case.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool RecordedRequest::HasHeader(std::string_view name) const {
  return headers.count(lower(name)) > 0;
}

std::string RecordedRequest::Header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

// A redirect has no body, only a Location header.
Answer Answer::Redirect(std::string location, int status) {
  Answer a{status, "", ""};
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

struct FakeServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  mutable std::mutex mu;
  std::condition_variable stopped;  // wakes delayed answers when the server stops
  bool stopping = false;
  // Keyed by method and path without the query, so "/a?x=1" and "/a" reach the same responder.
  std::map<std::pair<std::string, std::string>, Responder> routes;
  Responder fallback = [](const RecordedRequest&) { return Answer{404, "", ""}; };
  std::vector<RecordedRequest> requests;

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    // Splits on the first '?': "/a?b=1" gives path "/a" and query "b=1".
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    r.body = req.body;
    for (const auto& [k, v] : req.headers) r.headers.emplace(lower(k), v);

    // The responder is copied under the lock and called after it is released, so it may call
    // Handle and slow answers don't hold up other requests.
    Responder responder;
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(r);
      auto it = routes.find({r.method, r.path});
      responder = it != routes.end() ? it->second : fallback;
    }
    Answer a = responder(r);
    if (a.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mu);
      // The wait ends early once the destructor sets stopping, so shutdown does not sit out the
      // full delay.
      stopped.wait_for(lock, a.delay, [this] { return stopping; });
    }
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k.c_str(), v);
    // With no body and no content type the response is left without content; a body without a type
    // is sent as application/octet-stream.
    if (!a.body.empty() || !a.contentType.empty()) {
      res.set_content(a.body, a.contentType.empty() ? "application/octet-stream" : a.contentType);
    }
  }
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options opts) : impl_(std::make_unique<Impl>()) {
  impl_->tls = opts.tls;
  if (opts.tls) {
    TestCert c = MakeSelfSignedCert();
    impl_->server = std::make_unique<httplib::SSLServer>(c.cert.get(), c.key.get());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  s.set_keep_alive_timeout(1);
  // The handler keeps a raw pointer; this holds because the destructor stops and joins the server
  // before impl_ is freed.
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res);
  };
  const char* any = ".*";
  s.Get(any, handler);
  s.Post(any, handler);
  s.Put(any, handler);
  s.Patch(any, handler);
  s.Delete(any, handler);
  s.Options(any, handler);

  // bind_to_any_port returns the chosen port, or a value of zero or less on failure, which aborts
  // the test program.
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) {
    std::fprintf(stderr, "fake server: cannot bind 127.0.0.1\n");
    std::abort();
  }
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs; wait for it (bounded).
  for (int i = 0; i < 5000 && !s.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeServer::~FakeServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Set under the lock before notifying, so a delayed answer that is about to wait still sees
    // it.
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeServer::Port() const { return impl_->port; }

std::string FakeServer::URL(std::string_view host) const {
  return std::string(impl_->tls ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(impl_->port);
}

void FakeServer::Handle(std::string method, std::string path, Answer answer) {
  Handle(std::move(method), std::move(path),
         [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void FakeServer::Handle(std::string method, std::string path, Responder responder) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // A later Handle for the same method and path replaces the earlier responder.
  impl_->routes[{std::move(method), std::move(path)}] = std::move(responder);
}

void FakeServer::SetFallback(Answer answer) {
  SetFallback([answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void FakeServer::SetFallback(Responder responder) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallback = std::move(responder);
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

size_t FakeServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.size();
}

// With no requests it reports a test failure and returns an empty request instead of throwing.
RecordedRequest FakeServer::Last() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->requests.empty()) {
    ADD_FAILURE() << "the fake server received no request";
    return {};
  }
  return impl_->requests.back();
}

void FakeServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace tallybrook::testing
