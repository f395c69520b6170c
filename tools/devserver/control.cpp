/*
 * Serves the development server's test-control endpoints: a list of injected faults and a bounded
 * log of requests, both guarded by mu_. Handle answers /_control requests that add or clear faults
 * and read or clear the log. Record appends a request to the log, dropping the oldest past
 * kMaxEntries. Take finds the first stored fault matching a request's method and path and counts
 * it as used, and Apply then waits out its delay and, given a status, writes the set response.
 * Take holds the lock only while it searches, and Apply takes none, so a fault's sleep never
 * blocks other requests on mu_.
 */
#include "control.h"

#include <chrono>
#include <thread>

#include "base/json.h"
#include "base/json_writer.h"
#include "base/quote.h"

namespace tallybrook::devserver {

namespace json = base::json;

namespace {

// Uses the target as received when there is one, falling back to path, and cuts it at the first ?.
std::string rawPath(const httplib::Request& req) {
  const std::string& t = req.target.empty() ? req.path : req.target;
  return t.substr(0, t.find('?'));
}

std::string rawQuery(const httplib::Request& req) {
  // Empty when the target has no ?, including when only path is set.
  const size_t q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

// Writes a JSON error with a title chosen from the status, 400 and 404 having their own and the
// rest Error.
void answer(httplib::Response& res, int status, const std::string& detail) {
  json::Writer w(false);
  w.StartObject()
      .Member("title", status == 400   ? "Bad Request"
                       : status == 404 ? "Not Found"
                                       : "Error")
      .Member("detail", detail)
      .EndObject();
  res.status = status;
  res.set_content(w.Take(), "application/json");
}

}  // namespace

bool Control::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string path = rawPath(req);
  // Other paths return false so the caller serves them normally; /_controlx does not count as a
  // control path.
  if (!base::StartsWith(path, "/_control/") && path != "/_control") return false;
  // Held for the whole handler, since every branch reads or changes faults_ or log_.
  std::lock_guard lock(mu_);
  if (path == "/_control/faults" && req.method == "POST") {
    auto doc = json::Parse(req.body);
    if (!doc || !doc->Root().IsObject()) {
      answer(res, 400, "The body must be a JSON object.");
      return true;
    }
    const json::Value r = doc->Root();
    Fault f;
    // Missing or wrongly typed members fall back to these defaults; the method is upper-cased so
    // post matches POST.
    f.method = base::ToUpper(r["method"].AsString().value_or(""));
    f.path = std::string(r["path"].AsString().value_or(""));
    f.status = int(r["status"].AsInt64().value_or(0));
    f.body = std::string(r["body"].AsString().value_or(""));
    f.contentType = std::string(r["contentType"].AsString().value_or(""));
    f.delayMs = r["delayMs"].AsInt64().value_or(0);
    f.times = r["times"].AsInt64().value_or(-1);
    // The first failing check answers 400 and the fault is not stored; times 0 or -2 is refused,
    // while -1 and 3 pass.
    if (f.path.empty() || f.path[0] != '/') {
      answer(res, 400, "path must be an absolute path such as /api/v1/licenses.");
    } else if (f.status != 0 && (f.status < 100 || f.status > 599)) {
      answer(res, 400, "status must be an HTTP status between 100 and 599, or 0.");
    } else if (f.delayMs < 0 || f.delayMs > 120000) {
      answer(res, 400, "delayMs must be between 0 and 120000.");
    } else if (f.times == 0 || f.times < -1) {
      answer(res, 400, "times must be 1 or more, or -1 for every request.");
    } else {
      faults_.push_back(std::move(f));
      // Success is 204 with no body.
      res.status = 204;
    }
    return true;
  }
  if (path == "/_control/faults" && req.method == "DELETE") {
    faults_.clear();
    res.status = 204;
    return true;
  }
  if (path == "/_control/requests" && req.method == "GET") {
    json::Writer w(false);
    w.StartArray();
    // authorization records only whether the header was present, never its value.
    for (const auto& e : log_) {
      w.StartObject()
          .Member("method", e.method)
          .Member("path", e.path)
          .Member("query", e.query)
          .Member("body", e.body)
          .Member("authorization", e.authorization)
          .EndObject();
    }
    w.EndArray();
    res.status = 200;
    res.set_content(w.Take(), "application/json");
    return true;
  }
  if (path == "/_control/requests" && req.method == "DELETE") {
    log_.clear();
    res.status = 204;
    return true;
  }
  // Any other method or path under /_control is still claimed, and answered 404.
  answer(res, 404, "No such control endpoint: " + req.method + " " + path);
  return true;
}

void Control::Record(const httplib::Request& req) {
  Entry e;
  e.method = req.method;
  // The full target, query included; query also keeps just the part after ?.
  e.path = req.target.empty() ? req.path : req.target;
  e.query = rawQuery(req);
  e.body = req.body;
  e.authorization = req.has_header("Authorization");
  std::lock_guard lock(mu_);
  // Drops the oldest entry once kMaxEntries is reached, so the log never holds more.
  if (log_.size() >= kMaxEntries) log_.pop_front();
  log_.push_back(std::move(e));
}

std::optional<Fault> Control::Take(const httplib::Request& req) {
  const std::string path = rawPath(req);
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // An empty method matches any; the path may match either the raw target path or req.path.
    if (!it->method.empty() && it->method != req.method) continue;
    if (it->path != path && it->path != req.path) continue;
    // Copied before the count drops, so the caller gets the fault as stored; a fault with times 1
    // is erased after this use, and -1 never counts down.
    Fault f = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

bool Control::Apply(const Fault& f, httplib::Response& res) {
  // The sleep runs on the handling thread and holds back only this request.
  if (f.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
  if (f.status == 0) return false;
  res.status = f.status;
  if (!f.body.empty()) {
    std::string type = f.contentType;
    // Without a content type, a body that parses as JSON is sent as application/json and any other
    // as plain text.
    if (type.empty()) type = json::Parse(f.body) ? "application/json" : "text/plain; charset=utf-8";
    res.set_content(f.body, type);
  }
  return true;
}

}  // namespace tallybrook::devserver
