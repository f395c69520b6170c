#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace tallybrook::tui {

// How old a tab's data is and whether its last load failed. A failed reload keeps the data on
// screen and says so; a first load that failed says why and how to try again.
struct Freshness {
  base::Time at;                      // when the data shown arrived; zero before the first
  std::optional<base::Error> failed;  // why the last load failed; none when it did not

  void Loaded(base::Time now) {
    at = now;
    failed.reset();
  }
  void Failed(base::Error err) { failed = std::move(err); }
  // Data is shown but the last load failed.
  bool Stale() const { return failed && !at.IsZero(); }
  // Nothing was ever loaded and the last try failed.
  bool NeverLoaded() const { return failed && at.IsZero(); }
};

// Why the data is old and from when: "offline · data from 14:02" (and the day when it is not
// today), styled as a caution; empty when the data is not stale.
std::string staleNote(const Freshness& f, const base::Time& now);

// The body of a tab whose first load failed: the failure and how to try again.
std::string loadFailed(const base::Error& err, int width);

}  // namespace tallybrook::tui
