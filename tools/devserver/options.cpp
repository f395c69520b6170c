/*
 * Turns the devserver's command-line arguments into an Options value and holds the help text.
 * ParseOptions reads the arguments once, from left to right. It splits "--flag=value" forms and
 * otherwise takes a flag's value from the next argument. It checks each value as it is read and
 * checks combinations of flags only after every flag has been seen. ParseDuration and a strict
 * whole-number reader do the numeric parsing for it.
 */
#include "options.h"

#include <charconv>
#include <string>

namespace tallybrook::devserver {

using base::Error;

const char* const kUsage =
    "Usage: tallybrook-devserver [flags]\n"
    "\n"
    "A local, in-memory stand-in for the Tallybrook API, listening on 127.0.0.1.\n"
    "The first line printed is the server's address.\n"
    "\n"
    "Flags:\n"
    "  --port N           port to listen on; 0 picks a free one (default 8787)\n"
    "  --seed demo        start with the demo organization \"Acme Tools\"\n"
    "  --password TEXT    password of the demo users (default \"tallybrook-demo\")\n"
    "  --licenses N       add N generated licences to the demo organization\n"
    "  --token-ttl D      session lifetime, e.g. 90s, 10m, 24h (default 24h)\n"
    "  --test-control     enable /_control/faults and /_control/requests for tests\n"
    "  --prepared         answer reads from bodies built once, until a change, uncompressed\n"
    "                     (benchmarks of the client)\n"
    "  -h, --help         show this help\n";

namespace {

// Accepts only a string that is a whole number from end to end. "12x", "" and " 5" give nullopt,
// as does "+5", which from_chars rejects. A value that overflows int64_t also gives nullopt,
// because from_chars then reports an error code.
std::optional<int64_t> wholeNumber(std::string_view s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

}  // namespace

// Reads a run of number-and-unit pairs and sums them in seconds. For "1h30m", the first pair adds
// 1*3600 and the second adds 30*60, giving 5400. "0s" sums to 0 and is refused by the final check.
std::optional<int64_t> ParseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    // Refuses a pair with no digits, such as "h", or a trailing number with no unit, such as "90".
    // Refusing more than 9 digits keeps n times 86400 far inside int64_t, so wholeNumber cannot
    // fail on the next line.
    if (j == i || j == text.size() || j - i > 9) return std::nullopt;
    const int64_t n = *wholeNumber(text.substr(i, j - i));
    int64_t unit = 0;
    switch (text[j]) {
      case 's':
        unit = 1;
        break;
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'd':
        unit = 86400;
        break;
      default:
        return std::nullopt;
    }
    total += n * unit;
    i = j + 1;
  }
  // A duration that totals zero, such as "0m" or "0s0h", is refused.
  if (total < 1) return std::nullopt;
  return total;
}

base::Result<Options> ParseOptions(int argc, const char* const* argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    // Only arguments starting with "--" are split at their first '='. So "--seed=demo" becomes
    // flag "--seed" with value "demo", while "-h" is never split.
    if (const size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Yields the inline value if there is one; otherwise it takes the next argument. Taking the
    // next argument advances i, so the loop skips the consumed value.
    auto value = [&]() -> base::Result<std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) return Error("flag needs a value: " + arg);
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--test-control") {
      o.testControl = true;
    } else if (arg == "--prepared") {
      o.prepared = true;
    } else if (arg == "--port") {
      TRY(auto v, value());
      auto n = wholeNumber(v);
      // 0 is allowed and means the server picks a free port.
      if (!n || *n < 0 || *n > 65535) return Error("--port must be a number from 0 to 65535");
      o.port = int(*n);
    } else if (arg == "--seed") {
      TRY(o.seed, value());
      // "none" is accepted and turned into an empty seed, which is the same as not seeding at all.
      if (o.seed != "demo" && o.seed != "none") return Error("--seed knows only \"demo\"");
      if (o.seed == "none") o.seed.clear();
    } else if (arg == "--password") {
      TRY(o.password, value());
      if (o.password.empty()) return Error("--password must not be empty");
    } else if (arg == "--licenses") {
      TRY(auto v, value());
      auto n = wholeNumber(v);
      if (!n || *n < 0 || *n > 5000000)
        return Error("--licenses must be a number from 0 to 5000000");
      o.licenses = *n;
    } else if (arg == "--token-ttl") {
      TRY(auto v, value());
      auto d = ParseDuration(v);
      if (!d) return Error("--token-ttl must be a duration such as 90s, 10m or 24h");
      o.tokenTTL = *d;
    } else {
      return Error("unknown argument: " + arg);
    }
  }
  // Checked after the loop so that "--licenses 10 --seed demo" works in either order.
  if (o.licenses > 0 && o.seed != "demo") return Error("--licenses needs --seed demo");
  return o;
}

}  // namespace tallybrook::devserver
