#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "commands/context.h"

namespace tallybrook::commands {

// What a command could not load besides its main answer. The command still prints what it
// has, and Report says on standard error, in one "!" line, what is missing and why.
class Missing {
 public:
  // The loaded value, or fallback after noting that what could not be loaded.
  template <class T>
  T Or(base::Result<T> loaded, std::string what, T fallback) {
    if (loaded) return std::move(*loaded);
    Note(std::move(what), loaded.error());
    return fallback;
  }
  void Note(std::string what, const base::Error& why);
  bool Empty() const { return what_.empty(); }

  // "! Could not load machines and recent checks: <why>", nothing when all was loaded.
  void Report(Context& ctx) const;

 private:
  std::vector<std::string> what_;
  std::string why_;  // the first failure's text; later ones are usually the same
};

// An unknown count or value, as tables and cards show it.
std::string unknownCell();

}  // namespace tallybrook::commands
