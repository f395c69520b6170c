/*
 * Issues and checks signed session tokens. Issue builds a fixed header and a JSON payload,
 * base64url-encodes both and appends an HMAC-SHA256 of "header.payload" under key_. Verify works
 * in the reverse order: it splits the token, checks the signature, decodes the claims and then
 * checks expiry. The key is drawn once, when the object is built.
 */
#include "tokens.h"

#include "base/json.h"
#include "base/json_writer.h"
#include "crypto.h"

namespace tallybrook::devserver {

namespace json = base::json;

Tokens::Tokens(int64_t ttlSeconds) : key_(RandomBytes(32)), ttl_(ttlSeconds) {}

std::string Tokens::Issue(std::string_view userId, std::string_view tenantId,
                          int64_t nowUnix) const {
  // The header never changes, so it is encoded once and shared by every call.
  static const std::string header = Base64URL(R"({"alg":"HS256","typ":"JWT"})");
  json::Writer w(false);
  w.StartObject()
      .Member("sub", userId)
      .Member("tid", tenantId)
      .Member("iat", nowUnix)
      .Member("exp", nowUnix + ttl_)
      .EndObject();
  std::string signingInput = header + "." + Base64URL(w.Take());
  return signingInput + "." + Base64URL(HMACSHA256(key_, signingInput));
}

Tokens::Checked Tokens::Verify(std::string_view token, int64_t nowUnix) const {
  Checked out;
  const size_t dot1 = token.find('.');
  const size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  // Exactly two dots are required, so "a.b" and "a.b.c.d" both return with problem left at its
  // default, kMalformed.
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return out;
  }
  const std::string_view signingInput = token.substr(0, dot2);
  auto sig = DecodeBase64URL(token.substr(dot2 + 1));
  // The signature is checked before the payload is decoded or parsed, so unsigned content is never
  // read as JSON.
  if (!sig || !SameBytes(*sig, HMACSHA256(key_, signingInput))) {
    out.problem = TokenProblem::kBadSignature;
    return out;
  }
  auto payload = DecodeBase64URL(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!payload) return out;
  auto doc = json::Parse(*payload);
  if (!doc) return out;
  const json::Value root = doc->Root();
  auto sub = root["sub"].AsString();
  auto tid = root["tid"].AsString();
  auto exp = root["exp"].AsInt64();
  if (!sub || !tid || !exp) return out;
  // Expiry is exclusive: with exp 1000, a check at now 1000 already fails.
  if (nowUnix >= *exp) {
    out.problem = TokenProblem::kExpired;
    return out;
  }
  out.claims = Claims{std::string(*sub), std::string(*tid), *exp};
  return out;
}

}  // namespace tallybrook::devserver
