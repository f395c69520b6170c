#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/endpoints.h"
#include "api/records.h"
#include "api/transport.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_list.h"
#include "base/memory.h"

namespace tallybrook::api {

// The kind of ErrSessionExpired, and of every 401 answer outside sign-in.
inline constexpr base::ErrorKind kSessionExpired{"session expired"};

// "your session has expired. Sign in again with `tallybrook login`"
base::Error ErrSessionExpired();

// True when the error is, or wraps, the session-expired error or an answer with HTTP status 401.
bool IsUnauthorized(const base::Error& err);

// The most of one element of a list read as it arrives that is taken in, the blanks before it
// included; a list as a whole has no cap.
inline constexpr size_t kMaxRecord = size_t{1} << 20;

// The kind of the error by which a list's reader says it has read enough (see Client::Stream).
inline constexpr base::ErrorKind kEnough{"enough of the list"};

// Calls each(record); an each that returns bool says with false that it needs no more elements.
template <class Each, class T>
base::Result<void> HandOn(Each& each, T& record) {
  if constexpr (std::is_same_v<decltype(each(record)), bool>) {
    if (!each(record)) return base::Error("enough", 0, &kEnough);
  } else {
    each(record);
  }
  return {};
}

// A JSON list (null: empty) decoded element by element; out is empty after a failure. Each
// record is built once, straight into its place in out.
template <class T>
base::Result<void> DecodeList(std::string_view text, std::vector<T>& out) {
  out.clear();
  auto done = base::json::ParseEach(
      text,
      [&out](size_t n) {
        out.reserve(n);
        base::Prefault(out.data(), n * sizeof(T));
      },
      [&out](const base::json::Value& element) -> base::Result<void> {
        return Decode(element, out.emplace_back());
      });
  if (!done) out.clear();
  return done;
}

// The client of the Tallybrook API for one server and one session token. It holds no state
// besides these settings, so it is cheap to copy and safe to use from several threads at once.
class Client {
 public:
  std::string BaseURL;                       // the server address, without trailing "/"
  std::string Token;                         // bearer token; empty for sign-in and sign-up
  std::string UserAgent;                     // sent as User-Agent
  std::chrono::milliseconds Timeout{15000};  // limit for one whole exchange
  std::shared_ptr<const Transport> Wire;     // carries the requests; none: CurlTransport()

  // A client for the server (trailing "/" removed) acting with the token.
  static Client New(std::string_view server, std::string token);

  // Sends one request to BaseURL + "/api/v1" + path (path may carry an encoded query) through
  // Wire and returns the answer body, or the failure as a finished sentence for the user.
  base::Result<std::string> send(std::string_view method, std::string_view path,
                                 const std::optional<std::string>& jsonBody) const;

  // send, then decode a non-empty answer into *result (when result is not null).
  template <class T>
  base::Result<void> Do(std::string_view method, std::string_view path,
                        const std::optional<std::string>& body, T* result) const {
    TRY(std::string bytes, send(method, path, body));
    if (result == nullptr || bytes.empty()) return {};
    return decodeAnswer(bytes, [result](const base::json::Value& root) {
      return Decode(root, *result);  // found by argument-dependent lookup
    });
  }
  // A list is decoded one element at a time, so that only one element's parse tree exists at
  // once. A list that is read (GET) is decoded as it arrives (see Stream), so its text is never
  // held and no cap on the whole answer applies to it.
  template <class T>
  base::Result<void> Do(std::string_view method, std::string_view path,
                        const std::optional<std::string>& body, std::vector<T>* result) const {
    if (result != nullptr && method == "GET" && !body) {
      result->clear();
      auto read = Stream<T>(path, [result](T& record) { result->push_back(std::move(record)); });
      if (!read) result->clear();
      return read;
    }
    TRY(std::string bytes, send(method, path, body));
    if (result == nullptr || bytes.empty()) return {};
    if (!DecodeList(bytes, *result)) return unreadable();
    return {};
  }
  // Sends a GET whose answer is a JSON list, and hands each element to each, decoded, as soon
  // as its bytes have arrived: the list is never held, neither as text nor as records. A
  // failure, also one found after some elements were handed on, is returned as the whole
  // call's, so a caller that must not act on a part of a list holds what it was given until
  // the call succeeds.
  // Each element is decoded into the same record, first reset to a blank one by copying, which
  // keeps the memory its texts already have: a long list costs no allocation per element. each
  // may move the record's contents away. An each that returns false ends the transfer there,
  // and the call succeeds with what it was given.
  // A record with a DecodeFlat is read that way wherever it can be, without a tree.
  template <class T, class Each>
  base::Result<void> Stream(std::string_view path, Each&& each) const {
    static const T blank{};
    T record{};
    auto decode = [&each, &record](const base::json::Value& element) -> base::Result<void> {
      record = blank;
      TRYV(Decode(element, record));
      return HandOn(each, record);
    };
    if constexpr (requires(T & r) { DecodeFlat(std::string_view(), r); }) {
      FlatShortcut<T, Each> shortcut(record, blank, each);
      return stream(path, decode, &shortcut);
    } else {
      return stream(path, decode, nullptr);
    }
  }
  // send, ignoring any answer body.
  base::Result<void> Do(std::string_view method, std::string_view path,
                        const std::optional<std::string>& body) const;

  // Sends a request under the API root as it is given, for raw access with this client's
  // server, token, time limit and transport. The head of the answer goes to onHeader (when set)
  // line by line; the body of an answer below 300 to onBody as it arrives; the body of any
  // other answer is kept in the Response. A body that broke off part way fails.
  base::Result<Response> Exchange(std::string_view method, std::string_view path,
                                  const std::optional<std::string>& body,
                                  std::function<void(std::string_view)> onHeader,
                                  std::function<bool(std::string_view)> onBody) const;

  // The error for an answer with a status of 300 or above to a request of the endpoint (null:
  // one the table lacks).
  static base::Error failure(int status, const Endpoint* endpoint, std::string_view body);

  // One operation per endpoint of the service. Record types are written api::X because several
  // operations share their record's name.
  base::Result<api::AuthResponse> Login(std::string_view email, std::string_view password) const;
  base::Result<api::AuthResponse> Signup(std::string_view companyName, std::string_view email,
                                         std::string_view password) const;
  base::Result<api::Me> Me() const;
  base::Result<api::Org> Org() const;
  base::Result<std::vector<api::Product>> Products() const;
  // description is left out of the request when empty.
  base::Result<api::Product> CreateProduct(std::string_view name,
                                           std::string_view description) const;
  // All policies when productId is empty.
  base::Result<std::vector<api::Policy>> Policies(std::string_view productId) const;
  base::Result<api::Policy> CreatePolicy(const api::NewPolicy& policy) const;
  // Either filter may be empty; status is sent upper-cased.
  base::Result<std::vector<api::License>> Licenses(std::string_view productId,
                                                   std::string_view status) const;
  // Licenses, each handed on as it arrives (see Stream), until each returns false.
  base::Result<void> EachLicense(std::string_view productId, std::string_view status,
                                 const std::function<bool(api::License&)>& each) const;
  base::Result<api::License> License(std::string_view id) const;
  // customerName is left out of the request when empty.
  base::Result<api::License> IssueLicense(std::string_view policyId, std::string_view customerEmail,
                                          std::string_view customerName) const;
  // action: "suspend", "reinstate" or "revoke"; the answer is the licence afterwards.
  base::Result<api::License> LicenseAction(std::string_view id, std::string_view action) const;
  base::Result<std::vector<api::Machine>> Machines(std::string_view licenseId) const;
  base::Result<std::vector<api::ValidationEntry>> ValidationLog(std::string_view licenseId) const;
  base::Result<api::Machine> DeactivateMachine(std::string_view activationId) const;
  base::Result<std::vector<api::APIKey>> APIKeys() const;
  // The answer carries the whole secret in Key, this once.
  base::Result<api::APIKey> CreateAPIKey(std::string_view name) const;
  base::Result<void> RevokeAPIKey(std::string_view id) const;
  base::Result<api::LicensingStats> LicensingStats() const;
  base::Result<api::ValidationStats> ValidationStats() const;
  base::Result<std::vector<api::ComponentStatus>> Health() const;

 private:
  // The request for the method, path and body, as this client sends it.
  Request frame(std::string_view method, std::string_view path,
                const std::optional<std::string>& jsonBody) const;
  const Transport& wire() const;
  base::Result<void> stream(std::string_view path,
                            const std::function<base::Result<void>(const base::json::Value&)>& each,
                            base::json::ElementShortcut* shortcut) const;
  // Reads a list's elements into record with DecodeFlat, for Stream.
  template <class T, class Each>
  class FlatShortcut final : public base::json::ElementShortcut {
   public:
    FlatShortcut(T& record, const T& blank, Each& each)
        : record_(record), blank_(blank), each_(each) {}
    size_t Read(std::string_view text) override {
      record_ = blank_;
      return DecodeFlat(text, record_);
    }
    base::Result<void> Deliver() override { return HandOn(each_, record_); }

   private:
    T& record_;
    const T& blank_;
    Each& each_;
  };
  // The failure for an answer that is not what the operation expects.
  base::Error unreadable() const;
  // The failures for an answer past kMaxAnswer, and for a list's record past kMaxRecord.
  base::Error answerTooLarge() const;
  static base::Error recordTooLarge(std::string_view path);
  // A sign-in answer, refused as unreadable when it lacks the token or the user's e-mail.
  base::Result<api::AuthResponse> session(base::Result<api::AuthResponse> answer) const;
  base::Result<void> decodeAnswer(
      std::string_view bytes,
      const std::function<base::Result<void>(const base::json::Value&)>& decode) const;
};

// Percent-encoding of one path segment: "/" becomes %2F, a blank %20.
std::string PathEscape(std::string_view s);
// Form encoding of a query value: a blank becomes "+".
std::string QueryEscape(std::string_view s);

}  // namespace tallybrook::api
