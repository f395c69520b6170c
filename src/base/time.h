#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tallybrook::base {

// A point in time with nanosecond precision and the zone offset it is shown in. The
// default value is the zero time, the first instant of year 1 in UTC, which stands for
// "no time". Comparisons look at the instant only.
class Time {
 public:
  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
  // The instants RFC 3339 can write in UTC: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
  static constexpr int64_t kMinUnix = -62167219200;
  static constexpr int64_t kMaxUnix = 253402300799;

  Time() = default;
  static Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offsetSeconds = 0);
  // The same instant in the computer's local zone.
  static Time LocalFromUnix(int64_t seconds, int32_t nanos = 0);
  static Time Now();

  bool IsZero() const { return seconds_ == kZeroUnix && nanos_ == 0; }
  int64_t Unix() const { return seconds_; }
  int32_t Nanos() const { return nanos_; }
  int32_t Offset() const { return offset_; }
  Time Local() const { return LocalFromUnix(seconds_, nanos_); }
  Time UTC() const { return FromUnix(seconds_, nanos_, 0); }

  // RFC 3339 with as many fractional digits as needed and the value's offset ("Z" for 0).
  // The text always parses back to the same instant: a value whose offset has seconds, or
  // whose local year is not one of 0000-9999, is written in UTC, clamped to that range.
  std::string RFC3339() const;
  // The same text in a buffer of its own, for writers that copy it at once (no allocation).
  struct RFC3339Text {
    char bytes[40];
    unsigned char size;
    std::string_view view() const { return {bytes, size}; }
  };
  RFC3339Text FormatRFC3339() const;
  // The instant in UTC, moved to the nearest end of the RFC 3339 range when outside it.
  Time ClampedUTC() const;
  static Result<Time> ParseRFC3339(std::string_view text);

  // Calendar fields in the value's own offset.
  struct Civil {
    int64_t year;
    int month, day, hour, minute, second;
  };
  Civil Fields() const;

  // Both saturate at the ends of their types instead of overflowing; nanoseconds span
  // only about 292 years either way.
  Time Add(std::chrono::nanoseconds d) const;
  friend std::chrono::nanoseconds operator-(const Time& a, const Time& b);
  friend bool operator==(const Time& a, const Time& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend auto operator<=>(const Time& a, const Time& b) {
    if (a.seconds_ != b.seconds_) return a.seconds_ <=> b.seconds_;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  int64_t seconds_ = kZeroUnix;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

// The clock seam: everything that needs "now" takes one of these.
using Clock = std::function<Time()>;
inline Clock SystemClock() {
  return [] { return Time::Now(); };
}

}  // namespace tallybrook::base
