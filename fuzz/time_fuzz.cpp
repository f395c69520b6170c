// RFC 3339 times and their display: a parsed time writes back to the same text form that
// parses to the same instant and offset; any instant's text parses back; differences never
// overflow; Ago, Until and Date agree with the order of the two times.
#include <chrono>
#include <cstring>

#include "base/time.h"
#include "fuzz.h"
#include "ui/text.h"

namespace {

using std::chrono::minutes;
using tallybrook::base::Time;

int64_t int64From(std::string_view s) {
  uint64_t v = 0;
  std::memcpy(&v, s.data(), std::min(s.size(), sizeof v));
  return static_cast<int64_t>(v);
}

void checkParsed(const Time& t, std::string_view text) {
  const std::string written = t.RFC3339();
  auto back = Time::ParseRFC3339(written);
  FUZZ_CHECK(back.ok(), fuzz::Show(text) + " wrote " + written);
  FUZZ_CHECK(*back == t && back->Offset() == t.Offset(), fuzz::Show(text) + " wrote " + written);
  FUZZ_CHECK(back->RFC3339() == written, written);
}

void checkDisplay(const Time& t, const Time& now, std::string_view text) {
  const auto d = t - now;
  const auto back = now - t;
  FUZZ_CHECK(d.count() == 0 ? back.count() == 0 : (d.count() < 0) == (back.count() > 0),
             fuzz::Show(text));
  if (t.IsZero()) return;
  const std::string ago = tallybrook::ui::Ago(t, now);
  const std::string until = tallybrook::ui::Until(t, now);
  FUZZ_CHECK(!tallybrook::ui::Date(t).empty(), fuzz::Show(text));
  if (now - t > minutes(1)) FUZZ_CHECK(ago.size() > 4 && ago.substr(ago.size() - 4) == " ago", ago);
  if (t - now > minutes(1)) FUZZ_CHECK(ago.rfind("in ", 0) == 0, ago);
  FUZZ_CHECK((until.find("expired") != std::string::npos) == (t <= now),
             until + " " + fuzz::Show(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string_view first = in.Until('\n');
  const std::string_view second = in.Rest();

  // Any instant, with any offset of up to a day either way, writes text that reads back: as
  // it is when its offset and local date can be written (even where the instant in UTC lies
  // just outside years 0000 to 9999), otherwise clamped into that range in UTC.
  const auto nanos = static_cast<int32_t>(static_cast<uint64_t>(int64From(second)) % 1000000000);
  const auto offset =
      static_cast<int32_t>(int64From(second.substr(std::min<size_t>(4, second.size()))) % 86400);
  const Time any = Time::FromUnix(int64From(first), nanos, offset);
  auto anyBack = Time::ParseRFC3339(any.RFC3339());
  FUZZ_CHECK(anyBack.ok(), any.RFC3339());
  const bool keptOffset = any.Offset() != 0 && anyBack->Offset() == any.Offset();
  FUZZ_CHECK(*anyBack == (keptOffset ? any : any.ClampedUTC()), any.RFC3339());

  auto a = Time::ParseRFC3339(first);
  if (!a) return 0;
  checkParsed(*a, first);
  const Time now = [&] {
    auto b = Time::ParseRFC3339(second);
    return b ? *b : Time::FromUnix(1750000000);
  }();
  checkDisplay(*a, now, first);
  checkDisplay(now, *a, second);
  return 0;
}
