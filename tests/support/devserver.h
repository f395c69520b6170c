#pragma once

#include <string>
#include <vector>

namespace tallybrook::testing {

// One request as the dev server logged it.
struct LoggedRequest {
  std::string method;
  std::string path;   // with the raw query, if any
  std::string query;  // the raw query
  std::string body;
  bool authorization = false;
};

// A tallybrook-devserver child process on 127.0.0.1 and a free port, with demo data and its
// test controls on, stopped at the end of the scope (or when the test program dies).
class DevServer {
 public:
  explicit DevServer(std::vector<std::string> extraArgs = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  const std::string& URL() const { return url_; }  // "http://127.0.0.1:PORT"
  static constexpr const char* kOwner = "owner@acme.test";
  static constexpr const char* kViewer = "viewer@acme.test";
  static constexpr const char* kPassword = "tallybrook-demo";

  // The requests received since start or the last ClearRequests, test controls excluded.
  std::vector<LoggedRequest> Requests() const;
  void ClearRequests() const;
  // Matching requests answer status and body (after delayMs) from now on.
  void Fault(const std::string& method, const std::string& path, int status,
             const std::string& body, int delayMs = 0) const;
  void ClearFaults() const;
  // A fresh session token for a demo user.
  std::string Token(const std::string& email = kOwner) const;
  // A raw call to the API (path under /api/v1), for arranging data; returns the body.
  std::string Call(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& token) const;

 private:
  int pid_ = -1;
  std::string url_;
  std::string host_;
  int port_ = 0;
};

// The dev server of this test program: started on first use, stopped when the program exits.
// Tests share it, so each keeps to itself: its own config file, fresh records for what it
// changes. Faults and the request log are cleared before every test of the program.
const DevServer& SharedDevServer();

}  // namespace tallybrook::testing
