#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "api/records.h"
#include "base/time.h"

namespace tallybrook::tui {

// The full licence list the licences tab holds, lent to the other tabs of the session while it
// is fresh, so that they count from it instead of fetching every licence again. Only the loop
// touches it; the list itself is never changed, so a command may read it on another thread.
class HeldLicenses {
 public:
  using List = std::shared_ptr<const std::vector<api::License>>;
  // How long a list is taken to say what the service holds, barring changes made here.
  static constexpr std::chrono::seconds kFresh{60};

  // The list of every licence, as it arrived at `at`.
  void Keep(List all, base::Time at);
  // After a change, or when asked to refresh: the held list may be out of date.
  void Forget();
  // The held list when it arrived less than kFresh before now; null otherwise.
  List Fresh(base::Time now) const;

 private:
  List all_;
  base::Time at_;
};

}  // namespace tallybrook::tui
