#pragma once

#include <httplib.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Test control, present only when the server is started with --test-control: injected faults
// (a status, a body and/or a delay for matching requests) and a log of the requests received.
//
//   POST   /_control/faults    {"method"?, "path", "status"?, "body"?, "contentType"?,
//                               "delayMs"?, "times"?}    add a fault
//   DELETE /_control/faults    remove every fault
//   GET    /_control/requests  the log: [{"method","path","query","body","authorization"}]
//   DELETE /_control/requests  clear the log
namespace tallybrook::devserver {

struct Fault {
  std::string method;  // empty: any method
  std::string path;    // exact, without the query
  int status = 0;      // 0: only delay, then answer as usual
  std::string body;
  std::string contentType;
  int64_t delayMs = 0;
  int64_t times = -1;  // requests left to hit; -1 without end
};

class Control {
 public:
  // Answers a /_control request; false for every other path.
  bool Handle(const httplib::Request& req, httplib::Response& res);
  // Adds req to the log (control requests are not logged).
  void Record(const httplib::Request& req);
  // The first fault that matches, counted as used; nullopt when none does.
  std::optional<Fault> Take(const httplib::Request& req);
  // Waits out the fault's delay; true when it then answers in place of the service.
  static bool Apply(const Fault& f, httplib::Response& res);

 private:
  struct Entry {
    std::string method, path, query, body;
    bool authorization = false;
  };
  // Bounded, so a long benchmark run cannot grow the log without end.
  static constexpr size_t kMaxEntries = 100000;

  std::mutex mu_;
  std::vector<Fault> faults_;
  std::deque<Entry> log_;
};

}  // namespace tallybrook::devserver
