#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tallybrook::api {

// The kind of ErrSessionExpired, and of every 401 answer outside sign-in.
inline constexpr base::ErrorKind kSessionExpired{"session expired"};

// "your session has expired. Sign in again with `tallybrook login`"
base::Error ErrSessionExpired();

// True when the error is, or wraps, the session-expired error or an answer with HTTP status 401.
bool IsUnauthorized(const base::Error& err);

// The client of the Tallybrook API for one server and one session token. It holds no state
// besides these settings, so it is cheap to copy and safe to use from several threads at once.
class Client {
 public:
  std::string BaseURL;    // the server address, without trailing "/"
  std::string Token;      // bearer token; empty for sign-in and sign-up
  std::string UserAgent;  // sent as User-Agent
  std::chrono::milliseconds Timeout{15000};  // limit for one whole exchange

  // A client for the server (trailing "/" removed) acting with the token.
  static Client New(std::string_view server, std::string token);

  // Sends one request to BaseURL + "/api/v1" + path (path may carry an encoded query) and
  // returns the answer body, or the failure as a finished sentence for the user.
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
  // send, ignoring any answer body.
  base::Result<void> Do(std::string_view method, std::string_view path,
                        const std::optional<std::string>& body) const;

  // The error for an answer with a status of 300 or above.
  static base::Error failure(int status, std::string_view path, std::string_view body);

 private:
  base::Result<void> decodeAnswer(
      std::string_view bytes,
      const std::function<base::Result<void>(const base::json::Value&)>& decode) const;
};

}  // namespace tallybrook::api
