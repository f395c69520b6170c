/*
 * Reads everything a flag names into one string, from ctx.io.in for "-" or else from the named
 * file; errors quote the name as typed.
 */
#include "commands/input.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>

#include "base/quote.h"

namespace tallybrook::commands {

base::Result<std::string> ReadInput(Context& ctx, const std::string& name) {
  // Standard input fails only when the stream goes bad, so an empty input gives an empty string.
  if (name == "-") {
    std::string text((std::istreambuf_iterator<char>(*ctx.io.in)),
                     std::istreambuf_iterator<char>());
    if (ctx.io.in->bad()) return base::Error("could not read standard input");
    return text;
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    // errno from the failed open supplies the system's reason after the quoted name.
    return base::Error(
        fmt::format("could not read {}: {}", base::QuoteInput(name), std::strerror(errno)));
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return base::Error(fmt::format("could not read {}", base::QuoteInput(name)));
  return text.str();
}

}  // namespace tallybrook::commands
