// The token's expiry claim: the result is the zero time or an instant in the local zone that
// the configuration file can store and read back exactly, in every zone.
#include <cstdlib>
#include <ctime>

#include "base/time.h"
#include "config/config.h"
#include "fuzz.h"

namespace {

using tallybrook::base::Time;

std::string base64URL(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

// Zones east and west of UTC, and ones whose early offsets have seconds.
void useZone(uint8_t pick) {
  static constexpr const char* kZones[] = {"UTC",          "Asia/Tokyo",       "Pacific/Kiritimati",
                                           "Pacific/Niue", "Europe/Amsterdam", "Africa/Monrovia"};
  static const char* current = nullptr;
  const char* zone = kZones[pick % (sizeof kZones / sizeof kZones[0])];
  if (zone == current) return;
  setenv("TZ", zone, 1);
  tzset();
  current = zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  useZone(mode >> 1);
  // Either a whole token as it came, or a payload put in the middle of a well-formed one.
  const std::string token =
      (mode & 1) ? "h." + base64URL(in.Rest()) + ".s" : std::string(in.Rest());
  const Time t = tallybrook::config::TokenExpiry(token);
  if (t.IsZero()) return 0;

  FUZZ_CHECK(t.Unix() >= Time::kMinUnix && t.Unix() <= Time::kMaxUnix, std::to_string(t.Unix()));
  FUZZ_CHECK(t.Nanos() == 0, fuzz::Show(token));
  FUZZ_CHECK(t.Offset() == Time::LocalFromUnix(t.Unix()).Offset(), "not in the local zone");
  for (const std::string& text : {t.RFC3339(), t.ClampedUTC().RFC3339()}) {
    auto back = Time::ParseRFC3339(text);
    FUZZ_CHECK(back.ok(), text);
    FUZZ_CHECK(*back == t, text + " for " + std::to_string(t.Unix()));
  }
  return 0;
}
