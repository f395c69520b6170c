#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// A heading line and what it says about its data, two spaces after it: when the last reload
// failed, why the data is old and from when ("offline · data from 14:02", with the day when it
// is not today), as a caution; else `otherwise` (an explanation, muted; nothing when empty).
std::string withFreshness(std::string line, const Freshness& f, const base::Time& now,
                          std::string_view otherwise = {});

// The body of a tab whose first load failed: the failure and how to try again.
std::string loadFailed(const base::Error& err, int width);

// The body of a list tab before its first data: the failure and how to try again, or the line
// saying what loads ("Loading API keys…").
std::string beforeData(const Freshness& f, std::string_view loading, int width);

}  // namespace tallybrook::tui
