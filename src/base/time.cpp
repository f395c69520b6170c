#include "base/time.h"

#include <ctime>
#include <limits>

#include "base/quote.h"

namespace tallybrook::base {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  // Days from 10,000 BC to AD 10,000 at least take the shorter way of C. Neri and L. Schneider
  // ("Euclidean affine functions and their application to calendar algorithms", 2022): the
  // same dates in 32-bit multiplications, without a division by a variable. It runs for every
  // time of every record a list prints.
  constexpr uint32_t kShift = 82;  // eras moved so that every day counted is positive
  constexpr int64_t kK = 719468 + int64_t{146097} * kShift;
  if (z >= -kK && z <= 5000000) {
    const auto n = static_cast<uint32_t>(z + kK);
    const uint32_t n1 = 4 * n + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = n1 % 146097 | 3;
    const uint64_t p2 = uint64_t{2939745} * n2;
    const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
    const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;
    const uint32_t n3 = 2141 * dayOfYear + 197913;
    const bool janFeb = dayOfYear >= 306;
    y = int64_t{100} * century + yearOfCentury - 400 * int64_t{kShift} + janFeb;
    m = static_cast<int>(janFeb ? (n3 >> 16) - 12 : n3 >> 16);
    d = static_cast<int>((n3 & 0xffff) / 2141 + 1);
    return;
  }
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Two decimal digits at p, read without a bounds check: the caller has checked the length.
bool two(const char* p, int& out) {
  const unsigned hi = static_cast<unsigned char>(p[0]) - '0';
  const unsigned lo = static_cast<unsigned char>(p[1]) - '0';
  out = static_cast<int>(hi * 10 + lo);
  return hi < 10 && lo < 10;
}

}  // namespace

namespace {

// The first and the last instant a Time holds.
constexpr int64_t kFirstSecond = std::numeric_limits<int64_t>::min();
constexpr int64_t kLastSecond = std::numeric_limits<int64_t>::max();
constexpr int32_t kLastNano = 999999999;

}  // namespace

Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offsetSeconds) {
  Time t;
  const int64_t carry = floorDiv(nanos, 1000000000);
  t.nanos_ = static_cast<int32_t>(nanos - carry * 1000000000);
  if (__builtin_add_overflow(seconds, carry, &t.seconds_)) {
    t.seconds_ = carry > 0 ? kLastSecond : kFirstSecond;
    t.nanos_ = carry > 0 ? kLastNano : 0;
  }
  t.offset_ = offsetSeconds;
  return t;
}

Time Time::LocalFromUnix(int64_t seconds, int32_t nanos) {
  std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm tm{};
  int32_t offset = 0;
  if (localtime_r(&tt, &tm) != nullptr) offset = static_cast<int32_t>(tm.tm_gmtoff);
  return FromUnix(seconds, nanos, offset);
}

Time Time::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return LocalFromUnix(floorDiv(ns, 1000000000),
                       static_cast<int32_t>(ns - floorDiv(ns, 1000000000) * 1000000000));
}

Time::Civil Time::Fields() const {
  const int64_t local = seconds_ + offset_;
  const int64_t days = floorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  Civil c{};
  civilFromDays(days, c.year, c.month, c.day);
  const auto daySeconds = static_cast<uint32_t>(secs);  // 0 to 86399
  c.hour = static_cast<int>(daySeconds / 3600);
  c.minute = static_cast<int>(daySeconds / 60 % 60);
  c.second = static_cast<int>(daySeconds % 60);
  return c;
}

namespace {
// "00" to "99", so that a time is written two digits at a time.
constexpr struct TwoDigits {
  char text[200] = {};
  constexpr TwoDigits() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kTwoDigits;

// Writes 0 <= n < 100 as two digits.
char* put2(char* p, int64_t n) {
  const char* d = kTwoDigits.text + 2 * n;
  p[0] = d[0];
  p[1] = d[1];
  return p + 2;
}

// Writes n as exactly `width` decimal digits (width even).
char* putDigits(char* p, int64_t n, int width) {
  for (int i = width - 2; i >= 0; i -= 2) {
    put2(p + i, n % 100);
    n /= 100;
  }
  return p + width;
}
}  // namespace

Time Time::ClampedUTC() const {
  if (seconds_ < kMinUnix) return FromUnix(kMinUnix);
  if (seconds_ > kMaxUnix) return FromUnix(kMaxUnix, 999999999);
  return UTC();
}

std::string Time::RFC3339() const { return std::string(FormatRFC3339().view()); }

Time::RFC3339Text Time::FormatRFC3339() const {
  // An offset RFC 3339 can write (whole minutes, under a day) keeps the value as it is when its
  // local year is in range, even where its instant in UTC is just outside it.
  constexpr int64_t kDay = 86400;
  if (offset_ % 60 != 0 || offset_ <= -kDay || offset_ >= kDay || seconds_ < kMinUnix - kDay ||
      seconds_ > kMaxUnix + kDay) {
    return ClampedUTC().FormatRFC3339();
  }
  const Civil c = Fields();
  if (c.year < 0 || c.year > 9999) return ClampedUTC().FormatRFC3339();
  // Formatting by hand: this runs for every time of every record a list prints. The longest
  // text, "9999-12-31T23:59:59.999999999+23:59", is 35 bytes.
  RFC3339Text out;  // only the first size bytes are ever read
  char* buf = out.bytes;
  char* p = putDigits(buf, c.year, 4);
  *p++ = '-';
  p = put2(p, c.month);
  *p++ = '-';
  p = put2(p, c.day);
  *p++ = 'T';
  p = put2(p, c.hour);
  *p++ = ':';
  p = put2(p, c.minute);
  *p++ = ':';
  p = put2(p, c.second);
  if (nanos_ != 0) {
    // Milliseconds, microseconds or nanoseconds, whichever hold the fraction whole; then the
    // zeros at its end (at most two, and never all of them) are dropped.
    *p++ = '.';
    int32_t frac = nanos_;
    if (frac % 1000000 == 0) {
      frac /= 1000000;
      *p++ = static_cast<char>('0' + frac / 100);
      p = put2(p, frac % 100);
    } else if (frac % 1000 == 0) {
      p = putDigits(p, frac / 1000, 6);
    } else {
      *p++ = static_cast<char>('0' + frac / 100000000);
      p = putDigits(p, frac % 100000000, 8);
    }
    while (p[-1] == '0') --p;
  }
  if (offset_ == 0) {
    *p++ = 'Z';
  } else {
    const int32_t a = offset_ < 0 ? -offset_ : offset_;
    *p++ = offset_ < 0 ? '-' : '+';
    p = put2(p, a / 3600);
    *p++ = ':';
    p = put2(p, a / 60 % 60);
  }
  out.size = static_cast<unsigned char>(p - buf);
  return out;
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
  const auto bad = [s] { return Error("parsing time " + Quote(s) + ": not RFC 3339"); };
  int y, y2, mo, d, h, mi, se;
  if (s.size() < 20) return bad();
  const char* t = s.data();
  if (!two(t, y) || !two(t + 2, y2) || t[4] != '-' || !two(t + 5, mo) || t[7] != '-' ||
      !two(t + 8, d) || (t[10] != 'T' && t[10] != 't') || !two(t + 11, h) || t[13] != ':' ||
      !two(t + 14, mi) || t[16] != ':' || !two(t + 17, se)) {
    return bad();
  }
  y = y * 100 + y2;
  static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > kDaysIn[mo - 1] || (mo == 2 && d == 29 && !leap) ||
      h > 23 || mi > 59 || se > 59) {
    return bad();
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t n = 0;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (n < 9) nanos += static_cast<int32_t>((s[pos] - '0') * scale);
      scale /= 10;
      ++n;
      ++pos;
    }
    if (n == 0) return bad();
  }
  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (pos + 6 > s.size() || !two(t + pos + 1, oh) || t[pos + 3] != ':' || !two(t + pos + 4, om) ||
        oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  const int64_t local =
      daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
      mi * 60 + se;
  // The nanoseconds read are already within a second.
  Time out;
  out.seconds_ = local - offset;
  out.nanos_ = nanos;
  out.offset_ = offset;
  return out;
}

Time Time::Add(std::chrono::nanoseconds d) const {
  const int64_t total = static_cast<int64_t>(nanos_) + d.count() % 1000000000;
  int64_t seconds;
  if (__builtin_add_overflow(seconds_, d.count() / 1000000000, &seconds)) {
    return d.count() < 0 ? FromUnix(kFirstSecond, 0, offset_)
                         : FromUnix(kLastSecond, kLastNano, offset_);
  }
  return FromUnix(seconds, static_cast<int32_t>(total), offset_);
}

std::chrono::nanoseconds operator-(const Time& a, const Time& b) {
  using std::chrono::nanoseconds;
  int64_t seconds, ns;
  if (__builtin_sub_overflow(a.seconds_, b.seconds_, &seconds) ||
      __builtin_mul_overflow(seconds, int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, int64_t{a.nanos_} - b.nanos_, &ns)) {
    return a < b ? nanoseconds::min() : nanoseconds::max();
  }
  return nanoseconds(ns);
}

}  // namespace tallybrook::base
