/*
 * Tests base::Time against fixed tables and exhaustive sweeps. The tables cover parsing and
 * writing RFC 3339 text, seconds-and-nanoseconds arithmetic with carry and saturation, and
 * calendar conversion. The checks parse with Time::ParseRFC3339 and read the result back through
 * Unix, Nanos, Fields or RFC3339. Expected values come either from the table or from independent
 * reference code (std::chrono and a hand-written Gregorian successor).
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <limits>
#include <string>

namespace tallybrook::base {
namespace {

TEST(Time, ZeroTimeIsYearOneUTC) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.RFC3339(), "0001-01-01T00:00:00Z");
  auto parsed = Time::ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->IsZero());
  // The zero value is year 1, not the Unix epoch, so FromUnix(0) is a real, non-zero instant.
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
}

TEST(Time, RoundTripsKeepOffsetAndFraction) {
  struct Case {
    const char* in;
    const char* out;
    int64_t unix;
  };
  // Unix is the UTC instant: 10:20:30+02:00 is 08:20:30Z, 7200 s less than the Z case, and -05:30
  // adds 19800 s. A lowercase "z" is accepted but written back as "Z". The 1969 case shows that
  // Unix floors, giving -1 with a positive fraction.
  const Case cases[] = {
      {"2025-03-05T10:20:30Z", "2025-03-05T10:20:30Z", 1741170030},
      {"2025-03-05T10:20:30.500Z", "2025-03-05T10:20:30.5Z", 1741170030},
      {"2025-03-05T10:20:30.123456789+02:00", "2025-03-05T10:20:30.123456789+02:00", 1741162830},
      {"2025-03-05T10:20:30-05:30", "2025-03-05T10:20:30-05:30", 1741189830},
      {"2024-02-29T23:59:59z", "2024-02-29T23:59:59Z", 1709251199},
      {"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.25Z", -1},
      // Fractions of every width, written as short as they stay exact.
      {"2025-03-05T10:20:30.120Z", "2025-03-05T10:20:30.12Z", 1741170030},
      {"2025-03-05T10:20:30.1234Z", "2025-03-05T10:20:30.1234Z", 1741170030},
      {"2025-03-05T10:20:30.000001Z", "2025-03-05T10:20:30.000001Z", 1741170030},
      {"2025-03-05T10:20:30.0000001Z", "2025-03-05T10:20:30.0000001Z", 1741170030},
      {"2025-03-05T10:20:30.000000010Z", "2025-03-05T10:20:30.00000001Z", 1741170030},
      {"2025-03-05T10:20:30.9999999999Z", "2025-03-05T10:20:30.999999999Z", 1741170030},
      // Local years at the ends of the range whose instant in UTC lies just outside it.
      {"0000-01-01T00:00:00+23:59", "0000-01-01T00:00:00+23:59", Time::kMinUnix - 86340},
      {"9999-12-31T23:59:59-23:59", "9999-12-31T23:59:59-23:59", Time::kMaxUnix + 86340},
  };
  // Each case must parse, print back exactly as "out" and land on the expected Unix second.
  for (const auto& c : cases) {
    auto t = Time::ParseRFC3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in;
    EXPECT_EQ(t->RFC3339(), c.out) << c.in;
    EXPECT_EQ(t->Unix(), c.unix) << c.in;
  }
}

TEST(Time, RejectsMalformedText) {
  // Rejected inputs include: a date alone, a space in place of "T", month 13, February 29 of a
  // non-leap year, a missing zone, a dot with no digits, an offset with no colon, trailing text,
  // and a bare number.
  for (const char* bad : {"", "2025-03-05", "2025-03-05 10:20:30Z", "2025-13-05T10:20:30Z",
                          "2025-02-29T10:20:30Z", "2025-03-05T10:20:30", "2025-03-05T10:20:30.Z",
                          "2025-03-05T10:20:30+0200", "2025-03-05T10:20:30Zjunk", "1.7e9"}) {
    EXPECT_FALSE(Time::ParseRFC3339(bad).ok()) << bad;
  }
}

// Each byte of the date and the clock, replaced by every byte value in turn: read as the calendar
// and the clock say it should be, or refused.
TEST(Time, ReadsDateAndClockByteForByte) {
  const std::string base = "2024-02-29T23:59:59.250Z";
  // 'D' marks the positions that must be digits; every other position must hold exactly that
  // character, except that "T" may also be "t". The fraction and the "Z" are never mutated.
  const std::string_view layout = "DDDD-DD-DDTDD:DD:DD";
  auto number = [](std::string_view s, size_t at, size_t n) {
    int v = 0;
    // The digits were already checked, so from_chars only turns the field into an int.
    std::from_chars(s.data() + at, s.data() + at + n, v);
    return v;
  };
  for (size_t at = 0; at < layout.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string s = base;
      s[at] = static_cast<char>(byte);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      const bool digit = byte >= '0' && byte <= '9';
      bool valid = false;
      int64_t unix = 0;
      // A separator byte never changes the instant, so any accepted variant must still be
      // 2024-02-29T23:59:59Z.
      if (layout[at] != 'D') {
        valid = byte == layout[at] || (layout[at] == 'T' && byte == 't');
        unix = 1709251199;
      } else if (digit) {
        using namespace std::chrono;
        // The reference date comes from std::chrono. For example, byte '1' at index 6 gives month
        // 12 and a valid 2024-12-29, while byte '3' at index 5 gives month 32 and must be refused.
        const year_month_day date{year(number(s, 0, 4)), month(unsigned(number(s, 5, 2))),
                                  day(unsigned(number(s, 8, 2)))};
        const int h = number(s, 11, 2), mi = number(s, 14, 2), se = number(s, 17, 2);
        valid = date.ok() && h < 24 && mi < 60 && se < 60;
        if (valid)
          unix = sys_days(date).time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + se;
      }
      auto t = Time::ParseRFC3339(s);
      ASSERT_EQ(t.ok(), valid) << s;
      if (!valid) continue;
      EXPECT_EQ(t->Unix(), unix) << s;
      // Only the date and the clock were mutated, so the ".250" fraction must survive every
      // accepted variant.
      EXPECT_EQ(t->Nanos(), 250000000);
    }
  }
}

TEST(Time, ArithmeticAndOrdering) {
  // 1000.9 s plus 200 ms carries into the next second: 1001 s and 100000000 ns.
  const Time a = Time::FromUnix(1000, 900000000);
  const Time b = a.Add(std::chrono::milliseconds(200));
  EXPECT_EQ(b.Unix(), 1001);
  EXPECT_EQ(b.Nanos(), 100000000);
  EXPECT_EQ((b - a), std::chrono::milliseconds(200));
  EXPECT_LT(a, b);
  EXPECT_EQ(a.Add(std::chrono::seconds(-2)).Unix(), 998);
  // The same instant in two zones is equal.
  EXPECT_EQ(Time::FromUnix(5, 0, 3600), Time::FromUnix(5, 0, 0));
}

TEST(Time, DifferencesSaturateBeyondTheRangeOfNanoseconds) {
  // These two instants are about 8300 years apart, far beyond the roughly 292 years that int64
  // nanoseconds can hold.
  const Time early = *Time::ParseRFC3339("1700-01-01T00:00:00Z");
  const Time late = *Time::ParseRFC3339("9999-12-31T23:59:59Z");
  EXPECT_EQ(late - early, std::chrono::nanoseconds::max());
  EXPECT_EQ(early - late, std::chrono::nanoseconds::min());
  // A step of nanoseconds::min from late is still representable, so subtracting late gives that
  // step back exactly.
  EXPECT_EQ(late.Add(std::chrono::nanoseconds::min()) - late, std::chrono::nanoseconds::min());
  // Just inside the range the difference is still exact.
  const Time t = Time::FromUnix(0);
  // This instant is exactly INT64_MAX nanoseconds after the epoch: 9223372035 s plus 854775807 ns.
  const Time u = Time::FromUnix(9223372035, 854775807);
  EXPECT_EQ((u - t).count(), 9223372035854775807);
  EXPECT_EQ((t - u).count(), -9223372035854775807);
}

// At the ends of int64 seconds, carrying nanoseconds and adding durations stop at the first or
// the last instant instead of wrapping around to the other end.
TEST(Time, FromUnixAndAddSaturateAtTheEnds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  using std::chrono::nanoseconds;
  struct Case {
    const char* name;
    Time got;
    int64_t seconds;
    int32_t nanos;
  };
  // FromUnix folds the nanos into the seconds. When the carry or borrow would leave the int64
  // range, the result is the last instant (kMax, 999999999) or the first (kMin, 0). Carries that
  // stay in range, such as kMax-1 with 1000000001 ns, stay exact.
  const Case cases[] = {
      {"carry past the last second", Time::FromUnix(kMax, 1500000000), kMax, 999999999},
      {"borrow past the first second", Time::FromUnix(kMin, -1), kMin, 0},
      {"carry at the last second", Time::FromUnix(kMax - 1, 1000000001), kMax, 1},
      {"borrow at the first second", Time::FromUnix(kMin + 1, -999999999), kMin, 1},
      {"add nanoseconds carrying over the end",
       Time::FromUnix(kMax, 500000000).Add(nanoseconds(600000000)), kMax, 999999999},
      {"add seconds over the end", Time::FromUnix(kMax - 5).Add(std::chrono::seconds(10)), kMax,
       999999999},
      {"subtract nanoseconds borrowing over the start",
       Time::FromUnix(kMin, 100).Add(nanoseconds(-200)), kMin, 0},
      {"subtract seconds over the start", Time::FromUnix(kMin + 5).Add(std::chrono::seconds(-10)),
       kMin, 0},
      {"the largest step from the last instant",
       Time::FromUnix(kMax, 999999999).Add(nanoseconds::max()), kMax, 999999999},
      {"within the range: exact", Time::FromUnix(kMax - 1, 999999999).Add(nanoseconds(1)), kMax, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.Unix(), c.seconds) << c.name;
    EXPECT_EQ(c.got.Nanos(), c.nanos) << c.name;
  }
}

// The date of each day follows from the day before it by the Gregorian calendar: through every
// day of the years 0000 to 9999 (from 1970-01-01 on both ways), and across the ends of the
// range that the calendar takes its shorter way for.
TEST(Time, CalendarFieldsFollowDayByDay) {
  // This is the Gregorian leap rule: 2000 is a leap year and 1900 is not.
  auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto length = [&](int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
  };
  // Reference successor: the next day, then the first of the next month, then January 1 of the
  // next year.
  auto next = [&](Time::Civil c) {
    if (c.day < length(c.year, c.month)) {
      ++c.day;
    } else if (c.month < 12) {
      c.day = 1;
      ++c.month;
    } else {
      c = Time::Civil{c.year + 1, 1, 1, 0, 0, 0};
    }
    return c;
  };
  // A day number n is the UTC midnight n*86400 seconds after the epoch.
  auto fields = [](int64_t day) { return Time::FromUnix(day * 86400).Fields(); };
  auto same = [](const Time::Civil& a, const Time::Civil& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  const Time::Civil epoch = fields(0);
  EXPECT_TRUE(same(epoch, Time::Civil{1970, 1, 1, 0, 0, 0}));
  // Day -719528 is 0000-01-01 and day 2932896 is 9999-12-31, the ends that the first window spans
  // with 10 days to spare.
  EXPECT_TRUE(same(fields(-719528), Time::Civil{0, 1, 1, 0, 0, 0}));
  EXPECT_TRUE(same(fields(2932896), Time::Civil{9999, 12, 31, 0, 0, 0}));
  EXPECT_TRUE(same(fields(11016), Time::Civil{2000, 2, 29, 0, 0, 0}));
  const std::pair<int64_t, int64_t> windows[] = {
      {-719528 - 10, 2932896 + 10},  // the years 0000 to 9999
      {-12699422 - 800, -12699422 + 800},
      {5000000 - 800, 5000000 + 800},
  };
  for (const auto& [from, to] : windows) {
    Time::Civil c = fields(from);
    // Each day's fields must equal the reference successor of the previous day's fields, so any
    // single off-by-one day fails at the first place it appears.
    for (int64_t day = from + 1; day <= to; ++day) {
      const Time::Civil want = next(c);
      c = fields(day);
      ASSERT_TRUE(same(c, want)) << "day " << day << ": " << c.year << "-" << c.month << "-"
                                 << c.day << ", want " << want.year << "-" << want.month << "-"
                                 << want.day;
    }
  }
}

// Whatever the value, its text is RFC 3339 that reads back to the same instant.
TEST(Time, TextAlwaysReadsBack) {
  struct Case {
    Time t;
    const char* out;
  } cases[] = {
      {Time::FromUnix(Time::kMaxUnix, 0, 9 * 3600), "9999-12-31T23:59:59Z"},  // local year 10000
      {Time::FromUnix(Time::kMinUnix, 0, -3600), "0000-01-01T00:00:00Z"},     // local year -1
      {Time::FromUnix(-2208988800, 0, 1172), "1900-01-01T00:00:00Z"},         // +00:19:32
      {Time::FromUnix(700000000000), "9999-12-31T23:59:59.999999999Z"},       // clamped
      {Time::FromUnix(Time::kMaxUnix, 0, -3600), "9999-12-31T22:59:59-01:00"},
  };
  for (const auto& c : cases) {
    const std::string text = c.t.RFC3339();
    EXPECT_EQ(text, c.out);
    auto back = Time::ParseRFC3339(text);
    ASSERT_TRUE(back.ok()) << text;
    // Reading back gives the clamped UTC instant, so equality is checked against ClampedUTC rather
    // than the original.
    EXPECT_EQ(*back, c.t.ClampedUTC()) << text;
  }
}

}  // namespace
}  // namespace tallybrook::base
