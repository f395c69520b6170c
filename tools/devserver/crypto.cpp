/*
 * Wraps the OpenSSL calls the development server uses for random values, HMAC and password
 * hashing, and encodes and decodes unpadded base64url by hand. RandomAlnum draws its characters
 * from RandomBytes, so a failing generator ends the process through either.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace tallybrook::devserver {

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes takes an int length, hence the cast; n of zero skips the call and yields an empty
  // string.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::fputs("tallybrook-devserver: no secure random numbers available\n", stderr);
    std::abort();
  }
  return out;
}

std::string RandomAlnum(size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    // Each pass draws n fresh bytes and keeps those under 248; about 3% are rejected, so a pass
    // can fall short and the loop draws again, while bytes beyond n are ignored.
    for (unsigned char b : RandomBytes(n)) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (b < 248 && out.size() < n) out += kAlphabet[b % kAlphabet.size()];
    }
  }
  return out;
}

std::string Base64URL(std::string_view bytes) {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Room for the padded length, which the unpadded output never exceeds: 5 bytes reserve (5 + 2) /
  // 3 * 4 = 8 and produce 7.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Only whole three-byte groups here, each giving four characters of six bits.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
    out += kChars[(v >> 6) & 63];
    out += kChars[v & 63];
  }
  // One leftover byte gives two characters, two give three, and no padding is written.
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
    out += kChars[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> DecodeBase64URL(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // A length of 4k + 1 cannot come from whole bytes, since one character holds only six bits.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // High bits shifted out of acc are harmless, because at most the low 14 bits are ever read.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string HMACSHA256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  // mac is sized for any digest; len receives the actual length, 32 for SHA-256.
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

std::string HashPassword(std::string_view password, std::string_view salt) {
  // Few iterations keep sign-in quick for benchmarks; this only guards an in-memory store.
  constexpr int kIterations = 10000;
  // The derived key is 32 bytes, the SHA-256 output size.
  std::string out(32, '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                    static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

bool SameBytes(std::string_view a, std::string_view b) {
  // Lengths are compared directly; only the contents are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tallybrook::devserver
