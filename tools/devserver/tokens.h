#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Session tokens: header.payload.signature, each part unpadded base64url, the payload a JSON
// object with sub (user id), tid (tenant id), iat and exp (Unix seconds), signed with
// HMAC-SHA256 under a key drawn at start-up, so tokens die with the server.
namespace tallybrook::devserver {

struct Claims {
  std::string userId;
  std::string tenantId;
  int64_t expiresAt = 0;  // Unix seconds
};

enum class TokenProblem { kMalformed, kBadSignature, kExpired };

class Tokens {
 public:
  explicit Tokens(int64_t ttlSeconds);

  std::string Issue(std::string_view userId, std::string_view tenantId, int64_t nowUnix) const;
  // The claims of a well-formed, correctly signed token that has not expired at nowUnix.
  struct Checked {
    std::optional<Claims> claims;
    TokenProblem problem = TokenProblem::kMalformed;
  };
  Checked Verify(std::string_view token, int64_t nowUnix) const;

 private:
  std::string key_;
  int64_t ttl_;
};

}  // namespace tallybrook::devserver
