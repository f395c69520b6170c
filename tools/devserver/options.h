#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tallybrook::devserver {

struct Options {
  int port = 8787;                           // 0 picks a free port
  std::string seed;                          // "" or "demo"
  std::string password = "tallybrook-demo";  // of the demo users
  int64_t licenses = 0;                      // extra generated licences (needs the demo seed)
  int64_t tokenTTL = 24 * 3600;              // seconds
  bool testControl = false;
  bool prepared = false;  // answers to reads kept until a change (benchmarks)
  bool help = false;
};

extern const char* const kUsage;

// Parses the command line (argv without the program name); "--flag value" and "--flag=value".
base::Result<Options> ParseOptions(int argc, const char* const* argv);

// "90s", "10m", "24h", "7d" or combinations such as "1h30m"; at least one second.
std::optional<int64_t> ParseDuration(std::string_view text);

}  // namespace tallybrook::devserver
