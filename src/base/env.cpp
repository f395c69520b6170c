/*
 * Reads the real process environment, turning an unset variable into empty text.
 */
#include "base/env.h"

#include <cstdlib>

namespace tallybrook::base {

std::string ProcessEnv::Get(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace tallybrook::base
