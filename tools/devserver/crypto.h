#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few cryptographic pieces the development server needs, all from OpenSSL.
namespace tallybrook::devserver {

// Bytes from the operating system's secure generator; aborts the process if none are available,
// because handing out guessable secrets would be worse than not starting.
std::string RandomBytes(size_t n);
// n characters from [A-Za-z0-9], securely random.
std::string RandomAlnum(size_t n);

std::string Base64URL(std::string_view bytes);  // unpadded, RFC 4648 section 5
std::optional<std::string> DecodeBase64URL(std::string_view text);

std::string HMACSHA256(std::string_view key, std::string_view data);
// A slow salted hash for stored passwords.
std::string HashPassword(std::string_view password, std::string_view salt);
// Constant-time comparison, so a check leaks nothing about where two secrets differ.
bool SameBytes(std::string_view a, std::string_view b);

}  // namespace tallybrook::devserver
